// Instrumentation from web content: a page loads a URL of the "zi13n"
// scheme whose path says what to log ("/p" and "/b" a screen view with link
// views, "/c" a click, anything else the plain event "js event") and whose
// query is two characters of prefix and a JSON object with the space id
// ("spid"), page parameters ("pp"), click info ("ci") and modules of links
// ("mods").
//
// The bridge is off unless the configuration's "allowrapid" is "1", and the
// application leaves it off. When on, the handler belongs to the sidebar
// browser's web profile only, never to a view that shows mail content: a
// mail could otherwise log whatever it liked under the app's name. Each load
// is answered at once with an empty 204, so the page never sees a load
// that stays open, and only the space ids the owner configured are logged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pellam::instrumentation {

class ZI13N;

inline constexpr const char* kZI13NBridgeScheme = "zi13n";
// The plain event of any other path, and the space id it is logged in.
inline constexpr const char* kZI13NBridgeEventName = "js event";
inline constexpr std::uint32_t kZI13NBridgeEventSpaceid = 1234;

class ZI13NBridge {
  public:
    // True when the text begins with "zi13n://", exactly so.
    static bool isZI13N(std::string_view url);
    // Logs what the URL describes through `facade`; true when it logged.
    // Nothing is logged for a URL without a usable query, nor for a space
    // id outside `allowedSpaceids`.
    static bool invokeZI13NWithURL(ZI13N& facade, std::string_view url,
                                   const std::set<std::uint32_t>& allowedSpaceids);
};

// What a web profile's handler for the scheme answers a load with.
struct ZI13NBridgeResponse {
    int status = 204;
    std::string mimeType = "text/plain";
    std::string body;
};

class ZI13NURLSchemeHandler {
  public:
    // A handler when the facade's configuration has "allowrapid" equal to
    // "1"; none otherwise. `facade` outlives the handler.
    static std::unique_ptr<ZI13NURLSchemeHandler> createIfAllowed(ZI13N& facade,
                                                                  std::set<std::uint32_t> allowedSpaceids);
    static bool isAllowed(const nlohmann::json& config);

    // True for a URL of the scheme, in any case.
    static bool canInitWithRequest(std::string_view url);
    // Logs what the load describes and answers it: always an empty 204.
    ZI13NBridgeResponse startLoading(std::string_view url);

  private:
    ZI13NURLSchemeHandler(ZI13N& facade, std::set<std::uint32_t> allowedSpaceids)
        : facade_(facade), allowedSpaceids_(std::move(allowedSpaceids)) {}

    ZI13N& facade_;
    const std::set<std::uint32_t> allowedSpaceids_;
};

}  // namespace pellam::instrumentation
