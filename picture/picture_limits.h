#pragma once
// What the decoders accept, checked from a picture's headers before any pixel
// memory is taken. Face pictures are at most a few megapixels.

#include <cstddef>

namespace brinmoor::picture {

inline constexpr int max_decoded_side = 8192;
inline constexpr unsigned long long max_decoded_pixels = 25'000'000;
// libjpeg's own allocations (a progressive picture's coefficients above all);
// with no backing store, a picture that needs more fails instead.
inline constexpr long max_jpeg_memory = 100L * 1024 * 1024;
// A progressive file may declare scan after scan of nothing; a real one has
// about ten.
inline constexpr int max_jpeg_scans = 200;

// True for dimensions the decoders take.
[[nodiscard]] constexpr bool within_pixel_limits(long long width, long long height) noexcept {
    return width > 0 && height > 0 && width <= max_decoded_side && height <= max_decoded_side &&
           static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) <=
               max_decoded_pixels;
}

}  // namespace brinmoor::picture
