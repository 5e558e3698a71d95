/*
 * Tests how the two PELLAM_TRY macros pass a failure up through nested calls. Chain logs each step
 * it starts, so the table can check both the error returned and that nothing ran after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Types.h"

namespace pellam {
namespace {

// A three-step chain that records which steps ran, failing at step `failAt`.
struct Chain {
    int failAt;
    std::vector<int> ran;

    Result<void> step(int n) {
        ran.push_back(n);
        if (n == failAt) return Error{"test", n, "step " + std::to_string(n) + " failed"};
        return {};
    }
    Result<int> value(int n) {
        // The failure of a Result<void> leaves here as the error of a Result<int>, with code and
        // description unchanged.
        PELLAM_TRY(step(n));
        return n * 10;
    }
    // If nothing fails, value(2) gives 20 and value(3) gives 30, so the sum is 50.
    Result<int> run() {
        PELLAM_TRY(step(1));
        PELLAM_TRY_ASSIGN(const int two, value(2));
        PELLAM_TRY_ASSIGN(int three, value(3));
        return two + three;
    }
};

TEST(Result, TryReturnsTheFirstFailureAndRunsNothingAfterIt) {
    struct Case {
        int failAt;
        std::vector<int> ran;
        long errorCode;  // 0: success
    };
    // Steps count from 1, so failAt 0 matches none of them. The failing step itself is logged:
    // failing at 2 leaves {1, 2}.
    const std::vector<Case> cases = {
        {0, {1, 2, 3}, 0},
        {1, {1}, 1},
        {2, {1, 2}, 2},
        {3, {1, 2, 3}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("failing at step " + std::to_string(c.failAt));
        Chain chain{c.failAt, {}};
        auto result = chain.run();
        EXPECT_EQ(chain.ran, c.ran);
        if (c.errorCode == 0) {
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(*result, 50);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().code, c.errorCode);
            EXPECT_EQ(result.error().description, "step " + std::to_string(c.errorCode) + " failed");
        }
    }
}

}  // namespace
}  // namespace pellam
