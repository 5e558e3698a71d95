// What the instrumentation tests share: a fresh home whose service hosts
// point at the loopback query-service double, network watchers the test
// sets by hand, and records made to a chosen size estimate.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "QueryService.h"
#include "mobile_instrumentation/ZI13N.h"
#include "platform/net/Reachability.h"
#include "support/TempHome.h"

namespace pellam::test {

// A hand-set source that tells whether it is being watched.
class WatchedSource : public net::ManualReachabilitySource {
  public:
    using net::ManualReachabilitySource::ManualReachabilitySource;
    Result<void> start(ChangeHandler handler) override {
        running = true;
        return net::ManualReachabilitySource::start(std::move(handler));
    }
    void stop() override {
        net::ManualReachabilitySource::stop();
        running = false;
    }
    std::atomic<bool> running{false};
};

// Waits until `done` holds (true) or the limit passes (false).
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// A record whose size estimate is exactly `size` (at least 2): one page
// parameter "k" holding size - 1 characters, named by "_E" when given.
std::shared_ptr<instrumentation::ZI13NEventInternal> eventOfSize(
    int size, int type = instrumentation::kZI13NEventTypeEvent);

class InstrumentationTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Points the service hosts at the double; `timeoutMs` caps every request.
    // The default only keeps a hung test from waiting out the shipped
    // time-out: well above what a TLS request to the double takes on a
    // machine busy with many sanitized tests (where 3 s has run out), since
    // a request given up on after the double took it is sent again.
    void writeServiceHosts(std::optional<int> timeoutMs = 15000);
    instrumentation::ZI13NEnvironment environment();
    // A configuration for the double's production host; `extra` entries win.
    static nlohmann::json config(const nlohmann::json& extra = nlohmann::json::object());
    // Sets the upload host's watcher and waits until the facade follows.
    void setOnline(instrumentation::ZI13N& zi, bool online);

    // The delivered events named by "_E" (or "_sn" for screen views).
    std::vector<nlohmann::json> deliveredNamed(const std::string& name) const;

    std::unique_ptr<TempHome> home_;
    testservice::QueryService zql_;
    NotificationCenter notifications_;
    std::shared_ptr<WatchedSource> host_, wifi_, internet_;
};

}  // namespace pellam::test
