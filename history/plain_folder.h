#pragma once
// Whether a path names a folder itself, not a link to one, so that removing
// old runs never follows a link out of the terminal's folder.

#include <filesystem>

namespace brinmoor::history {

// A folder, not a symbolic link, junction or other reparse point; false when
// it cannot be told.
bool is_plain_folder(const std::filesystem::path& path) noexcept;

}  // namespace brinmoor::history
