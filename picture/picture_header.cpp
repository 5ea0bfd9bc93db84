/*
 * Tells JPEG from PNG by trying the two signatures in that order, and fills one header record from
 * the matching layout reader. Both branches check the size against the pixel limits before they
 * look for the end marker. A picture that is both oversized and missing its end marker is thus
 * reported as TooLarge.
 */
#include "picture/picture_header.h"

#include "picture/exif_orientation.h"
#include "picture/picture_error.h"
#include "picture/picture_limits.h"
#include "picture/png_header.h"

namespace brinmoor::picture {

PictureHeader read_picture_header(std::string_view bytes) {
    if (bytes.size() > max_picture_bytes)
        throw PictureError(Fault::TooLarge, "the file is over the largest picture read");
    PictureHeader h;
    if (looks_like_jpeg(bytes)) {
        h.kind = PictureKind::Jpeg;
        h.jpeg = read_jpeg_layout(bytes);
        h.width = h.jpeg.width;
        h.height = h.jpeg.height;
        if (!within_pixel_limits(h.width, h.height))
            throw PictureError(Fault::TooLarge, "the JPEG's dimensions are over the decoder's limits");
        if (!ends_with_eoi(bytes))
            throw PictureError(Fault::CutShort, "the JPEG does not end with its end marker");
        // The EXIF offset counts from the start of the file. With no EXIF block the orientation
        // keeps its default of 1.
        if (h.jpeg.exif_size > 0)
            h.orientation = read_orientation(bytes.substr(h.jpeg.exif_offset, h.jpeg.exif_size));
    } else if (looks_like_png(bytes)) {
        h.kind = PictureKind::Png;
        const PngLayout png = read_png_layout(bytes);
        h.width = png.width;
        h.height = png.height;
        if (!within_pixel_limits(h.width, h.height))
            throw PictureError(Fault::TooLarge, "the PNG's dimensions are over the decoder's limits");
        if (!png.ends_with_iend)
            throw PictureError(Fault::CutShort, "the PNG does not end with its end chunk");
    } else {
        // The PNG test needs 4 bytes, so a three-byte stub of a PNG signature ends here, not as
        // CutShort.
        throw PictureError(Fault::NotAPicture, bytes.empty() ? "the file is empty"
                                                             : "the file is neither JPEG nor PNG");
    }
    return h;
}

}  // namespace brinmoor::picture
