#pragma once
// A picture file told by its first bytes (JPEG or PNG) and its headers read
// without decoding a pixel: its kind, its stored size and its EXIF
// orientation, or the fault the headers already show.

#include <string_view>

#include "picture/jpeg_markers.h"

namespace brinmoor::picture {

enum class PictureKind { Jpeg, Png };

struct PictureHeader {
    PictureKind kind = PictureKind::Jpeg;
    JpegLayout jpeg;  // a JPEG's markers; empty for a PNG
    int width = 0;    // as stored, before any turn
    int height = 0;
    int orientation = 1;  // EXIF 1..8; 1 when absent, out of range, or a PNG
};

// Throws PictureError: TooLarge for a file over max_picture_bytes or
// dimensions over the decoders' limits, NotAPicture for an empty file or one
// that is neither JPEG nor PNG, CutShort for a file cut before its data or
// without its end marker (a JPEG's FF D9, a PNG's IEND), Undecodable for
// headers that make no picture.
[[nodiscard]] PictureHeader read_picture_header(std::string_view bytes);

}  // namespace brinmoor::picture
