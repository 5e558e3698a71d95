// The whole engine as the application assembles it, against the loopback
// services: a fresh application home, the real session manager signing in
// over HTTPS (its account item in an in-memory keychain), the network status
// set by hand, a store of the home's own, and a way to hold the local store up
// against the service's mailbox.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DataModel/ContextAccess.h"
#include "TestService.h"
#include "app/services/ZPReachabilityManager.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "platform/net/Reachability.h"
#include "session/ZSMSessionManager.h"
#include "support/EngineStore.h"
#include "support/TempHome.h"

namespace pellam {
class ZPAccount;
class ZPFolder;
}  // namespace pellam

namespace pellam::e2e {

inline constexpr const char* kUser = "alex@pellam.test";
inline constexpr const char* kPassword = "Pw 7f3e:b/\xc3\xbc";
inline constexpr const char* kFriend = "sam@pellam.test";
inline constexpr auto kWait = std::chrono::seconds(60);
// The ceiling the client's requests get in these tests: well above what a
// TLS request takes on a loaded machine under the sanitizers.
inline constexpr auto kRequestTimeoutCap = std::chrono::milliseconds(15000);

// The mailbox every scenario starts from: an Inbox with a message carrying
// two attachments, a folder of the user's own, an empty Draft and Sent, and a
// second account that mail can be sent to.
nlohmann::json scenarioMailbox();

// What one message looks like, on either side.
struct MessageState {
    std::string subject;
    bool read = false;
    bool flagged = false;
    bool operator==(const MessageState&) const = default;
};
// fid -> mid -> state.
using MailboxView = std::map<std::string, std::map<std::string, MessageState>>;

// One engine callback's outcome, waited for on the main loop.
struct Outcome {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> success = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> onMain = std::make_shared<std::atomic<bool>>(true);

    std::function<void(bool)> callback() const;
    bool arrived() const { return *calls > 0; }
    bool succeeded() const { return *success; }
};

class EngineHarness : public ::testing::Test {
  public:
    void SetUp() override;
    void TearDown() override;
    // A new world: home, service, store, session and network, all fresh.
    // SetUp starts one; a test may end it and start another.
    void startWorld();
    void stopWorld();

    // ---- session --------------------------------------------------------
    // Signs in through the session manager and, on success, makes sure the
    // account record with its system folders exists (what the shell does
    // after a sign-in). Answers whether the sign-in worked.
    bool signIn(const std::string& user = kUser, const std::string& password = kPassword);
    void signOut();
    session::ZSMSessionManager& sessionManager() { return *sessionManager_; }

    // ---- network --------------------------------------------------------
    void setNetworkReachable(bool reachable);
    // How long any one request of the client may take from now on (the
    // service hosts' "requestTimeoutMs"); kRequestTimeoutCap at the start.
    void setRequestTimeoutCap(std::chrono::milliseconds cap);

    // ---- store ----------------------------------------------------------
    // Records in the main-queue context, as a screen holds them.
    ContextPtr mainContext();
    std::shared_ptr<ZPAccount> account();
    std::shared_ptr<ZPFolder> folder(const std::string& fid);
    // A new private context of the store: it sees what is saved, nothing else.
    ContextPtr freshContext();

    // What the local store holds for the signed-in account: every service
    // folder (not the local ones), each with its retrieved messages that are
    // not locally deleted.
    MailboxView localView();
    // The service's mailbox of the signed-in account, in the same form.
    MailboxView serviceView(const std::string& email = kUser);
    // Folder ids of the service and of the store must be the same; for each
    // folder in `folders` the messages (ids, subjects, read and star) too.
    void expectStoreMatchesService(const std::vector<std::string>& folders, bool compareFolderList = true);

    // ---- waiting --------------------------------------------------------
    static bool runMainUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kWait);
    // Runs the main loop until the outcome arrives; fails the test if it never does.
    static bool waitFor(const Outcome& outcome, const char* what);

    std::unique_ptr<test::TempHome> home_;
    std::unique_ptr<testservice::TestService> service_;
    std::shared_ptr<keychain::InMemoryKeychain> keychain_;
    std::unique_ptr<session::ZSMSessionManager> sessionManager_;
    std::shared_ptr<net::ManualReachabilitySource> network_;
    std::shared_ptr<app::ZPReachabilityManager> reachability_;
    std::unique_ptr<test::EngineStore> store_;

  private:
    class Records;
    std::shared_ptr<Records> records_;
};

}  // namespace pellam::e2e
