/*
 * Builds the event's URL in the constructor and performs the blocking GET in getSynchronous, which
 * records the outcome in the flags and status. The URL is fixed from construction on, so later
 * changes to switches or custom data do not reach it. Call it off any thread that must not wait
 * for the network.
 */
#include "mobile_instrumentation/TavrelRequest.h"

#include <fmt/format.h>

#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"
#include "platform/net/HttpClient.h"

namespace pellam::instrumentation {

namespace {

constexpr const char* kProtocol = "https";
constexpr const char* kPort = "";

}  // namespace

TavrelRequest::TavrelRequest(const TavrelEvent& event, const TavrelIdentifiers& identifiers,
                             const std::string& host, const std::string& platform,
                             std::chrono::milliseconds timeout)
    : actionId_(event.name()), timeout_(timeout) {
    const std::string deviceParams = fmt::format("{}={}&{}={}&{}={}", "mask_id", "false", "typed_device_id",
                                                 identifiers.deviceID(), "platform", platform);
    url_ = percentEscapeURL(fmt::format("{}://{}{}/app/event?action_id={}&app_id={}&{}", kProtocol, host,
                                        kPort, event.name(), event.appId(), deviceParams));
    // Appended after the escaping above because the custom data is already encoded; escaping it
    // again would turn its "%" signs into "%25".
    if (event.extraParams()) url_ = fmt::format("{}&{}={}", url_, "extra_params", *event.extraParams());
}

std::string TavrelRequest::getSynchronous() {
    net::HttpRequest request;
    request.url = url_;
    request.timeout = timeout_;
    const auto result = net::HttpClient::shared().send(request);
    // No response at all: hasError_ is set and status_ stays 0. An answer other than 200 leaves
    // hasError_ false and is told by status_.
    if (!result) {
        hasError_ = true;
        LOG_WARN("Tavrel event {}: not sent ({})", actionId_, result.error().description);
        return {};
    }
    status_ = result->status;
    responseSuccess_ = status_ == 200;
    if (!responseSuccess_) {
        LOG_WARN("Tavrel event {}: {}", actionId_, responseStatusCodeDescription());
        return {};
    }
    LOG_DEBUG("Tavrel event {}: status 200", actionId_);
    return result->bodyText();
}

std::string TavrelRequest::responseStatusCodeDescription() const {
    return visibleResponseStatusCode(status_);
}

// The exact 404 test has to come before the 400 to 499 range, which would otherwise claim it. A
// 403 gives: status code=403 "client error".
std::string TavrelRequest::visibleResponseStatusCode(long status) {
    const char* reason = "server error";
    if (status == 200)
        reason = "no error";
    else if (status == 404)
        reason = "not found";
    else if (status >= 400 && status < 500)
        reason = "client error";
    else if (status >= 300 && status < 400)
        reason = "redirected";
    return fmt::format("status code={} \"{}\"", status, reason);
}

}  // namespace pellam::instrumentation
