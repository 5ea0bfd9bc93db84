#pragma once
// A throw-away TLS identity for the simulator's HTTPS listener.

#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace brinmoor::sim {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

struct SelfSigned {
    std::unique_ptr<X509, X509Free> certificate;
    std::unique_ptr<EVP_PKEY, PkeyFree> key;
    std::string certificate_pem;
};

// A fresh P-256 key and a self-signed certificate for 127.0.0.1 (subject
// alternative name IP:127.0.0.1), valid from an hour ago for a day. Throws
// std::runtime_error when OpenSSL refuses a step.
SelfSigned make_self_signed();

}  // namespace brinmoor::sim
