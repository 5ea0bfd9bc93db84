#include "picture/png_header.h"

#include <algorithm>
#include <cstdint>

#include "picture/picture_error.h"
#include "picture/trailing_padding.h"

namespace brinmoor::picture {

namespace {

constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
// An empty IEND chunk: its length, its type and its CRC.
constexpr std::string_view iend("\0\0\0\0IEND\xae\x42\x60\x82", 12);

std::uint32_t u32_at(std::string_view bytes, std::size_t at) noexcept {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace

bool looks_like_png(std::string_view bytes) noexcept {
    if (bytes.size() < 4) return false;
    const std::size_t n = std::min(bytes.size(), signature.size());
    return bytes.substr(0, n) == signature.substr(0, n);
}

PngLayout read_png_layout(std::string_view bytes) {
    if (!looks_like_png(bytes)) throw PictureError(Fault::NotAPicture, "not a PNG");
    // The signature, then IHDR: length 13, its type, width, height and five
    // bytes more, then its CRC.
    if (bytes.size() < 8 + 8 + 13 + 4) throw PictureError(Fault::CutShort, "the PNG ends in its header");
    if (u32_at(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR")
        throw PictureError(Fault::Undecodable, "a PNG without its header chunk");
    PngLayout layout;
    const std::uint32_t width = u32_at(bytes, 16), height = u32_at(bytes, 20);
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        throw PictureError(Fault::Undecodable, "a PNG header of bad dimensions");
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
    const std::size_t end = end_before_padding(bytes);
    // IEND's CRC ends the file, before any padding.
    layout.ends_with_iend =
        end >= 33 + iend.size() && bytes.substr(end - iend.size(), iend.size()) == iend;
    return layout;
}

}  // namespace brinmoor::picture
