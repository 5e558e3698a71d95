#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <random>
#include <vector>

#include "Common/ZPAlgorithms.h"

using pellam::ZPAlgorithms;

namespace {

std::size_t insertionIndex(const std::vector<int>& run, int object) {
    return ZPAlgorithms::indexForBinaryInsertObject(
        object, 0, run.size() - 1, [&](std::size_t i) { return run[i]; },
        [](int element, int obj) { return element <=> obj; });
}

TEST(BinaryInsertion, PlacesTheObjectInAnAscendingRun) {
    const std::vector<int> run{1, 3, 7, 9};
    const std::pair<int, std::size_t> cases[] = {{5, 2}, {0, 0}, {10, 4}, {7, 2},
                                                 {1, 0}, {9, 4}, {2, 1},  {8, 3}};
    for (auto [object, expected] : cases) EXPECT_EQ(insertionIndex(run, object), expected) << object;
    EXPECT_EQ(insertionIndex({4}, 3), 0u);
    EXPECT_EQ(insertionIndex({4}, 5), 1u);
}

// Any index between the lower and the upper bound keeps the run in order; an
// object equal to an element may land on either side of it.
TEST(BinaryInsertion, KeepsRandomRunsInOrder) {
    std::mt19937 random(12345);
    for (int round = 0; round < 200; ++round) {
        std::vector<int> run;
        for (int v = 0, n = 1 + static_cast<int>(random() % 40); static_cast<int>(run.size()) < n;) {
            v += 1 + static_cast<int>(random() % 5);
            run.push_back(v);
        }
        const int object = static_cast<int>(random() % (run.back() + 10)) - 5;
        const auto lower =
            static_cast<std::size_t>(std::lower_bound(run.begin(), run.end(), object) - run.begin());
        const auto upper =
            static_cast<std::size_t>(std::upper_bound(run.begin(), run.end(), object) - run.begin());
        const auto index = insertionIndex(run, object);
        ASSERT_TRUE(index >= lower && index <= upper)
            << "round " << round << " object " << object << " index " << index << " lower " << lower;
    }
}

TEST(BinaryInsertion, SearchesOnlyTheGivenRange) {
    // Elements outside [first, last] are never read: the run may sit inside a
    // larger list whose other rows are in no particular order.
    const std::vector<int> rows{100, -5, 2, 4, 6, 8, -100};
    std::vector<std::size_t> read;
    const auto index = ZPAlgorithms::indexForBinaryInsertObject(
        5, 2, 5,
        [&](std::size_t i) {
            read.push_back(i);
            return rows[i];
        },
        [](int element, int obj) { return element <=> obj; });
    EXPECT_EQ(index, 4u);
    for (auto i : read) EXPECT_TRUE(i >= 2 && i <= 5) << i;
}

}  // namespace
