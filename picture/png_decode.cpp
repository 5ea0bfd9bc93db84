/*
 * Decodes a PNG held in memory with libpng's two-step read. The first step parses the header into
 * the image record, and the second writes the pixels. Between them the size is checked, the output
 * format chosen and the buffer made.
 */
#include "picture/png_decode.h"

#include <png.h>

#include <string>

#include "picture/picture_error.h"
#include "picture/picture_limits.h"

namespace brinmoor::picture {

namespace {

// Owns libpng's read state, so that a throw from any step still frees it. Copying is barred
// because two copies would free the same state.
struct Reader {
    png_image image{};
    Reader() { image.version = PNG_IMAGE_VERSION; }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() { png_image_free(&image); }
};

// Copies libpng's message into the exception, since the image holding it is destroyed during
// unwinding.
[[noreturn]] void fail(const png_image& image) {
    std::string detail = "the PNG does not decode";
    if (image.message[0] != '\0') detail += std::string(": ") + image.message;
    throw PictureError(Fault::Undecodable, detail);
}

}  // namespace

Image decode_png(std::string_view bytes) {
    Reader r;
    if (!png_image_begin_read_from_memory(&r.image, bytes.data(), bytes.size())) fail(r.image);
    // Bounds each side to 8192 before the casts to int and the allocation below.
    if (!within_pixel_limits(r.image.width, r.image.height))
        throw PictureError(Fault::TooLarge, "the PNG's dimensions are over the decoder's limits");
    const bool colour = (r.image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    // No alpha in the format asked for: libpng composites on the background.
    r.image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    Image out = make_image(static_cast<int>(r.image.width), static_cast<int>(r.image.height),
                           colour ? 3 : 1);
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&r.image, &white, out.pixels.data(),
                               static_cast<png_int_32>(out.stride()), nullptr))
        fail(r.image);
    return out;
}

}  // namespace brinmoor::picture
