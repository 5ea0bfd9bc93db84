/*
 * Makes a JPEG thumbnail in three steps: a reduced-scale decode, a resample to the exact size, and
 * an encode. Bytes without a JPEG signature are turned away first, and a PictureError from any
 * step gives an empty result.
 */
#include "picture/thumbnail.h"

#include <algorithm>

#include "picture/image.h"
#include "picture/jpeg_decode.h"
#include "picture/jpeg_encode.h"
#include "picture/jpeg_markers.h"
#include "picture/picture_error.h"
#include "picture/resample.h"

namespace brinmoor::picture {

namespace {

constexpr int quality = 75;

}  // namespace

std::optional<Thumbnail> make_thumbnail(std::string_view bytes) {
    if (!looks_like_jpeg(bytes)) return std::nullopt;
    try {
        // Decoded at the DCT scale just above the thumbnail's side, then filtered down.
        const Image decoded = decode_jpeg(bytes, thumbnail_side);
        const int sw = decoded.width, sh = decoded.height;
        const int long_side = std::max(sw, sh);
        int width = sw, height = sh;
        if (long_side > thumbnail_side) {
            // Adding half the divisor rounds to nearest: 320 x 213 gives (213 * 160 + 160) / 320 =
            // 107. A very thin picture, such as 1000 x 2, would round to 0, hence the minimum of
            // 1.
            width = std::max(1, (sw * thumbnail_side + long_side / 2) / long_side);
            height = std::max(1, (sh * thumbnail_side + long_side / 2) / long_side);
        }
        Thumbnail thumbnail;
        const Image small = resample(decoded, width, height);
        thumbnail.jpeg = encode_jpeg(small, quality);
        thumbnail.width = small.width;
        thumbnail.height = small.height;
        return thumbnail;
    } catch (const PictureError&) {
        return std::nullopt;
    }
}

}  // namespace brinmoor::picture
