// The application delegate: the entry of the whole client. It starts the
// process's services, restores the session or asks for a sign-in, sets the
// sidebar up with itself as the host, reacts to the life cycle, registers
// for push, warns once per launch when the network is down, sends what
// waits in the Outbox and the Draft folder and the pending changes when the
// network comes back, and signs the user out.
//
// Everything here runs on the main thread (checked), except
// updateNetworkStatus, which the reachability manager calls from a global
// queue and which only queues work on the main queue.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ZorvelSidebar/ZorvelSidebarProtocols.h"
#include "app/Login/LoginViewDelegate.h"
#include "app/Settings/ZPAppResetter.h"
#include "app/Sidebar/ZPSideBarDataSource.h"
#include "app/services/ZPReachabilityManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Types.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace pellam {
class ZPAccount;
class ZPStopWatch;
class UserDefaults;
}  // namespace pellam
namespace pellam::session {
class SessionManager;
}
namespace pellam::device {
class AddressBook;
}
namespace pellam::sidebar {
class ZorvelSidebar;
}
namespace pellam::instrumentation {
class ZI13N;
}

namespace pellam::app {

class ZPMainUICoordinator;
class ZPPushRegistrar;

// User defaults of the shell.
inline constexpr const char* kUserDefaultsMessageViewShowDetailsKey =
    "kUserDefaultsMessageViewShowDetailsKey";
// Where the user's vCard address book is, and whether the app may not read
// it at all.
inline constexpr const char* kUserDefaultsAddressBookFolderKey = "ZPAddressBookFolder";
inline constexpr const char* kUserDefaultsAddressBookRestrictedKey = "ZPAddressBookRestricted";
inline constexpr const char* kUserDefaultsApplicationInstallKey = "applicationInstall";
// The string-table key whose text keys the once-per-launch network alert flag.
inline constexpr const char* kNetworkNotReachableMessageKey = "kNetworkNotReachableMessage";
// Posted when the application goes to the background; the sign-in screen
// listens.
inline constexpr const char* kApplicationDidEnterBackgroundNotificationName = "ApplicationDidEnterBackground";
// The store identifier the sidebar leaves out of its app lists: the maker's
// mail app's, as the sidebar's bundled app list names it.
inline constexpr const char* kZPAppStoreIdentifier = "577586159";
inline constexpr const char* kZPSplashStopWatchName = "Splash screen showing time";
inline constexpr const char* kZPContactsStopWatchName = "ZorvelContactsFetchingOnLaunch";
// The suffix of a subscribed device id and the device type the service
// knows this client by.
inline constexpr const char* kZPPushDeviceIdSuffix = "#xqbpuu";
inline constexpr const char* kZPPushDeviceType = "ios";
// The profile picture's path on the mail web host.
inline constexpr const char* kZPProfileImagePath =
    "/hg/controller/controller.php?ac=GetProfileImage&params=%7B%22size%22:%22128x128%22%7D";
// A 128-point square picture: a few hundred kilobytes at most in any format.
inline constexpr std::size_t kZPProfileImageMaxBytes = 4u << 20;
// What the user is told when the store cannot be opened.
inline constexpr const char* kZPStoreOpenErrorTitle = "Mail cannot start";
inline constexpr const char* kZPStoreOpenErrorMessage =
    "The mail store on this computer could not be opened, so no mail can be shown. Nothing was changed "
    "in it. The reason: %s";

// What quitting does last, on the main thread. With `letWorkEnd`, the work
// on the global queues gets until the deadline's cut to end, the main queue
// turning meanwhile; then (or at once without it) every request still under
// way is cut short (and every later one fails at once) and the work around
// them gets what is left of the deadline to wind down. Whether nothing was
// left running on the global queues.
bool endRequestsInFlight(const dispatch::Deadline& deadline, bool letWorkEnd = true);
// The same with a deadline of its own, starting now.
bool endRequestsInFlight(std::chrono::milliseconds budget = ui::kQuitBudget);
// Ends the process with `status` without the teardown that runs at exit, for
// a quit that left work running on the global queues: that work may be
// inside a library whose globals the teardown frees under it (the TLS
// library reading its authorities for a handshake, the logger). The log and
// the standard streams are flushed first. What the quit keeps is on disk by
// then; a store's transaction cut short is rolled back at its next opening.
[[noreturn]] void exitLeavingWorkRunning(int status);

// Lets the triage and compose buttons present their screens as the app
// does; start-up runs it with the first main screens. `checkReachability`
// answers whether the network is up; empty, the shared reachability
// manager answers.
void installTriageShell(std::function<void(std::function<void(bool)>)> checkReachability = {});

class ZPAppDelegate : public ui::ApplicationDelegate,
                      public sidebar::ZorvelSidebarDelegate,
                      public LoginViewDelegate,
                      public ReachabilityChangeListener,
                      public ZPAppResetDelegate,
                      public std::enable_shared_from_this<ZPAppDelegate> {
  public:
    // What the delegate works with. Every member left empty takes the
    // process's own: the session manager, the reachability manager, this
    // platform's push registrar, the phone or tablet coordinator by the idiom, the sign-in
    // screen (with this delegate's session manager and events), the logging set-up, the usage tracker and the
    // vendor's device-identification events. Tests fill in what they watch.
    struct Environment {
        session::SessionManager* sessionManager = nullptr;
        std::shared_ptr<ZPReachabilityManager> reachability;
        std::shared_ptr<ZPPushRegistrar> pushRegistrar;
        std::function<std::shared_ptr<ZPMainUICoordinator>(ui::UserInterfaceIdiom)> makeMainUICoordinator;
        ZPLoginViewControllerFactory makeLoginViewController;
        std::function<void()> setupLogging;
        // Starts instrumentation once per process and answers the tracker
        // the sidebar's analytics use (may be null).
        std::function<instrumentation::ZI13N*()> startTracking;
        // A usage event (event, action, space id).
        std::function<void(const std::string&, const std::string&, std::uint32_t)> logEvent;
        // Starts an upload of the usage events held now.
        std::function<void()> flushTracking;
        // A device-identification event of the vendor ("install", "open",
        // "inbox_loaded").
        std::function<void(const std::string&)> sendDeviceEvent;
        // Who is signed in, for the vendor's events: the user id, or none
        // at sign-out.
        std::function<void(const std::optional<std::string>&)> signedInUserChanged;
        // The end-of-life check; queues its work on the main queue, so it
        // runs after the session restore.
        std::function<void()> checkForEOL;
        // The device's address book the contacts read. Unset: the vCard
        // folder the user defaults name (kUserDefaultsAddressBookFolderKey,
        // else "contacts" in the app's data folder), restricted when
        // kUserDefaultsAddressBookRestrictedKey is set.
        std::function<std::shared_ptr<device::AddressBook>()> makeAddressBook;
    };

    static std::shared_ptr<ZPAppDelegate> create();
    static std::shared_ptr<ZPAppDelegate> create(Environment environment);
    // The application's delegate when it is one of these; null otherwise.
    static std::shared_ptr<ZPAppDelegate> sharedDelegate();
    ~ZPAppDelegate() override;

    // ---- the application's callbacks -----------------------------------------------
    bool willFinishLaunchingWithOptions(ui::Application&, const nlohmann::json& options) override;
    bool didFinishLaunchingWithOptions(ui::Application&, const nlohmann::json& options) override;
    bool handleOpenURL(ui::Application&, const std::string& url) override;
    void applicationDidBecomeActive(ui::Application&) override;
    void applicationWillResignActive(ui::Application&) override;
    void applicationDidEnterBackground(ui::Application&) override;
    void applicationWillEnterForeground(ui::Application&) override;
    void applicationWillTerminate(ui::Application&) override;
    void didRegisterForRemoteNotificationsWithDeviceToken(ui::Application&, const Bytes& token) override;
    void didFailToRegisterForRemoteNotificationsWithError(ui::Application&, const Error& error) override;
    void didReceiveRemoteNotification(ui::Application&, const nlohmann::json& userInfo) override;

    // ---- session ----------------------------------------------------------------------
    // Reads the session from the keychain on a background queue (at launch
    // the read started with the launch) and, on the main queue, decides and
    // calls `block` (may be empty) with the answer.
    void restoreUserSession(std::function<void(bool sessionExists)> block);
    // Sets currentAccount as a side effect when the session has a user.
    bool userSessionExists();
    void showMainUI();
    void showLoginUI();
    void loginDidSucceedWithAccount(const std::shared_ptr<ZPAccount>& account) override;
    // Every sign-out goes through here: the push subscription goes and the
    // badge is cleared as well, whichever path asked.
    void logoutCurrentUser() override;
    // From any thread: queues the sign-out and the sign-in screen.
    void logoutCurrentUserAndShowLoginScreen();
    void gotoInbox();
    // Around a reset: any modal screen goes and the splash covers the
    // screens while the store is wiped; then the splash goes and the
    // sign-in screen shows. Both without animation.
    void presentSplashForReset() override;
    void dismissSplashAndShowLoginUI() override;
    // The reset the user asks for on the reset page.
    void resetApp();

    // ---- set-up ------------------------------------------------------------------------
    // The bars' and status bar's shared look; it reads and keeps nothing of
    // the delegate, so the screens tool gives its screens the same look.
    static void initializeCommonUI();
    void initializeDependencies();
    void setupZorvelSidebar();
    void setEnabledFeatures();
    // The drawer's identity row: the user's name, the address below it and
    // the signed-in look.
    void setUserNameForSideBarWithAccount(const ZPAccount& account);
    // The drawer's identity text: "first last" (or "last first" when the
    // name format says so), else the first name, else the e-mail address.
    static std::string sidebarUserName(const std::optional<std::string>& firstName,
                                       const std::optional<std::string>& lastName, const std::string& email,
                                       bool lastNameFirst);

    // ---- network, push, profile picture, orientation -----------------------------------
    void checkForNetworkConnectionInBackgroundQueue();
    void updateNetworkStatus(int networkStatus) override;
    // Empty without a current account or a token: nothing is sent then.
    nlohmann::json paramsForSubscribePushNotification() const;
    static std::string deviceTokenText(const Bytes& token);
    void updateUserImage();
    void updateUserImageFromCache(const std::filesystem::path& path);
    void orientationChanged();

    // ---- the sidebar's host calls ---------------------------------------------------------
    sidebar::ZSAnswered zorvelSidebarLogoutTapped(sidebar::ZorvelSidebar&) override;
    std::optional<bool> willLaunchMailComposerWithSubject(sidebar::ZorvelSidebar&, const std::string& subject,
                                                          const std::string& body) override;
    std::optional<std::string> zorvelSidebarShareAppTwitterMessageBody(sidebar::ZorvelSidebar&) override;

    // ---- state -------------------------------------------------------------------------
    const std::shared_ptr<ui::Window>& window() const { return window_; }
    const std::shared_ptr<ZPAccount>& currentAccount() const { return currentAccount_; }
    void setCurrentAccount(std::shared_ptr<ZPAccount> account) { currentAccount_ = std::move(account); }
    const std::shared_ptr<ZPMainUICoordinator>& mainUICoordinator() const { return mainUICoordinator_; }
    const std::optional<std::string>& currentDeviceToken() const { return currentDeviceToken_; }
    // The one given, else the shared one, which the launch's keychain read
    // makes on its background queue: asking before that read is done waits
    // for it.
    session::SessionManager& sessionManager() const;
    // The splash while it shows; null otherwise.
    const ui::ViewControllerPtr& splash() const { return splash_; }
    // The profile picture last handed to the drawer.
    const ui::ImagePtr& userImage() const { return userImage_; }

  private:
    explicit ZPAppDelegate(Environment environment);
    void fillEnvironment();
    ZPSideBarDataSource::Environment sideBarDataSourceEnvironment();
    void clearSidebarIdentity();
    void launchBlock(bool sessionExists);
    // The keychain's answer whether there is a session: read on a background
    // queue (round trips to the Secret Service, the first of them setting up
    // its session), handed to `answer` on the main queue.
    void readSessionInBackground(std::function<void(bool hasSession)> answer);
    // userSessionExists once the keychain has answered.
    bool userSessionExistsWithSession(bool hasSession);
    bool showStoreOpenErrorIfAny();
    void unsubscribePushForSignOut();
    void networkDidReturn();
    std::string networkAlertFlagKey() const;
    ZPReachabilityManager& reachability() const;

    Environment env_;
    // Null until the shared manager is first asked for.
    mutable std::atomic<session::SessionManager*> sessionManager_ = nullptr;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ZPAccount> currentAccount_;
    std::shared_ptr<ZPMainUICoordinator> mainUICoordinator_;
    std::optional<std::string> currentDeviceToken_;
    ui::ViewControllerPtr splash_;
    // The session read the launch starts before it builds anything: its
    // answer once it came, and who waits for it. Main thread.
    bool launchSessionReading_ = false;
    std::optional<bool> launchSession_;
    std::function<void(bool hasSession)> launchSessionWaiter_;
    std::shared_ptr<ZPStopWatch> splashStopWatch_;
    std::optional<NotificationCenter::Token> orientationObserver_;
    std::shared_ptr<ui::AlertView> storeErrorAlert_;
    std::shared_ptr<ui::AlertView> networkAlert_;
    instrumentation::ZI13N* analytics_ = nullptr;
    ui::ImagePtr userImage_;
    bool listening_ = false;
};

}  // namespace pellam::app
