#pragma once
// Where one UTF-8 sequence ends, by the Unicode standard's table of
// well-formed byte sequences.

#include <cstddef>
#include <string_view>

namespace brinmoor {

// The length of the sequence that starts at text[i] (i < text.size()): of the
// well-formed sequence when `complete` is set, else of the maximal ill-formed
// subpart there (at least 1 byte). Overlong forms, surrogates, code points
// above U+10FFFF and cut sequences are ill-formed.
std::size_t utf8_sequence_at(std::string_view text, std::size_t i, bool& complete);

}  // namespace brinmoor
