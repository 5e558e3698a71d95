/*
 * Turns a Set-Cookie header into a Cookie or a refusal that says why, and tells whether a cookie
 * goes with a request. parseSetCookie takes the name=value pair first, gathers the attributes in a
 * loop, and judges domain, path and name prefixes after it, because attributes come in any order.
 * Expires dates go through parseCookieDate, which sorts the words of a date into time, day, month
 * and year. No state is kept between calls: the caller passes in the current time.
 */
#include "platform/net/Cookie.h"

#include "platform/net/CookieDomain.h"
#include "platform/net/NetText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <limits>

namespace pellam::net {
namespace {

// Browsers ignore a longer attribute value (the cookie itself is kept), so a
// reply cannot park kilobytes of path or domain in the store.
constexpr std::size_t kMaxAttributeValueSize = 1024;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool hasControlCharacters(std::string_view s) {
    // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and
    // count as control characters.
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7f;
    });
}

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

// A cookie path covers itself and what lies below it at a slash: "/docs" covers "/docs/a" but not
// "/docsearch".
bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
    if (requestPath == cookiePath) return true;
    if (!requestPath.starts_with(cookiePath)) return false;
    // The index is in range: the request path starts with the cookie path and differs from it, so
    // it is longer.
    return cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/';
}

// Cuts the request path before its last slash: "/a/b" gives "/a", while "/a" and a path without a
// leading slash give "/".
std::string defaultPath(std::string_view requestPath) {
    if (requestPath.empty() || requestPath.front() != '/') return "/";
    const auto slash = requestPath.rfind('/');
    if (slash == 0) return "/";
    return std::string(requestPath.substr(0, slash));
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so that a leap day falls at the end; January and February
    // belong to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // The month counts from March as 0. For 1970-01-01 the year is 1969, yoe 369, doy 306 and doe
    // 135080; with four eras of 146097 days that makes 719468, so the result is 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// The colon is no delimiter, so "08:49:37" stays one token, while the hyphen is one and splits
// "06-Nov-1994" into three.
bool isDateDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2f) || (c >= 0x3b && c <= 0x40) || (c >= 0x5b && c <= 0x60) ||
           (c >= 0x7b && c <= 0x7e);
}

// Leading digits of `token` (between min and max of them) not followed by
// another digit.
std::optional<int> leadingNumber(std::string_view token, std::size_t minDigits, std::size_t maxDigits,
                                 std::size_t* used = nullptr) {
    std::size_t n = 0;
    while (n < token.size() && std::isdigit(static_cast<unsigned char>(token[n]))) ++n;
    // A longer run of digits fails instead of being cut, so "1994" is not taken for a day of two
    // digits. The callers ask for four digits at most, which an int holds.
    if (n < minDigits || n > maxDigits) return std::nullopt;
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v * 10 + (token[i] - '0');
    if (used) *used = n;
    return v;
}

// Reads "8:49:37" as 8, 49 and 37. Text after the seconds is ignored, and ranges are left to
// parseCookieDate.
std::optional<std::array<int, 3>> parseTime(std::string_view token) {
    std::array<int, 3> hms{};
    for (int i = 0; i < 3; ++i) {
        std::size_t used = 0;
        const auto v = leadingNumber(token, 1, 2, &used);
        if (!v) return std::nullopt;
        hms[static_cast<std::size_t>(i)] = *v;
        token.remove_prefix(used);
        if (i < 2) {
            if (token.empty() || token.front() != ':') return std::nullopt;
            token.remove_prefix(1);
        }
    }
    return hms;
}

}  // namespace

bool Cookie::matches(std::string_view host, std::string_view requestPath, bool https) const {
    if (secure && !https) return false;
    // The dot is cut off because domainMatches takes a bare domain: ".example.com" reaches
    // example.com and mail.example.com, "example.com" that host alone.
    const bool hostMatches =
        domain.starts_with('.') ? domainMatches(host, std::string_view(domain).substr(1)) : host == domain;
    return hostMatches && pathMatches(requestPath.empty() ? "/" : requestPath, path);
}

std::optional<std::chrono::system_clock::time_point> parseCookieDate(std::string_view text) {
    static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    std::optional<std::array<int, 3>> time;
    std::optional<int> day, month, year;
    std::size_t i = 0;
    // Each token fills the first open field it fits, and one that fits none is skipped. In "Sun,
    // 06 Nov 1994 08:49:37 GMT", "Sun" and "GMT" are passed over: the zone plays no part and the
    // time counts as UTC.
    while (i < text.size()) {
        while (i < text.size() && isDateDelimiter(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t j = i;
        while (j < text.size() && !isDateDelimiter(static_cast<unsigned char>(text[j]))) ++j;
        const auto token = text.substr(i, j - i);
        i = j;
        if (token.empty()) continue;
        // The time is tried before the day, as leadingNumber would read the 08 of "08:49:37" as a
        // day.
        if (!time && (time = parseTime(token))) continue;
        if (!day && (day = leadingNumber(token, 1, 2))) continue;
        if (!month && token.size() >= 3) {
            const auto prefix = lower(token.substr(0, 3));
            for (std::size_t m = 0; m < 12; ++m)
                if (prefix == kMonths[m]) month = static_cast<int>(m) + 1;
            if (month) continue;
        }
        if (!year) year = leadingNumber(token, 2, 4);
    }
    if (!time || !day || !month || !year) return std::nullopt;
    int y = *year;
    if (y >= 70 && y <= 99) y += 1900;
    if (y >= 0 && y <= 69) y += 2000;
    const auto [h, mi, s] = *time;
    if (y < 1601 || *day < 1 || static_cast<unsigned>(*day) > daysInMonth(y, static_cast<unsigned>(*month)) ||
        h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const std::int64_t seconds =
        daysFromCivil(y, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 + h * 3600 +
        mi * 60 + s;
    // The clock counts nanoseconds in 64 bits (years 1678 to 2262); a date
    // outside is pinned to the nearest end instead of overflowing.
    using std::chrono::system_clock;
    constexpr auto kLimit =
        std::chrono::duration_cast<std::chrono::seconds>(system_clock::duration::max()).count();
    return system_clock::time_point(std::chrono::seconds(std::clamp<std::int64_t>(seconds, -kLimit, kLimit)));
}

Result<Cookie, CookieRefusal> parseSetCookie(std::string_view header, std::string_view host,
                                             std::string_view requestPath, bool secureOrigin,
                                             std::chrono::system_clock::time_point now) {
    // Checked before anything is read, so neither a cookie nor a refusal made here can carry a
    // line break into a request header or a log line.
    if (hasControlCharacters(header)) return CookieRefusal{"", "it holds control characters"};
    const auto semicolon = header.find(';');
    const auto pair = header.substr(0, semicolon);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) return CookieRefusal{"", "it has no name=value pair"};
    Cookie cookie;
    cookie.name = std::string(trim(pair.substr(0, eq)));
    cookie.value = std::string(trim(pair.substr(eq + 1)));
    if (cookie.name.empty()) return CookieRefusal{"", "it has no name"};
    if (cookie.name.size() + cookie.value.size() > kMaxCookieNameAndValueSize)
        return CookieRefusal{"", "its name and value are longer than 4096 bytes"};
    auto refuse = [&cookie](const char* reason) { return CookieRefusal{cookie.name, reason}; };

    std::optional<std::chrono::system_clock::time_point> expires, maxAgeExpiry;
    std::optional<std::string> domainAttribute, pathAttribute;
    // Kept apart from pathAttribute, which can become "/" through defaultPath without the server
    // having written Path=/, as a __Host- name requires.
    bool pathAttributeIsRoot = false;
    auto rest = semicolon == std::string_view::npos ? std::string_view{} : header.substr(semicolon + 1);
    // A later Expires, Max-Age, Domain or Path replaces an earlier one, but a value that is
    // skipped leaves the earlier one standing.
    while (!rest.empty()) {
        const auto next = rest.find(';');
        const auto attribute = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
        const auto aeq = attribute.find('=');
        const auto key = trim(attribute.substr(0, aeq));
        const auto value =
            aeq == std::string_view::npos ? std::string_view{} : trim(attribute.substr(aeq + 1));
        if (value.size() > kMaxAttributeValueSize) continue;
        if (iequals(key, "expires")) {
            if (auto date = parseCookieDate(value)) expires = date;
        } else if (iequals(key, "max-age")) {
            const bool negative = value.starts_with('-');
            const auto digits = negative ? value.substr(1) : value;
            if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) {
                    return std::isdigit(static_cast<unsigned char>(c));
                }))
                continue;
            // Ten years is as far as anything here needs to look; longer
            // values would only risk overflow.
            constexpr long long kCap = 10LL * 366 * 86400;
            // Ten digits fit a long long, so std::stoll cannot overflow here; anything longer goes
            // straight to the cap. "3600" stays 3600, and "9999999999" becomes 316224000.
            long long seconds = digits.size() > 10 ? kCap : std::min(std::stoll(std::string(digits)), kCap);
            // Zero or less puts the expiry at the clock's epoch, long past, so the cookie comes
            // back expired.
            if (negative || seconds == 0)
                maxAgeExpiry = std::chrono::system_clock::time_point{};
            else
                maxAgeExpiry = now + std::chrono::seconds(seconds);
        } else if (iequals(key, "domain")) {
            auto d = value;
            if (d.starts_with('.')) d.remove_prefix(1);
            if (!d.empty()) domainAttribute = lower(d);
        } else if (iequals(key, "path")) {
            pathAttribute = value.starts_with('/') ? std::string(value) : defaultPath(requestPath);
            pathAttributeIsRoot = value == "/";
        } else if (iequals(key, "secure")) {
            cookie.secure = true;
        } else if (iequals(key, "httponly")) {
            cookie.httpOnly = true;
        }
    }

    // Over plain http anyone on the way could have written the reply, so it
    // may not claim what only https can vouch for.
    if (cookie.secure && !secureOrigin) return refuse("it is Secure but came over plain http");

    cookie.domain = std::string(host);  // host-only unless a Domain widens it below
    if (domainAttribute) {
        // A host may set cookies for itself and the domains above it, but
        // not for an address other than its own, nor for a public suffix,
        // which would reach every site under it. A public suffix that is
        // the host itself stays with that host alone.
        if (isIPAddress(host)) {
            if (*domainAttribute != host) return refuse("its Domain is not the address that sent it");
        } else if (!domainMatches(host, *domainAttribute)) {
            return refuse("its Domain does not cover the host that sent it");
        } else if (isPublicSuffix(*domainAttribute)) {
            if (*domainAttribute != host) return refuse("its Domain is a public suffix");
        } else {
            // For the host mail.example.com and Domain=example.com this gives ".example.com";
            // Cookie::matches reads the dot as covering the hosts below.
            cookie.domain = "." + *domainAttribute;
        }
    }
    cookie.path = pathAttribute ? *pathAttribute : defaultPath(requestPath);
    // Max-Age wins over Expires wherever the two stand in the header.
    cookie.expires = maxAgeExpiry ? maxAgeExpiry : expires;

    // The name prefixes promise the server's readers that only a secure
    // origin set the cookie, and for __Host- that it is the host's own.
    const bool secureFromHttps = cookie.secure && secureOrigin;
    if (startsWithIgnoringCase(cookie.name, "__Secure-") && !secureFromHttps)
        return refuse("its __Secure- name needs the Secure attribute over https");
    // Runs after the domain is settled, as it reads the leading dot. Even a Domain equal to an
    // ordinary host adds one: example.com with Domain=example.com becomes ".example.com" and is
    // refused here.
    if (startsWithIgnoringCase(cookie.name, "__Host-") &&
        (!secureFromHttps || cookie.domain.starts_with('.') || !pathAttributeIsRoot))
        return refuse("its __Host- name needs the Secure attribute over https, no Domain and Path=/");
    return cookie;
}

}  // namespace pellam::net
