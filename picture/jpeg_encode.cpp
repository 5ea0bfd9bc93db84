/*
 * Compresses an Image into JPEG bytes held in memory. encode_jpeg owns the Encoder, while encode
 * makes the libjpeg calls in the order the library needs; a fatal error jumps back into encode,
 * which returns false, and encode_jpeg turns that into an exception carrying the message left in
 * the error manager.
 */
#include "picture/jpeg_encode.h"

#include <algorithm>
#include <cstdlib>

#include "picture/jpeg_errors.h"
#include "picture/picture_error.h"

namespace brinmoor::picture {

namespace {

using jpeg_errors::ErrorManager;

struct Encoder {
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    bool created = false;
    Encoder() = default;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    ~Encoder() {
        if (created) jpeg_destroy_compress(&cinfo);
        std::free(out);
    }
};

bool encode(Encoder& e, const Image& image, int quality) {
    e.cinfo.err = jpeg_errors::install(e.err);
    // Set after install and before jpeg_create_compress, because creation itself can already
    // report a fatal error through this jump.
    if (setjmp(e.err.jump)) return false;
    jpeg_create_compress(&e.cinfo);
    e.created = true;
    jpeg_mem_dest(&e.cinfo, &e.out, &e.size);
    e.cinfo.image_width = static_cast<JDIMENSION>(image.width);
    e.cinfo.image_height = static_cast<JDIMENSION>(image.height);
    e.cinfo.input_components = image.channels;
    e.cinfo.in_color_space = image.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Picks the stored colour space and sampling from in_color_space, so that field must be set
    // before it; quality and coding choices follow, since it would overwrite them.
    jpeg_set_defaults(&e.cinfo);
    jpeg_set_quality(&e.cinfo, quality, TRUE);
    e.cinfo.optimize_coding = TRUE;
    e.cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&e.cinfo, TRUE);
    JSAMPROW rows[16];
    while (e.cinfo.next_scanline < e.cinfo.image_height) {
        const JDIMENSION first = e.cinfo.next_scanline;
        // A height of 40 goes in as 16, 16 and 8 rows; jpeg_write_scanlines advances
        // next_scanline, which ends the loop.
        const JDIMENSION count = std::min<JDIMENSION>(16, e.cinfo.image_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = const_cast<unsigned char*>(image.row(static_cast<int>(first + i)));
        jpeg_write_scanlines(&e.cinfo, rows, count);
    }
    jpeg_finish_compress(&e.cinfo);
    return true;
}

}  // namespace

std::string encode_jpeg(const Image& image, int quality) {
    Encoder e;
    if (!encode(e, image, quality))
        throw PictureError(Fault::Undecodable, std::string("the JPEG could not be encoded: ") + e.err.message);
    return std::string(reinterpret_cast<const char*>(e.out), e.size);
}

}  // namespace brinmoor::picture
