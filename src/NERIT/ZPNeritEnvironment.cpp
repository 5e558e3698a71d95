#include "NERIT/ZPNeritEnvironment.h"

#include <mutex>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/net/Reachability.h"

namespace pellam::nerit {

namespace {

ZPNeritEnvironment builtIn() {
    ZPNeritEnvironment e;
    e.checkReachability = [](std::function<void(bool)> answer) {
        dispatch::Queue::global()->async([answer = std::move(answer)] {
            net::NetlinkReachabilitySource source;
            auto status = source.currentStatus();
            answer(status.ok() && status.value() != net::NetworkStatus::NotReachable);
        });
    };
    e.networkActivityDidBegin = [] {};
    e.networkActivityDidEnd = [] {};
    e.sessionCookies = [] { return std::optional<ZPNeritCookies>(); };
    e.refreshSessionCookies = [] { return std::optional<std::string>("no session manager is installed"); };
    e.logoutCurrentUserAndShowLoginScreen = [] {
        LOG_ERROR("No sign-out is installed; the session stays as it is");
    };
    e.currentStoreContext = [] { return std::shared_ptr<ZPNeritStoreContext>(); };
    return e;
}

std::mutex environmentMutex;  // guards installed()
ZPNeritEnvironment& installed() {
    static ZPNeritEnvironment environment = builtIn();
    return environment;
}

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
    take(to.currentStoreContext, e.currentStoreContext);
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
