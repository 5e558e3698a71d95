// The session manager against the loopback sign-in service over HTTPS, with
// the desktop keychain and the shared cookie store.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/dispatch/Dispatch.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/HttpClient.h"
#include "session/SignInServiceFixture.h"
#include "support/CookieTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestHttpsServer.h"

namespace pellam::session::test {
namespace {

using testservice::Fault;

// Runs the blocking refresh on the global queue while the calling thread waits on the semaphore.
// The closure holds references to locals, which stay alive because the function waits for the
// signal. The calling thread does not run its loop meanwhile, so tests that look at the cookie
// store afterwards drain the loop first.
SessionResult<ZSMAccountInfo> refreshOnWorker(ZSMSessionManager& manager) {
    std::optional<SessionResult<ZSMAccountInfo>> result;
    dispatch::Semaphore done;
    dispatch::Queue::global()->async([&] {
        // The result is stored before the signal, so the waiting thread reads a finished value.
        result.emplace(manager.refreshWithError());
        done.signal();
    });
    EXPECT_TRUE(done.wait(std::chrono::milliseconds(kWait)));
    return *result;
}

// Gives the form in which an account comes back from the keychain, which does not hold the
// exemption cookies. Tests compare restoredAccount() with this form, as a plain comparison with
// the manager's account would differ in that field. The account is taken by value, so the caller's
// own keeps its cookies.
ZSMAccountInfo withoutExemptionCookies(ZSMAccountInfo account) {
    account.setExemptionCookies({});
    return account;
}

class SessionManagerTest : public SignInServiceFixture {};

// Follows one sign-in into the three places it must reach: the manager's current account, the
// shared cookie store and the keychain item. The values expected there are the ones the service
// issued, taken from lastSession().
TEST_F(SessionManagerTest, SignInPutsTheCookiesInTheStoreAndTheAccountInTheKeychain) {
    auto manager = makeManager();
    auto delegate = signIn(*manager, kUser, kPassword);
    ASSERT_TRUE(delegate->succeeded()) << delegate->error()->description;
    EXPECT_EQ(delegate->begun(), 1);
    // Covers the begin call as well as the final one, since the delegate clears its flag for good
    // at the first call off the main thread.
    EXPECT_TRUE(delegate->allOnMainThread());
    EXPECT_FALSE(manager->isBusy());

    const auto session = lastSession();
    const auto account = manager->currentAccount();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->userID(), kUser);
    EXPECT_EQ(account->qCookie(), session.q);
    EXPECT_EQ(account->tCookie(), session.t);
    EXPECT_EQ(account->crumb(), session.crumb);
    EXPECT_EQ(account->token(), session.token);
    for (const char* name : {"B", "F", "PH", "AO", "SSL"})
        EXPECT_TRUE(account->exemptionCookies().count(name));

    // The optional is asserted before it is dereferenced, so a missing cookie ends the test with a
    // failure instead of undefined behaviour.
    ASSERT_TRUE(storedCookie("Q"));
    EXPECT_EQ(storedCookie("Q")->value, session.q);
    EXPECT_EQ(storedCookie("Q")->domain, service_->clientConfiguration().cookieDomain);
    EXPECT_EQ(storedCookie("T")->value, session.t);
    ASSERT_TRUE(storedCookie("SSL"));
    EXPECT_EQ(storedCookie("SSL")->value, account->exemptionCookies().at("SSL"));

    // restoredAccount() builds a new repository, so this reads what was written to the keychain
    // and not what the manager holds in memory.
    EXPECT_EQ(restoredAccount(), withoutExemptionCookies(*account));
    const std::string id = itemIdentifier();
    // The identifier alone selects the item, passed as raw bytes. The other two query fields stay
    // open, so the service and account texts checked below are results and not search terms.
    auto item =
        keychain()->copyMatching(keychain::Query{std::nullopt, std::nullopt, Bytes(id.begin(), id.end())});
    ASSERT_TRUE(item.ok());
    EXPECT_EQ(item->label, "Item label");
    EXPECT_EQ(item->description, "Item description");
    EXPECT_EQ(item->service, "Service");
    EXPECT_EQ(item->account, "Account");
    EXPECT_EQ(item->comment, "Your comment here.");
    // The password reached the service intact through the form encoding.
    const auto tokenRequests = service_->requests("pwtoken_get");
    // Exactly one request is asserted before the element is indexed, which also shows that the
    // sign-in did not ask for a token twice.
    ASSERT_EQ(tokenRequests.size(), 1u);
    EXPECT_EQ(tokenRequests[0].form.at("passwd"), kPassword);
}

TEST_F(SessionManagerTest, FailedSignInsReportTheErrorAndLeaveNoSession) {
    // The first row injects nothing and lets the service itself reject the password. Rows with
    // errorCode(0) report success in the status yet lack what the client needs: without a token
    // line the result is -10002, without Q and T it is -10001. A 503 page at the token step also
    // ends in -10002, but keeps its own HTTP status.
    const struct {
        const char* name;
        const char* endpoint;  // where the fault goes; null: none
        std::optional<Fault> fault;
        std::string password;
        std::string domain;
        long code;
        const char* message;  // null: the transport's own
        long httpStatus;      // -1: none
    } cases[] = {
        {"wrong password", nullptr, std::nullopt, "wrong", tokenErrorDomain(), 1212,
         "Invalid user ID or password", 200},
        {"status 100", "pwtoken_get", Fault::errorCode(100), kPassword, tokenErrorDomain(), 100,
         "Authentication error", 200},
        {"status 200", "pwtoken_get", Fault::errorCode(200), kPassword, tokenErrorDomain(), 200,
         "Authentication unavailable", 200},
        {"status 1212", "pwtoken_get", Fault::errorCode(1212), kPassword, tokenErrorDomain(), 1212,
         "Invalid user ID or password", 200},
        {"status 1213", "pwtoken_get", Fault::errorCode(1213), kPassword, tokenErrorDomain(), 1213,
         "Authentication unavailable", 200},
        {"status 1214", "pwtoken_get", Fault::errorCode(1214), kPassword, tokenErrorDomain(), 1214,
         "Authentication unavailable", 200},
        {"status 1218", "pwtoken_get", Fault::errorCode(1218), kPassword, tokenErrorDomain(), 1218,
         "Authentication unavailable", 200},
        {"status 1221", "pwtoken_get", Fault::errorCode(1221), kPassword, tokenErrorDomain(), 1221,
         "Unsupported Zorvel! ID", 200},
        {"status 1235", "pwtoken_get", Fault::errorCode(1235), kPassword, tokenErrorDomain(), 1235,
         "Invalid user ID or password", 200},
        {"status 1236", "pwtoken_get", Fault::errorCode(1236), kPassword, tokenErrorDomain(), 1236,
         "Authentication system is unavailable", 200},
        {"status 1238", "pwtoken_get", Fault::errorCode(1238), kPassword, tokenErrorDomain(), 1238,
         "Account cannot be registered to an underage user", 200},
        {"unlisted status", "pwtoken_get", Fault::errorCode(5), kPassword, tokenErrorDomain(), 5,
         "Authentication error", 200},
        {"cookie reply status", "pwtoken_login", Fault::errorCode(1236), kPassword, tokenErrorDomain(), 1236,
         "Authentication system is unavailable", 200},
        {"token reply without a token line", "pwtoken_get", Fault::errorCode(0), kPassword,
         tokenErrorDomain(), -10002, "Error retrieving token", 200},
        {"cookie reply without Q and T", "pwtoken_login", Fault::errorCode(0), kPassword, tokenErrorDomain(),
         -10001, "Error authenticating with token", 200},
        {"HTTP error page", "pwtoken_get", Fault::httpStatus(503), kPassword, tokenErrorDomain(), -10002,
         "Error retrieving token", 503},
        {"dropped connection", "pwtoken_get", Fault::dropConnection(2), kPassword, net::kHttpErrorDomain, -1,
         nullptr, -1},
    };
    // One manager serves every row, so each failure must also leave it ready to accept the next
    // attempt.
    auto manager = makeManager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows without an endpoint have no fault either, so this test also guards the
        // dereference of the empty optional.
        if (c.endpoint) service_->injectFault(c.endpoint, *c.fault);
        auto delegate = signIn(*manager, kUser, c.password);
        // signIn() has returned by now, so the fault has done its work. Left in place, it would
        // also hit the next row.
        service_->clearFaults();
        ASSERT_TRUE(delegate->finished());
        EXPECT_FALSE(delegate->succeeded());
        EXPECT_FALSE(manager->isBusy());
        const auto error = delegate->error();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, c.domain);
        // A dropped connection has no fixed text, so for that row only the domain is compared. Its
        // code of -1 stands in the table but is not checked.
        if (c.message) {
            EXPECT_EQ(error->code, c.code);
            EXPECT_EQ(error->description, c.message);
        }
        if (c.httpStatus >= 0) {
            EXPECT_EQ(error->httpStatusCode(), c.httpStatus);
        }
        // Neither the password nor its form field name may leak into the error text. The word
        // "password" in messages such as "Invalid user ID or password" does not contain "passwd",
        // so it passes.
        EXPECT_EQ(error->description.find(c.password), std::string::npos);
        EXPECT_EQ(error->description.find("passwd"), std::string::npos);
        // A failed attempt must leave no trace in memory, in the cookie store or in the keychain.
        EXPECT_FALSE(manager->currentAccount());
        EXPECT_FALSE(storedCookie("Q"));
        EXPECT_FALSE(storedCookie("T"));
        EXPECT_FALSE(restoredAccount());
    }
}

// An empty user name gives code 2000 and an empty password 2001. Both are found before any network
// traffic, which the request count of zero confirms, and neither may leave the manager busy.
TEST_F(SessionManagerTest, EmptyNameOrPasswordFailsAtOnceAndANewAttemptIsAccepted) {
    auto manager = makeManager();
    // Both tuples in the braced list must have the same type, hence the explicit std::string() and
    // the long suffix on the codes.
    for (const auto& [user, password, code] :
         {std::tuple{std::string(), kPassword, 2000L}, std::tuple{kUser, std::string(), 2001L}}) {
        auto delegate = std::make_shared<RecordingLoginDelegate>();
        manager->loginWithDelegate(delegate, user, password);
        // The main loop is not run between the call and this check, so the delegate must have been
        // told inside loginWithDelegate itself.
        ASSERT_TRUE(delegate->finished()) << "answered before returning";
        EXPECT_EQ(delegate->error()->code, code);
        EXPECT_FALSE(manager->isBusy());
    }
    EXPECT_EQ(service_->requestCount("pwtoken_get"), 0u);
    EXPECT_TRUE(signIn(*manager, kUser, kPassword)->succeeded());
}

TEST_F(SessionManagerTest, ASecondSignInWhileOneIsRunningIsIgnored) {
    // The delay keeps the first sign-in under way while the second one is made.
    service_->injectFault("pwtoken_get", Fault::delayed(std::chrono::milliseconds(500)));
    auto manager = makeManager();
    auto first = std::make_shared<RecordingLoginDelegate>();
    auto second = std::make_shared<RecordingLoginDelegate>();
    manager->loginWithDelegate(first, kUser, kPassword);
    manager->loginWithDelegate(second, kUser, "another password");
    // The wait is for the first delegate alone. The second never hears an end, so waiting for it
    // would use up the whole of kWait.
    ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return first->finished(); }, kWait));
    EXPECT_TRUE(first->succeeded());
    EXPECT_EQ(first->begun(), 1);
    // Ignored means without any callback: the second delegate hears neither a begin nor an error.
    // The single token request below shows that its password was not sent either.
    EXPECT_EQ(second->begun(), 0);
    EXPECT_FALSE(second->finished());
    EXPECT_EQ(service_->requestCount("pwtoken_get"), 1u);
    EXPECT_EQ(manager->currentAccount()->userID(), kUser);
}

TEST_F(SessionManagerTest, RefreshReplacesCookiesAndCrumbAndKeepsUserAndToken) {
    auto manager = makeManager();
    ASSERT_TRUE(signIn(*manager, kUser, kPassword)->succeeded());
    // A copy, because the refresh replaces the manager's account and the old values are needed for
    // the comparison.
    const auto before = *manager->currentAccount();

    auto refreshed = refreshOnWorker(*manager);
    ASSERT_TRUE(refreshed.ok()) << refreshed.error().description;
    const auto session = lastSession();
    EXPECT_EQ(refreshed->userID(), before.userID());
    EXPECT_EQ(refreshed->token(), before.token());
    EXPECT_EQ(refreshed->qCookie(), session.q);
    // Without this check a service that handed out the same cookie again would let the test pass
    // with no replacement at all.
    EXPECT_NE(refreshed->qCookie(), before.qCookie());
    EXPECT_EQ(refreshed->crumb(), session.crumb);
    // The refreshed account must be the same in the returned value, in the manager and, apart from
    // the exemption cookies, in the keychain.
    EXPECT_EQ(manager->currentAccount(), *refreshed);
    EXPECT_EQ(restoredAccount(), withoutExemptionCookies(*refreshed));

    // The refresh ran on a worker while this thread was blocked. Draining lets work queued for the
    // main loop run before the cookie store is read.
    dispatch::PlainLoop::drain();
    EXPECT_EQ(storedCookie("Q")->value, session.q);
    EXPECT_EQ(storedCookie("T")->value, session.t);
}

// A service may send Q and T only as Set-Cookie headers, one header each;
// the body then holds the status, the crumb and the other cookies.
TEST_F(SessionManagerTest, SignInAndRefreshTakeQAndTFromTheBodyOrTheSetCookieHeadersAlone) {
    for (const char* rules : {"cookies-in-body=no", "cookies-in-body=yes"}) {
        SCOPED_TRACE(rules);
        // The rules are set before the sign-in, so they govern the sign-in and the refresh of this
        // pass alike.
        service_->setRules(testservice::ProtocolRules::parse(rules));
        auto manager = makeManager();
        auto delegate = signIn(*manager, kUser, kPassword);
        ASSERT_TRUE(delegate->succeeded()) << delegate->error()->description;
        auto session = lastSession();
        EXPECT_EQ(manager->currentAccount()->qCookie(), session.q);
        EXPECT_EQ(manager->currentAccount()->tCookie(), session.t);
        EXPECT_EQ(manager->currentAccount()->crumb(), session.crumb);

        auto refreshed = refreshOnWorker(*manager);
        ASSERT_TRUE(refreshed.ok()) << refreshed.error().description;
        // The refresh made the service issue new values, so the session is fetched again. The
        // earlier copy still describes the sign-in.
        session = lastSession();
        EXPECT_EQ(refreshed->qCookie(), session.q);
        EXPECT_EQ(refreshed->tCookie(), session.t);
        EXPECT_EQ(refreshed->crumb(), session.crumb);
        dispatch::PlainLoop::drain();
        EXPECT_EQ(storedCookie("Q")->value, session.q);
        EXPECT_EQ(storedCookie("T")->value, session.t);
        // Signing out empties the keychain item, so the manager of the second pass does not start
        // with the session of the first.
        EXPECT_TRUE(manager->logout().ok());
    }
}

TEST_F(SessionManagerTest, AFailedRefreshChangesNothing) {
    auto manager = makeManager();
    ASSERT_TRUE(signIn(*manager, kUser, kPassword)->succeeded());
    const auto before = *manager->currentAccount();
    // From here on the service rejects the token the account still holds, so the refresh fails
    // with code 100 while the old cookies stay as they are.
    service_->revokeTokens();

    auto refreshed = refreshOnWorker(*manager);
    ASSERT_FALSE(refreshed.ok());
    EXPECT_EQ(refreshed.error().domain, tokenErrorDomain());
    EXPECT_EQ(refreshed.error().code, 100);
    EXPECT_EQ(manager->currentAccount(), before);
    EXPECT_EQ(restoredAccount(), withoutExemptionCookies(before));
    // Draining first gives a cookie change that was wrongly queued the chance to show. Without it
    // the check below could pass too early.
    dispatch::PlainLoop::drain();
    EXPECT_EQ(storedCookie("Q")->value, before.qCookie());
}

// Three accounts that cannot be refreshed: none at all, one without a token, and one with a token
// but an empty user ID. Each must fail before a request goes out, as the zero count at the end
// shows, which is why the blocking call can be made right here without a worker.
TEST_F(SessionManagerTest, ARefreshWithNothingToRefreshFromIsAFailure) {
    auto manager = makeManager();
    auto noAccount = manager->refreshWithError();
    ASSERT_FALSE(noAccount.ok());
    EXPECT_EQ(noAccount.error().domain, authenticationErrorDomain());

    ZSMAccountInfo withoutToken;
    withoutToken.setUserID(kUser);
    withoutToken.setQCookie("q");
    withoutToken.setTCookie("t");
    manager->setCurrentAccount(withoutToken);
    EXPECT_FALSE(manager->refreshWithError().ok());

    // The copy keeps the Q and T cookies, so the empty user ID is what must stop this refresh
    // although a token is now present.
    ZSMAccountInfo withoutUser = withoutToken;
    withoutUser.setUserID("");
    withoutUser.setToken("token");
    manager->setCurrentAccount(withoutUser);
    EXPECT_FALSE(manager->refreshWithError().ok());
    EXPECT_EQ(service_->requestCount("pwtoken_login"), 0u);
}

TEST_F(SessionManagerTest, ASignOutDuringARefreshIsNotUndoneByIt) {
    auto manager = makeManager();
    ASSERT_TRUE(signIn(*manager, kUser, kPassword)->succeeded());
    // The sign-in has already used this endpoint, so the wait below needs the count from before
    // the refresh as its base.
    const auto cookieRequests = service_->requestCount("pwtoken_login");
    // Injected after the sign-in, so it slows down the refresh alone and leaves 400 ms in which to
    // sign out.
    service_->injectFault("pwtoken_login", Fault::delayed(std::chrono::milliseconds(400)));

    std::optional<SessionResult<ZSMAccountInfo>> result;
    dispatch::Semaphore done;
    dispatch::Queue::global()->async([&] {
        result.emplace(manager->refreshWithError());
        done.signal();
    });
    // Once the service has seen the request, the refresh is certainly in flight. Signing out
    // earlier could mean that the refresh finds no account from the start, which is a different
    // case.
    ASSERT_TRUE(
        service_->waitForRequests("pwtoken_login", cookieRequests + 1, std::chrono::milliseconds(kWait)));
    EXPECT_TRUE(manager->logout().ok());
    // The closure refers to the local result and semaphore, so the test must not go on before the
    // worker is done with them.
    ASSERT_TRUE(done.wait(std::chrono::milliseconds(kWait)));

    // The service does answer the delayed request, yet the refresh must report failure and drop
    // the new cookies, since the account they belong to has been signed out.
    EXPECT_FALSE(result->ok());
    EXPECT_FALSE(manager->currentAccount());
    EXPECT_FALSE(restoredAccount());
    dispatch::PlainLoop::drain();
    EXPECT_FALSE(storedCookie("Q"));
    EXPECT_FALSE(storedCookie("T"));
}

TEST_F(SessionManagerTest, ANewManagerRestoresTheSessionFromTheKeychain) {
    ZSMAccountInfo signedIn;
    {
        // The inner scope ends the first manager's life, as the end of a process would. What the
        // second manager knows can then come from the keychain alone.
        auto manager = makeManager();
        EXPECT_FALSE(manager->hasSession()) << "nothing to restore on a fresh installation";
        EXPECT_FALSE(manager->currentAccount());
        ASSERT_TRUE(signIn(*manager, kUser, kPassword)->succeeded());
        // The account set-up after sign-in names the user by the primary address.
        signedIn = *manager->currentAccount();
        signedIn.setUserID("alex.primary@pellam.test");
        // Changing the current account is followed by an explicit save, so that the new user ID is
        // in the keychain for the relaunch. The restored account is compared with this changed
        // copy.
        manager->setCurrentAccount(signedIn);
        manager->saveAccountInfo();
    }
    clearCookieStore();  // the store does not outlive the process

    auto relaunched = makeManager();
    // No call comes between creation and this check: the manager restores the account while it is
    // created and also puts Q and T back into the emptied store.
    ASSERT_TRUE(relaunched->hasSession());
    EXPECT_EQ(relaunched->currentAccount(), withoutExemptionCookies(signedIn));
    EXPECT_EQ(storedCookie("Q")->value, signedIn.qCookie());
    EXPECT_EQ(storedCookie("T")->value, signedIn.tCookie());
    EXPECT_FALSE(storedCookie("B")) << "exemption cookies do not survive a restart";
    EXPECT_TRUE(refreshOnWorker(*relaunched).ok()) << "the restored token still refreshes";
}

TEST_F(SessionManagerTest, SignOutClearsTheKeychainItemAndTheSessionCookies) {
    auto manager = makeManager();
    ASSERT_TRUE(signIn(*manager, kUser, kPassword)->succeeded());
    EXPECT_TRUE(manager->logout().ok());

    EXPECT_FALSE(manager->currentAccount());
    EXPECT_FALSE(restoredAccount());
    const std::string id = itemIdentifier();
    auto item =
        keychain()->copyMatching(keychain::Query{std::nullopt, std::nullopt, Bytes(id.begin(), id.end())});
    // Signing out keeps the item and empties it. The lookup must therefore succeed, with no data
    // and a blank account name.
    ASSERT_TRUE(item.ok());
    EXPECT_TRUE(item->data.empty());
    EXPECT_EQ(item->account, "");

    dispatch::PlainLoop::drain();
    EXPECT_FALSE(storedCookie("Q"));
    EXPECT_FALSE(storedCookie("T"));
    EXPECT_TRUE(storedCookie("B")) << "exemption cookies stay";

    // Nothing is kept any more: a Q cookie that comes and goes stays gone.
    auto& store = net::CookieStorage::sharedStorage();
    // While a session is held, the manager puts a removed Q cookie back. Setting and deleting a
    // stray one shows that this has stopped after the sign-out.
    const net::Cookie stray = pellam::test::makeCookie("Q", "stray", ".pellam.test");
    store.setCookie(stray);
    store.deleteCookie(stray);
    dispatch::PlainLoop::drain();
    EXPECT_FALSE(storedCookie("Q"));
    EXPECT_FALSE(manager->hasSession());
}

// A keychain that can be told to refuse: writes only (locked, still
// readable) or everything (unreachable). It keeps its items in memory.
class RefusingKeychain : public keychain::Keychain {
  public:
    // Writes blocks add, update and deleteItems but leaves copyMatching working, so a stored
    // account can still be read. Everything blocks copyMatching too.
    enum class Refuse { Nothing, Writes, Everything };

    void refuse(Refuse what) { refuse_ = what; }
    // Reads the items directly, past any refusal, so a test can look at them in every state.
    std::vector<keychain::Item> items() const { return items_.items(); }

    Result<keychain::Item> copyMatching(const keychain::Query& query) override {
        if (refuse_ == Refuse::Everything) return refusal();
        return items_.copyMatching(query);
    }
    Result<void> add(const keychain::Item& item) override {
        if (refuse_ != Refuse::Nothing) return refusal();
        return items_.add(item);
    }
    Result<void> update(const keychain::Query& query, const keychain::Changes& changes) override {
        if (refuse_ != Refuse::Nothing) return refusal();
        return items_.update(query, changes);
    }
    Result<void> deleteItems(const keychain::Query& query) override {
        if (refuse_ != Refuse::Nothing) return refusal();
        return items_.deleteItems(query);
    }

  private:
    // The same code for each refused call. The sign-out test expects to get it back unchanged from
    // logout().
    static Error refusal() { return keychain::makeError(keychain::kErrorInteractionNotAllowed, "locked"); }

    keychain::InMemoryKeychain items_;
    // Atomic, so the test can switch the state while another thread is inside a keychain call.
    std::atomic<Refuse> refuse_ = Refuse::Nothing;
};

// A sign-out the keychain refuses still ends the session for good: not at
// the next launch either, whether the keychain has come back by then or not.
TEST_F(SessionManagerTest, ASignOutTheKeychainRefusesStillEndsTheSessionForGood) {
    using Refuse = RefusingKeychain::Refuse;
    // The first row is the hardest: at the next launch the item is still readable and still holds
    // the account, since no write got through. The sign-out must therefore be remembered somewhere
    // outside the keychain.
    const struct {
        const char* name;
        Refuse atSignOut;
        Refuse atNextLaunch;
    } cases[] = {
        {"locked at sign-out, still locked at the next launch", Refuse::Writes, Refuse::Writes},
        {"locked at sign-out, open at the next launch", Refuse::Writes, Refuse::Nothing},
        {"unreachable at sign-out, back at the next launch", Refuse::Everything, Refuse::Nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own keychain, shared by all the launches of that row. It stands for
        // what outlasts a process, while managers come and go.
        auto keychain = std::make_shared<RefusingKeychain>();
        auto launch = [&] {
            return ZSMSessionManager::createWithAccountInfoRepository(
                std::make_shared<ZSMAccountInfoRepositoryWithKeychain>(keychain, itemIdentifier()));
        };
        auto manager = launch();
        ASSERT_TRUE(signIn(*manager, kUser, kPassword)->succeeded());

        keychain->refuse(c.atSignOut);
        const auto signedOut = manager->logout();
        // The error is passed on to the caller, but the session in memory must end all the same.
        ASSERT_FALSE(signedOut.ok()) << "the caller hears that the keychain kept the account";
        EXPECT_EQ(signedOut.error().code, keychain::kErrorInteractionNotAllowed);
        EXPECT_FALSE(manager->currentAccount());
        EXPECT_FALSE(manager->hasSession());
        // The old manager goes first, so the next launch cannot lean on anything it held.
        manager.reset();

        // The state is set before launch() because the manager reads the keychain while it is
        // created.
        keychain->refuse(c.atNextLaunch);
        auto relaunched = launch();
        EXPECT_FALSE(relaunched->hasSession());
        EXPECT_FALSE(relaunched->currentAccount());
        // When writes are still refused, the item cannot have been emptied yet, so its content is
        // checked only in the rows where the keychain is open again.
        if (c.atNextLaunch == Refuse::Nothing) {
            // The next launch finished the sign-out the keychain refused.
            ASSERT_EQ(keychain->items().size(), 1u);
            EXPECT_TRUE(keychain->items().front().data.empty());
        }

        // A new sign-in is restored again.
        keychain->refuse(Refuse::Nothing);
        // A remembered sign-out must not outlive a new sign-in, or the launch below would throw
        // away a valid session.
        ASSERT_TRUE(signIn(*relaunched, kUser, kPassword)->succeeded());
        relaunched.reset();
        EXPECT_TRUE(launch()->hasSession());
        // The cookie store belongs to the process and not to a manager, so the cookies of this row
        // would otherwise be there in the next.
        clearCookieStore();
    }
}

TEST_F(SessionManagerTest, RemovedOrChangedSessionCookiesArePutBack) {
    pellam::test::LogCapture log;
    auto manager = makeManager();
    ASSERT_TRUE(signIn(*manager, kUser, kPassword)->succeeded());
    const auto account = *manager->currentAccount();
    auto& store = net::CookieStorage::sharedStorage();

    // Nobody asks the manager to act here. It must notice the change in the store by itself, and
    // the main loop has to run for the cookie to come back.
    store.deleteCookie(*storedCookie("Q"));
    ASSERT_TRUE(dispatch::PlainLoop::runUntil(
        [&] { return storedCookie("Q") && storedCookie("Q")->value == account.qCookie(); }, kWait));
    EXPECT_NE(log.text().find("Setting Q Cookie back"), std::string::npos);

    // Copying the stored cookie keeps its domain and path, so setting it replaces T instead of
    // adding a second cookie with the same name.
    net::Cookie changed = *storedCookie("T");
    changed.value = "changed";
    store.setCookie(changed);
    ASSERT_TRUE(dispatch::PlainLoop::runUntil(
        [&] { return storedCookie("T") && storedCookie("T")->value == account.tCookie(); }, kWait));
    EXPECT_NE(log.text().find("Setting T Cookie back"), std::string::npos);
}

// ---- reply forms the service double does not send --------------------------------

class ScriptedSignInTest : public SessionFixture {
  protected:
    // GTEST_SKIP in the base class returns from the base SetUp alone, so this one has to ask
    // whether the test was skipped before it starts a server.
    void SetUp() override {
        SessionFixture::SetUp();
        if (IsSkipped()) return;
        server_ =
            std::make_unique<pellam::test::TestHttpsServer>(std::vector<std::string>{"login.pellam.test"});
        // The token step has one fixed, successful answer: status 0 on the first line, then the
        // token line. The tests vary the cookie step that follows.
        server_->server().Get("/config/pwtoken_get", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("0\r\nziosemail=scripted-token\r\n", "text/plain");
        });
        server_->server().Get("/config/pwtoken_login",
                              [this](const httplib::Request&, httplib::Response& res) {
                                  // The handler runs on a thread of the server while the test
                                  // thread may call reply(), hence the lock.
                                  std::lock_guard lock(mutex_);
                                  // set_header adds a header instead of replacing one of the same
                                  // name, so each cookie goes out in a Set-Cookie header of its
                                  // own.
                                  for (const auto& c : setCookies_) res.set_header("Set-Cookie", c);
                                  res.set_content(body_, "text/plain");
                              });
        // The server has to be running before the settings are written, as they contain its port.
        server_->start();
        // Plain host names, as the shipped settings have them: the connection
        // goes to the loopback port while TLS and cookies see the name.
        pointClientAt(
            {{"signInHost", "login.pellam.test"},
             {"mailWebHost", "mail.pellam.test"},
             {"cookieDomain", ".pellam.test"},
             {"extraCAFile", server_->certificates().caPath.string()},
             {"connectTo", {"login.pellam.test:443:127.0.0.1:" + std::to_string(server_->port())}}});
    }
    // TearDown also runs after a skipped SetUp, when there is no server to stop.
    void TearDown() override {
        if (server_) server_->stop();
        SessionFixture::TearDown();
    }
    // Replaces body and headers under one lock, so a request cannot see the body of one reply with
    // the cookies of another. Call it before the sign-in that is to receive them.
    void reply(std::string body, std::vector<std::string> setCookies) {
        std::lock_guard lock(mutex_);
        body_ = std::move(body);
        setCookies_ = std::move(setCookies);
    }

    std::unique_ptr<pellam::test::TestHttpsServer> server_;
    std::mutex mutex_;  // guards body_ and setCookies_
    std::string body_;
    std::vector<std::string> setCookies_;
};

TEST_F(ScriptedSignInTest, CookieReplyForms) {
    // In the first row the Q value itself contains an equals sign: "Q=qv=1&n=2; Domain=..." must
    // give "qv=1&n=2", so the name ends at the first one and the value at the semicolon. The crumb
    // there is the last line and has no line break after it. The second row has no crumb line,
    // which is no error and gives an empty crumb.
    const struct {
        const char* name;
        std::string body;
        std::vector<std::string> setCookies;
        long code;  // 0: signed in with the values below
        const char* crumb;
        const char* q;
        const char* t;
    } cases[] = {
        {"cookies only in Set-Cookie, body without a final line break",
         "0\ncrumb=glued-crumb",
         {"Q=qv=1&n=2; Domain=.pellam.test; Path=/; Expires=Thu, 01 Jan 2037 00:00:00 GMT",
          "T=tv; Domain=.pellam.test; Path=/"},
         0,
         "glued-crumb",
         "qv=1&n=2",
         "tv"},
        {"no crumb line", "0\nQ=q-only-body\nT=t-only-body\n", {}, 0, "", "q-only-body", "t-only-body"},
        {"Q without T", "0\ncrumb=c\n", {"Q=lonely; Path=/"}, -10001, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reply(c.body, c.setCookies);
        auto manager = makeManager();
        auto delegate = signIn(*manager, kUser, "pw");
        if (c.code != 0) {
            ASSERT_TRUE(delegate->error());
            EXPECT_EQ(delegate->error()->code, c.code);
            // The HTTP exchange itself went well, so the failure comes from the content of the
            // reply: a Q cookie without its T.
            EXPECT_EQ(delegate->error()->httpStatusCode(), 200);
            EXPECT_FALSE(storedCookie("Q"))
                << "a failed sign-in leaves no Q cookie, not even one the reply set";
            continue;
        }
        ASSERT_TRUE(delegate->succeeded());
        const auto account = *manager->currentAccount();
        EXPECT_EQ(account.crumb(), c.crumb);
        EXPECT_EQ(account.qCookie(), c.q);
        EXPECT_EQ(account.tCookie(), c.t);
        EXPECT_EQ(storedCookie("Q")->value, c.q);
        // The session persists, an empty crumb included.
        EXPECT_EQ(restoredAccount(), withoutExemptionCookies(account));
        // Ends the session before the next row. The last row expects no Q cookie in the store, so
        // one left from here would make it fail.
        EXPECT_TRUE(manager->logout().ok());
    }
}

}  // namespace
}  // namespace pellam::session::test
