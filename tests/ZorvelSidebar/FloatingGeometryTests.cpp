// The floating panel's positions and release rules at their boundaries, with
// the distances the container starts with (peek and bounces 10) over a
// 320 pt top view.
#include <gtest/gtest.h>

#include <vector>

#include "ZorvelSidebar/ZSFloatingGeometry.h"

namespace pellam::sidebar {
namespace {

constexpr double W = 320;

TEST(FloatingGeometry, PeekingPanelAndItsStripMeetAtTheTopViewsRightEdge) {
    // Peek 10 over a top view at 0: panel at 310, strip ending where it begins.
    EXPECT_EQ(floatingMatch(0, 320, false, 10), (ZSFloatingPlace{310, 270}));
    EXPECT_EQ(floatingMatch(0, 320, true, 10), (ZSFloatingPlace{0, 0}));
    // A top view pushed past the screen's edge shows only W - tx of itself.
    EXPECT_EQ(floatingVisibleWidth(280, 320, W), 40);
    EXPECT_EQ(floatingVisibleWidth(0, 320, W), 320);
    EXPECT_EQ(floatingVisibleWidth(-280, 320, W), 320);
    EXPECT_EQ(floatingMatch(280, floatingVisibleWidth(280, 320, W), false, 10), (ZSFloatingPlace{310, -10}));
    EXPECT_EQ(floatingMatch(280, 40, true, 10), (ZSFloatingPlace{280, 0}));
}

TEST(FloatingGeometry, AFreshStripIsShiftedOnlyWhenTheTopViewIsAside) {
    struct Case {
        double panelX, tx, stripX;
    };
    for (const Case& c : std::vector<Case>{
             {310, 0, 310},     // the fresh strip beside a peeking panel: 310, not 270
             {0, 0, 0},         // covering
             {590, 280, 270},   // top view aside: pulled in by the strip's width
             {280, 280, 0},     // covering a top view aside
             {-20, -280, 260},  // a top view moved left is not shifted
         }) {
        EXPECT_EQ(floatingNewStripX(c.panelX, c.tx), c.stripX) << c.panelX << " over " << c.tx;
    }
}

TEST(FloatingGeometry, ThePanelCoversWithinNinePointsButNotTen) {
    struct Case {
        double panelX, tx;
        bool left;
    };
    for (const Case& c : std::vector<Case>{{9, 0, true},
                                           {10, 0, false},
                                           {-9, 0, true},
                                           {-10, 0, false},
                                           {289, 280, true},
                                           {290, 280, false},
                                           {0, 0, true},
                                           {310, 0, false}}) {
        EXPECT_EQ(floatingAtLeftSide(c.panelX, c.tx), c.left) << c.panelX << " over " << c.tx;
    }
}

TEST(FloatingGeometry, DraggingPastTheLeftEdgeKeepsThreeQuartersOfTheOvershoot) {
    struct Case {
        double panelX, dx, x;
    };
    for (const Case& c : std::vector<Case>{
             {0, -40, -30}, {100, -140, -30}, {-30, -10, -30}, {0, 0, 0}, {100, 50, 150}, {-30, 40, 10}}) {
        EXPECT_EQ(floatingDraggedX(c.panelX, c.dx), c.x) << c.panelX << " by " << c.dx;
    }
}

TEST(FloatingGeometry, ReleaseRulesInOrder) {
    struct Case {
        double panelX, velocity;
        ZSFloatingRelease release;
        const char* why;
    };
    // Left bounce 10, right bounce 12 so that each rule's bounce shows.
    for (const Case& c : std::vector<Case>{
             {100, 0, {true, 10}, "slow release left of the middle covers"},
             {200, 0, {false, 12}, "slow release right of the middle peeks"},
             {160, 0, {false, 12}, "the middle itself peeks"},
             {159, 0, {true, 10}, "just left of the middle covers"},
             {200, -800, {true, 20}, "a fling left covers with twice the bounce"},
             {100, 800, {false, 24}, "a fling right peeks with twice the bounce"},
             {200, -799, {false, 12}, "just below the fling speed"},
             {100, 799, {true, 10}, "just below the fling speed"},
             {-5, 800, {true, 10}, "past the left edge covers whatever the speed"},
         }) {
        EXPECT_EQ(floatingReleaseDecision(c.panelX, W, c.velocity, 10, 12), c.release) << c.why;
    }
}

TEST(FloatingGeometry, BounceKeyframes) {
    // Covering at 0 with bounce 10: out to -10, back past to 4, home.
    EXPECT_EQ(floatingCoverKeyframes(0, 10, false),
              (ZSFloatingKeyframes{{{0.2, -10, -30}, {0.15, 4, -16}, {0.15, 0, 0}}}));
    // Kept inside, the first step stops at the target.
    EXPECT_EQ(floatingCoverKeyframes(0, 10, true),
              (ZSFloatingKeyframes{{{0.2, 0, -20}, {0.15, 4, -16}, {0.15, 0, 0}}}));
    // A fling doubles the bounce; the strip is measured from the target x.
    EXPECT_EQ(floatingCoverKeyframes(280, 20, false),
              (ZSFloatingKeyframes{{{0.2, 260, -40}, {0.15, 288, -12}, {0.15, 280, 0}}}));
    // Peeking by 10 with bounce 10 over a top view at 0.
    EXPECT_EQ(floatingPeekKeyframes(0, 320, 10, 10),
              (ZSFloatingKeyframes{{{0.2, 310, 270}, {0.15, 300, 260}, {0.15, 310, 270}}}));
    // Sliding out: visible -40, no bounce.
    EXPECT_EQ(floatingPeekKeyframes(0, 320, kZSFloatingSlideOutVisible, 0),
              (ZSFloatingKeyframes{{{0.2, 360, 320}, {0.15, 360, 320}, {0.15, 360, 320}}}));
}

}  // namespace
}  // namespace pellam::sidebar
