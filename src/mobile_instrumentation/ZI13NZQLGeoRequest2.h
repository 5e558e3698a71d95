// One POST to the query service for the uploader: the service's fixed query
// parameters and a millisecond time stamp beside the caller's, the scheme
// and environment from the configuration, the form body with the
// component's user agent, and the explicit contextual cookies.
//
// Its cookies are only those: the request never touches the process's
// cookie store, so the mail session's cookies cannot ride along to the
// analytics host, and nothing the query service sets lands in the store.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Types.h"

namespace pellam::instrumentation {

// What one upload needs to know of the facade, read when it starts.
struct ZI13NUploadSettings {
    nlohmann::json config = nlohmann::json::object();
    std::string userAgent;
    nlohmann::json cookieJarContext;  // cookie name → value; only text values are sent
    bool consoleLogging = false;
    // The delegate's dataUploaded, when there is a delegate.
    std::function<void(const std::string&)> dataUploaded;
};

struct ZI13NPostResult {
    long status = 0;             // 0 when nothing came back
    std::string body;            // the reply text
    std::optional<Error> error;  // a transport failure
};

inline constexpr std::chrono::seconds kZI13NRequestTimeout{10};

class ZI13NZQLGeoRequest2 {
  public:
    // Builds the URL and posts; returns when the request has finished or
    // failed. The port is not used: the URL never carries one.
    ZI13NPostResult fetchDataWithHost(const std::string& host, int port, const std::string& endpoint,
                                      const std::map<std::string, std::string>& params,
                                      const std::string& body, const ZI13NUploadSettings& settings,
                                      std::chrono::milliseconds timeout = kZI13NRequestTimeout);

    ZI13NPostResult post(const std::string& url, const std::string& body, const ZI13NUploadSettings& settings,
                         std::chrono::milliseconds timeout = kZI13NRequestTimeout);

    // "https://" or "http://", host, endpoint and query as the request
    // sends them, with the time stamp `nowMilliseconds`.
    static std::string urlFor(const std::string& host, const std::string& endpoint,
                              const std::map<std::string, std::string>& params, const nlohmann::json& config,
                              std::int64_t nowMilliseconds);

    // One "name=value" text for each text-valued entry of `context`.
    static void appendContextualCookies(std::vector<std::string>& cookies, const nlohmann::json& context);
};

// Strict URL encoding: only ASCII letters, digits and "-", ".", "_", "~"
// stay as they are; every other byte of the UTF-8 text is percent-encoded.
std::string stringByCorrectlyURLEncoding(std::string_view text);

}  // namespace pellam::instrumentation
