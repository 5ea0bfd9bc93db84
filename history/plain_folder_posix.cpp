/*
 * Asks lstat, which describes a link itself, so a link to a folder gives false.
 */
#include <sys/stat.h>

#include "history/plain_folder.h"

namespace brinmoor::history {

bool is_plain_folder(const std::filesystem::path& path) noexcept {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace brinmoor::history
