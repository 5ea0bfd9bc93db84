/*
 * Copies the path's UTF-8 bytes from char8_t to char between two quotes, reserving room for both.
 */
#include "core/files/quoted_path.h"

namespace brinmoor {

std::string quoted_path(const std::filesystem::path& p) {
    const std::u8string u8 = p.u8string();
    std::string text;
    text.reserve(u8.size() + 2);
    text += '\'';
    text.append(u8.begin(), u8.end());
    text += '\'';
    return text;
}

}  // namespace brinmoor
