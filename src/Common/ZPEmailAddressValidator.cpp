#include "Common/ZPEmailAddressValidator.h"

#include <algorithm>
#include <cstddef>

namespace pellam {

namespace {

// A label of a domain name is at most this long; a longer top-level part
// cannot exist.
constexpr std::size_t kMaximumLabelLength = 63;
constexpr std::string_view kPunycodePrefix = "xn--";

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLocalPartCharacter(char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}
bool isDomainCharacter(char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '-';
}
bool isPunycodeCharacter(char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '-';
}
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool hasPunycodePrefix(std::string_view label) {
    if (label.size() < kPunycodePrefix.size()) return false;
    return std::equal(kPunycodePrefix.begin(), kPunycodePrefix.end(), label.begin(),
                      [](char prefix, char c) { return prefix == asciiLower(c); });
}

bool isTopLevelLabel(std::string_view label) {
    if (label.size() > kMaximumLabelLength) return false;
    if (label.size() >= 2 && std::all_of(label.begin(), label.end(), isAsciiLetter)) return true;
    // Domain names are compared without letter case, so "XN--P1AI" is the
    // same name as "xn--p1ai".
    return hasPunycodePrefix(label) && label.size() > kPunycodePrefix.size() &&
           std::all_of(label.begin() + kPunycodePrefix.size(), label.end(), isPunycodeCharacter);
}

}  // namespace

// Matched by hand in one pass over the string rather than by a regular
// expression: the text may come from a stranger (a mail link, a pasted
// list), and a backtracking engine spends time and stack that grow with
// its length.
bool ZPEmailAddressValidator::emailAddressIsValid(std::string_view address) const {
    const auto at = address.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view local = address.substr(0, at);
    const std::string_view domain = address.substr(at + 1);
    if (!std::all_of(local.begin(), local.end(), isLocalPartCharacter)) return false;
    // This also refuses a second "@".
    if (!std::all_of(domain.begin(), domain.end(), isDomainCharacter)) return false;
    // The top-level label holds no dot, so it follows the domain's last dot,
    // and at least one character must come before that dot.
    const auto dot = domain.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return isTopLevelLabel(domain.substr(dot + 1));
}

}  // namespace pellam
