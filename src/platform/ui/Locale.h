// The user's locale: language and country, as the process's environment
// gives them, or as set in its place (by tests, or when the desktop reports
// a change). Main thread only (checked).
#pragma once

#include <optional>
#include <string>

namespace pellam::ui {

// Posted on the main thread when the current locale becomes another.
inline constexpr const char* kCurrentLocaleDidChangeNotification = "UICurrentLocaleDidChangeNotification";

struct LocaleInfo {
    std::string language;  // lower case, "de"
    std::string country;   // upper case, "AT"; empty for a locale that names none ("de")

    bool operator==(const LocaleInfo&) const = default;
};

class Locale {
  public:
    // The value set in the environment's place, otherwise the locale the
    // messages would be shown in: LC_ALL, then LC_MESSAGES, then LANG, as
    // POSIX reads them. The C locale, none or a value that names no
    // language is en_US.
    static LocaleInfo current();

    // Takes the environment's place; none goes back to the environment.
    // Posts kCurrentLocaleDidChangeNotification when current() changes.
    static void setCurrent(std::optional<LocaleInfo> locale);
};

}  // namespace pellam::ui
