#pragma once
// SHA-256 from the system's own library, never a hand-written one: a run's
// manifest is checked with sha256sum or Get-FileHash, and the record of which
// pictures are unchanged uses the same digest.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brinmoor {

using Sha256Digest = std::array<unsigned char, 32>;

// Streaming SHA-256 from the system's library: OpenSSL's libcrypto (EVP)
// natively, CNG (BCrypt*) on Windows. Throws std::runtime_error when the
// library fails, which it does only when it cannot be set up at all.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest of everything updated; call once, update no more after it.
    Sha256Digest finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The digest of bytes in one call.
Sha256Digest sha256(std::string_view bytes);

// 64 lower-case hex digits, as sha256sum writes them.
std::string hex_text(const Sha256Digest& digest);

// The digest written as exactly 64 hex digits (either case); none otherwise.
std::optional<Sha256Digest> digest_from_hex(std::string_view text);

}  // namespace brinmoor
