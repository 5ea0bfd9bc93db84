#pragma once
// Paths from and to UTF-8 text. A narrow string given to std::filesystem is
// read in the system's code page on Windows, so every name passes through
// char8_t instead, the same on every platform.

#include <filesystem>
#include <string>
#include <string_view>

namespace brinmoor {

// The path as UTF-8.
std::string utf8_text(const std::filesystem::path& p);

// The path that UTF-8 text names.
std::filesystem::path utf8_path(std::string_view text);

}  // namespace brinmoor
