/*
 * Keeps preferences in memory in two layers, stored_ over registered_, and mirrors only stored_ to
 * the file. The constructor loads the file once; later reads are answered from memory. Typed
 * getters fetch through objectForKey and then filter by type, while typed setters end in
 * setObject, which changes stored_ and rewrites the whole file while holding mutex_. A failed
 * write keeps the new value in memory and is remembered in unsaved_.
 */
#include "platform/foundation/UserDefaults.h"

#include <map>
#include <memory>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace pellam {
namespace {

// Matches the exact alternative held and converts nothing: an integer 1 asked for as a bool gives
// nullopt.
template <typename T>
std::optional<T> as(const std::optional<ArchiveValue>& value) {
    if (!value) return std::nullopt;
    if (const T* typed = std::get_if<T>(&*value)) return *typed;
    return std::nullopt;
}

// JsonValue can hold an array or an object, so the type alone does not settle it; `array` says
// which shape the caller accepts.
std::optional<nlohmann::json> jsonIf(const std::optional<ArchiveValue>& value, bool array) {
    auto j = as<JsonValue>(value);
    if (!j || (array ? !j->json.is_array() : !j->json.is_object())) return std::nullopt;
    return std::move(j->json);
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    // Instances are never destroyed, so references handed out stay valid
    // when a test moves the home.
    static Mutex mutex;
    static std::map<std::filesystem::path, std::unique_ptr<UserDefaults>> byFile;
    // Worked out anew on each call, so a moved home leads to another key in the map and thus
    // another instance.
    const auto file = AppHome::folder("Preferences") / "defaults.json";
    // Held across lookup and creation, so two threads asking for the same file get one instance
    // and the file is loaded once.
    MutexLock lock(mutex);
    auto& slot = byFile[file];
    if (!slot) slot = std::make_unique<UserDefaults>(file);
    return *slot;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    MutexLock lock(mutex_);
    load();
}

void UserDefaults::load() {
    std::error_code ec;
    // A missing file is an ordinary first start: stored_ stays empty and nothing is set aside.
    if (!std::filesystem::exists(file_, ec)) return;
    auto bytes = readFile(file_);
    if (!bytes) return setAside(bytes.error().description);
    // The last argument turns exceptions off; bad input comes back as a discarded value, tested
    // next.
    auto json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (json.is_discarded()) return setAside("not JSON");
    auto archive = KeyedArchive::fromJson(json);
    if (!archive) return setAside(archive.error().description);
    stored_ = std::move(*archive);
}

// Moves the file out of the way, because the next save writes to the same path. The first free
// name is taken, so earlier copies survive: defaults.json.corrupt, then defaults.json.corrupt-2,
// then -3.
void UserDefaults::setAside(const std::string& reason) {
    auto aside = file_;
    aside += ".corrupt";
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(aside, ec); ++n) {
        aside = file_;
        aside += ".corrupt-" + std::to_string(n);
    }
    std::filesystem::rename(file_, aside, ec);
    LOG_ERROR("User defaults in {} unreadable ({}); starting empty, old file kept as {}", file_.string(),
              reason, ec ? std::string("(could not be moved)") : aside.string());
}

void UserDefaults::save() {
    if (!ensureOwnerOnlyFolder(file_.parent_path())) {
        LOG_ERROR("Cannot create the folder of {}", file_.string());
        // Callers are not told of a failed save. The flag makes the next setObject write even if
        // its value is unchanged.
        unsaved_ = true;
        return;
    }
    const auto written = writeFileAtomically(file_, stored_.toJson().dump(2));
    unsaved_ = !written;
    if (!written) LOG_ERROR("Cannot save user defaults: {}", written.error().description);
}

std::optional<ArchiveValue> UserDefaults::objectForKey(std::string_view key) const {
    MutexLock lock(mutex_);
    // A stored value hides the registered one even when its type does not fit the getter; the
    // getter then reports nothing instead of falling back.
    if (const auto* value = stored_.find(key)) return *value;
    if (const auto* value = registered_.find(key)) return *value;
    return std::nullopt;
}

std::optional<bool> UserDefaults::boolForKey(std::string_view key) const {
    return as<bool>(objectForKey(key));
}
std::optional<std::int64_t> UserDefaults::integerForKey(std::string_view key) const {
    return as<std::int64_t>(objectForKey(key));
}
std::optional<double> UserDefaults::doubleForKey(std::string_view key) const {
    const auto value = objectForKey(key);
    // An integer 3 reads as 3.0 here, but integerForKey gives nothing for a stored double.
    if (auto i = as<std::int64_t>(value)) return static_cast<double>(*i);
    return as<double>(value);
}
std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    return as<std::string>(objectForKey(key));
}
std::optional<Date> UserDefaults::dateForKey(std::string_view key) const {
    return as<Date>(objectForKey(key));
}
std::optional<Bytes> UserDefaults::dataForKey(std::string_view key) const {
    return as<Bytes>(objectForKey(key));
}
std::optional<nlohmann::json> UserDefaults::arrayForKey(std::string_view key) const {
    return jsonIf(objectForKey(key), true);
}
std::optional<nlohmann::json> UserDefaults::dictionaryForKey(std::string_view key) const {
    return jsonIf(objectForKey(key), false);
}

void UserDefaults::setObject(ArchiveValue value, std::string_view key) {
    MutexLock lock(mutex_);
    // Each write rewrites and flushes the whole file, and callers (a launch
    // above all) often set a value to what it already is.
    if (const auto* current = stored_.find(key); current && *current == value && !unsaved_) return;
    // Memory changes first because save writes out the whole of stored_.
    stored_.set(std::string(key), std::move(value));
    save();
}

void UserDefaults::setBool(bool value, std::string_view key) {
    setObject(value, key);
}
void UserDefaults::setInteger(std::int64_t value, std::string_view key) {
    setObject(value, key);
}
void UserDefaults::setDouble(double value, std::string_view key) {
    setObject(value, key);
}
void UserDefaults::setString(std::string value, std::string_view key) {
    setObject(std::move(value), key);
}
void UserDefaults::setDate(Date value, std::string_view key) {
    setObject(value, key);
}
void UserDefaults::setData(Bytes value, std::string_view key) {
    setObject(std::move(value), key);
}

void UserDefaults::setArray(nlohmann::json value, std::string_view key) {
    // A refused value leaves what the key held before in place.
    if (!value.is_array()) {
        LOG_ERROR("Not an array for user default {}", key);
        return;
    }
    setObject(JsonValue{std::move(value)}, key);
}

void UserDefaults::setDictionary(nlohmann::json value, std::string_view key) {
    if (!value.is_object()) {
        LOG_ERROR("Not a dictionary for user default {}", key);
        return;
    }
    setObject(JsonValue{std::move(value)}, key);
}

void UserDefaults::removeObjectForKey(std::string_view key) {
    MutexLock lock(mutex_);
    // An absent key costs no file write. Once a stored value is removed, a registered one for that
    // key shows again.
    if (!stored_.contains(key)) return;
    stored_.remove(key);
    save();
}

void UserDefaults::registerDefaults(const nlohmann::json& defaults) {
    if (!defaults.is_object()) {
        LOG_ERROR("Registered defaults must be a dictionary");
        return;
    }
    MutexLock lock(mutex_);
    // Keys not named here keep their earlier registration. Nothing is saved, so each run of the
    // program has to register again.
    for (const auto& [key, value] : defaults.items()) registered_.set(key, archiveValueFromPlainJson(value));
}

}  // namespace pellam
