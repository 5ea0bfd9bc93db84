/*
 * Hashes a plain file by streaming it through RunFile in 64 KiB pieces, so memory use does not
 * grow with the file's size.
 */
#include "history/run_file.h"

#include <string_view>
#include <vector>

namespace brinmoor::history {

std::optional<Sha256Digest> run_file_digest(const std::filesystem::path& path,
                                            std::error_code& ec) {
    RunFile file(path, ec);
    if (ec) return std::nullopt;
    Sha256 digest;
    std::vector<char> piece(64 * 1024);
    for (;;) {
        const std::size_t n = file.read(piece.data(), piece.size(), ec);
        if (ec) return std::nullopt;
        // An empty file ends here at once, with the digest of no bytes.
        if (n == 0) return digest.finish();
        digest.update(std::string_view(piece.data(), n));
    }
}

}  // namespace brinmoor::history
