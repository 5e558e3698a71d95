/*
 * Makes self-deleting temporary folders and runs an httplib SSL server on a thread of its own.
 * Construction prepares the certificates and socket options, start() binds a port and returns once
 * the loop runs, and stop() ends the loop and joins the thread. Whether thread_ is joinable tells
 * a started server from a stopped one.
 */
#include "support/TestHttpsServer.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <system_error>

namespace pellam::test {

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
    // Stays null when the caller names a folder, so only a folder made here is deleted with the
    // server.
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
    // Binding on the calling thread sets port_ before the listening thread exists.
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
    // Makes stop() do nothing before start() or on a second call, so the destructor can follow an
    // explicit stop().
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
}

}  // namespace pellam::test
