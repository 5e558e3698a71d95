/*
 * Generates a P-256 certificate authority and a server certificate signed by it, and writes both,
 * with the server's key, as PEM files. makeCertificates drives the helpers in a fixed order: key,
 * bare certificate, issuer, extensions, then the signature, because the signature covers
 * everything set before it. The CA must be complete first, since the server certificate takes its
 * issuer name, key identifier and signature from it. A failed check throws, and the unique_ptr
 * aliases then free what was built so far.
 */
#include "Certificates.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <arpa/inet.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace pellam::testservice {

namespace {

struct Deleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(FILE* p) const { std::fclose(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter>;
using Cert = std::unique_ptr<X509, Deleter>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("certificate generation failed: ") + what);
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    return key;
}

// The context lets OpenSSL work out values such as "hash" and "keyid:always" from the two
// certificates, so the subject's public key must be set before this is called. X509_add_ext stores
// a copy, which is why ext still frees its own; -1 appends at the end.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Deleter> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    check(ext != nullptr, "extension");
    check(X509_add_ext(cert, ext.get(), -1) == 1, "add extension");
}

Cert newCert(EVP_PKEY* key, const std::string& commonName) {
    Cert cert(X509_new());
    check(cert != nullptr, "certificate");
    // X.509 counts versions from zero, so 2 means v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clearing the top bit keeps the serial positive within 16 bytes; a first byte of 0xff becomes
    // 0x7f. With the bit set, DER would need an extra zero byte in front.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starting an hour in the past lets a client whose clock runs slightly behind accept the
    // certificate at once.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 365);
    X509_set_pubkey(cert.get(), key);
    // This pointer belongs to the certificate, so adding entries edits the subject in place and
    // nothing is freed here.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Pellam test service"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return cert;
}

// Either pointer may be null, and that part is then left out; the caller uses this to keep the key
// in a file of its own.
void writePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    std::unique_ptr<FILE, Deleter> f(std::fopen(path.c_str(), "wb"));
    check(f != nullptr, "open file");
    if (cert) check(PEM_write_X509(f.get(), cert) == 1, "write certificate");
    if (key)
        check(PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
}

bool isIpLiteral(const std::string& s) {
    unsigned char buf[16];
    return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

}  // namespace

CertificateFiles makeCertificates(const std::filesystem::path& folder,
                                  const std::vector<std::string>& hostNames) {
    // The first name becomes the server's common name below, so front() needs a non-empty list.
    check(!hostNames.empty(), "no host names");
    std::filesystem::create_directories(folder);

    Key caKey = newKey();
    Cert ca = newCert(caKey.get(), "Pellam test service CA");
    // Issuer equal to subject makes this the self-signed root.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server's authority key identifier is copied from this extension, so it has to exist
    // before the server certificate is built.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "sign CA");

    Key key = newKey();
    Cert cert = newCert(key.get(), hostNames.front());
    X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
    std::string san;
    for (const auto& h : hostNames) {
        if (!san.empty()) san += ',';
        san += isIpLiteral(h) ? "IP:" : "DNS:";
        san += h;
    }
    addExtension(cert.get(), ca.get(), NID_subject_alt_name, san);
    addExtension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0, "sign server certificate");

    CertificateFiles files{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
    writePem(files.caPath, ca.get(), nullptr);
    writePem(files.certPath, cert.get(), nullptr);
    writePem(files.keyPath, nullptr, key.get());
    std::filesystem::permissions(files.keyPath,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return files;
}

}  // namespace pellam::testservice
