/*
 * Draws synthetic pictures, encodes them with libjpeg and libpng, and decodes JPEGs back to pixels
 * for the tests to measure. A drawn picture becomes a byte string, into which with_segment can put
 * the EXIF block that exif_segment builds. Fatal libjpeg errors jump back into encode_into or
 * decode_into, while their callers own the libjpeg structs and release them on either path. A
 * failed encoding gives an empty string and a failed decoding an empty image.
 */
#include "tests/picture/test_pictures.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace brinmoor::picture::test {

double Rgb::mean(int x0, int y0, int x1, int y1, int channel) const {
    double sum = 0;
    long count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++count) sum += at(x, y)[channel];
    return count ? sum / static_cast<double>(count) : 0;
}

Rgb flat(int width, int height, int channels, unsigned char value) {
    Rgb image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.pixels.assign(static_cast<std::size_t>(width) * height * channels, value);
    return image;
}

// Green is not looked at. The painted red, 230 with a blue of 20, clears both thresholds with room
// for JPEG loss, while the grey ground of 128 meets neither.
bool is_red(const Rgb& image, int x0, int y0, int x1, int y1) {
    return image.mean(x0, y0, x1, y1, 0) > 180 && image.mean(x0, y0, x1, y1, 2) < 80;
}

bool is_blue(const Rgb& image, int x0, int y0, int x1, int y1) {
    return image.mean(x0, y0, x1, y1, 2) > 180 && image.mean(x0, y0, x1, y1, 0) < 80;
}

// Corners count clockwise: 0 is top left, 1 top right, 2 bottom right and 3 bottom left. A block
// is a quarter of the shorter side, 120 px for 640 x 480, so blocks in different corners can't
// overlap.
Rgb marked(int width, int height, int red_corner, int blue_corner) {
    Rgb image = flat(width, height, 3, 128);
    const int block = std::min(width, height) / 4;
    const auto paint = [&](int corner, unsigned char r, unsigned char g, unsigned char b) {
        const int x0 = (corner == 1 || corner == 2) ? width - block : 0;
        const int y0 = (corner == 2 || corner == 3) ? height - block : 0;
        for (int y = y0; y < y0 + block; ++y)
            for (int x = x0; x < x0 + block; ++x) {
                unsigned char* p = image.at(x, y);
                p[0] = r;
                p[1] = g;
                p[2] = b;
            }
    };
    paint(red_corner, 230, 20, 20);
    paint(blue_corner, 20, 20, 230);
    return image;
}

Rgb photo(int width, int height, std::uint32_t seed) {
    Rgb image = flat(width, height, 3, 0);
    std::uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so the noise runs from -8 to 7. The sequence follows
            // from the seed alone, so equal arguments draw the same photo again.
            const int noise = static_cast<int>(state >> 28) - 8;
            const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
            const double detail = 20 * std::sin(x * 0.05 + seed) * std::cos(y * 0.07);
            unsigned char* p = image.at(x, y);
            p[0] = static_cast<unsigned char>(std::clamp(60 + 150 * fx + detail + noise, 0.0, 255.0));
            p[1] = static_cast<unsigned char>(std::clamp(80 + 120 * fy - detail + noise, 0.0, 255.0));
            p[2] = static_cast<unsigned char>(
                std::clamp(100 + 80 * (1 - fx) * fy + detail / 2 + noise, 0.0, 255.0));
        }
    return image;
}

namespace {

// base has to be the first member: libjpeg keeps a pointer to it, and jump_out casts that back to
// the whole struct.
struct JumpError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg's own handler would end the process, and a replacement must not return to the library;
// the jump makes setjmp return 1 instead.
void jump_out(j_common_ptr info) { std::longjmp(reinterpret_cast<JumpError*>(info->err)->jump, 1); }
void quiet(j_common_ptr, int) {}

bool encode_into(const Rgb& image, const JpegOptions& o, jpeg_compress_struct& cinfo,
                 JumpError& err, unsigned char** out, unsigned long* size) {
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = jump_out;
    // Set before the first libjpeg call that can fail. cinfo and the output pointer belong to the
    // caller, so it can release them after a jump too.
    if (setjmp(err.jump)) return false;
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, size);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = image.channels;
    cinfo.in_color_space = image.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The order matters: this reads in_color_space and picks the stored colour space and sampling,
    // so the overrides come after it.
    jpeg_set_defaults(&cinfo);
    if (o.grey) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    if (!o.subsample && !o.grey) cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    if (o.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(image.at(0, static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

bool decode_into(std::string_view jpeg, Rgb& out, jpeg_decompress_struct& cinfo, JumpError& err) {
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = jump_out;
    err.base.emit_message = quiet;
    if (setjmp(err.jump)) return false;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Grey pictures come out as three equal channels too, so the checks need one pixel layout
    // only.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out = flat(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), 3, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.at(0, static_cast<int>(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return err.base.num_warnings == 0;
}

}  // namespace

std::string encode_jpeg(const Rgb& image, const JpegOptions& options) {
    jpeg_compress_struct cinfo{};
    JumpError err{};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok = encode_into(image, options, cinfo, err, &out, &size);
    std::string bytes = ok ? std::string(reinterpret_cast<const char*>(out), size) : std::string();
    jpeg_destroy_compress(&cinfo);
    // Freed only after the bytes are copied: the buffer from jpeg_mem_dest belongs to the caller,
    // and the destroy call does not release it.
    std::free(out);
    return bytes;
}

std::string encode_png(const Rgb& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = image.channels == 4   ? PNG_FORMAT_RGBA
                 : image.channels == 3 ? PNG_FORMAT_RGB
                                       : PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    // With no buffer this call only works out the size; the second one writes, and the string is
    // then cut to what was used.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr))
        return {};
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

std::string exif_segment(int orientation, bool big_endian) {
    std::string tiff;
    const auto u16 = [&](unsigned v) {
        if (big_endian) {
            tiff += static_cast<char>(v >> 8);
            tiff += static_cast<char>(v & 0xFF);
        } else {
            tiff += static_cast<char>(v & 0xFF);
            tiff += static_cast<char>(v >> 8);
        }
    };
    const auto u32 = [&](unsigned v) {
        if (big_endian) {
            u16(v >> 16);
            u16(v & 0xFFFF);
        } else {
            u16(v & 0xFFFF);
            u16(v >> 16);
        }
    };
    tiff.append(big_endian ? "MM\0*" : "II*\0", 4);
    u32(8);        // IFD0
    u16(1);        // one entry
    u16(0x0112);   // Orientation
    u16(3);        // SHORT
    u32(1);        // one value
    u16(static_cast<unsigned>(orientation));
    u16(0);
    u32(0);        // no next IFD
    // The length counts its own two bytes but not the marker: 2 + 6 + 26 is 34, and the whole
    // segment is 36 bytes.
    const std::size_t length = 2 + 6 + tiff.size();
    std::string segment;
    segment.reserve(length + 2);
    segment.push_back('\xFF');
    segment.push_back('\xE1');
    segment.push_back(static_cast<char>(length >> 8));
    segment.push_back(static_cast<char>(length & 0xFF));
    segment.append("Exif\0\0", 6);
    segment.append(tiff);
    return segment;
}

std::string with_segment(std::string_view jpeg, std::string_view segment) {
    std::string out;
    out.reserve(jpeg.size() + segment.size());
    // The segment goes right after the two-byte start marker, ahead of those already there. The
    // input must hold at least two bytes, or the second substr throws.
    out.append(jpeg.substr(0, 2));
    out.append(segment);
    out.append(jpeg.substr(2));
    return out;
}

Rgb decode_jpeg_rgb(std::string_view jpeg) {
    Rgb out;
    jpeg_decompress_struct cinfo{};
    JumpError err{};
    const bool ok = decode_into(jpeg, out, cinfo, err);
    jpeg_destroy_decompress(&cinfo);
    // A failed decode gives a 0 x 0 image and not the rows read so far, so size checks catch it.
    return ok ? out : Rgb{};
}

}  // namespace brinmoor::picture::test
