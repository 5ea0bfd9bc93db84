/*
 * Copies between char and char8_t unit by unit, so the bytes stay the same and only their type
 * changes.
 */
#include "core/files/utf8_path.h"

namespace brinmoor {

std::string utf8_text(const std::filesystem::path& p) {
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace brinmoor
