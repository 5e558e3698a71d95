// One call of the mail web service. The caller names the action, hands the
// parameters (a JSON object or array; null for none) and a callback; the call
// checks the network, attaches the session's Q and T cookies, posts
//   appid=iosMobile&ac=<action>&params=<percent-encoded JSON>
// to the controller URL, and turns every failure on the way into a reply of
// the service's own shape, {"errorCode": -10000, "errorString": text}. Every
// reply passes the reply filter before the callback sees it, so a rejected
// cookie is refreshed and the call sent once more without the caller knowing.
//
// Queues: the request and the filter run on the global queue of the call's
// priority; callbacks run on the concurrent ".NERITCallback" queue; the
// activity indicator is told on the main queue. At most ten move, flag and
// delete requests are in flight at once in the whole process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/dispatch/Dispatch.h"

namespace pellam::nerit {

// A reply as the callback receives it: the service's envelope or a client
// failure. Never null from a real call.
using ZPNeritApiCallback = std::function<void(const nlohmann::json& reply)>;

inline constexpr int kZPNeritClientErrorCode = -10000;
inline constexpr const char* kZPNeritNetworkDownError = "Network is down";
inline constexpr const char* kZPNeritMissingCookiesError = "Q/T cookies are nil";
inline constexpr const char* kZPNeritInvalidParamsError = "params should be either NSArray or NSDictionary";
// A 2xx reply that is not a JSON object (an error page, a captive portal, a
// cut-off body) must never read as success.
inline constexpr const char* kZPNeritNotJsonReplyError = "Reply is not a JSON object";
// Far above a check of a hundred messages with their bodies; a reply beyond
// it is broken or hostile and is not read.
inline constexpr std::size_t kZPNeritMaxReplyBytes = 64 * 1024 * 1024;
inline constexpr const char* kZPNeritCallbackQueueSuffix = ".NERITCallback";
inline constexpr const char* kZPNeritAppId = "iosMobile";

class ZPNeritApiCallBase : public std::enable_shared_from_this<ZPNeritApiCallBase> {
  public:
    ZPNeritApiCallBase();
    virtual ~ZPNeritApiCallBase() = default;
    ZPNeritApiCallBase(const ZPNeritApiCallBase&) = delete;
    ZPNeritApiCallBase& operator=(const ZPNeritApiCallBase&) = delete;

    // "https://<mail web host>/hg/controller/controller.php?"
    const std::string& serverPrefix() const { return serverPrefix_; }
    void setServerPrefix(std::string prefix) { serverPrefix_ = std::move(prefix); }
    double requestTimeout() const { return requestTimeout_; }
    void setRequestTimeout(double seconds) { requestTimeout_ = seconds; }
    // The global queue priority: 2 high, 0 default, -2 low, INT16_MIN background.
    long callPriority() const { return callPriority_; }
    void setCallPriority(long priority) { callPriority_ = priority; }

    // Cookies sent instead of the session's, for calls that go out after the
    // session has ended. Such calls are never refreshed.
    const std::optional<std::string>& preloadedQCookie() const { return preloadedQCookie_; }
    const std::optional<std::string>& preloadedTCookie() const { return preloadedTCookie_; }
    void setPreloadedQCookie(std::optional<std::string> q) { preloadedQCookie_ = std::move(q); }
    void setPreloadedTCookie(std::optional<std::string> t) { preloadedTCookie_ = std::move(t); }
    bool hasPreloadedCookies() const { return preloadedQCookie_ || preloadedTCookie_; }

    // The preloaded cookie when set, else the session's; none without either.
    std::optional<std::string> qCookie() const;
    std::optional<std::string> tCookie() const;

    dispatch::QueuePtr priorityQueue() const;

  private:
    std::string serverPrefix_;
    double requestTimeout_ = 30.0;
    long callPriority_ = 0;
    std::optional<std::string> preloadedQCookie_;
    std::optional<std::string> preloadedTCookie_;
};

class ZPNeritApiCall : public ZPNeritApiCallBase {
  public:
    // A new call with the default settings; the first one also makes the
    // process's callback queue and triage gate.
    static std::shared_ptr<ZPNeritApiCall> createApiCall();
    // The ".NERITCallback" queue every callback runs on.
    static const dispatch::QueuePtr& queue();

    // Returns at once; `callback` (may be empty) later gets the reply.
    virtual void invokeAction(const std::string& action, const nlohmann::json& params,
                              ZPNeritApiCallback callback, bool usePost = true);
    // The same without asking about the network first.
    void invokeActionInternal(const std::string& action, const nlohmann::json& params,
                              ZPNeritApiCallback callback, bool usePost = true);
    // Several actions in one "Execute" request, their array under "actions".
    void invokeBatchActions(const nlohmann::json& actions, ZPNeritApiCallback callback);

    // Every reply of the call ends here: through the reply filter, then to
    // the callback on the callback queue (or sent again, or dropped).
    void invokeCallback(nlohmann::json result, const std::string& action, const nlohmann::json& params,
                        ZPNeritApiCallback callback);

    static bool isTriageCall(std::string_view action);
    // A parsed reply text; null when the text is not JSON, or larger or
    // deeper than any reply of the service.
    static nlohmann::json parseJSON(std::string_view text);
    // The reply a 2xx body gives the callback: the service's envelope, or
    // the client failure that says why the body is none.
    static nlohmann::json replyFromBody(std::string_view text);
    static nlohmann::json clientFailure(const std::string& errorString);

    // The form of one request: "appid=iosMobile&ac=<action>&<key>=<value>".
    static std::string formForAction(const std::string& action, const nlohmann::json& params);

  protected:
    ZPNeritApiCall() = default;

  private:
    std::shared_ptr<ZPNeritApiCall> self();
    void sendRequest(const std::string& action, const nlohmann::json& params,
                     const ZPNeritApiCallback& callback, bool usePost, const std::string& q,
                     const std::string& t);

    // Set once the call has been sent again after a cookie refresh; a second
    // cookie error of cookies still the newest then fails the call instead of
    // refreshing once more.
    std::atomic<bool> resentAfterRefresh_ = false;
    // The reply filter's cookie generation when the call last read the
    // cookies it sent: a rejection of cookies older than the last refresh
    // needs no refresh of its own.
    std::atomic<std::uint64_t> cookieGeneration_ = 0;
};

}  // namespace pellam::nerit
