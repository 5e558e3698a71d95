/*
 * Turns a URL loaded by a web page into a call on the ZI13N facade. The handler takes the load in
 * startLoading, checks the scheme and hands the URL, with its set of space ids, to
 * invokeZI13NWithURL, which splits it, percent-decodes the query, drops a two-character prefix and
 * reads the rest as JSON. The path then picks the facade call; a click or a screen view also needs
 * its space id to be in the set. Whatever comes of it, the page gets the same default response.
 */
#include "mobile_instrumentation/ZI13NBridge.h"

#include <cstdlib>

#include "mobile_instrumentation/ZI13N.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/JSONReader.h"
#include "platform/foundation/Log.h"

namespace pellam::instrumentation {

using nlohmann::json;

namespace {

// A page's event is a few parameters; an address longer than this is no event.
constexpr std::size_t kMaxBridgeJSONBytes = 1024 * 1024;

// The parts are still percent-encoded, as they stood in the URL; a part the URL lacks is empty.
struct BridgeURL {
    std::string scheme;
    std::string path;
    std::string query;
};

// Scheme, path and query of "scheme://authority/path?query#fragment".
BridgeURL splitURL(std::string_view url) {
    BridgeURL parts;
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return parts;
    parts.scheme = url.substr(0, colon);
    std::string_view rest = url.substr(colon + 1);
    // The fragment goes first, so a '#' inside the JSON must arrive percent-encoded or it cuts the
    // query short.
    rest = rest.substr(0, rest.find('#'));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto end = rest.find_first_of("/?");
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    }
    const auto mark = rest.find('?');
    parts.path = rest.substr(0, mark);
    if (mark != std::string_view::npos) parts.query = rest.substr(mark + 1);
    return parts;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts to unsigned char matter: std::tolower is undefined for a negative char other than
    // EOF.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Drops `count` characters (not bytes) of UTF-8 text.
std::string_view dropCharacters(std::string_view text, int count) {
    std::size_t i = 0;
    for (int n = 0; n < count && i < text.size(); ++n) {
        // Steps over one lead byte, then its continuation bytes (10xxxxxx): dropping 2 from "é={}"
        // removes three bytes and leaves "{}".
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(i);
}

// A number's integer value, or a text's leading decimal digits; 0 otherwise.
std::uint32_t integerValue(const json& value) {
    if (value.is_number()) return static_cast<std::uint32_t>(value.get<std::int64_t>());
    if (value.is_string())
        return static_cast<std::uint32_t>(std::strtoll(value.get<std::string>().c_str(), nullptr, 10));
    return 0;
}

// A missing key and a non-object both give null, so lookups can be chained on page JSON of any
// shape.
json entry(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? json() : *it;
}

json linkViews(const json& modules) {
    // No modules, no link views at all (rather than an empty list of them).
    if (!modules.is_array()) return nullptr;
    json links = json::array();
    for (const auto& module : modules) {
        const json name = entry(module, "nm");
        const json moduleLinks = entry(module, "l");
        if (!moduleLinks.is_array()) continue;
        for (const auto& link : moduleLinks) {
            // The link's "k" object is the base, and the names are written over it: module "top"
            // with link {"l":"Home","k":{"x":1}} gives {"x":1,"sec":"top","slk":"Home"}.
            json view = entry(link, "k");
            if (!view.is_object()) view = json::object();
            if (!name.is_null()) view["sec"] = name;
            if (const json text = entry(link, "l"); !text.is_null()) view["slk"] = text;
            links.push_back(std::move(view));
        }
    }
    return links;
}

}  // namespace

bool ZI13NBridge::isZI13N(std::string_view url) {
    return url.starts_with("zi13n://");
}

bool ZI13NBridge::invokeZI13NWithURL(ZI13N& facade, std::string_view url,
                                     const std::set<std::uint32_t>& allowedSpaceids) {
    const BridgeURL parts = splitURL(url);
    // Decoding follows the split, so an encoded '?' or '#' in the JSON is not taken for a
    // delimiter.
    const auto query = percentDecode(parts.query);
    if (!query || query->empty()) return false;
    // What a page hands over: read within the bounds of any reply, since a
    // page's value nested deep enough would take the stack when copied.
    auto read = readJSON(dropCharacters(*query, 2), kMaxBridgeJSONBytes);
    // Unreadable JSON becomes null, which makes the page parameters null and the space id 0.
    const json object = read ? std::move(*read) : json();
    const json pageParams = entry(object, "pp");
    const std::uint32_t spaceid = integerValue(entry(object, "spid"));

    // This event takes nothing from the JSON, though its URL still had to bring a non-empty query
    // to get here.
    if (parts.path != "/p" && parts.path != "/b" && parts.path != "/c") {
        facade.logEventWithSpaceid(kZI13NBridgeEventSpaceid, kZI13NBridgeEventName);
        return true;
    }
    if (allowedSpaceids.count(spaceid) == 0) {
        LOG_WARN("A web page's usage event for space id {} is refused: not one of the configured ones",
                 spaceid);
        return false;
    }
    if (parts.path == "/c")
        facade.logClickWithSpaceid(spaceid, pageParams, entry(object, "ci"));
    else
        facade.logScreenviewWithSpaceid("", spaceid, pageParams, linkViews(entry(object, "mods")));
    return true;
}

bool ZI13NURLSchemeHandler::isAllowed(const json& config) {
    const json value = entry(config, kZI13NConfigOptionAllowRapid);
    // Just the text "1" or the integer 1 will do; true, 1.0 and "01" do not.
    return (value.is_string() && value.get<std::string>() == "1") ||
           (value.is_number_integer() && value.get<std::int64_t>() == 1);
}

std::unique_ptr<ZI13NURLSchemeHandler> ZI13NURLSchemeHandler::createIfAllowed(
    ZI13N& facade, std::set<std::uint32_t> allowedSpaceids) {
    if (!isAllowed(facade.configuration())) return nullptr;
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<ZI13NURLSchemeHandler>(
        new ZI13NURLSchemeHandler(facade, std::move(allowedSpaceids)));
}

bool ZI13NURLSchemeHandler::canInitWithRequest(std::string_view url) {
    // Looser than isZI13N: any letter case passes, and a ':' after the scheme is enough.
    return equalsIgnoringCase(splitURL(url).scheme, kZI13NBridgeScheme);
}

ZI13NBridgeResponse ZI13NURLSchemeHandler::startLoading(std::string_view url) {
    // The result is dropped, so a refused event and a logged one look alike to the page.
    if (canInitWithRequest(url)) ZI13NBridge::invokeZI13NWithURL(facade_, url, allowedSpaceids_);
    return {};
}

}  // namespace pellam::instrumentation
