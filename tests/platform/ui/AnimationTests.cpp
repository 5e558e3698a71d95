/*
 * Checks view and layer animations at exact moments of a dispatch clock that the tests move by
 * hand. A change made in an animation block, or on a layer that belongs to no view, reaches the
 * model at once while the layer's presentation follows over the duration, so a typical test
 * changes a value, advances the driver and compares the two. Completions append to a log kept by
 * the fixture as the driver runs ticks; where a call must not report from inside itself, the log
 * is checked as empty first and read again after a drain. The last two tests need no clock: they
 * compute gradient colours and image placement from a layer's properties alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/FramePass.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

using namespace pellam::ui;
using namespace pellam::ui::test;
namespace dispatch = pellam::dispatch;

namespace {

constexpr double kPi = std::numbers::pi;

// Holds a small tree, view inside root, with the driver that moves time. The view is 100 by 100 at
// the origin, so its centre starts at {50, 50}, and its alpha starts at 1; the expected midpoints
// below are worked out from these values.
class Animations : public ::testing::Test {
  protected:
    TestDriver driver;
    ViewPtr root = make(Rect{0, 0, 320, 568});
    ViewPtr view = make(Rect{0, 0, 100, 100});
    dispatch::TimePoint start;
    std::vector<std::string> log;

    // The drain comes before start is read, so that whatever adding the view left to do is over
    // and elapsed() counts from a settled tree.
    void SetUp() override {
        root->addSubview(view);
        driver.drain();
        start = dispatch::Clock::now();
    }
    // Seconds on the dispatch clock since SetUp. Called from inside a completion, it gives the
    // time at which the clock stood when that completion ran.
    double elapsed() const { return durationToSeconds(dispatch::Clock::now() - start); }
    double shownAlpha() const { return view->layer().presentation().opacity; }
    Point shownCenter() const { return view->layer().presentation().position; }
    // Makes a completion that logs its name and the finished flag, as "fade yes" or "fade no". The
    // name is captured by copy because the completion outlives the call; the log is reached
    // through this, so the fixture must still exist when it runs.
    std::function<void(bool)> note(const std::string& name) {
        return [this, name](bool finished) { log.push_back(name + (finished ? " yes" : " no")); };
    }
};

TEST_F(Animations, ModelChangesAtOnceAndTheScreenMovesOnTheClock) {
    View::animateWithDuration(
        1.0, 0, AnimationOptionCurveLinear,
        [&] {
            view->setCenter({150, 50});
        },
        note("move"));
    // The model has the new centre as soon as the call returns, while the presentation is still at
    // the old one with no time passed.
    EXPECT_EQ(view->center(), (Point{150, 50}));
    EXPECT_EQ(shownCenter(), (Point{50, 50}));
    driver.advance(0.5);
    // Half of a linear second from 50 to 150 is 100. The presentation frame follows from that
    // centre: 100 less half the width of 100 puts its left edge at 50.
    expectPointNear(shownCenter(), {100, 50});
    expectRectNear(view->layer().presentation().frame(), {50, 0, 100, 100});
    EXPECT_TRUE(log.empty());
    driver.advance(0.5);
    EXPECT_EQ(shownCenter(), (Point{150, 50}));
    EXPECT_EQ(log, (std::vector<std::string>{"move yes"}));
    // An animation that ended is taken off its layer, so no key stays behind.
    EXPECT_TRUE(view->layer().animationKeys().empty());
}

TEST_F(Animations, CurvesShapeTheWay) {
    // Expected progress at a quarter, half and three quarters of the time. Ease-in and ease-out
    // mirror each other: 0.093465 at 25% is 1 - 0.906535, the ease-out value at 75%. Ease-in-out
    // mirrors itself and so passes through exactly 0.5.
    struct Case {
        unsigned option;
        double at25, at50, at75;
    } cases[] = {
        {AnimationOptionCurveLinear, 0.25, 0.5, 0.75},
        {AnimationOptionCurveEaseIn, 0.093465, 0.315357, 0.621862},
        {AnimationOptionCurveEaseOut, 0.378138, 0.684643, 0.906535},
        {AnimationOptionCurveEaseInOut, 0.129162, 0.5, 0.870838},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        // Set outside a block, so it takes effect without an animation and gives every curve the
        // same start at 0. The last advance of the round before has already ended that round's
        // animation.
        view->setAlpha(0);
        View::animateWithDuration(2.0, 0, c.option, [&] { view->setAlpha(1); }, {});
        // Each step is 0.5 s of the 2 s duration, a quarter of the way.
        driver.advance(0.5);
        EXPECT_NEAR(shownAlpha(), c.at25, 1e-5);
        driver.advance(0.5);
        EXPECT_NEAR(shownAlpha(), c.at50, 1e-5);
        driver.advance(0.5);
        EXPECT_NEAR(shownAlpha(), c.at75, 1e-5);
        driver.advance(0.5);
        // An exact comparison is possible here because the animation is over and the model value
        // itself shows.
        EXPECT_EQ(shownAlpha(), 1);
    }
}

TEST_F(Animations, ADelayedAnimationShowsItsStartUntilItBegins) {
    View::animateWithDuration(
        1.0, 0.5, AnimationOptionCurveLinear, [&] { view->setAlpha(0); }, note("fade"));
    // The animation runs from 0.5 to 1.5 s. At 0.4 s it still waits and shows 1; at 1.0 s it is
    // half-way and shows 0.5; at 1.49 s it has not reported, and the last 0.01 s ends it.
    driver.advance(0.4);
    EXPECT_EQ(shownAlpha(), 1);
    driver.advance(0.6);
    EXPECT_NEAR(shownAlpha(), 0.5, 1e-9);
    driver.advance(0.49);
    EXPECT_TRUE(log.empty());
    driver.advance(0.01);
    EXPECT_EQ(log, (std::vector<std::string>{"fade yes"}));
}

TEST_F(Animations, CompletionsComeInTheOrderTheirAnimationsEndAndAtThatTime) {
    auto a = make(Rect{0, 0, 10, 10});
    auto b = make(Rect{0, 0, 10, 10});
    root->addSubview(a);
    root->addSubview(b);
    std::vector<std::pair<std::string, double>> ended;
    // Builds a completion that stores its name with the time it runs at. The name is copied into
    // it, while the list is held by reference and must outlive the animations.
    const auto at = [&](const std::string& name) {
        return [&, name](bool) { ended.push_back({name, elapsed()}); };
    };
    // Started in the order slow, fast, middle, so that the order of starting cannot pass for the
    // order of ending.
    View::animateWithDuration(
        0.3, [&] { a->setAlpha(0); }, at("slow"));
    View::animateWithDuration(
        0.1, [&] { b->setAlpha(0); }, at("fast"));
    View::animateWithDuration(
        0.2, [&] { view->setAlpha(0); }, at("middle"));
    // One advance spans all three ends. The times recorded are 0.1, 0.2 and 0.3 and not 1.0, so
    // the driver has to stop the clock at each end on its way instead of jumping to the last
    // moment.
    driver.advance(1.0);
    ASSERT_EQ(ended.size(), 3u);
    EXPECT_EQ(ended[0].first, "fast");
    EXPECT_EQ(ended[1].first, "middle");
    EXPECT_EQ(ended[2].first, "slow");
    EXPECT_NEAR(ended[0].second, 0.1, 1e-9);
    EXPECT_NEAR(ended[1].second, 0.2, 1e-9);
    EXPECT_NEAR(ended[2].second, 0.3, 1e-9);
}

TEST_F(Animations, ALateFrameStillDeliversCompletionsInTheOrderTheirAnimationsEnded) {
    // In the application a frame may come after several animations ended.
    auto other = make(Rect{0, 0, 10, 10});
    root->addSubview(other);
    View::animateWithDuration(
        0.3, [&] { view->setAlpha(0); }, note("later"));
    View::animateWithDuration(
        0.2, [&] { other->setAlpha(0); }, note("sooner"));
    // Moves the clock without running any frame, unlike driver.advance. The single frame pass
    // after it finds both animations over and has to sort them by end time, 0.2 before 0.3,
    // although the longer one was started first.
    pellam::dispatch::Clock::advance(std::chrono::seconds(1));
    runFramePass();
    EXPECT_EQ(log, (std::vector<std::string>{"sooner yes", "later yes"}));

    // An animation whose time is over shows the model even before a frame
    // ends it (an autoreversing one would otherwise show where it started).
    View::animateWithDuration(1.0, 0, AnimationOptionAutoreverse, [&] { view->setAlpha(1); }, {});
    // There and back takes 2 s, so at 3 s the animation is over, and no frame pass has run to
    // remove it.
    pellam::dispatch::Clock::advance(std::chrono::seconds(3));
    EXPECT_EQ(shownAlpha(), 1);
}

// Frames are asked for while an animation shows or will end: a spinner left
// turning where nothing shows it never ends and needs none, yet turns on
// when it shows again; an animation that ends asks for frames wherever its
// view is, so that its completion comes on time.
TEST_F(Animations, ASpinnerOutOfSightAsksForNoFramesButAnEndingAnimationDoes) {
    // A window has to be shown before anything inside it counts as visible, so it is unhidden
    // first. The holder between window and spinner lets the test hide an ancestor without touching
    // the spinner.
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 568});
    window->setHidden(false);
    auto holder = make(Rect{0, 0, 100, 100});
    window->addSubview(holder);
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
    spinner->startAnimating();
    // Drained after each change, so that needsFrame() answers for the spinner alone and not for
    // work the change itself left waiting.
    driver.drain();
    EXPECT_FALSE(needsFrame()) << "a spinner in no window";

    holder->addSubview(spinner);
    driver.drain();
    EXPECT_TRUE(needsFrame()) << "a spinner in a window";
    holder->setHidden(true);
    driver.drain();
    EXPECT_FALSE(needsFrame()) << "a spinner under a hidden view";
    holder->setHidden(false);
    // The holder is visible again at this point, so the hidden window is the one reason left for
    // not asking for frames.
    window->setHidden(true);
    driver.drain();
    EXPECT_FALSE(needsFrame()) << "a spinner in a hidden window";
    window->setHidden(false);
    driver.drain();
    EXPECT_TRUE(needsFrame()) << "a spinner shown again";
    spinner->stopAnimating();
    driver.drain();
    EXPECT_FALSE(needsFrame()) << "a stopped spinner";

    // Nothing shows the view, but the completion is due in a moment.
    auto loose = make(Rect{0, 0, 10, 10});
    View::animateWithDuration(
        0.2, [&] { loose->setAlpha(0); }, note("fade"));
    // This view has no superview at all, yet frames are wanted until the animation ends at 0.2 s.
    // The advance to 0.3 s passes that end, after which the need is gone.
    EXPECT_TRUE(needsFrame()) << "an animation that ends";
    driver.advance(0.3);
    EXPECT_EQ(log, (std::vector<std::string>{"fade yes"}));
    EXPECT_FALSE(needsFrame());
}

TEST_F(Animations, AStepChainedFromACompletionStartsWhenTheFirstEnds) {
    View::animateWithDuration(
        0.2, 0, AnimationOptionCurveLinear,
        [&] {
            view->setCenter({50, 250});
        },
        [&](bool finished) {
            // Runs when the first step ends, at 0.2 s on the clock, and starts the second from
            // there. The block changes the same view again, from the centre the first step left in
            // the model.
            log.push_back(std::string("first ") + (finished ? "yes" : "no"));
            View::animateWithDuration(
                0.3, 0, AnimationOptionCurveLinear,
                [&] {
                    view->setCenter({350, 250});
                },
                note("second"));
        });
    // The chained step runs from 0.2 to 0.5 s, so at 0.35 s it is half-way between 50 and 350,
    // which is 200. Had it started at the end of this advance, the centre would still show at 50.
    driver.advance(0.35);
    EXPECT_EQ(log, (std::vector<std::string>{"first yes"}));
    expectPointNear(shownCenter(), {200, 250});
    driver.advance(0.15);
    EXPECT_EQ(log, (std::vector<std::string>{"first yes", "second yes"}));
}

TEST_F(Animations, CancellingReportsNoAndLeavesTheModelValue) {
    View::animateWithDuration(
        1.0, [&] { view->setAlpha(0.2); }, note("fade"));
    driver.advance(0.5);
    // Removing the animation half-way leaves the model at 0.2, the value the block set, so the
    // screen goes there and not back to 1.
    view->layer().removeAllAnimations();
    EXPECT_TRUE(log.empty());  // reported from the next tick, never inside the call
    driver.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"fade no"}));
    EXPECT_EQ(shownAlpha(), 0.2);
    // Goes well past the time the animation would have ended, to show that a cancelled one does
    // not report a second time.
    driver.advance(2);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(Animations, AViewDestroyedMidAnimationStillCompletesWithNo) {
    auto doomed = make(Rect{0, 0, 10, 10});
    root->addSubview(doomed);
    View::animateWithDuration(
        1.0, [&] { doomed->setAlpha(0); }, note("doomed"));
    driver.advance(0.5);
    // The superview and the local pointer each hold the view; both let go, so that view and layer
    // are gone while the animation is half-way. The completion must therefore not depend on the
    // layer still being there.
    doomed->removeFromSuperview();
    doomed.reset();
    driver.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"doomed no"}));
}

TEST_F(Animations, AnAbsurdlyLongAnimationIsHeldAtACenturyInsteadOfOverflowingTheClock) {
    // Both the delay and the duration are far beyond what clock time can count. Held to a bound,
    // they still give an end after the begin; an overflow could put the end in the past and finish
    // the animation at once.
    View::animateWithDuration(
        1e300, 1e300, 0, [&] { view->setAlpha(0); }, note("never"));
    driver.advance(60);
    EXPECT_EQ(shownAlpha(), 1);  // still waiting out its delay
    EXPECT_TRUE(log.empty());
    // Setting a view's alpha animates its layer's opacity, and the animation is filed under that
    // key.
    const LayerAnimation* a = view->layer().animationForKey("opacity");
    ASSERT_NE(a, nullptr);
    EXPECT_GT(a->endTime, a->beginTime);
}

TEST_F(Animations, ReplacingReportsNoForTheOldAnimation) {
    View::animateWithDuration(
        1.0, 0, AnimationOptionCurveLinear, [&] { view->setAlpha(0); }, note("out"));
    driver.advance(0.5);
    // Animates the same property again, so it takes the place of the first under the same key. The
    // old completion gets "no" at the next tick, and the new one has its own full second to run.
    View::animateWithDuration(
        1.0, 0, AnimationOptionCurveLinear, [&] { view->setAlpha(1); }, note("in"));
    // Without begin-from-current-state the new animation starts from the old
    // model value.
    EXPECT_EQ(shownAlpha(), 0);
    driver.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"out no"}));
    driver.advance(1.0);
    EXPECT_EQ(log, (std::vector<std::string>{"out no", "in yes"}));
}

TEST_F(Animations, BeginFromCurrentStateStartsWhereTheScreenIs) {
    // After 0.25 s of fading from 1 to 0 the screen shows 0.75. The second animation takes that as
    // its start instead of the model's 0, and half of its second later shows 0.75 + 0.25 / 2 =
    // 0.875.
    View::animateWithDuration(
        1.0, 0, AnimationOptionCurveLinear, [&] { view->setAlpha(0); }, note("out"));
    driver.advance(0.25);
    View::animateWithDuration(
        1.0, 0, AnimationOptionCurveLinear | AnimationOptionBeginFromCurrentState, [&] { view->setAlpha(1); },
        note("in"));
    EXPECT_NEAR(shownAlpha(), 0.75, 1e-9);
    driver.advance(0.5);
    EXPECT_NEAR(shownAlpha(), 0.875, 1e-9);
}

TEST_F(Animations, AutoreverseGoesThereAndBackThenShowsTheModel) {
    View::animateWithDuration(
        1.0, 0, AnimationOptionCurveLinear | AnimationOptionAutoreverse, [&] { view->setAlpha(0); },
        note("pulse"));
    // Each advance is counted from the step before. The trip down ends at 1 s with alpha 0 and the
    // way back ends at 2 s, so 1.25 s shows 0.25. The last step stops a microsecond short of the
    // end, because at the end itself the picture jumps from nearly 1 to the model's 0.
    struct Step {
        double advance, alpha;
    } steps[] = {{0.5, 0.5}, {0.5, 0.0}, {0.25, 0.25}, {0.75 - 1e-6, 1 - 1e-6}};
    for (const auto& s : steps) {
        driver.advance(s.advance);
        EXPECT_NEAR(shownAlpha(), s.alpha, 1e-5);
    }
    EXPECT_TRUE(log.empty());
    driver.advance(1e-6);
    EXPECT_EQ(log, (std::vector<std::string>{"pulse yes"}));
    EXPECT_EQ(shownAlpha(), 0);  // the model value, as the platform shows it afterwards
}

TEST_F(Animations, RepeatRunsUntilRemoved) {
    View::animateWithDuration(
        1.0, 0, AnimationOptionCurveLinear | AnimationOptionRepeat | AnimationOptionAutoreverse,
        [&] { view->setAlpha(0); }, note("forever"));
    // One round trip takes 2 s. At 10.25 s the sixth has gone a quarter of the way down, to 0.75;
    // a second later it is a quarter of the way back up from 0, at 0.25.
    driver.advance(10.25);  // five round trips and a quarter
    EXPECT_NEAR(shownAlpha(), 0.75, 1e-9);
    driver.advance(1.0);
    EXPECT_NEAR(shownAlpha(), 0.25, 1e-9);
    EXPECT_TRUE(log.empty());
    // Repeating forever, the animation has no end of its own, so removal is what brings its
    // completion, with "no".
    view->layer().removeAllAnimations();
    driver.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"forever no"}));
}

TEST_F(Animations, BeginAndCommitCallsTheDidStopWithItsIdentifierAndContext) {
    // Only the address of this variable matters: the did-stop function must get back the very
    // pointer given to beginAnimations.
    int context = 0;
    std::vector<std::string> stops;
    View::beginAnimations("storeButtonUpdate", &context);
    View::setAnimationDidStop([&](const std::string& id, bool finished, void* ctx) {
        stops.push_back(id + (finished ? " yes" : " no"));
        EXPECT_EQ(ctx, &context);
    });
    // The change comes before the duration, curve and repeat settings, and they still apply to it,
    // so the animation is settled no earlier than the commit.
    view->setAlpha(0);  // the duration may be chosen after the change
    View::setAnimationDuration(0.5);
    View::setAnimationCurve(AnimationCurve::Linear);
    View::setAnimationRepeatCount(2);
    View::setAnimationRepeatAutoreverses(true);
    View::commitAnimations();
    // Each round trip is 0.5 s down and 0.5 s back, and two of them make 2 s. At 0.75 s the alpha
    // is on its way up at 0.5. The next advance stops a microsecond before 2 s, and the last one
    // completes it.
    driver.advance(0.75);  // half-way back on the first round trip
    EXPECT_NEAR(shownAlpha(), 0.5, 1e-9);
    driver.advance(1.25 - 1e-6);
    EXPECT_TRUE(stops.empty());
    driver.advance(1e-6);
    EXPECT_EQ(stops, (std::vector<std::string>{"storeButtonUpdate yes"}));
}

TEST_F(Animations, ABlockThatChangesNothingCompletesWithTheNextTick) {
    // Setting the alpha to the value it already has leaves nothing to animate. The completion then
    // does not wait for the duration of 1 s, but it still comes from the next tick and not from
    // inside the call.
    View::animateWithDuration(
        1.0, [&] { view->setAlpha(view->alpha()); }, note("nothing"));
    // With a duration of zero the value shows at once, and its completion waits for the same tick,
    // after the one asked for earlier.
    View::animateWithDuration(
        0, [&] { view->setAlpha(0.5); }, note("instant"));
    EXPECT_EQ(shownAlpha(), 0.5);
    EXPECT_TRUE(log.empty());
    driver.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"nothing yes", "instant yes"}));
}

TEST_F(Animations, NestedBlocksTakeTheOuterDurationUnlessTheyOverrideIt) {
    auto other = make(Rect{0, 0, 10, 10});
    root->addSubview(other);
    View::animateWithDuration(
        1.0, 0, AnimationOptionCurveLinear,
        [&] {
            view->setAlpha(0);
            // Asks for 0.2 s but gets the second of the enclosing block, and its linear curve too.
            View::animateWithDuration(
                0.2, [&] { other->setAlpha(0); }, note("inner"));
            // Keeps its own 0.2 s because of the override option. It moves the centre, a property
            // the inner block leaves alone, so both can run on the same view without one replacing
            // the other.
            View::animateWithDuration(
                0.2, 0, AnimationOptionOverrideInheritedDuration,
                [&] {
                    other->setCenter({0, 0});
                },
                note("own"));
        },
        note("outer"));
    driver.advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"own yes"}));
    EXPECT_NEAR(other->layer().presentation().opacity, 0.5, 1e-9);  // the outer's duration and curve
    driver.advance(0.5);
    // The inner and the outer animations end at the same moment, and the inner one reports first.
    EXPECT_EQ(log, (std::vector<std::string>{"own yes", "inner yes", "outer yes"}));
}

TEST_F(Animations, LayoutInsideABlockAnimatesTheFramesItSets) {
    // A view whose bar is always as wide as itself. The bar's frame changes in layoutSubviews and
    // nowhere else, so whether it animates depends on when that layout runs.
    struct Stretching : View {
        using View::View;
        ViewPtr bar = std::make_shared<View>(Rect{});
        void layoutSubviews() override { bar->setFrame({0, 0, bounds().size.width, 10}); }
    };
    auto panel = make<Stretching>(Rect{0, 0, 100, 100});
    panel->addSubview(panel->bar);
    root->addSubview(panel);
    // Gives the bar its first layout, so that it has a width of 100 to start from.
    driver.drain();
    ASSERT_EQ(panel->bar->frame(), (Rect{0, 0, 100, 10}));
    View::animateWithDuration(1.0, 0, AnimationOptionCurveLinear,
                              [&] {
                                  panel->setFrame({0, 0, 300, 100});
                                  // Runs the layout while the block is still open, so the frame it
                                  // gives the bar is animated along with the panel's. Half-way
                                  // from 100 to 300 the bar is 200 wide.
                                  panel->layoutIfNeeded();
                              },
                              {});
    EXPECT_EQ(panel->bar->frame(), (Rect{0, 0, 300, 10}));
    driver.advance(0.5);
    expectRectNear(panel->bar->layer().presentation().frame(), {0, 0, 200, 10});
    // Ends the first animation, so that the second starts from a settled width of 300. Its
    // half-way point on the way back to 100 is 200 again.
    driver.advance(0.5);

    // The layout option does the same without the explicit call.
    View::animateWithDuration(1.0, 0, AnimationOptionCurveLinear | AnimationOptionLayoutSubviews,
                              [&] {
                                  panel->setFrame({0, 0, 100, 100});
                              },
                              {});
    EXPECT_EQ(panel->bar->frame(), (Rect{0, 0, 100, 10}));
    driver.advance(0.5);
    expectRectNear(panel->bar->layer().presentation().frame(), {0, 0, 200, 10});
}

TEST_F(Animations, ATransactionWithoutActionsTurnsBlocksOffToo) {
    Transaction::begin();
    // Has to be set before the block runs. The block's change then takes effect without an
    // animation, and its completion still reports "yes" from the next tick, not after 1 s.
    Transaction::setDisableActions(true);
    View::animateWithDuration(
        1.0, [&] { view->setAlpha(0); }, note("fade"));
    Transaction::commit();
    EXPECT_TRUE(view->layer().animationKeys().empty());
    EXPECT_EQ(shownAlpha(), 0);
    driver.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"fade yes"}));
}

TEST_F(Animations, AnimationsFinishAtOnceWhenAsked) {
    // With this on, a drain is enough to end an animation that would need 2 s of delay and 5 s of
    // running, and it reports as finished, not as cancelled.
    driver.setFinishesAnimationsAtOnce(true);
    View::animateWithDuration(
        5.0, 2.0, 0, [&] { view->setAlpha(0); }, note("fade"));
    LayerAnimation spin;
    spin.keyPath = "transform.rotation";
    spin.fromValue = 0.0;
    spin.toValue = 2 * kPi;
    spin.repeatCount = LayerAnimation::kRepeatForever;
    view->layer().addAnimation(spin, "spinAnimation");
    driver.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"fade yes"}));
    EXPECT_EQ(shownAlpha(), 0);
    // What never ends keeps running, so that a test can still see it.
    EXPECT_EQ(view->layer().animationKeys(), (std::vector<std::string>{"spinAnimation"}));
}

TEST_F(Animations, KeyedLayerAnimationsAreReplacedAndRemovedByKey) {
    LayerAnimation spin;
    spin.keyPath = "transform.rotation";
    spin.fromValue = 0.0;
    spin.toValue = 2 * kPi;
    spin.duration = 1.0;
    spin.timing = TimingFunction::linear();
    spin.repeatCount = LayerAnimation::kRepeatForever;
    // Copied along with the animation when it is added. Changing it on this variable later does
    // not touch the one already running, which is why the log gets both "spin no" and "spin again
    // no".
    spin.didStop = note("spin");
    view->setTransform(AffineTransform::makeScale(2, 2));
    view->layer().addAnimation(spin, "spinAnimation");
    driver.advance(0.25);
    // A quarter turn, keeping the model's scale.
    const AffineTransform shown = view->layer().presentation().transform;
    // A turn by a quarter with a scale of 2 gives a = 2 cos 90° = 0 and b = 2 sin 90° = 2. Without
    // the model's scale b would be 1.
    EXPECT_NEAR(shown.a, 0, 1e-9);
    EXPECT_NEAR(shown.b, 2, 1e-9);
    EXPECT_NEAR(std::get<double>(view->layer().presentationValueForKeyPath("transform.rotation.z")), kPi / 2,
                1e-9);

    LayerAnimation fade;
    fade.keyPath = "opacity";
    // No start value is given, only where to go.
    fade.toValue = 0.0;
    fade.duration = 1.0;
    fade.didStop = note("fade");
    view->layer().addAnimation(fade, "fade");
    spin.didStop = note("spin again");
    // The replacement goes to the end of the key list, behind the fade added in between.
    view->layer().addAnimation(spin, "spinAnimation");  // same key: replaces
    EXPECT_EQ(view->layer().animationKeys(), (std::vector<std::string>{"fade", "spinAnimation"}));
    view->layer().removeAnimationForKey("spinAnimation");
    // A key that names no animation is ignored and leaves no trace in the log.
    view->layer().removeAnimationForKey("no such key");
    driver.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"spin no", "spin again no"}));
    EXPECT_EQ(view->layer().animationKeys(), (std::vector<std::string>{"fade"}));
    driver.advance(1.0);
    EXPECT_EQ(log.back(), "fade yes");
}

TEST_F(Animations, ALayerWhoseAnimationsWereRemovedCanGoBeforeTheNextTick) {
    // The animator lets go of a layer with no animations left only at its
    // next tick; a layer that goes first must not be visited there.
    for (const bool all : {true, false}) {
        // Given no superview, so that the local pointer is its sole owner and the reset below
        // really destroys view and layer before a tick has run.
        auto doomed = std::make_shared<View>(Rect{0, 0, 10, 10});
        LayerAnimation fade;
        fade.keyPath = "opacity";
        fade.toValue = 0.0;
        fade.duration = 1.0;
        doomed->layer().addAnimation(fade, "fade");
        if (all) {
            doomed->layer().removeAllAnimations();
        } else {
            doomed->layer().removeAnimationForKey("fade");
        }
        doomed.reset();
        driver.advance(0.1);
    }
    // Nothing may be left that the animator still counts as running, by either way of removal.
    EXPECT_FALSE(Animator::shared().isAnimating());
}

TEST_F(Animations, AnAnimationKeptAfterItEndsHoldsItsLastValue) {
    LayerAnimation grow;
    grow.keyPath = "transform.scale";
    grow.fromValue = 0.1;
    grow.toValue = 1.0;
    grow.duration = 0.5;
    grow.removedOnCompletion = false;
    grow.didStop = note("grow");
    // Added without a key, so it is filed under its key path.
    view->layer().addAnimation(grow);
    driver.advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"grow yes"}));
    EXPECT_EQ(view->layer().animationKeys(), (std::vector<std::string>{"transform.scale"}));
    EXPECT_NEAR(view->layer().presentation().transform.a, 1.0, 1e-12);
    // The animation stays on the layer past its end, yet it must not report again at later ticks.
    driver.advance(1.0);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(Animations, ASpringSettlesOnItsTargetAndOnlyAnUnderdampedOneOvershoots) {
    for (double damping : {0.3, 1.0}) {
        SCOPED_TRACE(damping);
        // Brings the view back to the start for each damping value; the change is made outside a
        // block and so does not animate.
        view->setCenter({0, 0});
        driver.drain();
        View::animateWithDuration(1.0, 0, damping, 0, 0, [&] { view->setCenter({100, 0}); }, {});
        double furthest = 0;
        double previous = 0;
        bool monotone = true;
        // A hundred steps of 0.01 s cover the whole second. Sampling on the way is what shows an
        // overshoot, since both springs end at exactly 100.
        for (int i = 0; i < 100; ++i) {
            driver.advance(0.01);
            const double x = shownCenter().x;
            furthest = std::max(furthest, x);
            // The small allowance keeps rounding from counting as a step backwards.
            monotone = monotone && x >= previous - 1e-9;
            previous = x;
        }
        EXPECT_EQ(shownCenter().x, 100);
        if (damping < 1) {
            EXPECT_GT(furthest, 110);
        } else {
            EXPECT_LE(furthest, 100 + 1e-9);
            EXPECT_TRUE(monotone);
        }
    }
}

// ---- implicit layer animations --------------------------------------------

class ImplicitAnimations : public Animations {
  protected:
    // A layer that belongs to no view, so that its property changes animate without any block.
    LayerPtr decoration = std::make_shared<Layer>();
    // The fixture's own setup must run first: it puts the view into the tree. The layer then joins
    // as a sublayer, which it needs because a layer outside any tree has nothing to animate from.
    void SetUp() override {
        Animations::SetUp();
        view->layer().addSublayer(decoration);
    }
};

TEST_F(ImplicitAnimations, ALayerOfItsOwnAnimatesItsChangesButAViewsLayerDoesNot) {
    decoration->setOpacity(0);
    view->layer().setCornerRadius(8);
    // Neither change was made in a block. The sublayer starts an animation for its opacity, while
    // the view's own layer takes the new corner radius at once.
    EXPECT_EQ(decoration->animationKeys(), (std::vector<std::string>{"opacity"}));
    EXPECT_TRUE(view->layer().animationKeys().empty());
    EXPECT_EQ(decoration->presentation().opacity, 1);
    driver.advance(0.25);  // the default duration
    EXPECT_TRUE(decoration->animationKeys().empty());
    EXPECT_EQ(decoration->presentation().opacity, 0);
    // Not in a layer tree yet: nothing to animate from.
    auto loose = std::make_shared<Layer>();
    loose->setOpacity(0.5);
    EXPECT_TRUE(loose->animationKeys().empty());
}

TEST_F(ImplicitAnimations, ATransactionTurnsThemOffOrSetsTheirDurationAndCompletion) {
    Transaction::begin();
    Transaction::setDisableActions(true);
    // Leaves the opacity at 0 with no animation running, which is where the next transaction's
    // animation begins.
    decoration->setOpacity(0);
    decoration->setFrame({0, 0, 50, 50});
    Transaction::commit();
    EXPECT_TRUE(decoration->animationKeys().empty());

    bool done = false;
    Transaction::begin();
    Transaction::setAnimationDuration(1.0);
    Transaction::setAnimationTimingFunction(TimingFunction::linear());
    // Set before the change it waits for. It runs when the animation started within this
    // transaction ends, at 1 s, and not at the commit.
    Transaction::setCompletionBlock([&] { done = true; });
    decoration->setOpacity(1);
    Transaction::commit();
    driver.advance(0.5);
    EXPECT_NEAR(decoration->presentation().opacity, 0.5, 1e-9);
    EXPECT_FALSE(done);
    driver.advance(0.5);
    EXPECT_TRUE(done);

    // Turned off with no transaction open: until the end of the frame.
    Transaction::setDisableActions(true);
    decoration->setOpacity(0);
    EXPECT_TRUE(decoration->animationKeys().empty());
    driver.drain();
    decoration->setOpacity(1);
    EXPECT_FALSE(decoration->animationKeys().empty());
}

TEST(GradientLayer, ColoursAlongTheLineWithAndWithoutLocations) {
    GradientLayer g;
    g.setBounds({0, 0, 100, 200});
    g.setColors({Color::black(), Color::white()});
    EXPECT_EQ(g.colorAtUnitPoint({0.5, 0}), Color::black());
    // By default the line runs from top to bottom, so x plays no part and half the height is
    // half-way from black to white. The next point lies past the end of the line and takes the
    // last colour.
    EXPECT_EQ(g.colorAtUnitPoint({0.9, 0.5}), Color::gray(0.5));
    EXPECT_EQ(g.colorAtUnitPoint({0.5, 1.5}), Color::white());
    g.setColors({Color{1, 0, 0, 1}, Color{0, 1, 0, 1}, Color{0, 0, 1, 1}});
    g.setLocations({0, 0.25, 1});
    EXPECT_EQ(g.colorAtUnitPoint({0, 0.25}), (Color{0, 1, 0, 1}));
    // Between the stops at 0.25 and 1, the point 0.625 is (0.625 - 0.25) / 0.75 = 0.5 of the way
    // from green to blue.
    EXPECT_EQ(g.colorAtUnitPoint({0, 0.625}), (Color{0, 0.5, 0.5, 1}));
    // Left to right on a wide layer.
    g.setColors({Color::black(), Color::white()});
    // With no locations the colours are spread evenly again. The line now runs along x, so y = 0.9
    // has no effect and x = 0.25 gives a quarter grey.
    g.setLocations({});
    g.setStartPoint({0, 0.5});
    g.setEndPoint({1, 0.5});
    EXPECT_EQ(g.colorAtUnitPoint({0.25, 0.9}), Color::gray(0.25));
}

TEST(Layer, ContentsGravityPlacesTheImage) {
    Layer layer;
    layer.setBounds({0, 0, 100, 50});
    // The image is 20 by 10, the same shape as the layer of 100 by 50. That is why both aspect
    // modes fill the layer exactly in the table. Centring leaves (100 - 20) / 2 = 40 at the sides
    // and (50 - 10) / 2 = 20 above and below.
    layer.setContents(std::make_shared<Image>(Image{"main-bg", {20, 10}, 1, {}, nullptr}));
    struct Case {
        ContentsGravity gravity;
        Rect expect;
    } cases[] = {
        {ContentsGravity::Resize, {0, 0, 100, 50}},
        {ContentsGravity::Center, {40, 20, 20, 10}},
        {ContentsGravity::TopLeft, {0, 0, 20, 10}},
        {ContentsGravity::BottomRight, {80, 40, 20, 10}},
        {ContentsGravity::Top, {40, 0, 20, 10}},
        {ContentsGravity::Right, {80, 20, 20, 10}},
        {ContentsGravity::ResizeAspect, {0, 0, 100, 50}},
        {ContentsGravity::ResizeAspectFill, {0, 0, 100, 50}},
    };
    for (const auto& c : cases) {
        layer.setContentsGravity(c.gravity);
        EXPECT_EQ(layer.contentsFrame(), c.expect) << static_cast<int>(c.gravity);
    }
    layer.setContents(std::make_shared<Image>(Image{"tall", {10, 40}, 1, {}, nullptr}));
    layer.setContentsGravity(ContentsGravity::ResizeAspect);
    // Fitting takes the smaller scale, 50 / 40 = 1.25, which gives 12.5 by 50, centred at x = (100
    // - 12.5) / 2 = 43.75.
    EXPECT_EQ(layer.contentsFrame(), (Rect{43.75, 0, 12.5, 50}));
    layer.setContentsGravity(ContentsGravity::ResizeAspectFill);
    // Filling takes the larger scale, 100 / 10 = 10, which gives 100 by 400. Centred, it hangs
    // over by 175 at the top and at the bottom, hence the negative y.
    EXPECT_EQ(layer.contentsFrame(), (Rect{0, -175, 100, 400}));
}

}  // namespace
