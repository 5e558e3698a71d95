#include "ZorvelSidebar/ZorvelSidebarLocalization.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Bundle.h"
#include "platform/ui/MainThread.h"

namespace pellam::sidebar {

namespace {

// A language names a folder of the bundle: a plain name, never a path.
bool isLanguageName(const std::string& language) {
    if (language.empty()) return false;
    for (char c : language) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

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
    if (!isLanguageName(language) || !isLanguageName(table)) return nullptr;
    auto [entry, made] = tables_.try_emplace({language, table});
    if (made) {
        std::ifstream in(std::filesystem::path(resourcesPath_) / "strings" / (language + ".lproj") /
                         (table + ".json"));
        if (in) {
            auto parsed = nlohmann::json::parse(in, nullptr, false);
            if (parsed.is_object()) entry->second = std::move(parsed);
        }
    }
    return entry->second ? &*entry->second : nullptr;
}

std::string ZorvelSidebarLocalization::currentLanguage() {
    if (auto preferred = Bundle::preferredLanguage()) {
        // "de-CH" reads the Swiss folder when there is one, else the German.
        for (auto language : {*preferred, preferred->substr(0, preferred->find('-'))}) {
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
