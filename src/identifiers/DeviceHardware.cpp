/*
 * Gathers what the machine says of itself and turns it into values for reports. A platform type
 * comes from the first matching entry of a rule table, and its number then indexes a table of
 * names. The device facts are read afresh from uname and the DMI files on each call. The install
 * identifier and the maker are instead read back from the defaults once stored, and each holds a
 * lock of its own from the look-up to the store, so that concurrent callers in this process get
 * the same answer.
 */
#include "identifiers/DeviceHardware.h"

#include <openssl/rand.h>
#include <sys/utsname.h>

#include <fstream>
#include <mutex>
#include <utility>

#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace pellam::identifiers {

namespace {

struct MachineRule {
    enum Match { Equals, BeginsWith };
    Match match;
    const char* text;
    unsigned type;
};

// In the order they are tried: the first that matches decides, so
// "iPhone2,1" is a 3GS before it could be an unknown iPhone.
constexpr MachineRule kMachineRules[] = {
    {MachineRule::Equals, "iFPGA", kPlatformIFPGA},
    {MachineRule::Equals, "iPhone1,1", kPlatformIPhone1G},
    {MachineRule::Equals, "iPhone1,2", kPlatformIPhone3G},
    {MachineRule::BeginsWith, "iPhone2", kPlatformIPhone3GS},
    {MachineRule::BeginsWith, "iPhone3", kPlatformIPhone4},
    {MachineRule::BeginsWith, "iPhone4", kPlatformIPhone5},
    {MachineRule::BeginsWith, "iPod1", kPlatformIPod1G},
    {MachineRule::BeginsWith, "iPod2", kPlatformIPod2G},
    {MachineRule::BeginsWith, "iPod3", kPlatformIPod3G},
    {MachineRule::BeginsWith, "iPod4", kPlatformIPod4G},
    {MachineRule::BeginsWith, "iPad1", kPlatformIPad1G},
    {MachineRule::BeginsWith, "iPad2", kPlatformIPad2G},
    {MachineRule::BeginsWith, "iPad3", kPlatformIPad3G},
    {MachineRule::BeginsWith, "AppleTV2", kPlatformAppleTV2G},
    {MachineRule::BeginsWith, "iPhone", kPlatformUnknownIPhone},
    {MachineRule::BeginsWith, "iPod", kPlatformUnknownIPod},
    {MachineRule::BeginsWith, "iPad", kPlatformUnknownIPad},
};

// Indexed by PlatformType, so the order must follow the enum's values: type 8 gives "iPhone 5". A
// new type needs its name at the same position.
constexpr const char* kPlatformNames[] = {
    "Unknown iOS device",
    "iPhone Simulator",
    "iPhone Simulator",
    "iPad Simulator",
    "iPhone 1G",
    "iPhone 3G",
    "iPhone 3GS",
    "iPhone 4",
    "iPhone 5",
    "iPod touch 1G",
    "iPod touch 2G",
    "iPod touch 3G",
    "iPod touch 4G",
    "iPad 1G",
    "iPad 2G",
    "iPad 3G",
    "Apple TV 2G",
    "Unknown Apple TV",
    "Unknown iPhone",
    "Unknown iPod",
    "Unknown iPad",
    "iFPGA",
};

constexpr double kWideScreenPoints = 768;
constexpr const char* kUnknown = "unknown";

// A file that is missing, unreadable or empty gives an empty text, and so does a first line of
// nothing but spaces; the caller then picks the fallback.
std::string firstLineOf(const char* path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

std::string orUnknown(std::string text) {
    return text.empty() ? std::string(kUnknown) : std::move(text);
}

}  // namespace

unsigned platformTypeForMachine(std::string_view machine, std::optional<double> mainScreenWidth) {
    for (const auto& rule : kMachineRules) {
        const bool matches =
            rule.match == MachineRule::Equals ? machine == rule.text : machine.starts_with(rule.text);
        if (matches) return rule.type;
    }
    // Reached only when no rule matched. "i386" and "i686" pass by their ending, while "x86_64"
    // ends in "64" and needs the second test. A width of 768 gives the iPad simulator, 767 or no
    // width the narrow one.
    if (machine.ends_with("86") || machine == "x86_64")
        return mainScreenWidth && *mainScreenWidth >= kWideScreenPoints ? kPlatformIPadSimulator
                                                                        : kPlatformIPhoneSimulatorNarrow;
    return kPlatformUnknown;
}

std::string platformStringForType(unsigned type) {
    // The table has 22 names, so 21 is the last valid type; 22 and above get the name of
    // kPlatformUnknown instead of reading past the end.
    return type < std::size(kPlatformNames) ? kPlatformNames[type] : kPlatformNames[kPlatformUnknown];
}

DeviceFacts currentDeviceFacts() {
    DeviceFacts facts;
    utsname names{};
    // If uname fails, its three texts stay empty and become "unknown" below.
    if (::uname(&names) == 0) {
        facts.machine = names.machine;
        facts.systemName = names.sysname;
        facts.systemVersion = names.release;
    }
    facts.model = firstLineOf("/sys/class/dmi/id/product_name");
    // Without a product name the machine text stands in: an "aarch64" board with no DMI entry
    // reports "aarch64" as its model too.
    if (facts.model.empty()) facts.model = facts.machine;
    facts.vendor = firstLineOf("/sys/class/dmi/id/sys_vendor");
    facts.machine = orUnknown(std::move(facts.machine));
    facts.model = orUnknown(std::move(facts.model));
    facts.vendor = orUnknown(std::move(facts.vendor));
    facts.systemName = orUnknown(std::move(facts.systemName));
    facts.systemVersion = orUnknown(std::move(facts.systemVersion));
    return facts;
}

std::string platform() {
    return currentDeviceFacts().machine;
}

std::string hwmodel() {
    return currentDeviceFacts().model;
}

std::optional<std::string> macaddress() {
    return std::nullopt;
}

bool macaddressTo(std::array<std::uint8_t, 6>&) {
    return false;
}

std::optional<std::string> stringFromMD5(std::string_view text) {
    // Up to the first zero byte, as a C string would end there.
    text = text.substr(0, text.find('\0'));
    // A text that starts with a zero byte is empty by now and gives nothing either; "ab", a zero
    // byte and "cd" give the digest of "ab".
    if (text.empty()) return std::nullopt;
    return md5Hex(text);
}

std::string installIdentifier(UserDefaults& defaults) {
    // Two threads asking at once on a fresh install must not make two ids.
    static std::mutex making;
    std::lock_guard lock(making);
    // Only the length is checked: a stored text that is not 32 characters long is replaced by a
    // new identifier.
    if (auto stored = defaults.stringForKey(kInstallIdentifierKey); stored && stored->size() == 32)
        return *stored;
    std::array<std::uint8_t, 16> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
        // Not worth failing a usage report for; the next start tries again.
        LOG_ERROR("No random bytes for the install identifier");
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (auto b : random) {
        // High half first, so the byte 0x3f becomes "3f". Sixteen bytes make the 32 characters
        // that the check above expects on the next call.
        id += kHex[b >> 4];
        id += kHex[b & 15];
    }
    defaults.setString(id, kInstallIdentifierKey);
    return id;
}

std::string deviceMaker(UserDefaults& defaults, const DeviceFacts& facts) {
    // Two first reports at once must not store two answers.
    static std::mutex making;
    std::lock_guard lock(making);
    // An empty stored text counts as none, so the maker is then taken from the facts and stored
    // again.
    if (auto stored = defaults.stringForKey(kDeviceMakerKey); stored && !stored->empty()) return *stored;
    // currentDeviceFacts() already turns an empty vendor into "unknown"; this covers facts filled
    // in some other way. "unknown" is stored like any other answer and returned from then on.
    const std::string maker = facts.vendor.empty() ? std::string(kUnknown) : facts.vendor;
    defaults.setString(maker, kDeviceMakerKey);
    return maker;
}

}  // namespace pellam::identifiers
