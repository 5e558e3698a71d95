// The shell against the loopback service: a real session manager (its
// keychain in memory) that signs in at the service, the account record in
// the engine's store, a network whose state the test sets, a push registrar
// that answers with a fixed token, a coordinator that records what it was
// asked, and the application delegate made with all of these.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "app/Push/ZPPushRegistrar.h"
#include "app/RootViewController/ZPMainUICoordinator.h"
#include "app/ZPAppDelegate.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TestDriver.h"
#include "session/ZSMAccountInfoRepositoryWithKeychain.h"
#include "session/ZSMSessionManager.h"
#include "support/EngineStore.h"

namespace pellam::test {

// Answers every registration with the same token, later, as the platform does.
class FakePushRegistrar : public app::ZPPushRegistrar {
  public:
    void registerForRemoteNotificationTypes(ui::Application& application, unsigned types) override {
        application.registerForRemoteNotificationTypes(types);
        dispatch::Queue::main()->async(
            [&application, token = token] { application.deliverRemoteNotificationToken(token); });
    }
    Bytes token{0x00, 0x0f, 0xa5, 0xff};
};

// A coordinator for the shell's tests of start-up: a plain screen whose
// title names the folder it was asked to show, which the folder processor
// reads as the list's folder.
class TitleOnlyCoordinator : public app::ZPMainUICoordinator {
  public:
    explicit TitleOnlyCoordinator(ui::UserInterfaceIdiom idiom);
    ui::UserInterfaceIdiom idiom() const { return idiom_; }

    ui::ViewControllerPtr sidebarTopViewController() override;
    void showMessageListViewWithFolder(const std::shared_ptr<ZPFolder>& folder) override;
    void displayLocalMessages() override {}
    void clearUIStateForLogout() override;
    std::shared_ptr<mailprocessing::ZPFolderProcessorMessageList> folderProcessorMessageList() override;

    // The folder id shown; empty when none.
    const std::string& shownFolderID() const { return shownFolderID_; }

  private:
    class List;
    const ui::UserInterfaceIdiom idiom_;
    ui::ViewControllerPtr top_;
    ui::ViewControllerPtr list_;
    std::shared_ptr<List> processorList_;
    std::string shownFolderID_;
};

class RecordingCoordinator : public TitleOnlyCoordinator {
  public:
    using TitleOnlyCoordinator::TitleOnlyCoordinator;
    void showMessageListViewWithFolder(const std::shared_ptr<ZPFolder>& folder) override {
        ++foldersShown;
        TitleOnlyCoordinator::showMessageListViewWithFolder(folder);
    }
    void displayLocalMessages() override { ++localDisplays; }
    int foldersShown = 0;
    int localDisplays = 0;
};

class AppShellTest : public EngineStoreTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Signs in at the service through the session manager; with `record`
    // the account record and its system folders are made as after a first
    // sign-in.
    void signInSession(bool record = true);
    // Makes the delegate and launches the application; the main loop then
    // runs until the launch block has run.
    void launch(const nlohmann::json& options = nlohmann::json::object());
    // Launches with the application's own coordinator (and so the real
    // message list) instead of the recording one.
    void launchWithTheRealScreens();
    // Further doubles running beside the mail service (the usage query
    // service's, the vendor events'...), given by their services.json
    // settings: their hosts join the client's, their CAs one file with the
    // service's.
    void pointClientAtDoubles(const std::vector<nlohmann::json>& doubles);
    // Runs the main loop and the view model until `done`, or the limit.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(30));
    // The screen the sidebar's container presents, if any.
    ui::ViewController* presented();
    // The top screen of the navigation container presented, when it is a T.
    template <typename T>
    T* presentedScreen() {
        auto* navigation = dynamic_cast<ui::NavigationController*>(presented());
        return navigation ? dynamic_cast<T*>(navigation->topViewController()) : nullptr;
    }
    std::shared_ptr<ZPAccount> accountRecord();
    // The push subscriptions the service holds for the user.
    std::vector<nlohmann::json> subscriptions();
    std::vector<std::string> eventsNamed(const std::string& name);
    // A message of the user's waiting to go, as compose leaves it: unsent
    // in the Outbox, or a draft not yet saved at the service.
    void putInOutbox(const std::string& subject) { putWaiting(kOutboxFolderID, subject); }
    void putInDrafts(const std::string& subject) { putWaiting(kDraftFolderID, subject); }
    void putWaiting(const std::string& fid, const std::string& subject);
    std::vector<std::string> deviceEvents();

    std::unique_ptr<ui::TestDriver> driver_;
    std::shared_ptr<keychain::InMemoryKeychain> keychain_;
    std::unique_ptr<session::ZSMSessionManager> sessionManager_;
    // What launch() gives the delegate in place of sessionManager_, if set.
    session::SessionManager* sessionManagerInPlace_ = nullptr;
    std::shared_ptr<net::ManualReachabilitySource> network_;
    std::shared_ptr<app::ZPReachabilityManager> reachability_;
    std::shared_ptr<FakePushRegistrar> registrar_;
    std::shared_ptr<RecordingCoordinator> coordinator_;
    bool realScreens_ = false;
    // Set, launch leaves the application its own usage tracking and vendor
    // events, which the test points at doubles (pointClientAtDoubles).
    bool ownTracking_ = false;
    // Called as soon as the launch has returned, before the main loop runs.
    std::function<void()> launchObserver_;
    // The address book the launch gives the application; its own (the vCard
    // folder the settings name) when none.
    std::function<std::shared_ptr<device::AddressBook>()> makeAddressBook_;
    std::shared_ptr<app::ZPAppDelegate> delegate_;

    // What the application logged. Shared with the loggers it was given: a
    // background queue (the reachability manager's) may still log after
    // the test is over, into a log that outlives the test.
    struct EventLog {
        std::mutex mutex;  // guards both lists
        std::vector<std::tuple<std::string, std::string, std::uint32_t>> events;
        std::vector<std::string> deviceEvents;
    };
    std::shared_ptr<EventLog> eventLog_ = std::make_shared<EventLog>();
    std::vector<std::optional<std::string>> signedInUsers_;
    int eolChecks_ = 0;
};

}  // namespace pellam::test
