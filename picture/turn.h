#pragma once
// Pixels turned upright as an EXIF orientation says: 2 mirrored, 3 turned
// half round, 4 flipped, 5 transposed, 6 turned a quarter clockwise, 7
// transversed, 8 turned a quarter anticlockwise.

#include "picture/image.h"

namespace brinmoor::picture {

// The image as it is to be seen; orientation 1 (or out of range) keeps it.
[[nodiscard]] Image turn_upright(Image image, int orientation);

// True for the orientations that swap width and height.
[[nodiscard]] constexpr bool swaps_sides(int orientation) noexcept {
    return orientation >= 5 && orientation <= 8;
}

}  // namespace brinmoor::picture
