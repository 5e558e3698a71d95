// Which hosts a cookie's domain reaches, and which domains a host may set
// cookies for. Host names and domains here are lower case, without a leading
// dot, and IPv6 addresses come without brackets.
#pragma once

#include <string>
#include <string_view>

namespace pellam::net {

// An IPv4 or IPv6 address rather than a name.
bool isIPAddress(std::string_view host);

// Whether a cookie of `domain` may go to `host`: the same host, or a name
// that ends in "." followed by the domain. An address matches only itself,
// so that 10.0.0.1 never counts as a host "below" 0.1.
bool domainMatches(std::string_view host, std::string_view domain);

// Whether the domain is one under which unrelated parties register names
// ("com", "co.uk"), read from the system's public suffix list. A cookie for
// such a domain would reach every site under it.
bool isPublicSuffix(std::string_view domain);

// The site a host belongs to, as the store counts cookies per site: its
// registrable domain ("example.co.uk" for "mail.example.co.uk"), or the host
// itself when it has none (an address, "localhost", a public suffix).
std::string cookieSiteOf(std::string_view host);

}  // namespace pellam::net
