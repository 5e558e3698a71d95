/*
 * Moves the account in memory, its keychain copy and the cookies in the shared store through
 * sign-in, refresh, restore and sign-out. A transition lock makes these changes take turns, while
 * a second, briefly held lock lets readers copy the account without waiting for the keychain. A
 * refresh makes its network call with neither lock held and then compares a generation number to
 * learn whether its session is still the current one. A separate keeper remembers the last Q and T
 * and checks them on its own queue whenever the store reports a change.
 */
#include "session/ZSMSessionManager.h"

#include <functional>

#include "platform/foundation/Log.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/ServiceHosts.h"
#include "session/ZSMCookieCrumbRequester.h"

namespace pellam::session {

namespace {

constexpr const char* kQCookieName = "Q";
constexpr const char* kTCookieName = "T";

// A session cookie of the cookie domain that covers the mail and sign-in hosts.
net::Cookie sessionCookie(const std::string& name, const std::string& value) {
    net::Cookie cookie;
    cookie.name = name;
    cookie.value = value;
    cookie.domain = net::ServiceHosts::current().cookieDomain;
    cookie.path = "/";
    return cookie;
}

net::CookieStorage& cookieStore() {
    return net::CookieStorage::sharedStorage();
}

}  // namespace

// The Q and T cookies last put into the store, and the queue on which the
// store's changes are checked against them.
struct ZSMSessionManager::CookieKeeper {
    // Set once by the manager's constructor before the observer exists, so it is read without the
    // mutex.
    dispatch::QueuePtr queue;
    Mutex mutex;
    std::optional<net::Cookie> q GUARDED_BY(mutex);
    std::optional<net::Cookie> t GUARDED_BY(mutex);

    // Keeps a new pair and makes the store's change under the lock a check
    // holds throughout: a check that read the old pair cannot put it back
    // after the new one is in (a refresh's reply stores its cookies first,
    // and that change starts a check).
    void keep(std::optional<net::Cookie> newQ, std::optional<net::Cookie> newT,
              const std::function<void()>& changeStore) {
        MutexLock lock(mutex);
        q = std::move(newQ);
        t = std::move(newT);
        // Runs with the mutex held. The check that this change triggers is only queued by the
        // observer, so it waits for the lock on its own turn and not inside this call.
        changeStore();
    }

    // Puts a kept cookie back when the store no longer holds one of that name
    // with the kept value. Setting it back changes the store again; that
    // check then finds both in place.
    void check() {
        MutexLock lock(mutex);
        const std::optional<net::Cookie> keptQ = q, keptT = t;
        // With nothing kept, as after a sign-out, the store is left alone; otherwise the deleted
        // cookies would come back.
        if (!keptQ && !keptT) return;
        bool qSeen = false, tSeen = false;
        for (const auto& cookie : cookieStore().cookies()) {
            // Name and value must both match. If Q was kept as "a" and the store now holds Q as
            // "b", qSeen stays false and "a" is set again below.
            if (keptQ && cookie.name == kQCookieName && cookie.value == keptQ->value) qSeen = true;
            if (keptT && cookie.name == kTCookieName && cookie.value == keptT->value) tSeen = true;
            if (qSeen && tSeen) break;
        }
        if (keptQ && !qSeen) {
            LOG_INFO("Setting Q Cookie back");
            cookieStore().setCookie(*keptQ);
        }
        if (keptT && !tSeen) {
            LOG_INFO("Setting T Cookie back");
            cookieStore().setCookie(*keptT);
        }
    }
};

std::vector<std::string> ZSMSessionManager::sessionCookieNames() {
    std::vector<std::string> names = {kQCookieName, kTCookieName};
    // Taken from the list beside the cookie requester, so a name added there is covered here too.
    for (const char* name : kZSMExemptionCookieNames) names.emplace_back(name);
    return names;
}

ZSMSessionManager& ZSMSessionManager::sharedInstance() {
    // The static pointer is set up once even when several threads come first together. Releasing
    // the object means it is not destroyed at exit, so late callers still find it.
    static ZSMSessionManager* manager =
        createWithAccountInfoRepository(std::make_shared<ZSMAccountInfoRepositoryWithKeychain>(
                                            std::make_shared<keychain::SecretServiceKeychain>()))
            .release();
    return *manager;
}

std::unique_ptr<ZSMSessionManager> ZSMSessionManager::createWithAccountInfoRepository(
    std::shared_ptr<AccountInfoRepository> repository) {
    auto connectionWrapperFactory = std::make_shared<ZSMConnectionWrapperFactory>();
    auto errorCreator = std::make_shared<ZSMAuthenticationErrorCreator>();
    auto tokenRequesterFactory =
        std::make_shared<ZSMTokenRequesterFactory>(connectionWrapperFactory, errorCreator);
    auto cookieCrumbRequesterFactory =
        std::make_shared<ZSMCookieCrumbRequesterFactory>(connectionWrapperFactory, errorCreator);
    auto loginServiceFactory =
        std::make_shared<ZSMLoginServiceFactory>(tokenRequesterFactory, cookieCrumbRequesterFactory);
    // The refresh gets a requester of its own, apart from those a sign-in creates. Its delegate is
    // null because the answer comes back as a return value.
    auto refreshService = std::make_shared<ZSMRefreshService>(
        std::make_unique<ZSMCookieCrumbRequester>(connectionWrapperFactory, errorCreator, nullptr));
    return std::make_unique<ZSMSessionManager>(std::move(repository), std::move(loginServiceFactory),
                                               std::move(refreshService));
}

ZSMSessionManager::ZSMSessionManager(std::shared_ptr<AccountInfoRepository> accountInfoRepository,
                                     std::shared_ptr<LoginServiceFactory> loginServiceFactory,
                                     std::shared_ptr<RefreshService> refreshService)
    : accountInfoRepository_(std::move(accountInfoRepository)),
      loginServiceFactory_(std::move(loginServiceFactory)),
      refreshService_(std::move(refreshService)),
      errorCreator_(std::make_shared<ZSMAuthenticationErrorCreator>()),
      cookieKeeper_(std::make_shared<CookieKeeper>()) {
    // Must come before the observer is added, which reads the queue as soon as a change is
    // reported.
    cookieKeeper_->queue = currentQueueOrMain();
    // The observer holds the keeper weakly, so neither it nor a check still in the queue keeps the
    // keeper alive once the manager is gone.
    std::weak_ptr<CookieKeeper> keeper = cookieKeeper_;
    cookieObserver_ = NotificationCenter::defaultCenter().addObserver(
        net::kCookiesChangedNotification, &cookieStore(), [keeper](const Notification&) {
            // Always later, on the keeper's queue: a change made while the
            // pair is being set must not see it half set.
            auto held = keeper.lock();
            if (!held) return;
            held->queue->async([keeper] {
                if (auto k = keeper.lock()) k->check();
            });
        });
}

ZSMSessionManager::~ZSMSessionManager() {
    // A check already queued may still run after this; it finds the weak pointer empty and does
    // nothing.
    NotificationCenter::defaultCenter().removeObserver(cookieObserver_);
}

// ---- sign-in ---------------------------------------------------------------

void ZSMSessionManager::loginWithDelegate(std::weak_ptr<SessionManagerLoginDelegate> delegate,
                                          const std::string& username, const std::string& password) {
    // The delegate of a sign-in in flight stays the one that hears its end.
    if (busy_) return;
    loginDelegate_ = std::move(delegate);
    if (auto d = loginDelegate_.lock()) d->loginDidBegin();
    // Must be set before the sign-in starts: an empty user name or password fails inside
    // loginWithUsername, and that callback clears the flag. Set afterwards, it would stay true and
    // block later sign-ins.
    busy_ = true;
    LOG_INFO("Sign-in started");
    loginService_ = loginServiceFactory_->createWithLoginServiceDelegate(this);
    loginService_->loginWithUsername(username, password);
}

void ZSMSessionManager::loginServiceDidSucceedWithAccount(LoginService&, const ZSMAccountInfo& account) {
    busy_ = false;
    LOG_INFO("Sign-in succeeded");
    // No generation is passed, so the account is taken unconditionally and a refresh still under
    // way becomes stale.
    applyAccount(account, std::nullopt);
    // Told last, when the account and cookies are in place. If the screen has gone by now, the
    // sign-in still counts.
    if (auto d = loginDelegate_.lock()) d->loginDidSucceed();
}

void ZSMSessionManager::loginServiceDidFailWithError(LoginService&, const SessionError& error) {
    busy_ = false;
    LOG_WARN("Sign-in failed: {} {}", error.domain, error.code);
    clearQTCookies();
    if (auto d = loginDelegate_.lock()) d->loginDidFailWithError(error);
}

// Returns false only for a stale refresh. For example, a refresh reads generation 4 and a sign-out
// makes it 5: 4 differs from 5, so the account is dropped, and as there is no current account the
// Q and T cookies are cleared. Had a new sign-in made it 5, the cookies would be left to that
// session.
bool ZSMSessionManager::applyAccount(const ZSMAccountInfo& account, std::optional<std::uint64_t> generation) {
    // Held to the end, so a sign-out cannot slip in between the account, the keychain and the
    // cookies.
    MutexLock transition(transitionMutex_);
    bool stale = false, signedOut = false;
    {
        MutexLock lock(accountMutex_);
        stale = generation && *generation != generation_;
        if (stale) {
            signedOut = !currentAccount_;
        } else {
            currentAccount_ = account;
            // A refresh carries on the same session, so it leaves the number as it is.
            if (!generation) ++generation_;
        }
    }
    if (stale) {
        // The reply stored its cookies on the way in; after a sign-out they
        // must not outlive the session.
        if (signedOut) clearQTCookies();
        return false;
    }
    // A failed save is only logged: the session goes on in memory and with its cookies, but the
    // keychain does not have this account.
    if (!accountInfoRepository_->saveAccountInfoToRepository(account))
        LOG_ERROR("The account could not be saved to the keychain");
    saveQCookieAndTCookie(account.qCookie(), account.tCookie());
    saveExemptionCookies(account.exemptionCookies());
    return true;
}

// ---- refresh, restore, sign-out ---------------------------------------------

SessionResult<ZSMAccountInfo> ZSMSessionManager::refreshWithError() {
    std::optional<ZSMAccountInfo> account;
    std::uint64_t generation = 0;
    {
        MutexLock lock(accountMutex_);
        // Account and generation are copied under one lock, so the number belongs to exactly this
        // account.
        account = currentAccount_;
        generation = generation_;
    }
    // Nothing to refresh from is a failure: taken as a success, the caller
    // would send its call again and again.
    if (!account || account->token().empty() || account->userID().empty()) {
        LOG_WARN("No session to refresh the cookies of");
        return errorCreator_->authenticationErrorWithCode(0);
    }
    // No lock is held during this blocking call, so a sign-out or a reader need not wait for the
    // network. The generation check afterwards makes up for that.
    auto refreshed = refreshService_->refreshCookiesForUser(account->userID(), account->token());
    if (!refreshed) {
        LOG_WARN("Refreshing the session cookies failed: {} {}", refreshed.error().domain,
                 refreshed.error().code);
        return refreshed;
    }
    if (!applyAccount(*refreshed, generation)) {
        LOG_WARN("The session ended while its cookies were refreshed");
        return errorCreator_->authenticationErrorWithCode(0);
    }
    LOG_INFO("Session cookies refreshed");
    return refreshed;
}

// More than a question: a successful call replaces the current account, starts a new generation
// and writes the cookies again. When the repository has nothing to restore, the account and
// cookies stay as they were.
bool ZSMSessionManager::hasSession() {
    MutexLock transition(transitionMutex_);
    if (!accountInfoRepository_->restoreFromRepository()) return false;
    auto account = accountInfoRepository_->currentAccount();
    if (!account) return false;
    {
        MutexLock lock(accountMutex_);
        currentAccount_ = account;
        ++generation_;
    }
    saveQCookieAndTCookie(account->qCookie(), account->tCookie());
    saveExemptionCookies(account->exemptionCookies());
    return true;
}

Result<void> ZSMSessionManager::logout() {
    MutexLock transition(transitionMutex_);
    // The result is set aside until the end, so a keychain that refuses does not stop the account
    // and cookies from being dropped.
    auto cleared = accountInfoRepository_->clearRepository();
    {
        MutexLock lock(accountMutex_);
        currentAccount_.reset();
        // Makes a refresh that began before this point stale, so its reply cannot bring the
        // account back.
        ++generation_;
    }
    clearQTCookies();
    if (!cleared) {
        LOG_ERROR("Signed out, but the keychain still holds the account: {} ({})",
                  cleared.error().description, cleared.error().code);
        return cleared;
    }
    LOG_INFO("Signed out");
    return {};
}

void ZSMSessionManager::saveAccountInfo() {
    // Covers both the read and the save. Without it, a sign-out between the two would clear the
    // keychain and this save would then write the old account back.
    MutexLock transition(transitionMutex_);
    if (auto account = currentAccount()) {
        if (!accountInfoRepository_->saveAccountInfoToRepository(*account))
            LOG_ERROR("The account could not be saved to the keychain");
    }
}

std::optional<ZSMAccountInfo> ZSMSessionManager::currentAccount() const {
    MutexLock lock(accountMutex_);
    return currentAccount_;
}

// Changes the account in memory only; the keychain follows with saveAccountInfo, and the cookies
// are not touched.
void ZSMSessionManager::setCurrentAccount(std::optional<ZSMAccountInfo> account) {
    MutexLock lock(accountMutex_);
    currentAccount_ = std::move(account);
}

// ---- cookies -----------------------------------------------------------------

void ZSMSessionManager::saveQCookieAndTCookie(const std::string& q, const std::string& t) {
    net::Cookie qCookie = sessionCookie(kQCookieName, q);
    net::Cookie tCookie = sessionCookie(kTCookieName, t);
    // The keeper gets copies because the lambda still needs both cookies. Capturing by reference
    // works since keep runs the lambda before it returns.
    cookieKeeper_->keep(qCookie, tCookie, [&] {
        cookieStore().setCookie(qCookie);
        cookieStore().setCookie(tCookie);
    });
}

void ZSMSessionManager::saveExemptionCookies(const ZSMAccountInfo::Cookies& cookies) {
    // These are set once and not kept, so a check does not put them back as it does Q and T.
    for (const auto& [name, value] : cookies) cookieStore().setCookie(sessionCookie(name, value));
}

void ZSMSessionManager::clearQTCookies() {
    // Emptying the kept pair in the same step is what makes the deletion last: the check it sets
    // off finds nothing to restore.
    cookieKeeper_->keep(std::nullopt, std::nullopt, [] {
        for (const auto& cookie : cookieStore().cookies())
            if (cookie.name == kQCookieName || cookie.name == kTCookieName)
                cookieStore().deleteCookie(cookie);
    });
}

}  // namespace pellam::session
