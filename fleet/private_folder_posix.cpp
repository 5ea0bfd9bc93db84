#include <sys/stat.h>

#include <cerrno>

#include "fleet/private_folder.h"

namespace brinmoor::fleet {

bool create_private_folder(const std::filesystem::path& folder, std::error_code& ec) {
    ec.clear();
    if (::mkdir(folder.c_str(), 0700) != 0) {
        if (errno != EEXIST) ec.assign(errno, std::generic_category());
        return false;
    }
    // The umask may have taken the owner's own bits; it never adds any.
    if (::chmod(folder.c_str(), 0700) != 0) ec.assign(errno, std::generic_category());
    return true;
}

}  // namespace brinmoor::fleet
