#include "NERIT/ZPNeritApiCallFilter.h"

#include "NERIT/ZPNeritEnvironment.h"
#include "NERIT/ZPNeritResultParser.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"

namespace pellam::nerit {

using nlohmann::json;

namespace {

// The reply as it may be logged: the web-service session id is a credential.
std::string loggable(const json& result) {
    json copy = result;
    if (copy.is_object() && copy.contains("wssid")) copy["wssid"] = "<hidden>";
    return copy.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

ZPNeritApiCallFilter& ZPNeritApiCallFilter::sharedInstance() {
    // Never destroyed: a reply may still pass it on a pool thread while the
    // process exits.
    static auto* filter = new ZPNeritApiCallFilter();
    return *filter;
}

int ZPNeritApiCallFilter::errorCodeInResult(const json& result) {
    return ZPNeritResultParser::errorCodeForResult(result);
}

bool ZPNeritApiCallFilter::callbackResultContainsCookieRelatedError(const json& result) {
    const int code = errorCodeInResult(result);
    if (code == 401) return true;
    if (code != 550 || !result.is_object()) return false;
    auto text = result.find("errorString");
    return text != result.end() && text->is_string() &&
           text->get_ref<const std::string&>() == kZPNeritHostCorrectionCookieError;
}

int ZPNeritApiCallFilter::interceptCallbackWithResult(const json& result, const std::string& action,
                                                      const json& /*params*/,
                                                      const ZPNeritApiCallback& /*callback*/,
                                                      ZPNeritCookieRecovery recovery) const {
    if (errorCodeInResult(result) == 0) return kDeliver;
    LOG_ERROR("ERROR in Nerit API response ({}):\n{}\n", action, loggable(result));
    if (!callbackResultContainsCookieRelatedError(result)) return kDeliver;
    switch (recovery) {
        case ZPNeritCookieRecovery::Refresh:
            return instructionAfterRefreshCookies();
        case ZPNeritCookieRecovery::SignOut:
            // Fresh cookies were rejected too: the session is of no use, but
            // the caller still hears that its call failed.
            LOG_ERROR("Cookies rejected again after a refresh; signing out");
            loggoutCurrentUserAndShowLoginScreen();
            return kDeliver;
        case ZPNeritCookieRecovery::None:
            return kDeliver;
    }
    return kDeliver;
}

int ZPNeritApiCallFilter::instructionAfterRefreshCookies() const {
    auto refresh = ZPNeritEnvironment::current().refreshSessionCookies;
    if (auto error = refresh()) {
        LOG_ERROR("Error in Cookies refresh: {}", *error);
        loggoutCurrentUserAndShowLoginScreen();
        return kDrop;
    }
    return kSendAgain;
}

void ZPNeritApiCallFilter::loggoutCurrentUserAndShowLoginScreen() const {
    auto logout = ZPNeritEnvironment::current().logoutCurrentUserAndShowLoginScreen;
    dispatch::Queue::main()->async(std::move(logout));
}

}  // namespace pellam::nerit
