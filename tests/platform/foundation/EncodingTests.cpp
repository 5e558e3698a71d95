/*
 * Checks the text conversions against fixed tables: percent and form encoding, URL escaping,
 * base64, digests, UUIDs, HTML entities and UTF-8 validation. Where a conversion has an inverse,
 * the tests also run it backwards. Decoders of malformed percent or base64 text must return no
 * value instead of a partial result. Inputs with a zero byte are built with an explicit length,
 * since a plain literal would end at that byte.
 */
#include "platform/foundation/Encoding.h"

#include <gtest/gtest.h>

#include <cctype>

namespace pellam {
namespace {

// One input with its two encodings. In the table they differ only for the blank, which is %20 in
// one and a plus sign in the other.
struct EncodeCase {
    std::string input;
    std::string percent;
    std::string form;
};

TEST(Encoding, PercentAndFormEncodingKeepOnlyUnreservedCharacters) {
    // Input is taken as raw text, so an escape in it is escaped again: %40 becomes %2540. Bytes
    // outside the unreserved set are written one by one in upper-case hexadecimal.
    const EncodeCase cases[] = {
        {"", "", ""},
        {"azAZ09-_.~", "azAZ09-_.~", "azAZ09-_.~"},
        {"%40B%40Bulk", "%2540B%2540Bulk", "%2540B%2540Bulk"},
        {"a b", "a%20b", "a+b"},
        {"a+b", "a%2Bb", "a%2Bb"},
        {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D",
         "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {"{\"fid\":\"Inbox\"}", "%7B%22fid%22%3A%22Inbox%22%7D", "%7B%22fid%22%3A%22Inbox%22%7D"},
        {"\xC3\xA9\n", "%C3%A9%0A", "%C3%A9%0A"},
        {std::string("\0\x7F\xFF", 3), "%00%7F%FF", "%00%7F%FF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentEncode(c.input), c.percent) << c.input;
        EXPECT_EQ(formEncode(c.input), c.form) << c.input;
    }
}

TEST(Encoding, URLEscapingKeepsDelimitersAndExistingEscapes) {
    // This one takes a whole address, so delimiters and the percent sign pass through. Escaped
    // text therefore comes out unchanged, as "a%20b" does, where percentEncode would escape its
    // percent sign again.
    const std::pair<std::string, std::string> cases[] = {
        {"https://h.test/p?q=a b&c=\"x\"#top", "https://h.test/p?q=a%20b&c=%22x%22#top"},
        {"!*'();:@&=+$,/?%#[]-_.~", "!*'();:@&=+$,/?%#[]-_.~"},
        {"a%20b", "a%20b"},
        {"<{|}^`\\>", "%3C%7B%7C%7D%5E%60%5C%3E"},
        {"\xC3\xA9", "%C3%A9"},
        {std::string("a\0b", 3), "a%00b"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(percentEscapeURL(input), expected) << input;
}

TEST(Encoding, PercentDecoding) {
    // One layer is removed per call, so %2540 gives %40 and not @. A plus sign stays a plus sign,
    // because this undoes percentEncode and not formEncode. Hexadecimal digits may be in either
    // case.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"%2540B%2540Bulk", "%40B%40Bulk"},
        {"a%20b+c", "a b+c"},
        {"%c3%A9", "\xC3\xA9"},
        {"", ""},
        {"%", std::nullopt},
        {"%4", std::nullopt},
        {"%zz", std::nullopt},
        {"%FF", std::nullopt},  // not UTF-8
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(percentDecode(input), expected) << input;
    const std::string text = "{\"q\": \"a&b=c d\xE2\x82\xAC\"}";
    EXPECT_EQ(percentDecode(percentEncode(text)), text);
}

TEST(Encoding, Base64RoundTripsAndRejectsMalformedText) {
    // The prefixes of "foobar" go through the three padding lengths. The last row yields the
    // values 62 and 63, which are written as + and /.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(plain), encoded);
        EXPECT_EQ(base64Decode(encoded), Bytes(plain.begin(), plain.end())) << encoded;
    }
    // Decoding is strict: missing or surplus padding, padding before the end, a line break, a
    // foreign character and two encodings joined together are all refused.
    for (const char* bad : {"Zg=", "Zg", "Z===", "====", "Zm9v\n", "Zm$v", "=Zm9", "Zg==Zg==", "Zm=v"})
        EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
}

TEST(Encoding, DigestsAreLowerCaseHex) {
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    const Bytes withNul{'a', 0, 'b'};
    // The digest covers the full length. A version that stopped at the zero byte would hash just
    // "a" and make the two equal.
    EXPECT_NE(md5Hex(withNul), md5Hex("a"));
}

// Upper-case hexadecimal groups 8-4-4-4-12, version 4, RFC 4122 variant.
bool isUpperCaseUUID(const std::string& text) {
    // Also keeps the fixed indexes 14 and 19 below within the text.
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The groups of 8, 4, 4 and 4 digits, each followed by a dash, put the dashes at 8, 13, 18
        // and 23.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        if (dash ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')))
            return false;
    }
    // Index 14 opens the third group and holds the version; index 19 opens the fourth, whose top
    // two bits mark the variant and leave only 8, 9, A or B.
    return text[14] == '4' && std::string_view("89AB").find(text[19]) != std::string_view::npos;
}

TEST(Encoding, UUIDsAreUpperCaseVersionFourAndFresh) {
    const auto first = makeUUID();
    const auto second = makeUUID();
    EXPECT_TRUE(isUpperCaseUUID(first)) << first;
    EXPECT_TRUE(isUpperCaseUUID(second)) << second;
    EXPECT_NE(first, second);
}

TEST(Encoding, HtmlEscapingTouchesEachCharacterOrEntityOnce) {
    const std::pair<std::string, std::string> escapes[] = {
        {"<a & b>", "&lt;a &amp; b&gt;"},
        {"&amp;", "&amp;amp;"},
        {"&&", "&amp;&amp;"},
        {"plain \"text\"", "plain \"text\""},
    };
    for (const auto& [plain, escaped] : escapes) {
        EXPECT_EQ(htmlEscape(plain), escaped);
        EXPECT_EQ(htmlUnescape(escaped), plain);
    }
    // The result is not scanned again, so "&amp;lt;" gives "&lt;" and not "<". An entity without
    // its semicolon stays as it is, and so do entities that htmlEscape does not produce, such as
    // &quot;.
    const std::pair<std::string, std::string> unescapes[] = {
        {"&amp;lt;", "&lt;"}, {"&amp;amp;", "&amp;"},         {"&lt", "&lt"},
        {"&&lt;", "&<"},      {"&quot;&#39;", "&quot;&#39;"}, {"a&gt;b&lt;c", "a>b<c"},
    };
    for (const auto& [escaped, plain] : unescapes) EXPECT_EQ(htmlUnescape(escaped), plain) << escaped;
}

TEST(Encoding, Utf8Validation) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"\xC0\xAF", false},          // overlong "/"
        {"\xED\xA0\x80", false},      // surrogate
        {"\xE2\x82", false},          // cut short
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\x80", false},
        {"\xFF", false},
    };
    // Printed through gtest because the text may hold bytes that are not valid UTF-8.
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(isValidUtf8(text), valid) << testing::PrintToString(text);
}

}  // namespace
}  // namespace pellam
