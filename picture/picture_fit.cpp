#include "picture/picture_fit.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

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
// A scaled picture is decoded at a DCT scale at least this many times the
// target, so the filter does the last step of the reduction: the DCT scaling
// alone keeps the edges soft, a filter over too few source pixels aliases.
constexpr int filter_margin = 2;

// The upright pixels at each size tried (`target` first, then smaller ones
// of the aspect of `width` x `height`, the picture's own size) encoded until
// they are within max_bytes. `upright_at` takes a size in the stored
// orientation.
Fitted encode_to_fit(const std::function<Image(FitSize)>& upright_at, int width, int height,
                     FitSize target, std::size_t max_bytes, Adjustments adjustments) {
    Fitted fitted;
    const auto make = [&](FitSize size) {
        Image upright = upright_at(size);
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

// The long side a JPEG of `long_side` is decoded at to be reduced to `side`:
// at least filter_margin times it, at a DCT scale of 1/8, 2/8, 4/8 or 8/8.
// libjpeg-turbo decodes those with SIMD code throughout; the scales between
// take plain transforms of odd sizes (and of twice the size for subsampled
// colour), which cost more than decoding at the next of these.
int decoded_side(int long_side, int side) {
    const long long want = static_cast<long long>(filter_margin) * side;
    for (long long n = 1; n < 8; n *= 2) {
        const long long scaled = (long_side * n + 7) / 8;
        if (scaled >= want) return static_cast<int>(scaled);
    }
    return 0;
}

// A JPEG's pixels made `size` (in the stored orientation) and turned upright:
// decoded at the smallest DCT scale that leaves the filter its margin (full
// size for no reduction), its rows going through the filter as they are
// decoded, so the decoded picture is never whole in memory.
Image jpeg_upright(std::string_view bytes, const PictureHeader& h, FitSize size) {
    const bool reduced = size.width < h.width || size.height < h.height;
    JpegRows rows(bytes, reduced ? decoded_side(std::max(h.width, h.height),
                                                std::max(size.width, size.height))
                                 : 0);
    Image pixels = resample_rows(
        rows.width(), rows.height(), rows.channels(), [&](unsigned char* row) { rows.read(row); },
        size.width, size.height);
    return turn_upright(std::move(pixels), h.orientation);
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
        return encode_to_fit([&](FitSize size) { return resample(decoded, size.width, size.height); },
                             h.width, h.height, target, limits.max_bytes, adjustments);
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
    // One decode for any turn and scale together.
    if (!adjustments.scaled && !within_bytes) adjustments.shrunk = true;
    return encode_to_fit([&](FitSize size) { return jpeg_upright(bytes, h, size); }, h.width,
                         h.height, target, limits.max_bytes, adjustments);
}

}  // namespace brinmoor::picture
