// ASCII case helpers for header names, cookie attributes and host names,
// which are case-insensitive in ASCII only.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace pellam::net {

inline std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

inline bool iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace pellam::net
