// Cookies as the net and session tests put them into a store by hand.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "platform/net/Cookie.h"

namespace pellam::test {

inline net::Cookie makeCookie(std::string name, std::string value, std::string domain, std::string path = "/",
                              std::optional<std::chrono::system_clock::time_point> expires = std::nullopt,
                              bool secure = false, bool httpOnly = false) {
    net::Cookie c;
    c.name = std::move(name);
    c.value = std::move(value);
    c.domain = std::move(domain);
    c.path = std::move(path);
    c.expires = expires;
    c.secure = secure;
    c.httpOnly = httpOnly;
    return c;
}

}  // namespace pellam::test
