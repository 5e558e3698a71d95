/*
 * Splits a locale name at its separators, checks the form of each part and brings both to a fixed
 * case. Only the form is checked, not whether such a language or country exists.
 */
#include "platform/foundation/LocaleName.h"

#include <algorithm>

namespace pellam {
namespace {

// Compares ranges directly, so the answer does not vary with the process's own locale as
// std::isalpha's may.
bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool allOf(std::string_view s, bool (*test)(char)) {
    return std::all_of(s.begin(), s.end(), test);
}

std::string withCase(std::string_view s, bool upper) {
    std::string out(s);
    for (auto& c : out) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::optional<LocaleName> parseLocaleName(std::string_view name) {
    // The codeset and the modifier say nothing about language or country.
    name = name.substr(0, name.find_first_of(".@"));
    const auto underscore = name.find('_');
    const auto language = name.substr(0, underscore);
    const auto territory =
        underscore == std::string_view::npos ? std::string_view{} : name.substr(underscore + 1);
    // "C" and "POSIX" fail here too: neither is a language code.
    if (language.size() < 2 || language.size() > 3 || !allOf(language, isAsciiLetter)) return std::nullopt;
    // Tests for the underscore, not for an empty territory: "de" passes without a country, but
    // "de_" is refused.
    if (underscore != std::string_view::npos) {
        const bool region = territory.size() == 2 && allOf(territory, isAsciiLetter);
        const bool area = territory.size() == 3 && allOf(territory, isAsciiDigit);  // "es_419"
        if (!region && !area) return std::nullopt;
    }
    // Upper-casing leaves digits as they are, so an area such as "419" passes through unchanged.
    return LocaleName{withCase(language, false), withCase(territory, true)};
}

}  // namespace pellam
