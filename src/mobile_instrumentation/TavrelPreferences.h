// Everything the vendor event reports keep in the user defaults: the first-
// run flag, the opt-out, the app id, the custom key/value pairs sent with
// every event and which device identifier kinds are sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellam {
class UserDefaults;
}

namespace pellam::instrumentation {

inline constexpr const char* kTavrelFirstRunKey = "Tavrel First run";
inline constexpr const char* kTavrelOptOutKey = "Tavrel Opt-out";
inline constexpr const char* kTavrelGeoOptInKey = "Tavrel Geo Opt-in";
inline constexpr const char* kTavrelAppIdKey = "Tavrel App Id";
inline constexpr const char* kTavrelCustomDataKey = "Tavrel Custom Data";
inline constexpr const char* kTavrelIdentifierKeyPrefix = "Tavrel Identifier";

class TavrelPreferences {
  public:
    // `defaults` outlives the object.
    explicit TavrelPreferences(UserDefaults& defaults) : defaults_(defaults) {}

    void registerDefaults();
    // Stores the text "YES", as the reporting has always kept it.
    void setTavrelOptOutUserDefault();
    // Opted out when the value is the boolean true or the text "YES".
    bool getTavrelOptOutUserDefault() const;
    void setTavrelAppId(const std::string& appId);
    std::string getTavrelAppId() const;
    bool willSendIdFor(std::string_view kind) const;
    void setSendIdFor(std::string_view kind, bool on);
    void setCustomDataForKey(const std::string& key, const std::string& value);
    void removeCustomDataForKey(const std::string& key);
    void clearAllCustomData();
    // The pairs "k=v" (each encoded) joined by "&" and the whole encoded
    // once more; nothing without pairs.
    std::optional<std::string> getCustomDataAsSingleEncodedString() const;
    // Reads the first-run flag; with `clear`, a set flag is cleared.
    bool isFirstAppInstall(bool clear);

    // Percent-escapes all but letters, digits and "-_.~".
    static std::string encodeString(std::string_view text);

  private:
    UserDefaults& defaults_;
};

}  // namespace pellam::instrumentation
