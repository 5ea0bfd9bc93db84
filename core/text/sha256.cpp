/*
 * Holds the parts of the SHA-256 code that need no system library: the digest of one piece of
 * bytes, and the digest's way to hex text and back. hex_text and digest_from_hex are inverses,
 * except that reading takes upper-case digits too.
 */
#include "core/text/sha256.h"

namespace brinmoor {

namespace {

// Returns -1 for a character that is no hex digit, which digest_from_hex tests before it combines
// two values.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

std::string hex_text(const Sha256Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const unsigned char byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::optional<Sha256Digest> digest_from_hex(std::string_view text) {
    Sha256Digest digest{};
    // Checked before the loop, which reads text[2 * i + 1] without a bound of its own.
    if (text.size() != digest.size() * 2) return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = hex_value(text[2 * i]);
        const int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The first digit is the high half: "af" gives 10 and 15, so 10 * 16 + 15 = 175.
        digest[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return digest;
}

}  // namespace brinmoor
