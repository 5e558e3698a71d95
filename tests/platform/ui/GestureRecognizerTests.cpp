/*
 * Drives touches through a small tree of views and checks what gesture recognizers report and what
 * the views themselves still hear. A Scene holds the driver, the views and one log that
 * recognizers and views share, and its of() picks one name's entries out as a list of states. Time
 * moves through the driver, so waits such as the one for a second tap run out when a test advances
 * it. Later tests cover several recognizers on one touch, delegates that refuse or share, and
 * gestures cut short by a view, a recognizer or the driver going away.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/View.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

using Names = std::vector<std::string>;

// A root 320x480 holding `view` at 20,20 200x200, which holds `child` at
// 50,50 100x100. Recognizers log "name.state" at every action; views log
// their touches into the same log.
struct Scene {
    // All waiting is done through this driver, so no test sleeps.
    TestDriver driver;
    Names log;
    std::shared_ptr<LoggingView> root = make<LoggingView>("root", log, Rect{0, 0, 320, 480});
    std::shared_ptr<LoggingView> view = make<LoggingView>("view", log, Rect{20, 20, 200, 200});
    std::shared_ptr<LoggingView> child = make<LoggingView>("child", log, Rect{50, 50, 100, 100});
    Scene() {
        root->addSubview(view);
        view->addSubview(child);
    }
    template <typename T>
    std::shared_ptr<T> add(View& on, const std::string& name) {
        // The handler refers to this scene and its log, so the recognizer must not report once the
        // scene is gone. The pointer is returned so that a test can set further options or add
        // targets.
        auto r = std::make_shared<T>(
            [this, name](GestureRecognizer& g) { log.push_back(name + "." + gestureStateName(g.state())); });
        on.addGestureRecognizer(r);
        return r;
    }
    // The states one recognizer reported, or the touch phases a view heard.
    Names of(const std::string& name) const {
        // Entries that end in anything else are left out of the result.
        static const Names kinds{"began", "changed", "ended", "cancelled", "failed", "moved", "possible"};
        Names out;
        for (const auto& e : log) {
            // Matches at the start alone, and the dot keeps one name from matching a longer one
            // that begins with it.
            if (e.rfind(name + ".", 0) != 0) continue;
            const std::string what = e.substr(name.size() + 1);
            if (std::find(kinds.begin(), kinds.end(), what) == kinds.end()) continue;
            // Runs of changes and moves collapse to one: their count depends on frames.
            if ((what == "changed" || what == "moved") && !out.empty() && out.back() == what) continue;
            // For example "began", "changed", "changed", "ended" comes out as "began", "changed",
            // "ended".
            out.push_back(what);
        }
        return out;
    }
    // The point is in the root's coordinates. {40, 40} is 20,20 in `view` and misses `child`,
    // which begins at 70,70 in the root.
    void tapAt(Point p, int id = 0) {
        driver.touchDown(*root, p, id);
        driver.touchUp(*root, p, id);
    }
};

// Each recognizer's state reports for touch sequences on `view` (centre at
// root 120,120).
TEST(GestureRecognizer, StatesFollowTheTouches) {
    using Sequence = std::function<void(Scene&)>;
    // This point lies inside `child`, so the recognizers on `view` work here from touches that hit
    // a subview.
    const Point c{120, 120};
    struct Case {
        const char* name;
        std::function<void(Scene&)> setUp;
        Sequence touches;
        Names states;
    };
    const auto tapOnce = [c](Scene& s) { s.tapAt(c); };
    // Starts at 100,100 in `view`, which is the same spot as `c` in the root. The inner lambda
    // copies its values because it is called after this one has returned.
    const auto drag = [](Point d, double seconds) {
        return [d, seconds](Scene& s) { s.driver.pan(*s.view, {100, 100}, Point{100, 100} + d, seconds); };
    };
    const auto tap = [](int taps, int touches) {
        return [taps, touches](Scene& s) {
            // Every case names its recognizer "g", the name the loop below looks up.
            auto t = s.add<TapGestureRecognizer>(*s.view, "g");
            t->setNumberOfTapsRequired(taps);
            t->setNumberOfTouchesRequired(touches);
        };
    };
    const auto pan = [](Scene& s) { s.add<PanGestureRecognizer>(*s.view, "g"); };
    const auto swipe = [](unsigned direction) {
        return
            [direction](Scene& s) { s.add<SwipeGestureRecognizer>(*s.view, "g")->setDirection(direction); };
    };
    const auto press = [](Scene& s) { s.add<LongPressGestureRecognizer>(*s.view, "g"); };
    // The wait comes before the move, so a long press has begun by then and the move counts as a
    // change, not as wandering off.
    const auto hold = [c](double seconds, Point move) {
        return [c, seconds, move](Scene& s) {
            s.driver.touchDown(*s.root, c);
            s.driver.advance(seconds);
            s.driver.touchMove(*s.root, c + move);
            s.driver.touchUp(*s.root, c + move);
        };
    };
    // Cases stand in pairs around a limit. A swipe of 100 points in a whole second is too slow,
    // and one of 70 by 70 is too far off straight down. An empty list means that the action was
    // not called at all: a recognizer that fails does so silently.
    const Case cases[] = {
        {"tap", tap(1, 1), tapOnce, {"ended"}},
        {"tap that wanders is no tap",
         tap(1, 1),
         [c](Scene& s) {
             s.driver.touchDown(*s.root, c);
             // Eleven points from the start is too far for a tap, while the {6, 6} of the next
             // case is about 8.5 away and still counts.
             s.driver.touchMove(*s.root, c + Point{11, 0});
             s.driver.touchUp(*s.root, c + Point{11, 0});
         },
         {}},
        {"tap that stays within the allowance",
         tap(1, 1),
         [c](Scene& s) {
             s.driver.touchDown(*s.root, c);
             s.driver.touchMove(*s.root, c + Point{6, 6});
             s.driver.touchUp(*s.root, c + Point{6, 6});
         },
         {"ended"}},
        {"double tap",
         tap(2, 1),
         [&](Scene& s) {
             tapOnce(s);
             // A gap of 0.2 seconds still joins two taps into one double tap; the 0.5 of the next
             // case does not.
             s.driver.advance(0.2);
             tapOnce(s);
         },
         {"ended"}},
        {"double tap too slow",
         tap(2, 1),
         [&](Scene& s) {
             tapOnce(s);
             s.driver.advance(0.5);
             tapOnce(s);
             s.driver.advance(0.5);
         },
         {}},
        {"two-finger tap",
         tap(1, 2),
         [c](Scene& s) {
             // The ids tell the fingers apart. Both are down before either lifts, which is what
             // makes this one tap with two fingers.
             s.driver.touchDown(*s.root, c, 1);
             s.driver.touchDown(*s.root, c + Point{20, 0}, 2);
             s.driver.touchUp(*s.root, c, 1);
             s.driver.touchUp(*s.root, c + Point{20, 0}, 2);
         },
         {"ended"}},
        {"one finger for a two-finger tap", tap(1, 2), tapOnce, {}},
        {"pan", pan, drag({80, 0}, 0.3), {"began", "changed", "ended"}},
        {"pan shorter than the hysteresis", pan, drag({6, 6}, 0.1), {}},
        {"pan cancelled",
         pan,
         [](Scene& s) {
             // The last argument leaves the finger down, so that the cancel has a touch to end.
             s.driver.pan(*s.view, {100, 100}, {100, 160}, 0.2, false);
             s.driver.touchCancel(*s.root);
         },
         {"began", "changed", "cancelled"}},
        {"pan with too many fingers",
         [](Scene& s) { s.add<PanGestureRecognizer>(*s.view, "g")->setMaximumNumberOfTouches(1); },
         [c](Scene& s) {
             s.driver.touchDown(*s.root, c, 1);
             s.driver.touchDown(*s.root, c + Point{20, 0}, 2);
             // The first finger moves 40 points, but the second is still down and the pan allows
             // one touch, so nothing begins.
             s.driver.touchMove(*s.root, c + Point{0, 40}, 1);
             s.driver.touchUp(*s.root, c, 1);
             s.driver.touchUp(*s.root, c + Point{20, 0}, 2);
         },
         {}},
        {"swipe right",
         swipe(SwipeDirectionRight),
         [](Scene& s) { s.driver.swipe(*s.view, SwipeDirectionRight); },
         {"ended"}},
        {"swipe the other way",
         swipe(SwipeDirectionRight),
         [](Scene& s) { s.driver.swipe(*s.view, SwipeDirectionLeft); },
         {}},
        {"swipe either way",
         swipe(SwipeDirectionRight | SwipeDirectionLeft),
         [](Scene& s) { s.driver.swipe(*s.view, SwipeDirectionLeft); },
         {"ended"}},
        {"swipe too slow", swipe(SwipeDirectionRight), drag({100, 0}, 1.0), {}},
        {"swipe on the slant", swipe(SwipeDirectionDown), drag({70, 70}, 0.1), {}},
        {"long press", press, hold(0.6, {3, 0}), {"began", "changed", "ended"}},
        {"press too short", press, hold(0.3, {}), {}},
        {"press that wanders",
         press,
         [c](Scene& s) {
             s.driver.touchDown(*s.root, c);
             // The finger leaves before the time is up, so the hold of 0.6 seconds that follows
             // counts for nothing.
             s.driver.touchMove(*s.root, c + Point{0, 15});
             s.driver.advance(0.6);
             s.driver.touchUp(*s.root, c + Point{0, 15});
         },
         {}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s;
        tc.setUp(s);
        tc.touches(s);
        // Lets every wait run out, such as a double tap still hoping for its second tap, so that
        // the state read below is the one at rest.
        s.driver.advance(1);
        EXPECT_EQ(s.of("g"), tc.states);
        // Over and reset: ready for the next gesture.
        EXPECT_EQ(s.view->gestureRecognizers().front()->state(), GestureState::Possible);
    }
}

TEST(GestureRecognizer, PanMeasuresTranslationAndVelocityInAView) {
    Scene s;
    auto pan = s.add<PanGestureRecognizer>(*s.view, "pan");
    // The child is drawn at twice its size: its points are half the root's.
    s.child->setTransform(AffineTransform::makeScale(2, 2));
    Point translation, translationInChild, velocity;
    // This target is called besides the logging one given at creation. It overwrites its values at
    // each action, so the checks see those of the last.
    pan->addTarget(nullptr, [&](GestureRecognizer&) {
        translation = pan->translationInView(s.view.get());
        translationInChild = pan->translationInView(s.child.get());
        velocity = pan->velocityInView(s.view.get());
    });
    // Moves by 100,50 in half a second, which is 200,100 points a second. In the child, drawn at
    // twice its size, the same path is 50,25.
    s.driver.pan(*s.view, {10, 10}, {110, 60}, 0.5);
    expectPointNear(translation, {100, 50});
    expectPointNear(translationInChild, {50, 25});
    expectPointNear(velocity, {200, 100}, 1e-3);
}

TEST(GestureRecognizer, PanVelocityIsNilAfterTheFingerRests) {
    Scene s;
    auto pan = s.add<PanGestureRecognizer>(*s.view, "pan");
    // Starts away from zero, so a handler that was never called cannot pass for a velocity of nil.
    Point velocity{1, 1};
    pan->addTarget(nullptr, [&](GestureRecognizer&) { velocity = pan->velocityInView(nullptr); });
    s.driver.pan(*s.view, {10, 10}, {10, 110}, 0.2, false);
    s.driver.advance(0.5);
    // pan() takes points in the view and touchUp() points in the root. The conversion gives
    // 30,130, the place where the finger rests, so lifting it adds no movement.
    s.driver.touchUp(*s.root, s.view->convertPointToView({10, 110}, s.root.get()));
    EXPECT_EQ(s.of("pan").back(), "ended");
    expectPointNear(velocity, {0, 0});
}

TEST(GestureRecognizer, SetTranslationRebasesTheGesture) {
    Scene s;
    auto pan = s.add<PanGestureRecognizer>(*s.view, "pan");
    std::vector<Point> seen;
    pan->addTarget(nullptr, [&](GestureRecognizer&) {
        seen.push_back(pan->translationInView(s.view.get()));
        // An incremental consumer: takes each step and zeroes it.
        pan->setTranslation({}, s.view.get());
    });
    s.driver.pan(*s.view, {10, 10}, {10, 70}, 0.1);  // six frames of 10
    // The steps must add up to the whole 60: setting the translation to zero neither loses
    // movement nor counts any of it twice.
    Point sum;
    for (const Point& p : seen) sum = sum + p;
    expectPointNear(sum, {0, 60});
    ASSERT_GE(seen.size(), 2u);
    // One frame's movement. Without the rebasing the second action would report everything since
    // the start.
    expectPointNear(seen[1], {0, 10});
}

// What the view under the finger hears while recognizers watch the same touch.
TEST(GestureRecognizer, DeliversTouchesToViewsAsTheOptionsSay) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> setUp;
        bool drag;
        Names view;
    };
    // When a recognizer takes the touch, the view hears "cancelled" in place of "ended", unless
    // the recognizer is told not to cancel. Delaying goes further: the view hears nothing until
    // the recognizer has failed, and then gets the whole touch late.
    const Case cases[] = {
        {"no recognizer", [](Scene&) {}, false, {"began", "ended"}},
        {"tap cancels the view's touch",
         [](Scene& s) { s.add<TapGestureRecognizer>(*s.view, "g"); },
         false,
         {"began", "cancelled"}},
        {"tap that lets the view have it",
         [](Scene& s) { s.add<TapGestureRecognizer>(*s.view, "g")->setCancelsTouchesInView(false); },
         false,
         {"began", "ended"}},
        {"pan cancels a drag",
         [](Scene& s) { s.add<PanGestureRecognizer>(*s.view, "g"); },
         true,
         {"began", "moved", "cancelled"}},
        {"pan that fails lets a tap through",
         [](Scene& s) { s.add<PanGestureRecognizer>(*s.view, "g"); },
         false,
         {"began", "ended"}},
        {"pan that delays: a drag never reaches the view",
         [](Scene& s) { s.add<PanGestureRecognizer>(*s.view, "g")->setDelaysTouchesBegan(true); },
         true,
         {}},
        {"pan that delays: a tap arrives whole once it fails",
         [](Scene& s) { s.add<PanGestureRecognizer>(*s.view, "g")->setDelaysTouchesBegan(true); },
         false,
         {"began", "ended"}},
        {"recognizer on an ancestor sees the child's touch",
         [](Scene& s) { s.add<TapGestureRecognizer>(*s.root, "g"); },
         false,
         {"began", "cancelled"}},
        {"disabled recognizer",
         [](Scene& s) { s.add<TapGestureRecognizer>(*s.view, "g")->setEnabled(false); },
         false,
         {"began", "ended"}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s;
        tc.setUp(s);
        if (tc.drag) {
            // Both this path and the tap below stay clear of `child`, so `view` is the one that is
            // hit.
            s.driver.pan(*s.view, {10, 10}, {10, 60}, 0.1);
        } else {
            s.tapAt({40, 40});
        }
        EXPECT_EQ(s.of("view"), tc.view);
    }
}

TEST(GestureRecognizer, DoubleTapHoldsBackTheViewsEndUntilItFails) {
    Scene s;
    s.add<TapGestureRecognizer>(*s.view, "double")->setNumberOfTapsRequired(2);
    s.tapAt({40, 40});
    // After one tap the recognizer may still succeed, so the view's "ended" waits until it is
    // known whether the touch will be cancelled.
    EXPECT_EQ(s.of("view"), (Names{"began"}));
    s.driver.advance(0.5);
    EXPECT_EQ(s.of("view"), (Names{"began", "ended"}));
}

TEST(GestureRecognizer, TapAndPanOnOneViewShareOutTheGestures) {
    Scene s;
    s.add<TapGestureRecognizer>(*s.view, "tap");
    s.add<PanGestureRecognizer>(*s.view, "pan");
    s.tapAt({40, 40});
    EXPECT_EQ(s.of("tap"), (Names{"ended"}));
    EXPECT_EQ(s.of("pan"), Names{});
    // Drops the tap's entries, so the drag is judged by its own alone.
    s.log.clear();
    s.driver.pan(*s.view, {10, 10}, {10, 80}, 0.2);
    EXPECT_EQ(s.of("tap"), Names{});
    EXPECT_EQ(s.of("pan"), (Names{"began", "changed", "ended"}));
}

TEST(GestureRecognizer, SingleTapWaitsForTheDoubleTapToFail) {
    Scene s;
    auto single = s.add<TapGestureRecognizer>(*s.view, "single");
    auto twice = s.add<TapGestureRecognizer>(*s.view, "double");
    twice->setNumberOfTapsRequired(2);
    // Without this the first tap of a double tap would set off `single` as well.
    single->requireGestureRecognizerToFail(twice);

    s.tapAt({40, 40});
    s.driver.advance(0.2);
    EXPECT_EQ(s.of("single"), Names{}) << "still waiting for the second tap";
    // Half a second after the tap in all: the double tap has failed, and that releases the single
    // one.
    s.driver.advance(0.3);
    EXPECT_EQ(s.of("single"), (Names{"ended"}));

    s.log.clear();
    s.tapAt({40, 40});
    s.driver.advance(0.1);
    s.tapAt({40, 40});
    // Leaves time for a late single tap to show itself if the success of the double one had not
    // ruled it out.
    s.driver.advance(1);
    EXPECT_EQ(s.of("double"), (Names{"ended"}));
    EXPECT_EQ(s.of("single"), Names{});
}

// A pan on a row that only takes sideways drags, inside an ancestor that
// pans any way: the sideways drag is the row's, an upright one the
// ancestor's.
struct SidewaysOnly : GestureRecognizerDelegate {
    bool gestureRecognizerShouldBegin(GestureRecognizer& g) override {
        // The cast holds because this delegate is only given to pan recognizers. A recognizer of
        // another type would make it undefined behaviour.
        const Point v = static_cast<PanGestureRecognizer&>(g).translationInView(g.view());
        // A tie is refused, so an exact diagonal goes to the ancestor.
        return std::abs(v.x) > std::abs(v.y);
    }
};

TEST(GestureRecognizer, SidewaysRowPanAndUprightOuterPanSplitTheDrags) {
    struct Case {
        const char* name;
        Point to;
        Names row, outer;
    };
    // `to` is an end point and the drag starts at 10,10. The diagonal to 40,60 thus moves by
    // 30,50, which is more up and down than sideways, so the row refuses and the outer pan gets
    // it.
    const Case cases[] = {
        {"sideways", {70, 12}, {"began", "changed", "ended"}, {}},
        {"upright", {12, 80}, {}, {"began", "changed", "ended"}},
        {"diagonal leaning upright", {40, 60}, {}, {"began", "changed", "ended"}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s;
        SidewaysOnly sideways;
        s.add<PanGestureRecognizer>(*s.view, "outer");
        s.add<PanGestureRecognizer>(*s.child, "row")->setDelegate(&sideways);
        s.driver.pan(*s.child, {10, 10}, tc.to, 0.2);
        EXPECT_EQ(s.of("row"), tc.row);
        EXPECT_EQ(s.of("outer"), tc.outer);
    }
}

TEST(GestureRecognizer, DelegateAnswersGateTouchesAndLetRecognizersRunTogether) {
    // Only the inner recognizer gets this delegate, so one side's consent is enough to let both
    // run.
    struct Filter : GestureRecognizerDelegate {
        bool receive = true;
        bool together = false;
        bool shouldReceiveTouch(GestureRecognizer&, const Touch&) override { return receive; }
        bool shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer&,
                                                                GestureRecognizer&) override {
            return together;
        }
    };
    struct Case {
        const char* name;
        bool receive, together;
        Names inner, outer;
    };
    const Names full{"began", "changed", "ended"};
    // Without consent the recognizer on the deeper view wins and the outer one reports nothing. If
    // the inner one refuses the touch, it never takes part and the outer one has the pan to
    // itself.
    const Case cases[] = {
        {"the nearest wins", true, false, full, {}},
        {"together", true, true, full, full},
        {"inner refuses the touch", false, false, {}, full},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s;
        Filter filter;
        filter.receive = tc.receive;
        filter.together = tc.together;
        s.add<PanGestureRecognizer>(*s.view, "outer");
        s.add<PanGestureRecognizer>(*s.child, "inner")->setDelegate(&filter);
        s.driver.pan(*s.child, {10, 10}, {10, 80}, 0.2);
        EXPECT_EQ(s.of("inner"), tc.inner);
        EXPECT_EQ(s.of("outer"), tc.outer);
    }
}

TEST(GestureRecognizer, LeavingTheViewMidGestureCancelsItAndMovingKeepsIt) {
    Scene s;
    auto pan = s.add<PanGestureRecognizer>(*s.view, "pan");
    s.driver.pan(*s.view, {10, 10}, {10, 60}, 0.1, false);
    // Moving to another view (as a sidebar hands its pan over) goes on.
    s.child->addGestureRecognizer(pan);
    // A recognizer belongs to one view at a time, so adding it to the child took it off `view`,
    // with no cancel on the way.
    EXPECT_EQ(pan->view(), s.child.get());
    EXPECT_TRUE(s.view->gestureRecognizers().empty());
    s.driver.touchMove(*s.root, {40, 100});
    EXPECT_EQ(s.of("pan").back(), "changed");
    // Removing it without a new view does end the gesture, and the lift further down must add
    // nothing to that.
    s.child->removeGestureRecognizer(pan.get());
    EXPECT_EQ(s.of("pan").back(), "cancelled");
    EXPECT_EQ(pan->view(), nullptr);
    s.driver.touchUp(*s.root, {40, 110});
    EXPECT_EQ(s.of("pan").back(), "cancelled");
}

// A view that goes (a screen popped under a finger) takes its recognizer's
// gesture with it: nothing more is said, and the gestures after it are free.
TEST(GestureRecognizer, AViewThatGoesMidGestureLeavesTheGesturesAfterItFree) {
    Scene s;
    auto gone = make<View>(Rect{0, 300, 320, 100});
    // The touch keeps the view it hit alive; the one around it goes.
    gone->addSubview(make<View>(Rect{0, 0, 320, 100}));
    s.root->addSubview(gone);
    auto pan = s.add<PanGestureRecognizer>(*gone, "pan");
    s.driver.pan(*gone, {10, 10}, {10, 60}, 0.1, false);
    ASSERT_EQ(pan->state(), GestureState::Changed);
    gone->removeFromSuperview();
    // Lets go of the test's own hold on the view. `pan` still keeps the recognizer itself alive,
    // so this is about a recognizer that outlives its view.
    gone.reset();
    s.driver.touchUp(*s.root, {10, 370});
    // Neither "ended" nor "cancelled" follows, unlike when the recognizer is removed by hand.
    EXPECT_EQ(s.of("pan"), (Names{"began", "changed"}));
    // A gesture still held as running would block this tap, so its "ended" shows that the old one
    // was cleared away.
    s.add<TapGestureRecognizer>(*s.view, "tap");
    s.tapAt({60, 60});
    EXPECT_EQ(s.of("tap"), Names{"ended"});
}

TEST(GestureRecognizer, AShouldBeginRefusalFailsTheGesture) {
    struct Refuse : GestureRecognizerDelegate {
        bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return false; }
    } refuse;
    Scene s;
    auto pan = s.add<PanGestureRecognizer>(*s.view, "pan");
    pan->setDelegate(&refuse);
    GestureState seenAfterMove = GestureState::Possible;
    s.driver.pan(*s.view, {10, 10}, {10, 60}, 0.1, false);
    // Read while the finger is still down, because a recognizer goes back to Possible once the
    // gesture is over.
    seenAfterMove = pan->state();
    s.driver.touchUp(*s.root, {30, 80});
    EXPECT_EQ(seenAfterMove, GestureState::Failed);
    EXPECT_EQ(s.of("pan"), Names{});
    // A failed recognizer has no claim on the touch, so the view hears all of it.
    EXPECT_EQ(s.of("view"), (Names{"began", "moved", "ended"}));
}

TEST(GestureRecognizer, ATouchStillDownWhenTheInputGoesIsCancelled) {
    // Built from locals instead of a Scene, because the driver has to end while the log and the
    // views are still there to be checked.
    Names log;
    auto root = make<LoggingView>("root", log, Rect{0, 0, 320, 480});
    auto view = make<LoggingView>("view", log, Rect{20, 20, 200, 200});
    root->addSubview(view);
    auto pan = std::make_shared<PanGestureRecognizer>(
        [&](GestureRecognizer& g) { log.push_back(std::string("pan.") + gestureStateName(g.state())); });
    // Otherwise the pan would have cancelled the view's touch when it began, and the view would
    // have none left to lose when the driver goes.
    pan->setCancelsTouchesInView(false);
    view->addGestureRecognizer(pan);
    {
        TestDriver driver;
        driver.pan(*view, {10, 10}, {10, 60}, 0.1, false);
    }
    // The order counts: the recognizer is told first, then the view.
    EXPECT_EQ(log.back(), "view.cancelled");
    EXPECT_EQ(log[log.size() - 2], "pan.cancelled");
    EXPECT_EQ(pan->state(), GestureState::Possible) << "ready for the next gesture";
}

}  // namespace
