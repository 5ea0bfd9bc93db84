/*
 * Implements the Sha256 class on OpenSSL's EVP interface. The constructor makes and starts a
 * context, update feeds it, and finish takes the digest out, after which the context accepts no
 * more bytes.
 */
#include <openssl/evp.h>

#include <stdexcept>

#include "core/text/sha256.h"

namespace brinmoor {

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    // If this throws, state_ is already built, so its destructor still frees the context;
    // EVP_MD_CTX_free accepts null.
    if (state_->context == nullptr ||
        EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256: OpenSSL's libcrypto cannot set up a digest");
}

// Defined here because unique_ptr can delete State only where the type is complete.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256: OpenSSL's libcrypto refused the bytes");
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("SHA-256: OpenSSL's libcrypto gave no digest");
    return digest;
}

}  // namespace brinmoor
