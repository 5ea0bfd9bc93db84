#pragma once
// A JPEG turned upright without loss, with libjpeg-turbo's transform of its
// DCT coefficients (TurboJPEG's tjTransform).

#include <optional>
#include <string>
#include <string_view>

#include "picture/jpeg_markers.h"

namespace brinmoor::picture {

// True for a JPEG the transform is tried on: sequential Huffman coding, 8 bits,
// grey or YCbCr, and coefficients within the decoders' memory.
[[nodiscard]] bool lossless_turn_possible(const JpegLayout& layout) noexcept;

// The JPEG turned as its EXIF orientation (2..8) says, every marker kept and
// the orientation left in its EXIF set to 1. None where the transform cannot
// be perfect (the picture is not a whole number of MCUs on an edge that would
// move) or the data does not transform cleanly (then decoding tells why).
[[nodiscard]] std::optional<std::string> turn_losslessly(std::string_view jpeg,
                                                         const JpegLayout& layout, int orientation);

}  // namespace brinmoor::picture
