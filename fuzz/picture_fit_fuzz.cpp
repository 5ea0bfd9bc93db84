// Any bytes either give a PictureError, or a picture that fits: its own bytes
// when nothing was adjusted, else a JPEG that decodes whole at the size
// reported and within both limits. assess_picture agrees with fit_picture on
// what the headers show, and preview_picture never crashes.
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <cstdlib>
#include <string_view>

#include <jpeglib.h>

#include <csetjmp>

#include "picture/picture_fit.h"
#include "picture/preview.h"

namespace {

using namespace brinmoor::picture;

struct JumpError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

bool decode_into(std::string_view jpeg, jpeg_decompress_struct& cinfo, JumpError& err, int& width,
                 int& height) {
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = [](j_common_ptr info) {
        std::longjmp(reinterpret_cast<JumpError*>(info->err)->jump, 1);
    };
    err.base.emit_message = [](j_common_ptr, int) {};
    if (setjmp(err.jump)) return false;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;  // dimensions and the whole stream, not the pixels
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    static thread_local unsigned char row[8192 * 4];
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    width = static_cast<int>(cinfo.image_width);
    height = static_cast<int>(cinfo.image_height);
    return err.base.num_warnings == 0 && !cinfo.progressive_mode &&
           cinfo.jpeg_color_space != JCS_CMYK && cinfo.jpeg_color_space != JCS_YCCK;
}

bool decodes_as(std::string_view jpeg, int width, int height) {
    jpeg_decompress_struct cinfo{};
    JumpError err{};
    int w = 0, h = 0;
    const bool ok = decode_into(jpeg, cinfo, err, w, h);
    jpeg_destroy_decompress(&cinfo);
    return ok && w == width && h == height;
}

void check(std::string_view bytes, const FitLimits& limits) {
    Fitted fitted;
    try {
        fitted = fit_picture(bytes, limits);
    } catch (const PictureError& e) {
        // What the headers show already, assessing shows too.
        if (e.fault() == Fault::NotAPicture) {
            try {
                (void)assess_picture(bytes, limits);
                std::abort();
            } catch (const PictureError& again) {
                if (again.fault() != Fault::NotAPicture) std::abort();
            }
        }
        return;
    }
    (void)assess_picture(bytes, limits);  // must not throw for a picture that fits
    if (!fitted.adjustments.any()) {
        if (fitted.jpeg != bytes) std::abort();
        if (std::max(fitted.width, fitted.height) > limits.max_side) std::abort();
        if (fitted.jpeg.size() > limits.max_bytes) std::abort();
        return;
    }
    if (fitted.jpeg.size() > limits.max_bytes) std::abort();
    if (fitted.width < 1 || fitted.height < 1 || std::max(fitted.width, fitted.height) > limits.max_side)
        std::abort();
    if (!decodes_as(fitted.jpeg, fitted.width, fitted.height)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check(bytes, FitLimits{});
    // Small limits, so that most pictures are turned, scaled and shrunk.
    FitLimits small;
    small.max_side = 48;
    small.max_bytes = 3000;
    check(bytes, small);
    const auto preview = preview_picture(bytes, 32);
    if (preview && (preview->width > 32 || preview->height > 32 || preview->width < 1 ||
                    preview->height < 1))
        std::abort();
    return 0;
}
