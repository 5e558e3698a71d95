/*
 * Gives access to the resources shipped with the application (string tables, JSON configuration
 * and images) and to the build's identity strings. JSON files all pass through one reader that
 * turns read and parse failures into error results. The main string table is loaded on the first
 * lookup and then kept, with the table, its loaded flag and the set of reported keys used under
 * one mutex.
 */
#include "platform/foundation/Bundle.h"

#include <cstdlib>

#include "platform/foundation/Files.h"
#include "platform/foundation/LocaleName.h"
#include "platform/foundation/Log.h"

#ifndef PELLAM_VERSION
#error "PELLAM_VERSION is set by the build"
#endif

namespace pellam {
namespace {

Result<nlohmann::json> readJson(const std::filesystem::path& file) {
    auto bytes = readFile(file);
    if (!bytes) return bytes.error();
    // With exceptions switched off, a syntax error yields a discarded value, which the next line
    // turns into an error.
    auto json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (json.is_discarded()) return Error{kBundleErrorDomain, 1, file.string() + " is not JSON"};
    return json;
}

// Accepts ASCII letters, digits, hyphen and underscore, so a name such as pt-BR passes while an
// empty one, or one with a dot or slash, is refused and cannot lead out of the strings folder.
bool isPlainName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

}  // namespace

std::optional<nlohmann::json> Bundle::stringTable(const std::filesystem::path& resources,
                                                  std::string_view language, std::string_view table) {
    if (!isPlainName(language) || !isPlainName(table)) return std::nullopt;
    auto parsed =
        readJson(resources / "strings" / (std::string(language) + ".lproj") / (std::string(table) + ".json"));
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(*parsed);
}

Bundle& Bundle::main() {
    // Built once, on the first call; later changes to the environment variable have no effect on
    // it.
    static Bundle bundle([] {
        const char* fromEnv = std::getenv("PELLAM_RESOURCES");
        return std::filesystem::path(fromEnv && *fromEnv ? fromEnv : PELLAM_SOURCE_RESOURCES);
    }());
    return bundle;
}

Bundle::Bundle(std::filesystem::path resources) : resources_(std::move(resources)) {}

std::string Bundle::identifier() {
    return "com.pellam.Pellam";
}
std::string Bundle::displayName() {
    return "Pellam";
}
std::string Bundle::shortVersion() {
    return PELLAM_VERSION;
}
std::string Bundle::buildVersion() {
    return PELLAM_BUILD_VERSION;
}
std::string Bundle::commitHash() {
    return PELLAM_COMMIT_HASH;
}

void Bundle::loadStrings() {
    if (stringsLoaded_) return;
    // Set before reading, so a missing or malformed table is logged once and not tried again;
    // lookups then fall back to the key. The caller holds mutex_.
    stringsLoaded_ = true;
    auto table = readJson(resources_ / "strings" / "en.json");
    if (!table || !table->is_object()) {
        LOG_ERROR("No string table in {}", resources_.string());
        return;
    }
    strings_ = std::move(*table);
}

std::string Bundle::localizedString(std::string_view key) {
    MutexLock lock(mutex_);
    loadStrings();
    const auto it = strings_.find(key);
    if (it != strings_.end() && it->is_string()) return it->get<std::string>();
    // The insert succeeds only the first time a key is missing, which keeps repeated lookups from
    // flooding the log.
    if (warned_.insert(std::string(key)).second) LOG_WARN("No localized string for key \"{}\"", key);
    return std::string(key);
}

Result<nlohmann::json> Bundle::propertyList(std::string_view name) const {
    auto file = childPath(resources_ / "config", std::string(name) + ".json");
    if (!file) return file.error();
    return readJson(*file);
}

std::optional<std::filesystem::path> Bundle::imagePath(std::string_view name) const {
    // The empty extension comes first, so a name that already carries its extension matches as it
    // stands. For "logo" the order is logo, logo.png, logo.jpg and so on, and the first regular
    // file wins.
    for (const char* extension : {"", ".png", ".jpg", ".jpeg", ".gif", ".svg"}) {
        auto file = childPath(resources_ / "images", std::string(name) + extension);
        std::error_code ec;
        if (file && std::filesystem::is_regular_file(*file, ec)) return *file;
    }
    return std::nullopt;
}

std::optional<std::string> Bundle::preferredLanguage() {
    // The first variable that is set and not empty decides, even when its value is no locale name.
    // Only the part before the first colon counts: "pt_BR:en" is cut to "pt_BR", and a parse into
    // pt and BR gives "pt-BR".
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        const std::string_view first = std::string_view(value).substr(0, std::string_view(value).find(':'));
        // The C locale, and whatever is no locale name, read as English:
        // callers put the language into file names and URLs.
        const auto parsed = parseLocaleName(first);
        if (!parsed) return "en";
        return parsed->country.empty() ? parsed->language : parsed->language + "-" + parsed->country;
    }
    return std::nullopt;
}

}  // namespace pellam
