// The sliding container on the virtual clock: opening and closing with
// their bounces, drags released at each rule's boundary, the cover view,
// the shadow, the view order, the notifications' loop turns and rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SidebarTestSupport.h"
#include "platform/ui/InterfaceRotation.h"

namespace pellam::sidebar::test {
namespace {

using Names = std::vector<std::string>;

// Runs a real container in a window on the virtual clock and reads back frames, visible views and
// posted notifications. The fixture gives it a top screen and a left drawer but no right sidebar,
// then each test starts a move or a drag, lets the driver run, and compares. Draining runs queued
// work, such as the notifications, while advancing also carries animations forward, so tests often
// need both before they look at the log. Every test shares the fixture's options object with the
// container, and an option changed halfway through takes effect without being set again.
class ContainerTest : public SidebarTest {
  public:
    explicit ContainerTest(ui::UserInterfaceIdiom idiom = ui::UserInterfaceIdiom::Phone)
        : SidebarTest(idiom) {
        container = std::make_shared<ZorvelSlidingViewController>();
        // The lambda captures the fixture, not a copy of the options, which is what lets a test
        // change a field after the container is built.
        container->setOptionsSource([this] { return options; });
        container->setDismissLogger([this] { ++dismissEvents; });
        // On the 320-point phone a reveal of 280 leaves 40 points of the top view on screen, and
        // 55 is the partial opening. The positions expected below are derived from these amounts.
        container->setAnchorRightRevealAmount(280);
        container->setAnchorLeftRevealAmount(280);
        container->setAnchorRightPartialRevealAmount(55);
        container->setAnchorLeftPartialRevealAmount(55);
        top = std::make_shared<ui::ViewController>();
        left = std::make_shared<ui::ViewController>();
        container->setTopViewController(top);
        container->setUnderLeftViewController(left);
        window->setRootViewController(container);
        // The host attaches the pan where dragging should move the top view.
        top->view()->addGestureRecognizer(container->panGesture());
        // Lets the work queued by the set-up finish here, so that its notifications cannot land in
        // a log that a test opens later.
        driver.drain();
    }

    // This is the frame's own value, which jumps to the target as soon as an animation starts. It
    // tells where the current leg is heading, not how far it has come.
    double x() const { return top->view()->frame().origin.x; }
    double width() const { return top->view()->frame().size.width; }
    // Having a superview is part of the check, so a cover that still exists but has been taken out
    // of the tree counts as absent.
    bool covered() const { return container->topCoverView() && container->topCoverView()->superview(); }
    bool clearViewShown() const {
        return container->transparentViewShown() && container->transparentViewShown()->superview();
    }
    // What the container looks like, for the notification log.
    std::string state() const {
        // The %g format prints 280.0 as 280, which keeps the expected strings short. The text is
        // cut off at the buffer's size, so a longer format needs a larger buffer.
        char text[96];
        std::snprintf(text, sizeof text, "x=%g left=%d cover=%d clear=%d", x(),
                      container->underLeftShowing() ? 1 : 0, covered() ? 1 : 0, clearViewShown() ? 1 : 0);
        return text;
    }

    // A drag on the top view by `dx` points after the pan has begun, in ten
    // steps a hundredth of a second apart (a speed of dx / 0.1 s), then
    // either held still for a fifth of a second (no speed left) or lifted
    // at once. Returns the top view's x just before the lift.
    double drag(double dx, bool fling) {
        constexpr double y = 300;
        // On the visible part of the top view.
        double beforeLift = 0;
        // The finger lands 20 points inside the top view's left edge: at 20 when closed and at 300
        // when open at 280, still on the 320-point screen. The callback has to sample x before the
        // lift, because the release starts a new move and changes it.
        dragFinger(x() + 20, y, dx, fling, [&] { beforeLift = x(); });
        return beforeLift;
    }

    ZSSlidingOptions options;
    // Counts calls to the dismiss logger, so a test can tell a tap that closed the drawer from a
    // reset made in code.
    int dismissEvents = 0;
    std::shared_ptr<ZorvelSlidingViewController> container;
    std::shared_ptr<ui::ViewController> top;
    std::shared_ptr<ui::ViewController> left;
};

TEST_F(ContainerTest, OpeningBouncesAndEachNotificationComesAfterTheStepThatPostedIt) {
    // Passing state() makes each entry record how the container looked when the notification
    // arrived, not when the test reads the log.
    NotificationLog log([this] { return state(); });
    container->anchorTopViewTo(ZSAnchorRight, true);
    // The will-appear step ran at once; its notification waits for the loop.
    EXPECT_TRUE(container->underLeftShowing());
    EXPECT_TRUE(log.names.empty());
    EXPECT_TRUE(clearViewShown()) << "no touch reaches the views while they move";
    driver.drain();
    // The entry already says x=280 although no time has passed, since the frame holds its target
    // from the start of the slide. The cover is still missing and the clear view is still up.
    EXPECT_EQ(log.take(), (Names{"ZSlidingViewUnderLeftWillAppear x=280 left=1 cover=0 clear=1"}));

    struct Frame {
        double seconds;
        double x;
    };
    // 0.25 s to 280, then the bounce: 0.15 s to 270 and 0.15 s back.
    for (const Frame& f : std::vector<Frame>{{0.25, 270}, {0.15, 280}}) {
        // Each row pairs the length of the leg that ends with the target of the one that follows.
        // After 0.25 s the slide is over and x reads 270, the bounce's far point. After another
        // 0.15 s it reads 280, though the way back has only begun.
        driver.advance(f.seconds);
        EXPECT_EQ(x(), f.x);
        EXPECT_TRUE(clearViewShown());
        EXPECT_TRUE(log.names.empty());
    }
    // Only the end of the last leg swaps the clear view for the cover and queues the did-anchor
    // notification, hence a drain after the clock has moved.
    driver.advance(0.15);
    driver.drain();
    EXPECT_EQ(log.take(), (Names{"ZSlidingViewTopDidAnchorRight x=280 left=1 cover=1 clear=0"}));
    // Starting from -1 proves that both out-parameters are written when a sidebar shows.
    int side = -1;
    int coverage = -1;
    EXPECT_TRUE(container->uncoveredSidebar(&side, &coverage));
    EXPECT_EQ(side, ZorvelSidebarKindLeft);
    EXPECT_EQ(coverage, ZorvelSidebarCoverageNormal);
    EXPECT_EQ(container->statusBar()->statusBarWidth(), 280);
    EXPECT_FALSE(container->statusBar()->isHidden());
}

TEST_F(ContainerTest, AnchoringWithOrWithoutAnimationEndsAlikeAndAnnouncesLater) {
    auto right = std::make_shared<ui::ViewController>();
    right->view()->setFrame({0, 0, 320, 100});
    // The fixture has no right sidebar, and half of the cases below move the top view aside to
    // show one.
    container->setUnderRightViewController(right);
    struct Case {
        int anchor;
        double x;
        const char* notification;
    };
    const std::vector<Case> cases{
        {ZSAnchorLeft, -280, "ZSlidingViewTopDidAnchorLeft"},
        {ZSAnchorRight, 280, "ZSlidingViewTopDidAnchorRight"},
        {ZSAnchorLeftPartial, -55, "ZSlidingViewTopDidAnchorLeft"},
        {ZSAnchorRightPartial, 55, "ZSlidingViewTopDidAnchorRight"},
    };
    for (const Case& c : cases) {
        for (bool animated : {false, true}) {
            SCOPED_TRACE(std::to_string(c.anchor) + (animated ? " animated" : ""));
            NotificationLog log;
            container->anchorTopViewTo(c.anchor, animated);
            EXPECT_TRUE(log.names.empty());
            // One second outlasts the longest move, 0.25 + 0.15 + 0.15 = 0.55 s, so the same wait
            // serves the animated and the immediate form.
            driver.advance(1);
            EXPECT_EQ(top->view()->frame(), (ui::Rect{c.x, 0, 320, container->view()->bounds().size.height}));
            ASSERT_FALSE(log.names.empty());
            // Only the last entry is compared, because a will-appear notification may come before
            // it.
            EXPECT_EQ(log.names.back(), c.notification);
            EXPECT_TRUE(covered());
            // Each round must start from a closed container, and the drain keeps this reset's
            // notifications out of the next round's log.
            container->resetTopViewAnimated(false);
            driver.drain();
        }
    }
}

TEST_F(ContainerTest, ClosingBouncesThroughTenOnlyFromSixtyPointsAway) {
    struct Case {
        double from;
        double bounceAmount;
        bool bounces;
    };
    for (const Case& c :
         std::vector<Case>{{280, 10, true}, {60, 10, true}, {50, 10, false}, {280, 0, false}}) {
        SCOPED_TRACE(c.from);
        container->setBounceLeftAmount(c.bounceAmount);
        // The partial amount is borrowed to place the top view at the case's distance: with 50,
        // the partial anchor puts it at x = 50, ten points too near for a bounce.
        container->setAnchorRightPartialRevealAmount(c.from);
        container->anchorTopViewTo(ZSAnchorRightPartial, false);
        // The anchoring's own notifications must be gone before the log opens, or the exact
        // comparison below would fail.
        driver.drain();
        NotificationLog log([this] { return state(); });
        container->resetTopViewAnimated(true);
        EXPECT_FALSE(container->underLeftShowing()) << "the will-disappear step runs at the start";
        EXPECT_TRUE(container->statusBar()->isHidden());
        driver.advance(0.25);
        if (c.bounces) {
            EXPECT_EQ(x(), 10) << "mid-bounce";
            EXPECT_TRUE(log.names.empty());
            driver.advance(0.15);
            EXPECT_EQ(x(), 0);
            // x reads 0 again here, but that is the target of the last leg, which has another 0.15
            // s to run. Nothing is announced until it ends.
            EXPECT_TRUE(log.names.empty());
            driver.advance(0.15);
        }
        driver.drain();
        // topDidReset queues its notification before the covered one.
        EXPECT_EQ(log.take(), (Names{"ZSlidingViewTopDidReset x=0 left=0 cover=0 clear=0",
                                     "ZorvelSidebarCoveredNotification x=0 left=0 cover=0 clear=0"}));
        EXPECT_EQ(left->view()->superview(), nullptr) << "the drawer leaves the tree when covered";
    }
}

TEST_F(ContainerTest, DragsReleasedAtEachRulesBoundary) {
    struct Case {
        const char* name;
        double dx;
        bool fling;
        double xBeforeLift;
        double settles;
    };
    // A slow release has to be strictly past 280 to open, so 280 closes and 281 opens. A fling of
    // 200 points in 0.1 s is 2000 pt/s and opens from short of the anchor. A drag to 400 is held
    // at 280 + 40 = 320, and a leftward drag stays at 0 because there is nothing to reveal.
    const std::vector<Case> cases{
        {"slow, exactly at the anchor", 280, false, 280, 0},
        {"slow, just beyond the anchor", 281, false, 281, 280},
        {"slow, short of the anchor", 200, false, 200, 0},
        {"flung at 2000 pt/s", 200, true, 200, 280},
        {"dragged far: held at 40 beyond", 400, false, 320, 280},
        {"to the left with no right sidebar", -150, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drag(c.dx, c.fling), c.xBeforeLift);
        driver.advance(1);
        EXPECT_EQ(x(), c.settles);
        // With only a left drawer present, any resting place other than 0 means that the drawer
        // shows.
        EXPECT_EQ(container->underLeftShowing(), c.settles != 0);
        // Every drag distance is measured from a closed top view, so the next case must not
        // inherit an open one.
        container->resetTopViewAnimated(false);
        driver.advance(1);
    }
}

TEST_F(ContainerTest, ASlowReleaseClosesAnOpenDrawerAndAFlingOpensItAtTheDefaultCoverage) {
    container->anchorTopViewTo(ZSAnchorRight, false);
    driver.drain();
    // The drag starts on the cover view, whose pan moves the top view too.
    EXPECT_EQ(drag(-30, false), 250);
    driver.advance(1);
    EXPECT_EQ(x(), 0);

    // The fling covers 100 points in 0.1 s, or 1000 pt/s, enough to open. The default coverage
    // then picks the stop, 55 instead of 280.
    options.leftSidebarDefaultCoverage = ZorvelSidebarCoveragePartial;
    drag(100, true);
    driver.advance(1);
    EXPECT_EQ(x(), 55);
}

TEST_F(ContainerTest, AHeldLeftDragWithNoRightSidebarResetsOnEveryChange) {
    NotificationLog log;
    // Separate touches replace drag() here, because the log has to be read while the finger is
    // still down.
    driver.touchDown(*window, {200, 300});
    driver.advance(0.02);
    driver.touchMove(*window, {180, 300});
    driver.advance(0.02);
    driver.touchMove(*window, {170, 300});
    driver.drain();
    EXPECT_EQ(x(), 0);
    // The first two moves together produce one reset. The third, made with the pan under way,
    // produces another of its own, although x was 0 throughout.
    EXPECT_EQ(log.take(), (Names{"ZSlidingViewTopDidReset"}));
    driver.advance(0.02);
    driver.touchMove(*window, {160, 300});
    driver.drain();
    EXPECT_EQ(log.take(), (Names{"ZSlidingViewTopDidReset"}));
    driver.touchUp(*window, {160, 300});
}

TEST_F(ContainerTest, TheCoverViewTakesTapsAndDragsWhileAnchoredUnlessTheSidebarStaysOpen) {
    container->anchorTopViewTo(ZSAnchorRight, false);
    driver.drain();
    ASSERT_TRUE(covered());
    // Being a child of the top view, the cover travels with it, and its frame equals the parent's
    // bounds so that no strip is left open to touches.
    EXPECT_EQ(container->topCoverView()->superview(), top->view().get());
    EXPECT_EQ(container->topCoverView()->frame(), top->view()->bounds());
    // A tap on the visible part of the top view closes the drawer.
    driver.tap(*window, {300, 300});
    EXPECT_EQ(dismissEvents, 1);
    driver.advance(1);
    EXPECT_EQ(x(), 0);
    EXPECT_FALSE(covered());

    // With the sidebar staying open the top view is resized, not just pushed aside: 320 - 280
    // leaves a width of 40, and it stays usable without a cover.
    options.sidebarStaysOpen = true;
    container->anchorTopViewTo(ZSAnchorRight, false);
    driver.drain();
    EXPECT_FALSE(covered()) << "the top view keeps taking touches";
    EXPECT_EQ(x(), 280);
    EXPECT_EQ(width(), 40) << "narrowed beside the drawer";
}

TEST_F(ContainerTest, ShadowAndViewOrder) {
    const ui::Layer& layer = top->view()->layer();
    EXPECT_EQ(layer.shadowOpacity(), 0.75);
    EXPECT_EQ(layer.shadowRadius(), 10);
    EXPECT_EQ(layer.shadowOffset(), (ui::Size{0, 0}));
    ASSERT_TRUE(layer.shadowPath().has_value());
    EXPECT_EQ(layer.shadowPath()->bounds, top->view()->bounds());
    // Clipping has to be off while the shadow is on, since a clipped view cuts off whatever is
    // drawn outside its bounds, its shadow included.
    EXPECT_FALSE(top->view()->clipsToBounds());

    // The move is left unfinished on purpose. The clear view is in the tree only while views move,
    // and the list below, ordered from back to front, expects it as the fourth and frontmost
    // entry.
    container->anchorTopViewTo(ZSAnchorRight, true);
    const auto& subviews = container->view()->subviews();
    ASSERT_EQ(subviews.size(), 4u);
    EXPECT_EQ(subviews[0], container->backgroundImageView());
    EXPECT_EQ(subviews[1], left->view());
    EXPECT_EQ(subviews[2], top->view());
    EXPECT_EQ(subviews[3], container->transparentViewShown());
    driver.advance(1);

    // The shadow option is applied when a top screen is set, so the test installs a new one to see
    // the shadow, its path and the open clipping all reversed.
    options.showsShadowOnSlidingView = false;
    auto other = std::make_shared<ui::ViewController>();
    container->setTopViewController(other);
    EXPECT_EQ(other->view()->layer().shadowOpacity(), 0);
    EXPECT_FALSE(other->view()->layer().shadowPath().has_value());
    EXPECT_TRUE(other->view()->clipsToBounds());
}

TEST_F(ContainerTest, ReplacingTheTopScreenClosesAnOpenDrawerButNotAFirstOne) {
    container->anchorTopViewTo(ZSAnchorRight, false);
    driver.drain();
    auto next = std::make_shared<ui::ViewController>();
    container->setTopViewController(next);
    EXPECT_EQ(next->view()->frame().size, top->view()->frame().size)
        << "the new screen takes the old one's place";
    EXPECT_TRUE(clearViewShown()) << "an animated reset is under way";
    EXPECT_EQ(top->parentViewController(), nullptr);
    driver.advance(1);
    EXPECT_EQ(next->view()->frame().origin.x, 0);
    EXPECT_FALSE(container->underLeftShowing());

    // A container that had no top screen resets nothing.
    auto fresh = std::make_shared<ZorvelSlidingViewController>();
    fresh->setOptionsSource([this] { return options; });
    // The first container's reset was run to its end above, so no late notification from it can be
    // mistaken for one from the fresh container.
    NotificationLog log;
    fresh->setTopViewController(std::make_shared<ui::ViewController>());
    driver.advance(1);
    EXPECT_TRUE(log.names.empty());
}

// A move overtaken by another, animated or not, leaves the top view where
// the later one put it: its end steps never run after the later move's.
TEST_F(ContainerTest, TheLaterOfTwoOverlappingMovesDecides) {
    struct Case {
        const char* what;
        // The first move goes away from the starting state and the second goes back to it, which
        // is why startOpen and thenOpen agree in every row.
        bool startOpen;
        bool thenOpen;
        bool thenAnimated;
        double x;
    };
    const Case cases[] = {
        {"opening overtaken by an animated close", false, false, true, 0},
        {"opening overtaken by a close at once", false, false, false, 0},
        {"closing overtaken by an animated opening", true, true, true, 280},
        {"closing overtaken by an opening at once", true, true, false, 280},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Brings each case back to closed first, whatever the previous one left behind.
        container->resetTopViewAnimated(false);
        if (c.startOpen) container->anchorTopViewTo(ZSAnchorRight, false);
        driver.drain();
        if (c.startOpen)
            container->resetTopViewAnimated(true);
        else
            container->anchorTopViewTo(ZSAnchorRight, true);
        // A tenth of a second falls inside the first 0.25 s leg, so the second call really does
        // interrupt a move.
        driver.advance(0.1);
        if (c.thenOpen)
            container->anchorTopViewTo(ZSAnchorRight, c.thenAnimated);
        else
            container->resetTopViewAnimated(c.thenAnimated);
        // In small steps, so that each move's completion comes on its own.
        for (int step = 0; step < 40; ++step) driver.advance(0.05);
        // The forty steps add up to 2 s, well past the end of both moves, so a stale completion of
        // the first would have shown itself in these checks.
        EXPECT_EQ(x(), c.x);
        EXPECT_EQ(container->underLeftShowing(), c.thenOpen);
        EXPECT_EQ(covered(), c.thenOpen);
        EXPECT_FALSE(clearViewShown());
    }
}

TEST_F(ContainerTest, NothingShowingLeavesTheOutParametersAlone) {
    // Arbitrary starting values make an accidental write visible.
    int side = 7;
    int coverage = 9;
    EXPECT_FALSE(container->uncoveredSidebar(&side, &coverage));
    EXPECT_EQ(side, 7);
    EXPECT_EQ(coverage, 9);
    // With nothing showing, the query must also accept null for both pointers.
    EXPECT_FALSE(container->uncoveredSidebar(nullptr, nullptr));
}

TEST_F(ContainerTest, LockingDisablesTheGesturesAndDropsTheCover) {
    container->anchorTopViewTo(ZSAnchorRight, false);
    driver.drain();
    container->setGestureStatesEnabledOrDisabled(false);
    EXPECT_FALSE(container->panGesture()->isEnabled());
    EXPECT_FALSE(container->coverPanGesture()->isEnabled());
    EXPECT_FALSE(container->resetTapGesture()->isEnabled());
    EXPECT_FALSE(covered());
    EXPECT_EQ(container->resetStrategy(), 0);
    // Unlocked, a slow drag from 280 to 80 would close the drawer, so finding x still at 280 shows
    // that the lock stopped it.
    drag(-200, false);
    driver.advance(1);
    EXPECT_EQ(x(), 280) << "a locked top view does not move";
}

TEST_F(ContainerTest, TurningWithTheDrawerOpenKeepsItsCoverage) {
    struct Case {
        int anchor;
        double x;
    };
    for (const Case& c : std::vector<Case>{{ZSAnchorRightPartial, 55}, {ZSAnchorRight, 280}}) {
        SCOPED_TRACE(c.anchor);
        container->anchorTopViewTo(c.anchor, false);
        driver.drain();
        driver.rotate(ui::DeviceOrientation::LandscapeLeft);
        EXPECT_TRUE(container->topViewRotating());
        // Position and width are checked while the turn is still running: the open position is
        // kept, and the width becomes the phone's long side, 568.
        EXPECT_EQ(x(), c.x);
        EXPECT_EQ(width(), 568);
        EXPECT_EQ(left->view()->frame().size.height, container->view()->bounds().size.height);
        driver.advance(ui::InterfaceRotation::quarterTurnDuration());
        EXPECT_FALSE(container->topViewRotating());
        EXPECT_TRUE(covered());
        // The coverage remembered for the turn has to be back at 0 afterwards.
        EXPECT_EQ(container->preRotationCoverage(), 0);
        driver.rotate(ui::DeviceOrientation::Portrait);
        driver.advance(ui::InterfaceRotation::quarterTurnDuration());
        EXPECT_EQ(x(), c.x);
        EXPECT_EQ(width(), 320);
        container->resetTopViewAnimated(false);
        driver.drain();
    }
    // Closed, a turn re-anchors nothing.
    driver.rotate(ui::DeviceOrientation::LandscapeLeft);
    driver.advance(ui::InterfaceRotation::quarterTurnDuration());
    EXPECT_EQ(x(), 0);
    EXPECT_FALSE(container->underLeftShowing());
}

class TabletContainerTest : public ContainerTest {
  public:
    // The idiom goes through the constructor because the base class receives it before the
    // container is built.
    TabletContainerTest() : ContainerTest(ui::UserInterfaceIdiom::Pad) {}
};

TEST_F(TabletContainerTest, ClosingTheRightSidebarWhileStayingOpenKeepsItsRightEdgeFirst) {
    options.sidebarStaysOpen = true;
    auto right = std::make_shared<ui::ViewController>();
    right->view()->setFrame({0, 0, 320, 100});
    container->setUnderRightViewController(right);
    // A right sidebar keeps its own width and is aligned to the right edge, 768 - 320 = 448, while
    // its height is stretched from 100 to the container's.
    EXPECT_EQ(right->view()->frame(), (ui::Rect{448, 0, 320, container->view()->bounds().size.height}));
    container->anchorTopViewTo(ZSAnchorLeft, false);
    driver.drain();
    // When staying open, a left anchor ends with the top view at 0 and narrowed to 768 - 280 =
    // 488. The sidebar gets its room from the width, not from a shift to the left.
    EXPECT_EQ(x(), 0);
    EXPECT_EQ(width(), 768 - 280);
    EXPECT_TRUE(container->underRightShowing());
    container->resetTopViewAnimated(true);
    EXPECT_EQ(x(), 0) << "the model is already at the target";
    EXPECT_EQ(width(), 768);
    // Waits for the end of the widening, since the sidebar counts as showing until the closing has
    // run its course.
    driver.advance(1);
    EXPECT_EQ(top->view()->frame(), container->view()->bounds());
    EXPECT_FALSE(container->underRightShowing());
    EXPECT_NE(right->view()->superview(), nullptr) << "staying open keeps the sidebars in the tree";
}

}  // namespace
}  // namespace pellam::sidebar::test
