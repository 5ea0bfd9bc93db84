// Face pictograms encoded as real JPEG files with libjpeg.

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "simulator/sim_random.h"
#include "simulator/terminal_simulator.h"

namespace brinmoor::sim {

namespace {

struct Rgb {
    unsigned char r, g, b;
};

template <std::size_t N>
Rgb pick(SplitMix& random, const Rgb (&palette)[N]) {
    return palette[random.below(N)];
}

// An axis-aligned ellipse, kept as what the per-pixel test needs.
struct Ellipse {
    double cx, cy, inv_rx2, inv_ry2;
    Ellipse(double x, double y, double rx, double ry)
        : cx(x), cy(y), inv_rx2(1.0 / (rx * rx)), inv_ry2(1.0 / (ry * ry)) {}
    bool holds(double x, double y) const {
        const double dx = x - cx;
        const double dy = y - cy;
        return dx * dx * inv_rx2 + dy * dy * inv_ry2 <= 1.0;
    }
};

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
    constexpr Rgb eye_colour{0x18, 0x18, 0x20};
    constexpr Rgb mouth_colour{0xB0, 0x40, 0x48};
    const double face_rx = 0.26 + static_cast<double>(random.below(6)) / 100.0;
    const double hair_drop = 0.30 + static_cast<double>(random.below(8)) / 100.0;
    const double eye_gap = 0.09 + static_cast<double>(random.below(4)) / 100.0;
    const double mouth_w = 0.07 + static_cast<double>(random.below(5)) / 100.0;
    // Grain of 0..15 levels, so that the picture is not all flat areas.
    const int grain = 6 + static_cast<int>(random.below(6));

    const Ellipse body(0.5, 1.08, 0.46, 0.30);
    const Ellipse hair_shape(0.5, 0.42, face_rx + 0.05, hair_drop);
    const Ellipse face(0.5, 0.48, face_rx, 0.32);
    const Ellipse left_eye(0.5 - eye_gap, 0.45, 0.035, 0.025);
    const Ellipse right_eye(0.5 + eye_gap, 0.45, 0.035, 0.025);
    const Ellipse mouth(0.5, 0.64, mouth_w, 0.03);

    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    unsigned char* out = pixels.data();
    std::uint64_t noise_bits = 0;
    int noise_left = 0;
    for (int py = 0; py < height; ++py) {
        const double y = (py + 0.5) / height;
        for (int px = 0; px < width; ++px, out += 3) {
            const double x = (px + 0.5) / width;
            Rgb c = background;
            if (body.holds(x, y)) c = shirt;
            if (y < 0.44 && hair_shape.holds(x, y)) c = hair;
            if (face.holds(x, y)) c = skin;
            if (left_eye.holds(x, y) || right_eye.holds(x, y)) c = eye_colour;
            if (y > 0.64 && mouth.holds(x, y)) c = mouth_colour;
            if (noise_left == 0) {
                noise_bits = random.next();
                noise_left = 8;
            }
            // One random byte a pixel, scaled to the grain without a division.
            const int noise = static_cast<int>(((noise_bits & 0xFF) * grain) >> 8) - grain / 2;
            noise_bits >>= 8;
            --noise_left;
            const unsigned char channels[3] = {c.r, c.g, c.b};
            for (int k = 0; k < 3; ++k) out[k] = static_cast<unsigned char>(std::clamp(channels[k] + noise, 0, 255));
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
// Returns false with the message in err on failure; out is malloc'ed by
// libjpeg.
bool encode_rgb(const unsigned char* pixels, int width, int height, ErrorManager& err,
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
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(pixels) +
                       static_cast<std::size_t>(cinfo.next_scanline) * width * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

std::string encode(const std::vector<unsigned char>& pixels, int width, int height) {
    ErrorManager err{};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok = encode_rgb(pixels.data(), width, height, err, &out, &size);
    std::string bytes;
    if (ok) bytes.assign(reinterpret_cast<const char*>(out), size);
    std::free(out);
    if (!ok) throw std::runtime_error(std::string("encoding a face JPEG failed: ") + err.message);
    return bytes;
}

constexpr std::size_t max_comment = 65533;  // a segment's length field counts itself

// Comment segments inserted after the JFIF header until the file is pad_to
// bytes long; a gap under the 4 bytes of a segment's marker and length gets
// one empty segment.
std::string pad(std::string jpeg, std::size_t pad_to) {
    if (pad_to <= jpeg.size()) return jpeg;
    const std::size_t gap = pad_to - jpeg.size();
    const std::size_t whole = max_comment + 4;
    const std::size_t count = gap < 4 ? 1 : (gap + whole - 1) / whole;
    static const std::string phrase = "brinmoor terminal simulator face padding. ";
    std::string segments;
    segments.reserve(std::max<std::size_t>(gap, 4));
    for (std::size_t i = 0; i < count; ++i) {
        // Spread the gap evenly; each share is at least 4 because gap >= 4 * count.
        const std::size_t share = gap < 4 ? 4 : gap / count + (i < gap % count ? 1 : 0);
        const std::size_t length = share - 2;
        segments += "\xFF\xFE";
        segments += static_cast<char>(length >> 8);
        segments += static_cast<char>(length & 0xFF);
        for (std::size_t k = 0; k < length - 2; ++k) segments += phrase[k % phrase.size()];
    }
    // libjpeg writes SOI, then the JFIF APP0 segment with its length.
    std::size_t at = 2;
    if (jpeg.size() > 6 && static_cast<unsigned char>(jpeg[2]) == 0xFF &&
        static_cast<unsigned char>(jpeg[3]) == 0xE0)
        at = 4 + (static_cast<unsigned char>(jpeg[4]) << 8 | static_cast<unsigned char>(jpeg[5]));
    jpeg.insert(at, segments);
    return jpeg;
}

}  // namespace

std::string make_jpeg(int width, int height, std::uint64_t seed, std::size_t pad_to) {
    if (width < 8 || width > 4096 || height < 8 || height > 4096)
        throw std::invalid_argument("face JPEG size " + std::to_string(width) + "x" +
                                    std::to_string(height) + " is outside 8..4096");
    return pad(encode(draw_face(width, height, seed), width, height), pad_to);
}

std::string make_face_jpeg(std::size_t base64_length, std::uint64_t seed) {
    const std::size_t target = base64_length / 4 * 3;
    // Grainy pictograms at quality 90 take roughly half a byte a pixel; past
    // a moderate size, padding is cheaper to make than pixels.
    double side = std::sqrt(static_cast<double>(target) / 0.55 * 4.0 / 3.0);
    for (;;) {
        const int h = std::clamp(static_cast<int>(side), 16, 320);
        const int w = h * 3 / 4;
        std::string jpeg = make_jpeg(w, h, seed);
        if (jpeg.size() <= target || h == 16) return pad(std::move(jpeg), target);
        side = h * std::sqrt(static_cast<double>(target) / static_cast<double>(jpeg.size())) * 0.95;
    }
}

}  // namespace brinmoor::sim
