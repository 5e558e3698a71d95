// What every loopback double does as it starts: a folder for its throw-away
// certificates, and a wait until its server loop runs (stop() only takes
// effect once it does; the socket already listens, so connections made
// meanwhile wait to be accepted).
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace pellam::testservice {

// `given` when set; else a new temporary folder named from `prefix`, which
// `owned` then names so that the service removes it when it goes.
inline std::filesystem::path certificateFolder(const std::filesystem::path& given, const std::string& prefix,
                                               std::filesystem::path& owned) {
    if (!given.empty()) return given;
    std::string templ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(templ.data())) throw std::runtime_error("cannot make a temporary folder");
    return owned = templ;
}

// Waits up to ten seconds for `server` to run; throws "<what> did not start".
template <typename Server>
void waitUntilRunning(Server& server, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (!server.is_running()) throw std::runtime_error(what + " did not start");
}

}  // namespace pellam::testservice
