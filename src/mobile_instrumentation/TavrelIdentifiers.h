// Which device identifiers go with a vendor event, and their values. Each
// kind is sent as "<type>:<value>" when its switch is on; with none on, the
// bare shared identifier goes instead.
//
// Nothing here reads a hardware address or an advertising identifier: the
// four address-digest kinds (types 1, 2, 5, 6) always send "0", their
// unavailable value, and so does the advertising kind (type 7), which this
// platform does not have.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "mobile_instrumentation/TavrelPreferences.h"

namespace pellam::instrumentation {

inline constexpr const char* kTavrelKindPoolUDID = "PoolUDID";
inline constexpr const char* kTavrelKindMD5HashedRawMAC = "MD5 Hashed Raw MAC";
inline constexpr const char* kTavrelKindSHA1HashedRawMAC = "SHA1 Hashed Raw MAC";
inline constexpr const char* kTavrelKindMD5HashedMAC = "MD5 Hashed MAC";
inline constexpr const char* kTavrelKindSHA1HashedMAC = "SHA1 Hashed MAC";
inline constexpr const char* kTavrelKindAdvertisingIdentifier = "Advertising Identifier";

class TavrelIdentifiers {
  public:
    using IdentifierSource = std::function<std::string()>;

    // `preferences` outlives the object; `poolUDID` gives the shared identifier.
    TavrelIdentifiers(TavrelPreferences& preferences, IdentifierSource poolUDID)
        : preferences_(preferences), poolUDID_(std::move(poolUDID)) {}

    bool willSendPoolUDID() const { return preferences_.willSendIdFor(kTavrelKindPoolUDID); }
    void sendPoolUDID(bool on) { preferences_.setSendIdFor(kTavrelKindPoolUDID, on); }
    std::string fetchPoolUDID() const;
    bool willSendMD5HashedRawMAC() const { return preferences_.willSendIdFor(kTavrelKindMD5HashedRawMAC); }
    void sendMD5HashedRawMAC(bool on) { preferences_.setSendIdFor(kTavrelKindMD5HashedRawMAC, on); }
    std::string fetchMD5HashedRawMAC() const;
    bool willSendSHA1HashedRawMAC() const { return preferences_.willSendIdFor(kTavrelKindSHA1HashedRawMAC); }
    void sendSHA1HashedRawMAC(bool on) { preferences_.setSendIdFor(kTavrelKindSHA1HashedRawMAC, on); }
    std::string fetchSHA1HashedRawMAC() const;
    bool willSendMD5HashedMAC() const { return preferences_.willSendIdFor(kTavrelKindMD5HashedMAC); }
    void sendMD5HashedMAC(bool on) { preferences_.setSendIdFor(kTavrelKindMD5HashedMAC, on); }
    std::string fetchMD5HashedMAC() const;
    bool willSendSHA1HashedMAC() const { return preferences_.willSendIdFor(kTavrelKindSHA1HashedMAC); }
    void sendSHA1HashedMAC(bool on) { preferences_.setSendIdFor(kTavrelKindSHA1HashedMAC, on); }
    std::string fetchSHA1HashedMAC() const;
    bool willSendAdvertisingIdentifier() const {
        return preferences_.willSendIdFor(kTavrelKindAdvertisingIdentifier);
    }
    void sendAdvertisingIdentifier(bool on) {
        preferences_.setSendIdFor(kTavrelKindAdvertisingIdentifier, on);
    }
    std::string fetchAdvertisingIdentifier() const;

    // The enabled kinds' typed ids in sending order, joined by ",".
    std::string deviceID() const;
    std::string defaultDeviceID() const { return poolUDID_(); }

  private:
    TavrelPreferences& preferences_;
    IdentifierSource poolUDID_;
};

}  // namespace pellam::instrumentation
