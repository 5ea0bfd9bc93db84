#include "thumbnail.h"

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <cstdlib>
#include <vector>

namespace brinmoor {

namespace {

// Face pictures are at most a few megapixels; anything declared beyond these
// is refused before libjpeg allocates for it.
constexpr JDIMENSION max_side = 8192;
constexpr unsigned long long max_pixels = 25'000'000;
// libjpeg's own allocations (a progressive picture's coefficients above all);
// with no backing store, a picture that needs more fails instead.
constexpr long max_memory = 100L * 1024 * 1024;
// A progressive file may declare scan after scan of nothing; a real one has
// about ten.
constexpr int max_scans = 200;
constexpr int quality = 75;

// libjpeg reports a fatal error by calling error_exit, which must not return:
// it jumps back to the setjmp of the phase that was running. The functions
// that set it up hold no objects with destructors between setjmp and any call
// into libjpeg.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    // A warning that means the picture's data ended before its last row
    // (libjpeg goes on with grey).
    bool cut_short;
};

void on_error(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings are not printed: a bad picture shows as such on the page.
void on_message(j_common_ptr info, int level) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    const int code = err->base.msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) err->cut_short = true;
}

void on_progress(j_common_ptr info) {
    const auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > max_scans) on_error(info);
}

struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
};

// The smallest of libjpeg's scales n/8 whose long side still reaches the
// thumbnail's, so the final resize always shrinks.
unsigned scale_for(JDIMENSION long_side) {
    for (unsigned n = 1; n < 8; ++n)
        if (static_cast<unsigned long long>(long_side) * n >= thumbnail_side * 8ULL) return n;
    return 8;
}

// Reads the header and starts decoding at the reduced scale, RGB out. False
// for a picture refused or not decodable.
bool start(Decoder& d, std::string_view picture) {
    d.cinfo.err = jpeg_std_error(&d.err.base);
    d.err.base.error_exit = on_error;
    d.err.base.emit_message = on_message;
    d.err.cut_short = false;
    if (setjmp(d.err.jump)) return false;
    jpeg_create_decompress(&d.cinfo);
    d.cinfo.mem->max_memory_to_use = max_memory;
    d.progress.progress_monitor = on_progress;
    d.cinfo.progress = &d.progress;
    jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char*>(picture.data()),
                 static_cast<unsigned long>(picture.size()));
    if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK) return false;
    const JDIMENSION w = d.cinfo.image_width, h = d.cinfo.image_height;
    if (w == 0 || h == 0 || w > max_side || h > max_side ||
        static_cast<unsigned long long>(w) * h > max_pixels)
        return false;
    d.cinfo.out_color_space = JCS_RGB;
    d.cinfo.scale_num = scale_for(std::max(w, h));
    d.cinfo.scale_denom = 8;
    d.cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d.cinfo);
    return d.cinfo.output_components == 3 && !d.err.cut_short;
}

// Reads every row into pixels (sized for the output already). False when
// the picture turns out bad on the way.
bool read_rows(Decoder& d, unsigned char* pixels) {
    if (setjmp(d.err.jump)) return false;
    const std::size_t stride = static_cast<std::size_t>(d.cinfo.output_width) * 3;
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        JSAMPROW row = pixels + stride * d.cinfo.output_scanline;
        jpeg_read_scanlines(&d.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&d.cinfo);
    return !d.err.cut_short;
}

// The mean of the source pixels each target pixel covers (a box filter over
// whole source pixels), which shrinks without the aliasing of sampling.
std::vector<unsigned char> shrink(const std::vector<unsigned char>& src, int sw, int sh, int tw,
                                  int th) {
    std::vector<unsigned char> out(static_cast<std::size_t>(tw) * th * 3);
    for (int ty = 0; ty < th; ++ty) {
        const int y0 = ty * sh / th, y1 = std::max(y0 + 1, (ty + 1) * sh / th);
        for (int tx = 0; tx < tw; ++tx) {
            const int x0 = tx * sw / tw, x1 = std::max(x0 + 1, (tx + 1) * sw / tw);
            unsigned long sum[3] = {0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                const unsigned char* p = &src[(static_cast<std::size_t>(y) * sw + x0) * 3];
                for (int x = x0; x < x1; ++x, p += 3)
                    for (int c = 0; c < 3; ++c) sum[c] += p[c];
            }
            const unsigned long count = static_cast<unsigned long>(y1 - y0) * (x1 - x0);
            unsigned char* q = &out[(static_cast<std::size_t>(ty) * tw + tx) * 3];
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<unsigned char>((sum[c] + count / 2) / count);
        }
    }
    return out;
}

struct Encoder {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    unsigned char* out = nullptr;
    unsigned long size = 0;
};

bool encode(Encoder& e, const unsigned char* pixels, int width, int height) {
    e.cinfo.err = jpeg_std_error(&e.err.base);
    e.err.base.error_exit = on_error;
    e.err.base.emit_message = on_message;
    if (setjmp(e.err.jump)) return false;
    jpeg_create_compress(&e.cinfo);
    jpeg_mem_dest(&e.cinfo, &e.out, &e.size);
    e.cinfo.image_width = static_cast<JDIMENSION>(width);
    e.cinfo.image_height = static_cast<JDIMENSION>(height);
    e.cinfo.input_components = 3;
    e.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&e.cinfo);
    jpeg_set_quality(&e.cinfo, quality, TRUE);
    // A thumbnail has no use for a JFIF density or thumbnail of its own.
    e.cinfo.write_JFIF_header = FALSE;
    jpeg_start_compress(&e.cinfo, TRUE);
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    while (e.cinfo.next_scanline < e.cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(pixels) + stride * e.cinfo.next_scanline;
        jpeg_write_scanlines(&e.cinfo, &row, 1);
    }
    jpeg_finish_compress(&e.cinfo);
    return true;
}

}  // namespace

std::optional<Thumbnail> make_thumbnail(std::string_view picture) {
    if (picture.empty()) return std::nullopt;
    Decoder d{};
    const bool started = start(d, picture);
    std::vector<unsigned char> pixels;
    bool decoded = false;
    if (started) {
        pixels.resize(static_cast<std::size_t>(d.cinfo.output_width) * d.cinfo.output_height * 3);
        decoded = read_rows(d, pixels.data());
    }
    const int sw = static_cast<int>(d.cinfo.output_width);
    const int sh = static_cast<int>(d.cinfo.output_height);
    jpeg_destroy_decompress(&d.cinfo);
    if (!decoded) return std::nullopt;

    Thumbnail thumbnail;
    const int long_side = std::max(sw, sh);
    if (long_side > thumbnail_side) {
        thumbnail.width = std::max(1, (sw * thumbnail_side + long_side / 2) / long_side);
        thumbnail.height = std::max(1, (sh * thumbnail_side + long_side / 2) / long_side);
        pixels = shrink(pixels, sw, sh, thumbnail.width, thumbnail.height);
    } else {
        thumbnail.width = sw;
        thumbnail.height = sh;
    }
    Encoder e{};
    const bool encoded = encode(e, pixels.data(), thumbnail.width, thumbnail.height);
    if (encoded) thumbnail.jpeg.assign(reinterpret_cast<const char*>(e.out), e.size);
    jpeg_destroy_compress(&e.cinfo);
    std::free(e.out);
    if (!encoded) return std::nullopt;
    return thumbnail;
}

}  // namespace brinmoor
