/*
 * Maps the reporting settings onto user defaults keys and holds no copy of its own, so each getter
 * sees the latest stored value. Custom data is one dictionary under one key: a change reads it
 * whole, edits it and writes it back. The encoded string for a request is built from that
 * dictionary on demand. registerDefaults has to run before the first-run flag is read, as a
 * missing flag counts as false.
 */
#include "mobile_instrumentation/TavrelPreferences.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/Encoding.h"
#include "platform/foundation/UserDefaults.h"

namespace pellam::instrumentation {

namespace {

// The bundle's name, the app id until one is registered.
constexpr const char* kTavrelBundleName = "Pellam";

// The kind's text becomes part of the stored key, for example "Tavrel Identifier MD5 Hashed MAC",
// so rewording a kind constant would lose the switch saved under the old key.
std::string identifierKey(std::string_view kind) {
    return fmt::format("{} {}", kTavrelIdentifierKeyPrefix, kind);
}

}  // namespace

void TavrelPreferences::registerDefaults() {
    defaults_.registerDefaults({{kTavrelFirstRunKey, true},
                                {kTavrelOptOutKey, false},
                                {kTavrelGeoOptInKey, false},
                                {kTavrelAppIdKey, kTavrelBundleName},
                                {kTavrelCustomDataKey, nlohmann::json::object()}});
}

void TavrelPreferences::setTavrelOptOutUserDefault() {
    defaults_.setString("YES", kTavrelOptOutKey);
}

// A stored text decides alone: anything but exactly "YES" means not opted out, and the boolean is
// consulted only when there is no text.
bool TavrelPreferences::getTavrelOptOutUserDefault() const {
    if (auto text = defaults_.stringForKey(kTavrelOptOutKey)) return *text == "YES";
    return defaults_.boolForKey(kTavrelOptOutKey).value_or(false);
}

void TavrelPreferences::setTavrelAppId(const std::string& appId) {
    defaults_.setString(appId, kTavrelAppIdKey);
}

std::string TavrelPreferences::getTavrelAppId() const {
    return defaults_.stringForKey(kTavrelAppIdKey).value_or("");
}

bool TavrelPreferences::willSendIdFor(std::string_view kind) const {
    return defaults_.boolForKey(identifierKey(kind)).value_or(false);
}

void TavrelPreferences::setSendIdFor(std::string_view kind, bool on) {
    defaults_.setBool(on, identifierKey(kind));
}

void TavrelPreferences::setCustomDataForKey(const std::string& key, const std::string& value) {
    auto data = defaults_.dictionaryForKey(kTavrelCustomDataKey).value_or(nlohmann::json::object());
    data[key] = value;
    defaults_.setDictionary(std::move(data), kTavrelCustomDataKey);
}

// Removing a key that is not there leaves the pairs as they were, so sign-out may run without a
// sign-in before it.
void TavrelPreferences::removeCustomDataForKey(const std::string& key) {
    auto data = defaults_.dictionaryForKey(kTavrelCustomDataKey).value_or(nlohmann::json::object());
    data.erase(key);
    defaults_.setDictionary(std::move(data), kTavrelCustomDataKey);
}

void TavrelPreferences::clearAllCustomData() {
    defaults_.setDictionary(nlohmann::json::object(), kTavrelCustomDataKey);
}

// Encoding happens twice so that the joined pairs survive as a single query value. The pair k and
// "a&b" first becomes "k=a%26b", then "k%3Da%2526b"; decoding once gives back the pairs with their
// own separators still distinct from the data.
std::optional<std::string> TavrelPreferences::getCustomDataAsSingleEncodedString() const {
    const auto data = defaults_.dictionaryForKey(kTavrelCustomDataKey).value_or(nlohmann::json::object());
    std::string joined;
    for (const auto& [key, value] : data.items()) {
        if (!value.is_string()) continue;
        if (!joined.empty()) joined += '&';
        joined += fmt::format("{}={}", encodeString(key), encodeString(value.get<std::string>()));
    }
    if (joined.empty()) return std::nullopt;
    return encodeString(joined);
}

// Returns the flag as it was before clearing, so a caller passing true still learns that this was
// the first run.
bool TavrelPreferences::isFirstAppInstall(bool clear) {
    const bool first = defaults_.boolForKey(kTavrelFirstRunKey).value_or(false);
    if (first && clear) defaults_.setBool(false, kTavrelFirstRunKey);
    return first;
}

std::string TavrelPreferences::encodeString(std::string_view text) {
    // The URL escaping plus "!*'();:@&=+$,/?%#[]" leaves exactly the
    // unreserved characters, which is what percentEncode keeps.
    return percentEncode(text);
}

}  // namespace pellam::instrumentation
