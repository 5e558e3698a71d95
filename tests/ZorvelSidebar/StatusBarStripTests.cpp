// The status-bar strip: where it lies in each orientation, when it shows,
// and that a tap on it posts ZSStatusBarTapped.
#include <gtest/gtest.h>

#include <numbers>
#include <vector>

#include "SidebarTestSupport.h"
#include "platform/ui/InterfaceRotation.h"

namespace pellam::sidebar::test {
namespace {

// A turned frame comes back through sine and cosine.
void expectNear(const ui::Rect& a, const ui::Rect& b) {
    // In doubles the cosine of pi/2 comes out near 6e-17 instead of 0, so a turned edge can miss
    // its whole number by a hair. 1e-9 lets that through and still catches a misplaced frame.
    EXPECT_NEAR(a.origin.x, b.origin.x, 1e-9);
    EXPECT_NEAR(a.origin.y, b.origin.y, 1e-9);
    EXPECT_NEAR(a.size.width, b.size.width, 1e-9);
    EXPECT_NEAR(a.size.height, b.size.height, 1e-9);
}

// GoogleTest builds a new fixture for each test, so a width set on the strip, or its being shown,
// does not carry over into the next test.
class StatusBarStripTest : public SidebarTest {
  public:
    StatusBarStripTest() { strip = std::make_shared<ZSStatusBar>(ui::Rect{0, 0, 280, 20}); }
    std::shared_ptr<ZSStatusBar> strip;
};

TEST_F(StatusBarStripTest, FramesForEachOrientation) {
    EXPECT_EQ(strip->windowLevel(), ui::kWindowLevelStatusBar + 1);
    EXPECT_TRUE(strip->isHidden()) << "not shown by making";
    // The strip was made with a frame 280 wide, so a result of 320 means that frame does not count
    // as a set width.
    EXPECT_EQ(strip->statusBarWidth(), 320) << "a width never set";
    // The key window is the 320 x 568 screen.
    struct Case {
        ui::InterfaceOrientation orientation;
        ui::Rect frame;
    };
    // On the 320 x 568 screen, upside down gives y = 568 - 20 = 548. In landscape the sides swap
    // to 20 x 320: LandscapeLeft starts at y = 568 - 320 = 248, and LandscapeRight at x = 320 - 20
    // = 300.
    const std::vector<Case> cases{
        {ui::InterfaceOrientation::Portrait, {0, 0, 320, 20}},
        {ui::InterfaceOrientation::PortraitUpsideDown, {0, 548, 320, 20}},
        {ui::InterfaceOrientation::LandscapeLeft, {0, 248, 20, 320}},
        {ui::InterfaceOrientation::LandscapeRight, {300, 0, 20, 320}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(strip->updateStatusBarFrame(c.orientation), c.frame) << static_cast<int>(c.orientation);
    }
    // A new width takes effect on the frame at once, and the frame is the portrait one although
    // the loop last asked for LandscapeRight.
    strip->setStatusBarWidth(280);
    EXPECT_EQ(strip->frame(), (ui::Rect{0, 0, 280, 20}));
    // The start depends on the width as well: 568 - 280 = 288, where the full width gave 248.
    EXPECT_EQ(strip->updateStatusBarFrame(ui::InterfaceOrientation::LandscapeLeft),
              (ui::Rect{0, 288, 20, 280}));
}

TEST_F(StatusBarStripTest, FollowsTheStatusBarThroughATurn) {
    strip->setStatusBarWidth(280);
    // Hidden: placed and turned at once.
    ui::Application::sharedApplication().setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
    expectNear(strip->frame(), {300, 0, 20, 280});
    EXPECT_EQ(strip->transform(), ui::AffineTransform::makeRotation(std::numbers::pi / 2));
    // Shown: it fades out, turns, and fades back in.
    strip->showStatusBar();
    ui::Application::sharedApplication().setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    EXPECT_EQ(strip->alpha(), 0);
    // The turn takes two steps of this length: after the first the strip lies in its new place,
    // still to fade in, and after the second it is opaque again.
    driver.advance(ui::InterfaceRotation::quarterTurnDuration());
    expectNear(strip->frame(), {0, 0, 280, 20});
    EXPECT_TRUE(strip->transform().isIdentity());
    driver.advance(ui::InterfaceRotation::quarterTurnDuration());
    EXPECT_EQ(strip->alpha(), 1);
}

TEST_F(StatusBarStripTest, ShowsOnlyWhileTheStatusBarShows) {
    ui::Application::sharedApplication().setStatusBarHidden(true);
    strip->showStatusBar();
    EXPECT_TRUE(strip->isHidden());
    ui::Application::sharedApplication().setStatusBarHidden(false);
    strip->showStatusBar();
    EXPECT_FALSE(strip->isHidden());
    strip->hide();
    EXPECT_TRUE(strip->isHidden());
}

TEST_F(StatusBarStripTest, ATapPostsOneNotificationWithTheStrip) {
    strip->setStatusBarWidth(280);
    strip->showStatusBar();
    // Comparing the whole list checks two things at once: that there was one notification, and
    // that its object is this strip.
    std::vector<const void*> senders;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        ZSStatusBarTapped, nullptr, [&](const Notification& n) { senders.push_back(n.object); });
    driver.tap(*strip);
    driver.drain();
    // The observer writes to a local by reference, so it has to go before the test returns.
    // Draining first lets a notification still in the queue be counted.
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(senders, (std::vector<const void*>{strip.get()}));
}

}  // namespace
}  // namespace pellam::sidebar::test
