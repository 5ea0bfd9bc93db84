#pragma once
// Charset conversion and detection over ICU.

#include <optional>
#include <string>
#include <string_view>

namespace brinmoor::net {

// ICU's canonical name for a charset name or alias ("utf8" -> "UTF-8"), or
// nothing when ICU has no converter of that name.
std::optional<std::string> canonical_charset(const std::string& name);

// Returns bytes in the charset canonical (a name canonical_charset gave) as
// UTF-8; each sequence that does not fit becomes one U+FFFD.
std::string icu_to_utf8(const std::string& canonical, std::string_view bytes);

// The charset that ICU's detector judges most likely for bytes, or nothing
// when it detects none.
std::optional<std::string> detect_charset(std::string_view bytes);

}  // namespace brinmoor::net
