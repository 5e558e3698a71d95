#include "platform/ui/Locale.h"

#include <cstdlib>

#include "platform/foundation/LocaleName.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/MainThread.h"

namespace pellam::ui {
namespace {

// Read and written on the main thread only.
std::optional<LocaleInfo>& overridden() {
    static std::optional<LocaleInfo> locale;
    return locale;
}

LocaleInfo fromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset; the first one set decides, even
        // when it names no usable locale.
        if (value == nullptr || *value == '\0') continue;
        if (auto parsed = parseLocaleName(value)) return {parsed->language, parsed->country};
        break;
    }
    return {"en", "US"};
}

}  // namespace

LocaleInfo Locale::current() {
    PELLAM_UI_CHECK_MAIN("the current locale");
    if (const auto& locale = overridden()) return *locale;
    return fromEnvironment();
}

void Locale::setCurrent(std::optional<LocaleInfo> locale) {
    PELLAM_UI_CHECK_MAIN("the current locale");
    const LocaleInfo before = current();
    overridden() = std::move(locale);
    if (current() != before) NotificationCenter::defaultCenter().post(kCurrentLocaleDidChangeNotification);
}

}  // namespace pellam::ui
