/*
 * Builds and tears down a complete mail engine around a loopback service for one test, and gives
 * tests the means to drive it and compare both sides. startWorld creates the pieces in dependency
 * order, and stopWorld withdraws the process-wide environments before it releases the objects they
 * point to. Between the two, a test signs in, starts engine work with an Outcome callback and runs
 * the main loop until the result arrives. localView and serviceView reduce the store and the
 * service's mailbox to the same map type, so expectStoreMatchesService can compare them directly.
 */
#include "e2e/EngineHarness.h"

#include <fstream>

#include "DataModel/PellamModel.h"
#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Encoding.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/ServiceHosts.h"
#include "session/ZSMAccountInfoRepositoryWithKeychain.h"

namespace pellam::e2e {

using nlohmann::json;

// The three Inbox messages differ in state on purpose of comparison: one unread, one read, one
// starred. A mix-up of read and star between store and service therefore shows up in
// expectStoreMatchesService.
json scenarioMailbox() {
    const std::string png = base64Encode(testservice::tinyPng());
    // In these initializers a list made up of string-and-value pairs becomes a JSON object, and
    // one more pair of braces around it makes an array. {{{"email", kUser}}} is thus an array with
    // one object; dropping a brace level changes the fixture's shape without a compile error.
    json alex = {
        {"email", kUser},
        {"password", kPassword},
        {"displayName", "Alex Doe"},
        {"sendingAddresses", {{{"email", kUser}, {"name", "Alex Doe"}, {"replyTo", ""}}}},
        {"folders", {{{"fid", "Receipts"}, {"name", "Receipts"}}}},
        {"messages",
         {
             {{"folder", "Inbox"},
              {"from", {{"email", kFriend}, {"name", "Sam Rivera"}}},
              {"to", {{{"email", kUser}, {"name", "Alex Doe"}}}},
              {"subject", "Holiday photos"},
              {"body", "Two files for you."},
              {"received", 1796000300},
              {"attachments",
               {{{"name", "beach.png"}, {"type", "image"}, {"subtype", "png"}, {"base64", png}},
                {{"name", "plan.txt"}, {"type", "text"}, {"subtype", "plain"}, {"text", "Day 1: sea"}}}}},
             {{"folder", "Inbox"},
              {"from", {{"email", "news@example.test"}, {"name", "News"}}},
              {"to", {{{"email", kUser}}}},
              {"subject", "Weekly digest"},
              {"body", "Nothing new."},
              {"received", 1796000200},
              {"read", true}},
             {{"folder", "Inbox"},
              {"from", {{"email", kFriend}, {"name", "Sam Rivera"}}},
              {"to", {{{"email", kUser}}}},
              {"subject", "Lunch?"},
              {"body", "Tomorrow at noon?"},
              {"received", 1796000100},
              {"flagged", true}},
             {{"folder", "Receipts"},
              {"from", {{"email", "shop@example.test"}, {"name", "Shop"}}},
              {"to", {{{"email", kUser}}}},
              {"subject", "Your order"},
              {"body", "Thanks for your order."},
              {"received", 1795000000},
              {"read", true}},
         }},
    };
    // This account lists no messages, so mail found there was delivered during the test.
    json sam = {{"email", kFriend}, {"password", "secret"}, {"displayName", "Sam Rivera"}};
    return json{{"accounts", {alex, sam}}};
}

std::function<void(bool)> Outcome::callback() const {
    // The shared pointers are captured by copy, so the callback may still run after the Outcome
    // that made it is gone, and copies of an Outcome see the same result.
    return [calls = calls, success = success, onMain = onMain](bool ok) {
        // Goes from true to false and never back: one call off the main thread marks the whole
        // outcome.
        if (!dispatch::isMainThread()) *onMain = false;
        *success = ok;
        ++*calls;
    };
}

// Answers the record operations' questions the way the shell does: the
// signed-in account's record in the main-queue context, the session's user.
class EngineHarness::Records : public RecordsEnvironment {
  public:
    explicit Records(EngineHarness& harness) : harness_(harness) {}
    std::shared_ptr<ZPAccount> currentAccount() override { return harness_.account(); }
    std::optional<std::string> currentUserID() override {
        // Asks the session manager rather than the store, so with no signed-in account the answer
        // is nullopt even if an account record exists.
        auto account = harness_.sessionManager_->currentAccount();
        if (!account) return std::nullopt;
        return account->userID();
    }

  private:
    EngineHarness& harness_;
};

void EngineHarness::SetUp() {
    startWorld();
}

void EngineHarness::TearDown() {
    stopWorld();
}

void EngineHarness::startWorld() {
    // The home comes first because the store file and the service hosts file are written beneath
    // it.
    home_ = std::make_unique<test::TempHome>();

    testservice::Options options;
    options.fixtureJson = scenarioMailbox();
    options.rules = testservice::ProtocolRules::forSuites();
    service_ = std::make_unique<testservice::TestService>(options);
    service_->start();
    // Needs the service, whose client configuration goes into the hosts file.
    setRequestTimeoutCap(kRequestTimeoutCap);

    store_ = std::make_unique<test::EngineStore>(home_->path() / kStoreFileName);

    keychain_ = std::make_shared<keychain::InMemoryKeychain>();
    sessionManager_ = session::ZSMSessionManager::createWithAccountInfoRepository(
        std::make_shared<session::ZSMAccountInfoRepositoryWithKeychain>(keychain_));

    network_ = std::make_shared<net::ManualReachabilitySource>(net::NetworkStatus::ReachableViaWiFi);
    reachability_ = app::ZPReachabilityManager::create(network_, [] { return false; });

    auto environment = nerit::ZPNeritEnvironment::forSessionManager(*sessionManager_);
    // The lambda shares ownership of the reachability manager, so the installed environment keeps
    // it alive until stopWorld resets that environment.
    environment.checkReachability = [reachability = reachability_](std::function<void(bool)> answer) {
        reachability->checkReachability(std::move(answer));
    };
    nerit::ZPNeritEnvironment::install(std::move(environment));

    records_ = std::make_shared<Records>(*this);
    setRecordsEnvironment(records_);
}

void EngineHarness::stopWorld() {
    // home_ marks a running world. A test that has already called stopWorld can thus go through
    // TearDown without a second teardown.
    if (!home_) return;
    // The session manager and the reachability manager stand in for the
    // shell here: they go with the session, once nothing can call them.
    test::endEngineWorld(service_.get(), store_.get(), [&] {
        setRecordsEnvironment(nullptr);
        nerit::ZPNeritEnvironment::reset();
    });
    auto& cookies = net::CookieStorage::sharedStorage();
    // The cookie storage is shared by the process, so cookies left here would go along with the
    // next world's requests.
    for (const auto& cookie : cookies.cookies()) cookies.deleteCookie(cookie);
    net::ServiceHosts::reload();
    reachability_.reset();
    sessionManager_.reset();
    service_.reset();
    store_.reset();
    // Released last, after the store whose file lies in it.
    home_.reset();
}

namespace {

// done is 0 while the sign-in runs, 1 after success and 2 after failure. The error text is written
// before done, so it is complete once done reads 2.
class LoginWaiter : public session::SessionManagerLoginDelegate {
  public:
    void loginDidBegin() override {}
    void loginDidSucceed() override { done = 1; }
    void loginDidFailWithError(const session::SessionError& e) override {
        error = e.description;
        done = 2;
    }
    std::atomic<int> done = 0;
    std::string error;  // read after done
};

}  // namespace

bool EngineHarness::signIn(const std::string& user, const std::string& password) {
    auto waiter = std::make_shared<LoginWaiter>();
    sessionManager_->loginWithDelegate(waiter, user, password);
    // A timeout is recorded as a test failure, whereas a refused sign-in just returns false, so a
    // test can expect a refusal.
    if (!runMainUntil([&] { return waiter->done != 0; })) {
        ADD_FAILURE() << "the sign-in never ended";
        return false;
    }
    if (waiter->done != 1) return false;

    // The account record and its system folders, as after a first sign-in.
    auto context = mainContext();
    auto existing = ZPAccount::zp_fetchAccountWithEmailAddress(user, context);
    // A repeated sign-in in the same world keeps the existing record and its folders instead of
    // inserting a second account.
    if (existing) return true;
    auto record = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
    record->setEmail(user);
    auto saved = record->zp_insertKnownSystemFolders();
    EXPECT_TRUE(saved) << saved.error().description;
    return saved.ok();
}

void EngineHarness::signOut() {
    EXPECT_TRUE(sessionManager_->logout().ok());
    dispatch::PlainLoop::drain();
}

void EngineHarness::setNetworkReachable(bool reachable) {
    network_->setStatus(reachable ? net::NetworkStatus::ReachableViaWiFi : net::NetworkStatus::NotReachable);
}

void EngineHarness::setRequestTimeoutCap(std::chrono::milliseconds cap) {
    json hosts = service_->clientConfiguration().servicesJson();
    hosts["requestTimeoutMs"] = cap.count();
    // The temporary stream closes at the end of this statement, so the file is complete before
    // reload reads it.
    std::ofstream(AppHome::root() / net::kServiceHostsFileName) << hosts.dump();
    net::ServiceHosts::reload();
    // Compares the cap in force with the one requested. ASSERT leaves just this function, so the
    // caller carries on after a failure.
    ASSERT_EQ(net::ServiceHosts::current().requestTimeoutCap, cap) << "settings refused";
}

ContextPtr EngineHarness::mainContext() {
    EXPECT_TRUE(dispatch::isMainThread());
    return store_->mainContext();
}

// Looks up kUser whichever user signed in, so a test signing in as someone else does not get that
// user's record here.
std::shared_ptr<ZPAccount> EngineHarness::account() {
    return ZPAccount::zp_fetchAccountWithEmailAddress(kUser, store_->mainContext());
}

std::shared_ptr<ZPFolder> EngineHarness::folder(const std::string& fid) {
    auto a = account();
    return a ? a->zp_folderWithID(fid) : nullptr;
}

ContextPtr EngineHarness::freshContext() {
    return store_->freshContext();
}

MailboxView EngineHarness::localView() {
    MailboxView view;
    // A fresh context shows saved records, so a change still pending in the main context does not
    // count as stored.
    auto context = freshContext();
    context->performAndWait([&] {
        auto a = ZPAccount::zp_fetchAccountWithEmailAddress(kUser, context);
        if (!a) return;
        for (const auto& [fid, f] : a->zp_foldersByID()) {
            if (f->isLocalFolder().value_or(false)) continue;
            // Taking the reference creates the folder's entry even when it has no messages. An
            // empty Draft thus appears as an empty map instead of a missing folder.
            auto& messages = view[fid];
            for (const auto& m : f->messages()) {
                // An unset retrieved flag counts as not retrieved, and an unset locallyDeleted
                // flag as not deleted.
                if (!m->retrieved().value_or(false) || m->locallyDeleted().value_or(false)) continue;
                // Records without a mid share the empty key, so several of them in one folder show
                // up as one entry.
                messages[m->mid().value_or("")] = MessageState{
                    m->subject().value_or(""), m->isRead().value_or(false), m->flagged().value_or(false)};
            }
        }
    });
    return view;
}

MailboxView EngineHarness::serviceView(const std::string& email) {
    return service_->withMailbox([&](testservice::Mailbox& mailbox) {
        MailboxView view;
        auto* a = mailbox.account(email);
        // An unknown address gives an empty view, not a failure.
        if (!a) return view;
        for (const auto& f : a->folders) {
            auto& messages = view[f->fid()];
            f->forEach([&](const testservice::Message& m) {
                messages[m.mid] = MessageState{m.subject, m.read, m.flagged};
            });
        }
        return view;
    });
}

namespace {

std::string describe(const std::map<std::string, MessageState>& messages) {
    std::string out;
    for (const auto& [mid, m] : messages)
        out += "  " + mid + " \"" + m.subject + "\"" + (m.read ? " read" : "") +
               (m.flagged ? " starred" : "") + "\n";
    return out.empty() ? "  (none)\n" : out;
}

}  // namespace

void EngineHarness::expectStoreMatchesService(const std::vector<std::string>& folders,
                                              bool compareFolderList) {
    // Each side is read once, without waiting, so callers first run the main loop until the
    // engine's work has landed.
    const auto local = localView();
    const auto remote = serviceView();
    if (compareFolderList) {
        std::vector<std::string> localFids, remoteFids;
        for (const auto& [fid, _] : local) localFids.push_back(fid);
        for (const auto& [fid, _] : remote) remoteFids.push_back(fid);
        // Both lists come from sorted maps, so the order in which folders were created does not
        // matter.
        EXPECT_EQ(localFids, remoteFids) << "the folder lists differ";
    }
    for (const auto& fid : folders) {
        auto l = local.find(fid);
        auto r = remote.find(fid);
        // A missing folder ends the comparison here, leaving later folders unchecked; differing
        // messages are reported and the loop goes on.
        ASSERT_NE(r, remote.end()) << "the service has no folder " << fid;
        ASSERT_NE(l, local.end()) << "the store has no folder " << fid;
        EXPECT_EQ(l->second, r->second) << "folder " << fid << " differs\nstore:\n"
                                        << describe(l->second) << "service:\n"
                                        << describe(r->second);
    }
}

bool EngineHarness::runMainUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return dispatch::PlainLoop::runUntil(done, timeout);
}

// Arrival alone counts: a callback that reported failure still gives true, which is why callers
// check succeeded() as well.
bool EngineHarness::waitFor(const Outcome& outcome, const char* what) {
    const bool arrived = runMainUntil([&] { return outcome.arrived(); });
    EXPECT_TRUE(arrived) << "no callback for " << what;
    return arrived;
}

}  // namespace pellam::e2e
