#pragma once
// How wide UTF-8 text stands on a console, for tables aligned by columns.

#include <cstddef>
#include <string>
#include <string_view>

namespace brinmoor {

// Columns that UTF-8 text takes on a console: wide (East Asian) characters two.
[[nodiscard]] std::size_t display_width(std::string_view text);

// The text filled with blanks to `width` columns, on its left when `right`
// (numbers), else on its right; a wider text as it is.
[[nodiscard]] std::string padded(std::string_view text, std::size_t width, bool right);

}  // namespace brinmoor
