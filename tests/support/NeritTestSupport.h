// A web-service call fixture: the loopback mail service, a fresh application
// home pointed at it, and a stand-in for the session (signed in through the
// service), the network check and the sign-out, all observable by tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "NERIT/ZPNeritApiCall.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "TestService.h"
#include "support/TempHome.h"

namespace pellam::test {

// Where and when a callback ran.
struct Delivery {
    nlohmann::json reply;
    std::string queueLabel;
};

// One callback's outcome, waited for across threads.
// Held by shared_ptr: a late callback must not outlive it.
class DeliveryBox : public std::enable_shared_from_this<DeliveryBox> {
  public:
    static std::shared_ptr<DeliveryBox> make() { return std::make_shared<DeliveryBox>(); }
    nerit::ZPNeritApiCallback callback();
    // The delivery, or nothing when none came within the timeout.
    std::optional<Delivery> wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    int count();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Delivery> delivery_;
    int count_ = 0;
};

class NeritServiceTest : public ::testing::Test {
  protected:
    static constexpr const char* kEmail = "alex@pellam.test";
    static constexpr const char* kPassword = "secret";

    void SetUp() override;
    void TearDown() override;

    // Invokes and waits for the callback; fails the test when none comes.
    Delivery invoke(const std::string& action, const nlohmann::json& params = nullptr,
                    const std::shared_ptr<nerit::ZPNeritApiCall>& call = nullptr);
    // Waits on the main queue until `done` holds.
    static bool runMainUntil(const std::function<bool()>& done,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20));

    std::optional<nerit::ZPNeritCookies> sessionCookies();
    void setSessionCookies(std::optional<nerit::ZPNeritCookies> cookies);

    // The service's mids of one of kEmail's folders, newest first.
    std::vector<std::string> serviceMids(const std::string& fid);

    std::unique_ptr<TempHome> home_;
    std::unique_ptr<testservice::TestService> service_;

    std::atomic<bool> reachable_ = true;
    std::atomic<int> reachabilityChecks_ = 0;
    std::atomic<bool> refreshFails_ = false;
    std::atomic<int> refreshes_ = 0;
    std::atomic<int> logouts_ = 0;
    std::atomic<int> activityBegins_ = 0;
    std::atomic<int> activityEnds_ = 0;
    std::atomic<bool> activityOffMain_ = false;
    std::string refreshQueueLabel_;  // guarded by cookieMutex_

  private:
    std::mutex cookieMutex_;  // guards cookies_
    std::optional<nerit::ZPNeritCookies> cookies_;
};

}  // namespace pellam::test
