#pragma once
// Where the system can create a file without a name and give it one only once
// it is whole (Linux's O_TMPFILE), a picture costs one name in its folder
// instead of a temporary name, a rename and a removal, and a program that dies
// while writing leaves nothing behind at all.

#include <filesystem>
#include <functional>
#include <string_view>

namespace brinmoor {

// Writes bytes into a new unnamed file in the target's folder and names it
// target; a target that exists is replaced through a name from temporary_beside
// and a rename. Returns false, having changed nothing, where the system or the
// folder offers no unnamed files, so that the caller takes the portable way;
// once it has begun it throws FileError naming the target, and leaves the
// target as it was. A target that exists is replaced only once the new file
// is on the disk, and with flush_new a new name is given only then too.
bool replace_through_unnamed_file(
    const std::filesystem::path& target, std::string_view bytes, bool flush_new,
    const std::function<std::filesystem::path(const std::filesystem::path&)>& temporary_beside);

}  // namespace brinmoor
