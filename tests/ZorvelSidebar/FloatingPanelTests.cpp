// The floating panel on the sliding container, on the virtual clock: its
// slide-in and slide-out keyframes, when its notifications arrive, drags
// released either way, replacements while an older panel slides out, and
// following the top view's moves and turns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "SidebarTestSupport.h"
#include "platform/ui/InterfaceRotation.h"

namespace pellam::sidebar::test {
namespace {

class FloatingPanelTest : public SidebarTest {
  public:
    FloatingPanelTest() {
        container = std::make_shared<ZorvelSlidingViewController>();
        container->setOptionsSource([] { return ZSSlidingOptions{}; });
        container->setAnchorRightRevealAmount(280);
        container->setAnchorLeftRevealAmount(280);
        top = std::make_shared<ui::ViewController>();
        container->setTopViewController(top);
        container->setUnderLeftViewController(std::make_shared<ui::ViewController>());
        window->setRootViewController(container);
        driver.drain();
        for (const char* name :
             {ZorvelSidebarFloatingViewOpenedNotification, ZorvelSidebarFloatingViewClosedNotification}) {
            tokens.push_back(
                NotificationCenter::defaultCenter().addObserver(name, nullptr, [this](const Notification& n) {
                    posted.push_back(n.name + (n.object == a.get()   ? " a"
                                               : n.object == b.get() ? " b"
                                               : n.object            ? " ?"
                                                                     : ""));
                }));
        }
    }
    ~FloatingPanelTest() override {
        for (auto token : tokens) NotificationCenter::defaultCenter().removeObserver(token);
    }

    double panelX(const ui::ViewControllerPtr& panel) const { return panel->view()->frame().origin.x; }
    double stripX() const { return container->floatingPanView()->frame().origin.x; }
    std::vector<std::string> take() { return std::exchange(posted, {}); }

    // A drag on the panel by dx, as ContainerTest's: held still before the
    // lift unless it is a fling.
    void drag(double dx, bool fling) {
        constexpr double y = 300;
        // On the panel, or on the grab strip when the panel only peeks.
        dragFinger(std::min(panelX(container->floatingViewController()) + 20, 300.0), y, dx, fling);
    }

    std::shared_ptr<ZorvelSlidingViewController> container;
    ui::ViewControllerPtr top;
    ui::ViewControllerPtr a = std::make_shared<ui::ViewController>();
    ui::ViewControllerPtr b = std::make_shared<ui::ViewController>();
    std::vector<std::string> posted;
    std::vector<NotificationCenter::Token> tokens;
};

TEST_F(FloatingPanelTest, SlidingInBouncesThroughItsKeyframesAndIsAnnouncedAtOnce) {
    container->setFloatingViewController(a, true);
    EXPECT_EQ(take(), (std::vector<std::string>{"ZorvelSidebarFloatingViewShownNotification a"}))
        << "posted from the install step, before the slide-in";
    EXPECT_EQ(a->view()->superview(), container->view().get());
    EXPECT_EQ(a->view()->frame().size.width, 320);
    const ui::Rect strip = container->floatingPanView()->frame();
    EXPECT_EQ(strip.origin.y, 44);
    EXPECT_EQ(strip.size.width, 40);
    EXPECT_EQ(container->floatingPanView()->superview(), top->view().get());
    // Each step's frames are set as it starts: 0.2 s to -10 (past the left
    // edge by the bounce), then 0.15 s to 4, then 0.15 s home.
    struct Frame {
        double after, panel, strip;
    };
    for (const Frame& f : std::vector<Frame>{{0, -10, -30}, {0.2, 4, -16}, {0.15, 0, 0}, {0.15, 0, 0}}) {
        driver.advance(f.after);
        EXPECT_EQ(panelX(a), f.panel) << f.after;
        EXPECT_EQ(stripX(), f.strip) << f.after;
    }
    EXPECT_TRUE(container->floatingViewAtLeftSide());

    // Kept inside, the first step stops at the top view's x.
    container->setKeepFloatingLeftBounceInside(true);
    container->animateFloatingViewTo(0, 10);
    EXPECT_EQ(panelX(a), 0);
    driver.advance(0.2);
    EXPECT_EQ(panelX(a), 4);
}

TEST_F(FloatingPanelTest, ClosedIsAnnouncedAfterTheSlideOutOrAtOnce) {
    container->setFloatingViewController(nullptr, true);
    EXPECT_EQ(take(), (std::vector<std::string>{"ZorvelSidebarFloatingViewClosedNotification"}))
        << "nothing to slide out";

    container->setFloatingViewController(a, false);
    EXPECT_EQ(panelX(a), 0) << "shown at once, covering";
    take();
    container->setFloatingViewController(nullptr, true);
    EXPECT_EQ(panelX(a), 360) << "40 pt beyond the top view's right edge";
    // The 0.2 s step carries it out; the bounce steps have no bounce to run.
    driver.advance(0.15);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(container->floatingViewController());
    driver.advance(0.1);
    EXPECT_EQ(take(), (std::vector<std::string>{"ZorvelSidebarFloatingViewClosedNotification"}));
    EXPECT_FALSE(container->floatingViewController());
    EXPECT_EQ(a->view()->superview(), nullptr);
    EXPECT_EQ(container->floatingPanView(), nullptr);
    EXPECT_TRUE(top->view()->subviews().empty()) << "the strip went with the panel";
}

TEST_F(FloatingPanelTest, AReplacementDuringASlideOutLeavesTheNewerPanelAlone) {
    auto c = std::make_shared<ui::ViewController>();
    container->setFloatingViewController(a, false);
    // a slides out for b; c arrives at once while it does.
    container->setFloatingViewController(b, true);
    driver.advance(0.1);
    container->setFloatingViewController(c, false);
    EXPECT_EQ(container->floatingViewController(), c);
    driver.advance(1);
    EXPECT_EQ(container->floatingViewController(), c) << "the older slide-out's completion took c away";
    EXPECT_EQ(c->view()->superview(), container->view().get());
    EXPECT_EQ(b->view()->superview(), nullptr);
    EXPECT_EQ(a->view()->superview(), nullptr);
    EXPECT_EQ(panelX(c), 0) << "c's place is not moved by a's chain";

    // Two animated replacements in a row: the later one wins, the earlier
    // panel is never shown.
    container->setFloatingViewController(a, true);
    driver.advance(0.1);
    container->setFloatingViewController(b, true);
    driver.advance(2);
    EXPECT_EQ(container->floatingViewController(), b);
    EXPECT_EQ(a->view()->superview(), nullptr);
    EXPECT_EQ(b->view()->superview(), container->view().get());
    std::size_t stripsOnTop = 0;
    for (const auto& v : top->view()->subviews()) stripsOnTop += v == container->floatingPanView() ? 1 : 0;
    EXPECT_EQ(top->view()->subviews().size(), 1u) << "one grab strip, for b";
    EXPECT_EQ(stripsOnTop, 1u);
}

TEST_F(FloatingPanelTest, ReleasedDragsCoverOrPeek) {
    container->setFloatingViewController(a, false);
    struct Case {
        double dx;
        bool fling;
        double rest;
        const char* why;
    };
    for (const Case& c : std::vector<Case>{
             {200, false, 310, "released at 200 of 320: peeks"},
             {-210, false, 0, "released at 100: covers"},
             {100, true, 310, "a fling right peeks"},
             {-100, true, 0, "a fling left covers"},
         }) {
        drag(c.dx, c.fling);
        driver.advance(1);
        EXPECT_EQ(panelX(a), c.rest) << c.why;
    }
    // Dragged past the left edge, each event keeps three quarters of the overshoot.
    drag(-40, false);
    EXPECT_LT(panelX(a), 0);
    EXPECT_GT(panelX(a), -40);
    driver.advance(1);
    EXPECT_EQ(panelX(a), 0);
}

TEST_F(FloatingPanelTest, ThePanelFollowsTheTopViewAndItsStripIsRemadeOnANewTopView) {
    container->setFloatingViewController(a, false);
    container->animateViewToBounceRight(10, 10, {});
    driver.advance(1);
    EXPECT_EQ(panelX(a), 310);
    EXPECT_EQ(stripX(), 270);
    EXPECT_FALSE(container->floatingViewAtLeftSide());

    // A new top view gets a fresh strip at 310, placed by the next move.
    auto next = std::make_shared<ui::ViewController>();
    container->setTopViewController(next);
    EXPECT_EQ(container->floatingPanView()->superview(), next->view().get());
    EXPECT_EQ(stripX(), 310);
    EXPECT_EQ(container->view()->subviews().back().get(), a->view().get()) << "the panel stays in front";
    driver.advance(1);
    container->anchorTopViewTo(ZSAnchorRight, false);
    // The top view at 280 shows 40 pt: the panel peeks from its edge.
    EXPECT_EQ(panelX(a), 310);
    EXPECT_EQ(stripX(), -10);
    container->resetTopViewAnimated(false);
    EXPECT_EQ(panelX(a), 310);
    EXPECT_EQ(stripX(), 270);

    // A covering panel covers wherever the top view goes.
    container->animateFloatingViewTo(0, 10);
    driver.advance(1);
    container->anchorTopViewTo(ZSAnchorRight, true);
    driver.advance(1);
    EXPECT_EQ(panelX(a), 280);
    EXPECT_EQ(stripX(), 0);
}

TEST_F(FloatingPanelTest, ARotationKeepsAPeekingPanelAtTheNewRightEdge) {
    container->setFloatingViewController(a, false);
    container->animateViewToBounceRight(10, 10, {});
    driver.advance(1);
    driver.rotate(ui::DeviceOrientation::LandscapeLeft);
    driver.advance(ui::InterfaceRotation::quarterTurnDuration());
    driver.drain();
    EXPECT_FALSE(container->preRotationFloatingMatchLeft());
    const double w = top->view()->frame().size.width;
    EXPECT_GT(w, 320);
    EXPECT_EQ(panelX(a), w - 10);
    EXPECT_EQ(stripX(), w - 50);
}

TEST_F(FloatingPanelTest, TheFacadeForwardsToTheContainer) {
    ZorvelSidebar& facade = ZorvelSidebar::sharedManager();
    facade.setFloatingViewController(a, false);  // no container yet: nothing happens
    EXPECT_FALSE(facade.haveFloatingViewController());

    auto host = std::make_shared<ui::ViewController>();
    ZorvelSidebar::setupWithMainWindow(window, nullptr, host, std::shared_ptr<ZSAnalyticsTracker>{});
    driver.drain();
    ZorvelSlidingViewController& sliding = *facade.slidingViewController();
    facade.setFloatingPeekAmount(20, 6, 8);
    facade.setKeepFloatingLeftBounceInside(true);
    EXPECT_EQ(sliding.floatingPeekAmount(), 20);
    EXPECT_EQ(sliding.floatingBounceLeftAmount(), 6);
    EXPECT_EQ(sliding.floatingBounceRightAmount(), 8);
    EXPECT_TRUE(sliding.keepFloatingLeftBounceInside());
    facade.setFloatingViewController(a, false);
    EXPECT_TRUE(facade.haveFloatingViewController());
    EXPECT_EQ(sliding.floatingViewController(), a);
    EXPECT_EQ(take(), (std::vector<std::string>{"ZorvelSidebarFloatingViewShownNotification a"}));
    facade.setFloatingViewController(nullptr, false);
    EXPECT_FALSE(facade.haveFloatingViewController());
}

}  // namespace
}  // namespace pellam::sidebar::test
