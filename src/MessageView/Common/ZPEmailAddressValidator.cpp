#include "MessageView/Common/ZPEmailAddressValidator.h"

#include <algorithm>

namespace pellam::messageview {

namespace {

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

}  // namespace

// Matched by hand in one pass rather than by a regular expression: the text
// may come from a stranger's mail link, and a backtracking engine's time
// and stack grow with its length.
bool ZPEmailAddressValidator::emailAddressIsValid(std::string_view address) const {
    const auto at = address.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view local = address.substr(0, at);
    const std::string_view domain = address.substr(at + 1);
    if (!std::all_of(local.begin(), local.end(), isLocalPartCharacter)) return false;
    if (!std::all_of(domain.begin(), domain.end(), isDomainCharacter)) return false;
    // The top-level part holds letters only, so it follows the domain's last
    // dot, and at least one character comes before that dot.
    const auto dot = domain.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view top = domain.substr(dot + 1);
    return top.size() >= 2 && top.size() <= 4 && std::all_of(top.begin(), top.end(), isAsciiLetter);
}

}  // namespace pellam::messageview
