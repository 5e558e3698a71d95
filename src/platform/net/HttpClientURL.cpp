/*
 * Reads http and https URLs through libcurl's URL API into HttpURL values, and compares and prints
 * those. parseHttpURL and resolveRedirect both refuse empty text and control characters, load the
 * text into a curl handle that is freed on return, and let read() copy out the pieces. read()
 * lower-cases scheme and host, which is what lets sameOrigin compare them as plain strings. A
 * refusal comes back as nullopt, without a reason.
 */
#include "platform/net/HttpClientURL.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace pellam::net {
namespace {

struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlFree>;

// A missing piece and a failed read both give an empty string. libcurl allocates the text, so it
// is copied before curl_free.
std::string part(CURLU* u, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(u, which, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string out(text);
    curl_free(text);
    return out;
}

// Bytes are compared unsigned: as a signed char, 0xC3 would be negative and count as a control
// character. NUL has to be refused because the callers pass c_str(), which would end there.
bool hasForbiddenCharacters(std::string_view url) {
    return std::any_of(url.begin(), url.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
    });
}

std::optional<HttpURL> read(CURLU* u) {
    HttpURL out;
    out.scheme = part(u, CURLUPART_SCHEME);
    std::transform(out.scheme.begin(), out.scheme.end(), out.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (out.scheme != "http" && out.scheme != "https") return std::nullopt;
    out.host = part(u, CURLUPART_HOST);
    // libcurl gives an IPv6 host with its brackets; withoutQuery puts them back when it finds a
    // colon.
    if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']')
        out.host = out.host.substr(1, out.host.size() - 2);
    std::transform(out.host.begin(), out.host.end(), out.host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (out.host.empty()) return std::nullopt;
    out.port = part(u, CURLUPART_PORT);
    out.path = part(u, CURLUPART_PATH);
    if (out.path.empty()) out.path.assign(1, '/');
    out.query = part(u, CURLUPART_QUERY);
    // Fragments never go over the wire.
    curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0);
    out.full = part(u, CURLUPART_URL);
    return out;
}

// The port a URL reaches; 0 for one that is no port.
unsigned long portNumber(const HttpURL& url) {
    if (url.port.empty()) return url.isHttps() ? 443 : 80;
    // With five digits at most, stoul sees no more than 99999 and cannot throw.
    if (url.port.size() > 5 ||
        !std::all_of(url.port.begin(), url.port.end(), [](unsigned char c) { return std::isdigit(c); }))
        return 0;
    return std::stoul(url.port);
}

}  // namespace

bool HttpURL::sameOrigin(const HttpURL& other) const {
    const unsigned long port = portNumber(*this);
    // The test against 0 keeps two unreadable ports from counting as equal.
    return scheme == other.scheme && host == other.host && port != 0 && port == portNumber(other);
}

std::string HttpURL::withoutQuery() const {
    const bool ipv6 = host.find(':') != std::string::npos;
    std::string out = scheme + "://" + (ipv6 ? "[" + host + "]" : host);
    if (!port.empty()) out += ":" + port;
    return out + path;
}

std::optional<HttpURL> parseHttpURL(std::string_view url) {
    if (url.empty() || hasForbiddenCharacters(url)) return std::nullopt;
    UrlPtr u(curl_url());
    if (!u) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return std::nullopt;
    return read(u.get());
}

std::optional<HttpURL> resolveRedirect(const HttpURL& base, std::string_view location) {
    if (location.empty() || hasForbiddenCharacters(location)) return std::nullopt;
    UrlPtr u(curl_url());
    if (!u) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_URL, base.full.c_str(), 0) != CURLUE_OK) return std::nullopt;
    // Setting a URL on a handle that already holds one resolves it: from the path /b/c, "d" leads
    // to /b/d.
    if (curl_url_set(u.get(), CURLUPART_URL, std::string(location).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    return read(u.get());
}

}  // namespace pellam::net
