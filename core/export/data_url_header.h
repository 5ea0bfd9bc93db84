#pragma once
// Finding the "data:image/jpeg;base64," header inside a face's data URL text.

#include <cstddef>
#include <string_view>

namespace brinmoor {

inline constexpr std::string_view jpeg_header = "data:image/jpeg;base64,";

// The position of the first jpeg_header in text at or after from, or
// std::string_view::npos; the same answer as text.find(jpeg_header, from).
// Looks for the header's colon, which Base64 text never holds, so that a long
// picture text is passed over in one memchr scan.
std::size_t find_jpeg_header(std::string_view text, std::size_t from = 0);

}  // namespace brinmoor
