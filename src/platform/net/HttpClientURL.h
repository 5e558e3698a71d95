// The pieces of an http(s) URL that requests, cookies, logs and error texts
// need, read with libcurl's URL parser so they agree with what is sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellam::net {

struct HttpURL {
    std::string scheme;  // "http" or "https"
    std::string host;    // lower case, without brackets for IPv6
    std::string port;    // as written in the URL; empty when none
    std::string path;    // begins with "/"
    std::string query;   // without "?"; empty when none
    std::string full;    // the whole URL as libcurl normalised it

    bool isHttps() const { return scheme == "https"; }
    // The URL without user name, password, query or fragment: safe for logs
    // and error texts, since queries can carry passwords and tokens.
    std::string withoutQuery() const;
    // Whether `other` is the same origin: scheme, host and port (a port
    // left out is its scheme's).
    bool sameOrigin(const HttpURL& other) const;
};

// Nothing for text that is not an absolute http or https URL with a host.
std::optional<HttpURL> parseHttpURL(std::string_view url);

// The URL a redirect's Location names, taken relative to `base`.
std::optional<HttpURL> resolveRedirect(const HttpURL& base, std::string_view location);

}  // namespace pellam::net
