/*
 * Holds the process's single set of hooks for the web-service call, behind a mutex. The set starts
 * as the built-ins; install() lays non-empty members over it, reset() puts all the built-ins back,
 * and current() hands out a copy, so the hooks run without the lock held. The built-in session
 * hooks go through forSessionManager(), which ties them to one manager.
 */
#include "NERIT/ZPNeritEnvironment.h"

#include <mutex>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/net/Reachability.h"
#include "session/ZSMSessionManager.h"

namespace pellam::nerit {

namespace {

ZPNeritEnvironment builtIn() {
    ZPNeritEnvironment e;
    e.checkReachability = [](std::function<void(bool)> answer) {
        // The check runs off the caller's thread; a status that cannot be read answers false, the
        // same as no network.
        dispatch::Queue::global()->async([answer = std::move(answer)] {
            net::NetlinkReachabilitySource source;
            auto status = source.currentStatus();
            answer(status.ok() && status.value() != net::NetworkStatus::NotReachable);
        });
    };
    // Empty lambdas, not empty functions: calling an empty std::function throws.
    e.networkActivityDidBegin = [] {};
    e.networkActivityDidEnd = [] {};
    // Looked up at first use only: the process's manager opens the keychain.
    e.sessionCookies = [] {
        return ZPNeritEnvironment::forSessionManager(session::ZSMSessionManager::sharedInstance())
            .sessionCookies();
    };
    e.refreshSessionCookies = [] {
        return ZPNeritEnvironment::forSessionManager(session::ZSMSessionManager::sharedInstance())
            .refreshSessionCookies();
    };
    e.logoutCurrentUserAndShowLoginScreen = [] {
        ZPNeritEnvironment::forSessionManager(session::ZSMSessionManager::sharedInstance())
            .logoutCurrentUserAndShowLoginScreen();
    };
    return e;
}

std::mutex environmentMutex;  // guards installed()
ZPNeritEnvironment& installed() {
    static ZPNeritEnvironment environment = builtIn();
    return environment;
}

// An empty source leaves the target as it was: installing forSessionManager(m) replaces the three
// session hooks and keeps the network and activity ones.
template <typename F>
void take(F& into, F& from) {
    if (from) into = std::move(from);
}

}  // namespace

void ZPNeritEnvironment::install(ZPNeritEnvironment e) {
    std::lock_guard lock(environmentMutex);
    auto& to = installed();
    take(to.checkReachability, e.checkReachability);
    take(to.networkActivityDidBegin, e.networkActivityDidBegin);
    take(to.networkActivityDidEnd, e.networkActivityDidEnd);
    take(to.sessionCookies, e.sessionCookies);
    take(to.refreshSessionCookies, e.refreshSessionCookies);
    take(to.logoutCurrentUserAndShowLoginScreen, e.logoutCurrentUserAndShowLoginScreen);
}

ZPNeritEnvironment ZPNeritEnvironment::forSessionManager(session::SessionManager& manager) {
    ZPNeritEnvironment e;
    // Holds the manager by reference without owning it, and asks for the account at each call, so
    // a later sign-in is seen without a new install.
    e.sessionCookies = [&manager]() -> std::optional<ZPNeritCookies> {
        auto account = manager.currentAccount();
        if (!account) return std::nullopt;
        return ZPNeritCookies{account->qCookie(), account->tCookie()};
    };
    e.refreshSessionCookies = [&manager]() -> std::optional<std::string> {
        auto refreshed = manager.refreshWithError();
        // The sense flips here: success gives no value, and a value is the failure text.
        if (refreshed) return std::nullopt;
        return refreshed.error().description;
    };
    // Signed out either way; a keychain that refused the clear is logged by the session.
    e.logoutCurrentUserAndShowLoginScreen = [&manager] { (void)manager.logout(); };
    return e;
}

void ZPNeritEnvironment::reset() {
    std::lock_guard lock(environmentMutex);
    installed() = builtIn();
}

ZPNeritEnvironment ZPNeritEnvironment::current() {
    std::lock_guard lock(environmentMutex);
    return installed();
}

}  // namespace pellam::nerit
