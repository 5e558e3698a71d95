/*
 * Checks where a split view puts its two columns and a popover its panel on a tablet, and which
 * life cycle and delegate calls they make on the way. The controllers and the popover's delegate
 * write into one log, so an expected list fixes the order between them. A test empties the log
 * with take(), acts, lets the driver move time forward and compares what was written since. Frames
 * are literal points on a 768 by 1024 screen whose top 20 points hold the status bar, which is why
 * upright columns are 1004 high.
 */
#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/SplitViewController.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

// The fixtures below share this base because their expected frames hold for the tablet idiom's
// screen.
class TabletTest : public ControllerTest {
  public:
    TabletTest() : ControllerTest(UserInterfaceIdiom::Pad) {}
};

// ---- split view ------------------------------------------------------------------------

class SplitTest : public TabletTest {
  public:
    SplitTest() {
        master = controller("master");
        detail = controller("detail");
        split->setViewControllers({master, detail});
    }
    // Where a column is in the split view, or nothing when it is not shown.
    std::optional<Rect> placeOf(ViewController& c) {
        View& v = *c.view();
        // A column counts as shown when its view is a direct child of the split view's own view,
        // and the frame is then in that view's coordinates. A hidden column gives nullopt, so it
        // cannot be mistaken for one with an empty frame.
        if (v.superview() != split->view().get()) return std::nullopt;
        return v.frame();
    }
    std::shared_ptr<SplitViewController> split = std::make_shared<SplitViewController>();
    std::shared_ptr<LoggingController> master;
    std::shared_ptr<LoggingController> detail;
};

TEST_F(SplitTest, TheMasterColumnShowsSidewaysAndHidesUpright) {
    window->setRootViewController(split);
    driver.drain();
    EXPECT_EQ(placeOf(*master), std::nullopt);
    EXPECT_EQ(placeOf(*detail), (Rect{0, 0, 768, 1004}));

    take();
    driver.rotate(DeviceOrientation::LandscapeLeft);
    driver.advance(1);
    EXPECT_EQ(placeOf(*master), (Rect{0, 0, 320, 748}));
    // Sideways, the 1024 points of width go to the master (320), a gap of 1 and the detail: 1024 -
    // 321 = 703. The height is 768 less the 20 of the status bar.
    EXPECT_EQ(placeOf(*detail), (Rect{321, 0, 703, 748}));
    const Names calls = take();
    // A turn may log other calls as well, so this looks for the one entry instead of comparing the
    // whole list.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "master.viewDidAppear(0)"), calls.end()) << joined(calls);

    struct KeepMaster : SplitViewControllerDelegate {
        std::optional<bool> shouldHideViewController(SplitViewController&, ViewController&,
                                                     InterfaceOrientation) override {
            return false;
        }
    } keep;
    split->setDelegate(&keep);
    driver.rotate(DeviceOrientation::Portrait);
    driver.advance(1);
    EXPECT_EQ(placeOf(*master), (Rect{0, 0, 320, 1004})) << "the delegate keeps the master upright";
    // With the master kept, the detail gets what is left of the upright width: 768 - 321 = 447.
    EXPECT_EQ(placeOf(*detail), (Rect{321, 0, 447, 1004}));
    // The delegate is a local of this test while the split view belongs to the fixture and lives
    // longer, so the pointer is taken back before the delegate goes.
    split->setDelegate(nullptr);
}

TEST_F(SplitTest, SwappingTheDetailMakesTheOldOneLeaveBeforeTheNewOneComes) {
    window->setRootViewController(split);
    driver.drain();
    take();
    auto next = controller("next");
    split->setDetailViewController(next);
    // The old controller is through with leaving, up to losing its parent, before the new one
    // hears anything. The view of the new one loads between the two halves of its move, and the 0
    // marks a swap without animation.
    EXPECT_EQ(
        take(),
        (Names{"detail.willMoveTo(null)", "detail.viewWillDisappear(0)", "detail.viewDidDisappear(0)",
               "detail.didMoveTo(null)", "next.willMoveTo(SplitViewController)", "next.viewDidLoad",
               "next.viewWillAppear(0)", "next.viewDidAppear(0)", "next.didMoveTo(SplitViewController)"}));
    EXPECT_EQ(split->detailViewController(), next.get());
    EXPECT_EQ(detail->parentViewController(), nullptr);
    EXPECT_EQ(next->splitViewController(), split.get());
    EXPECT_EQ(placeOf(*next), (Rect{0, 0, 768, 1004}));
}

// ---- popovers ----------------------------------------------------------------------------

class PopoverTest : public TabletTest {
  public:
    PopoverTest() {
        root = controller("root");
        window->setRootViewController(root);
        content = controller("content");
        popover = std::make_shared<PopoverController>(content);
        popover->setPopoverContentSize({320, 440});
        // The delegate writes through this pointer without testing it, so it has to be set before
        // the popover can call back.
        delegate.log = &log;
        popover->setDelegate(&delegate);
        // Lets the root finish appearing and throws its calls away, so that a test starts with an
        // empty log.
        driver.drain();
        take();
    }
    struct Delegate : PopoverControllerDelegate {
        Names* log = nullptr;
        bool lets = true;
        bool popoverControllerShouldDismissPopover(PopoverController&) override {
            log->push_back("delegate.shouldDismiss");
            return lets;
        }
        void popoverControllerDidDismissPopover(PopoverController&) override {
            log->push_back("delegate.didDismiss");
        }
    };
    Rect panel() const { return popover->popoverView()->frame(); }

    std::shared_ptr<LoggingController> root;
    std::shared_ptr<LoggingController> content;
    PopoverControllerPtr popover;
    Delegate delegate;
};

TEST_F(PopoverTest, OnlyATapOutsideTellsTheDelegate) {
    struct Case {
        const char* what;
        bool delegateLets;
        std::function<void(PopoverTest&)> act;
        Names calls;
        bool visibleAfter;
    };
    const Case cases[] = {
        {"the code dismisses",
         true,
         [](PopoverTest& t) { t.popover->dismissPopoverAnimated(true); },
         {"content.viewWillDisappear(1)", "content.viewDidDisappear(1)"},
         false},
        {"a tap outside",
         true,
         [](PopoverTest& t) {
             // The anchor used below gives a panel from x 10 to 330 and y 173 to 613, so this
             // point lies well outside it.
             t.driver.tap(*t.window, {700, 1000});
         },
         {"delegate.shouldDismiss", "content.viewWillDisappear(1)", "delegate.didDismiss",
          "content.viewDidDisappear(1)"},
         false},
        {"a tap outside the delegate refuses",
         false,
         [](PopoverTest& t) {
             t.driver.tap(*t.window, {700, 1000});
         },
         {"delegate.shouldDismiss"},
         true},
        {"a tap on the panel", true, [](PopoverTest& t) { t.driver.tap(*t.content->view()); }, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delegate.lets = c.delegateLets;
        // Presented without animation and with its calls discarded, so the list compared below
        // holds just what the case's action caused.
        popover->presentPopoverFromRect({100, 100, 40, 40}, *root->view(), PopoverArrowDirectionAny, false);
        take();
        c.act(*this);
        driver.advance(1);
        EXPECT_EQ(take(), c.calls);
        EXPECT_EQ(popover->isPopoverVisible(), c.visibleAfter);
        // Two of the cases leave the popover up. Closing it here lets the next case present
        // afresh, and its calls are dropped with the rest.
        popover->dismissPopoverAnimated(false);
        take();
    }
}

TEST_F(PopoverTest, ThePanelGoesWhereTheAllowedArrowFits) {
    struct Case {
        const char* what;
        Rect anchor;
        unsigned allowed;
        PopoverArrowDirection direction;
        Rect panel;
    };
    // Anchors are in the root view's coordinates, which start 20 points below the interface's top;
    // panels are in the interface's. In the first case the anchor ends at 20 + 100 + 40 = 160, the
    // arrow takes 13, and the panel starts at 173; its x is 320 - 160 = 160. In the third,
    // centring would give 20 - 160 = -140, which is held at the margin of 10.
    const Case cases[] = {
        {"below the rect, centred on it",
         {300, 100, 40, 40},
         PopoverArrowDirectionAny,
         PopoverArrowDirectionUp,
         {160, 173, 320, 440}},
        {"above when below does not fit",
         {300, 900, 40, 40},
         PopoverArrowDirectionAny,
         PopoverArrowDirectionDown,
         {160, 467, 320, 440}},
        {"kept inside the interface",
         {0, 100, 40, 40},
         PopoverArrowDirectionUp,
         PopoverArrowDirectionUp,
         {10, 173, 320, 440}},
        {"to the right with a left arrow",
         {100, 300, 40, 40},
         PopoverArrowDirectionLeft,
         PopoverArrowDirectionLeft,
         {153, 120, 320, 440}},
        {"to the left with a right arrow",
         {700, 300, 40, 40},
         PopoverArrowDirectionRight,
         PopoverArrowDirectionRight,
         {367, 120, 320, 440}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        popover->presentPopoverFromRect(c.anchor, *root->view(), c.allowed, false);
        EXPECT_EQ(popover->popoverArrowDirection(), c.direction);
        EXPECT_EQ(panel(), c.panel);
        popover->dismissPopoverAnimated(false);
    }
    // Once dismissed, the popover has no direction, whatever the last case left.
    EXPECT_EQ(popover->popoverArrowDirection(), PopoverArrowDirectionUnknown);
}

TEST_F(PopoverTest, PresentingAgainAfterATurnMovesItWithoutNewCalls) {
    popover->presentPopoverFromRect({300, 100, 40, 40}, *root->view(), PopoverArrowDirectionUp, true);
    driver.advance(1);
    EXPECT_EQ(take(),
              (Names{"content.viewDidLoad", "content.viewWillAppear(1)", "content.viewDidAppear(1)"}));

    driver.rotate(DeviceOrientation::LandscapeLeft);
    driver.advance(1);
    take();
    popover->presentPopoverFromRect({600, 100, 40, 40}, *root->view(), PopoverArrowDirectionUp, true);
    driver.advance(1);
    EXPECT_TRUE(take().empty()) << "already visible: it only moves";
    // The panel is centred on the new anchor: 600 + 20 - 160 = 460. Its y is the same as for an
    // upright anchor at 100, since the status bar takes 20 points either way up.
    EXPECT_EQ(panel(), (Rect{460, 173, 320, 440}));
    EXPECT_EQ(popover->anchorRect(), (Rect{600, 120, 40, 40}))
        << "in the turned interface's coordinates, status bar included";
}

TEST_F(PopoverTest, FromABarItemItPointsAtTheItemsView) {
    auto nav = std::make_shared<NavigationController>(root);
    auto share = BarButtonItem::withSystemItem(BarButtonSystemItem::Add);
    root->navigationItem().setRightBarButtonItem(share);
    window->setRootViewController(nav);
    driver.drain();
    popover->presentPopoverFromBarButtonItem(*share, PopoverArrowDirectionUp, false);
    ASSERT_TRUE(popover->isPopoverVisible());
    View& item = *share->viewForBar();
    EXPECT_EQ(popover->anchorRect(), item.convertRectToView(item.bounds(), window.get()));
    // The first three terms put the lower edge of the item's view at 57, and the panel starts one
    // arrow length below it.
    EXPECT_EQ(panel().origin.y, 20 + 7 + 30 + PopoverController::kArrowLength);

    // Turned, it points at the item where the bar now has it.
    driver.rotate(DeviceOrientation::LandscapeLeft);
    driver.advance(1);
    // After the turn the anchor is compared in the coordinates of the view that holds the panel,
    // because those turn with the interface.
    EXPECT_EQ(popover->anchorRect(),
              item.convertRectToView(item.bounds(), popover->popoverView()->superview()));
    EXPECT_GT(popover->anchorRect().origin.x, 700) << "at the right end of the turned bar";
    EXPECT_EQ(popover->popoverArrowDirection(), PopoverArrowDirectionUp);
}

}  // namespace
