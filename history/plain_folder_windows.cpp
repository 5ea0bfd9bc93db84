/*
 * Tests two attributes, because a junction or a link to a folder carries the directory attribute
 * as well.
 */
#include <windows.h>

#include "history/plain_folder.h"

namespace brinmoor::history {

bool is_plain_folder(const std::filesystem::path& path) noexcept {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace brinmoor::history
