#pragma once
// How wide UTF-8 text stands on a console, for tables aligned by columns.

#include <cstddef>
#include <string_view>

namespace brinmoor {

// Columns that UTF-8 text takes on a console: wide (East Asian) characters two.
[[nodiscard]] std::size_t display_width(std::string_view text);

}  // namespace brinmoor
