#pragma once
// The converter's preview of a row's picture: a JPEG with its EXIF
// orientation applied, or a PNG, made small and upright for the window.

#include <optional>
#include <string_view>

#include "picture/image.h"
#include "picture/thumbnail.h"

namespace brinmoor::picture {

// The upright pixels at most `side` pixels on their long side, grey staying
// grey. None for bytes that do not decode.
[[nodiscard]] std::optional<Image> preview_image(std::string_view bytes, int side);

// The same encoded as JPEG.
[[nodiscard]] std::optional<Thumbnail> preview_picture(std::string_view bytes, int side);

}  // namespace brinmoor::picture
