// Sees every reply of every web-service call before its callback does. A
// reply whose cookies the service rejected (errorCode 401, or 550 with the
// host-correction text twice) makes it refresh the session's cookies
// synchronously and have the call sent again; when the refresh fails the user
// is signed out and the reply dropped, so the caller's callback never runs.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "NERIT/ZPNeritApiCall.h"

namespace pellam::nerit {

inline constexpr const char* kZPNeritHostCorrectionCookieError =
    "Client.ClientRedirect.HostCorrection; Client.ClientRedirect.HostCorrection";

// What the filter may do about a cookie error of one call.
enum class ZPNeritCookieRecovery {
    Refresh,  // the first cookie error of a call with the session's cookies
    SignOut,  // the call was already sent again after a refresh: give up on the session
    None,     // the call carried preloaded cookies: nothing to refresh
};

class ZPNeritApiCallFilter {
  public:
    enum Instruction : int {
        kSendAgain = 0,
        kDeliver = 1,
        kDrop = 2,
    };

    static ZPNeritApiCallFilter& sharedInstance();

    // Only the reply and the recovery decide; the rest is for the caller's sake.
    int interceptCallbackWithResult(const nlohmann::json& result, const std::string& action,
                                    const nlohmann::json& params, const ZPNeritApiCallback& callback,
                                    ZPNeritCookieRecovery recovery = ZPNeritCookieRecovery::Refresh) const;

    static bool callbackResultContainsCookieRelatedError(const nlohmann::json& result);
    static int errorCodeInResult(const nlohmann::json& result);

    // Refreshes on this thread; kSendAgain when that worked, else signs out
    // and answers kDrop.
    int instructionAfterRefreshCookies() const;
    // Asks the application, on the main queue, to end the session.
    void loggoutCurrentUserAndShowLoginScreen() const;

  private:
    ZPNeritApiCallFilter() = default;
};

}  // namespace pellam::nerit
