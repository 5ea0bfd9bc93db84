/*
 * Builds a key and a certificate signed with that same key, in memory, using OpenSSL. The steps
 * run in a fixed order: the names and the public key go in first, then the extensions that refer
 * to them, then the signature over the whole, and last the PEM copy for clients. Failing steps end
 * in check(), which turns them into a std::runtime_error naming the step.
 */
#include "simulator/self_signed.h"

#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace brinmoor::sim {

namespace {

void check(bool ok, const char* step) {
    if (!ok) throw std::runtime_error(std::string("making the simulator's certificate: ") + step);
}

// Parses value in OpenSSL's configuration syntax. The certificate is given as both issuer and
// subject because it signs itself. X509_add_ext stores a copy, so the local extension is freed
// before the result is checked.
void add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    const int added = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    check(added == 1, "adding an extension");
}

}  // namespace

SelfSigned make_self_signed() {
    SelfSigned out;
    out.key.reset(EVP_EC_gen("P-256"));
    check(out.key != nullptr, "key");

    out.certificate.reset(X509_new());
    X509* cert = out.certificate.get();
    check(cert != nullptr, "certificate");
    // X.509 versions count from zero, so 2 means version 3, the one that allows extensions.
    check(X509_set_version(cert, 2) == 1, "version");

    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial number");
    serial[0] &= 0x7F;  // a positive serial
    // The number is written into the serial the certificate already owns, so bn is all there is to
    // free. With the top bit cleared, a first byte of 0xF3 becomes 0x73.
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr,
          "serial number");
    BN_free(bn);

    // Offsets are in seconds from now. The hour in the past lets a client whose clock runs
    // somewhat behind accept the certificate.
    check(X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr, "validity");
    check(X509_gmtime_adj(X509_getm_notAfter(cert), 86400) != nullptr, "validity");

    // Points into the certificate, so the entries land there directly. The issuer is copied from
    // it and has to wait until both are added.
    X509_NAME* name = X509_get_subject_name(cert);
    const auto text = [](const char* s) { return reinterpret_cast<const unsigned char*>(s); };
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, text("Brinmoor terminal simulator"),
                                     -1, -1, 0) == 1 &&
              X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, text("127.0.0.1"), -1, -1, 0) ==
                  1,
          "subject");
    check(X509_set_issuer_name(cert, name) == 1, "issuer");
    check(X509_set_pubkey(cert, out.key.get()) == 1, "public key");

    // Like "openssl req -x509": its own CA, so a client can trust it directly.
    add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
    // "hash" is computed from the public key, so X509_set_pubkey must come first.
    add_extension(cert, NID_subject_key_identifier, "hash");
    add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1");
    // Returns the signature's size, hence the test for a positive number. A field changed after
    // this would no longer match the signature.
    check(X509_sign(cert, out.key.get(), EVP_sha256()) > 0, "signature");

    BIO* bio = BIO_new(BIO_s_mem());
    check(bio != nullptr && PEM_write_bio_X509(bio, cert) == 1, "PEM");
    char* data = nullptr;
    // data points into the BIO's own buffer, so the text is copied before the BIO is freed.
    const long size = BIO_get_mem_data(bio, &data);
    out.certificate_pem.assign(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return out;
}

}  // namespace brinmoor::sim
