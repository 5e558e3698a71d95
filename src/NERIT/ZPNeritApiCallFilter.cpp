#include "NERIT/ZPNeritApiCallFilter.h"

#include "NERIT/ZPNeritEnvironment.h"
#include "NERIT/ZPNeritResultParser.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/JSONReader.h"
#include "platform/foundation/Log.h"
#include "platform/net/HttpClient.h"

namespace pellam::nerit {

using nlohmann::json;

namespace {

constexpr std::size_t kLoggedErrorStringBytes = 200;

// What a log may say of an error reply: its code, its text cut short, and
// its keys, never the rest (the session id is a credential, the data may be
// megabytes of the user's mail).
std::string loggable(const json& result) {
    std::string text = "errorCode " + std::to_string(ZPNeritApiCallFilter::errorCodeInResult(result));
    const auto found = result.is_object() ? result.find("errorString") : result.end();
    if (found != result.end() && found->is_string()) {
        std::string shown = found->get<std::string>();
        if (shown.size() > kLoggedErrorStringBytes) {
            // Cut before a character, not inside one.
            std::size_t cut = kLoggedErrorStringBytes;
            while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
            shown = shown.substr(0, cut) + "...";
        }
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20) c = '?';
        text += ", errorString \"" + shown + "\"";
    }
    return text + "; " + jsonSummary(result);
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
                                                      ZPNeritCookieRecovery recovery,
                                                      std::optional<std::uint64_t> cookieGeneration) {
    if (errorCodeInResult(result) == 0) return kDeliver;
    LOG_ERROR("ERROR in Nerit API response ({}):\n{}\n", action, loggable(result));
    if (!callbackResultContainsCookieRelatedError(result)) return kDeliver;
    // Preloaded cookies outlive the session: there is nothing to refresh.
    if (recovery == ZPNeritCookieRecovery::None) return kDeliver;
    return instructionAfterRejectedCookies(recovery, cookieGeneration.value_or(this->cookieGeneration()));
}

std::uint64_t ZPNeritApiCallFilter::cookieGeneration() const {
    MutexLock lock(mutex_);
    return generation_;
}

int ZPNeritApiCallFilter::instructionAfterRefreshCookies() {
    return instructionAfterRejectedCookies(ZPNeritCookieRecovery::Refresh, cookieGeneration());
}

int ZPNeritApiCallFilter::instructionAfterRejectedFileRequest(std::uint64_t cookieGeneration) {
    LOG_WARN("A file request's cookies were rejected");
    return instructionAfterRejectedCookies(ZPNeritCookieRecovery::Refresh, cookieGeneration);
}

int ZPNeritApiCallFilter::instructionAfterRejectedCookies(ZPNeritCookieRecovery recovery,
                                                          std::uint64_t rejected) {
    MutexLock lock(mutex_);
    const auto until = std::chrono::steady_clock::now() + kRefreshWaitLimit;
    // The rejected cookies are the newest while no refresh has ended since
    // they were read; a refresh under way is waited for rather than raced.
    while (generation_ == rejected && refreshing_) {
        if (refreshEnded_.wait_until(lock.native(), until) == std::cv_status::timeout &&
            generation_ == rejected) {
            // The call fails as it would on a slow network; the session stays.
            LOG_ERROR("Gave up waiting for the cookie refresh of another call");
            return kDeliver;
        }
    }
    // The session those cookies came from has ended: the sign-out has been
    // asked for already and nothing of that session is to be applied.
    if (sessionEndedAt_ > rejected) return kDrop;
    // Cookies newer than the rejected ones are in place.
    if (generation_ > rejected) return kSendAgain;

    if (recovery == ZPNeritCookieRecovery::SignOut) {
        // Fresh cookies were rejected too: the session is of no use, but
        // the caller still hears that its call failed.
        sessionEndedAt_ = ++generation_;
        lock.unlock();
        refreshEnded_.notify_all();
        LOG_ERROR("Cookies rejected again after a refresh; signing out");
        loggoutCurrentUserAndShowLoginScreen();
        return kDeliver;
    }

    refreshing_ = true;
    lock.unlock();
    auto refresh = ZPNeritEnvironment::current().refreshSessionCookies;
    const auto error = refresh();
    lock.lock();
    if (error && net::HttpClient::requestsCancelled()) {
        // Quitting cut the refresh short: that says nothing of the session,
        // which stays for the next start; the call fails as on a dead network.
        refreshing_ = false;
        lock.unlock();
        refreshEnded_.notify_all();
        LOG_WARN("The cookie refresh was cut short by quitting; the session stays");
        return kDeliver;
    }
    ++generation_;
    if (error) sessionEndedAt_ = generation_;
    refreshing_ = false;
    lock.unlock();
    refreshEnded_.notify_all();

    if (error) {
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
