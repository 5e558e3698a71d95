// A throw-away certificate authority and a loopback HTTPS server for tests.
//
// makeTestCertificates() writes a fresh CA and a server certificate for the
// given host names into a folder; a client that trusts the CA file accepts
// the server under exactly those names. TestHttpsServer runs a cpp-httplib
// SSL server with such a certificate on an ephemeral loopback port.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "Certificates.h"

namespace pellam::test {

// The certificates come from the test service's generator, so tests and the
// service trust their certificates the same way.
using TestCertificates = testservice::CertificateFiles;

// Generates an EC P-256 CA and a server certificate whose subject alternative
// names are `hostNames` into `folder`; throws std::runtime_error on failure.
inline TestCertificates makeTestCertificates(const std::filesystem::path& folder,
                                             const std::vector<std::string>& hostNames) {
    return testservice::makeCertificates(folder, hostNames);
}

// A temporary folder removed with everything in it when the object goes.
class TemporaryFolder {
  public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Register handlers on server() before start(); stop() (or the destructor)
// ends the listening thread. Handlers that block must be released before the
// server stops, since stopping waits for running handlers.
class TestHttpsServer {
  public:
    // Certificates for `hostNames` under a fresh CA, written into
    // `certificateFolder` (left in place), or without one into a temporary
    // folder that lives as long as the server.
    explicit TestHttpsServer(const std::vector<std::string>& hostNames,
                             const std::filesystem::path& certificateFolder = {});
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    httplib::SSLServer& server() { return *server_; }
    const TestCertificates& certificates() const { return certificates_; }

    // Binds 127.0.0.1 on an ephemeral port and serves from a thread.
    // Connections made after start() returns are queued until accepted.
    void start();
    void stop();
    int port() const { return port_; }

  private:
    std::unique_ptr<TemporaryFolder> folder_;
    TestCertificates certificates_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace pellam::test
