/*
 * Checks that an archive of typed values keeps both value and type on its way through JSON text.
 * In that form each key holds an object with a "type" and a "value", and fromJson turns it back
 * into an archive or refuses it with an error of the archive's domain. Typed reads convert
 * nothing, and plain JSON without type names takes a separate way in, archiveValueFromPlainJson.
 */
#include "platform/foundation/KeyedArchive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pellam {
namespace {

using namespace std::chrono_literals;

// Goes through dumped text, not the json object itself, so numbers, bytes and dates must survive
// being written out. A failed parse is recorded and yields an empty archive, so the caller's
// lookups fail instead of reading a missing result.
KeyedArchive throughText(const KeyedArchive& archive) {
    auto parsed = KeyedArchive::fromJson(nlohmann::json::parse(archive.toJson().dump()));
    EXPECT_TRUE(parsed.ok()) << parsed.error().description;
    return parsed ? *parsed : KeyedArchive{};
}

TEST(KeyedArchive, EveryValueReadsBackWithItsType) {
    // true, 1, 1.0 and "1" are easily confused once their type is lost. The "dictionary" row looks
    // like an encoded entry itself and must still come back as plain data.
    const std::pair<const char*, ArchiveValue> values[] = {
        {"null", nullptr},
        {"true", true},
        {"one", std::int64_t{1}},
        {"onePointZero", 1.0},
        {"textOne", std::string("1")},
        {"smallest", std::numeric_limits<std::int64_t>::min()},
        {"largest", std::numeric_limits<std::int64_t>::max()},
        {"third", 1.0 / 3.0},
        {"infinity", -std::numeric_limits<double>::infinity()},
        {"bytes", Bytes{0, 0xFF, '"', 0}},
        {"noBytes", Bytes{}},
        {"now", Date(1'700'000'000'123'456'789ns)},
        {"before1970", Date(-86'400s)},
        {"array", JsonValue{nlohmann::json::array({1, "two", nullptr})}},
        {"dictionary", JsonValue{{{"type", "int"}, {"value", 3}}}},
        {"emptyText", std::string()},
    };
    KeyedArchive archive;
    for (const auto& [key, value] : values) archive.set(key, value);
    const auto back = throughText(archive);
    for (const auto& [key, value] : values) {
        const ArchiveValue* read = back.find(key);
        ASSERT_NE(read, nullptr) << key;
        // The index tells which alternative the variant holds, so a changed type is reported apart
        // from a changed value.
        EXPECT_EQ(read->index(), value.index()) << key;
        EXPECT_EQ(*read, value) << key;
    }
    // NaN is unequal even to itself, so it cannot stand in the table above. If it were lost,
    // value_or(0) would give 0 and isnan would fail.
    EXPECT_TRUE(std::isnan([] {
        KeyedArchive a;
        a.set("nan", std::numeric_limits<double>::quiet_NaN());
        return throughText(a).get<double>("nan").value_or(0);
    }()));
}

TEST(KeyedArchive, TypedReadsOfOtherTypesAreAbsent) {
    KeyedArchive archive;
    archive.set("n", std::int64_t{2});
    archive.set("s", std::string("yes"));
    EXPECT_EQ(archive.get<std::int64_t>("n"), 2);
    EXPECT_EQ(archive.get<double>("n"), std::nullopt);
    EXPECT_EQ(archive.get<bool>("s"), std::nullopt);
    EXPECT_EQ(archive.get<std::string>("missing"), std::nullopt);
    archive.remove("n");
    EXPECT_FALSE(archive.contains("n"));
}

TEST(KeyedArchive, MalformedArchivesAreRefused) {
    // All of these parse as JSON, so the refusal must come from fromJson. 18446744073709551615 is
    // 2^64 - 1, beyond a signed 64-bit integer, and the last row shows that an additional field is
    // refused too.
    const char* cases[] = {
        R"([1])",
        R"({"k": 5})",
        R"({"k": {"type": "int"}})",
        R"({"k": {"type": "int", "value": "5"}})",
        R"({"k": {"type": "int", "value": 1.5}})",
        R"({"k": {"type": "int", "value": 18446744073709551615}})",
        R"({"k": {"type": "bool", "value": 1}})",
        R"({"k": {"type": "data", "value": "not base64"}})",
        R"({"k": {"type": "date", "value": "2024-01-01"}})",
        R"({"k": {"type": "double", "value": "pi"}})",
        R"({"k": {"type": "pointer", "value": 0}})",
        R"({"k": {"type": "int", "value": 1, "extra": 2}})",
    };
    for (const char* text : cases) {
        auto archive = KeyedArchive::fromJson(nlohmann::json::parse(text));
        ASSERT_FALSE(archive.ok()) << text;
        EXPECT_EQ(archive.error().domain, kArchiveErrorDomain);
    }
}

TEST(KeyedArchive, PlainJsonBecomesTheNaturalType) {
    // nlohmann keeps 7 and 7u as different number kinds; both must become the same signed integer.
    const std::pair<nlohmann::json, ArchiveValue> cases[] = {
        {true, true},
        {7, std::int64_t{7}},
        {7u, std::int64_t{7}},
        {7.5, 7.5},
        {"seven", std::string("seven")},
        {nullptr, nullptr},
        {nlohmann::json::array({1}), JsonValue{nlohmann::json::array({1})}},
    };
    for (const auto& [plain, expected] : cases)
        EXPECT_EQ(archiveValueFromPlainJson(plain), expected) << plain;
}

}  // namespace
}  // namespace pellam
