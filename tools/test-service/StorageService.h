// The loopback double of the maker's storage service, which holds the small
// text files of the end-of-life check: the flag file and the store-number
// file. It serves over HTTPS on an ephemeral loopback port, and the same
// files over plain HTTP on a second port, so a test can point the client's
// HTTPS address at a plain-HTTP server.
//
// A path answers what was set for it (a status, a body, a content type and
// an optional Location); any other path answers 404 with a short HTML page,
// as a web server does.
//
//   pellam::testservice::StorageService storage;
//   storage.start();
//   write storage.servicesJson() as the application home's services.json
//   storage.setFile("/larchen/larchen/com.pellam.Pellam_2012_EOL.txt", {200, "EOL\n"});
#pragma once

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Certificates.h"

namespace httplib {
class Server;
class SSLServer;
}  // namespace httplib

namespace pellam::testservice {

struct StorageReply {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    std::string location;  // sent as Location when not empty
};

struct StorageRequest {
    std::string scheme;  // "https" or "http"
    std::string path;
};

struct StorageServiceOptions {
    std::string host = "storage.pellam.test";
    std::filesystem::path certificateFolder;  // empty: a temporary folder removed at destruction
};

class StorageService {
  public:
    explicit StorageService(StorageServiceOptions options = {});
    ~StorageService();
    StorageService(const StorageService&) = delete;
    StorageService& operator=(const StorageService&) = delete;

    // Binds both ports on 127.0.0.1 and serves; throws std::runtime_error on
    // failure.
    void start();
    void stop();

    int port() const { return port_; }
    int plainPort() const { return plainPort_; }
    const std::string& host() const { return options_.host; }
    const CertificateFiles& certificates() const { return certificates_; }
    // The client's service-host overrides: the storage host, the CA file and
    // connect-to entries taking the host's port 443 to the HTTPS port and
    // its port 80 to the plain one.
    nlohmann::json servicesJson() const;

    void setFile(const std::string& path, StorageReply reply);
    void removeFile(const std::string& path);
    std::vector<StorageRequest> requests() const;

  private:
    void answer(const std::string& scheme, const std::string& path, int& status, std::string& body,
                std::string& contentType, std::string& location);

    StorageServiceOptions options_;
    std::filesystem::path ownFolder_;
    CertificateFiles certificates_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::unique_ptr<httplib::Server> plainServer_;
    std::thread thread_;
    std::thread plainThread_;
    int port_ = 0;
    int plainPort_ = 0;

    mutable std::mutex mutex_;  // guards files_ and records_
    std::map<std::string, StorageReply> files_;
    std::vector<StorageRequest> records_;
};

}  // namespace pellam::testservice
