#pragma once
// A roster row's picture file read into memory: its size checked first, so a
// file over the limit is never read, then the whole file in one read.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "roster/roster_problem.h"

namespace brinmoor::roster {

// The file's bytes, or the problem that keeps them from being read: Missing,
// Unreadable (also for what is not a regular file, which is never opened, so
// a pipe or a device cannot hold the reading up) or TooLarge (over
// picture::max_picture_bytes). The problem's detail is the system's words
// (or a technical note in English).
[[nodiscard]] std::variant<std::string, Problem> read_picture_file(const std::filesystem::path& path);

// The same into `bytes`, whose memory is taken again where it is large
// enough, so a reader of many files asks the system for none after the
// first few: none for the bytes, or the problem (`bytes` then unspecified).
[[nodiscard]] std::optional<Problem> read_picture_file(const std::filesystem::path& path,
                                                       std::string& bytes);

}  // namespace brinmoor::roster
