// What a body shows for the heights its page measures: it follows them
// until one comes back, then keeps the tallest and takes only taller ones;
// another width starts again.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "MessageView/BodyHeights.h"

namespace pellam::messageview {
namespace {

// One step of a table case: what is fed in and what must come back. The steps of a case build on
// each other, so adding, dropping or reordering one changes what the later ones should expect.
struct Measure {
    double width, height;
    std::optional<double> shown;  // none: the height shown stays
};

// Each case runs its measures in order through one BodyHeights, checking every answer and, at the
// end, whether the heights have settled.
TEST(BodyHeightsTest, FollowsMeasuresUntilTheyFlipThenKeepsTheTallest) {
    struct Case {
        const char* what;
        std::vector<Measure> measures;
        bool settled;
    };
    // An expected height usually equals the measure, but settling can bring back an earlier one:
    // in the long cycle 99 arrives while 301 is shown, and the answer is 1700, the tallest seen.
    // In the drifting case 102 settles it with 501 already shown, so nothing changes, and 502
    // still gets through as taller. In the last case the second 400 must not count as a return,
    // which it would if -20 had been taken as a height between the two.
    const Case cases[] = {
        {"grows and shrinks without coming back",
         {{320, 1000, 1000}, {320, 800, 800}, {320, 1200, 1200}, {320, 1200, std::nullopt}},
         false},
        {"a height query that flips",
         {{320, 2559, 2559},
          {320, 43, 43},
          {320, 2559, 2559},
          {320, 43, std::nullopt},
          {320, 2559, std::nullopt}},
         true},
        {"flips while the taller is shown",
         {{320, 43, 43}, {320, 2559, 2559}, {320, 43, std::nullopt}, {320, 2559, std::nullopt}},
         true},
        {"settled, a picture still makes it taller",
         {{320, 600, 600},
          {320, 40, 40},
          {320, 600, 600},
          {320, 40, std::nullopt},
          {320, 900, 900},
          {320, 600, std::nullopt}},
         true},
        {"a rounding apart is the same height",
         {{320, 500, 500}, {320, 500.3, std::nullopt}, {320, 700, 700}, {320, 500.2, std::nullopt}},
         true},
        {"turned and back is no flip",
         {{320, 900, 900}, {568, 500, 500}, {320, 900, 900}, {568, 500, 500}, {320, 900, 900}},
         false},
        {"a flip at a new width after a turn",
         {{320, 900, 900},
          {568, 500, 500},
          {568, 1400, 1400},
          {568, 500, std::nullopt},
          {568, 1300, std::nullopt}},
         true},
        {"a flip that drifts never comes back to a height, and settles on the tallest",
         {{320, 100, 100},
          {320, 500, 500},
          {320, 101, 101},
          {320, 501, 501},
          {320, 102, std::nullopt},
          {320, 502, 502}},
         true},
        {"a cycle through more heights than are kept settles",
         {{320, 100, 100},
          {320, 300, 300},
          {320, 500, 500},
          {320, 700, 700},
          {320, 900, 900},
          {320, 1100, 1100},
          {320, 1300, 1300},
          {320, 1500, 1500},
          {320, 1700, 1700},
          {320, 101, 101},
          {320, 301, 301},
          {320, 99, 1700},
          {320, 1600, std::nullopt}},
         true},
        {"what is no height is left out",
         {{320, 400, 400},
          {320, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
          {320, std::numeric_limits<double>::infinity(), std::nullopt},
          {320, -20, std::nullopt},
          {std::numeric_limits<double>::quiet_NaN(), 300, std::nullopt},
          {320, 400, std::nullopt}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, so no heights or settled state carry over from the one before.
        BodyHeights heights;
        for (std::size_t i = 0; i < c.measures.size(); ++i) {
            const Measure& m = c.measures[i];
            // Both sides are optionals: an empty one matches only an empty one, so a repeated
            // height returned again would fail where none is expected.
            EXPECT_EQ(heights.heightForMeasure(m.width, m.height), m.shown) << "measure " << i;
        }
        // Looked at only after the last measure; the step at which a case settles shows just
        // through the heights expected above.
        EXPECT_EQ(heights.isSettled(), c.settled);
    }
}

// A new page starts with nothing seen: its heights are its own.
TEST(BodyHeightsTest, AResetForgetsTheHeightsSeen) {
    BodyHeights heights;
    heights.heightForMeasure(320, 100);
    heights.heightForMeasure(320, 200);
    // Back to 100 after 200 is a flip, so it settles with 200 as the tallest.
    heights.heightForMeasure(320, 100);
    ASSERT_TRUE(heights.isSettled());
    heights.reset();
    EXPECT_FALSE(heights.isSettled());
    // Had 200 survived the reset, 100 would be refused as shorter.
    EXPECT_EQ(heights.heightForMeasure(320, 100), 100);
    // A shorter height is followed again, which settled heights would not allow.
    EXPECT_EQ(heights.heightForMeasure(320, 50), 50);
}

}  // namespace
}  // namespace pellam::messageview
