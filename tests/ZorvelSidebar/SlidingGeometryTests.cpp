// The container's geometry and release rules at their boundaries, with the
// amounts the facade sets (reveal 280, partial 55) on a 320 pt phone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZorvelSidebar/ZSSlidingGeometry.h"

namespace pellam::sidebar {
namespace {

// Checks the sliding arithmetic as plain functions, with no views and no clock. The reveal amounts
// yield anchor positions, and the drag clamp and the release rules take these as 280 for the top
// view's x and 40 for its right edge. A release decision names an anchor by number, and the target
// functions turn such a number into positions and a width. The remaining tests cover which sidebar
// shows and how far, which screen edges a move crosses, and when a bounce runs. Most tables put
// values on and just beside a limit, because a strict and a non-strict comparison differ only
// there.
constexpr double W = 320;

// The peek amounts are left alone, so positions follow from the reveals unless a test adds a peek.
// A wholly default set has no anchors, as the not-found checks show.
ZSRevealAmounts facadeAmounts() {
    ZSRevealAmounts a;
    a.anchorRightReveal = 280;
    a.anchorLeftReveal = 280;
    a.anchorRightPartialReveal = 55;
    a.anchorLeftPartialReveal = 55;
    return a;
}

TEST(SlidingGeometry, PositionsAndCentresFollowTheAmounts) {
    const ZSRevealAmounts a = facadeAmounts();
    EXPECT_EQ(resettedCenter(W), 160);
    EXPECT_EQ(resettedCenter(321), 161) << "the closed centre rounds up";
    EXPECT_EQ(anchorRightTopViewPosition(a), 280);
    // The right under view at (0, 0, 320, h): the right edge stops at 40.
    EXPECT_EQ(anchorLeftTopViewPosition(a, ui::Rect(0, 0, 320, 568)), 40);
    // The left position is the under view's right edge minus the reveal: 320 - 280 = 40 with a
    // right sidebar, and 0 - 280 = -280 for a zero frame. It is a limit for the top view's right
    // edge, not for its x.
    EXPECT_EQ(anchorLeftTopViewPosition(a, ui::Rect{}), -280) << "no right under view reads as a zero frame";
    // Centres start from the closed centre, 160, and add or subtract the amount: 160 + 280 = 440,
    // 160 - 280 = -120 and 160 + 55 = 215.
    EXPECT_EQ(anchorRightTopViewCenter(a, W), 440);
    EXPECT_EQ(anchorLeftTopViewCenter(a, W), -120);
    EXPECT_EQ(anchorPartialRightTopViewCenter(a, W), 215);

    // A peek is the strip left visible, and it overrides the reveal, which is still set here. On
    // the right, 320 - 20 + 160 = 460; on the left, 30 - 160 = -130.
    ZSRevealAmounts peeking = a;
    peeking.anchorRightPeek = 20;
    peeking.anchorLeftPeek = 30;
    EXPECT_EQ(anchorRightTopViewCenter(peeking, W), 460);
    EXPECT_EQ(anchorLeftTopViewCenter(peeking, W), -130);

    // With no amounts at all, each function returns the not-found marker, which callers must tell
    // apart from a real coordinate.
    const ZSRevealAmounts none;
    EXPECT_EQ(anchorRightTopViewPosition(none), kZSPositionNotFound);
    EXPECT_EQ(anchorLeftTopViewPosition(none, ui::Rect(0, 0, 320, 568)), kZSPositionNotFound);
    EXPECT_EQ(anchorRightTopViewCenter(none, W), kZSPositionNotFound);
    EXPECT_EQ(anchorLeftTopViewCenter(none, W), kZSPositionNotFound);
    EXPECT_EQ(anchorPartialRightTopViewCenter(none, W), kZSPositionNotFound);

    // The size is passed in its portrait form each time. Both portrait orientations take 320 as
    // the width and both landscape ones take 568.
    EXPECT_EQ(screenWidthForOrientation({320, 568}, ui::InterfaceOrientation::Portrait), 320);
    EXPECT_EQ(screenWidthForOrientation({320, 568}, ui::InterfaceOrientation::PortraitUpsideDown), 320);
    EXPECT_EQ(screenWidthForOrientation({320, 568}, ui::InterfaceOrientation::LandscapeLeft), 568);
    EXPECT_EQ(screenWidthForOrientation({320, 568}, ui::InterfaceOrientation::LandscapeRight), 568);
}

TEST(SlidingGeometry, OffScreenBoundaries) {
    // Closed centre 160; the drawer's width 320.
    struct Case {
        double centre;
        bool off;
    };
    // The limit lies 319 points from the closed centre, one short of the full width, and it is
    // inclusive: 160 - 319 = -159 and 160 + 319 = 479 are off screen, while 318.5 points away is
    // not.
    for (const Case& c : std::vector<Case>{
             {-159, true}, {-158.5, false}, {160, false}, {478.5, false}, {479, true}, {600, true}}) {
        EXPECT_EQ(topViewIsOffScreen(c.centre, W, 320), c.off) << c.centre;
    }
}

TEST(SlidingGeometry, UncoveredStateIsAnExactComparison) {
    const ZSRevealAmounts a = facadeAmounts();
    struct Case {
        bool left, right;
        double x, w;
        bool showing;
        ZorvelSidebarKind side;
        ZorvelSidebarCoverage coverage;
    };
    // Being 0.001 off the anchor is enough to change Normal to Uncovered, so callers must pass the
    // exact anchor value. For the left drawer x alone decides, and a width of 40 changes nothing.
    // For the right sidebar, x = 0 with a width of 40 counts like x = -280 at full width, since
    // both put the right edge at 40.
    const std::vector<Case> cases{
        {true, false, 280, W, true, ZorvelSidebarKindLeft, ZorvelSidebarCoverageNormal},
        {true, false, 279.999, W, true, ZorvelSidebarKindLeft, ZorvelSidebarCoverageUncovered},
        {true, false, 280.001, W, true, ZorvelSidebarKindLeft, ZorvelSidebarCoverageUncovered},
        {true, false, 55, W, true, ZorvelSidebarKindLeft, ZorvelSidebarCoveragePartial},
        {true, false, 140, W, true, ZorvelSidebarKindLeft, ZorvelSidebarCoverageUncovered},
        // A resized top view beside the open drawer.
        {true, false, 280, 40, true, ZorvelSidebarKindLeft, ZorvelSidebarCoverageNormal},
        {false, true, -280, W, true, ZorvelSidebarKindRight, ZorvelSidebarCoverageNormal},
        {false, true, -55, W, true, ZorvelSidebarKindRight, ZorvelSidebarCoveragePartial},
        {false, true, 0, 40, true, ZorvelSidebarKindRight, ZorvelSidebarCoverageNormal},
        {false, true, -100, W, true, ZorvelSidebarKindRight, ZorvelSidebarCoverageUncovered},
        // The left flag wins when both are set.
        {true, true, -280, W, true, ZorvelSidebarKindLeft, ZorvelSidebarCoverageUncovered},
        {false, false, 280, W, false, ZorvelSidebarKindLeft, ZorvelSidebarCoverageNone},
    };
    for (const Case& c : cases) {
        const ZSUncovered u = uncoveredState(a, c.left, c.right, c.x, c.w, W);
        EXPECT_EQ(u.showing, c.showing) << c.x << " " << c.w;
        EXPECT_EQ(u.side, c.side) << c.x << " " << c.w;
        EXPECT_EQ(u.coverage, c.coverage) << c.x << " " << c.w;
    }
}

TEST(SlidingGeometry, FrameCrossingsAtTheScreenEdges) {
    struct Case {
        double x, n;
        bool leftAppear, rightAppear, leftDisappear, rightDisappear;
    };
    // The drawer appears when x goes from 0 or less to above 0, and disappears on the way back.
    // The right sidebar follows the top view's right edge against the screen's: 0 to -0.5 moves
    // that edge from 320 to 319.5 and reveals it. Landing exactly on 0 counts as covered, and a
    // move that stays on one side, such as 280 to 300, reports nothing.
    const std::vector<Case> cases{
        {0, 0.5, true, false, false, false},
        {0, 0, false, false, false, false},
        {-0.5, 0.5, true, false, false, true},
        {0, -0.5, false, true, false, false},
        {280, 0, false, false, true, false},
        {0.5, 0, false, false, true, false},
        {-280, 0, false, false, false, true},
        {-280, -10, false, false, false, false},
        {280, 300, false, false, false, false},
        // One move straight from the right sidebar to the drawer.
        {-280, 280, true, false, false, true},
        {280, -280, false, true, true, false},
    };
    for (const Case& c : cases) {
        // The top view's width and the screen's width are both W here, so the two edges are
        // crossed at the same x, 0.
        const ZSFrameCrossings k = frameCrossings(c.x, c.n, W, W);
        EXPECT_EQ(k.underLeftWillAppear, c.leftAppear) << c.x << " -> " << c.n;
        EXPECT_EQ(k.underRightWillAppear, c.rightAppear) << c.x << " -> " << c.n;
        EXPECT_EQ(k.underLeftWillDisappear, c.leftDisappear) << c.x << " -> " << c.n;
        EXPECT_EQ(k.underRightWillDisappear, c.rightDisappear) << c.x << " -> " << c.n;
    }
}

TEST(SlidingGeometry, PanClampStopsAtTheOvershootAndAtMissingSides) {
    // Right position 280; left position 40 (the right edge's anchor).
    struct Case {
        double n;
        bool hasLeft, hasRight;
        double expected;
    };
    // A drag may overshoot an anchor by 40 points. To the right that gives 280 + 40 = 320. To the
    // left the right edge may fall to 40 - 40 = 0, which is x = -320. A side without a sidebar
    // allows no movement, so x is pinned to 0 in that direction.
    const std::vector<Case> cases{
        {-50, true, false, 0},
        {50, false, true, 0},
        {320, true, true, 320},
        {320.5, true, true, 320},
        {400, true, false, 320},
        {319.5, true, true, 319.5},
        // The right edge at most 40 beyond 40: x + 320 >= 0.
        {-320, true, true, -320},
        {-321, true, true, -320},
        {-500, false, true, -320},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clampedPanX(c.n, W, c.hasLeft, c.hasRight, 280, 40), c.expected) << c.n;
    }
}

std::string describe(const ZSRelease& r) {
    // The kind's numeric value is the index, so the names must keep the order of the enum, and a
    // new kind needs its name in the same place or the lookup would run past the array.
    static const char* const names[] = {"Nothing", "Reset",           "ResetKeepFloating",
                                        "Anchor",  "AnchorUncovered", "AnchorThenReset"};
    return std::string(names[static_cast<int>(r.kind)]) + "(" + std::to_string(r.anchor) + ")";
}

TEST(SlidingGeometry, ReleaseRulesAtEveryBoundary) {
    using K = ZSRelease::Kind;
    struct Case {
        const char* name;
        ZSReleaseInput in;
        ZSRelease expected;
    };
    // Builds a full-width input with only the drawer showing. The coverage and the side open
    // before the pan keep their defaults, which the rules below treat as normal coverage and as
    // the drawer.
    auto left = [](double x, double v) {
        ZSReleaseInput in;
        in.underLeftShowing = true;
        in.x = x;
        in.w = W;
        in.rightPosition = 280;
        in.leftPosition = 40;
        in.velocity = v;
        return in;
    };
    // The mirror of the helper above, with the same positions. Since leftPosition is compared with
    // x + w, x = -280 is the spot exactly on the anchor.
    auto right = [](double x, double v) {
        ZSReleaseInput in;
        in.underRightShowing = true;
        in.x = x;
        in.w = W;
        in.rightPosition = 280;
        in.leftPosition = 40;
        in.velocity = v;
        return in;
    };
    // The input is taken by value, so a change affects this one row and the table can be written
    // as a single initializer.
    auto with = [](ZSReleaseInput in, auto change) {
        change(in);
        return in;
    };
    // Anchors 0 and 1 are the left and right ones, and 2 and 3 their partial forms, so coverage 2
    // turns 1 into 3 and 0 into 2. Coverage 3 asks for the uncovered form. An unknown coverage is
    // handled differently by side and speed: a slow release past the anchor resets on the left,
    // resets but keeps floating on the right, and a fling gives the default release.
    const std::vector<Case> cases{
        // Past the drawer's anchor: strictly beyond 280.
        {"at the anchor, slow", left(280, 0), {K::Reset, 0}},
        {"just past the anchor", left(280.5, 0), {K::Anchor, 1}},
        {"past, partial coverage", with(left(300, 0), [](auto& i) { i.leftCoverage = 2; }), {K::Anchor, 3}},
        {"past, uncovered coverage",
         with(left(300, 0), [](auto& i) { i.leftCoverage = 3; }),
         {K::AnchorUncovered, 1}},
        {"past, unknown coverage", with(left(300, 0), [](auto& i) { i.leftCoverage = 7; }), {K::Reset, 0}},
        {"past, resized, right was open",
         with(left(300, 0),
              [](auto& i) {
                  // A resized top view with the right sidebar open before the pan means that the
                  // finger was closing that sidebar. Going past the drawer's anchor must then
                  // reset, not open the drawer.
                  i.resized = true;
                  i.prePanOpenKind = 1;
              }),
         {K::Reset, 0}},
        {"past, resized, drawer was open",
         with(left(300, 0), [](auto& i) { i.resized = true; }),
         {K::Anchor, 1}},
        // Past the right sidebar's anchor: x + w strictly below 40.
        {"right at its anchor", right(-280, 0), {K::Reset, 0}},
        {"right just past its anchor", right(-280.5, 0), {K::Anchor, 0}},
        {"right past, partial", with(right(-300, 0), [](auto& i) { i.rightCoverage = 2; }), {K::Anchor, 2}},
        {"right past, uncovered",
         with(right(-300, 0), [](auto& i) { i.rightCoverage = 3; }),
         {K::AnchorUncovered, 0}},
        {"right past, unknown coverage",
         with(right(-300, 0), [](auto& i) { i.rightCoverage = 0; }),
         {K::ResetKeepFloating, 0}},
        {"right past, resized, drawer was open",
         with(right(-300, 0), [](auto& i) { i.resized = true; }),
         {K::Reset, 0}},
        // Flings: 800 pt/s counts, just under does not.
        {"fling right at 800", left(100, 800), {K::Anchor, 1}},
        {"right at 799.9", left(100, 799.9), {K::Reset, 0}},
        {"fling right, partial", with(left(100, 900), [](auto& i) { i.leftCoverage = 2; }), {K::Anchor, 3}},
        {"fling right, unknown coverage", with(left(100, 900), [](auto& i) { i.leftCoverage = 9; }), {}},
        {"fling right, resized after the right was open",
         with(left(100, 900),
              [](auto& i) {
                  // The same starting state ended with a fling gives a different result from the
                  // slow release: the top view is sent to the anchor first and reset afterwards.
                  i.resized = true;
                  i.prePanOpenKind = 1;
              }),
         {K::AnchorThenReset, 1}},
        {"fling right while only the right shows", right(-100, 800), {K::Reset, 0}},
        {"fling right with nothing showing", ZSReleaseInput{false, false, 0, W, 280, 40, 900}, {}},
        {"fling left at -800", right(-100, -800), {K::Anchor, 0}},
        {"left at -799.9", right(-100, -799.9), {K::Reset, 0}},
        {"fling left, resized after the drawer was open",
         with(right(-100, -900), [](auto& i) { i.resized = true; }),
         {K::AnchorThenReset, 0}},
        {"fling left, unknown coverage", with(right(-100, -900), [](auto& i) { i.rightCoverage = 4; }), {}},
        {"fling left while the drawer shows", left(200, -800), {K::Reset, 0}},
        {"fling left with nothing showing", ZSReleaseInput{false, false, 0, W, 280, 40, -900}, {}},
        // Slow anywhere short of the anchor closes, also an open drawer.
        {"slow, open drawer nudged", left(279, 100), {K::Reset, 0}},
        {"slow, nothing showing", ZSReleaseInput{false, false, 0, W, 280, 40, 0}, {K::Reset, 0}},
    };
    for (const Case& c : cases) {
        const ZSRelease got = releaseDecision(c.in);
        // Kind and anchor are compared together, and describe() turns a mismatch into readable
        // text such as Anchor(1).
        EXPECT_EQ(got, c.expected) << c.name << ": got " << describe(got) << ", wanted "
                                   << describe(c.expected);
    }
}

TEST(SlidingGeometry, AnchorTargetsCoverEveryAnchorStayingOpenOrNot) {
    const ZSRevealAmounts a = facadeAmounts();
    const double PW = 768;  // a tablet, where staying open is allowed
    struct Case {
        int anchor;
        bool stayingOpen, resized;
        ZSAnchorTargets expected;
    };
    // The two x values differ only for a left anchor that stays open and is not yet resized: it
    // starts towards -280 but ends at 0, with the width cut to 768 - 280 = 488. Once resized, both
    // are 0. A right anchor keeps its x and loses the same width. Numbers outside 0 to 3 return
    // the current x and width, 12 and 500, even when staying open.
    const std::vector<Case> cases{
        {0, false, false, {-280, -280, PW}}, {1, false, false, {280, 280, PW}},
        {2, false, false, {-55, -55, PW}},   {3, false, false, {55, 55, PW}},
        {7, false, false, {12, 12, 500}},    {0, true, false, {-280, 0, PW - 280}},
        {0, true, true, {0, 0, PW - 280}},   {1, true, false, {280, 280, PW - 280}},
        {2, true, false, {-55, 0, PW - 55}}, {2, true, true, {0, 0, PW - 55}},
        {3, true, false, {55, 55, PW - 55}}, {-1, true, false, {12, 12, 500}},
    };
    for (const Case& c : cases) {
        // The odd current values 12 and 500 match no computed target, so a row that returns them
        // can only have passed them through.
        const ZSAnchorInput in{c.anchor, c.stayingOpen, c.resized, 12, 500, PW};
        EXPECT_EQ(anchorTargets(a, in), c.expected) << c.anchor << " " << c.stayingOpen << " " << c.resized;
    }
    // The uncovered form moves by the under views' widths for the normal
    // anchors and keeps the partial amounts.
    const ZSAnchorInput open{1, false, false, 0, PW, PW};
    // The under views have different widths, 320 on the left and 300 on the right, so taking the
    // wrong one would show. Anchor 1 moves by 320.
    EXPECT_EQ(uncoveredAnchorTargets(a, open, 320, 300), (ZSAnchorTargets{320, 320, PW}));
    const ZSAnchorInput stay{0, true, false, 0, PW, PW};
    // Anchor 0 moves by the right view's 300 and, staying open, leaves a width of 768 - 300 = 468.
    EXPECT_EQ(uncoveredAnchorTargets(a, stay, 320, 300), (ZSAnchorTargets{-300, 0, PW - 300}));
    const ZSAnchorInput partial{3, true, false, 0, PW, PW};
    // Partial anchors ignore the under views' widths, so the result is the same as from the
    // ordinary function.
    EXPECT_EQ(uncoveredAnchorTargets(a, partial, 320, 300), (ZSAnchorTargets{55, 55, PW - 55}));

    EXPECT_EQ(anchorThenResetTarget(a, 0, 5), -280);
    EXPECT_EQ(anchorThenResetTarget(a, 1, 5), 280);
    EXPECT_EQ(anchorThenResetTarget(a, 2, 5), -55);
    EXPECT_EQ(anchorThenResetTarget(a, 3, 5), 55);
    // The last argument is the fallback: anchor 4 does not exist, so 5 comes back unchanged.
    EXPECT_EQ(anchorThenResetTarget(a, 4, 5), 5);
}

TEST(SlidingGeometry, BounceNeedsAnAmountAndSixtyPoints) {
    struct Case {
        double amount, target, before;
        bool runs;
    };
    // The distance is taken without its sign: from -60 to 0 is 60 points and bounces, as 0 to 60
    // does, while 59.99 and 50 are too short. An amount of 0 switches the bounce off at any
    // distance.
    for (const Case& c : std::vector<Case>{{10, 280, 0, true},
                                           {10, 60, 0, true},
                                           {10, 59.99, 0, false},
                                           {10, 0, 50, false},
                                           {10, 0, -60, true},
                                           {0, 280, 0, false}}) {
        EXPECT_EQ(bounceRuns(c.amount, c.target, c.before), c.runs)
            << c.amount << " " << c.target << " " << c.before;
    }
}

}  // namespace
}  // namespace pellam::sidebar
