#include "core/files/native_file.h"

#include <fstream>
#include <memory>

namespace brinmoor {

bool file_holds(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size != bytes.size()) return false;
    std::ifstream in(path, std::ios::binary);
    // Read in slices, so that a large picture needs no second buffer of its size.
    constexpr std::size_t slice = 64 * 1024;
    const auto buffer = std::make_unique_for_overwrite<char[]>(slice);
    for (std::size_t at = 0; at < bytes.size(); at += slice) {
        const std::size_t n = std::min(slice, bytes.size() - at);
        if (!in.read(buffer.get(), static_cast<std::streamsize>(n))) return false;
        if (bytes.compare(at, n, std::string_view(buffer.get(), n)) != 0) return false;
    }
    // A file that grew meanwhile is not the same.
    return in.peek() == std::char_traits<char>::eof();
}

}  // namespace brinmoor
