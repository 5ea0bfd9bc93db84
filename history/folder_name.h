#pragma once
// The names of a backup folder's own folders, made from outside input: a
// terminal's address, a run's start time.

#include <ctime>
#include <string>
#include <string_view>

namespace brinmoor::history {

// The address as one folder name that every platform can hold: the characters
// Windows names cannot hold (\ / : * ? " < > | and control characters) become
// "_", and so do trailing dots and blanks, which Windows drops silently. The
// result is never empty, "." or "..", and never holds a separator, so it stays
// one folder below wherever it is placed.
std::string portable_folder_name(std::string_view address);

// What two folder names share when they name the same folder on a file system
// that ignores case (Windows, macOS): equal keys mean the same folder.
std::string folder_key(std::string_view folder_name);

// "YYYY-MM-DD_HHMMSS" of a broken-down local time.
std::string dated_folder_name(const std::tm& local);

}  // namespace brinmoor::history
