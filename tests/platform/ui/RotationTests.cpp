/*
 * Turns a simulated device and checks what the view controllers are asked and told, and where the
 * views end up. Controllers write their callbacks to a shared log, and take() hands over what has
 * gathered and empties it, so each step is compared on its own. A turn starts with rotate() and
 * finishes when the driver's clock is advanced past its duration. Device and interface orientation
 * are tracked apart, because the device may turn while the interface refuses.
 */
#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "platform/ui/InterfaceRotation.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

class RotationTest : public ControllerTest {
  public:
    // Builds a navigation controller over one plain controller, then lets the queued work run and
    // throws away the calls made while the screen appeared, so a test's log starts empty.
    explicit RotationTest(UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone) : ControllerTest(idiom) {
        top = controller("top");
        nav = std::make_shared<LoggingNavigation>("nav", log, top);
        window->setRootViewController(nav);
        driver.drain();
        take();
    }
    InterfaceOrientation interface() const { return Application::sharedApplication().statusBarOrientation(); }

    std::shared_ptr<LoggingController> top;
    std::shared_ptr<LoggingNavigation> nav;
};

class TabletRotationTest : public RotationTest {
  public:
    // Same tree on the tablet idiom, where screen size, turn times and sheet presentation differ.
    TabletRotationTest() : RotationTest(UserInterfaceIdiom::Pad) {}
};

// The platform asks the window's root controller, here the navigation
// controller, and not its top controller: a navigation controller answers
// for itself (subclass it to answer otherwise). The callbacks then reach
// every controller on screen, parents first; layout comes between
// willRotate and willAnimateRotation, and didRotate when the turn ends.
TEST_F(RotationTest, ATurnAsksTheRootAndCallsEveryControllerOnScreenInThePlatformsOrder) {
    // Layout logging is switched on for this test to show where layout falls in the sequence; the
    // other lists of calls leave it out.
    nav->logsLayout = true;
    top->logsLayout = true;
    driver.rotate(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(
        take(),
        (Names{"nav.shouldAutorotate", "nav.supportedInterfaceOrientations",
               "nav.shouldAutorotateTo(landscapeRight)", "nav.willRotate(landscapeRight, 0.3, was portrait)",
               "top.willRotate(landscapeRight, 0.3, was portrait)", "nav.viewWillLayoutSubviews",
               "nav.viewDidLayoutSubviews", "top.viewWillLayoutSubviews", "top.viewDidLayoutSubviews",
               "nav.willAnimateRotation(landscapeRight)", "top.willAnimateRotation(landscapeRight)"}))
        << joined(log);
    // Device and interface name opposite sides: a device turned to LandscapeLeft gives an
    // interface of LandscapeRight. The new value holds before the animation has run.
    EXPECT_EQ(interface(), InterfaceOrientation::LandscapeRight);
    // The clock has not moved since the turn began, so didRotateFrom is still to come; a full
    // quarter turn brings it.
    driver.advance(InterfaceRotation::quarterTurnDuration());
    EXPECT_EQ(take(), (Names{"nav.didRotateFrom(portrait)", "top.didRotateFrom(portrait)"}));
}

TEST_F(RotationTest, AnyQuestionAnsweredNoKeepsTheInterfaceAndStopsTheQuestions) {
    struct Case {
        const char* what;
        bool autorotates;
        unsigned supported;
        bool turnsTo;
        Names asked;
    };
    // Each case fails one question later than the one before, so the expected list grows by one
    // name: the first "no" ends the asking.
    const Case cases[] = {
        {"should not autorotate", false, InterfaceOrientationMaskAll, true, {"nav.shouldAutorotate"}},
        {"portrait only",
         true,
         InterfaceOrientationMaskPortrait,
         true,
         {"nav.shouldAutorotate", "nav.supportedInterfaceOrientations"}},
        {"not to this one",
         true,
         InterfaceOrientationMaskAll,
         false,
         {"nav.shouldAutorotate", "nav.supportedInterfaceOrientations",
          "nav.shouldAutorotateTo(landscapeLeft)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nav->autorotates = c.autorotates;
        nav->supported = c.supported;
        nav->turnsTo = c.turnsTo;
        driver.rotate(DeviceOrientation::LandscapeRight);
        driver.advance(1);
        EXPECT_EQ(take(), c.asked);
        EXPECT_EQ(Device::currentDevice().orientation(), DeviceOrientation::LandscapeRight)
            << "the device turns";
        EXPECT_EQ(interface(), InterfaceOrientation::Portrait) << "the interface does not";
        // 548 is the 568 points of the window less 20 for the status bar, unchanged by the refused
        // turn.
        EXPECT_EQ(nav->view()->bounds().size, (Size{320, 548}));
        // Puts the device back so the next case starts upright, and drops what that logs.
        driver.rotate(DeviceOrientation::Portrait);
        take();
    }
}

TEST_F(RotationTest, OrientationsTheInterfaceCannotTakeAskNothing) {
    for (DeviceOrientation o :
         {DeviceOrientation::FaceUp, DeviceOrientation::FaceDown, DeviceOrientation::Unknown}) {
        driver.rotate(o);
        EXPECT_TRUE(take().empty());
        EXPECT_EQ(interface(), InterfaceOrientation::Portrait);
    }
}

TEST_F(RotationTest, TheRootViewTurnsInsideTheUprightWindowAndTheBarsThin) {
    driver.rotate(DeviceOrientation::LandscapeLeft);
    driver.advance(1);
    View& root = *nav->view();
    // Bounds are in the interface's own axes: 568 along the long side, and 320 less the 20 of the
    // status bar across.
    EXPECT_EQ(root.bounds().size, (Size{568, 300}));
    // The frame is the same view seen from the upright window, so width and height change places.
    EXPECT_EQ(root.frame(), (Rect{0, 0, 300, 568})) << "the window less the status bar, now along its right";
    EXPECT_EQ(window->frame(), (Rect{0, 0, 320, 568}));
    EXPECT_EQ(root.convertPointToView({0, 0}, window.get()), (Point{300, 0}))
        << "the interface's top left is at the right of the upright screen";
    EXPECT_EQ(nav->navigationBar().frame(), (Rect{0, 0, 568, 32})) << "a phone's bars are thinner sideways";
    // The bar takes 32 of the 300 points, which leaves 268 for the content.
    EXPECT_EQ(top->view()->frame(), (Rect{0, 0, 568, 268}));

    driver.rotate(DeviceOrientation::Portrait);
    driver.advance(1);
    EXPECT_EQ(root.frame(), (Rect{0, 20, 320, 548}));
    EXPECT_EQ(root.bounds().size, (Size{320, 548}));
    // Coming back must remove the rotation altogether, not leave one that merely looks upright.
    EXPECT_TRUE(root.transform().isIdentity());
    EXPECT_EQ(nav->navigationBar().frame(), (Rect{0, 0, 320, 44}));
}

TEST_F(RotationTest, AFullScreenPresentationIsInChargeAndTheCoveredRootHearsNothing) {
    auto presented = controller("presented");
    nav->presentViewController(presented, false);
    // Drops the calls made by presenting, so what follows comes from the turn alone.
    take();
    driver.rotate(DeviceOrientation::LandscapeLeft);
    driver.advance(1);
    EXPECT_EQ(take(),
              (Names{"presented.shouldAutorotate", "presented.supportedInterfaceOrientations",
                     "presented.shouldAutorotateTo(landscapeRight)",
                     "presented.willRotate(landscapeRight, 0.3, was portrait)",
                     "presented.willAnimateRotation(landscapeRight)", "presented.didRotateFrom(portrait)"}));
    EXPECT_EQ(presented->view()->bounds().size, (Size{568, 300}));

    presented->dismissViewControllerAnimated(false);
    // The covered root got no callbacks, yet its view has to match the interface by the time it
    // shows again.
    EXPECT_EQ(nav->view()->bounds().size, (Size{568, 300})) << "the root comes back turned";
}

TEST_F(TabletRotationTest, AHalfTurnTakesTwiceAQuarterAndSheetsStayCentred) {
    auto sheet = controller("sheet");
    sheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    nav->presentViewController(sheet, false);
    take();
    driver.rotate(DeviceOrientation::PortraitUpsideDown);
    // The first three entries are the questions, so index 3 is the first willRotate; it comes from
    // nav and gives 0.8 seconds for the half turn.
    EXPECT_EQ(take().at(3), "nav.willRotate(upsideDown, 0.8, was portrait)")
        << "the sheet leaves it to the root";
    driver.advance(1);
    driver.rotate(DeviceOrientation::LandscapeLeft);
    driver.advance(1);
    take();
    // In a 1024 by 768 interface, (1024 − 540) / 2 is 242 and (768 − 620) / 2 is 74.
    EXPECT_EQ(sheet->view()->frame(), (Rect{242, 74, 540, 620})) << "centred in the turned interface";
}

}  // namespace
