// What the session tests share: a fresh application home whose service
// settings point the client at a loopback sign-in service, the desktop
// keychain (the throw-away one of scripts/with-test-services) cleared of the
// account item, an empty cookie store, and a sign-in delegate that records
// what it hears.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/keychain/Keychain.h"
#include "platform/net/Cookie.h"
#include "session/ZSMSessionManager.h"
#include "support/TempHome.h"

namespace pellam::session::test {

inline constexpr auto kWait = std::chrono::seconds(20);

// Records the calls of one sign-in, and on which thread they came.
class RecordingLoginDelegate : public SessionManagerLoginDelegate {
  public:
    void loginDidBegin() override;
    void loginDidSucceed() override;
    void loginDidFailWithError(const SessionError& error) override;

    int begun() const;
    bool finished() const;
    bool succeeded() const;
    std::optional<SessionError> error() const;
    bool allOnMainThread() const;

  private:
    mutable std::mutex mutex_;
    int begun_ = 0;
    int succeeded_ = 0;
    int failed_ = 0;
    std::optional<SessionError> error_;
    bool allOnMain_ = true;
};

bool underTestServices();

class SessionFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the service settings of the application home ("services.json").
    void pointClientAt(const nlohmann::json& settings);

    std::shared_ptr<keychain::Keychain> keychain() const { return keychain_; }
    std::string itemIdentifier() const;
    std::unique_ptr<ZSMSessionManager> makeManager() const;
    std::unique_ptr<ZSMAccountInfoRepositoryWithKeychain> makeRepository() const;
    // What a new launch would restore from the keychain, if anything.
    std::optional<ZSMAccountInfo> restoredAccount() const;

    // Signs in and runs the main queue until the delegate hears the end.
    std::shared_ptr<RecordingLoginDelegate> signIn(ZSMSessionManager& manager, const std::string& user,
                                                   const std::string& password) const;

    static std::optional<net::Cookie> storedCookie(const std::string& name);
    static void clearCookieStore();

  private:
    void clearAccountItem() const;

    std::unique_ptr<pellam::test::TempHome> home_;
    std::shared_ptr<keychain::Keychain> keychain_;
};

}  // namespace pellam::session::test
