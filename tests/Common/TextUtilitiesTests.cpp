#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <string>

#include "Common/TextUtilities.h"

using namespace pellam;

namespace {

TEST(Text, ReplaceAllReplacesInOnePass) {
    const std::map<std::string, std::string> swap{{"a", "b"}, {"b", "a"}};
    EXPECT_EQ(replaceAll("abba", swap), "baab");  // nothing inserted is replaced again
    const std::map<std::string, std::string> overlapping{{"&", "+"}, {"&amp;", "&"}};
    EXPECT_EQ(replaceAll("&amp;lt; & x", overlapping), "&lt; + x");
    EXPECT_EQ(replaceAll("", swap), "");
    EXPECT_EQ(replaceAll("abc", {{"", "x"}}), "abc");
}

TEST(Text, CharacterClasses) {
    struct Case {
        const char* text;
        bool alphaNumeric, number, nonAlphaNumeric, alphabet;
    };
    const Case cases[] = {
        {"", false, false, false, false},
        {"abc", true, false, false, true},
        {"Zed9", true, true, false, true},
        {"9lives", true, true, false, false},
        {"a b", true, false, true, true},
        {"!?", false, false, true, false},
        {"\xc3\xa9t\xc3\xa9", true, false, false, false},  // "été": letters, but not ASCII ones
        {"\xd9\xa3", true, true, false, false},            // ARABIC-INDIC DIGIT THREE
        // U+5041 and U+0141 end in the byte of "A"; neither is an ASCII letter.
        {"\xe5\x81\x81", true, false, false, false},
        {"\xc5\x81x", true, false, false, false},
        {"\xff", false, false, true, false},  // not UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(containsAlphaNumeric(c.text), c.alphaNumeric);
        EXPECT_EQ(containsNumber(c.text), c.number);
        EXPECT_EQ(containsNonAlphaNumeric(c.text), c.nonAlphaNumeric);
        EXPECT_EQ(containsAlphabet(c.text), c.alphabet);
    }
}

TEST(Text, SmallConversions) {
    EXPECT_EQ(zp_nonNilString(std::nullopt), "");
    EXPECT_EQ(zp_nonNilString(std::string("x")), "x");
    EXPECT_EQ(zp_lowercaseWithCurrentLocale("\xc3\x89T\xc3\x89 MAIL"), "\xc3\xa9t\xc3\xa9 mail");
    EXPECT_TRUE(zp_isEqualToPlainTextContentType("text/plain"));
    EXPECT_FALSE(zp_isEqualToPlainTextContentType("Text/Plain"));
    EXPECT_EQ(pathExtension("a/b.c/name.TXT"), "TXT");
    EXPECT_EQ(pathExtension("a.d/name"), "");
    EXPECT_EQ(pathExtension(".profile"), "");
}

// Under a Turkish locale the current-locale form turns "I" into a dotless
// "ı"; the plain one does not, so an address compares the same everywhere.
TEST(Text, PlainLowercaseIgnoresTheLocale) {
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    const std::string plain = zp_lowercase("ALIX@PELLAM.TEST");
    const std::string turkish = zp_lowercaseWithCurrentLocale("ALIX");
    icu::Locale::setDefault(saved, status);
    EXPECT_EQ(plain, "alix@pellam.test");
    EXPECT_EQ(turkish, "al\xc4\xb1x") << "the locale is in effect";
    EXPECT_EQ(zp_lowercase("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");
}

TEST(Text, PlainLowercaseMapsOnlyLetters) {
    const struct {
        const char* text;
        const char* lowered;
    } cases[] = {
        {"", ""},
        {"Alix@Pellam.TEST", "alix@pellam.test"},
        // The characters around A-Z and a-z stay.
        {"@[`{AZaz09_-.", "@[`{azaz09_-."},
        // Beyond ASCII, Unicode's own mapping.
        {"\xc3\x89mile@\xc3\x89T\xc3\x89.example", "\xc3\xa9mile@\xc3\xa9t\xc3\xa9.example"},
        {"\xce\xa3\xce\x91", "\xcf\x83\xce\xb1"},
    };
    for (const auto& c : cases) EXPECT_EQ(zp_lowercase(c.text), c.lowered) << c.text;
}

TEST(Text, CountFormatsFillOnlyTheFirstPlaceholder) {
    const std::pair<const char*, const char*> cases[] = {
        {"and %d more", "and 3 more"},
        {" %@", " 3"},
        {"%ld left, 100%%", "3 left, 100%"},
        {"%d of %d", "3 of %d"},     // one count to give: a second placeholder stays text
        {"%s and %n", "%s and %n"},  // never read as printf conversions
        {"no count", "no count"},
        {"trailing %", "trailing %"},
    };
    for (auto [format, expected] : cases) EXPECT_EQ(stringWithCountFormat(format, 3), expected) << format;
}

TEST(Text, CaseInsensitiveEquality) {
    EXPECT_TRUE(equalsIgnoringCase("Ann@Example.COM", "ann@example.com"));
    EXPECT_TRUE(equalsIgnoringCase("\xc3\x89mile@x", "\xc3\xa9mile@x"));  // É and é
    EXPECT_FALSE(equalsIgnoringCase("ann@example.com", "ann@example.co"));
}

}  // namespace
