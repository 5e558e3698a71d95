// Z64: vectors, the hexadecimal reading rules and the error line.
#include <gtest/gtest.h>

#include <cerrno>

#include "mobile_instrumentation/ZI13NZ64.h"
#include "platform/foundation/Encoding.h"
#include "support/LogCapture.h"

namespace pellam::instrumentation {
namespace {

struct Z64Case {
    const char* hex;
    const char* z64;
};

TEST(Z64Test, EncodesHexTextByItsOwnAlphabetAndPad) {
    const Z64Case cases[] = {
        {"fbffbf", "._._"},      // where Base64 would write "+/+/"
        {"FBFFBF", "._._"},      // either case
        {"000000", "AAAA"},      //
        {"ff", "_w--"},          // one byte: two characters and two pads
        {"ffff", "__8-"},        // two bytes: three characters and one pad
        {"fbffbfzz00", "._._"},  // stops at the first pair that is not hex
        {"fbffbf0", "._._"},     // an odd last digit is dropped
        {"", ""},                //
        {"4d7a3a", "TXo6"},      // "Mz:"
    };
    for (const auto& c : cases) EXPECT_EQ(z64FromHexString(c.hex), c.z64) << c.hex;
}

TEST(Z64Test, AnMD5DigestBecomesTwentyFourCharactersEndingInTwoPads) {
    for (const char* value : {"", "a", "pellam", "0123456789"}) {
        const auto z = z64FromHexString(md5Hex(std::string_view(value)));
        ASSERT_EQ(z.size(), 24u) << value;
        EXPECT_EQ(z.substr(22), "--") << value;
        EXPECT_EQ(z.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._"),
                  22u);
    }
}

TEST(Z64Test, ReadsAtMostSixtyTwoHexDigits) {
    const std::string hex(64, 'f');
    const auto z = z64FromHexString(hex);
    // 31 bytes: ten full groups and one byte.
    EXPECT_EQ(z, std::string(41, '_') + "w--");
}

TEST(Z64Test, TextStartingWithANonHexCharacterGivesNothingAndOneErrorLine) {
    test::LogCapture log;
    EXPECT_EQ(z64FromHexString("zz00ff"), "");
    // The bytes of a failed encoding are raw binary: the line names their
    // count and hexadecimal form only, never the memory as text.
    ASSERT_EQ(log.countContaining("Invalid Z64=>Hex"), 1u) << log.text();
    EXPECT_NE(log.text().find("Invalid Z64=>Hex: 0 bytes [], result -2"), std::string::npos) << log.text();
}

TEST(Z64Test, LowLevelCallsReportMissingBuffersAndShortOutput) {
    std::uint8_t bytes[31];
    std::size_t count = 0;
    char out[8];
    std::size_t length = 99;
    errno = 0;
    EXPECT_EQ(ZI13N_zax_fromHexBin(nullptr, bytes, &count), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(ZI13N_zax_toZ64Bin(nullptr, out, 1), -1);
    EXPECT_EQ(ZI13N_zax_toZ64Bin(bytes, out, 0), -2);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(ZI13N_zax_hexToZ64(nullptr, out, sizeof out, &length), nullptr);
    // Six bytes need nine characters; eight would be written past.
    errno = 0;
    EXPECT_EQ(ZI13N_zax_hexToZ64("00112233445566", out, sizeof out, &length), nullptr);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(ZI13N_zax_z64encode_len(0), 1u);
    EXPECT_EQ(ZI13N_zax_z64encode_len(16), 25u);
}

}  // namespace
}  // namespace pellam::instrumentation
