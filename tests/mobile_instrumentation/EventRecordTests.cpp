// Page contexts and event records: validation, the JSON form of every
// type, the time override and the size estimate.
#include <gtest/gtest.h>

#include "mobile_instrumentation/ZI13NEventInternal.h"
#include "support/LogCapture.h"

namespace pellam::instrumentation {
namespace {

using nlohmann::json;

// Builds page contexts and event records directly, with no facade or buffer, and compares what
// they keep and write out. A ZI13NULTContext filters its parameters while it is constructed; a
// ZI13NEventInternal then joins that context to a space id, a type and a time, and proxyForJson
// turns the whole into JSON. A refused parameter throws nothing: it shows only as a missing entry
// and a warning, so the log capture has to be in place before the context is built.
struct ParamCase {
    const char* key;
    json value;
    bool external;
    bool accepted;
    const char* logged;  // part of the warning, when refused
};

TEST(PageContextTest, PageParametersFollowTheValidationRules) {
    // The limit is eight characters: "eightchr" passes and "ninechars" does not. The external flag
    // decides only the underscore rule, from which "_inc" is exempt; an object is refused even
    // with the flag off.
    const ParamCase cases[] = {
        {"eightchr", "v", true, true, ""},
        {"ninechars", "v", true, false, "cannot be greater than 8"},
        {"_inc", 1, true, true, ""},
        {"_sn", "Home", true, false, "must not start with leading '_'"},
        {"_sn", "Home", false, true, ""},
        {"list", json::array({1, 2}), true, false, "Values must be strings or numbers"},
        {"obj", json::object(), false, false, "Values must be strings or numbers"},
        {"n", 2.5, true, true, ""},
        {"flag", true, true, true, ""},
        {"", "v", true, false, "an empty key"},
        {"äöüäöüäö", "v", true, true, ""},  // eight characters, sixteen bytes
    };
    for (const auto& c : cases) {
        // One capture for each case, so a warning from an earlier row cannot satisfy a later one.
        test::LogCapture log;
        const json params = {{c.key, c.value}};
        const ZI13NULTContext ult(params, nullptr, nullptr, c.external);
        EXPECT_EQ(ult.pageParams().contains(c.key), c.accepted) << c.key;
        if (!c.accepted) {
            EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.key << ": " << log.text();
        }
    }
}

TEST(PageContextTest, LinkViewsNeedSecAndSlkAndClickInfoIsKeptAsGiven) {
    const json links = json::array({{{"sec", "a"}, {"slk", "b"}}, {{"sec", "only"}}});
    // As page parameters both the underscore key and the array would be refused; click info passes
    // through unfiltered.
    const json click = {{"_odd", json::array({1})}, {"whatever", "x"}};
    const ZI13NULTContext ult(nullptr, links, click, true);
    EXPECT_EQ(ult.linkViews(), json::array({{{"sec", "a"}, {"slk", "b"}}}));
    EXPECT_EQ(ult.clickInfo(), click);
    // Null parameters become an empty object, so callers can use contains() and value() without a
    // null check.
    EXPECT_TRUE(ult.pageParams().is_object());

    // An empty array and null stay distinct: "no links survived" is not the same as "no links
    // given".
    EXPECT_EQ(ZI13NULTContext(nullptr, json::array(), nullptr, true).linkViews(), json::array());
    EXPECT_TRUE(ZI13NULTContext(nullptr, nullptr, nullptr, true).linkViews().is_null());
}

struct TypeCase {
    int type;
    const char* text;
};

TEST(EventRecordTest, EveryTypeSerialisesWithItsText) {
    // 7, 9 and 0 share the text "un", so the number cannot be recovered from it.
    const TypeCase cases[] = {{1, "pv"},        {2, "ev"}, {3, "cl"},        {4, "lv"}, {5, "sess_start"},
                              {6, "sess_stop"}, {7, "un"}, {8, "exception"}, {9, "un"}, {0, "un"}};
    for (const auto& c : cases) {
        ZI13NEventInternal event(42, c.type, ZI13NULTContext(json{{"a", "b"}}, nullptr, nullptr, true), 3,
                                 {1700000000, 250});
        const json j = event.proxyForJson();
        // The whole object is compared, so a stray "ci", "lv" or "_zwasess" would fail here as
        // well.
        EXPECT_EQ(j,
                  json({{"s", 42}, {"_ts", 1700000000}, {"_ms", 250}, {"t", c.text}, {"pp", {{"a", "b"}}}}))
            << c.type;
    }
}

TEST(EventRecordTest, JsonCarriesSessionClickInfoAndLinksWhenThereAreAny) {
    const json links = json::array({{{"sec", "s"}, {"slk", "l"}}});
    ZI13NEventInternal click(7, kZI13NEventTypeClick, ZI13NULTContext(nullptr, links, json{{"x", 1}}, true),
                             3, {10, 20});
    click.setSessionContext(ZI13NSessionContext{3, std::string("1700000000012")});
    const json j = click.proxyForJson();
    EXPECT_EQ(j["_zwasess"], json({{"sum_sess", 3}, {"sid", "1700000000012"}}));
    EXPECT_EQ(j["ci"], json({{"x", 1}}));
    EXPECT_EQ(j["lv"], links);

    ZI13NEventInternal plain(7, kZI13NEventTypeEvent, ZI13NULTContext(), 3, {10, 20});
    // Parts that were not given are left out of the JSON altogether, not written as null.
    EXPECT_FALSE(plain.proxyForJson().contains("_zwasess"));
    EXPECT_FALSE(plain.proxyForJson().contains("lv"));
    EXPECT_FALSE(plain.proxyForJson().contains("ci"));
    // A session without an id still gives its count; only "sid" is left out.
    plain.setSessionContext(ZI13NSessionContext{1, std::nullopt});
    EXPECT_EQ(plain.proxyForJson()["_zwasess"], json({{"sum_sess", 1}}));
}

TEST(EventRecordTest, TimeParametersOverrideTheClockAndLeaveThePageParameters) {
    struct Case {
        json ts;
        std::uint32_t expected;
    };
    // A flag is the one value the validation lets in that is neither a text
    // nor a number.
    const Case cases[] = {{"1234", 1234}, {987, 987}, {true, 555}, {"12abc", 12}};
    for (const auto& c : cases) {
        // Unfiltered, as the facade never builds one with "_ts" otherwise.
        const ZI13NULTContext ult(json{{"_ts", c.ts}, {"_ms", "7"}}, nullptr, nullptr, false);
        ZI13NEventInternal event(1, 2, ult, 3, {555, 9});
        // A text counts up to its first non-digit, so "12abc" gives 12. The flag is no time, so
        // the clock's 555 stays.
        EXPECT_EQ(event.timestamp(), c.expected) << c.ts;
        EXPECT_EQ(event.timestamp_milliseconds(), 7u);
        // Both are taken out once used, so the time appears only as the record's own "_ts" and
        // "_ms".
        EXPECT_FALSE(event.ult().pageParams().contains("_ts"));
        EXPECT_FALSE(event.ult().pageParams().contains("_ms"));
    }
}

TEST(EventRecordTest, SizeEstimateCountsCharactersAndFourPerNonText) {
    // "ab" and "xyz" give 2 + 3, "c" gives 1 and the number 4, so 10.
    EXPECT_EQ(ZI13NEventInternal::dictionarySize(json{{"ab", "xyz"}, {"c", 5}}), 10);
    EXPECT_EQ(ZI13NEventInternal::dictionarySize(nullptr), 0);
    EXPECT_EQ(ZI13NEventInternal::dictionarySize(json{{"k", "日本"}}), 3);  // characters, not bytes
    const json links = json::array({{{"sec", "a"}, {"slk", "bb"}}});
    const ZI13NULTContext ult(json{{"p", "q"}}, links, json{{"c", 1}}, true);
    // Page parameters give 1 + 1, click info 1 + 4, and the link (3 + 1) + (3 + 2), 16 in all;
    // space id, type and time are not counted.
    EXPECT_EQ(ZI13NEventInternal(1, 2, ult, 3).sizeInBytes(), 2 + 5 + (4 + 5));
}

}  // namespace
}  // namespace pellam::instrumentation
