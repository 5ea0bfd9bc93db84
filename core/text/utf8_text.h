#pragma once
// UTF-8 checks and repairs that cost next to nothing on valid text.

#include <cstddef>
#include <string>
#include <string_view>

namespace brinmoor {

// Returns the offset of the first byte that does not begin a well-formed UTF-8
// sequence (overlong forms, surrogates, code points above U+10FFFF and cut
// sequences included), or std::string_view::npos when the text is valid.
// Runs of ASCII are checked a block of bytes at a time.
std::size_t first_invalid_utf8(std::string_view text);

// Returns text with each maximal ill-formed subsequence replaced by one U+FFFD,
// the way the Unicode standard recommends.
std::string repair_utf8(std::string_view text);

// Returns ISO-8859-1 bytes as UTF-8 (every byte is its own code point).
std::string latin1_to_utf8(std::string_view bytes);

}  // namespace brinmoor
