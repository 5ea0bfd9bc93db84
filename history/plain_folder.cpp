/*
 * Rules out a plain folder first, then counts what exists and is no regular file; a look that
 * fails gives false.
 */
#include "history/plain_folder.h"

#include <system_error>

namespace brinmoor::history {

namespace fs = std::filesystem;

bool is_neither_folder_nor_file(const fs::path& path) {
    if (is_plain_folder(path)) return false;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    return !ec && status.type() != fs::file_type::not_found &&
           status.type() != fs::file_type::regular;
}

}  // namespace brinmoor::history
