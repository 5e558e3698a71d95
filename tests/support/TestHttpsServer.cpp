#include "support/TestHttpsServer.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <system_error>

namespace pellam::test {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("test certificates: " + what);
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

KeyPtr makeKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "cannot generate a P-256 key");
    return key;
}

void setName(X509* cert, const std::string& commonName, X509* issuer) {
    X509_NAME* name = X509_get_subject_name(cert);
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>("Pellam tests"), -1, -1, 0) == 1,
          "cannot set the organisation");
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                                     0) == 1,
          "cannot set the common name");
    X509_NAME* issuerName = issuer != nullptr ? X509_get_subject_name(issuer) : name;
    check(X509_set_issuer_name(cert, issuerName) == 1, "cannot set the issuer");
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "cannot make a certificate extension");
    const int added = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    check(added == 1, "cannot add a certificate extension");
}

// An unsigned certificate for `key`, issued by `issuer` (by itself when null).
CertPtr makeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer) {
    CertPtr cert(X509_new());
    check(cert != nullptr, "cannot allocate a certificate");
    check(X509_set_version(cert.get(), 2) == 1, "cannot set the version");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "no random serial");
    serial[0] &= 0x7f;  // serials are positive
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr,
          "cannot set the serial");
    BN_free(bn);
    // Valid from a day ago so that a clock slightly behind does not reject it.
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600) != nullptr, "cannot set notBefore");
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600) != nullptr, "cannot set notAfter");
    check(X509_set_pubkey(cert.get(), key) == 1, "cannot set the public key");
    setName(cert.get(), commonName, issuer);
    return cert;
}

void sign(X509* cert, EVP_PKEY* key) {
    check(X509_sign(cert, key, EVP_sha256()) > 0, "cannot sign a certificate");
}

void writePem(const std::filesystem::path& path, const std::function<int(BIO*)>& write) {
    BioPtr bio(BIO_new_file(path.c_str(), "w"));
    check(bio != nullptr, "cannot write a PEM file");
    check(write(bio.get()) == 1, "cannot encode a PEM file");
}

std::string subjectAltNames(const std::vector<std::string>& hostNames) {
    std::string names;
    for (const auto& host : hostNames) {
        unsigned char buf[16];
        const bool ip =
            inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
        if (!names.empty()) names += ",";
        names += (ip ? "IP:" : "DNS:") + host;
    }
    return names;
}

}  // namespace

TestCertificates makeTestCertificates(const std::filesystem::path& folder,
                                      const std::vector<std::string>& hostNames) {
    if (hostNames.empty()) fail("no host names");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) fail("cannot create " + folder.string());

    KeyPtr caKey = makeKey();
    CertPtr ca = makeCertificate(caKey.get(), "Pellam test CA", nullptr);
    addExtension(ca.get(), nullptr, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), nullptr, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca.get(), nullptr, NID_subject_key_identifier, "hash");
    sign(ca.get(), caKey.get());

    KeyPtr key = makeKey();
    CertPtr cert = makeCertificate(key.get(), hostNames.front(), ca.get());
    addExtension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyAgreement");
    addExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), ca.get(), NID_subject_key_identifier, "hash");
    addExtension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    addExtension(cert.get(), ca.get(), NID_subject_alt_name, subjectAltNames(hostNames));
    sign(cert.get(), caKey.get());

    TestCertificates out{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
    writePem(out.caPath, [&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); });
    writePem(out.certPath, [&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); });
    writePem(out.keyPath, [&](BIO* b) {
        return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    std::filesystem::permissions(
        out.keyPath, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    return out;
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pellam-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

TestHttpsServer::TestHttpsServer(const std::vector<std::string>& hostNames,
                                 const std::filesystem::path& certificateFolder) {
    if (certificateFolder.empty()) folder_ = std::make_unique<TemporaryFolder>();
    certificates_ = makeTestCertificates(folder_ ? folder_->path() : certificateFolder, hostNames);
    server_ =
        std::make_unique<httplib::SSLServer>(certificates_.certPath.c_str(), certificates_.keyPath.c_str());
    if (!server_->is_valid()) throw std::runtime_error("the test HTTPS server cannot load its certificate");
    // Replies go out at once rather than after the client's delayed ACK, and
    // stopping waits at most a second for clients that keep connections open.
    server_->set_tcp_nodelay(true);
    server_->set_keep_alive_timeout(1);
}

TestHttpsServer::~TestHttpsServer() {
    stop();
}

void TestHttpsServer::start() {
    if (thread_.joinable()) throw std::logic_error("the test HTTPS server runs already");
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the test HTTPS server cannot bind a loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only takes effect once the loop runs, so wait for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            server_->stop();
            thread_.join();
            throw std::runtime_error("the test HTTPS server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TestHttpsServer::stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
}

}  // namespace pellam::test
