#pragma once
// A PNG file's signature, header chunk (IHDR) and end chunk (IEND), read
// without decoding anything.

#include <string_view>

namespace brinmoor::picture {

struct PngLayout {
    int width = 0;
    int height = 0;
    bool ends_with_iend = false;
};

// True for bytes that start as a PNG: its signature, or as much of it as
// there is (4 bytes at least).
[[nodiscard]] bool looks_like_png(std::string_view bytes) noexcept;

// Throws PictureError: CutShort for a file that ends before its header chunk
// does, Undecodable for a first chunk that is no header. A missing end chunk
// is only reported (ends_with_iend).
[[nodiscard]] PngLayout read_png_layout(std::string_view bytes);

}  // namespace brinmoor::picture
