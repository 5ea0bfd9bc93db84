#pragma once
// Small previews of face pictures for the change pages, made with libjpeg-turbo:
// the picture decoded at a reduced scale (its DCT scaling, so a large picture
// costs little more than a small one), resized to fit, encoded again as JPEG.

#include <optional>
#include <string>
#include <string_view>

namespace brinmoor::picture {

// The longest side of a thumbnail, in pixels.
inline constexpr int thumbnail_side = 160;

struct Thumbnail {
    std::string jpeg;  // a baseline JPEG file's bytes
    int width = 0;
    int height = 0;
};

// The picture scaled down to at most thumbnail_side pixels on its long side
// (a smaller one keeps its size), as JPEG. None for bytes that do not decode
// whole: not a JPEG, cut short, a colour space it cannot show, or declared
// dimensions or a scan count beyond what a face picture needs, which are
// refused before their memory is taken. Never throws for what the bytes hold;
// the memory it takes stays bounded whatever they hold.
[[nodiscard]] std::optional<Thumbnail> make_thumbnail(std::string_view picture);

}  // namespace brinmoor::picture
