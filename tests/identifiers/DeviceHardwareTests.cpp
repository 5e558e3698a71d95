// Machine names, the absent hardware address and the per-install id.
#include <gtest/gtest.h>

#include <regex>

#include "identifiers/DeviceHardware.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TempHome.h"

namespace pellam::identifiers {
namespace {

// Checks how a machine text and a screen width become a platform number and then a name, and what
// the Linux host reports about itself. Each table row goes through platformTypeForMachine and the
// number it gives through platformStringForType, so one row pins both steps. The install id tests
// keep their state in JSON files under a temporary home, where a second UserDefaults on the same
// file plays a later run.
struct MachineCase {
    const char* machine;
    // Tells the two simulators apart: "x86_64" is type 3 at 768 and type 2 at 767.
    std::optional<double> screenWidth;
    unsigned type;
    const char* name;
};

TEST(DeviceHardwareTest, MachineTextsMapToPlatformNamesInTheTablesOrder) {
    const MachineCase cases[] = {
        {"iPhone3,1", 320, 7, "iPhone 4"},
        {"iPad2,5", 768, 14, "iPad 2G"},
        {"iPod5,1", 320, 19, "Unknown iPod"},
        {"AppleTV3,1", std::nullopt, 0, "Unknown iOS device"},
        {"AppleTV2,1", std::nullopt, 16, "Apple TV 2G"},
        {"x86_64", 1024, 3, "iPad Simulator"},
        {"x86_64", 768, 3, "iPad Simulator"},
        {"x86_64", 767, 2, "iPhone Simulator"},
        {"x86_64", std::nullopt, 2, "iPhone Simulator"},  // no screen: a narrow one
        {"i386", 320, 2, "iPhone Simulator"},
        {"i686", 320, 2, "iPhone Simulator"},
        {"armv7l", 320, 0, "Unknown iOS device"},
        {"iPhone1,1", 320, 4, "iPhone 1G"},
        {"iPhone1,2", 320, 5, "iPhone 3G"},
        {"iPhone1,3", 320, 18, "Unknown iPhone"},
        {"iPhone2,1", 320, 6, "iPhone 3GS"},
        {"iPhone4,1", 320, 8, "iPhone 5"},
        {"iPhone5,1", 320, 18, "Unknown iPhone"},
        {"iPod4,1", 320, 12, "iPod touch 4G"},
        {"iPad3,4", 768, 15, "iPad 3G"},
        {"iPad9,1", 768, 20, "Unknown iPad"},
        {"iFPGA", std::nullopt, 21, "iFPGA"},
        {"aarch64", 320, 0, "Unknown iOS device"},
        {"", std::nullopt, 0, "Unknown iOS device"},
    };
    for (const auto& c : cases) {
        const unsigned type = platformTypeForMachine(c.machine, c.screenWidth);
        EXPECT_EQ(type, c.type) << c.machine;
        EXPECT_EQ(platformStringForType(type), c.name) << c.machine;
    }
    // No row above yields these numbers: 1 shares its name with 2, 17 is the Apple TV fallback,
    // and 99 gets the same text as 0.
    EXPECT_EQ(platformStringForType(1), "iPhone Simulator");
    EXPECT_EQ(platformStringForType(17), "Unknown Apple TV");
    EXPECT_EQ(platformStringForType(99), "Unknown iOS device");
}

TEST(DeviceHardwareTest, TheMachineTellsItsOwnSystemAndNoHardwareAddress) {
    const auto facts = currentDeviceFacts();
    EXPECT_EQ(facts.systemName, "Linux");
    EXPECT_FALSE(facts.machine.empty());
    EXPECT_EQ(platform(), facts.machine);
    EXPECT_FALSE(macaddress());
    // Filled with non-zero bytes so that a refused call which cleared or partly wrote the array
    // would show.
    std::array<std::uint8_t, 6> bytes{1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(macaddressTo(bytes));
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}));
}

TEST(DeviceHardwareTest, EachInstallHasItsOwnLastingIdentifier) {
    test::TempHome home;
    UserDefaults first(home.path() / "first.json");
    UserDefaults second(home.path() / "second.json");
    const auto id = installIdentifier(first);
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
    EXPECT_EQ(installIdentifier(first), id);
    // A new object on the first one's file, opened while the first still lives: the id must have
    // reached the disk without waiting for its destructor.
    UserDefaults reread(home.path() / "first.json");
    EXPECT_EQ(installIdentifier(reread), id);
    EXPECT_NE(installIdentifier(second), id);
}

TEST(DeviceHardwareTest, MD5TextIsNothingForTheEmptyText) {
    EXPECT_FALSE(stringFromMD5(""));
    EXPECT_EQ(stringFromMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // The explicit length of 7 keeps the NUL and "def" in the view; the digest equals that of
    // "abc", so hashing ends at the first NUL.
    EXPECT_EQ(stringFromMD5(std::string_view("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace pellam::identifiers
