// Sees every reply of every web-service call before its callback does. A
// reply whose cookies the service rejected (errorCode 401, or 550 with the
// host-correction text twice) makes it refresh the session's cookies
// synchronously and have the call sent again; when the refresh fails the user
// is signed out and the reply dropped, so the caller's callback never runs.
//
// Refreshes are merged: one runs at a time, a call rejected while one runs
// waits for it, and a call whose cookies are older than the last refresh is
// sent again with the current ones without refreshing. A service may retire
// the earlier cookies at every refresh; refreshing once per rejected call
// would then reject the calls resent after the previous refresh, and sign the
// user out while the service is well.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "NERIT/ZPNeritApiCall.h"
#include "platform/dispatch/Mutex.h"

namespace pellam::nerit {

inline constexpr const char* kZPNeritHostCorrectionCookieError =
    "Client.ClientRedirect.HostCorrection; Client.ClientRedirect.HostCorrection";

// What the filter may do about a cookie error of one call.
enum class ZPNeritCookieRecovery {
    Refresh,  // the first cookie error of a call with the session's cookies
    // The call was already sent again after a refresh: unless newer cookies
    // have come since, give up on the session.
    SignOut,
    None,  // the call carried preloaded cookies: nothing to refresh
};

class ZPNeritApiCallFilter {
  public:
    enum Instruction : int {
        kSendAgain = 0,
        kDeliver = 1,
        kDrop = 2,
    };

    static ZPNeritApiCallFilter& sharedInstance();

    // How long a rejected call waits for a refresh another call runs before
    // its reply is delivered as it is. The refresh's own request gives up
    // after 30 s.
    static constexpr std::chrono::seconds kRefreshWaitLimit{60};

    // Only the reply, the recovery and the cookies' generation decide; the
    // rest is for the caller's sake. `cookieGeneration` is what
    // cookieGeneration() said before the call read the cookies it sent; none
    // takes them for the current ones.
    int interceptCallbackWithResult(const nlohmann::json& result, const std::string& action,
                                    const nlohmann::json& params, const ZPNeritApiCallback& callback,
                                    ZPNeritCookieRecovery recovery = ZPNeritCookieRecovery::Refresh,
                                    std::optional<std::uint64_t> cookieGeneration = std::nullopt);

    static bool callbackResultContainsCookieRelatedError(const nlohmann::json& result);
    static int errorCodeInResult(const nlohmann::json& result);

    // Grows when a refresh ends and when the session is given up. A call
    // reads it before the session's cookies, so the number it keeps is never
    // newer than the cookies it sends.
    std::uint64_t cookieGeneration() const;

    // The current cookies were rejected: refreshes on this thread, or waits
    // for the refresh under way; kSendAgain when that worked, else signs out
    // (the one that refreshed) and answers kDrop.
    int instructionAfterRefreshCookies();
    // A file request of the session (an upload, a download) was answered
    // HTTP 401 with the cookies of `cookieGeneration`: the same merged
    // refresh as for a call's rejected cookies. kSendAgain when newer
    // cookies are in place and the request may go once more.
    int instructionAfterRejectedFileRequest(std::uint64_t cookieGeneration);
    // Asks the application, on the main queue, to end the session.
    void loggoutCurrentUserAndShowLoginScreen() const;

  private:
    ZPNeritApiCallFilter() = default;

    // What to do about cookies of `rejected`'s generation that the service refused.
    int instructionAfterRejectedCookies(ZPNeritCookieRecovery recovery, std::uint64_t rejected);

    mutable Mutex mutex_;
    std::condition_variable refreshEnded_;
    std::uint64_t generation_ GUARDED_BY(mutex_) = 0;
    // The generation the latest failed refresh or given-up session began:
    // cookies older than it belong to a session that has ended.
    std::uint64_t sessionEndedAt_ GUARDED_BY(mutex_) = 0;
    bool refreshing_ GUARDED_BY(mutex_) = false;
};

}  // namespace pellam::nerit
