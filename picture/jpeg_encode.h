#pragma once
// Pixels encoded as a baseline JPEG with libjpeg-turbo: YCbCr 4:2:0 for
// colour, one component for grey, optimised Huffman tables, a JFIF header
// and no other metadata.

#include <string>

#include "picture/image.h"

namespace brinmoor::picture {

// Throws PictureError (Undecodable) only where libjpeg itself fails.
[[nodiscard]] std::string encode_jpeg(const Image& image, int quality);

}  // namespace brinmoor::picture
