/*
 * Decides from the headers what a picture needs and then does the least that makes it fit.
 * read_header runs first for assessing, fitting and previewing alike, so they refuse the same
 * files before any pixels are decoded. Fitting tries the input's own bytes, then a lossless turn,
 * and only then decodes and goes through encode_to_fit, which lowers quality before size. Sizes
 * stay in the stored orientation until turn_upright is applied, after resampling.
 */
#include "picture/picture_fit.h"

#include <algorithm>
#include <array>
#include <span>

#include "picture/exif_orientation.h"
#include "picture/image.h"
#include "picture/jpeg_decode.h"
#include "picture/jpeg_encode.h"
#include "picture/jpeg_markers.h"
#include "picture/lossless_turn.h"
#include "picture/picture_limits.h"
#include "picture/png_decode.h"
#include "picture/png_header.h"
#include "picture/resample.h"
#include "picture/turn.h"

namespace brinmoor::picture {

namespace {

// A picture encoded again starts at this quality, then tries the next ones
// while it is over max_bytes, then smaller sizes.
constexpr int first_quality = 90;
// Both lists must fall, since the search stops at the first result that fits and should meet the
// best quality first.
constexpr std::array later_qualities{85, 75, 65, 50};
constexpr std::array smaller_size_qualities{75, 50};
// Each smaller size is this fraction of the one before, down to the least.
constexpr int smaller_numerator = 4, smaller_denominator = 5;
constexpr int least_side = 16;

enum class Kind { Jpeg, Png };

// The jpeg member is filled only for Kind::Jpeg, and a PNG keeps orientation 1, so later steps can
// use the orientation without asking for the kind.
struct Header {
    Kind kind = Kind::Jpeg;
    JpegLayout jpeg;
    int width = 0, height = 0;
    int orientation = 1;
};

// What the headers show, or the fault they already show.
Header read_header(std::string_view bytes) {
    // Tested before any parsing, so an oversized file is reported as TooLarge whatever it holds.
    if (bytes.size() > max_picture_bytes)
        throw PictureError(Fault::TooLarge, "the file is over the largest picture read");
    Header h;
    if (looks_like_jpeg(bytes)) {
        h.kind = Kind::Jpeg;
        h.jpeg = read_jpeg_layout(bytes);
        h.width = h.jpeg.width;
        h.height = h.jpeg.height;
        if (!within_pixel_limits(h.width, h.height))
            throw PictureError(Fault::TooLarge, "the JPEG's dimensions are over the decoder's limits");
        // Comes after the dimension check, so a file that is both too large and cut short is
        // reported as TooLarge.
        if (!ends_with_eoi(bytes))
            throw PictureError(Fault::CutShort, "the JPEG does not end with its end marker");
        if (h.jpeg.exif_size > 0)
            h.orientation = read_orientation(bytes.substr(h.jpeg.exif_offset, h.jpeg.exif_size));
    } else if (looks_like_png(bytes)) {
        h.kind = Kind::Png;
        const PngLayout png = read_png_layout(bytes);
        h.width = png.width;
        h.height = png.height;
        if (!within_pixel_limits(h.width, h.height))
            throw PictureError(Fault::TooLarge, "the PNG's dimensions are over the decoder's limits");
        if (!png.ends_with_iend)
            throw PictureError(Fault::CutShort, "the PNG does not end with its end chunk");
    } else {
        throw PictureError(Fault::NotAPicture, bytes.empty() ? "the file is empty"
                                                             : "the file is neither JPEG nor PNG");
    }
    return h;
}

struct Size {
    int width = 0, height = 0;
};

// width x height made `long_side` on its long side, the aspect kept; never larger.
Size fit_long_side(int width, int height, int long_side) {
    const int current = std::max(width, height);
    if (current <= long_side) return {width, height};
    // Rounds to the nearest pixel and never gives 0: for 1000 x 333 at 500, (333 * 500 + 500) /
    // 1000 gives 167, while a side of 1 in 5000 x 1 at 1280 would round to 0 and becomes 1. The
    // product is 64-bit so that large sides cannot overflow.
    const auto scaled = [&](int side) {
        return std::max(1, static_cast<int>((static_cast<long long>(side) * long_side + current / 2) /
                                            current));
    };
    // For a square the first test picks long_side and the second scales the height, which gives
    // exactly long_side too.
    return {width >= height ? long_side : scaled(width), height > width ? long_side : scaled(height)};
}

// The decoded pixels (stored as the file holds them, maybe DCT-scaled already)
// made `target` (in the stored orientation), turned upright and encoded until
// they are within max_bytes. `width` x `height` is the picture's own size,
// whose aspect the smaller sizes keep.
Fitted encode_to_fit(const Image& decoded, int width, int height, int orientation, Size target,
                     std::size_t max_bytes, Adjustments adjustments) {
    Fitted fitted;
    // Each call starts from the decoded pixels, not from the last attempt, so repeated shrinking
    // does not add up resampling losses. The size is in the stored orientation; the recorded width
    // and height are taken after the turn.
    const auto make = [&](Size size) {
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
    // Set once the first quality has failed and copied into the result before the loops, so every
    // later return reports it.
    adjustments.shrunk = true;
    fitted.adjustments = adjustments;
    for (const int quality : later_qualities) {
        fitted.jpeg = encode_jpeg(upright, quality);
        if (fitted.jpeg.size() <= max_bytes) return fitted;
    }
    // Starts from the size already tried, so the first pass is a real reduction: 1280 goes to
    // 1024, then 819, then 655. A target already at 16 or below skips the loop and ends in the
    // exception.
    int long_side = std::max(target.width, target.height);
    while (long_side > least_side) {
        // The clamp makes 16 the last size tried: from 19 the fraction gives 15, which is raised
        // to 16, and the loop ends after that pass.
        long_side = std::max(least_side, long_side * smaller_numerator / smaller_denominator);
        // Uses the picture's own dimensions, not the previous rounded size, so rounding errors in
        // the aspect do not build up.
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
    const Header h = read_header(bytes);
    Assessment a;
    a.width = h.width;
    a.height = h.height;
    a.orientation = h.orientation;
    a.adjustments.turned = h.orientation != 1;
    // A max_side of 0 or less counts as 1, as in fit_picture, so that both reach the same
    // decision.
    a.adjustments.scaled = std::max(h.width, h.height) > std::max(1, limits.max_side);
    a.adjustments.from_png = h.kind == Kind::Png;
    // Encoded again only for its size (fit_picture may find that a turned or
    // scaled picture needs it too).
    a.adjustments.shrunk =
        h.kind == Kind::Jpeg && !a.adjustments.scaled && bytes.size() > limits.max_bytes;
    return a;
}

Fitted fit_picture(std::string_view bytes, const FitLimits& limits) {
    const Header h = read_header(bytes);
    const int max_side = std::max(1, limits.max_side);
    Adjustments adjustments;
    adjustments.turned = h.orientation != 1;
    adjustments.scaled = std::max(h.width, h.height) > max_side;
    adjustments.from_png = h.kind == Kind::Png;
    const Size target = fit_long_side(h.width, h.height, max_side);

    if (h.kind == Kind::Png) {
        const Image decoded = decode_png(bytes);
        // A PNG is always encoded, however small, because the result must be a JPEG; its
        // orientation is passed as 1.
        return encode_to_fit(decoded, h.width, h.height, 1, target, limits.max_bytes, adjustments);
    }
    const bool within_bytes = bytes.size() <= limits.max_bytes;
    // Only here are the input bytes returned as they are, with every adjustment left false.
    if (!adjustments.turned && !adjustments.scaled && within_bytes) {
        Fitted fitted;
        fitted.jpeg.assign(bytes);
        fitted.width = h.width;
        fitted.height = h.height;
        return fitted;
    }
    // The transform cannot scale, so it is tried only within max_side. Its output size is checked
    // afresh because recoding can change it; a missing or too large result falls through to the
    // decode below.
    if (adjustments.turned && !adjustments.scaled) {
        auto turned = turn_losslessly(bytes, h.jpeg, h.orientation);
        if (turned && turned->size() <= limits.max_bytes) {
            Fitted fitted;
            fitted.jpeg = std::move(*turned);
            fitted.adjustments = adjustments;
            // A picture stored as 1200 x 900 with orientation 6 is reported as 900 x 1200.
            fitted.width = swaps_sides(h.orientation) ? h.height : h.width;
            fitted.height = swaps_sides(h.orientation) ? h.width : h.height;
            return fitted;
        }
    }
    // One decode, at the DCT scale just above the target, for any turn and
    // scale together.
    if (!adjustments.scaled && !within_bytes) adjustments.shrunk = true;
    // For a long side of 4000 and a max_side of 1280, 2/8 would give 1000, too few pixels, so 3/8
    // is decoded at 1500 and resampling does the rest. Passing 0 keeps full size when only the
    // turn or the byte limit calls for encoding.
    const Image decoded = decode_jpeg(bytes, adjustments.scaled ? max_side : 0);
    return encode_to_fit(decoded, h.width, h.height, h.orientation, target, limits.max_bytes,
                         adjustments);
}

std::optional<Image> preview_picture(std::string_view bytes, int side) {
    try {
        side = std::max(1, side);
        const Header h = read_header(bytes);
        const Image decoded = h.kind == Kind::Jpeg ? decode_jpeg(bytes, side) : decode_png(bytes);
        // Based on the header's size, not the decoded one, so the rounding of the DCT scale does
        // not affect the preview's aspect.
        const Size target = fit_long_side(h.width, h.height, side);
        return turn_upright(resample(decoded, target.width, target.height), h.orientation);
    } catch (const PictureError&) {
        // Only picture faults become an empty result; other exceptions, such as a failed
        // allocation, still reach the caller.
        return std::nullopt;
    }
}

}  // namespace brinmoor::picture
