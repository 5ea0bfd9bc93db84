#include "picture/picture_fit.h"

#include <algorithm>
#include <array>

#include "picture/fit_size.h"
#include "picture/image.h"
#include "picture/jpeg_decode.h"
#include "picture/jpeg_encode.h"
#include "picture/lossless_turn.h"
#include "picture/picture_header.h"
#include "picture/png_decode.h"
#include "picture/resample.h"
#include "picture/turn.h"

namespace brinmoor::picture {

namespace {

// A picture encoded again starts at this quality, then tries the next ones
// while it is over max_bytes, then smaller sizes.
constexpr int first_quality = 90;
constexpr std::array later_qualities{85, 75, 65, 50};
constexpr std::array smaller_size_qualities{75, 50};
// Each smaller size is this fraction of the one before, down to the least.
constexpr int smaller_numerator = 4, smaller_denominator = 5;
constexpr int least_side = 16;

// The decoded pixels (stored as the file holds them, maybe DCT-scaled already)
// made `target` (in the stored orientation), turned upright and encoded until
// they are within max_bytes. `width` x `height` is the picture's own size,
// whose aspect the smaller sizes keep.
Fitted encode_to_fit(const Image& decoded, int width, int height, int orientation, FitSize target,
                     std::size_t max_bytes, Adjustments adjustments) {
    Fitted fitted;
    const auto make = [&](FitSize size) {
        Image upright = turn_upright(resample(decoded, size.width, size.height), orientation);
        fitted.width = upright.width;
        fitted.height = upright.height;
        return upright;
    };
    Image upright = make(target);
    fitted.jpeg = encode_jpeg(upright, first_quality);
    if (fitted.jpeg.size() <= max_bytes) {
        fitted.adjustments = adjustments;
        return fitted;
    }
    adjustments.shrunk = true;
    fitted.adjustments = adjustments;
    for (const int quality : later_qualities) {
        fitted.jpeg = encode_jpeg(upright, quality);
        if (fitted.jpeg.size() <= max_bytes) return fitted;
    }
    int long_side = std::max(target.width, target.height);
    while (long_side > least_side) {
        long_side = std::max(least_side, long_side * smaller_numerator / smaller_denominator);
        upright = make(fit_long_side(width, height, long_side));
        for (const int quality : smaller_size_qualities) {
            fitted.jpeg = encode_jpeg(upright, quality);
            if (fitted.jpeg.size() <= max_bytes) return fitted;
        }
    }
    throw PictureError(Fault::TooLarge, "the picture cannot be made as small as max_bytes");
}

}  // namespace

Assessment assess_picture(std::string_view bytes, const FitLimits& limits) {
    const PictureHeader h = read_picture_header(bytes);
    Assessment a;
    a.width = h.width;
    a.height = h.height;
    a.orientation = h.orientation;
    a.adjustments.turned = h.orientation != 1;
    a.adjustments.scaled = std::max(h.width, h.height) > std::max(1, limits.max_side);
    a.adjustments.from_png = h.kind == PictureKind::Png;
    // Encoded again only for its size (fit_picture may find that a turned or
    // scaled picture needs it too).
    a.adjustments.shrunk =
        h.kind == PictureKind::Jpeg && !a.adjustments.scaled && bytes.size() > limits.max_bytes;
    return a;
}

Fitted fit_picture(std::string_view bytes, const FitLimits& limits) {
    const PictureHeader h = read_picture_header(bytes);
    const int max_side = std::max(1, limits.max_side);
    Adjustments adjustments;
    adjustments.turned = h.orientation != 1;
    adjustments.scaled = std::max(h.width, h.height) > max_side;
    adjustments.from_png = h.kind == PictureKind::Png;
    const FitSize target = fit_long_side(h.width, h.height, max_side);

    if (h.kind == PictureKind::Png) {
        const Image decoded = decode_png(bytes);
        return encode_to_fit(decoded, h.width, h.height, 1, target, limits.max_bytes, adjustments);
    }
    const bool within_bytes = bytes.size() <= limits.max_bytes;
    if (!adjustments.turned && !adjustments.scaled && within_bytes) {
        Fitted fitted;
        fitted.jpeg.assign(bytes);
        fitted.width = h.width;
        fitted.height = h.height;
        return fitted;
    }
    if (adjustments.turned && !adjustments.scaled) {
        auto turned = turn_losslessly(bytes, h.jpeg, h.orientation);
        if (turned && turned->size() <= limits.max_bytes) {
            Fitted fitted;
            fitted.jpeg = std::move(*turned);
            fitted.adjustments = adjustments;
            fitted.width = swaps_sides(h.orientation) ? h.height : h.width;
            fitted.height = swaps_sides(h.orientation) ? h.width : h.height;
            return fitted;
        }
    }
    // One decode, at the DCT scale just above the target, for any turn and
    // scale together.
    if (!adjustments.scaled && !within_bytes) adjustments.shrunk = true;
    const Image decoded = decode_jpeg(bytes, adjustments.scaled ? max_side : 0);
    return encode_to_fit(decoded, h.width, h.height, h.orientation, target, limits.max_bytes,
                         adjustments);
}

}  // namespace brinmoor::picture
