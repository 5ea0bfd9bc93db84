#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "core/text/sha256.h"

namespace brinmoor {

namespace {

[[noreturn]] void failed(const char* call, NTSTATUS status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    throw std::runtime_error(std::string("SHA-256: ") + call + " failed with status " + code);
}

// Opened once for the process: opening the provider costs far more than a
// picture's hash, and the handle may serve several threads at once.
BCRYPT_ALG_HANDLE sha256_provider() {
    struct Provider {
        BCRYPT_ALG_HANDLE handle = nullptr;
        NTSTATUS status;
        Provider()
            : status(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) {}
        ~Provider() {
            if (BCRYPT_SUCCESS(status)) BCryptCloseAlgorithmProvider(handle, 0);
        }
    };
    static const Provider provider;
    if (!BCRYPT_SUCCESS(provider.status)) failed("BCryptOpenAlgorithmProvider", provider.status);
    return provider.handle;
}

}  // namespace

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash != nullptr) BCryptDestroyHash(hash);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    // The system keeps the hash object itself (Windows 7 and later).
    const NTSTATUS status =
        BCryptCreateHash(sha256_provider(), &state_->hash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) failed("BCryptCreateHash", status);
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    // BCryptHashData takes at most 4 GiB less a byte at a time.
    while (!bytes.empty()) {
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
        const NTSTATUS status = BCryptHashData(state_->hash, data, piece, 0);
        if (!BCRYPT_SUCCESS(status)) failed("BCryptHashData", status);
        bytes.remove_prefix(piece);
    }
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    const NTSTATUS status =
        BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (!BCRYPT_SUCCESS(status)) failed("BCryptFinishHash", status);
    return digest;
}

}  // namespace brinmoor
