// The language and country of a POSIX locale name, as the locale variables
// (LANG, LC_ALL, ...) carry it: language[_TERRITORY][.codeset][@modifier].
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellam {

struct LocaleName {
    std::string language;  // lower case, "de"
    std::string country;   // upper case, "AT"; empty when the name gives none
};

// "de_AT.UTF-8@euro" gives de and AT, "fr" gives fr and no country. Nothing
// for the C and POSIX locales, an empty text, or anything that is not a
// language of two or three letters with an optional territory of two letters
// or three digits.
std::optional<LocaleName> parseLocaleName(std::string_view name);

}  // namespace pellam
