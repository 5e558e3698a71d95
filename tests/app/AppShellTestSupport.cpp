/*
 * Builds the world in which a test runs the application shell, drives it and takes it apart again.
 * SetUp makes the session, network and registrar; signInSession may then log in and put an account
 * record in the store; launch hands these to the application delegate together with hooks that
 * write into the fixture. From then on a test moves forward through runUntil, which drains the
 * main loop while background work goes on, and reads results back through the small query methods.
 * TearDown depends on its order, since the sidebar, the delegate and the shared singletons hold on
 * to objects the fixture owns.
 */
#include "AppShellTestSupport.h"

#include <fstream>
#include <thread>

#include "DataModel/ContextAccess.h"
#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "MailProcessing/ZPFolderProcessor.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "app/Sidebar/ZPSideBarDataSource.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/BarAppearance.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"

namespace pellam::test {

// ---- the title-only coordinator ---------------------------------------------------------

class TitleOnlyCoordinator::List : public mailprocessing::ZPFolderProcessorMessageList {
  public:
    explicit List(TitleOnlyCoordinator& owner) : owner_(owner) {}
    std::optional<std::string> currentFolderFid() override {
        // The coordinator keeps "no folder" as an empty string, while the processor's interface
        // wants nullopt, so a cleared state must be translated here.
        if (owner_.shownFolderID_.empty()) return std::nullopt;
        return owner_.shownFolderID_;
    }
    void setTitleForNavigationBar() override {}

  private:
    // A plain reference: the coordinator owns this list through processorList_, and a caller that
    // keeps the shared pointer longer must not use it once the coordinator is gone.
    TitleOnlyCoordinator& owner_;
};

TitleOnlyCoordinator::TitleOnlyCoordinator(ui::UserInterfaceIdiom idiom) : idiom_(idiom) {}

// Builds the list screen and its navigation container on the first call and returns the same
// container afterwards, so list_ is set whenever top_ is.
ui::ViewControllerPtr TitleOnlyCoordinator::sidebarTopViewController() {
    PELLAM_UI_CHECK_MAIN("the main UI's top screen");
    if (!top_) {
        list_ = std::make_shared<ui::ViewController>();
        list_->setTitle("Mail");
        top_ = std::make_shared<ui::NavigationController>(list_);
    }
    return top_;
}

void TitleOnlyCoordinator::showMessageListViewWithFolder(const std::shared_ptr<ZPFolder>& folder) {
    PELLAM_UI_CHECK_MAIN("the main UI's folder");
    // Called for its side effect: it makes list_, which the title below needs when a folder is
    // shown before the top screen was asked for.
    sidebarTopViewController();
    shownFolderID_ = folder ? folder->fid().value_or("") : "";
    // The title falls back from name to id. A folder with id "7" and no name is titled "7",
    // whereas a null folder clears the id and is titled "Mail".
    list_->setTitle(folder ? folder->name().value_or(shownFolderID_) : std::string("Mail"));
}

void TitleOnlyCoordinator::clearUIStateForLogout() {
    PELLAM_UI_CHECK_MAIN("the main UI's state");
    shownFolderID_.clear();
    // A logout can come before the screen was built; the title is then left alone, as a new list
    // starts with "Mail" anyway.
    if (list_) list_->setTitle("Mail");
}

std::shared_ptr<mailprocessing::ZPFolderProcessorMessageList>
TitleOnlyCoordinator::folderProcessorMessageList() {
    if (!processorList_) processorList_ = std::make_shared<List>(*this);
    return processorList_;
}

namespace {

// Turns the login callbacks into a value that can be polled: 0 while waiting, 1 after success, 2
// after failure. It is atomic, so a callback on another thread may set it while the test reads it.
class LoginWaiter : public session::SessionManagerLoginDelegate {
  public:
    void loginDidBegin() override {}
    void loginDidSucceed() override { done = 1; }
    void loginDidFailWithError(const session::SessionError&) override { done = 2; }
    std::atomic<int> done = 0;
};

}  // namespace

void AppShellTest::SetUp() {
    EngineStoreTest::SetUp();
    // The application, sidebar and device are process-wide, so what an earlier test left in them
    // is dropped before this one builds on them.
    ui::Application::sharedApplication().reset();
    sidebar::ZorvelSidebar::resetSharedManager();
    ui::Device::currentDevice().reset();
    driver_ = std::make_unique<ui::TestDriver>();
    driver_->setFinishesAnimationsAtOnce(true);
    keychain_ = std::make_shared<keychain::InMemoryKeychain>();
    sessionManager_ = session::ZSMSessionManager::createWithAccountInfoRepository(
        std::make_shared<session::ZSMAccountInfoRepositoryWithKeychain>(keychain_));
    network_ = std::make_shared<net::ManualReachabilitySource>(net::NetworkStatus::ReachableViaWiFi);
    reachability_ = app::ZPReachabilityManager::create(network_, [] { return false; });
    registrar_ = std::make_shared<FakePushRegistrar>();
}

void AppShellTest::TearDown() {
    // What the screens still have under way ends first, while the drawer's
    // data source is still there: a folder check ending later queues a
    // drawer reload, which would make a new data source on the store that
    // goes below.
    if (service_) service_->stop();
    test::settleEngine();
    // The drawer's fetch belongs to this test's store, which goes below. The
    // sidebar keeps a plain pointer to the data source: it lets go first,
    // or a reload still queued reaches the deleted one.
    sidebar::ZorvelSidebar::sharedManager().setNavigationDataSource(nullptr);
    app::ZPSideBarDataSource::resetSharedInstance();
    // A test that never launched has no delegate. After a launch, the listener is taken off while
    // both the delegate and the reachability manager still exist.
    if (delegate_) {
        reachability_->unregisterReachabilityChangeListener(delegate_);
        ui::Application::sharedApplication().reset();
    }
    test::endEngineWorld(service_.get(), store_.get(), [&] {
        setRecordsEnvironment(nullptr);
        nerit::ZPNeritEnvironment::reset();
    });
    sidebar::ZorvelSidebar::resetSharedManager();
    // The delegate goes before the session manager, because launch gave it a raw pointer to that
    // object.
    delegate_.reset();
    coordinator_.reset();
    ui::resetBarAppearance();
    driver_.reset();
    reachability_.reset();
    sessionManager_.reset();
    EngineStoreTest::TearDown();
}

// The assertions here end this method but not the calling test, which runs on unless it checks for
// a fatal failure itself.
void AppShellTest::signInSession(bool record) {
    auto waiter = std::make_shared<LoginWaiter>();
    sessionManager_->loginWithDelegate(waiter, kEmail, kPassword);
    ASSERT_TRUE(runUntil([&] { return waiter->done != 0; }));
    ASSERT_EQ(waiter->done, 1) << "the sign-in failed";
    if (!record) return;
    auto context = mainContext();
    // A record already in the store is kept as it is, so signing in twice adds no second account
    // for the address.
    if (ZPAccount::zp_fetchAccountWithEmailAddress(kEmail, context)) return;
    auto account = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
    account->setEmail(kEmail);
    ASSERT_TRUE(account->zp_insertKnownSystemFolders());
}

void AppShellTest::launchWithTheRealScreens() {
    realScreens_ = true;
    launch();
    // Reached even when an assertion inside launch fails, since that merely returns from launch; a
    // later plain launch gets the recording coordinator again. On the real-screens path
    // coordinator_ is not set.
    realScreens_ = false;
}

void AppShellTest::pointClientAtDoubles(const std::vector<nlohmann::json>& doubles) {
    const auto file = AppHome::root() / net::kServiceHostsFileName;
    nlohmann::json hosts = nlohmann::json::parse(std::ifstream(file));
    const auto bundle = AppHome::root() / "ca-bundle.pem";
    {
        // The inner scope closes the stream, so the joined CA file is completely written before
        // the reload below.
        std::ofstream out(bundle);
        out << std::ifstream(hosts.at("extraCAFile").get<std::string>()).rdbuf() << "\n";
        for (const auto& other : doubles)
            out << std::ifstream(other.at("extraCAFile").get<std::string>()).rdbuf() << "\n";
    }
    for (const auto& other : doubles) {
        for (const auto& [key, value] : other.items()) {
            if (key == "connectTo" || key == "resolve") {
                // The two list settings are added to, and an absent one starts as a new array.
                // With one connectTo entry from the service and one from each of two doubles, the
                // client ends up with three. Other settings are replaced, so the last double to
                // name a key wins.
                for (const auto& entry : value) hosts[key].push_back(entry);
            } else if (key != "extraCAFile") {
                hosts[key] = value;
            }
        }
    }
    hosts["extraCAFile"] = bundle.string();
    std::ofstream(file) << hosts.dump();
    net::ServiceHosts::reload();
}

void AppShellTest::launch(const nlohmann::json& options) {
    app::ZPAppDelegate::Environment environment;
    environment.sessionManager = sessionManagerInPlace_ ? sessionManagerInPlace_ : sessionManager_.get();
    environment.reachability = reachability_;
    environment.pushRegistrar = registrar_;
    if (!realScreens_)
        environment.makeMainUICoordinator = [this](ui::UserInterfaceIdiom idiom) {
            // Runs when the delegate asks for its coordinator; the fixture keeps a share so tests
            // can read the counts and the folder shown.
            coordinator_ = std::make_shared<RecordingCoordinator>(idiom);
            return coordinator_;
        };
    environment.setupLogging = [] {};
    if (!ownTracking_) {
        environment.startTracking = [] { return nullptr; };
        environment.logEvent = [log = eventLog_](const std::string& event, const std::string& action,
                                                 std::uint32_t space) {
            std::lock_guard lock(log->mutex);
            log->events.emplace_back(event, action, space);
        };
        environment.flushTracking = [] {};
        environment.sendDeviceEvent = [log = eventLog_](const std::string& name) {
            std::lock_guard lock(log->mutex);
            log->deviceEvents.push_back(name);
        };
    }
    environment.signedInUserChanged = [this](const std::optional<std::string>& user) {
        signedInUsers_.push_back(user);
    };
    environment.checkForEOL = [this] { ++eolChecks_; };
    if (makeAddressBook_) environment.makeAddressBook = makeAddressBook_;
    delegate_ = app::ZPAppDelegate::create(std::move(environment));
    auto& application = ui::Application::sharedApplication();
    // Quitting in a test waits on a machine busy with sanitized tests.
    application.setQuitBudget(std::chrono::seconds(30));
    application.setDelegate(delegate_);
    application.launch(options);
    if (launchObserver_) launchObserver_();
    // A store that fails to open also ends the wait, and passes. A test that needs a working
    // launch must look at storeOpenError() itself.
    ASSERT_TRUE(runUntil([&] { return !delegate_->splash() || storeOpenError(); }));
}

// Drains before testing the condition, and tests it before the deadline, so even a zero limit
// gives one full round. The limit is checked between rounds: a long drain can overrun it.
bool AppShellTest::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        driver_->drain();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Gives background queues time to post more work. At 2 ms a round, the default 30 s allows
        // at most 15,000 rounds.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Needs a launched delegate. The pointer returned owns nothing, so ask again after running the
// main loop, which may dismiss the screen.
ui::ViewController* AppShellTest::presented() {
    const auto& root = delegate_->window()->rootViewController();
    return root ? root->presentedViewController() : nullptr;
}

std::shared_ptr<ZPAccount> AppShellTest::accountRecord() {
    return ZPAccount::zp_fetchAccountWithEmailAddress(kEmail, mainContext());
}

std::vector<nlohmann::json> AppShellTest::subscriptions() {
    // The lambda returns by value, so the list is copied while the mailbox is at hand. The service
    // must already know the account.
    return service_->withMailbox(
        [&](testservice::Mailbox& mailbox) { return mailbox.account(kEmail)->pushSubscriptions; });
}

// Gives the actions in the order logged, with repeats kept; an event never logged gives an empty
// list.
std::vector<std::string> AppShellTest::eventsNamed(const std::string& name) {
    std::lock_guard lock(eventLog_->mutex);
    std::vector<std::string> actions;
    for (const auto& [event, action, space] : eventLog_->events)
        if (event == name) actions.push_back(action);
    return actions;
}

// Needs the account record and its folders in the store, as signInSession makes them by default:
// the folder found by id is used without a null check.
void AppShellTest::putWaiting(const std::string& fid, const std::string& subject) {
    const bool draft = fid == kDraftFolderID;
    inFreshContext([&](const ContextPtr& c) {
        auto account = ZPAccount::zp_fetchAccountWithEmailAddress(kEmail, c);
        ASSERT_TRUE(account);
        auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(c);
        m->setSender(ZPRecipient::zp_createRecipientWithEmail(std::string(kEmail), std::string(), c));
        m->addToObject(ZPRecipient::zp_createRecipientWithEmail(std::string("sam@pellam.test"), "Sam", c));
        m->setSubject(subject);
        m->setBody("body");
        m->setFid(fid);
        m->setReceived(100);
        m->setSent(false);
        m->setRetrieved(draft);
        // An Outbox message carries the New flag alone; a draft carries New and DraftSave together
        // and is also marked retrieved.
        m->setMsgType(draft ? kZPMessageTypeNew | kZPMessageTypeDraftSave : kZPMessageTypeNew);
        // Comes after the setters above, so that any field the hash draws on already has its final
        // value.
        m->setMid(m->zp_md5());
        account->zp_folderWithID(fid)->addMessagesObject(m);
        ASSERT_TRUE(c->save());
    });
}

std::vector<std::string> AppShellTest::deviceEvents() {
    std::lock_guard lock(eventLog_->mutex);
    // The copy is made before the lock is released, so a logger still running cannot change what
    // the caller reads.
    return eventLog_->deviceEvents;
}

}  // namespace pellam::test
