/*
 * Posts one form body to the query service and reports the status and body or the error, without
 * retrying. fetchDataWithHost puts the wall-clock time into the query string through urlFor and
 * hands the finished URL to post. post sets headers and cookies, sends the request, and parses the
 * reply for the log and the dataUploaded callback. The parsed reply does not influence the result,
 * which carries the status for the caller to judge. Settings come in with the call, and nothing is
 * kept between requests.
 */
#include "mobile_instrumentation/ZI13NZQLGeoRequest2.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/JSONReader.h"
#include "platform/foundation/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ServiceHosts.h"

namespace pellam::instrumentation {

namespace {

// The service answers an upload with a line of JSON; a reply beyond this is
// broken or hostile and is neither kept nor read.
constexpr std::size_t kMaxReplyBytes = 1024 * 1024;

}  // namespace

// Serves both the query values and the statement in the body, so a change here alters the two
// together.
std::string stringByCorrectlyURLEncoding(std::string_view text) {
    return percentEncode(text);
}

std::string ZI13NZQLGeoRequest2::urlFor(const std::string& host, const std::string& endpoint,
                                        const std::map<std::string, std::string>& params,
                                        const nlohmann::json& config, std::int64_t nowMilliseconds) {
    // The time stamp pads its milliseconds to three digits: 5007 ms splits into 5 and 7 and must
    // read "5007", not "57". The sorted map gives the parameters a fixed order.
    std::map<std::string, std::string> all = {
        {"debug", "true"},
        {"diagnostics", "true"},
        {"format", "json"},
        {"zhlClient", "app"},
        {"zhlVer", "1"},
        {"zhlBTMS", fmt::format("{}{:03}", nowMilliseconds / 1000, nowMilliseconds % 1000)},
    };
    // The caller's parameters replace defaults of the same name; a configured environment is
    // written after them and so wins over a "zhlEnv" of theirs.
    for (const auto& [key, value] : params) all[key] = value;
    if (auto env = config.find("zqlenv"); env != config.end() && env->is_string()) {
        const auto& value = env->get_ref<const std::string&>();
        all["zhlEnv"] = value == "custom" ? "debug" : value;
    }
    std::string pathAndQuery = endpoint + "?";
    bool first = true;
    for (const auto& [key, value] : all) {
        if (!first) pathAndQuery += "&";
        first = false;
        // Values are encoded but keys are not, so a key must already be fit for a URL.
        pathAndQuery += key + "=" + stringByCorrectlyURLEncoding(value);
    }
    const auto https = config.find("usehttps");
    // The setting is the text "1"; a JSON number 1 or true leaves the scheme at http.
    const bool secure = https != config.end() && https->is_string() && *https == "1";
    return (secure ? "https://" : "http://") + host + pathAndQuery;
}

void ZI13NZQLGeoRequest2::appendContextualCookies(std::vector<std::string>& cookies,
                                                  const nlohmann::json& context) {
    if (!context.is_object()) return;
    for (const auto& [name, value] : context.items())
        if (value.is_string()) cookies.push_back(name + "=" + value.get<std::string>());
}

ZI13NPostResult ZI13NZQLGeoRequest2::fetchDataWithHost(const std::string& host, int /*port*/,
                                                       const std::string& endpoint,
                                                       const std::map<std::string, std::string>& params,
                                                       const std::string& body,
                                                       const ZI13NUploadSettings& settings,
                                                       std::chrono::milliseconds timeout) {
    using namespace std::chrono;
    const auto now = duration_cast<milliseconds>(dispatch::Clock::wallNow().time_since_epoch()).count();
    const std::string url = urlFor(host, endpoint, params, settings.config, now);
    if (settings.consoleLogging) LOG_DEBUG("URI: {}", url);
    return post(url, body, settings, timeout);
}

ZI13NPostResult ZI13NZQLGeoRequest2::post(const std::string& url, const std::string& body,
                                          const ZI13NUploadSettings& settings,
                                          std::chrono::milliseconds timeout) {
    net::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeout = timeout;
    request.body.assign(body.begin(), body.end());
    request.useCookieStore = false;
    request.maxResponseBytes = kMaxReplyBytes;
    request.setHeader("User-Agent", settings.userAgent);
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setHeader("Content-Length", std::to_string(body.size()));
    request.setHeader("Accept", "*/*");
    std::vector<std::string> cookies;
    appendContextualCookies(cookies, settings.cookieJarContext);
    if (!cookies.empty()) {
        std::string header;
        for (const auto& cookie : cookies) header += (header.empty() ? "" : "; ") + cookie;
        request.setHeader("Cookie", header);
        // Their values are secrets of the caller's; their number is all a log may hold.
        if (settings.consoleLogging) LOG_DEBUG("cookies header with {} cookies", cookies.size());
    }

    // The service hosts' settings as every request has them, with the time-out
    // as a bound on the whole request: a reply that trickles in must not hold
    // an upload (or the application's exit) past it.
    const auto hosts = net::ServiceHosts::current();
    net::HttpClientOptions options;
    options.extraCAFile = hosts.extraCAFile;
    options.resolve = hosts.resolve;
    options.connectTo = hosts.connectTo;
    // The shorter bound wins: with a timeout of 30 seconds, a cap of 5 gives 5 and a cap of 60
    // gives 30.
    options.timeoutCap = hosts.requestTimeoutCap ? std::min(*hosts.requestTimeoutCap, timeout) : timeout;
    ZI13NPostResult result;
    auto response = net::HttpClient(options).send(request);
    if (!response) {
        result.error = response.error();
    } else {
        result.status = response->status;
        result.body = response->bodyText();
    }
    // The reply read within bounds, once: a reply nested deeper than any the
    // service sends would take the stack with it when its answer is copied.
    std::optional<nlohmann::json> reply;
    // A reply with an error status is parsed too, and one that cannot be read leaves `reply` empty
    // without turning a 200 into a failure.
    if (!result.error) {
        auto read = readJSON(result.body, kMaxReplyBytes);
        if (read) reply = std::move(*read);
    }
    // Called for failed requests as well, on the posting thread and before post returns, so a slow
    // callback holds up the upload. The answer stays "Error" unless the reply is an object with
    // "query", and is "(null)" when that holds no result.
    if (settings.dataUploaded) {
        std::string answer = "Error";
        if (reply && reply->is_object() && reply->contains("query")) {
            const auto& query = (*reply)["query"];
            // Each level is tested before the next lookup, because operator[] on a const JSON
            // object is undefined for a missing key.
            const bool has = query.is_object() && query.contains("results") && query["results"].is_object() &&
                             query["results"].contains("result");
            answer = has ? jsonSummary(query["results"]["result"]) : "(null)";
            if (has && query["results"]["result"].is_string())
                answer = query["results"]["result"].get<std::string>();
        }
        settings.dataUploaded(fmt::format("Sent to {}.\n\nGot back response: {}.", url, answer));
    }
    // 200 alone counts as success, the same test doUpload makes, so a 204 is logged as a failure
    // here and counts as Failed there.
    if (result.status == 200) {
        if (settings.consoleLogging)
            LOG_DEBUG("Response: {}", reply ? jsonSummary(*reply, result.body.size())
                                            : fmt::format("{} bytes, not JSON", result.body.size()));
    } else {
        LOG_WARN("Query service upload failed: {}",
                 result.error ? result.error->description : fmt::format("HTTP status {}", result.status));
    }
    return result;
}

}  // namespace pellam::instrumentation
