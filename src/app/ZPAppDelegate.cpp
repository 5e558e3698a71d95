#include "app/ZPAppDelegate.h"

#include <chrono>
#include <utility>

#include "Common/ZPInfoPlist.h"
#include "Common/ZPLoggingManager.h"
#include "Common/ZPStopWatch.h"
#include "Contacts/ZPContactRepository.h"
#include "Contacts/ZPZorvelContactFetcher.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "MailProcessing/ZPFolderProcessor.h"
#include "MailProcessing/ZPMailTriager.h"
#include "MailProcessing/ZPNetworkActivityIndicatorStatusBarSpawner.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarNavigationController.h"
#include "app/Common/ZPApplicationBadge.h"
#include "app/Common/ZPDeviceInfo.h"
#include "app/Common/ZPFeatureFlag.h"
#include "app/Login/ZPLoginViewController.h"
#include "app/Push/ZPPushRegistrar.h"
#include "app/RootViewController/ZPMainUICoordinator.h"
#include "app/RootViewController/ZPMainUICoordinatorPad.h"
#include "app/RootViewController/ZPMainUICoordinatorPhone.h"
#include "app/Settings/ZPReportProblemViewController.h"
#include "app/Sidebar/ZPSideBarDataSource.h"
#include "app/Splash/ZPStaticSplashViewController.h"
#include "app/Tracking/ZPTracker.h"
#include "app/UUID/KillSwitch.h"
#include "app/ZPComposeScreens.h"
#include "app/ZPContactsScreens.h"
#include "app/ZPTrackingScreen.h"
#include "app/ZPViewControllerPresenter.h"
#include "mobile_instrumentation/TavrelReporting.h"
#include "platform/device/VCardFolderAddressBook.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PersonNameOrder.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarAppearance.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/PlatformServices.h"
#include "platform/ui/TableView.h"
#include "session/ZSMSessionManager.h"

namespace pellam::app {

using nlohmann::json;

namespace {

// What the records read of the shell: its current account, the session's
// user and the device's kind.
class ShellRecordsEnvironment : public RecordsEnvironment {
  public:
    explicit ShellRecordsEnvironment(std::weak_ptr<ZPAppDelegate> delegate)
        : delegate_(std::move(delegate)) {}
    std::shared_ptr<ZPAccount> currentAccount() override {
        auto delegate = delegate_.lock();
        return delegate ? delegate->currentAccount() : nullptr;
    }
    std::optional<std::string> currentUserID() override {
        auto delegate = delegate_.lock();
        if (!delegate) return std::nullopt;
        auto account = delegate->sessionManager().currentAccount();
        if (!account) return std::nullopt;
        return account->userID();
    }
    bool isPadIdiom() override { return ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad; }

  private:
    std::weak_ptr<ZPAppDelegate> delegate_;
};

// The launch options say how the application was opened; their values can
// carry addresses and URLs that end up in problem reports, so only the
// names of the options are logged.
std::string optionNames(const json& options) {
    if (!options.is_object() || options.empty()) return "{}";
    std::string names;
    for (const auto& [key, value] : options.items()) {
        static_cast<void>(value);
        names += (names.empty() ? "{" : ", ") + key;
    }
    return names + "}";
}

// A URL as far as it is safe to log: its scheme and host; the path, query
// and fragment may carry a token or an address.
std::string loggableURL(const std::string& url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) {
        const auto colon = url.find(':');
        return (colon == std::string::npos ? std::string("(no scheme)") : url.substr(0, colon + 1)) + " (" +
               std::to_string(url.size()) + " characters)";
    }
    const auto hostEnd = url.find_first_of("/?#", schemeEnd + 3);
    std::string host =
        url.substr(schemeEnd + 3, hostEnd == std::string::npos ? std::string::npos : hostEnd - schemeEnd - 3);
    // A user name or password before the host stays out too.
    if (const auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    return url.substr(0, schemeEnd + 3) + host + " (" + std::to_string(url.size()) + " characters)";
}

ZPReachabilityManager& sharedReachability() {
    return ZPReachabilityManager::sharedInstance();
}

// Screens the app shows over everything, the way it presents screens.
void presentScreen(ui::ViewControllerPtr controller, std::function<void()> completion) {
    ZPViewControllerPresenter::presentWithNavigationContainerForViewController(std::move(controller),
                                                                               std::move(completion));
}

}  // namespace

// The triage and compose buttons present their screens (the move picker,
// compose) the way the app presents screens.
void installTriageShell(std::function<void(std::function<void(bool)>)> checkReachability) {
    ZPToolbarActions::setShell({.makeComposeScreen = makeComposeScreen,
                                .present = presentScreen,
                                .checkReachability = std::move(checkReachability),
                                // The tracker's own sinks.
                                .logEvent = {},
                                .logMessageListPageView = {}});
    installComposeShell();
    installContactsShell();
    // The message screen: drafts go on in the compose screen of their kind;
    // its lozenges' person screens come from its own contact creator, pushed
    // (on tablets in a popover) and replaced by the lozenge presenter, and a
    // tapped address composes to it. Its attachment screens are presented
    // as the sidebar presents; full-screen reading is its own.
    static auto* lozengePresenter = new ZPViewControllerPresenter();
    messageview::ZPMessageDetailViewController::setShell(
        {.makeDraftComposeScreen =
             [](ZPComposeKind kind, const std::shared_ptr<ZPMessage>& draft) {
                 return makeDraftComposeScreen(kind, draft);
             },
         .present = presentScreen,
         .push =
             [](ui::ViewControllerPtr controller, ui::ViewController& from, ui::Rect popoverFrame) {
                 lozengePresenter->pushViewController(controller, true, from, popoverFrame);
             },
         .presentModal =
             [](ui::ViewControllerPtr controller, bool animated) {
                 sidebar::ZorvelSidebar::sharedManager().sidebarPresentModalViewController(controller,
                                                                                           animated);
             },
         .dismissPopOverIfVisible = [] { lozengePresenter->dismissPopOverIfVisible(); },
         .replacePersonScreen =
             [](ui::ViewControllerPtr person) {
                 lozengePresenter->replaceUnknownViewControllerWithKnownABPersonViewController(person);
             },
         // A new message to the contact's one address, as from the contacts list.
         .makeComposeScreenForContact = [](const ZPContactPtr& contact) -> ui::ViewControllerPtr {
             if (!contact || contact->emailAddresses().empty()) return nullptr;
             auto compose = std::make_shared<messagecompose::ZPMessageComposeViewController>();
             compose->setupComposeForContact(contact);
             return compose;
         }});
}

// ---- making it -------------------------------------------------------------------------

std::shared_ptr<ZPAppDelegate> ZPAppDelegate::create() {
    return create(Environment{});
}

std::shared_ptr<ZPAppDelegate> ZPAppDelegate::create(Environment environment) {
    return std::shared_ptr<ZPAppDelegate>(new ZPAppDelegate(std::move(environment)));
}

std::shared_ptr<ZPAppDelegate> ZPAppDelegate::sharedDelegate() {
    auto* delegate = dynamic_cast<ZPAppDelegate*>(ui::Application::sharedApplication().delegate());
    return delegate ? delegate->shared_from_this() : nullptr;
}

ZPAppDelegate::ZPAppDelegate(Environment environment) : env_(std::move(environment)) {
    fillEnvironment();
}

ZPAppDelegate::~ZPAppDelegate() {
    if (orientationObserver_) NotificationCenter::defaultCenter().removeObserver(*orientationObserver_);
}

void ZPAppDelegate::fillEnvironment() {
    if (!env_.pushRegistrar) env_.pushRegistrar = std::make_shared<ZPUnavailablePushRegistrar>();
    if (!env_.makeMainUICoordinator) {
        // The screens ask the same reachability manager as the delegate, so
        // a pull and the network's return agree on whether it is up.
        std::function<void(std::function<void(bool)>)> checkReachability;
        if (env_.reachability)
            checkReachability = [manager = env_.reachability](std::function<void(bool)> answer) {
                manager->checkReachability(std::move(answer));
            };
        env_.makeMainUICoordinator =
            [checkReachability](ui::UserInterfaceIdiom idiom) -> std::shared_ptr<ZPMainUICoordinator> {
            std::shared_ptr<ZPMainUICoordinatorBase> coordinator;
            if (idiom == ui::UserInterfaceIdiom::Pad)
                coordinator = std::make_shared<ZPMainUICoordinatorPad>();
            else
                coordinator = std::make_shared<ZPMainUICoordinatorPhone>();
            // The drawer's counts follow each check mail of the list.
            coordinator->messageListViewController()->setShell(
                {.reloadSidebar = [] { ZPSideBarDataSource::sharedInstance().reload(); },
                 // A draft goes on in the compose screen its type names.
                 .openDraftInCompose =
                     [](const std::shared_ptr<ZPMessage>& draft) {
                         presentScreen(makeDraftComposeScreen(draft), {});
                     },
                 .checkReachability = checkReachability});
            installTriageShell(checkReachability);
            return coordinator;
        };
    }
    if (!env_.makeAddressBook)
        env_.makeAddressBook = []() -> std::shared_ptr<device::AddressBook> {
            const auto& defaults = UserDefaults::standard();
            device::VCardFolderAddressBook::Options options;
            if (const auto folder = defaults.stringForKey(kUserDefaultsAddressBookFolderKey);
                folder && !folder->empty())
                options.folder = *folder;
            options.restricted = defaults.boolForKey(kUserDefaultsAddressBookRestrictedKey).value_or(false);
            return std::make_shared<device::VCardFolderAddressBook>(std::move(options));
        };
    if (!env_.setupLogging) env_.setupLogging = [] { ZPLoggingManager::sharedInstance().setup(); };
    if (!env_.startTracking)
        env_.startTracking = [] {
            auto& tracker = ZPTracker::sharedInstance();
            // Before the start, so that its first screen view has them too.
            shareScreenWithTracking(tracker.zi13n());
            tracker.startSession();
            return tracker.trackerZI13N();
        };
    if (!env_.logEvent)
        env_.logEvent = [](const std::string& event, const std::string& action, std::uint32_t spaceID) {
            if (action.empty()) {
                ZPTracker::sharedInstance().logEvent(event, spaceID);
            } else {
                ZPTracker::sharedInstance().logEventWithAction(event, action, spaceID);
            }
        };
    if (!env_.flushTracking) env_.flushTracking = [] { ZPTracker::sharedInstance().flushNow(); };
    if (!env_.sendDeviceEvent)
        env_.sendDeviceEvent = [](const std::string& name) {
            instrumentation::TavrelReporting::shared().send(name);
        };
    if (!env_.checkForEOL) env_.checkForEOL = [] { KillSwitch::CheckForEOL(); };
    // The screen signs in through this delegate's session manager and
    // reports through its usage and vendor events, so what the delegate was
    // given reaches the screen too.
    if (!env_.makeLoginViewController)
        env_.makeLoginViewController = [this](std::weak_ptr<LoginViewDelegate> delegate) {
            ZPLoginViewController::Environment screen;
            screen.sessionManager = &sessionManager();
            screen.logEvent = [logEvent = env_.logEvent](const std::string& event, std::uint32_t spaceID) {
                logEvent(event, std::string(), spaceID);
            };
            screen.sendDeviceEvent = env_.sendDeviceEvent;
            return ZPLoginViewController::create(std::move(delegate), std::move(screen));
        };
    if (!env_.signedInUserChanged)
        env_.signedInUserChanged = [](const std::optional<std::string>& user) {
            auto& tavrel = instrumentation::TavrelReporting::shared();
            if (user) {
                tavrel.registerSignedInUser(*user);
            } else {
                tavrel.clearSignedInUser();
            }
        };
}

ZPReachabilityManager& ZPAppDelegate::reachability() const {
    return env_.reachability ? *env_.reachability : sharedReachability();
}

std::string ZPAppDelegate::networkAlertFlagKey() const {
    return Bundle::main().localizedString(kNetworkNotReachableMessageKey);
}

// ---- before launch completes ------------------------------------------------------------

bool ZPAppDelegate::willFinishLaunchingWithOptions(ui::Application&, const json&) {
    PELLAM_UI_CHECK_MAIN("the launch");
    // The keychain is read from here on a background queue, while the main
    // thread sets up and builds the window, the drawer and the splash; the
    // launch takes the answer on the main queue (restoreUserSession).
    launchSessionReading_ = true;
    readSessionInBackground([weak = weak_from_this()](bool hasSession) {
        auto self = weak.lock();
        if (!self) return;
        self->launchSession_ = hasSession;
        if (auto waiter = std::exchange(self->launchSessionWaiter_, nullptr)) waiter(hasSession);
    });
    initializeCommonUI();
    initializeDependencies();
    ui::Application::setUncaughtExceptionHandler(
        [](const std::string& description) { LOG_ERROR("Uncaught Exception: {}", description); });
    return true;
}

void ZPAppDelegate::initializeCommonUI() {
    ui::Application::sharedApplication().setStatusBarStyle(ui::StatusBarStyle::BlackOpaque);
    ui::toolbarAppearance().backgroundImages[{ui::ToolbarPosition::Any, ui::BarMetrics::Default}] =
        ui::Image::imageNamed("bg-toolbar");
    auto& bar = ui::navigationBarAppearance();
    bar.tintColor = ui::Color{126 / 255.0, 136 / 255.0, 140 / 255.0, 1};
    ui::TextAttributes title;
    title.textColor = ui::Color{34 / 255.0, 34 / 255.0, 34 / 255.0, 1};
    title.textShadowColor = ui::Color::white();
    title.textShadowOffset = ui::Size{0, 1};
    title.font = ui::Font{"HelveticaNeue-Bold", 17};
    bar.titleTextAttributes = title;
    bar.backgroundImages[ui::BarMetrics::Default] = ui::Image::imageNamed("headerbg_no_separator");
    bar.shadowImage = ui::Image::imageNamed("header-shadow");
}

void ZPAppDelegate::initializeDependencies() {
    env_.setupLogging();
    analytics_ = env_.startTracking();
    sidebar::ZorvelSidebar::sharedManager();
    // The shared manager is not made here: making it reads the keychain,
    // which the launch does on a background queue (willFinishLaunching).
    sessionManager_ = env_.sessionManager;
    auto& defaults = UserDefaults::standard();
    defaults.registerDefaults(json{{kUserDefaultsMessageViewShowDetailsKey, false}});
    defaults.setBool(false, networkAlertFlagKey());
    const auto idiom = ui::Device::currentDevice().userInterfaceIdiom();
    mainUICoordinator_ = env_.makeMainUICoordinator(idiom && *idiom != ui::UserInterfaceIdiom::Phone
                                                        ? ui::UserInterfaceIdiom::Pad
                                                        : ui::UserInterfaceIdiom::Phone);

    // What the layers below ask of the shell, installed before anything can
    // ask: the records' account and user, and the web-service call's
    // network check, activity indicator, session and full sign-out.
    setRecordsEnvironment(std::make_shared<ShellRecordsEnvironment>(weak_from_this()));
    // The engine's own environment asks the shared manager for the session
    // when a call needs it; a manager given in its place is handed over.
    auto neritEnvironment = env_.sessionManager
                                ? nerit::ZPNeritEnvironment::forSessionManager(*env_.sessionManager)
                                : nerit::ZPNeritEnvironment{};
    ZPReachabilityManager* manager = &reachability();
    neritEnvironment.checkReachability = [manager](std::function<void(bool)> answer) {
        manager->checkReachability(std::move(answer));
    };
    neritEnvironment.networkActivityDidBegin = [] {
        mailprocessing::ZPNetworkActivityIndicatorStatusBarSpawner::sharedInstance()
            .networkActivityDidBegin();
    };
    neritEnvironment.networkActivityDidEnd = [] {
        mailprocessing::ZPNetworkActivityIndicatorStatusBarSpawner::sharedInstance().networkActivityDidEnd();
    };
    neritEnvironment.logoutCurrentUserAndShowLoginScreen = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->logoutCurrentUserAndShowLoginScreen();
    };
    nerit::ZPNeritEnvironment::install(std::move(neritEnvironment));
    mailprocessing::ZPNetworkActivityIndicatorStatusBarSpawner::sharedInstance().setIndicatorHandler(
        [](bool visible) {
            ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(visible);
        });
    reachability().setEventLogger(
        [logEvent = env_.logEvent](const std::string& event, const std::string& action, long spaceID) {
            logEvent(event, action, static_cast<std::uint32_t>(spaceID));
        });
    ZPApplicationBadge::showBadgeNumbersOnApplication();
    // The contacts: the device's address book, and a service sync whenever
    // it changes.
    auto& contacts = ZPContactRepository::sharedInstance();
    contacts.setAddressBook(env_.makeAddressBook());
    installZorvelContactSync(contacts);
}

// ---- launch ---------------------------------------------------------------------------------

bool ZPAppDelegate::didFinishLaunchingWithOptions(ui::Application&, const json& options) {
    PELLAM_UI_CHECK_MAIN("the launch");
    LOG_INFO("application:didFinishLaunchingWithOptions:, {}", optionNames(options));
    LOG_INFO("Device: {}", ZPDeviceInfo::deviceString());
    LOG_INFO("Git commit hash: {}", ZPInfoPlist::gitCommitHash());
    checkForNetworkConnectionInBackgroundQueue();
    window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    setupZorvelSidebar();
    window_->makeKeyAndVisible();

    splash_ = std::make_shared<ZPStaticSplashViewController>();
    splashStopWatch_ = std::make_shared<ZPStopWatch>(kZPSplashStopWatchName);
    sidebar::ZorvelSidebar::sharedManager().sidebarPresentModalViewController(splash_, false);

    // The end-of-life check queues its work after the session restore's.
    restoreUserSession([weak = weak_from_this()](bool sessionExists) {
        auto self = weak.lock();
        if (!self) return;
        self->launchBlock(sessionExists);
        self->env_.checkForEOL();
    });

    auto& defaults = UserDefaults::standard();
    if (!defaults.objectForKey(kUserDefaultsApplicationInstallKey)) {
        defaults.setDate(std::chrono::system_clock::now(), kUserDefaultsApplicationInstallKey);
        env_.sendDeviceEvent("install");
    }
    return true;
}

void ZPAppDelegate::launchBlock(bool sessionExists) {
    if (showStoreOpenErrorIfAny()) return;
    sidebar::ZorvelSidebar::sharedManager().sidebarDismissModalViewControllerAnimated(false);
    splash_ = nullptr;
    if (splashStopWatch_) splashStopWatch_->tick();
    splashStopWatch_ = nullptr;
    mailprocessing::ZPMailTriager::initializeTriagerQueue();
    if (sessionExists) {
        showMainUI();
    } else {
        showLoginUI();
    }
}

// A store that cannot be opened would show as an empty mailbox, and the
// user would take it for lost mail: the splash stays and says why instead.
bool ZPAppDelegate::showStoreOpenErrorIfAny() {
    const auto error = storeOpenError();
    if (!error) return false;
    LOG_ERROR("The store cannot be opened: {}", error->description);
    std::string message = kZPStoreOpenErrorMessage;
    message.replace(message.find("%s"), 2, error->description);
    storeErrorAlert_ = std::make_shared<ui::AlertView>(kZPStoreOpenErrorTitle, message,
                                                       std::weak_ptr<ui::AlertViewDelegate>(),
                                                       Bundle::main().localizedString("kOK"));
    storeErrorAlert_->show();
    return true;
}

void ZPAppDelegate::setupZorvelSidebar() {
    auto& dataSource = ZPSideBarDataSource::sharedInstance();
    dataSource.setEnvironment(sideBarDataSourceEnvironment());
    dataSource.setSelectionDelegate(
        std::dynamic_pointer_cast<ZPSidebarSelectionDelegate>(mainUICoordinator_));
    auto top = mainUICoordinator_->sidebarTopViewController();
    auto& facade = sidebar::ZorvelSidebar::sharedManager();
    facade.setAppID(kZPAppStoreIdentifier);
    sidebar::ZorvelSidebar::setupWithMainWindow(window_, this, top, analytics_);
    facade.setBounceLeftAmount(0, 0);
    facade.setShowsShadowOnSlidingView(false);
    dataSource.installInSidebar(facade);
    facade.setLogLevel(2);
    facade.setShareServices(3);
    facade.setPullDownStyle(1);
    // The drawer's browser counts its loads with the mail engine's requests,
    // so neither switches off the indicator while the other still works.
    facade.setNetworkActivityHook([](bool started) {
        auto& spawner = mailprocessing::ZPNetworkActivityIndicatorStatusBarSpawner::sharedInstance();
        if (started)
            spawner.networkActivityDidBegin();
        else
            spawner.networkActivityDidEnd();
    });
}

// The drawer's data source asks this delegate's session for the user and
// logs through this delegate's tracker, so what the delegate was given
// reaches the drawer's rows too.
ZPSideBarDataSource::Environment ZPAppDelegate::sideBarDataSourceEnvironment() {
    ZPSideBarDataSource::Environment environment;
    environment.currentUserID = [weak = weak_from_this()]() -> std::optional<std::string> {
        const auto self = weak.lock();
        if (!self) return std::nullopt;
        const auto session = self->sessionManager().currentAccount();
        if (!session) return std::nullopt;
        return session->userID();
    };
    environment.logEvent = env_.logEvent;
    return environment;
}

void ZPAppDelegate::setUserNameForSideBarWithAccount(const ZPAccount& account) {
    const std::string email = account.email().value_or("");
    const std::string name =
        sidebarUserName(account.firstName(), account.lastName(), email, PersonNameOrder::familyNameFirst());
    auto& drawer = sidebar::ZorvelSidebar::sharedManager().sidebarNavigationController();
    drawer.setUserName(name, nullptr);
    drawer.setIdentityBarSubtitle(email, ui::Font{"HelveticaNeue", 10});
    drawer.setSignedIn(true);
    if (userImage_) drawer.setUserImage(userImage_);
}

void ZPAppDelegate::clearSidebarIdentity() {
    auto& drawer = sidebar::ZorvelSidebar::sharedManager().sidebarNavigationController();
    drawer.setUserName(std::nullopt, nullptr);
    drawer.setIdentityBarSubtitle(std::nullopt);
    drawer.setSignedIn(false);
}

// ---- session --------------------------------------------------------------------------------

void ZPAppDelegate::restoreUserSession(std::function<void(bool)> block) {
    PELLAM_UI_CHECK_MAIN("the session restore");
    auto decide = [weak = weak_from_this(), block = std::move(block)](bool hasSession) {
        auto self = weak.lock();
        if (!self) return;
        const bool exists = self->userSessionExistsWithSession(hasSession);
        if (block) block(exists);
    };
    if (!std::exchange(launchSessionReading_, false)) {
        readSessionInBackground(std::move(decide));
    } else if (launchSession_) {
        dispatch::Queue::main()->async(
            [decide = std::move(decide), hasSession = *launchSession_] { decide(hasSession); });
    } else {
        launchSessionWaiter_ = std::move(decide);
    }
}

session::SessionManager& ZPAppDelegate::sessionManager() const {
    if (auto* manager = sessionManager_.load()) return *manager;
    session::SessionManager* manager = &session::ZSMSessionManager::sharedInstance();
    sessionManager_ = manager;
    return *manager;
}

void ZPAppDelegate::readSessionInBackground(std::function<void(bool)> answer) {
    // The shared manager is made there too, when no other was given: making
    // it connects to the keychain.
    session::SessionManager* given = env_.sessionManager;
    dispatch::Queue::global()->async([given, answer = std::move(answer)]() mutable {
        auto& manager = given ? *given : session::ZSMSessionManager::sharedInstance();
        const bool hasSession = manager.hasSession();
        dispatch::Queue::main()->async([answer = std::move(answer), hasSession] { answer(hasSession); });
    });
}

bool ZPAppDelegate::userSessionExists() {
    PELLAM_UI_CHECK_MAIN("the session restore");
    return userSessionExistsWithSession(sessionManager().hasSession());
}

bool ZPAppDelegate::userSessionExistsWithSession(bool hasSession) {
    PELLAM_UI_CHECK_MAIN("the session restore");
    if (!hasSession) {
        LOG_INFO("SessionManager does not have any session");
        return false;
    }
    const auto session = sessionManager().currentAccount();
    const std::string userID = session ? session->userID() : std::string();
    LOG_INFO("User ID: {}, session exists in SessionManager", userID);
    // A session whose record is gone (the keyring outlives the store: a new
    // installation, a fresh data folder) is a case of its own, told below.
    currentAccount_ = ZPAccount::zp_fetchAccountWithEmailAddress(userID, zorvel_managedObjectContext(),
                                                                 ZPAccount::Absence::Expected);
    if (currentAccount_) {
        LOG_INFO("User ID: {}, account record exists in CoreData database.", userID);
    } else {
        LOG_INFO("User ID: {}, account record does NOT exist in CoreData database.", userID);
    }
    return currentAccount_ != nullptr;
}

void ZPAppDelegate::setEnabledFeatures() {
    if (!currentAccount_) return;
    auto& flags = ZPFeatureFlag::sharedInstance();
    flags.setFeatureFlags(currentAccount_->featureFlags().value_or(0));
    flags.setFeatureFlagCueShown(currentAccount_->featureFlagCueShown().value_or(0));
    LOG_INFO("FeatureFlags: {}, Cues Shown: {}", flags.featureFlags(), flags.featureFlagCueShown());
    flags.enableAllFeatures();
}

void ZPAppDelegate::showMainUI() {
    PELLAM_UI_CHECK_MAIN("the main UI");
    auto& application = ui::Application::sharedApplication();
    setEnabledFeatures();
    env_.pushRegistrar->registerForRemoteNotificationTypes(application, ui::RemoteNotificationTypeBadge |
                                                                            ui::RemoteNotificationTypeSound |
                                                                            ui::RemoteNotificationTypeAlert);
    if (currentAccount_) {
        if (auto inserted = currentAccount_->zp_insertKnownSystemFolders(); !inserted)
            LOG_ERROR("The system folders could not be added: {}", inserted.error().description);
        if (auto ordered = currentAccount_->zp_correctSystemFolderSortOrder(); !ordered)
            LOG_ERROR("The system folders could not be ordered: {}", ordered.error().description);
    }
    // Listening is tied to being signed in; a second main UI of the same
    // sign-in must not make every network return count twice.
    if (!listening_) {
        reachability().registerReachabilityChangeListener(shared_from_this());
        listening_ = true;
    }
    // One observer for the process: each sign-in used to add another, and
    // every turn of the device was logged once more per sign-in.
    if (!orientationObserver_) {
        orientationObserver_ = NotificationCenter::defaultCenter().addObserver(
            ui::kDeviceOrientationDidChangeNotification, nullptr,
            [weak = weak_from_this()](const Notification&) {
                if (auto self = weak.lock()) self->orientationChanged();
            });
    }
    mailprocessing::ZPFolderProcessor::sharedInstance().setMessageList(
        mainUICoordinator_->folderProcessorMessageList());
    gotoInbox();
    ZPSideBarDataSource::sharedInstance().load();
    // The drawer says who is signed in from the moment the mail shows, not
    // "signed out" beside the user's own folders.
    if (currentAccount_) setUserNameForSideBarWithAccount(*currentAccount_);
    updateUserImage();
    if (currentAccount_) {
        // The lozenges, the type-ahead and the contacts list read the
        // account's service contacts too.
        auto stopWatch = std::make_shared<ZPStopWatch>(kZPContactsStopWatchName);
        ZPZorvelContactFetcher::fetchZorvelContactsForAccount(currentAccount_, [stopWatch](bool success) {
            stopWatch->tick();
            LOG_INFO("Fetched zorvel contacts, status: {}", success ? 1 : 0);
        });
        ZPContactRepository::sharedInstance().setAccount(currentAccount_);
    }
    if (const auto session = sessionManager().currentAccount()) env_.signedInUserChanged(session->userID());
    // What an earlier run left unsent or unsaved goes now, not only at the
    // next write or the network's next return.
    dispatch::Queue::main()->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->currentAccount_) return;
        auto& processor = mailprocessing::ZPFolderProcessor::sharedInstance();
        processor.processMessagesInOutboxForAccountObjectID(self->currentAccount_->objectID());
        processor.processMessagesInDraftFolderForAccountWithObjectID(self->currentAccount_->objectID());
    });
    sidebar::ZorvelSidebar::sharedManager().coverSidebarAnimated(false);
}

void ZPAppDelegate::gotoInbox() {
    if (!currentAccount_) return;
    mainUICoordinator_->showMessageListViewWithFolder(currentAccount_->zp_folderWithID(kInboxFolderID));
    env_.sendDeviceEvent("inbox_loaded");
}

void ZPAppDelegate::showLoginUI() {
    PELLAM_UI_CHECK_MAIN("the sign-in screen");
    sidebar::ZorvelSidebar::sharedManager().sidebarPresentModalViewController(
        env_.makeLoginViewController(weak_from_this()), false);
}

void ZPAppDelegate::presentSplashForReset() {
    PELLAM_UI_CHECK_MAIN("the reset's splash");
    auto& facade = sidebar::ZorvelSidebar::sharedManager();
    facade.sidebarDismissModalViewControllerAnimated(false);
    splash_ = std::make_shared<ZPStaticSplashViewController>();
    facade.sidebarPresentModalViewController(splash_, false);
}

void ZPAppDelegate::dismissSplashAndShowLoginUI() {
    PELLAM_UI_CHECK_MAIN("the reset's splash");
    sidebar::ZorvelSidebar::sharedManager().sidebarDismissModalViewControllerAnimated(false);
    splash_ = nullptr;
    showLoginUI();
}

void ZPAppDelegate::resetApp() {
    ZPAppResetter::resetApp(shared_from_this());
}

void ZPAppDelegate::loginDidSucceedWithAccount(const std::shared_ptr<ZPAccount>& account) {
    PELLAM_UI_CHECK_MAIN("the sign-in");
    currentAccount_ = account;
    sidebar::ZorvelSidebar::sharedManager().sidebarDismissModalViewControllerAnimated(false);
    showMainUI();
}

void ZPAppDelegate::logoutCurrentUser() {
    PELLAM_UI_CHECK_MAIN("the sign-out");
    // Whatever asked for the sign-out (the drawer, a refused cookie refresh,
    // a reset), the device must stop getting this user's notifications and
    // the badge must stop showing their unread count.
    unsubscribePushForSignOut();
    mainUICoordinator_->clearUIStateForLogout();
    currentAccount_ = nullptr;
    if (auto ended = sessionManager().logout(); !ended)
        LOG_ERROR("The session did not end cleanly: {}", ended.error().description);
    // The drawer must not keep showing the last user's folders and name to
    // whoever signs in next.
    ZPSideBarDataSource::sharedInstance().unload();
    clearSidebarIdentity();
    userImage_ = nullptr;
    // A report the last user typed and could not send is theirs alone, and
    // so are their service contacts: the next user's lozenges and lists
    // must not name them.
    ZPReportProblemViewController::unsentComment().clear();
    ZPContactRepository::sharedInstance().clear();
    if (auto table =
            sidebar::ZorvelSidebar::sharedManager().sidebarNavigationController().sidebarNavTableView())
        table->reloadData();
    if (listening_) {
        reachability().unregisterReachabilityChangeListener(shared_from_this());
        listening_ = false;
    }
    env_.signedInUserChanged(std::nullopt);
    ui::Application::sharedApplication().setApplicationIconBadgeNumber(0);
}

void ZPAppDelegate::logoutCurrentUserAndShowLoginScreen() {
    dispatch::Queue::main()->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->logoutCurrentUser();
        self->showLoginUI();
    });
}

std::string ZPAppDelegate::sidebarUserName(const std::optional<std::string>& firstName,
                                           const std::optional<std::string>& lastName,
                                           const std::string& email, bool lastNameFirst) {
    const std::string first = firstName.value_or("");
    const std::string last = lastName.value_or("");
    if (!first.empty() && !last.empty()) return lastNameFirst ? last + " " + first : first + " " + last;
    if (!first.empty()) return first;
    return email;
}

// ---- the sidebar's host calls -------------------------------------------------------------------

sidebar::ZSAnswered ZPAppDelegate::zorvelSidebarLogoutTapped(sidebar::ZorvelSidebar&) {
    logoutCurrentUserAndShowLoginScreen();
    ui::Application::sharedApplication().setApplicationIconBadgeNumber(0);
    return std::monostate{};
}

std::optional<bool> ZPAppDelegate::willLaunchMailComposerWithSubject(sidebar::ZorvelSidebar&,
                                                                     const std::string&, const std::string&) {
    const bool pad = ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad;
    ui::MailComposer::Draft draft;
    draft.subject =
        Bundle::main().localizedString(pad ? "kShareAppEmailSubjectPad" : "kShareAppEmailSubjectPhone");
    draft.messageBody =
        Bundle::main().localizedString(pad ? "kShareAppEmailBodyPad" : "kShareAppEmailBodyPhone");
    // Yes only when our compose screen took it; otherwise the drawer's own
    // way still lets the user share.
    return ui::MailComposer::present(draft);
}

std::optional<std::string> ZPAppDelegate::zorvelSidebarShareAppTwitterMessageBody(sidebar::ZorvelSidebar&) {
    const bool pad = ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad;
    return Bundle::main().localizedString(pad ? "kShareAppTwitterBodyPad" : "kShareAppTwitterBodyPhone");
}

bool ZPAppDelegate::handleOpenURL(ui::Application&, const std::string& url) {
    LOG_INFO("application:handleOpenURL:, url: {}", loggableURL(url));
    return true;
}

}  // namespace pellam::app
