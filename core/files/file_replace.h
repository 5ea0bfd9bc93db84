#pragma once
// Replacing a file whole: the new content goes to a temporary file beside the
// target and is renamed over it only once it is complete and, when it replaces
// an earlier file, on the disk; so neither a failure nor a power cut leaves a
// cut file in place of a good one, and a failure leaves no temporary file.

#include <filesystem>
#include <functional>
#include <ostream>
#include <string_view>

namespace brinmoor {

// Calls write_content with a binary stream on a new temporary file in the
// target's folder, then renames it over target. Throws FileError (native_file.h)
// naming the file when the folder is missing, the file cannot be written or
// renamed, and rethrows whatever write_content throws; in every such case the
// target is left as it was and the temporary file is removed.
void replace_file(const std::filesystem::path& target,
                  const std::function<void(std::ostream&)>& write_content);

// When the new file's bytes go to the disk before it is named.
enum class Flush {
    // Only over an earlier file: a power cut before the bytes are out loses a
    // new name, never the good file it replaced.
    WhenReplacing,
    // Under a new name too, for a file that must be whole once its folder is
    // flushed (a run's manifest and its mark).
    Always,
};

// The same for content already in memory, written with one call.
void replace_file(const std::filesystem::path& target, std::string_view bytes,
                  Flush flush = Flush::WhenReplacing);

}  // namespace brinmoor
