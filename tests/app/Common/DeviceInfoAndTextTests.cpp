// The slow-device prefixes, this machine's model text, the file-size text
// and the MD5 text.
#include <gtest/gtest.h>

#include "app/Common/TextAdditions.h"
#include "app/Common/ZPDeviceInfo.h"
#include "identifiers/DeviceHardware.h"

namespace pellam::app {
namespace {

// Checks model-name rules and two text helpers against tables of expected results. The slow-device
// methods are called first with a model text and then without one; the general answer is the "or"
// of the three specific ones, so one table serves all four. The file-size and MD5 tests are plain
// input and output pairs, chosen around the points where the result changes form.
TEST(ZPDeviceInfo, PrefixRulesOnModelTexts) {
    struct Case {
        const char* model;
        bool iPhone3GS, iPhone4, iPad2orMini;
    };
    const Case cases[] = {
        {"iPhone2,1", true, false, false},
        {"iPhone3,1", false, true, false},
        {"iPhone3,3", false, true, false},
        {"iPad2,5", false, false, true},
        {"iPad2,1", false, false, true},
        {"iPhone4,1", false, false, false},
        {"iPhone1,2", false, false, false},
        {"iPad3,1", false, false, false},
        {"iPad1,1", false, false, false},
        {"iPod4,1", false, false, false},
        // The prefix is matched from the start and with its case.
        {"xiPhone2,1", false, false, false},
        {"iphone2,1", false, false, false},
        {"iPhone", false, false, false},
        {"", false, false, false},
        {"x86_64", false, false, false},
        {"ThinkPad X1 Carbon", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZPDeviceInfo::isiPhone3GS(c.model), c.iPhone3GS) << c.model;
        EXPECT_EQ(ZPDeviceInfo::isiPhone4(c.model), c.iPhone4) << c.model;
        EXPECT_EQ(ZPDeviceInfo::isiPad2orMini(c.model), c.iPad2orMini) << c.model;
        EXPECT_EQ(ZPDeviceInfo::isLaggardDevice(c.model), c.iPhone3GS || c.iPhone4 || c.iPad2orMini)
            << c.model;
    }
}

TEST(ZPDeviceInfo, ThisMachineIsNamedByItsOwnModelAndIsNoSlowDevice) {
    const std::string model = ZPDeviceInfo::deviceString();
    EXPECT_FALSE(model.empty());
    // The text must come from the same device facts that the identifiers code reads, so the two
    // cannot name the machine differently.
    EXPECT_EQ(model, identifiers::currentDeviceFacts().model);
    EXPECT_EQ(ZPDeviceInfo::deviceString(), model) << "read once, the same text after";
    // These hold on a machine whose model does not begin with one of the slow prefixes.
    EXPECT_FALSE(ZPDeviceInfo::isLaggardDevice());
    EXPECT_FALSE(ZPDeviceInfo::isiPhone3GS());
    EXPECT_FALSE(ZPDeviceInfo::isiPhone4());
    EXPECT_FALSE(ZPDeviceInfo::isiPad2orMini());
}

TEST(TextAdditions, FileSizeTexts) {
    struct Case {
        std::uint32_t bytes;
        const char* text;
    };
    // The unit changes only above a full 1024 of the smaller one: 1024 stays "1024B", while 1025 /
    // 1024 = 1.001 becomes "1.0KB". The decimal is rounded, so 11212 / 1024 = 10.949 gives
    // "10.9KB", and the largest 32-bit count, just under 4 GB, gives "4.0GB".
    const Case cases[] = {
        {0, "0B"},
        {1, "1B"},
        {1023, "1023B"},
        {1024, "1024B"},
        {1025, "1.0KB"},
        {1536, "1.5KB"},
        {10 * 1024 + 972, "10.9KB"},
        {1048576, "1024.0KB"},
        {1048577, "1.0MB"},
        {5 * 1048576 + 524288, "5.5MB"},
        {1073741824, "1024.0MB"},
        {1073741825, "1.0GB"},
        {4294967295u, "4.0GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zorvel_stringWithFileSizeRoundedToOneDecimalPlace(c.bytes), c.text) << c.bytes;
}

TEST(TextAdditions, MD5Texts) {
    struct Case {
        const char* text;
        // An empty text has no value at all here, not the digest of zero bytes.
        std::optional<std::string> md5;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        // UTF-8 bytes, not code points.
        {"\xc3\xa9", "66ddcd97cfdeabb2f6fb8a999b4bc76f"},
    };
    for (const auto& c : cases) EXPECT_EQ(stringFromMD5(c.text), c.md5) << c.text;
}

}  // namespace
}  // namespace pellam::app
