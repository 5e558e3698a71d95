// The hardware facts the usage reports carry: the machine text and the
// readable platform name made from it, the system's name, version and
// vendor, and the device identifier.
//
// No hardware address is ever read. A network interface's address follows
// the person from network to network and from app to app, which makes it a
// tracking handle no usage report needs, so macaddress() answers nothing
// (its documented failure result) and the device identifier is a digest of
// a random id made once per installation instead.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellam {
class UserDefaults;
}

namespace pellam::identifiers {

// Platform types; platformStringForType gives their names.
enum PlatformType : unsigned {
    kPlatformUnknown = 0,
    kPlatformIPhoneSimulator = 1,
    kPlatformIPhoneSimulatorNarrow = 2,
    kPlatformIPadSimulator = 3,
    kPlatformIPhone1G = 4,
    kPlatformIPhone3G = 5,
    kPlatformIPhone3GS = 6,
    kPlatformIPhone4 = 7,
    kPlatformIPhone5 = 8,
    kPlatformIPod1G = 9,
    kPlatformIPod2G = 10,
    kPlatformIPod3G = 11,
    kPlatformIPod4G = 12,
    kPlatformIPad1G = 13,
    kPlatformIPad2G = 14,
    kPlatformIPad3G = 15,
    kPlatformAppleTV2G = 16,
    kPlatformUnknownAppleTV = 17,
    kPlatformUnknownIPhone = 18,
    kPlatformUnknownIPod = 19,
    kPlatformUnknownIPad = 20,
    kPlatformIFPGA = 21,
};

// The platform type of a machine text. `mainScreenWidth` (points) tells a
// narrow simulator from a wide one; none counts as narrow. A PC's "x86_64"
// reads as a simulator, which is what a phone app run on a PC is.
unsigned platformTypeForMachine(std::string_view machine, std::optional<double> mainScreenWidth);
std::string platformStringForType(unsigned type);

// What this machine says of itself. Texts it cannot read are "unknown".
struct DeviceFacts {
    std::string machine;        // uname's machine ("x86_64")
    std::string model;          // the DMI product name, else the machine
    std::string vendor;         // the DMI system vendor
    std::string systemName;     // uname's system name ("Linux")
    std::string systemVersion;  // uname's release
};
DeviceFacts currentDeviceFacts();

// The machine text (`hw.machine`'s counterpart) and the model text.
std::string platform();
std::string hwmodel();

// Always nothing / false: see the file comment.
std::optional<std::string> macaddress();
bool macaddressTo(std::array<std::uint8_t, 6>& bytes);

// The MD5 digest of the text as 32 lower-case hexadecimal digits; nothing
// for an empty text.
std::optional<std::string> stringFromMD5(std::string_view text);

// The per-install identifier behind the usage reports' device id: 32
// hexadecimal digits of random bytes, made on first use and kept in
// `defaults` under kInstallIdentifierKey.
inline constexpr const char* kInstallIdentifierKey = "com.pellam.uda.zi13n.installid";
std::string installIdentifier(UserDefaults& defaults);

// The device's maker as the usage reports name it, in the batch parameters
// and in the user agent alike: the machine's vendor as this install first
// read it (`facts.vendor`), kept in `defaults` under kDeviceMakerKey, so
// that a later run that reads it differently (or cannot read it) does not
// change what the install reports.
inline constexpr const char* kDeviceMakerKey = "com.pellam.uda.zi13n.devicemaker";
std::string deviceMaker(UserDefaults& defaults, const DeviceFacts& facts);

}  // namespace pellam::identifiers
