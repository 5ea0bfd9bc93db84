#include "row_preview.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <jpeglib.h>

#include "picture_fit.h"

namespace brinmoor::roster_window {

namespace {

struct JumpError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// The preview is our own small baseline JPEG; a failure still only gives
// none. Everything a jump may leave behind lives in the caller's frame.
bool decode_into(const std::string& jpeg, PreviewPixels& pixels, jpeg_decompress_struct& cinfo,
                 JumpError& err) {
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = [](j_common_ptr info) {
        std::longjmp(reinterpret_cast<JumpError*>(info->err)->jump, 1);
    };
    if (setjmp(err.jump)) return false;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    pixels.width = static_cast<int>(cinfo.output_width);
    pixels.height = static_cast<int>(cinfo.output_height);
    pixels.rgb.resize(static_cast<std::size_t>(pixels.width) * pixels.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.rgb.data() +
                       static_cast<std::size_t>(cinfo.output_scanline) * pixels.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

std::optional<PreviewPixels> decode(const std::string& jpeg) {
    PreviewPixels pixels;
    jpeg_decompress_struct cinfo{};
    JumpError err{};
    const bool decoded = decode_into(jpeg, pixels, cinfo, err);
    jpeg_destroy_decompress(&cinfo);
    if (!decoded) return std::nullopt;
    return pixels;
}

}  // namespace

std::optional<PreviewPixels> row_preview(const std::filesystem::path& file, int side) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > picture::max_picture_bytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return std::nullopt;
    const auto preview = picture::preview_picture(bytes, side);
    if (!preview) return std::nullopt;
    return decode(preview->jpeg);
}

}  // namespace brinmoor::roster_window
