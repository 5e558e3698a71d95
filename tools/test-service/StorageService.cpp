/*
 * Runs two servers, one with TLS and one plain, that answer GETs from a single table of paths.
 * Tests change the table with setFile() and removeFile() while the server threads read it, and a
 * GET is logged before it is looked up; the table and the log share mutex_. start() has to come
 * before servicesJson(), which needs the bound ports and the CA path.
 */
#include "StorageService.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <httplib.h>

#include "ServerStart.h"

namespace pellam::testservice {

using nlohmann::json;

namespace {

constexpr const char* kNotFoundPage =
    "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>\n";

}  // namespace

StorageService::StorageService(StorageServiceOptions options) : options_(std::move(options)) {}

// stop() comes first, so that no server thread is left using the members or the certificate files.
// A folder the caller gave leaves ownFolder_ empty and is not removed, and the error code keeps a
// failed removal from throwing out of the destructor.
StorageService::~StorageService() {
    stop();
    if (!ownFolder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(ownFolder_, ec);
    }
}

void StorageService::start() {
    // server_ stays set after stop(), so a stopped service cannot be started again.
    if (server_) throw std::logic_error("the storage service is started once");
    // A write to a connection the client has closed raises SIGPIPE, which by default would end the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    const std::filesystem::path folder =
        certificateFolder(options_.certificateFolder, "pellam-storage", ownFolder_);
    certificates_ = makeCertificates(folder, {options_.host, "127.0.0.1"});
    server_ =
        std::make_unique<httplib::SSLServer>(certificates_.certPath.c_str(), certificates_.keyPath.c_str());
    if (!server_->is_valid()) throw std::runtime_error("the TLS server could not be set up");
    plainServer_ = std::make_unique<httplib::Server>();
    const auto route = [this](const char* scheme) {
        // The inner lambda holds `scheme` by value because the server keeps it after start() has
        // returned.
        return [this, scheme](const httplib::Request& req, httplib::Response& res) {
            int status = 0;
            std::string body, contentType, location;
            answer(scheme, req.path, status, body, contentType, location);
            res.status = status;
            if (!location.empty()) res.set_header("Location", location);
            res.set_content(body, contentType);
        };
    };
    server_->set_keep_alive_max_count(1);
    plainServer_->set_keep_alive_max_count(1);
    server_->Get(".*", route("https"));
    plainServer_->Get(".*", route("http"));
    port_ = server_->bind_to_any_port("127.0.0.1");
    plainPort_ = plainServer_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0 || plainPort_ <= 0) throw std::runtime_error("cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    plainThread_ = std::thread([this] { plainServer_->listen_after_bind(); });
    waitUntilRunning(*server_, "the storage service");
    waitUntilRunning(*plainServer_, "the storage service's plain server");
}

void StorageService::stop() {
    // Stopping ends the listen loops the threads run; a join before that would wait without end.
    if (server_) server_->stop();
    if (plainServer_) plainServer_->stop();
    if (thread_.joinable()) thread_.join();
    if (plainThread_.joinable()) plainThread_.join();
}

json StorageService::servicesJson() const {
    const std::string local = ":127.0.0.1:";
    return {{"storageServiceHost", options_.host},
            {"extraCAFile", certificates_.caPath.string()},
            {"connectTo", json::array({options_.host + ":443" + local + std::to_string(port_),
                                       options_.host + ":80" + local + std::to_string(plainPort_)})}};
}

void StorageService::setFile(const std::string& path, StorageReply reply) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(reply);
}

void StorageService::removeFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    files_.erase(path);
}

std::vector<StorageRequest> StorageService::requests() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void StorageService::answer(const std::string& scheme, const std::string& path, int& status,
                            std::string& body, std::string& contentType, std::string& location) {
    std::lock_guard lock(mutex_);
    records_.push_back({scheme, path});
    const auto it = files_.find(path);
    if (it == files_.end()) {
        status = 404;
        body = kNotFoundPage;
        contentType = "text/html";
        return;
    }
    status = it->second.status;
    body = it->second.body;
    contentType = it->second.contentType;
    location = it->second.location;
}

}  // namespace pellam::testservice
