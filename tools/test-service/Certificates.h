// A throw-away certificate authority and a server certificate signed by it,
// so that the service speaks real TLS and a client verifies it against a CA
// file instead of turning verification off.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pellam::testservice {

struct CertificateFiles {
    std::filesystem::path caPath;    // PEM certificate of the CA (what the client trusts)
    std::filesystem::path certPath;  // PEM server certificate
    std::filesystem::path keyPath;   // PEM private key of the server certificate
};

// Writes a fresh EC P-256 CA and a server certificate whose subject
// alternative names are `hostNames` (IP literals become IP entries) into
// `folder` (created when missing). Throws std::runtime_error on failure.
CertificateFiles makeCertificates(const std::filesystem::path& folder,
                                  const std::vector<std::string>& hostNames);

}  // namespace pellam::testservice
