#pragma once
// How the messages name a file: its path in UTF-8 between single quotes, the
// same on every platform.

#include <filesystem>
#include <string>

namespace brinmoor {

std::string quoted_path(const std::filesystem::path& p);

}  // namespace brinmoor
