// Set-Cookie header values as a server sends them, into the cookie store and
// back out as the Cookie header of later requests. The first byte picks the
// URL that answered; the rest are header values, one per line.
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/net/Cookie.h"
#include "platform/net/CookieDomain.h"
#include "platform/net/CookieStorage.h"

using namespace pellam::net;

namespace {

// host and path repeat what url says, without port, brackets or query. The parser is given the
// parts and the storage the whole url, so they must agree.
struct Origin {
    const char* url;
    const char* host;
    const char* path;
    bool secure;
};

// The order is part of the input format: the seeds count on 0 being the mail host and 1 the
// sign-in host.
constexpr std::array<Origin, 6> kOrigins = {{
    {"https://mail.pellam.test/hg/controller/controller.php", "mail.pellam.test",
     "/hg/controller/controller.php", true},
    {"https://login.pellam.test/config/pwtoken_login?src=x", "login.pellam.test", "/config/pwtoken_login",
     true},
    {"http://pellam.test/", "pellam.test", "/", false},
    {"https://localhost:8443/a/b/", "localhost", "/a/b/", true},
    {"http://192.168.0.1/x", "192.168.0.1", "/x", false},
    {"https://[::1]/", "::1", "/", true},
}};

bool hasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

// A leading dot means the domain and all hosts below it; without one only the exact host matches.
// ".pellam.test" covers "pellam.test" and "mail.pellam.test" but not "notpellam.test", because the
// suffix compared includes the dot.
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
    // The modulo makes every first byte valid: 7 picks entry 1 of the six.
    const Origin& origin = kOrigins[data[0] % kOrigins.size()];
    const auto input = pellam::fuzz::text(data + 1, size - 1);

    std::vector<std::string> values;
    std::size_t start = 0;
    // With <= a trailing newline still yields a last empty value, and so does empty input: "a\n"
    // gives "a" and "". Only "\n" splits, so a "\r" stays inside its value and reaches the parser.
    while (start <= input.size()) {
        const auto at = input.find('\n', start);
        values.emplace_back(
            input.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }

    const auto now = std::chrono::system_clock::now();
    for (const auto& value : values) {
        const auto cookie = parseSetCookie(value, origin.host, origin.path, origin.secure, now);
        // Refusing a value is a legitimate outcome; the properties below bind only accepted
        // cookies.
        if (!cookie) continue;
        pellam::fuzz::require(!cookie->name.empty(), "a cookie without a name");
        // A line break would let the server's text end the Cookie header and
        // start headers of its own in our later requests.
        pellam::fuzz::require(
            !hasLineBreak(cookie->name) && !hasLineBreak(cookie->value) && !hasLineBreak(cookie->path),
            "a line break inside a cookie");
        pellam::fuzz::require(domainCovers(origin.host, cookie->domain), "a cookie for a foreign domain");
        // domainCovers alone would let ".192.168.0.1" pass for that address, since the part after
        // the dot equals the host. An address has no subdomains, so the domain must be the bare
        // host.
        pellam::fuzz::require(!pellam::net::isIPAddress(origin.host) || cookie->domain == origin.host,
                              "a cookie from an address that reaches other hosts");
        // Only dotted domains are checked, as a cookie without the dot stays with its one host.
        pellam::fuzz::require(
            !cookie->domain.starts_with('.') || !pellam::net::isPublicSuffix(cookie->domain.substr(1)),
            "a cookie for a public suffix that reaches other sites");
        pellam::fuzz::require(origin.secure || !cookie->secure, "a secure cookie from plain http");
        pellam::fuzz::require(cookie->name.size() + cookie->value.size() <= kMaxCookieNameAndValueSize,
                              "a cookie over the size limit");
        pellam::fuzz::require(cookie->path.starts_with('/'), "a cookie path that is not absolute");
    }

    // A new storage for each input keeps a finding reproducible from that input alone. It receives
    // the raw values, including those refused above.
    CookieStorage storage;
    storage.setCookiesFromHeaders(values, origin.url);
    // Every origin is asked, not just the one that answered, because a cookie for ".pellam.test"
    // also covers the sibling hosts.
    for (const auto& other : kOrigins)
        pellam::fuzz::require(!hasLineBreak(storage.cookieHeaderForURL(other.url)),
                              "a line break in a Cookie header");
    return 0;
}
