// Outside JSON read with its limits: the value, or which limit refused it,
// never the text itself in the error; and what a log may say of a reply.
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/JSONReader.h"

namespace pellam {
namespace {

using nlohmann::json;

TEST(JSONReaderTest, ReadsWhatFitsAndSaysWhichLimitRefusedTheRest) {
    struct Case {
        const char* what;
        std::string text;
        long error;  // 0: read
        std::size_t maxBytes = 1024 * 1024;
    };
    const std::string secret = "hunter2-secret";
    const Case cases[] = {
        {"an envelope", R"({"errorCode":0,"data":{"mid":"1"}})", 0},
        {"64 levels", std::string(64, '[') + std::string(64, ']'), 0},
        {"just within the size", R"(")" + std::string(1000 - 2, 'x') + R"(")", 0, 1000},
        {"over the size", R"(")" + std::string(1000 - 1, 'x') + R"(")", kJSONReaderTooLarge, 1000},
        {"65 levels", std::string(65, '[') + std::string(65, ']'), kJSONReaderNestedTooDeeply},
        {"100,000 levels, deeper than any stack", std::string(100'000, '[') + std::string(100'000, ']'),
         kJSONReaderNestedTooDeeply},
        {"an HTML page", "<html>" + secret + "</html>", kJSONReaderNotJSON},
        {"cut short", R"({"errorCode":0,"data":{")" + secret, kJSONReaderNotJSON},
        {"not UTF-8", "[\"\xFF" + secret + "\"]", kJSONReaderNotJSON},
        {"a number no double holds", "[1e999]", kJSONReaderNotJSON},
        {"empty", "", kJSONReaderNotJSON},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = readJSON(c.text, c.maxBytes);
        if (c.error == 0) {
            ASSERT_TRUE(read.ok()) << read.error().description;
            EXPECT_EQ(read->dump(), json::parse(c.text).dump());
            continue;
        }
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().domain, kJSONReaderErrorDomain);
        EXPECT_EQ(read.error().code, c.error) << read.error().description;
        EXPECT_EQ(read.error().description.find(secret), std::string::npos) << read.error().description;
    }
    EXPECT_FALSE(readJSON("[[[1]]]", 100, 2).ok());
    EXPECT_TRUE(readJSON("[[1]]", 100, 2).ok());
}

TEST(JSONReaderTest, ASummaryTellsKindSizeAndFirstKeysButNoValue) {
    struct Case {
        const char* what;
        json value;
        std::string summary;
    };
    json many = json::object();
    for (char c = 'a'; c <= 'j'; ++c) many[std::string(1, c)] = "value";
    const Case cases[] = {
        {"an envelope", json{{"errorCode", 0}, {"data", {{"secret", "mail"}}}},
         "an object of 50 bytes, keys data, errorCode"},
        {"many keys", many, "an object of 50 bytes, keys a, b, c, d, e, f, g, h and 2 more"},
        {"an empty object", json::object(), "an object of 50 bytes, no keys"},
        {"a key too long or unprintable", json{{std::string(50, 'k'), 1}, {"line\nbreak", 2}},
         "an object of 50 bytes, keys " + std::string(40, 'k') + "..., line?break"},
        {"an array", json::array({1, "mail", 3}), "an array of 50 bytes, 3 elements"},
        {"a string", "the whole mail", "a string of 50 bytes"},
        {"null", nullptr, "null of 50 bytes"},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonSummary(c.value, 50), c.summary) << c.what;
    EXPECT_EQ(jsonSummary(json{{"errorCode", 2}}), "an object, keys errorCode") << "with no size";
}

}  // namespace
}  // namespace pellam
