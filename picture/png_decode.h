#pragma once
// A PNG decoded with libpng's simplified API: 8-bit sRGB, any transparency
// composited on white; grey stays grey.

#include <string_view>

#include "picture/image.h"

namespace brinmoor::picture {

// Throws PictureError: TooLarge for dimensions over the decoders' limits
// (refused before their memory is taken), Undecodable for a bad stream.
[[nodiscard]] Image decode_png(std::string_view bytes);

}  // namespace brinmoor::picture
