/*
 * Drives scroll views with simulated fingers, wheel and clock, and checks the content offset, the
 * delegate calls and which view gets a touch. Most tests build a Scene, whose driver delivers
 * touches and moves time forward and whose recorder is the scroll view's delegate. Motion after a
 * finger lifts happens as the clock advances, so a test acts, lets things settle, then compares.
 * Offsets grow as content moves up: a finger moving up the screen raises y. With 320 by 2000 of
 * content in a 320 by 480 view, y rests between 0 and 1520.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/View.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

using Names = std::vector<std::string>;

// Writes the delegate calls it gets; runs of didScroll collapse to one.
struct Recorder : ScrollViewDelegate {
    Names calls;
    Point velocity;
    // Where the drag was to come to rest, after any change the delegate made to it.
    Point target;
    // When set, the delegate answers the end of a drag with this resting place in place of the
    // proposed one.
    std::optional<Point> moveTargetTo;
    // Start beyond any real offset, so the first didScroll replaces both. They keep the furthest
    // overshoot, which the final offset no longer shows.
    double minY = 1e9, maxY = -1e9;
    bool allowTop = true;
    View* zoomView = nullptr;
    void add(const std::string& call) {
        // Only neighbouring repeats are dropped: a didScroll after some other call is written
        // again, so the order of phases stays visible without depending on the number of frames.
        if (call == "didScroll" && !calls.empty() && calls.back() == call) return;
        calls.push_back(call);
    }
    void scrollViewDidScroll(ScrollView& s) override {
        minY = std::min(minY, s.contentOffset().y);
        maxY = std::max(maxY, s.contentOffset().y);
        add("didScroll");
    }
    void scrollViewWillBeginDragging(ScrollView&) override { add("willBeginDragging"); }
    void scrollViewWillEndDragging(ScrollView&, Point v, Point& t) override {
        velocity = v;
        // The parameter is a reference that the scroll view reads afterwards, so writing to it
        // moves the resting place. It is copied to target only then, to record the final value.
        if (moveTargetTo) t = *moveTargetTo;
        target = t;
        add("willEndDragging");
    }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        add(decelerate ? "didEndDragging(decelerate)" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { add("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { add("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { add("didEndScrollingAnimation"); }
    bool scrollViewShouldScrollToTop(ScrollView&) override {
        add("shouldScrollToTop");
        return allowTop;
    }
    void scrollViewDidScrollToTop(ScrollView&) override { add("didScrollToTop"); }
    // Null until a test sets zoomView, which tells the scroll view that there is nothing to zoom.
    View* viewForZoomingInScrollView(ScrollView&) override { return zoomView; }
    void scrollViewDidZoom(ScrollView&) override { add("didZoom"); }
    void scrollViewDidEndZooming(ScrollView&, View*, double scale) override {
        // Three characters keep one decimal: 2 prints as "2.000000" and is cut to "2.0".
        add("didEndZooming(" + std::to_string(scale).substr(0, 3) + ")");
    }
};

// A 320x480 screen filled by a scroll view over 320x2000 of content.
struct Scene {
    // Members are destroyed from the last to the first, so the scroll view goes before the
    // recorder it calls, and both before the driver.
    TestDriver driver;
    Recorder recorder;
    std::shared_ptr<View> root = make<View>(Rect{0, 0, 320, 480});
    std::shared_ptr<ScrollView> scroll = make<ScrollView>(Rect{0, 0, 320, 480});
    Scene() {
        root->addSubview(scroll);
        scroll->setContentSize({320, 2000});
        scroll->setDelegate(&recorder);
    }
    // A finger that goes down, passes the hysteresis, then moves `by` more
    // and lifts after resting (no velocity left).
    void dragAndRest(Point from, Point by) {
        // The first 10 points go in the direction of the drag and are used up by the hysteresis,
        // so the content moves by `by` alone. A downward drag of 150 from y 240 goes to 250,
        // begins there and ends at 400.
        const Point start = from + Point{0, by.y < 0 ? -10.0 : by.y > 0 ? 10.0 : 0};
        // With no vertical part the 10 points go sideways, so that the drag is recognised along x.
        const Point begin = by.y == 0 ? from + Point{by.x < 0 ? -10.0 : 10.0, 0} : start;
        driver.touchDown(*root, from);
        driver.touchMove(*root, begin);
        driver.advance(0.05);
        driver.touchMove(*root, begin + by);
        // Half a second without movement lets the velocity fall to zero before the lift; otherwise
        // the drag would end as a fling.
        driver.advance(0.5);
        driver.touchUp(*root, begin + by);
    }
    // Longer than the flings and bounces here take, so the offset is final afterwards.
    void settle() { driver.advance(6); }
};

TEST(ScrollView, DraggingMovesTheContentAgainstTheFinger) {
    Scene s;
    s.scroll->setContentOffset({0, 300});
    // The finger moves up 120 past the hysteresis, so the offset goes from 300 to 420.
    s.dragAndRest({160, 400}, {0, -120});
    expectPointNear(s.scroll->contentOffset(), {0, 420});
    // The first didScroll comes from setting the offset. A lift at rest inside the range ends the
    // drag with no deceleration.
    EXPECT_EQ(s.recorder.calls,
              (Names{"didScroll", "willBeginDragging", "didScroll", "willEndDragging", "didEndDragging"}));
    expectPointNear(s.recorder.velocity, {0, 0});
    // Only the scroll view's bounds moved: the content keeps its frames.
    EXPECT_EQ(s.scroll->bounds(), (Rect{0, 420, 320, 480}));
}

// A fling of 2000 points a second (2 per millisecond) comes to rest about
// v·r/(1−r) further on: 1000 points at the normal rate, 200 at the fast.
TEST(ScrollView, FlingDeceleratesToTheTargetItAnnounced) {
    struct Case {
        const char* name;
        double rate;
        double distance;
    };
    const Case cases[] = {
        {"normal", ScrollView::kDecelerationRateNormal, 1000},
        {"fast", ScrollView::kDecelerationRateFast, 200},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s;
        s.scroll->setDecelerationRate(tc.rate);
        // 200 points in 0.1 seconds is 2000 a second, which the delegate sees as 2 per
        // millisecond.
        s.driver.pan(*s.scroll, {160, 400}, {160, 200}, 0.1);
        // The drag itself moved the content, so the fling's distance is measured from where the
        // finger let go.
        const double released = s.scroll->contentOffset().y;
        EXPECT_TRUE(s.scroll->isDecelerating());
        expectPointNear(s.recorder.velocity, {0, 2}, 1e-3);
        // v·r/(1−r) equals v/(1−r) − v, so with v = 2 the exact distance is 2 less than v/(1−r):
        // 998 where that gives 1000. The tolerance covers this.
        EXPECT_NEAR(s.recorder.target.y - released, tc.distance, 2);
        s.driver.advance(0.1);
        // Guards against a jump straight to the target, which the check at the end could not
        // notice.
        EXPECT_LT(s.scroll->contentOffset().y, s.recorder.target.y - 10) << "still on its way";
        s.settle();
        EXPECT_FALSE(s.scroll->isDecelerating());
        // Much tighter than the check on the distance: the motion must end on the announced point,
        // not just near it.
        EXPECT_NEAR(s.scroll->contentOffset().y, s.recorder.target.y, 1e-9);
        EXPECT_EQ(s.recorder.calls,
                  (Names{"willBeginDragging", "didScroll", "willEndDragging", "didEndDragging(decelerate)",
                         "willBeginDecelerating", "didScroll", "didEndDecelerating"}));
    }
}

TEST(ScrollView, ADelegateMayMoveTheRestingPlace) {
    Scene s;
    // 600 is well short of where this fling would stop by itself, so landing there shows that the
    // delegate's value was used.
    s.recorder.moveTargetTo = Point{0, 600};
    s.driver.pan(*s.scroll, {160, 400}, {160, 200}, 0.1);
    s.settle();
    EXPECT_NEAR(s.scroll->contentOffset().y, 600, 1e-9);
}

TEST(ScrollView, PullingBeyondAnEdgeRubberBandsAndBouncesBack) {
    struct Case {
        const char* name;
        double start;
        Point by;
        double edge;
    };
    const Case cases[] = {
        {"top", 0, {0, 150}, 0},
        {"bottom", 1520, {0, -150}, 1520},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s;
        s.scroll->setContentOffset({0, tc.start});
        s.dragAndRest({160, 240}, tc.by);
        // The distance past the edge, whichever side it is on: offsets below 0 at the top and
        // above 1520 at the bottom.
        const double beyond = std::abs(s.scroll->contentOffset().y - tc.edge);
        EXPECT_GT(beyond, 10) << "past the edge";
        EXPECT_LT(beyond, 150 - 10) << "by less than the finger went";
        // The finger lifted with no velocity, so this is the spring back to the edge; it counts as
        // decelerating and ends with didEndDecelerating like a fling.
        EXPECT_TRUE(s.scroll->isDecelerating());
        s.settle();
        EXPECT_NEAR(s.scroll->contentOffset().y, tc.edge, 1e-9);
        EXPECT_EQ(s.recorder.calls.back(), "didEndDecelerating");
    }
}

TEST(ScrollView, AFlingIntoTheEndOvershootsOnlyWhenItBounces) {
    for (const bool bounces : {true, false}) {
        SCOPED_TRACE(bounces ? "bounces" : "stops at the edge");
        Scene s;
        s.scroll->setBounces(bounces);
        // 320 points short of the end, while the drag and its fling would cover well over 1000, so
        // the edge is reached at speed.
        s.scroll->setContentOffset({0, 1200});
        s.driver.pan(*s.root, {160, 400}, {160, 200}, 0.1);
        s.settle();
        EXPECT_NEAR(s.scroll->contentOffset().y, 1520, 1e-9);
        if (bounces) {
            // The final offset is 1520 either way; the recorded maximum is what shows the
            // overshoot.
            EXPECT_GT(s.recorder.maxY, 1530);
        } else {
            // Compared exactly: without bounces not even one frame may report an offset past the
            // edge.
            EXPECT_EQ(s.recorder.maxY, 1520);
        }
    }
}

TEST(ScrollView, ContentInsetWidensTheRange) {
    Scene s;
    // The insets are top, left, bottom, right. The top one lowers the minimum to −64 and the
    // bottom one raises the maximum to 2000 + 44 − 480 = 1564.
    s.scroll->setContentInset({64, 0, 44, 0});
    expectPointNear(s.scroll->minimumContentOffset(), {0, -64});
    expectPointNear(s.scroll->maximumContentOffset(), {0, 2000 + 44 - 480});
    s.scroll->setContentOffset({0, -64});
    s.dragAndRest({160, 240}, {0, 30});
    s.settle();
    // The pull springs back to −64 and not to 0, since the inset top is now the resting edge.
    EXPECT_NEAR(s.scroll->contentOffset().y, -64, 1e-9);
}

// A pull's strip held open by a top inset, then let go: the content comes
// back to the new top, whether the inset goes once the content has come to
// rest or while it still springs back to the old edge; under a finger it
// stays where the finger holds it.
TEST(ScrollView, ShrinkingInsetsBringTheOffsetBackIntoRange) {
    struct Case {
        const char* name;
        // 6 seconds is past the end of the spring; 0.05 is in the middle of it, when the motion
        // still aims at the old edge of −60 and has to be given the new one.
        double settleBefore;  // seconds between the release and the inset's change
    } cases[] = {{"at rest", 6}, {"while springing back", 0.05}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.scroll->setContentInset({60, 0, 0, 0});
        // 200 points down carries the content past the inset top, so the release starts a spring
        // back.
        s.dragAndRest({160, 100}, {0, 200});
        s.driver.advance(c.settleBefore);
        s.scroll->setContentInset({0, 0, 0, 0});
        s.settle();
        EXPECT_NEAR(s.scroll->contentOffset().y, 0, 1e-9);
    }
    Scene held;
    held.scroll->setContentOffset({0, -60});
    held.driver.touchDown(*held.root, {160, 100});
    held.driver.touchMove(*held.root, {160, 130});
    held.driver.advance(0.05);
    // Read after the move, because the expected value is wherever the finger has brought the
    // content.
    const double underFinger = held.scroll->contentOffset().y;
    held.scroll->setContentInset({0, 0, 0, 0});
    EXPECT_EQ(held.scroll->contentOffset().y, underFinger);
    held.driver.touchUp(*held.root, {160, 130});
}

TEST(ScrollView, PagingLandsOnAPage) {
    struct Case {
        const char* name;
        // How the finger moves in this case; it runs on a scene already set up for paging.
        std::function<void(Scene&)> move;
        double page;
    };
    const Case cases[] = {
        {"quick short flick to the next",
         [](Scene& s) {
             // 60 points is less than half a page of 320, so the speed of 600 points a second is
             // what turns it.
             s.driver.pan(*s.scroll, {200, 240}, {140, 240}, 0.1);
         },
         320},
        {"slow short drag falls back",
         [](Scene& s) {
             // 90 points with no velocity left is short of the half-way 160, so the page comes
             // back to 0.
             s.dragAndRest({200, 240}, {-90, 0});
         },
         0},
        {"slow drag past half way goes on",
         [](Scene& s) {
             // 200 points is past 160, so even a drag at rest goes on to 320.
             s.dragAndRest({300, 240}, {-200, 0});
         },
         320},
        {"a hard fling moves one page only",
         [](Scene& s) {
             // 280 points in 0.1 seconds would carry plain content far beyond the next page;
             // paging still stops at 320.
             s.driver.pan(*s.scroll, {300, 240}, {20, 240}, 0.1);
         },
         320},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s;
        // Three pages wide and as tall as the view, so there is no vertical range and the result
        // depends on x alone.
        s.scroll->setContentSize({320 * 3, 480});
        s.scroll->setPagingEnabled(true);
        tc.move(s);
        s.settle();
        expectPointNear(s.scroll->contentOffset(), {tc.page, 0});
        // Landing on a page counts as deceleration too, even after a drag that was let go at rest.
        EXPECT_EQ(s.recorder.calls.back(), "didEndDecelerating");
    }
}

TEST(ScrollView, SetContentOffsetAnimatedReportsTheEnd) {
    Scene s;
    s.scroll->setContentOffset({0, 100});
    // An immediate change reports didScroll and no end; didEndScrollingAnimation is for the
    // animated form.
    EXPECT_EQ(s.recorder.calls, (Names{"didScroll"}));
    s.scroll->setContentOffset({0, 700}, true);
    s.driver.advance(ScrollView::kScrollAnimationDuration / 2);
    const double halfway = s.scroll->contentOffset().y;
    EXPECT_GT(halfway, 100);
    EXPECT_LT(halfway, 700);
    // A full duration on top of the first half goes safely past the end of the animation.
    s.driver.advance(ScrollView::kScrollAnimationDuration);
    expectPointNear(s.scroll->contentOffset(), {0, 700});
    // The recorder joins the animation's didScroll calls to the one from the first change, so a
    // single entry stands for both.
    EXPECT_EQ(s.recorder.calls, (Names{"didScroll", "didEndScrollingAnimation"}));
}

TEST(ScrollView, ScrollRectToVisibleMovesAsLittleAsItCan) {
    struct Case {
        const char* name;
        Rect rect;
        double offset;
    };
    // From offset 400 the view shows 400 to 880. A rect below is brought in by its bottom edge,
    // 1100 − 480 = 620, and one above by its top. One of 600 points cannot fit in 480, so its top
    // is lined up. The last would need 2030 − 480 = 1550 and is held at 1520.
    const Case cases[] = {
        {"already shown", {0, 500, 320, 100}, 400},
        {"below", {0, 1000, 320, 100}, 1100 - 480},
        {"above", {0, 100, 320, 50}, 100},
        {"taller than the view", {0, 900, 320, 600}, 900},
        {"past the end stays in range", {0, 1990, 320, 40}, 1520},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s;
        s.scroll->setContentOffset({0, 400});
        s.scroll->scrollRectToVisible(tc.rect, false);
        EXPECT_EQ(s.scroll->contentOffset().y, tc.offset);
    }
}

TEST(ScrollView, StatusBarTapScrollsTheOneScrollViewToTop) {
    struct Case {
        const char* name;
        bool allow;
        bool second;
        Names calls;
        double offset;
    };
    const Case cases[] = {
        {"scrolls", true, false, {"shouldScrollToTop", "didScroll", "didScrollToTop"}, -20},
        {"delegate refuses", false, false, {"shouldScrollToTop"}, 700},
        {"two candidates: none scrolls", true, true, {}, 700},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s;
        s.scroll->setContentInset({20, 0, 0, 0});
        s.scroll->setContentOffset({0, 700});
        // Setting up the offset already logged a didScroll, which is no part of the tap.
        s.recorder.calls.clear();
        s.recorder.allowTop = tc.allow;
        auto other = make<ScrollView>(Rect{0, 0, 100, 100});
        // A hidden scroll view does not count as a candidate, so the same tree serves for one and
        // for two.
        other->setHidden(!tc.second);
        s.root->addSubview(other);
        if (ScrollView* target = ScrollView::scrollViewForStatusBarTap(*s.root)) target->scrollToTop();
        s.driver.advance(1);
        EXPECT_EQ(s.recorder.calls, tc.calls);
        EXPECT_EQ(s.scroll->contentOffset().y, tc.offset);
    }
}

TEST(ScrollView, FlagsFollowTheFinger) {
    Scene s;
    s.driver.touchDown(*s.root, {160, 400});
    // Tracking begins when the finger lands; dragging waits until it has passed the hysteresis,
    // here with a move of 20 points.
    EXPECT_TRUE(s.scroll->isTracking());
    EXPECT_FALSE(s.scroll->isDragging());
    s.driver.touchMove(*s.root, {160, 380});
    EXPECT_TRUE(s.scroll->isDragging());
    s.driver.advance(0.02);
    // 80 points just 0.02 seconds after the last move, with the lift straight after, leaves
    // velocity for a fling.
    s.driver.touchMove(*s.root, {160, 300});
    s.driver.touchUp(*s.root, {160, 300});
    EXPECT_FALSE(s.scroll->isTracking());
    EXPECT_FALSE(s.scroll->isDragging());
    EXPECT_TRUE(s.scroll->isDecelerating());
    // A finger on a moving view stops it where it is.
    s.driver.advance(0.2);
    s.driver.touchDown(*s.root, {160, 240});
    // Taken right after the touch, then compared exactly half a second later: the fling must have
    // ended, not paused.
    const double caught = s.scroll->contentOffset().y;
    EXPECT_FALSE(s.scroll->isDecelerating());
    s.driver.advance(0.5);
    EXPECT_EQ(s.scroll->contentOffset().y, caught);
    s.driver.touchUp(*s.root, {160, 240});
}

TEST(ScrollView, ScrollDisabledLeavesTheOffsetAlone) {
    Scene s;
    s.scroll->setScrollEnabled(false);
    s.driver.pan(*s.scroll, {160, 400}, {160, 100}, 0.2);
    s.settle();
    expectPointNear(s.scroll->contentOffset(), {0, 0});
    // The log is empty as well, so a disabled scroll view does not even announce a drag.
    EXPECT_TRUE(s.recorder.calls.empty());
}

// Content touches: a quick tap reaches the content; a drag that scrolls does
// not (held back, then cancelled); a press held past the delay reaches it
// and is cancelled when the drag scrolls.
TEST(ScrollView, ContentTouchesWaitForTheScroll) {
    // Each case names the touch phases the content view should see, with the delay switched on or
    // off.
    struct Case {
        const char* name;
        bool delays;
        std::function<void(Scene&)> touches;
        Names content;
    };
    // No time passes between down and up, so with the delay on the content is handed both phases
    // once the finger lifts.
    const auto tap = [](Scene& s) {
        s.driver.touchDown(*s.root, {160, 100});
        s.driver.touchUp(*s.root, {160, 100});
    };
    const auto drag = [](Scene& s) { s.driver.pan(*s.scroll, {160, 100}, {160, 20}, 0.1); };
    const auto holdThenDrag = [](Scene& s) {
        s.driver.touchDown(*s.root, {160, 100});
        // Past the delay, so the content has its "began" before the finger moves.
        s.driver.advance(0.3);
        s.driver.touchMove(*s.root, {160, 60});
        s.driver.touchUp(*s.root, {160, 60});
    };
    const Case cases[] = {
        {"tap", true, tap, {"began", "ended"}},
        {"drag", true, drag, {}},
        {"held, then dragged", true, holdThenDrag, {"began", "cancelled"}},
        {"drag without the delay", false, drag, {"began", "cancelled"}},
        {"tap that stops a moving list",
         true,
         [&](Scene& s) {
             s.scroll->setContentOffset({0, 300});
             s.driver.pan(*s.root, {160, 400}, {160, 250}, 0.1);
             s.driver.advance(0.1);
             tap(s);
         },
         {}},
        {"tap that stops a moving list, without the delay",
         false,
         [&](Scene& s) {
             s.scroll->setContentOffset({0, 300});
             s.driver.pan(*s.root, {160, 400}, {160, 250}, 0.1);
             s.driver.advance(0.1);
             tap(s);
         },
         {"began", "cancelled"}},  // the fling's own drag only
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s;
        Names log;
        auto content = make<LoggingView>("content", log, Rect{0, 0, 320, 2000});
        s.scroll->addSubview(content);
        s.scroll->setDelaysContentTouches(tc.delays);
        tc.touches(s);
        Names phases;
        // The view logs layout and hierarchy changes as well as touches; those are skipped. The
        // capital M in "Move" matters: it matches names of hierarchy calls but leaves the touch
        // phase "moved" alone.
        for (const auto& e : log) {
            if (e.find(".layout") != std::string::npos || e.find("Move") != std::string::npos ||
                e.find("Superview") != std::string::npos)
                continue;
            // Cuts the view's name off: "content.began" becomes "began".
            const std::string what = e.substr(e.find('.') + 1);
            if (what == "moved" && !phases.empty() && phases.back() == "moved") continue;
            phases.push_back(what);
        }
        EXPECT_EQ(phases, tc.content);
    }
}

// A row inside a scroll view that scrolls up and down, with a pan that only
// begins sideways (a row's swipe): sideways drags are the row's, upright
// ones scroll, whichever way the drag leans at first.
TEST(ScrollView, SidewaysRowPanAndVerticalScrollShareTheDrags) {
    // Lets the row's pan begin only if the finger has gone further across than up or down; an
    // exact diagonal is refused.
    struct SidewaysOnly : GestureRecognizerDelegate {
        bool gestureRecognizerShouldBegin(GestureRecognizer& g) override {
            // The cast holds because this delegate is set on a pan recognizer and nothing else.
            const Point v = static_cast<PanGestureRecognizer&>(g).translationInView(g.view());
            return std::abs(v.x) > std::abs(v.y);
        }
    };
    struct Case {
        const char* name;
        Point to;
        bool rowPans;
        bool scrolls;
    };
    // All drags start at (160, 100). "Mostly upright" goes 40 across and 70 up, "mostly sideways"
    // 120 across and 40 down, so the larger part decides who gets the drag.
    const Case cases[] = {
        {"sideways", {260, 110}, true, false},
        {"upright", {165, 20}, false, true},
        {"mostly upright", {200, 30}, false, true},
        {"mostly sideways", {40, 140}, true, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s;
        SidewaysOnly sideways;
        auto row = make<View>(Rect{0, 80, 320, 44});
        s.scroll->addSubview(row);
        auto rowPan = std::make_shared<PanGestureRecognizer>();
        rowPan->setDelegate(&sideways);
        Names rowStates;
        rowPan->addTarget(nullptr,
                          [&](GestureRecognizer& g) { rowStates.push_back(gestureStateName(g.state())); });
        row->addGestureRecognizer(rowPan);
        s.scroll->setContentOffset({0, 0});
        s.driver.pan(*s.scroll, {160, 100}, tc.to, 0.2);
        // The first reported state counts, as a recognizer that loses may still report some other
        // state.
        EXPECT_EQ(!rowStates.empty() && rowStates.front() == "began", tc.rowPans);
        // Any movement counts, also the negative offset that a downward drag at the top would give
        // by rubber banding.
        EXPECT_EQ(s.scroll->contentOffset().y != 0, tc.scrolls);
    }
}

// A row's swipe recognizer takes 50 points to decide, while the scroll pan
// would begin at 10: the scroll pan leaves sideways drags alone, so the
// swipe gets its flick, and an upright flick still scrolls.
TEST(ScrollView, ARowsSwipeIsNotTakenByTheScroll) {
    struct Case {
        const char* name;
        unsigned direction;
        bool swiped;
        bool scrolls;
    };
    const Case cases[] = {
        {"sideways flick", SwipeDirectionLeft, true, false},
        {"upright flick", SwipeDirectionUp, false, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s;
        auto row = make<View>(Rect{0, 200, 320, 44});
        s.scroll->addSubview(row);
        auto swipe = std::make_shared<SwipeGestureRecognizer>();
        // The recognizer takes both sideways directions, so an upright flick can never satisfy it.
        swipe->setDirection(SwipeDirectionLeft | SwipeDirectionRight);
        bool swiped = false;
        swipe->addTarget(nullptr, [&](GestureRecognizer&) { swiped = true; });
        row->addGestureRecognizer(swipe);
        s.driver.swipe(*row, tc.direction);
        EXPECT_EQ(swiped, tc.swiped);
        EXPECT_EQ(s.scroll->contentOffset().y != 0, tc.scrolls);
    }
}

// A button in the content fires on a tap, also one quicker than the content
// delay, and not when the finger goes on to scroll.
TEST(ScrollView, AButtonInTheContentFiresOnATapOnly) {
    // Each case plays a touch on a button lying at y 80 to 124 in the content and counts how often
    // it fires.
    struct Case {
        const char* name;
        std::function<void(Scene&)> touches;
        int fired;
    };
    const Case cases[] = {
        {"quick tap",
         [](Scene& s) {
             s.driver.tap(*s.root, {160, 100});
         },
         1},
        {"press held past the delay",
         [](Scene& s) {
             s.driver.touchDown(*s.root, {160, 100});
             // Longer than the content delay, so the button is already pressed when the finger
             // lifts.
             s.driver.advance(0.3);
             s.driver.touchUp(*s.root, {160, 100});
         },
         1},
        {"drag that scrolls",
         [](Scene& s) {
             s.driver.pan(*s.scroll, {160, 100}, {160, 10}, 0.2);
         },
         0},
        {"press held, then scrolled",
         [](Scene& s) {
             s.driver.touchDown(*s.root, {160, 100});
             s.driver.advance(0.3);
             s.driver.touchMove(*s.root, {160, 60});
             // The finger comes back to the button before lifting. A release inside would fire it,
             // so the count of 0 shows that the scroll had cancelled the press for good.
             s.driver.touchUp(*s.root, {160, 100});
         },
         0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s;
        auto button = make<Control>(Rect{0, 80, 320, 44});
        int fired = 0;
        button->addTarget(nullptr, "tapped", ControlEventTouchUpInside, [&](Control&) { ++fired; });
        s.scroll->addSubview(button);
        tc.touches(s);
        EXPECT_EQ(fired, tc.fired);
    }
}

TEST(ScrollView, TapOnContentAndScrollDragDoNotMeet) {
    Scene s;
    auto content = make<View>(Rect{0, 0, 320, 200});
    s.scroll->addSubview(content);
    int taps = 0;
    content->addGestureRecognizer(
        std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; }));
    s.driver.tap(*s.root, {160, 100});
    EXPECT_EQ(taps, 1);
    s.driver.pan(*s.scroll, {160, 150}, {160, 20}, 0.2);
    // The drag begins on the same content, so the count staying at 1 shows that the pan kept it
    // from being read as a second tap.
    EXPECT_EQ(taps, 1);
    EXPECT_GT(s.scroll->contentOffset().y, 0);
}

TEST(ScrollView, ZoomScalesTheZoomingViewWithinItsLimits) {
    struct Case {
        const char* name;
        double asked;
        bool animated;
        double scale;
        Names calls;
    };
    // The limits are 0.5 and 2, so asking for 5 gives 2 and asking for 0.1 gives 0.5. Only the
    // animated change reports an end, since the others are finished when the call returns.
    const Case cases[] = {
        {"in range", 1.5, false, 1.5, {"didZoom"}},
        {"above the maximum", 5, false, 2, {"didZoom"}},
        {"below the minimum", 0.1, false, 0.5, {"didZoom"}},
        {"animated", 2, true, 2, {"didZoom", "didEndZooming(2.0)"}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s;
        auto image = make<View>(Rect{0, 0, 320, 400});
        s.scroll->addSubview(image);
        // Has to be set before the zoom, because the scroll view asks its delegate which view to
        // scale.
        s.recorder.zoomView = image.get();
        s.scroll->setMinimumZoomScale(0.5);
        s.scroll->setMaximumZoomScale(2);
        s.scroll->setZoomScale(tc.asked, tc.animated);
        s.driver.advance(1);
        EXPECT_EQ(s.scroll->zoomScale(), tc.scale);
        // The frame grows from its top left corner, and the content size follows it: at 1.5 both
        // are 480 by 600.
        expectRectNear(image->frame(), {0, 0, 320 * tc.scale, 400 * tc.scale});
        EXPECT_EQ(s.scroll->contentSize(), (Size{320 * tc.scale, 400 * tc.scale}));
        Names calls;
        // The recorder joins runs of didScroll alone, while an animated zoom sends didZoom over
        // and over; these runs are joined here.
        for (const auto& c : s.recorder.calls)
            if (calls.empty() || calls.back() != c) calls.push_back(c);
        EXPECT_EQ(calls, tc.calls);
    }
}

// The wheel goes to the nearest scroll view under the pointer that can move
// that way; one at its end passes it out to the one around it.
TEST(ScrollView, WheelScrollsTheNearestScrollViewThatCanMove) {
    struct Case {
        const char* name;
        Point innerStart;
        Point delta;
        Point inner, outer;
        bool taken;
    };
    // The inner view is 200 tall with 800 of content, so it ends at 600. From 560 a wheel of 100
    // moves it the 40 that are left, and the other 60 are dropped, not handed out. Already at 600
    // it cannot move, so the outer one takes all 100. Neither has any sideways range.
    const Case cases[] = {
        {"inner moves", {0, 0}, {0, 40}, {0, 40}, {0, 0}, true},
        {"inner stops at its end", {0, 560}, {0, 100}, {0, 600}, {0, 0}, true},
        {"inner at its end passes it on", {0, 600}, {0, 100}, {0, 600}, {0, 100}, true},
        {"sideways moves neither", {0, 0}, {50, 0}, {0, 0}, {0, 0}, false},
        {"outer at its start takes nothing", {0, 0}, {0, -30}, {0, 0}, {0, 0}, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s;
        auto inner = make<ScrollView>(Rect{0, 100, 320, 200});
        inner->setContentSize({320, 800});
        s.scroll->addSubview(inner);
        inner->setContentOffset(tc.innerStart);
        // The pointer at y 150 is over the inner view, which covers 100 to 300. The result is
        // false when no scroll view moved, so the caller can tell that the wheel was not used.
        EXPECT_EQ(ScrollView::scrollWheel(*s.root, {160, 150}, tc.delta), tc.taken);
        EXPECT_EQ(inner->contentOffset(), tc.inner);
        EXPECT_EQ(s.scroll->contentOffset(), tc.outer);
    }
}

// A screen that goes while a finger is on it: the touch still ends, and
// nothing of the scroll view is called after it has gone.
TEST(ScrollView, GoingMidDragLeavesTheTouchToEndQuietly) {
    Scene s;
    auto content = make<View>(Rect{0, 0, 320, 200});
    s.scroll->addSubview(content);
    // The last argument leaves the finger down, so the drag is still going on when the view is
    // removed.
    s.driver.pan(*s.scroll, {160, 100}, {160, 40}, 0.1, false);
    ASSERT_TRUE(s.scroll->isDragging());
    s.scroll->removeFromSuperview();
    // Removal dropped the parent's reference and this drops the scene's, leaving the test with no
    // hold on the view while the touch goes on.
    s.scroll.reset();
    s.driver.touchMove(*s.root, {160, 30});
    s.driver.touchUp(*s.root, {160, 20});
    s.driver.advance(1);
    // No willEndDragging or didEndDragging follows: the log stops at the last movement before the
    // view went.
    EXPECT_EQ(s.recorder.calls.back(), "didScroll");
}

}  // namespace

// A turned interface is an upright window holding a root turned a quarter:
// a drag down the list runs across the window, and the list must still take
// it as its own up-and-down scroll (and leave a drag along it alone).
TEST(ScrollView, InATurnedInterfaceTheAxesAreTheViewsOwn) {
    // Both quarter turns are tried, because a wrong sign in converting the finger's movement would
    // scroll the right way in just one of them.
    struct Case {
        const char* name;
        double angle;
    };
    const Case cases[] = {{"a quarter one way", M_PI / 2}, {"a quarter the other", -M_PI / 2}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        TestDriver driver;
        auto window = make<View>(Rect{0, 0, 320, 480});
        auto turned = make<View>(Rect{0, 0, 480, 320});
        // A 480 by 320 view turned a quarter about the centre (160, 240) covers the 320 by 480
        // window exactly.
        turned->setCenter({160, 240});
        turned->setTransform(AffineTransform::makeRotation(tc.angle));
        window->addSubview(turned);
        auto scroll = make<ScrollView>(Rect{0, 0, 480, 320});
        scroll->setContentSize({480, 2000});
        turned->addSubview(scroll);

        // The points are in the scroll view's own coordinates: 150 points up the list, which runs
        // sideways in the window.
        driver.pan(*scroll, {240, 250}, {240, 100}, 0.3);
        driver.advance(6);
        EXPECT_GT(scroll->contentOffset().y, 100) << "a drag up the turned list scrolls it";

        // Back to the start, so that any offset after the second drag comes from that drag.
        scroll->setContentOffset({0, 0});
        driver.pan(*scroll, {400, 160}, {80, 160}, 0.3);
        driver.advance(6);
        // The content is as wide as the view, so a drag along x has nothing to move, and it must
        // not be taken for an upright one because it runs up or down the window.
        expectPointNear(scroll->contentOffset(), {0, 0});
    }
}
