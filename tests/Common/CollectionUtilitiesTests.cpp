/*
 * Checks the collection helpers on small literal inputs: lookups that return a null pointer or
 * zero where there is no usable value, and mapping functions that build a new collection from
 * callback results. For sets and dictionaries, a callback that returns no value drops the element.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Common/CollectionUtilities.h"

using namespace pellam;
using nlohmann::json;

namespace {

TEST(Collections, SafeIndexAndTypedReads) {
    const std::vector<std::string> columns{"mid", "fid"};
    ASSERT_NE(zorvel_safeObjectAtIndex(columns, 1), nullptr);
    EXPECT_EQ(*zorvel_safeObjectAtIndex(columns, 1), "fid");
    EXPECT_EQ(zorvel_safeObjectAtIndex(columns, 2), nullptr);

    const json meta = json::parse(R"({"mid": 3, "fid": 0, "neg": -2, "big": 18446744073709551615,
                                      "float": 2.9, "huge": 1e30, "text": "4", "null": null})");
    // Only numbers that fit an unsigned 64-bit integer come through: 2.9 is cut to 2 and the
    // largest value, 2^64 - 1, survives exactly, while -2, 1e30, the string "4" and null all read
    // as 0, just like a missing key.
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"mid", 3},   {"fid", 0},  {"missing", 0}, {"neg", 0},  {"big", 18446744073709551615ull},
        {"float", 2}, {"huge", 0}, {"text", 0},    {"null", 0},
    };
    for (auto [key, expected] : cases)
        EXPECT_EQ(zorvel_unsignedIntegerValueForStringKey(meta, key), expected) << key;
    // An array has no string keys, so the read gives 0 instead of throwing.
    EXPECT_EQ(zorvel_unsignedIntegerValueForStringKey(json::array({1, 2}), "0"), 0u);

    const json row = json::parse(R"({"name": "Inbox", "unread": 4})");
    ASSERT_NE(zp_folderValueForStringKey(row, "unread"), nullptr);
    EXPECT_EQ(*zp_folderValueForStringKey(row, "unread"), 4);
    EXPECT_EQ(zp_messageValueForStringKey(row, "subject"), nullptr);
}

TEST(Collections, MappingAndPartitioning) {
    const std::vector<int> numbers{3, 1, 2};
    EXPECT_EQ(
        zorvel_arrayByMappingElementsThroughCallback(numbers, [](int n) { return std::to_string(n * 2); }),
        (std::vector<std::string>{"6", "2", "4"}));

    const std::set<int> set{1, 2, 3, 4, 5};
    // Odd members yield no value and disappear; 2 and 4 become 1 and 2.
    auto halves = zorvel_setByMappingElementsThroughCallback(
        set, [](int n) { return n % 2 == 0 ? std::optional<int>(n / 2) : std::nullopt; });
    EXPECT_EQ(halves, (std::set<int>{1, 2}));
    // Results that coincide are one member.
    EXPECT_EQ(
        zorvel_setByMappingElementsThroughCallback(set, [](int n) { return std::optional<int>(n / 3); }),
        (std::set<int>{0, 1}));

    // The first set holds the members the callback accepts, the second the rest.
    const auto parts = zorvel_setsByPartitioningSetWithCallback(set, [](int n) { return n > 3; });
    EXPECT_EQ(parts[0], (std::set<int>{4, 5}));
    EXPECT_EQ(parts[1], (std::set<int>{1, 2, 3}));

    const std::map<std::string, int> counts{{"a", 1}, {"b", 0}, {"c", 5}};
    // The callback sees the values and the keys are kept: 5 under "c" becomes five asterisks, and
    // "b" is dropped because its 0 yields no value.
    auto nonZero = zorvel_dictionaryWithKeysByMappingObjectsThroughCallback(counts, [](int n) {
        return n == 0 ? std::nullopt : std::optional<std::string>(std::string(n, '*'));
    });
    EXPECT_EQ(nonZero, (std::map<std::string, std::string>{{"a", "*"}, {"c", "*****"}}));
}

}  // namespace
