/*
 * Carries one web-service call from the caller to its callback as a chain of queued jobs, each
 * holding a shared pointer to the call so that it outlives the caller's own reference. The path
 * runs from the network check through reading the cookies, a blocking HTTP request on a priority
 * queue and the reply filter to the callback queue. Failures along the way join the same path as
 * ready-made replies, so the caller has one place to look. The filter's answer then delivers the
 * reply, drops it or starts the chain again from the network check. The callback queue and the
 * triage gate are shared by the whole process.
 */
#include "NERIT/ZPNeritApiCall.h"

#include <chrono>
#include <climits>
#include <cstdint>

#include "DataModel/ContextAccess.h"
#include "NERIT/ZPNeritApiCallFilter.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "NERIT/ZPURLParameterEncoder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JSONReader.h"
#include "platform/foundation/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ServiceHosts.h"

namespace pellam::nerit {

using nlohmann::json;

namespace {

struct ProcessState {
    dispatch::QueuePtr callbackQueue =
        dispatch::Queue::createConcurrent(Bundle::identifier() + kZPNeritCallbackQueueSuffix);
    // At most ten move, flag and delete requests in flight at once.
    dispatch::Semaphore triageGate{10};

    // The queue is bound to its context before processState() hands it out, so no callback can run
    // on it unbound.
    ProcessState() { zorvel_associateSingleManagedObjectContextWithQueue(callbackQueue); }
};

ProcessState& processState() {
    // Never destroyed: requests on pool threads may still pass the gate
    // while the process exits.
    static auto* state = new ProcessState();
    return *state;
}

// The background test must come first: INT16_MIN is negative too and would otherwise end as Low.
// So 2 gives High, 0 Default, -2 Low and -32768 Background.
dispatch::Priority priorityFor(long callPriority) {
    if (callPriority <= INT16_MIN) return dispatch::Priority::Background;
    if (callPriority < 0) return dispatch::Priority::Low;
    if (callPriority > 0) return dispatch::Priority::High;
    return dispatch::Priority::Default;
}

// The member pointer picks Q or T from the session's pair. Each cookie falls back on its own: with
// only Q preloaded, T still comes from the session. A preloaded empty string counts as set.
std::optional<std::string> cookie(const std::optional<std::string>& preloaded, bool preloadedSet,
                                  std::string ZPNeritCookies::*member) {
    if (preloadedSet) return preloaded;
    auto session = ZPNeritEnvironment::current().sessionCookies();
    if (!session) return std::nullopt;
    return (*session).*member;
}

}  // namespace

// The host is read once, here, so a later change of host leaves this call as it is. The closing
// "?" lets a GET append its form directly.
ZPNeritApiCallBase::ZPNeritApiCallBase()
    : serverPrefix_("https://" + net::ServiceHosts::current().mailWebHost +
                    "/hg/controller/controller.php?") {}

std::optional<std::string> ZPNeritApiCallBase::qCookie() const {
    return cookie(preloadedQCookie_, preloadedQCookie_.has_value(), &ZPNeritCookies::q);
}

std::optional<std::string> ZPNeritApiCallBase::tCookie() const {
    return cookie(preloadedTCookie_, preloadedTCookie_.has_value(), &ZPNeritCookies::t);
}

dispatch::QueuePtr ZPNeritApiCallBase::priorityQueue() const {
    return dispatch::Queue::global(priorityFor(callPriority_));
}

std::shared_ptr<ZPNeritApiCall> ZPNeritApiCall::createApiCall() {
    processState();
    // The constructor is protected, which rules out make_shared. The call must be owned by a
    // shared_ptr from the start, since self() relies on it.
    return std::shared_ptr<ZPNeritApiCall>(new ZPNeritApiCall());
}

const dispatch::QueuePtr& ZPNeritApiCall::queue() {
    return processState().callbackQueue;
}

std::shared_ptr<ZPNeritApiCall> ZPNeritApiCall::self() {
    return std::static_pointer_cast<ZPNeritApiCall>(shared_from_this());
}

// Matches the exact action name, so an "Execute" batch does not pass the gate, whatever actions it
// holds.
bool ZPNeritApiCall::isTriageCall(std::string_view action) {
    return action == "MoveMessage" || action == "FlagMessage" || action == "DeleteMessage";
}

json ZPNeritApiCall::clientFailure(const std::string& errorString) {
    return json{{"errorCode", kZPNeritClientErrorCode}, {"errorString", errorString}};
}

json ZPNeritApiCall::parseJSON(std::string_view text) {
    auto read = readJSON(text, kZPNeritMaxReplyBytes);
    if (!read) {
        LOG_WARN("Error when parsing JSON: {}", read.error().description);
        return nullptr;
    }
    return std::move(*read);
}

json ZPNeritApiCall::replyFromBody(std::string_view text) {
    auto read = readJSON(text, kZPNeritMaxReplyBytes);
    if (!read) {
        LOG_WARN("Error when parsing JSON: {}", read.error().description);
        // A reply too large or too deep to take apart says so; any other
        // text is no reply of the service's.
        return clientFailure(read.error().code == kJSONReaderNotJSON ? kZPNeritNotJsonReplyError
                                                                     : read.error().description);
    }
    // Valid JSON is not enough: a 2xx body of [] or "ok" parses, yet becomes a client failure
    // here.
    if (!read->is_object()) return clientFailure(kZPNeritNotJsonReplyError);
    return std::move(*read);
}

std::string ZPNeritApiCall::formForAction(const std::string& action, const json& params) {
    // Null parameters are sent as {}. Either branch yields a temporary, which this reference keeps
    // alive to the end of the function.
    const json& value = params.is_null() ? json::object() : params;
    // Texts that are not UTF-8 are sent with U+FFFD in place of their bad
    // bytes rather than failing the whole call.
    const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    const std::string key = action == "Execute" ? "actions" : "params";
    return std::string("appid=") + kZPNeritAppId + "&ac=" + action + "&" + key + "=" +
           ZPURLParameterEncoder::encodeURLParameter(text).value_or("");
}

void ZPNeritApiCall::invokeAction(const std::string& action, const json& params, ZPNeritApiCallback callback,
                                  bool usePost) {
    auto call = self();
    ZPNeritEnvironment::current().checkReachability(
        [call, action, params, callback = std::move(callback), usePost](bool reachable) mutable {
            if (!reachable) {
                call->invokeCallback(clientFailure(kZPNeritNetworkDownError), action, params,
                                     std::move(callback));
                return;
            }
            call->invokeActionInternal(action, params, std::move(callback), usePost);
        });
}

void ZPNeritApiCall::invokeBatchActions(const json& actions, ZPNeritApiCallback callback) {
    invokeAction("Execute", actions, std::move(callback), true);
}

void ZPNeritApiCall::invokeActionInternal(const std::string& action, const json& params,
                                          ZPNeritApiCallback callback, bool usePost) {
    // Before the cookies, so that a refresh ending in between makes the
    // generation look older than the cookies, never newer.
    cookieGeneration_ = ZPNeritApiCallFilter::sharedInstance().cookieGeneration();
    const auto q = qCookie();
    const auto t = tCookie();
    // One missing cookie is enough to fail the call. This comes before the parameter check, so a
    // call with both faults reports the cookies.
    if (!q || !t) {
        invokeCallback(clientFailure(kZPNeritMissingCookiesError), action, params, std::move(callback));
        return;
    }
    if (!params.is_null() && !params.is_object() && !params.is_array()) {
        invokeCallback(clientFailure(kZPNeritInvalidParamsError), action, params, std::move(callback));
        return;
    }
    // The cookies travel as copies, so a refresh while the job waits cannot change what is sent or
    // part it from the generation noted above.
    priorityQueue()->async([call = self(), action, params, callback = std::move(callback), usePost, q = *q,
                            t = *t] { call->sendRequest(action, params, callback, usePost, q, t); });
}

void ZPNeritApiCall::sendRequest(const std::string& action, const json& params,
                                 const ZPNeritApiCallback& callback, bool usePost, const std::string& q,
                                 const std::string& t) {
    // Held until the reply is handed on, whatever way this job ends.
    std::optional<dispatch::SemaphoreHold> gate;
    // An eleventh triage call blocks its pool thread here, before its request exists, so the wait
    // does not use up the request's timeout.
    if (isTriageCall(action)) gate.emplace(processState().triageGate);

    const std::string form = formForAction(action, params);
    net::HttpRequest request;
    request.method = usePost ? "POST" : "GET";
    request.url = usePost ? serverPrefix() : serverPrefix() + form;
    request.setHeader("Cookie", "Q=" + q + ";T=" + t);
    if (usePost) {
        request.setHeader("Content-Type", "application/x-www-form-urlencoded");
        request.body.assign(form.begin(), form.end());
    }
    // Seconds become whole milliseconds, the rest cut off: 30.0 gives 30000 and 1.2345 gives 1234.
    request.timeout = std::chrono::milliseconds(static_cast<long long>(requestTimeout() * 1000));
    request.maxResponseBytes = kZPNeritMaxReplyBytes;

    // One copy serves both notices, so begin and end reach the same indicator even if the current
    // environment is replaced during the request. The end is queued before the response is
    // examined, so a failed request is balanced too.
    const auto environment = ZPNeritEnvironment::current();
    dispatch::Queue::main()->async(environment.networkActivityDidBegin);
    auto response = net::HttpClient::shared().send(request);
    dispatch::Queue::main()->async(environment.networkActivityDidEnd);

    json result;
    if (!response.ok()) {
        LOG_ERROR("Error occurred when getting the response of {}: {}", action, response.error().description);
        result = clientFailure(response.error().description);
    } else if (response->status >= 200 && response->status <= 299) {
        result = replyFromBody(response->bodyText());
    } else {
        LOG_ERROR("Error occurred when getting the response of {}, http code: {}", action, response->status);
        // Any status outside 200 to 299 lands here with its body unread; a 503 becomes errorCode
        // -10000 with the text "HTTP_503".
        result = clientFailure("HTTP_" + std::to_string(response->status));
    }
    invokeCallback(std::move(result), action, params, callback);
}

// A big folder's replies run to megabytes: the reply is moved along, never copied.
void ZPNeritApiCall::invokeCallback(json result, const std::string& action, const json& params,
                                    ZPNeritApiCallback callback) {
    // The filter may refresh cookies on this thread or wait up to a minute for another call's
    // refresh, so it runs here and not on the callback queue, where it would hold up callbacks.
    priorityQueue()->async([call = self(), result = std::move(result), action, params,
                            callback = std::move(callback)]() mutable {
        auto recovery = ZPNeritCookieRecovery::Refresh;
        // Preloaded cookies are tested first, so such a call can never sign the user out. For a
        // session call sent at generation 0, a first rejection refreshes to generation 1 and sends
        // again; if generation 1 is rejected too and is still the newest, the filter signs out and
        // delivers the error.
        if (call->hasPreloadedCookies()) {
            recovery = ZPNeritCookieRecovery::None;
        } else if (call->resentAfterRefresh_) {
            recovery = ZPNeritCookieRecovery::SignOut;
        }
        const int instruction = ZPNeritApiCallFilter::sharedInstance().interceptCallbackWithResult(
            result, action, params, callback, recovery, call->cookieGeneration_.load());
        // Set before the resend is queued, so the second reply is sure to find it.
        if (instruction == ZPNeritApiCallFilter::kSendAgain) call->resentAfterRefresh_ = true;
        queue()->async([call, instruction, result = std::move(result), action, params,
                        callback = std::move(callback)]() mutable {
            switch (instruction) {
                case ZPNeritApiCallFilter::kDeliver:
                    if (callback) callback(result);
                    break;
                case ZPNeritApiCallFilter::kSendAgain:
                    // Starting over from invokeAction makes the call read the new cookies and
                    // their generation. The callback moves along with it and has not run yet, so
                    // the caller hears only of the later outcome.
                    call->invokeAction(action, params, std::move(callback), true);
                    break;
                // A dropped reply ends here: the callback is released without being run.
                default:
                    break;
            }
        });
    });
}

}  // namespace pellam::nerit
