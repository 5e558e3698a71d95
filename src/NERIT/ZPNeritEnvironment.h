// What the web-service call needs from the layers around it: the network
// check, the activity indicator, the session's cookies and its refresh and
// the sign-out. The application installs the real ones at start-up; tests
// install doubles. A member left empty at install keeps the built-in
// behaviour described below. The store is not among them: results are
// applied in the calling thread's context of the process's store
// (ZPStoreStack::sharedStack()), which is installed there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Types.h"

namespace pellam::session {
class SessionManager;
}

namespace pellam::nerit {

struct ZPNeritCookies {
    std::string q;
    std::string t;
};

struct ZPNeritEnvironment {
    // Answers once, on a background queue, whether the network is usable.
    // Built in: one look at the kernel's routing table.
    std::function<void(std::function<void(bool reachable)>)> checkReachability;

    // Told on the main queue when a request starts and ends. Built in: nothing.
    std::function<void()> networkActivityDidBegin;
    std::function<void()> networkActivityDidEnd;

    // The signed-in session's Q and T cookies; nothing without a session.
    // Built in (these three): the process's session manager.
    std::function<std::optional<ZPNeritCookies>()> sessionCookies;
    // Refreshes the session's cookies synchronously; nothing when that
    // worked, else a description of what failed.
    std::function<std::optional<std::string>()> refreshSessionCookies;
    // Ends the session and shows the sign-in screen; called on the main
    // queue. Built in: the session manager signs out; the shell installs
    // the full sign-out that also shows the sign-in screen.
    std::function<void()> logoutCurrentUserAndShowLoginScreen;

    // Replaces the installed members by the non-empty ones of `environment`.
    static void install(ZPNeritEnvironment environment);
    // Back to the built-in behaviour of every member.
    static void reset();
    // The session members answered by `manager`, which must outlive its use.
    static ZPNeritEnvironment forSessionManager(session::SessionManager& manager);
    // A copy of what is installed, with the built-ins filled in.
    static ZPNeritEnvironment current();
};

}  // namespace pellam::nerit
