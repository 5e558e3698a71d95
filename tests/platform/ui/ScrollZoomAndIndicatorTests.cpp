#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TestDriver.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

using Names = std::vector<std::string>;

struct ZoomRecorder : ScrollViewDelegate {
    View* zoomView = nullptr;
    Names calls;
    double largest = 0, smallest = 1e9;
    View* viewForZoomingInScrollView(ScrollView&) override { return zoomView; }
    void scrollViewDidZoom(ScrollView& s) override {
        largest = std::max(largest, s.zoomScale());
        smallest = std::min(smallest, s.zoomScale());
        if (calls.empty() || calls.back() != "didZoom") calls.push_back("didZoom");
    }
    void scrollViewDidEndZooming(ScrollView&, View* view, double scale) override {
        calls.push_back("didEndZooming(" + std::to_string(scale).substr(0, 4) +
                        (view == zoomView ? ")" : ", ?)"));
    }
};

// A 320x480 screen filled by a scroll view whose content is one 320x480
// view that zooms from 1 to 2 by default.
struct ZoomScene {
    TestDriver driver;
    ZoomRecorder recorder;
    std::shared_ptr<View> root = make<View>(Rect{0, 0, 320, 480});
    std::shared_ptr<ScrollView> scroll = make<ScrollView>(Rect{0, 0, 320, 480});
    std::shared_ptr<View> picture = make<View>(Rect{0, 0, 320, 480});
    ZoomScene() {
        root->addSubview(scroll);
        scroll->addSubview(picture);
        scroll->setContentSize({320, 480});
        recorder.zoomView = picture.get();
        scroll->setDelegate(&recorder);
        scroll->setMinimumZoomScale(1);
        scroll->setMaximumZoomScale(2);
    }
    void expectOffsetWithinEdges() {
        const Point o = scroll->contentOffset();
        const Point max = scroll->maximumContentOffset();
        EXPECT_GE(o.x, 0);
        EXPECT_GE(o.y, 0);
        EXPECT_LE(o.x, max.x);
        EXPECT_LE(o.y, max.y);
    }
};

TEST(ScrollViewZoom, APinchZoomsAroundThePointBetweenTheFingers) {
    ZoomScene s;
    s.scroll->setMaximumZoomScale(4);
    s.driver.pinch(*s.root, {100, 200}, 100, 200, 0.3);
    EXPECT_DOUBLE_EQ(s.scroll->zoomScale(), 2);
    // What was under the fingers is still under them. The driver moves one
    // finger and then the other, so the point between them wavers by half a
    // step (under 3 points at this scale) as the pinch begins.
    expectPointNear(s.picture->convertPointFromView({100, 200}, s.root.get()), {100, 200}, 3);
    expectPointNear(s.scroll->contentOffset(), {100, 200}, 3);
    EXPECT_EQ(s.scroll->contentSize(), (Size{640, 960}));
    EXPECT_EQ(s.recorder.calls, (Names{"didZoom", "didEndZooming(2.00)"}));
    EXPECT_FALSE(s.scroll->isZooming());

    // Without a view for zooming two fingers zoom nothing.
    ZoomScene none;
    none.recorder.zoomView = nullptr;
    none.driver.pinch(*none.root, {160, 240}, 100, 200, 0.3);
    EXPECT_EQ(none.scroll->zoomScale(), 1);
    EXPECT_EQ(none.recorder.calls, Names{});
}

// Past a limit the scale follows the fingers with resistance (the square
// root of the overshoot), and springs back to the limit once they lift;
// without bouncing it stops at the limit.
TEST(ScrollViewZoom, PinchingPastALimitResistsAndSpringsBack) {
    struct Case {
        const char* name;
        bool bounces;
        double from, to;
        double extreme;  // the scale reached while the fingers are down
        double rest;
    };
    const Case cases[] = {
        {"past the maximum", true, 100, 400, 2 * std::sqrt(2.0), 2},
        {"below the minimum", true, 200, 100, std::sqrt(0.5), 1},
        {"past the maximum without bouncing", false, 100, 400, 2, 2},
        {"within the limits", true, 100, 150, 1.5, 1.5},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ZoomScene s;
        s.scroll->setBouncesZoom(tc.bounces);
        s.driver.pinch(*s.root, {160, 240}, tc.from, tc.to, 0.3, false);
        EXPECT_TRUE(s.scroll->isZooming());
        EXPECT_NEAR(s.scroll->zoomScale(), tc.extreme, 1e-9);
        s.driver.touchUp(*s.root, {0, 240}, 0);
        s.driver.touchUp(*s.root, {320, 240}, 1);
        EXPECT_EQ(s.scroll->isZoomBouncing(), tc.extreme != tc.rest);
        s.driver.advance(ScrollView::kScrollAnimationDuration + 0.1);
        EXPECT_NEAR(s.scroll->zoomScale(), tc.rest, 1e-9);
        EXPECT_FALSE(s.scroll->isZoomBouncing());
        EXPECT_EQ(s.recorder.calls.back(), "didEndZooming(" + std::to_string(tc.rest).substr(0, 4) + ")");
        EXPECT_NEAR(s.scroll->contentSize().width, 320 * tc.rest, 1e-9);
        s.expectOffsetWithinEdges();
    }
}

// zoomToRect: the rect fills the view as far as the scale allows (1 to 4
// here), centred, with the offset held inside the content.
TEST(ScrollViewZoom, ZoomToRectFillsTheViewWithTheRectWithinTheLimits) {
    struct Case {
        const char* name;
        Rect rect;
        double scale;
        Point offset;
    };
    const Case cases[] = {
        {"a quarter-size rect", {100, 100, 80, 120}, 4, {400, 400}},
        {"a tiny rect in the corner", {10, 10, 10, 10}, 4, {0, 0}},
        {"a rect larger than the view", {0, 0, 640, 960}, 1, {0, 0}},
        {"a rect at the far corner", {280, 440, 40, 40}, 4, {960, 1440}},
        {"an empty rect", {160, 240, 0, 0}, 4, {480, 720}},
    };
    for (const bool animated : {false, true}) {
        for (const auto& tc : cases) {
            SCOPED_TRACE(std::string(tc.name) + (animated ? ", animated" : ""));
            ZoomScene s;
            s.scroll->setMaximumZoomScale(4);
            s.scroll->zoomToRect(tc.rect, animated);
            if (animated) {
                s.driver.advance(ScrollView::kScrollAnimationDuration / 2);
                if (tc.scale != 1) {
                    EXPECT_GT(s.scroll->zoomScale(), 1);
                    EXPECT_LT(s.scroll->zoomScale(), tc.scale);
                }
                s.driver.advance(ScrollView::kScrollAnimationDuration);
                EXPECT_EQ(s.recorder.calls.back(),
                          "didEndZooming(" + std::to_string(tc.scale).substr(0, 4) + ")");
            }
            EXPECT_DOUBLE_EQ(s.scroll->zoomScale(), tc.scale);
            expectPointNear(s.scroll->contentOffset(), tc.offset);
        }
    }
}

// ---- indicators -----------------------------------------------------------------------------

struct ListScene {
    TestDriver driver;
    std::shared_ptr<View> root = make<View>(Rect{0, 0, 320, 480});
    std::shared_ptr<ScrollView> scroll = make<ScrollView>(Rect{0, 0, 320, 480});
    explicit ListScene(Size content = {320, 1920}) {
        root->addSubview(scroll);
        scroll->setContentSize(content);
        scroll->addSubview(make<View>(Rect{{0, 0}, content}));
    }
    double opacity(View* bar) const { return bar ? bar->layer().presentation().opacity : -1; }
};

// Bars 2.5 thick, 2.5 in from the edges and the indicator insets, as long
// as the visible fraction of their track (20 at least), placed along it as
// far as the content is scrolled; pulled past an edge, they shorten.
TEST(ScrollViewIndicators, BarsAreSizedByTheVisibleFractionAndPlacedByTheOffset) {
    struct Case {
        const char* name;
        Size content;
        EdgeInsets insets;
        Point offset;
        Rect vertical;  // empty: none
        Rect horizontal;
    };
    const Case cases[] = {
        // Track 475, a quarter of the content in sight.
        {"at the top", {320, 1920}, {}, {0, 0}, {315, 2.5, 2.5, 118.75}, {}},
        {"half way", {320, 1920}, {}, {0, 720}, {315, 900.625, 2.5, 118.75}, {}},
        // Track 445 inside the insets.
        {"at the end inside insets", {320, 1920}, {10, 0, 20, 5}, {0, 1440}, {310, 1786.25, 2.5, 111.25}, {}},
        {"very long content keeps a usable bar", {320, 480000}, {}, {0, 0}, {315, 2.5, 2.5, 20}, {}},
        {"pulled 50 past the top", {320, 1920}, {}, {0, -50}, {315, -47.5, 2.5, 68.75}, {}},
        // Track 315 sideways, a third in sight.
        {"sideways", {960, 480}, {}, {320, 0}, {}, {107.5 + 320, 475, 105, 2.5}},
        // Both: each leaves the corner free (track 470 and 310).
        {"both ways", {640, 960}, {}, {0, 0}, {315, 2.5, 2.5, 235}, {2.5, 475, 155, 2.5}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ListScene s(tc.content);
        s.scroll->setScrollIndicatorInsets(tc.insets);
        s.scroll->flashScrollIndicators();
        s.scroll->setContentOffset(tc.offset);
        View* vertical = s.scroll->verticalScrollIndicator();
        View* horizontal = s.scroll->horizontalScrollIndicator();
        ASSERT_EQ(vertical != nullptr, !tc.vertical.isEmpty());
        ASSERT_EQ(horizontal != nullptr, !tc.horizontal.isEmpty());
        if (vertical) expectRectNear(vertical->frame(), tc.vertical);
        if (horizontal) expectRectNear(horizontal->frame(), tc.horizontal);
        // Above the content, and no target for touches.
        EXPECT_EQ(s.scroll->subviews().back().get(), horizontal ? horizontal : vertical);
        for (View* bar : {vertical, horizontal}) {
            if (!bar) continue;
            const Point middle =
                bar->convertPointToView({bar->bounds().midX(), bar->bounds().midY()}, s.root.get());
            EXPECT_NE(s.root->hitTest(middle, nullptr), bar);
        }
    }
}

// A scroll view that changes size while its bars show (the interface
// turned) keeps them along its new edges, sized for the new viewport.
TEST(ScrollViewIndicators, BarsFollowTheViewsSize) {
    ListScene s({640, 1920});
    s.scroll->setContentOffset({0, 480});
    s.scroll->flashScrollIndicators();
    s.scroll->setFrame({0, 0, 480, 320});
    s.driver.drain();
    View* vertical = s.scroll->verticalScrollIndicator();
    View* horizontal = s.scroll->horizontalScrollIndicator();
    ASSERT_NE(vertical, nullptr);
    ASSERT_NE(horizontal, nullptr);
    // Tracks 310 and 470 with the corner left free; a sixth and three
    // quarters of the content in sight; 480 of 1600 down, none across.
    expectRectNear(vertical->frame(), {475, 480 + 2.5 + 0.3 * (310 - 310.0 / 6), 2.5, 310.0 / 6});
    expectRectNear(horizontal->frame(), {2.5, 480 + 315, 470 * 0.75, 2.5});
}

TEST(ScrollViewIndicators, ShowWhileDraggingAndMovingThenFadeOnTheClock) {
    ListScene s;
    // Nothing shows at rest.
    EXPECT_EQ(s.scroll->verticalScrollIndicator(), nullptr);

    // A drag that rests before lifting: shown while dragging, then fading.
    s.driver.pan(*s.scroll, {160, 400}, {160, 200}, 0.3, false);
    ASSERT_NE(s.scroll->verticalScrollIndicator(), nullptr);
    EXPECT_EQ(s.opacity(s.scroll->verticalScrollIndicator()), 1);
    s.driver.advance(0.5);
    s.driver.touchUp(*s.root, {160, 200});
    s.driver.advance(ScrollView::kScrollIndicatorFadeDuration / 2);
    const double fading = s.opacity(s.scroll->verticalScrollIndicator());
    EXPECT_GT(fading, 0);
    EXPECT_LT(fading, 1);
    s.driver.advance(ScrollView::kScrollIndicatorFadeDuration);
    EXPECT_EQ(s.scroll->verticalScrollIndicator(), nullptr);

    // A fling: still shown while decelerating, gone after it rests.
    s.driver.pan(*s.scroll, {160, 400}, {160, 250}, 0.1);
    s.driver.advance(0.2);
    ASSERT_TRUE(s.scroll->isDecelerating());
    EXPECT_EQ(s.opacity(s.scroll->verticalScrollIndicator()), 1);
    s.driver.advance(6);
    EXPECT_FALSE(s.scroll->isDecelerating());
    EXPECT_EQ(s.scroll->verticalScrollIndicator(), nullptr);

    // A fling caught by a finger: gone once the finger lifts.
    s.scroll->setContentOffset({0, 0});
    s.driver.pan(*s.scroll, {160, 400}, {160, 250}, 0.1);
    s.driver.advance(0.1);
    s.driver.tap(*s.root, {160, 240});
    s.driver.advance(ScrollView::kScrollIndicatorFadeDuration + 0.05);
    EXPECT_EQ(s.scroll->verticalScrollIndicator(), nullptr);

    // A flash holds them for a moment, then they fade; a drag meanwhile
    // keeps them.
    s.scroll->flashScrollIndicators();
    s.driver.advance(ScrollView::kScrollIndicatorFlashDuration / 2);
    EXPECT_EQ(s.opacity(s.scroll->verticalScrollIndicator()), 1);
    s.driver.advance(ScrollView::kScrollIndicatorFlashDuration / 2 +
                     ScrollView::kScrollIndicatorFadeDuration + 0.05);
    EXPECT_EQ(s.scroll->verticalScrollIndicator(), nullptr);
    s.scroll->flashScrollIndicators();
    s.driver.pan(*s.scroll, {160, 400}, {160, 300}, 0.2, false);
    s.driver.advance(ScrollView::kScrollIndicatorFlashDuration + ScrollView::kScrollIndicatorFadeDuration);
    EXPECT_EQ(s.opacity(s.scroll->verticalScrollIndicator()), 1);
    s.driver.touchUp(*s.root, {160, 300});

    // Content that fits shows none, even bouncing.
    ListScene small({320, 300});
    small.scroll->setAlwaysBounceVertical(true);
    small.driver.pan(*small.scroll, {160, 200}, {160, 300}, 0.3, false);
    EXPECT_TRUE(small.scroll->isDragging());
    EXPECT_EQ(small.scroll->verticalScrollIndicator(), nullptr);
    small.driver.touchUp(*small.root, {160, 300});
}

}  // namespace
