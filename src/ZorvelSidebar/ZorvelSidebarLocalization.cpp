/*
 * Finds a text by its English key in a JSON table per language, trying the language the host
 * forces and then the user's. Tables come through one cache, filled on first use, and a key with
 * no text is returned as it stands.
 */
#include "ZorvelSidebar/ZorvelSidebarLocalization.h"

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/Bundle.h"
#include "platform/ui/MainThread.h"

namespace pellam::sidebar {

namespace {

constexpr const char* kDevelopmentLanguage = "en";

}  // namespace

ZorvelSidebarLocalization& ZorvelSidebarLocalization::sharedManager() {
    static ZorvelSidebarLocalization shared(Bundle::main().resourcesPath().string());
    return shared;
}

ZorvelSidebarLocalization::ZorvelSidebarLocalization(std::string resourcesPath)
    : resourcesPath_(std::move(resourcesPath)) {}

void ZorvelSidebarLocalization::setLanguageKey(std::optional<std::string> languageKey) {
    PELLAM_UI_CHECK_MAIN("the sidebar's language");
    languageKey_ = std::move(languageKey);
}

const nlohmann::json* ZorvelSidebarLocalization::tableFor(const std::string& language,
                                                          const std::string& table) {
    // A table that does not exist is kept as an empty optional, so it is not looked for again. Map
    // entries stay in place on insertion, so a returned pointer outlives later loads.
    auto [entry, made] = tables_.try_emplace({language, table});
    if (made) entry->second = Bundle::stringTable(resourcesPath_, language, table);
    return entry->second ? &*entry->second : nullptr;
}

std::string ZorvelSidebarLocalization::currentLanguage() {
    if (auto preferred = Bundle::preferredLanguage()) {
        // "de-CH" reads the Swiss folder when there is one, else the German.
        for (auto language : {*preferred, preferred->substr(0, preferred->find('-'))}) {
            // The main table decides whether a language exists.
            if (tableFor(language, kZorvelSidebarLocalizableTable)) return language;
        }
    }
    return kDevelopmentLanguage;
}

std::string ZorvelSidebarLocalization::localizedStringForKey(const std::string& key,
                                                             const std::string& table) {
    PELLAM_UI_CHECK_MAIN("the sidebar's texts");
    const nlohmann::json* texts = nullptr;
    if (languageKey_) texts = tableFor(*languageKey_, table);
    // Reached when the forced language has no such table. A table that merely lacks the key does
    // not lead here: the key itself is shown.
    if (!texts) texts = tableFor(currentLanguage(), table);
    if (texts) {
        auto found = texts->find(key);
        if (found != texts->end() && found->is_string()) return found->get<std::string>();
    }
    return key;
}

bool ZorvelSidebarLocalization::isPreferredLanguage(const std::string& code) {
    auto preferred = Bundle::preferredLanguage();
    return preferred && *preferred == code;
}

std::string ZSLocalizedString(const std::string& key) {
    return ZorvelSidebarLocalization::sharedManager().localizedStringForKey(key);
}

}  // namespace pellam::sidebar
