#pragma once
// Whether a path names a folder itself, not a link to one, so that removing
// old runs never follows a link out of the terminal's folder.

#include <filesystem>

namespace brinmoor::history {

// A folder, not a symbolic link, junction or other reparse point; false when
// it cannot be told.
bool is_plain_folder(const std::filesystem::path& path) noexcept;

// Something other than a plain folder or file where a run's name is: a link,
// a junction, a device; false for nothing there.
bool is_neither_folder_nor_file(const std::filesystem::path& path);

}  // namespace brinmoor::history
