// The sidebar's user-visible texts. Keys are the English texts themselves,
// looked up in the component's own string table per language
// (strings/<language>.lproj/<table>.json in the bundle's resources), with a
// language the host may force in place of the user's.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pellam::sidebar {

inline constexpr const char* kZorvelSidebarLocalizableTable = "ZorvelSidebarLocalizable";

class ZorvelSidebarLocalization {
  public:
    static ZorvelSidebarLocalization& sharedManager();

    // The texts of the given resources folder (the bundle's for the shared
    // instance).
    explicit ZorvelSidebarLocalization(std::string resourcesPath);

    // The language folder that overrides the user's language ("de" for
    // de.lproj); the facade forwards its languageKey here. Nothing: the
    // user's language.
    const std::optional<std::string>& languageKey() const { return languageKey_; }
    void setLanguageKey(std::optional<std::string> languageKey);

    // The key's text in the table: from the override's folder when one is
    // set and exists, else from the user's language (the first of
    // LANGUAGE, LC_ALL, LC_MESSAGES, LANG that the bundle has, else
    // English). A key the table lacks shows itself, never a blank: the keys
    // are readable English.
    std::string localizedStringForKey(const std::string& key,
                                      const std::string& table = kZorvelSidebarLocalizableTable);

    // True when the user's first preferred language is that code.
    static bool isPreferredLanguage(const std::string& code);

  private:
    // The folder's table, read once; nothing when the folder or the table
    // does not exist.
    const nlohmann::json* tableFor(const std::string& language, const std::string& table);
    std::string currentLanguage();

    std::string resourcesPath_;
    std::optional<std::string> languageKey_;
    std::map<std::pair<std::string, std::string>, std::optional<nlohmann::json>> tables_;
};

// The text for a key of the sidebar's table, in the language in force.
std::string ZSLocalizedString(const std::string& key);

}  // namespace pellam::sidebar
