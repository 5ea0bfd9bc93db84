#pragma once
// The orientation tag (0x0112) of an EXIF block, read and rewritten in place.
// `tiff` is an APP1 segment's payload after its "Exif\0\0" identifier: a TIFF
// header and IFD0. Offsets that point outside the block, a wrong byte order
// mark or a tag of the wrong type simply mean "no orientation".

#include <span>
#include <string_view>

namespace brinmoor::picture {

// 1..8; 1 when the tag is absent, unreadable or out of range.
[[nodiscard]] int read_orientation(std::string_view tiff) noexcept;

// Sets the tag to `orientation` in place. False (and nothing changed) when
// the block has no readable orientation tag.
bool write_orientation(std::span<char> tiff, int orientation) noexcept;

}  // namespace brinmoor::picture
