#include <gtest/gtest.h>

#include <string>

#include "Common/ZPEmailAddressValidator.h"

using namespace pellam;

namespace {

TEST(EmailAddressValidator, AcceptsWhatTheRecipientFieldsTake) {
    struct Case {
        std::string address;
        bool valid;
    };
    const std::string letters63(63, 'q');
    const Case cases[] = {
        {"ann@example.de", true},
        {"ann@example.info", true},
        {"first+last@example.com", true},
        {"a%b_c.d-e@example.com", true},
        {"ann@mail.sub-domain.example.co", true},
        {"ann@example..com", true},
        {"ANN@EXAMPLE.COM", true},
        // Top-level names longer than four letters, and their limit.
        {"ann@example.museum", true},
        {"ann@example.agency", true},
        {"ann@example." + letters63, true},
        {"ann@example." + letters63 + "q", false},
        // Internationalised top-level names in their ASCII form.
        {"ann@example.xn--p1ai", true},
        {"ann@example.XN--P1AI", true},
        {"ann@xn--bcher-kva.xn--vermgensberatung-pwb", true},
        {"ann@example.xn--3e0b707e", true},
        {"ann@example.xn--" + std::string(59, 'a'), true},
        {"ann@example.xn--" + std::string(60, 'a'), false},
        {"ann@example.xn--", false},
        {"ann@example.xn-p1ai", false},
        {"ann@example.xn__p1ai", false},
        {"ann@example.xm--p1ai", false},
        {"ann@example.p1ai", false},
        // What never was an address.
        {"", false},
        {"ann.example.com", false},
        {"@example.com", false},
        {"ann@", false},
        {"ann@.com", false},
        {"ann@com", false},
        {"ann@example", false},
        {"ann@example.c", false},
        {"ann@example.c0m", false},
        {"ann@example.com.", false},
        {"ann@example.co-m", false},
        {" ann@example.com", false},
        {"ann@example.com ", false},
        {"ann @example.com", false},
        {"<ann@example.com>", false},
        {"Ann <ann@example.com>", false},
        {"ann@b@example.com", false},
        {"jürgen@example.com", false},
        {"ann@exämple.com", false},
        {"ann@example.cöm", false},
        {std::string("ann@example.com\0x", 17), false},
    };
    const ZPEmailAddressValidator validator;
    for (const Case& c : cases) {
        EXPECT_EQ(validator.emailAddressIsValid(c.address), c.valid) << '"' << c.address << '"';
    }
}

// Strings built to make a backtracking matcher try every split of a long
// domain (or overflow its stack) are answered in one pass.
TEST(EmailAddressValidator, AnswersLongHostileStrings) {
    const ZPEmailAddressValidator validator;
    std::string dots;
    for (int i = 0; i < 500'000; ++i) dots += "a.";
    EXPECT_FALSE(validator.emailAddressIsValid("ann@" + dots + "!"));
    EXPECT_FALSE(validator.emailAddressIsValid("ann@" + dots + "a1"));
    EXPECT_TRUE(validator.emailAddressIsValid("ann@" + dots + "com"));
    EXPECT_FALSE(
        validator.emailAddressIsValid(std::string(1'000'000, 'a') + "@" + std::string(1'000'000, 'a')));
    EXPECT_TRUE(validator.emailAddressIsValid(std::string(1'000'000, '.') + "@example.com"));
    EXPECT_FALSE(validator.emailAddressIsValid(std::string(1'000'000, '@')));
}

}  // namespace
