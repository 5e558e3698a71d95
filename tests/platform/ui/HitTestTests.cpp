/*
 * Checks which view a point lands on and which views then hear of the touch. The hit tests build
 * small view trees and call the root's hitTest directly, while the touch tests send touches
 * through a TestDriver and compare what the views recorded. A LoggingView writes into a log that
 * the test owns, so a single vector shows the order of events across several views. Where time
 * matters, a test advances the driver by a set amount to finish an animation or to space out taps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/View.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

using Names = std::vector<std::string>;

// root 0,0 200x200 holds `parent` at 50,50 100x100, which holds `child` at
// 10,10 30x30 and `outside`, which sticks out of the parent at 90,90 40x40
// (root 140..180).
struct HitScene {
    // The views write into this log, so it must stay declared above them: members are built in
    // declaration order, and the initialisers below already pass it on.
    std::vector<std::string> log;
    std::shared_ptr<LoggingView> root = make<LoggingView>("root", log, Rect{0, 0, 200, 200});
    std::shared_ptr<LoggingView> parent = make<LoggingView>("parent", log, Rect{50, 50, 100, 100});
    std::shared_ptr<LoggingView> child = make<LoggingView>("child", log, Rect{10, 10, 30, 30});
    std::shared_ptr<LoggingView> outside = make<LoggingView>("outside", log, Rect{90, 90, 40, 40});
    // Frames are in the superview's coordinates, so `child` covers 60..90 of the root. `outside`
    // is added last and so lies in front of `child`.
    HitScene() {
        root->addSubview(parent);
        parent->addSubview(child);
        parent->addSubview(outside);
    }
    // The cast relies on each view in the tree being a LoggingView; adding a plain View to the
    // scene would make it undefined behaviour.
    std::string hit(Point p) {
        View* v = root->hitTest(p, nullptr);
        return v ? static_cast<LoggingView*>(v)->name() : "none";
    }
};

// {65, 65} in the root is 15,15 in `parent` and 5,5 in `child`. Scaled by 2 about its centre,
// `child` grows from 60..90 to 45..105, so {54, 54} now hits it. Moved 50 to the right it covers
// 110..140 across, and {65, 65} falls through to `parent`.
TEST(HitTest, FollowsThePlatformsRules) {
    struct Case {
        const char* name;
        std::function<void(HitScene&)> setUp;
        Point point;
        std::string expect;
    } cases[] = {
        {"deepest view under the point", [](HitScene&) {}, {65, 65}, "child"},
        {"parent around the child", [](HitScene&) {}, {100, 100}, "parent"},
        {"root outside everything", [](HitScene&) {}, {10, 10}, "root"},
        {"outside the root", [](HitScene&) {}, {-1, 10}, "none"},
        {"hidden child", [](HitScene& s) { s.child->setHidden(true); }, {65, 65}, "parent"},
        {"hidden parent hides its children",
         [](HitScene& s) { s.parent->setHidden(true); },
         {65, 65},
         "root"},
        {"alpha just below 0.01", [](HitScene& s) { s.child->setAlpha(0.0099); }, {65, 65}, "parent"},
        {"alpha at 0.01 still hit", [](HitScene& s) { s.child->setAlpha(0.01); }, {65, 65}, "child"},
        {"interaction disabled",
         [](HitScene& s) { s.child->setUserInteractionEnabled(false); },
         {65, 65},
         "parent"},
        {"disabled parent takes its children with it",
         [](HitScene& s) { s.parent->setUserInteractionEnabled(false); },
         {65, 65},
         "root"},
        // 145,145 is inside both `parent` (50..150) and `outside` (140..180).
        {"child past a non-clipping parent, point inside the parent",
         [](HitScene&) {},
         {145, 145},
         "outside"},
        {"child past a non-clipping parent, point outside the parent", [](HitScene&) {}, {160, 160}, "root"},
        {"front sibling wins",
         [](HitScene& s) { s.parent->insertSubviewAboveSubview(s.child, s.outside.get()); },
         {145, 145},
         "outside"},
        {"transformed view is hit where it shows",
         [](HitScene& s) { s.child->setTransform(AffineTransform::makeScale(2, 2)); },
         {54, 54},
         "child"},
        {"and not where it was before the transform",
         [](HitScene& s) { s.child->setTransform(AffineTransform::makeTranslation(50, 0)); },
         {65, 65},
         "parent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, because setUp changes the views and a hidden or faded child
        // would carry over into the next case.
        HitScene s;
        c.setUp(s);
        EXPECT_EQ(s.hit(c.point), c.expect);
    }
}

TEST(HitTest, AnOverriddenPointInsideDecidesForTheViewAndItsChildren) {
    // A parent that takes points in a margin around its bounds, as a large
    // touch target does.
    struct Generous : LoggingView {
        using LoggingView::LoggingView;
        // The negative inset grows the bounds from 0..100 to -20..120 each way. Root point {40,
        // 40} is -10,-10 here and is taken; {155, 155} is 105,105, within the margin, so the
        // search goes on into `beyond`; {171, 171} is 121,121 and just misses.
        bool pointInside(Point p, const Event* e) const override {
            return bounds().insetBy(-20, -20).contains(p) || View::pointInside(p, e);
        }
    };
    std::vector<std::string> log;
    auto root = make<LoggingView>("root", log, Rect{0, 0, 200, 200});
    auto parent = make<Generous>("parent", log, Rect{50, 50, 100, 100});
    auto beyond = make<LoggingView>("beyond", log, Rect{100, 100, 10, 10});  // root 150..160
    root->addSubview(parent);
    parent->addSubview(beyond);
    const auto name = [&](Point p) {
        View* v = root->hitTest(p, nullptr);
        return v ? static_cast<LoggingView*>(v)->name() : std::string("none");
    };
    EXPECT_EQ(name({40, 40}), "parent");
    EXPECT_EQ(name({155, 155}), "beyond");
    EXPECT_EQ(name({171, 171}), "root");

    // A view that refuses every point takes its children out too.
    struct Refusing : LoggingView {
        using LoggingView::LoggingView;
        bool pointInside(Point, const Event*) const override { return false; }
    };
    auto refusing = make<Refusing>("refusing", log, Rect{0, 0, 40, 40});
    auto inner = make<LoggingView>("inner", log, Rect{0, 0, 40, 40});
    root->addSubview(refusing);
    refusing->addSubview(inner);
    // The point lies within the frames of both `refusing` and `inner`, but the refusal ends the
    // search of that branch before `inner` can answer, which leaves the root.
    EXPECT_EQ(name({5, 5}), "root");
}

TEST(HitTest, ViewsAnimatingWithoutTheInteractionOptionTakeNoTouches) {
    TestDriver driver;
    HitScene s;
    // An alpha of 0.5 is far above the 0.01 limit, so it is the running animation that sends the
    // point to `parent`. Once the second has passed, the same alpha is hit again.
    View::animateWithDuration(1.0, [&] { s.child->setAlpha(0.5); });
    EXPECT_EQ(s.hit({65, 65}), "parent");
    driver.advance(1.0);
    EXPECT_EQ(s.hit({65, 65}), "child");

    View::animateWithDuration(1.0, 0, AnimationOptionAllowUserInteraction, [&] { s.child->setAlpha(1); }, {});
    EXPECT_EQ(s.hit({65, 65}), "child");
    driver.advance(1.0);
}

TEST(Touches, GoToTheHitViewAndUpTheResponderChainWhenUnhandled) {
    TestDriver driver;
    HitScene s;
    driver.drain();
    // Drops whatever was logged while the scene was set up, since the comparisons below are
    // against the whole log.
    s.log.clear();
    s.child->passTouchesOn = true;  // child passes on, parent handles
    driver.touchDown(*s.root, {65, 65});
    driver.touchMove(*s.root, {200, 65});  // leaves the view; still its touch
    driver.touchUp(*s.root, {200, 65});
    // Each phase reaches the child and then the parent before the next phase starts. The move to
    // 200 is past both views, yet neither loses the touch: the view is chosen at touch down and
    // not looked up again.
    EXPECT_EQ(s.log, (Names{"child.began", "parent.began", "child.moved", "parent.moved", "child.ended",
                            "parent.ended"}));

    s.log.clear();
    // The same 3 in both calls ties the cancel to this touch.
    driver.touchDown(*s.root, {65, 65}, 3);
    driver.touchCancel(*s.root, 3);
    EXPECT_EQ(s.log, (Names{"child.began", "parent.began", "child.cancelled", "parent.cancelled"}));

    s.log.clear();
    s.child->passTouchesOn = false;
    EXPECT_EQ(driver.tap(*s.child), s.child.get());
    EXPECT_EQ(s.log, (Names{"child.began", "child.ended"}));

    // Nothing under the point takes touches: nobody hears of it.
    s.log.clear();
    // The search starts at the root, so disabling it shuts out the child as well.
    s.root->setUserInteractionEnabled(false);
    EXPECT_EQ(driver.tap(*s.root, {65, 65}), nullptr);
    EXPECT_TRUE(s.log.empty());
}

TEST(Touches, LocationsAndTapCounts) {
    struct Recorder : View {
        using View::View;
        std::vector<int> tapCounts;
        std::vector<Point> locations;
        std::vector<Point> previous;
        // Only began and moved are recorded: a tap adds one location, a move adds one location and
        // one previous location, and lifting the finger adds nothing.
        void touchesBegan(const TouchSet& t, const Event&) override {
            tapCounts.push_back(t.front()->tapCount());
            locations.push_back(t.front()->locationInView(this));
        }
        void touchesMoved(const TouchSet& t, const Event&) override {
            locations.push_back(t.front()->locationInView(this));
            previous.push_back(t.front()->previousLocationInView(this));
        }
    };
    TestDriver driver;
    auto root = make(Rect{0, 0, 320, 568});
    auto target = make<Recorder>(Rect{100, 100, 100, 100});
    target->setTransform(AffineTransform::makeScale(2, 2));  // shows at 50..250
    root->addSubview(target);

    driver.tap(*root, {60, 60});
    driver.touchDown(*root, {150, 150});
    driver.touchMove(*root, {250, 160});
    driver.touchUp(*root, {250, 160});
    // One location each from the tap, the touch down and the move. Root points map to the view as
    // (p - 50) / 2, so {60, 60} becomes 5,5 and {250, 160} becomes 100,55. This is an ASSERT
    // because the lines below index into the vector.
    ASSERT_EQ(target->locations.size(), 3u);
    EXPECT_EQ(target->locations[0], (Point{5, 5}));
    EXPECT_EQ(target->locations[1], (Point{50, 50}));
    EXPECT_EQ(target->locations[2], (Point{100, 55}));
    EXPECT_EQ(target->previous[0], (Point{50, 50}));

    // Quick taps in one place count up; a pause or a jump starts again.
    target->tapCounts.clear();
    // Separates the taps below from the touch that has just ended, so that the first of them
    // counts as 1.
    driver.advance(1);
    driver.tap(*root, {150, 150});
    driver.advance(0.2);
    driver.tap(*root, {155, 150});
    driver.advance(0.2);
    driver.tap(*root, {150, 155});
    driver.advance(0.5);
    driver.tap(*root, {150, 150});
    driver.advance(0.1);
    driver.tap(*root, {230, 230});
    // The second and third taps come 0.2 s after the one before and within a few points of it. The
    // fourth follows a 0.5 s gap, and the fifth is quick but 80 points away on each axis, so both
    // start again at 1.
    EXPECT_EQ(target->tapCounts, (std::vector<int>{1, 2, 3, 1, 1}));
}

TEST(Touches, TheTouchedViewStaysAliveUntilItsTouchEnds) {
    TestDriver driver;
    std::vector<std::string> log;
    auto root = make<LoggingView>("root", log, Rect{0, 0, 100, 100});
    auto victim = make<LoggingView>("victim", log, Rect{0, 0, 50, 50});
    root->addSubview(victim);
    // A weak pointer watches the view without keeping it alive. After the removal and the reset,
    // neither the tree nor the test owns it, so what still holds it is the touch in progress.
    std::weak_ptr<View> weak = victim;
    driver.touchDown(*root, {10, 10});
    victim->removeFromSuperview();
    victim.reset();
    EXPECT_FALSE(weak.expired());
    driver.touchUp(*root, {10, 10});
    // The hold must be gone by the time touchUp returns, as nothing is drained or advanced in
    // between. The log belongs to the test, so it can still be read after the view has been
    // destroyed.
    EXPECT_TRUE(weak.expired());
    EXPECT_NE(std::find(log.begin(), log.end(), "victim.ended"), log.end());
}

}  // namespace
