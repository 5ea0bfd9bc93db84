#pragma once
// Where a picture file's data ends before the padding some writers put after
// it: zero bytes or white space.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace brinmoor::picture {

[[nodiscard]] inline std::size_t end_before_padding(std::string_view bytes) noexcept {
    std::size_t end = bytes.size();
    // Zeros eight at a time: a file padded to a size may end in a great many.
    static constexpr char zeros[8] = {};
    while (end >= 8 && std::memcmp(bytes.data() + end - 8, zeros, 8) == 0) end -= 8;
    while (end > 0) {
        const char c = bytes[end - 1];
        if (c != '\0' && c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
        --end;
    }
    return end;
}

}  // namespace brinmoor::picture
