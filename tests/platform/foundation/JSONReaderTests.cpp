// Outside JSON read with its limits: the value, or which limit refused it,
// never the text itself in the error; and what a log may say of a reply.
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/JSONReader.h"

namespace pellam {
namespace {

using nlohmann::json;

// Each row goes through readJSON once. A row with error 0 must give the same document as
// nlohmann's own parser; any other row must fail in the reader's domain with exactly its code, so
// a refusal for the wrong reason counts as a failure too.
TEST(JSONReaderTest, ReadsWhatFitsAndSaysWhichLimitRefusedTheRest) {
    struct Case {
        const char* what;
        std::string text;
        long error;  // 0: read
        // Rows that leave this out get 1 MiB, so size is not what refuses them: the text of
        // 100,000 levels has 200,000 bytes and must fail on its nesting.
        std::size_t maxBytes = 1024 * 1024;
    };
    // Put into the malformed rows so that an error description quoting its input shows up in the
    // search below.
    const std::string secret = "hunter2-secret";
    // The size limit is inclusive and counts the quotes: 998 letters and two quotes are 1000 bytes
    // and pass a limit of 1000, while 999 letters make 1001 and fail. Depth works alike: 64 levels
    // are read, 65 are not.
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
            // Dumping both sides compares the whole document, nested values included, not just the
            // top level.
            EXPECT_EQ(read->dump(), json::parse(c.text).dump());
            continue;
        }
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().domain, kJSONReaderErrorDomain);
        EXPECT_EQ(read.error().code, c.error) << read.error().description;
        EXPECT_EQ(read.error().description.find(secret), std::string::npos) << read.error().description;
    }
    // The third argument replaces the depth limit. Three levels against 2 are refused and two are
    // read; both texts are far below the 100 bytes allowed, so only depth decides.
    EXPECT_FALSE(readJSON("[[[1]]]", 100, 2).ok());
    EXPECT_TRUE(readJSON("[[1]]", 100, 2).ok());
}

// `item` repeated, comma-separated, between `open` and `close`, to about
// `bytes`; an "#" in the item is replaced by the item's number.
std::string repeated(const std::string& open, const std::string& item, const std::string& close,
                     std::size_t bytes) {
    std::string text = open;
    // The size is tested before an item is added, so the text runs past `bytes` by at most one
    // comma and item, and `close` comes on top of that.
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        // A comma goes before each item but the first, which leaves no trailing comma to make the
        // list invalid.
        if (i) text += ',';
        // Only the first "#" of an item is replaced: `"#":[{}]` becomes `"0":[{}]`, then
        // `"1":[{}]`, so every key of the object differs and none overwrites another.
        const auto hash = item.find('#');
        text += hash == std::string::npos ? item
                                          : item.substr(0, hash) + std::to_string(i) + item.substr(hash + 1);
    }
    return text + close;
}

// The refusal has to come from the count of values alone, so the other causes are ruled out for
// each text: it is valid JSON, smaller than the size limit and no deeper than 64 levels. The
// deepest row has 60 brackets around its objects, 61 levels in all.
TEST(JSONReaderTest, RefusesATextOfTinyValuesThatWouldTakeManyTimesItsSize) {
    // Each at 1 MiB, well within a reader's cap of 64 MiB; built, each would
    // take more than sixteen times that.
    constexpr std::size_t kBytes = 1024 * 1024;
    const std::string mixed = R"({},[],0,"",null,[{}],{"k":[]},true,-1.5e3)";
    const std::pair<const char*, std::string> cases[] = {
        {"empty objects", repeated("[", "{}", "]", kBytes)},
        {"empty arrays", repeated("[", "[]", "]", kBytes)},
        {"numbers", repeated("[", "0", "]", kBytes)},
        {"empty strings", repeated("[", R"("")", "]", kBytes)},
        {"one-letter keys, the same", repeated("{", R"("a":{})", "}", kBytes)},
        {"short keys, each its own", repeated("{", R"("#":[{}])", "}", kBytes)},
        {"nulls one to an array", repeated("[", "[null]", "]", kBytes)},
        {"a mix", repeated("[", mixed, "]", kBytes)},
        {"nested 60 levels down",
         std::string(60, '[') + repeated("", "{}", "", kBytes) + std::string(60, ']')},
        {"spread over many levels", repeated("[", "[[[[[[[[{}]]]]]]]]", "]", kBytes)},
        {"under an envelope", R"({"errorCode":0,"data":)" + repeated("[", "[]", "]", kBytes) + "}"},
        // Built, four bytes a number cost no more than twelve times them;
        // but a value is freed through a stack of its children that grows
        // with the array it frees, which takes it past sixteen.
        {"numbers in an array under a key", R"({"data":)" + repeated("[", "1.5", "]", kBytes) + "}"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        // accept checks the grammar without building a value, so a mistake in a generated text
        // shows here and not as a refusal that looks right.
        ASSERT_TRUE(json::accept(text));
        const auto read = readJSON(text, 64 * 1024 * 1024);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().domain, kJSONReaderErrorDomain);
        EXPECT_EQ(read.error().code, kJSONReaderTooManyValues) << read.error().description;
        // Several of the texts consist largely of "{}", so a description that quoted its input
        // would contain it.
        EXPECT_EQ(read.error().description.find("{}"), std::string::npos) << read.error().description;
    }
}

// A list reply as the mail service sends one: the folder, a row for each
// message (an array of its header fields, a snippet and, when asked for, its
// body) and every message id of the folder.
std::string messageListReply(std::size_t messages, std::size_t bodyBytes) {
    // Both lists grow by one entry per message, and each id stands in its row as well as in
    // `mids`, as the reply names it twice.
    json rows = json::array(), mids = json::array();
    // With `bodyBytes` 0 this is empty, and so is the snippet cut from it below.
    const std::string body = repeated("", "Thanks for the notes from Tuesday.\n", "", bodyBytes);
    for (std::size_t i = 0; i < messages; ++i) {
        const std::string mid = "2_0_0_" + std::to_string(100000 + i) + "_AKnGZaIAAO7hZVsYxQbb3nFJ7ko";
        json row = json::array({mid, "<" + std::to_string(i) + ".CAF=x@mail.example.com>",
                                "ada.moss@example.com", "Ada Moss", "brook.ito@example.com",
                                "Re: Quarterly report (" + std::to_string(i) + ")", 1700000000 + i, 1 << 7,
                                "Inbox", "", json{{"snippet", body.substr(0, 100)}}});
        // The body object is the row's twelfth element; without bodies a row ends after the
        // snippet, at eleven.
        if (bodyBytes)
            row.push_back(
                {{"mid", mid},
                 {"content-type", "text/plain"},
                 {"body", body},
                 {"attach", json::array()},
                 {"header",
                  {{"subject", "Re: Quarterly report"},
                   {"from", json::array({{{"email", "ada.moss@example.com"}, {"name", "Ada Moss"}}})},
                   {"to", json::array({{{"email", "brook.ito@example.com"}, {"name", "Brook Ito"}}})}}}});
        // Moved, since a row may carry a body of 16 KiB; the next pass builds its own.
        rows.push_back(std::move(row));
        mids.push_back(mid);
    }
    return json{{"errorCode", 0},
                {"data",
                 {{"folder", {{"info", json::array({"Inbox", "Inbox", messages, 3})}}},
                  {"minfos", {{"minfo", {{"new", rows}, {"mod", json::array()}, {"del", json::array()}}}}},
                  {"flagBits", {{"isRead", 7}, {"isFlagged", 9}}},
                  {"mids", mids}}}}
        .dump();
}

// The counterpart of the refusals above: the limit on values must leave real replies alone. 16 KiB
// of "{}" is read where 1 MiB is refused, so a dense text is not refused merely for being dense. A
// ten-digit time takes eleven bytes with its comma, about 95,000 values in 1 MiB, where "0" makes
// over 500,000.
TEST(JSONReaderTest, ReadsTheServicesLargestRepliesWhole) {
    json contacts = json::array();
    for (int i = 0; i < 5000; ++i)
        contacts.push_back({{"id", std::to_string(i)},
                            {"first", "Ada"},
                            {"last", "Moss"},
                            {"emails", json::array({"ada" + std::to_string(i) + "@example.com"})},
                            {"phones", json::array()}});
    const std::pair<const char*, std::string> cases[] = {
        {"hundreds of messages with bodies", messageListReply(400, 16 * 1024)},
        {"thousands of rows without bodies", messageListReply(10000, 0)},
        {"a contact list of thousands", json{{"errorCode", 0}, {"data", {{"contacts", contacts}}}}.dump()},
        {"tiny values, in a short reply", repeated("[", "{}", "]", 16 * 1024)},
        {"times, a number each", repeated("[", "1700000000", "]", 1024 * 1024)},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        const auto read = readJSON(text, 64 * 1024 * 1024);
        ASSERT_TRUE(read.ok()) << read.error().description;
        // Compared with a plain parse, so a reply cut down to fit the limit would fail.
        EXPECT_EQ(*read, json::parse(text));
    }
}

// The 50 bytes are the size handed to jsonSummary, not one measured from the value, which is why
// every row shows the same number.
TEST(JSONReaderTest, ASummaryTellsKindSizeAndFirstKeysButNoValue) {
    struct Case {
        const char* what;
        json value;
        std::string summary;
    };
    json many = json::object();
    // Ten keys, a to j: the summary names eight and counts the other two.
    for (char c = 'a'; c <= 'j'; ++c) many[std::string(1, c)] = "value";
    // Keys come in the object's sorted order, so data precedes errorCode though it was given
    // second. Nested keys such as "secret" do not appear. A key of 50 letters is cut to 40 and
    // marked with dots, and a line break becomes "?", which keeps the summary on one log line.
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
