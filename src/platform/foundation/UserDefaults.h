// The user's preferences: typed values by key in one JSON file, written
// atomically and owner-only on every change. A value of another type than
// the one asked for reads as absent. Values registered with
// registerDefaults answer for keys that hold nothing; they are not stored.
//
// Thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/dispatch/Mutex.h"
#include "platform/foundation/KeyedArchive.h"

namespace pellam {

class UserDefaults {
  public:
    // The defaults of the application home (Preferences/defaults.json under
    // AppHome::root()); a different instance once the home moved.
    static UserDefaults& standard();

    // Defaults kept in `file`. A file that cannot be read as defaults is set
    // aside (renamed, never deleted) and the defaults start empty.
    explicit UserDefaults(std::filesystem::path file);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    std::optional<bool> boolForKey(std::string_view key) const;
    std::optional<std::int64_t> integerForKey(std::string_view key) const;
    // Integers read as doubles too.
    std::optional<double> doubleForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<Date> dateForKey(std::string_view key) const;
    std::optional<Bytes> dataForKey(std::string_view key) const;
    std::optional<nlohmann::json> arrayForKey(std::string_view key) const;
    std::optional<nlohmann::json> dictionaryForKey(std::string_view key) const;
    std::optional<ArchiveValue> objectForKey(std::string_view key) const;

    void setBool(bool value, std::string_view key);
    void setInteger(std::int64_t value, std::string_view key);
    void setDouble(double value, std::string_view key);
    void setString(std::string value, std::string_view key);
    void setDate(Date value, std::string_view key);
    void setData(Bytes value, std::string_view key);
    // Only arrays and objects are kept; anything else is refused with an error line.
    void setArray(nlohmann::json value, std::string_view key);
    void setDictionary(nlohmann::json value, std::string_view key);
    void setObject(ArchiveValue value, std::string_view key);
    void removeObjectForKey(std::string_view key);

    // `defaults` is a JSON object; its entries answer for keys without a
    // stored value. Later registrations replace earlier ones key by key.
    void registerDefaults(const nlohmann::json& defaults);

    const std::filesystem::path& file() const { return file_; }

  private:
    void load() REQUIRES(mutex_);
    void setAside(const std::string& reason);
    void save() REQUIRES(mutex_);

    const std::filesystem::path file_;
    mutable Mutex mutex_;  // also orders the writes of the file
    KeyedArchive stored_ GUARDED_BY(mutex_);
    KeyedArchive registered_ GUARDED_BY(mutex_);
    // Whether the last write of the file failed, so the file may lack what
    // stored_ holds.
    bool unsaved_ GUARDED_BY(mutex_) = false;
};

}  // namespace pellam
