// What an upload is made of: the gzip and Base64 of the payload, the
// INSERT statement, the strict encoding of the body and the query, and the
// URL by environment and scheme.
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>

#include "mobile_instrumentation/ZI13NZQLDataProxy.h"
#include "mobile_instrumentation/ZI13NZQLGeoRequest2.h"
#include "platform/foundation/Encoding.h"

namespace pellam::instrumentation {
namespace {

using nlohmann::json;

// Window bits 31 are 15 plus 16, which makes inflate accept the gzip wrapper alone, so a bare zlib
// stream fails here. One call with Z_FINISH must reach the end, where inflate also checks the
// trailer's CRC and length; a text longer than the buffer's 1 MiB would fail the expectation. The
// checks are EXPECT because ASSERT cannot be used in a function that returns a value.
std::string gunzip(const Bytes& compressed) {
    z_stream zs{};
    EXPECT_EQ(inflateInit2(&zs, 31), Z_OK);
    zs.next_in = const_cast<Bytef*>(compressed.data());
    zs.avail_in = static_cast<uInt>(compressed.size());
    std::string out(1 << 20, '\0');
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    // Cuts off the zeros left after the inflated text, or no comparison with the input would hold.
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

TEST(UploadFormatTest, CompressionLevelFollowsComplevel) {
    struct Case {
        json config;
        int level;
    };
    // These match zlib's own scale: 9 is best compression, 1 best speed and -1 its default. An
    // unknown letter and a missing key both fall back to the default.
    const Case cases[] = {{{{"complevel", "b"}}, 9},
                          {{{"complevel", "s"}}, 1},
                          {{{"complevel", "x"}}, -1},
                          {json::object(), -1}};
    for (const auto& c : cases)
        EXPECT_EQ(ZI13NZQLDataProxy::compressionLevelForConfig(c.config), c.level) << c.config;
}

TEST(UploadFormatTest, PayloadIsAGzipStreamInBase64AtEveryLevel) {
    const std::string json = R"({"bp":{"prop":20},"r":[{"t":"pv","pp":{"_sn":"Inbox"}}]})";
    // The three levels are the ones compressionLevelForConfig gives in the test above.
    for (int level : {-1, 1, 9}) {
        const auto text = ZI13NZQLDataProxy::compressJSON(json, level);
        ASSERT_TRUE(text) << level;
        const auto bytes = base64Decode(*text);
        ASSERT_TRUE(bytes) << *text;
        ASSERT_GE(bytes->size(), 2u);
        EXPECT_EQ((*bytes)[0], 0x1F);  // gzip, not a zlib header
        EXPECT_EQ((*bytes)[1], 0x8B);
        EXPECT_EQ(gunzip(*bytes), json);
    }
}

TEST(UploadFormatTest, OutputsAroundTheGrowthStepEndWhole) {
    // Level 0 stores: the output is the input plus a fixed frame, so these
    // sizes walk the compressed size across 4096 bytes one at a time.
    std::mt19937 random(7);
    // A 10-byte gzip header, 5 bytes for a stored block and an 8-byte trailer make 23, so with a
    // single block an input of 4073 bytes comes out at exactly 4096.
    for (std::size_t size = 4060; size <= 4110; ++size) {
        std::string json(size, ' ');
        // Varied letters make a repeated or misplaced stretch show up, which a run of one
        // character would hide. The fixed seed gives the same texts on each run.
        for (auto& c : json) c = static_cast<char>('a' + random() % 26);
        const auto text = ZI13NZQLDataProxy::compressJSON(json, 0);
        ASSERT_TRUE(text) << size;
        EXPECT_EQ(gunzip(*base64Decode(*text)), json) << size;
    }
}

TEST(UploadFormatTest, ACompressorThatCannotBeSetUpGivesNothing) {
    // zlib takes levels from -1 to 9, so 42 is refused at set-up and the result is empty, not an
    // empty string.
    EXPECT_FALSE(ZI13NZQLDataProxy::compressJSON("{}", 42));
}

TEST(UploadFormatTest, TheStatementTakesOnlyBase64) {
    // The text goes between the quotes unchanged, so +, / and = must pass through here; they are
    // percent-encoded later.
    EXPECT_EQ(ZI13NZQLDataProxy::statementFor("H4sI+/=="),
              "INSERT INTO data.track2 (trackdata) VALUES ('H4sI+/==')");
    // In turn: nothing at all, a quote that would end the literal early, a space and a line break.
    for (const char* bad : {"", "abc'); DROP TABLE x; --", "ab cd", "ab\ncd"})
        EXPECT_FALSE(ZI13NZQLDataProxy::statementFor(bad)) << bad;
}

TEST(UploadFormatTest, StrictEncodingKeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(stringByCorrectlyURLEncoding("INSERT INTO data.track2 (trackdata) VALUES ('a+b/c=')"),
              "INSERT%20INTO%20data.track2%20%28trackdata%29%20VALUES%20%28%27a%2Bb%2Fc%3D%27%29");
    // A space becomes %20, not the + of form encoding.
    EXPECT_EQ(stringByCorrectlyURLEncoding("a b&c"), "a%20b%26c");
    EXPECT_EQ(stringByCorrectlyURLEncoding("Az09-._~"), "Az09-._~");
    // The percent sign is encoded as well, so the input must be plain text: encoding twice would
    // turn %20 into %2520.
    EXPECT_EQ(stringByCorrectlyURLEncoding(":/?#[]@!$&'()*+,;=%"),
              "%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%25");
}

TEST(UploadFormatTest, TheUrlCarriesTheFixedParametersTheEnvironmentAndTheScheme) {
    const std::map<std::string, std::string> caller = {
        {"zhlCompressed", "true"}, {"zhlURLEncoded", "0"}, {"cacheAsyncByDefault", "true"}};
    const std::int64_t at = 1700000000005;  // 5 ms past a whole second
    // Parameters come sorted by key, the caller's three in among the fixed ones. The time keeps
    // its milliseconds, and without usehttps the scheme is http.
    EXPECT_EQ(
        ZI13NZQLGeoRequest2::urlFor("zql.example", "/v1/public/zql", caller, json{{"zqlenv", "prod"}}, at),
        "http://zql.example/v1/public/zql?cacheAsyncByDefault=true&debug=true&diagnostics=true&format=json"
        "&zhlBTMS=1700000000005&zhlClient=app&zhlCompressed=true&zhlEnv=prod&zhlURLEncoded=0&zhlVer=1");

    struct Case {
        json config;
        const char* begins;
        const char* env;  // nullptr: no zhlEnv
    };
    // "custom" is sent as debug, another name as it stands, and no zqlenv means no parameter. Only
    // the text "1" turns https on; "true" does not.
    const Case cases[] = {
        {{{"zqlenv", "custom"}}, "http://", "zhlEnv=debug"},
        {{{"zqlenv", "staging"}, {"usehttps", "1"}}, "https://", "zhlEnv=staging"},
        {{{"usehttps", "0"}}, "http://", nullptr},
        {{{"usehttps", "true"}}, "http://", nullptr},
        {json::object(), "http://", nullptr},
    };
    for (const auto& c : cases) {
        const auto url = ZI13NZQLGeoRequest2::urlFor("h", "/e", {}, c.config, at);
        EXPECT_TRUE(url.starts_with(c.begins)) << url;
        EXPECT_EQ(url.find("zhlEnv") != std::string::npos, c.env != nullptr) << url;
        if (c.env) {
            EXPECT_NE(url.find(c.env), std::string::npos) << url;
        }
        EXPECT_FALSE(url.ends_with("&"));
    }
    // A caller's entry replaces a fixed one of the same key, values are encoded.
    const auto url = ZI13NZQLGeoRequest2::urlFor("h", "/e", {{"format", "x y&z"}}, json::object(), at);
    EXPECT_NE(url.find("format=x%20y%26z"), std::string::npos) << url;
    EXPECT_EQ(url.find("format=json"), std::string::npos) << url;
}

TEST(UploadFormatTest, ContextualCookiesAreTheTextEntriesOnly) {
    std::vector<std::string> cookies;
    // The number 5 is skipped, not turned into text, and a value with its own = sign is kept
    // whole: Y becomes Y=v=1.
    ZI13NZQLGeoRequest2::appendContextualCookies(cookies, json{{"B", "abc"}, {"n", 5}, {"Y", "v=1"}});
    EXPECT_EQ(cookies, (std::vector<std::string>{"B=abc", "Y=v=1"}));
    cookies.clear();
    // A null JSON value counts as no cookies and must not throw.
    ZI13NZQLGeoRequest2::appendContextualCookies(cookies, nullptr);
    EXPECT_TRUE(cookies.empty());
}

}  // namespace
}  // namespace pellam::instrumentation
