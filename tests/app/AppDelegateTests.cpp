// The shell's start-up, session restore, sign-out and life cycle against the
// loopback service.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "AppShellTestSupport.h"
#include "Contacts/ZPContactRepository.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "MailProcessing/ZPBackgroundTask.h"
#include "Mailbox.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "app/Common/ZPFeatureFlag.h"
#include "app/Login/ZPLoginViewController.h"
#include "app/RootViewController/ZPMainUICoordinatorBase.h"
#include "app/RootViewController/ZPMainUICoordinatorPad.h"
#include "app/Settings/ZPReportProblemViewController.h"
#include "app/Splash/ZPStaticSplashViewController.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarAppearance.h"
#include "platform/ui/NavigationController.h"
#include "support/LogCapture.h"

namespace pellam::test {
namespace {

using app::ZPAppDelegate;

class AppDelegateTest : public AppShellTest {
  protected:
    // A session manager a test puts in place lives as long as the launch
    // that holds it: the launch's work off the main thread may still ask it
    // after the test's body has ended, until the tear-down has drained it.
    std::shared_ptr<session::SessionManager> managerInPlace_;
    bool signInShown() { return dynamic_cast<app::ZPLoginViewController*>(presented()) != nullptr; }
    bool mainUIShown() {
        return delegate_->currentAccount() && !presented() && coordinator_->shownFolderID() == kInboxFolderID;
    }
    std::vector<std::string> subjectsOf(const std::string& action) {
        std::vector<std::string> subjects;
        for (const auto& r : service_->requests(action)) subjects.push_back(r.params["message"]["subject"]);
        return subjects;
    }
    std::vector<std::string> sentSubjects() { return subjectsOf("SendMessage"); }
    std::vector<std::string> savedSubjects() { return subjectsOf("SaveMessage"); }
    // A message waiting in the Outbox, or a draft waiting to be saved, written
    // as a saver writes one.
    bool alertShownWithTitle(const std::string& title) {
        for (const auto& alert : ui::AlertView::queuedAlerts())
            if (alert->title() == title) return true;
        return false;
    }
};

// ---- start-up ------------------------------------------------------------------------------

TEST_F(AppDelegateTest, LaunchShowsTheMainUIOnlyWithASessionAndItsAccountRecord) {
    struct Case {
        const char* name;
        bool session;
        bool record;
        bool mainUI;
    } cases[] = {
        {"no session", false, false, false},
        {"a session whose record is missing", true, false, false},
        {"a session with its record", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.session) signInSession(c.record);
        LogCapture log;
        launch();
        EXPECT_EQ(mainUIShown(), c.mainUI);
        // A session without its record is a case the launch handles, and
        // tells as such: not worth a warning.
        for (const auto& line : log.lines())
            EXPECT_FALSE(line.starts_with("warning ") && line.find("Account matching") != std::string::npos)
                << line;
        EXPECT_EQ(signInShown(), !c.mainUI);
        // A missing record does not end the session.
        EXPECT_EQ(sessionManager_->hasSession(), c.session);
        // What the main UI registers, and only it.
        EXPECT_EQ(ui::Application::sharedApplication().registeredRemoteNotificationTypes(),
                  c.mainUI ? 7u : 0u);
        TearDown();
        SetUp();
    }
}

// The bars' looks that the launch sets are drawn from images the
// application ships; a missing one would draw as a placeholder.
TEST_F(AppDelegateTest, TheBarImagesTheLaunchSetsShipWithTheApplication) {
    launch();
    std::vector<ui::ImagePtr> images;
    for (const auto& [key, image] : ui::toolbarAppearance().backgroundImages) images.push_back(image);
    const auto& bar = ui::navigationBarAppearance();
    for (const auto& [key, image] : bar.backgroundImages) images.push_back(image);
    images.push_back(bar.shadowImage);
    std::vector<std::string> names;
    for (const auto& image : images) {
        ASSERT_TRUE(image);
        names.push_back(image->name);
        EXPECT_TRUE(Bundle::main().imagePath(image->name)) << image->name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"bg-toolbar", "headerbg_no_separator", "header-shadow"}));
}

// Signed in, the application opens on the Inbox as the service holds it:
// the list checks mail and shows the newest messages first.
TEST_F(AppDelegateTest, ASignedInUserSeesTheInboxTheServiceHolds) {
    signInSession();
    launchWithTheRealScreens();
    auto coordinator =
        std::dynamic_pointer_cast<app::ZPMainUICoordinatorBase>(delegate_->mainUICoordinator());
    ASSERT_TRUE(coordinator);
    auto& list = *coordinator->messageListViewController();
    const auto onService = serviceMids(kInboxFolderID);
    ASSERT_FALSE(onService.empty());
    const std::size_t shown = std::min<std::size_t>(onService.size(), kZPCheckMailOnShowCount);
    ASSERT_TRUE(runUntil([&] { return list.fetchedObjectsCount() >= shown && !list.checkMailInProgress(); }));
    ASSERT_EQ(list.currentFolderID(), kInboxFolderID);
    std::vector<std::string> rows;
    for (std::size_t row = 0; row < shown; ++row)
        rows.push_back(
            list.fetchedResultsController()->objectAtIndexPath({0, row})->stringValue("mid").value_or(""));
    EXPECT_EQ(rows,
              std::vector<std::string>(onService.begin(), onService.begin() + static_cast<long>(shown)));
    EXPECT_FALSE(list.isActivityIndicatorShown());
    EXPECT_TRUE(list.tableView().numberOfRowsInSection(0) > 0);
}

// The drawer's picture of the user is taken up to a few megabytes: a reply
// past that is cut off, nothing is cached and the drawer keeps its own.
TEST_F(AppDelegateTest, TheUsersPictureIsTakenOnlyUpToAFewMegabytes) {
    struct Case {
        const char* what;
        int padding;
        bool shown;
    };
    const Case cases[] = {
        {"a small picture", 0, true},
        {"a picture with half a megabyte after its end", 512 * 1024, true},
        {"a picture with eight megabytes after its end", 8 << 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service_->withMailbox([](testservice::Mailbox& m) {
            m.account(kEmail)->profileImage = testservice::tinyPng();
            return 0;
        });
        if (c.padding > 0) service_->injectFault("GetProfileImage", testservice::Fault::padded(c.padding));
        signInSession();
        launch();
        ASSERT_TRUE(service_->waitUntilServed("GetProfileImage", std::chrono::seconds(30)));
        ASSERT_TRUE(runUntil([&] { return dispatch::poolIsIdle(); }));
        runUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(delegate_->userImage() != nullptr, c.shown);
        std::size_t cached = 0;
        for (const auto& entry : std::filesystem::directory_iterator(AppHome::caches()))
            if (entry.is_regular_file() && entry.path().extension().empty()) ++cached;
        EXPECT_EQ(cached, c.shown ? 1u : 0u) << "what was cached of the picture";
        TearDown();
        SetUp();
    }
}

// On a phone a draft tapped in the list opens compose with it.
TEST_F(AppDelegateTest, ADraftTappedInTheListOpensComposeWithIt) {
    signInSession();
    putInDrafts("half written");  // the service holds drafts of its own as well
    launchWithTheRealScreens();
    auto coordinator =
        std::dynamic_pointer_cast<app::ZPMainUICoordinatorBase>(delegate_->mainUICoordinator());
    ASSERT_TRUE(coordinator);
    auto& list = *coordinator->messageListViewController();
    // Each folder's check on showing is answered before the next step: a
    // reply would otherwise come after the test, when the delegate it
    // reports to is gone.
    const auto checked = [&](const char* fid) {
        for (const auto& request : service_->requests("CheckMail"))
            if (request.params.value("fid", "") == fid) return !list.checkMailInProgress();
        return false;
    };
    ASSERT_TRUE(runUntil([&] { return checked(kInboxFolderID); }));
    auto drafts = accountRecord()->zp_folderWithID(kDraftFolderID);
    ASSERT_TRUE(drafts);
    list.setCurrentFolder(drafts);
    ASSERT_TRUE(runUntil([&] { return list.fetchedObjectsCount() >= 1 && checked(kDraftFolderID); }));
    const auto tapped = list.fetchedResultsController()->objectAtIndexPath({0, 0})->stringValue("mid");
    ASSERT_TRUE(tapped);
    list.didSelectRowAtIndexPath(list.tableView(), {0, 0});
    messagecompose::ZPMessageComposeViewController* compose = nullptr;
    ASSERT_TRUE(runUntil([&] {
        return (compose = presentedScreen<messagecompose::ZPMessageComposeViewController>());
    })) << "tapping the draft opened nothing";
    ASSERT_TRUE(compose->currentMessage());
    EXPECT_EQ(compose->currentMessage()->mid(), tapped);
    EXPECT_TRUE(compose->isDraft());
}

// On a tablet the message screen's full-screen button puts the message's
// page over the whole window, and the page's exit button brings the screen
// back with the same message.
TEST_F(AppDelegateTest, ATabletsFullScreenButtonReadsTheMessageOverTheWindowAndExitComesBack) {
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    signInSession();
    launchWithTheRealScreens();
    auto coordinator = std::dynamic_pointer_cast<app::ZPMainUICoordinatorPad>(delegate_->mainUICoordinator());
    ASSERT_TRUE(coordinator);
    auto& list = *coordinator->messageListViewController();
    ASSERT_TRUE(runUntil([&] { return list.fetchedObjectsCount() >= 1 && !list.checkMailInProgress(); }));
    list.didSelectRowAtIndexPath(list.tableView(), {0, 0});
    auto& screen = *coordinator->sharedMessageDetailViewController();
    ASSERT_TRUE(runUntil([&] { return screen.message() != nullptr; })) << "tapping a row showed no message";
    EXPECT_TRUE(app::ZPFeatureFlag::sharedInstance().featureEnabled(app::ZPFeatureFullScreenReading));
    screen.fullScreen(nullptr);
    ASSERT_TRUE(runUntil([&] { return screen.isInFullscreenDisplayMode(); }));
    auto page = screen.fullscreenViewControllerStrongReference();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->message(), screen.message());
    auto* window = ui::Application::sharedApplication().keyWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(page->view()->window(), window) << "over the whole window";
    const auto reading = page->message();
    page->exitFullScreenButtonTapped();
    page.reset();
    EXPECT_TRUE(runUntil([&] { return !screen.isInFullscreenDisplayMode(); }));
    EXPECT_EQ(screen.message(), reading);
}

TEST_F(AppDelegateTest, ARestoredSessionSendsTheOutboxSavesDraftsAndSubscribesForPush) {
    signInSession();
    putInOutbox("waiting since yesterday");
    putInDrafts("half written");
    launch();
    ASSERT_TRUE(mainUIShown());
    EXPECT_TRUE(runUntil([&] { return !sentSubjects().empty(); })) << "no Outbox pass at main-UI start";
    EXPECT_EQ(sentSubjects(), std::vector<std::string>{"waiting since yesterday"});
    EXPECT_TRUE(runUntil([&] { return !savedSubjects().empty(); })) << "no Draft pass at main-UI start";
    EXPECT_EQ(savedSubjects(), std::vector<std::string>{"half written"});
    ASSERT_TRUE(runUntil([&] { return !subscriptions().empty(); }));
    EXPECT_EQ(subscriptions()[0]["deviceId"], "000FA5FF#xqbpuu");
    EXPECT_EQ(subscriptions()[0]["userEmail"], kEmail);
    EXPECT_EQ(deviceEvents(), (std::vector<std::string>{"install", "inbox_loaded"}));
}

// The test's session manager, noting for each keychain restore whether it
// ran on the main thread.
class WatchedSessionManager : public session::SessionManager {
  public:
    explicit WatchedSessionManager(session::SessionManager& inner) : inner_(inner) {}
    void loginWithDelegate(std::weak_ptr<session::SessionManagerLoginDelegate> delegate,
                           const std::string& username, const std::string& password) override {
        inner_.loginWithDelegate(std::move(delegate), username, password);
    }
    Result<void> logout() override { return inner_.logout(); }
    session::SessionResult<session::ZSMAccountInfo> refreshWithError() override {
        return inner_.refreshWithError();
    }
    bool hasSession() override {
        {
            std::lock_guard lock(mutex_);
            restoresOnMain_.push_back(dispatch::isMainThread());
        }
        return inner_.hasSession();
    }
    void saveAccountInfo() override { inner_.saveAccountInfo(); }
    std::optional<session::ZSMAccountInfo> currentAccount() const override { return inner_.currentAccount(); }
    void setCurrentAccount(std::optional<session::ZSMAccountInfo> account) override {
        inner_.setCurrentAccount(std::move(account));
    }
    std::vector<bool> restoresOnMain() {
        std::lock_guard lock(mutex_);
        return restoresOnMain_;
    }

  private:
    session::SessionManager& inner_;
    std::mutex mutex_;
    std::vector<bool> restoresOnMain_;  // guarded by mutex_
};

// The launch restores the session off the main thread, while it builds the
// window (the keychain's round trips to the Secret Service would hold back
// the first frame), and takes the answer on the main queue.
TEST_F(AppDelegateTest, TheLaunchReadsTheKeychainOffTheMainThread) {
    signInSession();
    auto watched = std::make_shared<WatchedSessionManager>(*sessionManager_);
    managerInPlace_ = watched;
    sessionManagerInPlace_ = watched.get();
    launch();
    EXPECT_TRUE(mainUIShown());
    const auto restores = watched->restoresOnMain();
    ASSERT_FALSE(restores.empty());
    EXPECT_EQ(std::count(restores.begin(), restores.end(), true), 0)
        << "the launch read the keychain on the main thread";
    sessionManagerInPlace_ = nullptr;
}

TEST_F(AppDelegateTest, AStoreThatCannotBeOpenedIsShownInsteadOfAnEmptyApp) {
    signInSession(false);
    store().close();
    const auto file = home_->path() / "Broken.sqlite";
    std::ofstream(file) << "not a store";
    ZPManagedObjectContextMonitor monitor;
    ZPStoreStack::installSharedStack(std::make_shared<ZPStoreStack>(file, monitor));
    launch();
    ASSERT_TRUE(runUntil([&] { return alertShownWithTitle(app::kZPStoreOpenErrorTitle); }));
    EXPECT_NE(std::dynamic_pointer_cast<app::ZPStaticSplashViewController>(delegate_->splash()), nullptr);
    EXPECT_FALSE(signInShown());
    EXPECT_EQ(delegate_->currentAccount(), nullptr);
    ZPStoreStack::resetSharedStack();
}

TEST_F(AppDelegateTest, TheInstallEventIsSentOnTheFirstLaunchOnly) {
    launch();
    EXPECT_EQ(deviceEvents(), std::vector<std::string>{"install"});
    EXPECT_TRUE(UserDefaults::standard().dateForKey(app::kUserDefaultsApplicationInstallKey));
    // The next start of the process, in the same home.
    ui::Application::sharedApplication().reset();
    sidebar::ZorvelSidebar::resetSharedManager();
    {
        std::lock_guard lock(eventLog_->mutex);
        eventLog_->deviceEvents.clear();
    }
    launch();
    EXPECT_EQ(deviceEvents(), std::vector<std::string>{});
}

// Every write of the defaults is a flushed rewrite of the file on the way to
// the first frame: a launch that finds them as the last one left them
// writes none, and still turns the no-network flag off when it was on.
TEST_F(AppDelegateTest, ALaunchAfterTheFirstWritesNoDefaultsUnlessAValueChanged) {
    const auto inodeOfDefaults = [] {
        struct stat status {};
        return ::stat(UserDefaults::standard().file().c_str(), &status) == 0 ? status.st_ino : ino_t{0};
    };
    const auto relaunch = [&] {
        ui::Application::sharedApplication().reset();
        sidebar::ZorvelSidebar::resetSharedManager();
        launch();
    };
    launch();
    const std::string flag = Bundle::main().localizedString(app::kNetworkNotReachableMessageKey);
    const ino_t written = inodeOfDefaults();
    ASSERT_NE(written, ino_t{0});
    relaunch();
    EXPECT_EQ(inodeOfDefaults(), written) << "the second launch rewrote the defaults";
    UserDefaults::standard().setBool(true, flag);
    relaunch();
    EXPECT_EQ(UserDefaults::standard().boolForKey(flag), std::optional<bool>(false));
}

TEST_F(AppDelegateTest, NeitherLaunchOptionsNorOpenedURLsAreLoggedInFull) {
    LogCapture log;
    launch({{"url", "pellam://open?token=s3cr3t-launch"}, {"sourceApplication", "mail.helper"}});
    delegate_->handleOpenURL(ui::Application::sharedApplication(),
                             "https://alex:pw-in-url@mail.example.test/open?token=s3cr3t-url#frag");
    const std::string text = log.text();
    for (const char* secret : {"s3cr3t-launch", "mail.helper", "s3cr3t-url", "pw-in-url", "frag"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " was logged:\n" << text;
    EXPECT_NE(text.find("application:handleOpenURL:, url: https://mail.example.test"), std::string::npos)
        << text;
}

// ---- sign-out ---------------------------------------------------------------------------------

TEST_F(AppDelegateTest, EverySignOutUnsubscribesPushAndClearsTheBadge) {
    struct Path {
        const char* name;
        std::function<void(ZPAppDelegate&)> signOut;
        bool showsSignIn;
    };
    const Path paths[] = {
        {"the drawer",
         [](ZPAppDelegate& d) { d.zorvelSidebarLogoutTapped(sidebar::ZorvelSidebar::sharedManager()); },
         true},
        {"a refused cookie refresh",
         [](ZPAppDelegate&) { nerit::ZPNeritEnvironment::current().logoutCurrentUserAndShowLoginScreen(); },
         true},
        {"a reset", [](ZPAppDelegate& d) { d.logoutCurrentUser(); }, false},
    };
    auto& contacts = ZPContactRepository::sharedInstance();
    for (const auto& path : paths) {
        SCOPED_TRACE(path.name);
        contacts.clear();
        service_->withMailbox([](testservice::Mailbox& mailbox) {
            mailbox.account(kEmail)->contacts =
                nlohmann::json::array({{{"displayname", "Dana Kept"},
                                        {"id", 1},
                                        {"fields", {{{"type", "email"}, {"value", "dana@pellam.test"}}}}}});
            return 0;
        });
        signInSession();
        launch();
        ASSERT_TRUE(runUntil([&] { return !subscriptions().empty(); }));
        ASSERT_TRUE(runUntil([&] {
            return contacts.existingContactNameWithEmailID("dana@pellam.test").has_value();
        })) << "the user's service contacts never came";
        ui::Application::sharedApplication().setApplicationIconBadgeNumber(5);
        app::ZPReportProblemViewController::unsentComment() = "my unsent report";
        path.signOut(*delegate_);
        EXPECT_TRUE(runUntil([&] { return subscriptions().empty(); })) << "the device stays subscribed";
        EXPECT_TRUE(runUntil([&] { return !sessionManager_->hasSession(); }));
        EXPECT_EQ(ui::Application::sharedApplication().applicationIconBadgeNumber(), 0);
        EXPECT_EQ(delegate_->currentAccount(), nullptr);
        EXPECT_EQ(app::ZPReportProblemViewController::unsentComment(), "")
            << "the user's unsent report stayed";
        // The next user's lozenges and lists must not name this one's contacts,
        // not even once the contacts are built again.
        contacts.snapshot();
        EXPECT_FALSE(contacts.existingContactNameWithEmailID("dana@pellam.test"));
        EXPECT_TRUE(contacts.zorvelContacts()->contacts.empty());
        EXPECT_EQ(contacts.account(), nullptr);
        if (path.showsSignIn) {
            EXPECT_TRUE(runUntil([&] { return signInShown(); }));
        }
        ASSERT_FALSE(signedInUsers_.empty());
        EXPECT_EQ(signedInUsers_.back(), std::nullopt);
        // The store keeps the user's mail.
        EXPECT_TRUE(accountRecord());
        TearDown();
        SetUp();
    }
}

TEST_F(AppDelegateTest, AResetCoversTheScreensWithTheSplashAndEndsAtSignIn) {
    signInSession();
    launch();
    ASSERT_TRUE(mainUIShown());
    delegate_->presentSplashForReset();
    EXPECT_TRUE(runUntil([&] { return dynamic_cast<app::ZPStaticSplashViewController*>(presented()); }));
    delegate_->logoutCurrentUser();
    delegate_->dismissSplashAndShowLoginUI();
    EXPECT_TRUE(runUntil([&] { return signInShown(); }));
    EXPECT_EQ(delegate_->splash(), nullptr);
    // From the sign-in screen a second reset covers it the same way.
    delegate_->presentSplashForReset();
    EXPECT_TRUE(runUntil([&] { return dynamic_cast<app::ZPStaticSplashViewController*>(presented()); }));
}

TEST_F(AppDelegateTest, AResetWipesTheStoreSignsOutAndEndsAtSignIn) {
    signInSession();
    launch();
    ASSERT_TRUE(runUntil([&] { return !subscriptions().empty(); }));
    ui::Application::sharedApplication().setApplicationIconBadgeNumber(4);
    delegate_->resetApp();
    EXPECT_TRUE(runUntil([&] { return signInShown(); }));
    EXPECT_TRUE(runUntil([&] { return subscriptions().empty(); })) << "the device stays subscribed";
    EXPECT_FALSE(sessionManager_->hasSession());
    EXPECT_EQ(ui::Application::sharedApplication().applicationIconBadgeNumber(), 0);
    EXPECT_EQ(accountRecord(), nullptr);
}

TEST_F(AppDelegateTest, ASignOutWithoutATokenStillSignsOutAndSendsNothing) {
    signInSession();
    registrar_ = nullptr;  // the platform's registrar: no push service
    launch();
    ASSERT_TRUE(mainUIShown());
    ui::Application::sharedApplication().setApplicationIconBadgeNumber(3);
    delegate_->zorvelSidebarLogoutTapped(sidebar::ZorvelSidebar::sharedManager());
    EXPECT_TRUE(runUntil([&] { return signInShown(); }));
    EXPECT_EQ(delegate_->currentDeviceToken(), std::nullopt);
    EXPECT_TRUE(service_->requests("UnsubscribePushNotification").empty());
    EXPECT_EQ(ui::Application::sharedApplication().applicationIconBadgeNumber(), 0);
}

TEST_F(AppDelegateTest, ATokenWithNoAccountRecordSubscribesNothing) {
    // The session's cookies would carry a request; the record with the
    // address to subscribe is missing.
    signInSession(false);
    launch();
    ASSERT_TRUE(signInShown());
    ui::Application::sharedApplication().deliverRemoteNotificationToken({0x12, 0x34});
    settleEngine();
    EXPECT_EQ(delegate_->currentDeviceToken(), "1234");
    EXPECT_TRUE(service_->requests("SubscribePushNotification").empty());
}

// ---- life cycle -------------------------------------------------------------------------------

TEST_F(AppDelegateTest, LifeCycleTransitionsReachTheDelegate) {
    signInSession();
    launch();
    ASSERT_TRUE(mainUIShown());
    auto& application = ui::Application::sharedApplication();
    auto& monitor = ZPManagedObjectContextMonitor::sharedInstance();
    EXPECT_TRUE(monitor.isMonitoring()) << "active, so saves are merged";

    int backgroundPosts = 0;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        app::kApplicationDidEnterBackgroundNotificationName, nullptr,
        [&](const Notification&) { ++backgroundPosts; });
    application.desktopMinimised();
    EXPECT_EQ(application.applicationState(), ui::ApplicationState::Background);
    EXPECT_FALSE(monitor.isMonitoring());
    EXPECT_EQ(backgroundPosts, 1);

    const int displaysBefore = coordinator_->localDisplays;
    EXPECT_EQ(eolChecks_, 1) << "the launch checks for the end of life";
    application.desktopRestored();
    EXPECT_TRUE(runUntil([&] { return eolChecks_ == 2; })) << "so does each return to the foreground";
    EXPECT_TRUE(runUntil([&] { return coordinator_->localDisplays > displaysBefore; }))
        << "the return did not show the list's local rows";
    EXPECT_TRUE(monitor.isMonitoring());
    const auto events = deviceEvents();
    EXPECT_EQ(events.back(), "open");
    NotificationCenter::defaultCenter().removeObserver(token);

    // A send under way that reports on the main queue: quitting waits for
    // it, and the main queue keeps turning meanwhile.
    auto& tasks = mailprocessing::ZPBackgroundTasks::shared();
    const auto task = tasks.beginBackgroundTaskWithExpirationHandler([] {});
    dispatch::Queue::global()->async([&tasks, task] {
        dispatch::Queue::main()->async([&tasks, task] { tasks.endBackgroundTask(task); });
    });
    application.desktopWillQuit();
    EXPECT_EQ(eventsNamed("applicationStateForcedKilled").size(), 1u);
    EXPECT_EQ(tasks.openTaskCount(), 0u) << "quit before the send reported";
}

TEST_F(AppDelegateTest, ANotificationRefreshesWhileActiveAndOpensTheInboxOtherwise) {
    signInSession();
    launch();
    ASSERT_TRUE(mainUIShown());
    auto& application = ui::Application::sharedApplication();
    const int shown = coordinator_->foldersShown;
    application.deliverRemoteNotification({{"aps", {{"alert", "ignored"}}}});
    EXPECT_EQ(coordinator_->localDisplays, 1);
    EXPECT_EQ(coordinator_->foldersShown, shown);
    application.desktopMinimised();
    application.deliverRemoteNotification({{"aps", {{"alert", "ignored"}}}});
    EXPECT_EQ(coordinator_->foldersShown, shown + 1);
    EXPECT_EQ(coordinator_->localDisplays, 1);
}

// This platform has no push service: its answer to every registration is
// expected on every start, while any other failure to get a token is not.
TEST_F(AppDelegateTest, OnlyAnUnexpectedPushRegistrationFailureIsLoggedAsAnError) {
    launch();
    auto& application = ui::Application::sharedApplication();
    LogCapture log;
    app::ZPUnavailablePushRegistrar().registerForRemoteNotificationTypes(application, 7);
    ASSERT_TRUE(runUntil([&] { return log.countContaining(app::kZPPushUnavailableDescription) > 0; }));
    application.deliverRemoteNotificationRegistrationError(
        Error{"other.push", 1, "the push service refused"});
    std::vector<std::string> errors;
    for (const auto& line : log.lines())
        if (line.starts_with("error ")) errors.push_back(line);
    EXPECT_EQ(errors,
              std::vector<std::string>{"error Error when getting device token: the push service refused"});
}

// ---- the network --------------------------------------------------------------------------------

TEST_F(AppDelegateTest, TheNetworksReturnSendsTheOutboxAndSavesDrafts) {
    signInSession();
    network_->setStatus(net::NetworkStatus::NotReachable);
    launch();
    ASSERT_TRUE(mainUIShown());
    settleEngine();  // the main-UI start's passes, which find nothing
    putInOutbox("written offline");
    putInDrafts("drafted offline");
    network_->setStatus(net::NetworkStatus::ReachableViaWiFi);
    EXPECT_TRUE(runUntil([&] { return !sentSubjects().empty() && !savedSubjects().empty(); }));
    EXPECT_EQ(sentSubjects(), std::vector<std::string>{"written offline"});
    EXPECT_EQ(savedSubjects(), std::vector<std::string>{"drafted offline"});
}

TEST_F(AppDelegateTest, TheNetworksReturnWithNoOneSignedInDoesNothing) {
    launch();
    ASSERT_TRUE(signInShown());
    // A change that was on its way when the user signed out.
    delegate_->updateNetworkStatus(1);
    driver_->drain();
    EXPECT_TRUE(service_->requests("SendMessage").empty());
    EXPECT_TRUE(service_->requests("SaveMessage").empty());
}

TEST_F(AppDelegateTest, TheNoNetworkAlertShowsOncePerLaunch) {
    network_->setStatus(net::NetworkStatus::NotReachable);
    launch();
    const std::string title = Bundle::main().localizedString("kNetworkNotReachableTitle");
    ASSERT_TRUE(runUntil([&] { return alertShownWithTitle(title); }));
    // Dismissed, then a second probe in the same launch.
    ui::AlertView::visibleAlert()->dismissWithClickedButtonIndex(0, false);
    ASSERT_TRUE(runUntil([&] { return !alertShownWithTitle(title); }));
    delegate_->checkForNetworkConnectionInBackgroundQueue();
    settleEngine();
    driver_->drain();
    EXPECT_FALSE(alertShownWithTitle(title));
}

// ---- orientation ----------------------------------------------------------------------------------

TEST_F(AppDelegateTest, TurningTheDeviceIsLoggedOnceAfterTwoSignIns) {
    signInSession();
    launch();
    ASSERT_TRUE(mainUIShown());
    delegate_->logoutCurrentUserAndShowLoginScreen();
    ASSERT_TRUE(runUntil([&] { return signInShown(); }));
    signInSession();
    delegate_->loginDidSucceedWithAccount(accountRecord());
    ASSERT_TRUE(runUntil([&] { return mainUIShown(); }));

    struct Turn {
        ui::DeviceOrientation orientation;
        const char* event;
    } turns[] = {
        {ui::DeviceOrientation::LandscapeLeft, "orientation_Landscape"},
        {ui::DeviceOrientation::FaceUp, "orientation_Portrait"},
        {ui::DeviceOrientation::LandscapeRight, "orientation_Landscape"},
        {ui::DeviceOrientation::Portrait, "orientation_Portrait"},
    };
    for (const auto& turn : turns) {
        SCOPED_TRACE(turn.event);
        const auto before = eventsNamed(turn.event).size();
        ui::Device::currentDevice().setOrientation(turn.orientation);
        driver_->drain();
        EXPECT_EQ(eventsNamed(turn.event).size(), before + 1);
    }
}

// ---- the pure rules ----------------------------------------------------------------------------------

TEST(AppDelegateRules, DeviceTokensAreTwoUpperCaseDigitsPerByte) {
    struct Case {
        Bytes token;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{0x00}, "00"},
        {{0x0a, 0xb0, 0xff}, "0AB0FF"},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}, "0123456789ABCDEF"},
    };
    for (const auto& c : cases) EXPECT_EQ(ZPAppDelegate::deviceTokenText(c.token), c.text);
}

TEST(AppDelegateRules, TheDrawersUserName) {
    struct Case {
        std::optional<std::string> first, last;
        bool lastFirst;
        const char* name;
    } cases[] = {
        {"Alex", "Moreau", false, "Alex Moreau"},  {"Alex", "Moreau", true, "Moreau Alex"},
        {"Alex", std::nullopt, false, "Alex"},     {"Alex", "", true, "Alex"},
        {"", "Moreau", false, "alex@pellam.test"}, {std::nullopt, std::nullopt, false, "alex@pellam.test"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZPAppDelegate::sidebarUserName(c.first, c.last, "alex@pellam.test", c.lastFirst), c.name);
}

TEST(AppDelegateRules, TheSplashsLaunchImage) {
    using Splash = app::ZPStaticSplashViewController;
    using ui::InterfaceOrientation;
    using ui::UserInterfaceIdiom;
    struct Case {
        UserInterfaceIdiom idiom;
        InterfaceOrientation orientation;
        double height;
        Splash::LaunchImage image;
    } cases[] = {
        {UserInterfaceIdiom::Phone, InterfaceOrientation::Portrait, 568, {"Default-568h", 20}},
        {UserInterfaceIdiom::Phone, InterfaceOrientation::Portrait, 480, {"Default", 20}},
        {UserInterfaceIdiom::Phone, InterfaceOrientation::LandscapeLeft, 568, {"Default-568h", 20}},
        {UserInterfaceIdiom::Pad, InterfaceOrientation::Portrait, 1024, {"Default-Portrait", 0}},
        {UserInterfaceIdiom::Pad, InterfaceOrientation::PortraitUpsideDown, 1024, {"Default-Portrait", 0}},
        {UserInterfaceIdiom::Pad, InterfaceOrientation::LandscapeRight, 1024, {"Default-Landscape", 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(Splash::launchImageFor(c.idiom, c.orientation, c.height), c.image);
    // A launch image that is missing cuts nothing.
    EXPECT_EQ(Splash::cutImage(ui::Image::imageNamed("Default"), 20), nullptr);
}

}  // namespace
}  // namespace pellam::test
