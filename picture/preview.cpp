/*
 * Chains header, decoder, resampler and turn into a small upright picture, which the second
 * function also encodes as JPEG. The header comes first because it picks the decoder and supplies
 * the stored size and orientation. A PictureError at any stage becomes an empty result, while
 * other exceptions pass through.
 */
#include "picture/preview.h"

#include <algorithm>

#include "picture/fit_size.h"
#include "picture/jpeg_decode.h"
#include "picture/jpeg_encode.h"
#include "picture/picture_error.h"
#include "picture/picture_header.h"
#include "picture/png_decode.h"
#include "picture/resample.h"
#include "picture/turn.h"

namespace brinmoor::picture {

namespace {

constexpr int quality = 75;

}  // namespace

std::optional<Image> preview_image(std::string_view bytes, int side) {
    try {
        // A side of zero or less is taken as 1.
        side = std::max(1, side);
        const PictureHeader h = read_picture_header(bytes);
        // A preview may be decoded at the scale just above its side: at its
        // size the softness does not show.
        const Image decoded =
            h.kind == PictureKind::Jpeg ? decode_jpeg(bytes, side) : decode_png(bytes);
        const FitSize target = fit_long_side(h.width, h.height, side);
        // The target size is in stored axes, so the resampling comes before the turn, which then
        // moves only the reduced pixels.
        return turn_upright(resample(decoded, target.width, target.height), h.orientation);
    } catch (const PictureError&) {
        return std::nullopt;
    }
}

std::optional<Thumbnail> preview_picture(std::string_view bytes, int side) {
    std::optional<Image> upright = preview_image(bytes, side);
    if (!upright) return std::nullopt;
    try {
        Thumbnail thumbnail;
        thumbnail.jpeg = encode_jpeg(*upright, quality);
        thumbnail.width = upright->width;
        thumbnail.height = upright->height;
        return thumbnail;
    } catch (const PictureError&) {
        return std::nullopt;
    }
}

}  // namespace brinmoor::picture
