// Set-Cookie header values as a server sends them, into the cookie store and
// back out as the Cookie header of later requests. The first byte picks the
// URL that answered; the rest are header values, one per line.
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/net/Cookie.h"
#include "platform/net/CookieStorage.h"

using namespace pellam::net;

namespace {

struct Origin {
    const char* url;
    const char* host;
    const char* path;
};

constexpr std::array<Origin, 4> kOrigins = {{
    {"https://mail.pellam.test/hg/controller/controller.php", "mail.pellam.test",
     "/hg/controller/controller.php"},
    {"https://login.pellam.test/config/pwtoken_login?src=x", "login.pellam.test", "/config/pwtoken_login"},
    {"http://pellam.test/", "pellam.test", "/"},
    {"https://localhost:8443/a/b/", "localhost", "/a/b/"},
}};

bool hasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

bool domainCovers(const std::string& host, const std::string& domain) {
    if (!domain.starts_with('.')) return domain == host;
    const std::string bare = domain.substr(1);
    return host == bare || (host.size() > bare.size() && host.ends_with(domain));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pellam::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Origin& origin = kOrigins[data[0] % kOrigins.size()];
    const auto input = pellam::fuzz::text(data + 1, size - 1);

    std::vector<std::string> values;
    std::size_t start = 0;
    while (start <= input.size()) {
        const auto at = input.find('\n', start);
        values.emplace_back(
            input.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }

    const auto now = std::chrono::system_clock::now();
    for (const auto& value : values) {
        const auto cookie = parseSetCookie(value, origin.host, origin.path, now);
        if (!cookie) continue;
        pellam::fuzz::require(!cookie->name.empty(), "a cookie without a name");
        // A line break would let the server's text end the Cookie header and
        // start headers of its own in our later requests.
        pellam::fuzz::require(
            !hasLineBreak(cookie->name) && !hasLineBreak(cookie->value) && !hasLineBreak(cookie->path),
            "a line break inside a cookie");
        pellam::fuzz::require(domainCovers(origin.host, cookie->domain), "a cookie for a foreign domain");
        pellam::fuzz::require(cookie->path.starts_with('/'), "a cookie path that is not absolute");
    }

    CookieStorage storage;
    storage.setCookiesFromHeaders(values, origin.url);
    for (const auto& other : kOrigins)
        pellam::fuzz::require(!hasLineBreak(storage.cookieHeaderForURL(other.url)),
                              "a line break in a Cookie header");
    return 0;
}
