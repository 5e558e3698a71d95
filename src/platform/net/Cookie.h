// One HTTP cookie and the parsing of a Set-Cookie header into one.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Types.h"

namespace pellam::net {

struct Cookie {
    std::string name;
    std::string value;
    // A leading dot covers the domain and every host below it; without one
    // the cookie belongs to exactly that host.
    std::string domain;
    std::string path = "/";
    // No expiry: a session cookie, kept until the process ends.
    std::optional<std::chrono::system_clock::time_point> expires;
    bool secure = false;
    bool httpOnly = false;

    bool operator==(const Cookie&) const = default;

    bool isExpiredAt(std::chrono::system_clock::time_point now) const { return expires && *expires <= now; }
    // Whether the cookie may go with a request to `host` (lower case) over
    // `path`, and, for a secure cookie, only over HTTPS.
    bool matches(std::string_view host, std::string_view path, bool https) const;
};

// Why a Set-Cookie value was not taken. Neither field ever holds the value.
struct CookieRefusal {
    std::string name;    // the cookie's name; empty when none could be read
    std::string reason;  // which rule refused it, as a log line says it
};

// Browsers keep no cookie whose name and value together are longer.
inline constexpr std::size_t kMaxCookieNameAndValueSize = 4096;

// The cookie a Set-Cookie header value sets for a reply from `host` (lower
// case) to a request for `requestPath`, over https when `secureOrigin`, or
// why it sets none: the header is malformed, or names a domain the host may
// not set cookies for, or claims a security it did not arrive with. A
// cookie whose expiry is already past comes back expired: storing it deletes
// the earlier one.
Result<Cookie, CookieRefusal> parseSetCookie(std::string_view header, std::string_view host,
                                             std::string_view requestPath, bool secureOrigin,
                                             std::chrono::system_clock::time_point now);

// The Expires date of a Set-Cookie header, read as browsers do (tolerant of
// the several date formats servers send).
std::optional<std::chrono::system_clock::time_point> parseCookieDate(std::string_view text);

}  // namespace pellam::net
