#pragma once
// A roster's bytes as UTF-8 text: UTF-8 with or without a BOM as it is, else
// CP932 (Excel's 「CSV (コンマ区切り)」 on a Japanese Windows) converted with
// ICU. Anything else, or bytes that no text holds, is refused.

#include <cstddef>
#include <string>
#include <string_view>

#include "roster/roster_error.h"

namespace brinmoor::roster {

// A roster is refused beyond this size rather than read into memory.
inline constexpr std::size_t max_roster_bytes = std::size_t{1} << 30;

struct RosterText {
    std::string text;  // UTF-8, without the BOM
    Encoding encoding = Encoding::Utf8;
};

// The text of the bytes. Throws RosterError for bytes over max_roster_bytes,
// UTF-16 (with or without its byte order mark; the message says how to save
// the file instead), a NUL or another control character than TAB, LF and CR,
// a BOM before bytes that are not UTF-8, and bytes that are neither UTF-8
// nor CP932 (the message names the line of the first bad byte).
[[nodiscard]] RosterText roster_text(std::string_view bytes);

// CP932 bytes as UTF-8. Throws RosterError naming the line of the first byte
// sequence that CP932 does not hold.
[[nodiscard]] std::string cp932_to_utf8(std::string_view bytes);

// The line (from 1) that holds the byte at `offset`.
[[nodiscard]] std::size_t line_of(std::string_view bytes, std::size_t offset);

}  // namespace brinmoor::roster
