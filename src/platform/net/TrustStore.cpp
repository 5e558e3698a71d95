#include "platform/net/TrustStore.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/dispatch/Mutex.h"
#include "platform/foundation/Log.h"

namespace pellam::net {
namespace {

struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using CertPtr = std::unique_ptr<X509, CertFree>;
using Certificates = std::vector<CertPtr>;

// Every certificate of a PEM file; empty when it cannot be read.
Certificates readCertificates(const std::string& path) {
    Certificates certs;
    BIO* bio = BIO_new_file(path.c_str(), "r");
    if (bio == nullptr) {
        ERR_clear_error();
        return certs;
    }
    while (X509* cert = PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr)) certs.emplace_back(cert);
    ERR_clear_error();  // the read that ends the loop leaves an end-of-file error behind
    BIO_free(bio);
    return certs;
}

// Where libcurl itself looks for the system's authorities, so that trust is
// what it would have been with libcurl loading them.
struct SystemAuthorities {
    Certificates certificates;
    std::string folder;  // looked up by subject hash when a chain needs it
};

SystemAuthorities loadSystemAuthorities() {
    SystemAuthorities system;
    std::string file;
    if (CURL* c = curl_easy_init()) {
        char* value = nullptr;
        if (curl_easy_getinfo(c, CURLINFO_CAINFO, &value) == CURLE_OK && value != nullptr) file = value;
        value = nullptr;
        if (curl_easy_getinfo(c, CURLINFO_CAPATH, &value) == CURLE_OK && value != nullptr)
            system.folder = value;
        curl_easy_cleanup(c);
    }
    if (!file.empty()) system.certificates = readCertificates(file);
    if (system.certificates.empty() && system.folder.empty())
        LOG_WARN("No system certificate authorities found; only configured ones are trusted");
    return system;
}

// What tells one version of a file from another without reading it.
struct FileIdentity {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileIdentity& o) const {
        return path == o.path && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

std::optional<FileIdentity> identify(const std::string& path) {
    FileIdentity id;
    id.path = path;
    if (path.empty()) return id;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = st.st_mtim;
    id.changed = st.st_ctim;
    return id;
}

struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};

class TrustStores {
  public:
    static TrustStores& shared() {
        // Never destroyed: connections on pool threads may still ask while
        // the process exits.
        static auto* stores = new TrustStores();
        return *stores;
    }

    std::shared_ptr<X509_STORE> storeFor(const std::string& extraCAFile) {
        const auto id = identify(extraCAFile);
        if (!id) return nullptr;
        MutexLock lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.id == *id; });
        if (it != entries_.end()) return it->store;
        // Made under the lock: connections opened at once wait for the one
        // load instead of each parsing the same files.
        auto store = makeStoreLocked(extraCAFile);
        if (!store) return nullptr;
        std::erase_if(entries_, [&](const auto& e) { return e.id.path == id->path; });
        if (entries_.size() >= kMaxStores) entries_.erase(entries_.begin());
        entries_.push_back({*id, store});
        return store;
    }

  private:
    std::shared_ptr<X509_STORE> makeStoreLocked(const std::string& extraCAFile) REQUIRES(mutex_) {
        Certificates extra;
        if (!extraCAFile.empty()) {
            extra = readCertificates(extraCAFile);
            if (extra.empty()) return nullptr;
        }
        if (!system_) system_ = loadSystemAuthorities();
        std::shared_ptr<X509_STORE> store(X509_STORE_new(), StoreFree());
        if (!store) return nullptr;
        for (const auto* list : {&system_->certificates, &extra})
            for (const auto& cert : *list) X509_STORE_add_cert(store.get(), cert.get());
        if (!system_->folder.empty()) X509_STORE_load_path(store.get(), system_->folder.c_str());
        ERR_clear_error();  // duplicates between the files are expected and harmless
        // As libcurl sets its own store: an intermediate authority the store
        // holds is enough to end a chain.
        X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
        return store;
    }

    struct Entry {
        FileIdentity id;
        std::shared_ptr<X509_STORE> store;
    };
    // Few configurations ever run in one process; a bound keeps tests that
    // make a fresh authority each from piling stores up.
    static constexpr std::size_t kMaxStores = 8;

    Mutex mutex_;
    std::optional<SystemAuthorities> system_ GUARDED_BY(mutex_);
    std::vector<Entry> entries_ GUARDED_BY(mutex_);
};

}  // namespace

std::shared_ptr<X509_STORE> sharedTrustStore(const std::string& extraCAFile) {
    return TrustStores::shared().storeFor(extraCAFile);
}

}  // namespace pellam::net
