/*
 * Turns typed values into tagged JSON objects and back, so that the type survives the trip.
 * Encoding dispatches on the variant through Encoder; decoding goes from decodeArchiveValue, which
 * checks the wrapper, to decodeTagged, which checks the value against its tag. KeyedArchive
 * applies the pair to each entry of its map. The tags and value forms in Encoder and decodeTagged
 * must change together, or what is written no longer reads back.
 */
#include "platform/foundation/KeyedArchive.h"

#include <cmath>
#include <limits>

#include "platform/foundation/Encoding.h"

namespace pellam {
namespace {

using nlohmann::json;

// JSON has no NaN or infinities; they are written as text.
json encodeDouble(double d) {
    // Left as a number, a NaN or infinity would be written out by nlohmann::json as null, which
    // decodeDouble does not accept.
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    return d;
}

std::optional<double> decodeDouble(const json& v) {
    // Integers pass too, so a double whose text carries no fraction still reads as one: 2 gives
    // 2.0.
    if (v.is_number()) return v.get<double>();
    if (v == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (v == "inf") return std::numeric_limits<double>::infinity();
    if (v == "-inf") return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

// The parser reads non-negative integers as unsigned.
std::optional<std::int64_t> asInt64(const json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        // A cast would turn 9223372036854775808, one past the largest int64, negative. With
        // nullopt, an "int" or "date" holding it is unreadable, while archiveValueFromPlainJson
        // goes on to read it as a double.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

struct Encoder {
    json operator()(std::nullptr_t) const { return {{"type", "null"}, {"value", nullptr}}; }
    json operator()(bool b) const { return {{"type", "bool"}, {"value", b}}; }
    json operator()(std::int64_t i) const { return {{"type", "int"}, {"value", i}}; }
    json operator()(double d) const { return {{"type", "double"}, {"value", encodeDouble(d)}}; }
    json operator()(const std::string& s) const { return {{"type", "string"}, {"value", s}}; }
    json operator()(const Bytes& b) const { return {{"type", "data"}, {"value", base64Encode(b)}}; }
    json operator()(Date d) const {
        // Nanoseconds whatever the tick of system_clock, so the stored number means the same on
        // each platform.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d.time_since_epoch()).count();
        return {{"type", "date"}, {"value", static_cast<std::int64_t>(ns)}};
    }
    json operator()(const JsonValue& j) const { return {{"type", "json"}, {"value", j.json}}; }
};

// A known tag whose value does not fit falls through to the last nullopt, just as an unknown tag
// does: "int" with 2.5 is refused, not rounded.
std::optional<ArchiveValue> decodeTagged(const std::string& type, const json& v) {
    if (type == "null" && v.is_null()) return ArchiveValue(nullptr);
    if (type == "bool" && v.is_boolean()) return ArchiveValue(v.get<bool>());
    if (type == "int") {
        if (auto i = asInt64(v)) return ArchiveValue(*i);
    }
    if (type == "double") {
        if (auto d = decodeDouble(v)) return ArchiveValue(*d);
    }
    if (type == "string" && v.is_string()) return ArchiveValue(v.get<std::string>());
    if (type == "data" && v.is_string()) {
        if (auto bytes = base64Decode(v.get_ref<const std::string&>()))
            return ArchiveValue(std::move(*bytes));
    }
    if (type == "date") {
        if (auto ns = asInt64(v))
            return ArchiveValue(
                Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(*ns))));
    }
    if (type == "json") return ArchiveValue(JsonValue{v});
    return std::nullopt;
}

}  // namespace

nlohmann::json encodeArchiveValue(const ArchiveValue& value) {
    return std::visit(Encoder{}, value);
}

std::optional<ArchiveValue> decodeArchiveValue(const nlohmann::json& j) {
    // An object with anything besides the tag and the value is refused, not read in part.
    if (!j.is_object() || j.size() != 2) return std::nullopt;
    const auto type = j.find("type");
    const auto value = j.find("value");
    if (type == j.end() || value == j.end() || !type->is_string()) return std::nullopt;
    return decodeTagged(type->get<std::string>(), *value);
}

ArchiveValue archiveValueFromPlainJson(const nlohmann::json& j) {
    if (j.is_null()) return nullptr;
    if (j.is_boolean()) return j.get<bool>();
    // Tried before is_number, which holds for integers too: 2 becomes an int64, 2.0 a double.
    if (auto i = asInt64(j)) return *i;
    if (j.is_number()) return j.get<double>();
    if (j.is_string()) return j.get<std::string>();
    return JsonValue{j};
}

void KeyedArchive::remove(std::string_view key) {
    if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
}

// The pointer leads into the map: setting or removing other keys leaves it valid, removing this
// key does not.
const ArchiveValue* KeyedArchive::find(std::string_view key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

nlohmann::json KeyedArchive::toJson() const {
    json out = json::object();
    for (const auto& [key, value] : values_) out[key] = encodeArchiveValue(value);
    return out;
}

Result<KeyedArchive> KeyedArchive::fromJson(const nlohmann::json& j) {
    if (!j.is_object()) return Error{kArchiveErrorDomain, 1, "An archive is a JSON object"};
    KeyedArchive archive;
    for (const auto& [key, encoded] : j.items()) {
        auto value = decodeArchiveValue(encoded);
        // One unreadable entry fails the whole archive, so the caller does not get one with keys
        // missing.
        if (!value) return Error{kArchiveErrorDomain, 2, "Unreadable archive value for key \"" + key + "\""};
        archive.values_.emplace(key, std::move(*value));
    }
    return archive;
}

}  // namespace pellam
