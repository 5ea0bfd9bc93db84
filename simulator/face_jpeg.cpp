// Face pictograms encoded as real JPEG files with libjpeg.

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "sim_random.h"
#include "terminal_simulator.h"

namespace brinmoor::sim {

namespace {

struct Rgb {
    unsigned char r, g, b;
};

template <std::size_t N>
Rgb pick(SplitMix& random, const Rgb (&palette)[N]) {
    return palette[random.below(N)];
}

bool in_ellipse(double x, double y, double cx, double cy, double rx, double ry) {
    double dx = (x - cx) / rx;
    double dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

// Draws in coordinates from 0 to 1 so that every size shows the same face.
std::vector<unsigned char> draw_face(int width, int height, std::uint64_t seed) {
    SplitMix random(seed);
    const Rgb background = pick(random, {{0xD8, 0xE6, 0xF0}, {0xE8, 0xE0, 0xD0}, {0xD0, 0xE8, 0xD8},
                                        {0xF0, 0xD8, 0xE0}, {0xE0, 0xE0, 0xE8}});
    const Rgb skin = pick(random, {{0xF5, 0xD0, 0xB0}, {0xE8, 0xBC, 0x98}, {0xD0, 0xA0, 0x78},
                                  {0xF8, 0xDC, 0xC4}, {0xA8, 0x78, 0x58}});
    const Rgb hair = pick(random, {{0x20, 0x18, 0x14}, {0x50, 0x34, 0x20}, {0x90, 0x60, 0x30},
                                  {0x60, 0x60, 0x64}, {0x10, 0x10, 0x18}});
    const Rgb shirt = pick(random, {{0x30, 0x48, 0x80}, {0x80, 0x30, 0x30}, {0x30, 0x70, 0x48},
                                   {0x50, 0x50, 0x58}, {0xE0, 0xE0, 0xE0}});
    const double face_rx = 0.26 + random.below(6) / 100.0;
    const double hair_drop = 0.30 + random.below(8) / 100.0;
    const double eye_gap = 0.09 + random.below(4) / 100.0;
    const double mouth_w = 0.07 + random.below(5) / 100.0;
    const unsigned grain = 6 + static_cast<unsigned>(random.below(6));

    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            const double x = (px + 0.5) / width;
            const double y = (py + 0.5) / height;
            Rgb c = background;
            if (in_ellipse(x, y, 0.5, 1.08, 0.46, 0.30)) c = shirt;
            if (in_ellipse(x, y, 0.5, 0.42, face_rx + 0.05, hair_drop) && y < 0.44) c = hair;
            if (in_ellipse(x, y, 0.5, 0.48, face_rx, 0.32)) c = skin;
            if (in_ellipse(x, y, 0.5 - eye_gap, 0.45, 0.035, 0.025) ||
                in_ellipse(x, y, 0.5 + eye_gap, 0.45, 0.035, 0.025))
                c = {0x18, 0x18, 0x20};
            if (in_ellipse(x, y, 0.5, 0.64, mouth_w, 0.03) && y > 0.64) c = {0xB0, 0x40, 0x48};
            // A little deterministic grain, so that the picture is not all flat areas.
            const auto noise = static_cast<int>(random.below(grain)) - static_cast<int>(grain / 2);
            unsigned char* out = &pixels[(static_cast<std::size_t>(py) * width + px) * 3];
            const unsigned char channels[3] = {c.r, c.g, c.b};
            for (int k = 0; k < 3; ++k) {
                int v = channels[k] + noise;
                out[k] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return pixels;
}

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void on_jpeg_error(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

// Kept free of objects with destructors: libjpeg reports errors by longjmp.
// Returns false with the message in err on failure; out and out_size are
// malloc'ed by libjpeg.
bool encode_rgb(const unsigned char* pixels, int width, int height, const unsigned* segments,
                std::size_t segment_count, const unsigned char* filler, ErrorManager& err,
                unsigned char** out, unsigned long* out_size) {
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = on_jpeg_error;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, out_size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (std::size_t i = 0; i < segment_count; ++i)
        jpeg_write_marker(&cinfo, JPEG_COM, filler, segments[i]);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(pixels) +
                       static_cast<std::size_t>(cinfo.next_scanline) * width * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

constexpr unsigned max_comment = 65533;  // a segment's length field counts itself

std::string encode(const std::vector<unsigned char>& pixels, int width, int height,
                   const std::vector<unsigned>& segments) {
    static const std::vector<unsigned char> filler = [] {
        const std::string phrase = "brinmoor terminal simulator face padding. ";
        std::vector<unsigned char> bytes(max_comment);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(phrase[i % phrase.size()]);
        return bytes;
    }();
    ErrorManager err{};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok = encode_rgb(pixels.data(), width, height, segments.data(), segments.size(),
                               filler.data(), err, &out, &size);
    std::string bytes;
    if (ok) bytes.assign(reinterpret_cast<const char*>(out), size);
    std::free(out);
    if (!ok) throw std::runtime_error(std::string("encoding a face JPEG failed: ") + err.message);
    return bytes;
}

// Comment segment data lengths whose segments (4 bytes of marker and length
// each) add up to gap bytes; gaps under 4 get one empty segment.
std::vector<unsigned> padding_segments(std::size_t gap) {
    if (gap == 0) return {};
    if (gap < 4) return {0};
    const std::size_t whole = max_comment + 4;
    const std::size_t count = (gap + whole - 1) / whole;
    std::vector<unsigned> segments;
    for (std::size_t i = 0; i < count; ++i) {
        // Spread the gap evenly; each share is at least 4 because gap >= 4 * count.
        const std::size_t share = gap / count + (i < gap % count ? 1 : 0);
        segments.push_back(static_cast<unsigned>(share - 4));
    }
    return segments;
}

}  // namespace

std::string make_jpeg(int width, int height, std::uint64_t seed, std::size_t pad_to) {
    if (width < 8 || width > 4096 || height < 8 || height > 4096)
        throw std::invalid_argument("face JPEG size " + std::to_string(width) + "x" +
                                    std::to_string(height) + " is outside 8..4096");
    const auto pixels = draw_face(width, height, seed);
    std::string plain = encode(pixels, width, height, {});
    if (pad_to <= plain.size()) return plain;
    return encode(pixels, width, height, padding_segments(pad_to - plain.size()));
}

std::string make_face_jpeg(std::size_t base64_length, std::uint64_t seed) {
    const std::size_t target = base64_length / 4 * 3;
    // Grainy pictograms at quality 90 take roughly 0.6 bytes a pixel; past a
    // moderate size, padding is cheaper to make than pixels.
    double side = std::sqrt(static_cast<double>(target) / 0.6 * 4.0 / 3.0);
    for (int attempt = 0; attempt < 6; ++attempt) {
        const int h = std::clamp(static_cast<int>(side), 16, 320);
        const int w = std::max(12, h * 3 / 4);
        std::string jpeg = make_jpeg(w, h, seed, target);
        if (jpeg.size() <= target + 3 || h == 16) return jpeg;
        side = h * std::sqrt(static_cast<double>(target) / jpeg.size()) * 0.9;
    }
    return make_jpeg(12, 16, seed, target);
}

}  // namespace brinmoor::sim
