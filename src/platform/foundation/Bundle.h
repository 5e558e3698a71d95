// The application bundle: its identity and version, and the read-only
// resources that ship with it (string tables, configuration files, images).
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/dispatch/Mutex.h"
#include "platform/foundation/Types.h"

namespace pellam {

inline constexpr const char* kBundleErrorDomain = "pellam.bundle";

class Bundle {
  public:
    // Resources from $PELLAM_RESOURCES, else the source tree's resources folder.
    static Bundle& main();

    explicit Bundle(std::filesystem::path resources);
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    static std::string identifier();    // "com.pellam.Pellam"
    static std::string displayName();   // "Pellam", the name a user sees
    static std::string shortVersion();  // the release version, e.g. "1.2.0"
    static std::string buildVersion();  // grows with every build of the sources
    static std::string commitHash();    // the source revision, "unknown" outside a checkout

    // The user's first preferred language from the locale variables, as
    // "en" or "en-GB" ("en" for the C locale); nothing when none is set.
    static std::optional<std::string> preferredLanguage();

    const std::filesystem::path& resourcesPath() const { return resources_; }

    // The English text for a string-table key; the key itself (and one
    // warning per key) when the table lacks it.
    std::string localizedString(std::string_view key);

    // The JSON object of config/<name>.json.
    Result<nlohmann::json> propertyList(std::string_view name) const;

    // The string table `table` of `language` in a resources folder:
    // strings/<language>.lproj/<table>.json. Nothing when it is missing or no
    // JSON object, and when the language or the table is not a plain name
    // (letters, digits, "-" and "_"), which could name a path elsewhere.
    static std::optional<nlohmann::json> stringTable(const std::filesystem::path& resources,
                                                     std::string_view language, std::string_view table);

    // The image file for `name` in images/, tried as given and with the
    // usual extensions.
    std::optional<std::filesystem::path> imagePath(std::string_view name) const;

  private:
    void loadStrings() REQUIRES(mutex_);

    const std::filesystem::path resources_;
    Mutex mutex_;
    nlohmann::json strings_ GUARDED_BY(mutex_) = nlohmann::json::object();
    bool stringsLoaded_ GUARDED_BY(mutex_) = false;
    std::set<std::string, std::less<>> warned_ GUARDED_BY(mutex_);
};

// The main bundle's text for a string-table key.
inline std::string localized(std::string_view key) {
    return Bundle::main().localizedString(key);
}

}  // namespace pellam
