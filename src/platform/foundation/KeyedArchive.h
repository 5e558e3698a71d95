// A keyed archive: named values of a few types kept in JSON so that each
// value reads back exactly as it was written, with its type. An integer stays
// an integer, 2.0 stays a double, bytes and dates are not confused with text.
//
// Each value is stored as {"type": <tag>, "value": <JSON>}, the tags being
// "null", "bool", "int", "double", "string", "data" (Base64), "date"
// (nanoseconds since 1970) and "json" (an array or dictionary kept as it is).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/foundation/Types.h"

namespace pellam {

using Date = std::chrono::system_clock::time_point;

// Plain JSON kept as one value (arrays and dictionaries).
struct JsonValue {
    nlohmann::json json;
    bool operator==(const JsonValue&) const = default;
};

using ArchiveValue =
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Bytes, Date, JsonValue>;

inline constexpr const char* kArchiveErrorDomain = "pellam.archive";

nlohmann::json encodeArchiveValue(const ArchiveValue& value);
std::optional<ArchiveValue> decodeArchiveValue(const nlohmann::json& json);

// Plain JSON as the value a reader would expect: booleans, integers, doubles,
// strings and null as themselves, arrays and objects as JsonValue.
ArchiveValue archiveValueFromPlainJson(const nlohmann::json& json);

class KeyedArchive {
  public:
    void set(std::string key, ArchiveValue value) {
        values_.insert_or_assign(std::move(key), std::move(value));
    }
    void remove(std::string_view key);
    bool contains(std::string_view key) const { return values_.find(key) != values_.end(); }
    const ArchiveValue* find(std::string_view key) const;

    // The value when it is present and of type T; nullopt otherwise.
    template <typename T>
    std::optional<T> get(std::string_view key) const {
        const ArchiveValue* value = find(key);
        if (!value) return std::nullopt;
        if (const T* typed = std::get_if<T>(value)) return *typed;
        return std::nullopt;
    }

    const std::map<std::string, ArchiveValue, std::less<>>& values() const { return values_; }

    nlohmann::json toJson() const;
    // Fails when `json` is not an object of encoded values.
    static Result<KeyedArchive> fromJson(const nlohmann::json& json);

    bool operator==(const KeyedArchive&) const = default;

  private:
    std::map<std::string, ArchiveValue, std::less<>> values_;
};

}  // namespace pellam
