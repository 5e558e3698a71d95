/*
 * Turns the per-kind switches in the preferences into the device id text of an event. The fetch
 * methods pair a fixed type number with a value from the injected identifier source, an address
 * digest or the unavailable constant. deviceID reads the switches at each call, so a changed
 * switch shows in the next request built.
 */
#include "mobile_instrumentation/TavrelIdentifiers.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "identifiers/DeviceHardware.h"
#include "platform/foundation/Encoding.h"

namespace pellam::instrumentation {

namespace {

constexpr const char* kUnavailable = "0";

std::string typed(int type, const std::string& value) {
    return fmt::format("{}:{}", type, value);
}

// The address readers answer nothing on this platform; the digests stay
// written against them so that the kinds keep their meaning should an
// address ever be given.
std::string rawAddressDigest(bool sha1) {
    std::array<std::uint8_t, 6> bytes{};
    if (!identifiers::macaddressTo(bytes)) return kUnavailable;
    return sha1 ? sha1Hex(std::span<const std::uint8_t>(bytes))
                : md5Hex(std::span<const std::uint8_t>(bytes));
}

// Digests the address as text, where rawAddressDigest takes its six bytes, so the two kinds would
// differ for one and the same address.
std::string addressTextDigest(bool sha1) {
    const auto text = identifiers::macaddress();
    if (!text) return kUnavailable;
    return sha1 ? sha1Hex(*text) : md5Hex(*text);
}

}  // namespace

std::string TavrelIdentifiers::fetchPoolUDID() const {
    return typed(0, poolUDID_());
}

std::string TavrelIdentifiers::fetchMD5HashedRawMAC() const {
    return typed(1, rawAddressDigest(false));
}

std::string TavrelIdentifiers::fetchSHA1HashedRawMAC() const {
    return typed(2, rawAddressDigest(true));
}

std::string TavrelIdentifiers::fetchMD5HashedMAC() const {
    return typed(5, addressTextDigest(false));
}

std::string TavrelIdentifiers::fetchSHA1HashedMAC() const {
    return typed(6, addressTextDigest(true));
}

std::string TavrelIdentifiers::fetchAdvertisingIdentifier() const {
    return typed(7, kUnavailable);
}

// With only the raw MD5 and advertising kinds on, the result is "1:0,7:0". A typed id holds at
// least its number and colon, so an empty result means that no switch is on; the fallback then
// carries no "0:" prefix.
std::string TavrelIdentifiers::deviceID() const {
    std::string joined;
    auto add = [&](bool on, const std::string& id) {
        if (!on) return;
        if (!joined.empty()) joined += ',';
        joined += id;
    };
    // Arguments are evaluated before add can test its flag, so the conditional keeps the
    // identifier source from being called while this kind is off.
    add(willSendPoolUDID(), willSendPoolUDID() ? fetchPoolUDID() : std::string());
    add(willSendMD5HashedRawMAC(), fetchMD5HashedRawMAC());
    add(willSendSHA1HashedRawMAC(), fetchSHA1HashedRawMAC());
    add(willSendMD5HashedMAC(), fetchMD5HashedMAC());
    add(willSendSHA1HashedMAC(), fetchSHA1HashedMAC());
    add(willSendAdvertisingIdentifier(), fetchAdvertisingIdentifier());
    return joined.empty() ? defaultDeviceID() : joined;
}

}  // namespace pellam::instrumentation
