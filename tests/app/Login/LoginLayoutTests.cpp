// The sign-in screen's look on a phone and on a tablet: where its views go,
// the turns it allows, and how it makes room for the keyboard.
#include <gtest/gtest.h>

#include "app/Login/LoginTestSupport.h"
#include "app/Login/ZPForgotPasswordViewController.h"
#include "platform/ui/InterfaceRotation.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TableViewCell.h"

namespace pellam::test {
namespace {

using ui::InterfaceOrientation;
using ui::Rect;
using ui::UserInterfaceIdiom;

class LoginLayoutTest : public LoginScreenTest {
  protected:
    // Lets every animation and keyboard slide under way end.
    void settle() { driver_->advance(1.5); }
    double movableY() { return screen()->movableByKeyboardArea().frame().origin.y; }
    double envelopeY() { return screen()->envelopeImageView().frame().origin.y; }
    ui::TableViewCell* cell(int row) { return screen()->tableView().cellForRowAtIndexPath({0, row}); }
};

// ---- making room for the keyboard -----------------------------------------------------------------

struct KeyboardCase {
    const char* name;
    UserInterfaceIdiom idiom;
    std::optional<ui::Size> screenSize;
    ui::DeviceOrientation held;
    // Where the movable area and the envelope go while the keyboard is up.
    double movableY;
    double envelopeY;
    // Where they rest without it.
    double envelopeRestY;
};

void PrintTo(const KeyboardCase& c, std::ostream* os) {
    *os << c.name;
}

class LoginKeyboardTest : public LoginLayoutTest, public ::testing::WithParamInterface<KeyboardCase> {};

TEST_P(LoginKeyboardTest, TheCredentialsMoveOutOfTheKeyboardsWayAndBack) {
    const auto& c = GetParam();
    showSignIn(c.idiom, c.screenSize);
    driver_->setFinishesAnimationsAtOnce(false);
    driver_->rotate(c.held);
    // A second after it shows, the screen gives the user name the focus,
    // and the keyboard comes up.
    settle();
    ASSERT_TRUE(screen()->usernameField().isFirstResponder());
    EXPECT_EQ(movableY(), c.movableY);
    EXPECT_EQ(envelopeY(), c.envelopeY);
    // Whatever moved, the password field is above the keyboard.
    const Rect keyboard = ui::Keyboard::sharedKeyboard().frame();
    const auto& window = *screen()->view()->window();
    const Rect field =
        screen()->passwordField().convertRectToView(screen()->passwordField().bounds(), &window);
    EXPECT_FALSE(field.intersects(keyboard)) << "the password field is under the keyboard";

    // The focus going over to the password keeps the keyboard and the places.
    driver_->key(ui::KeyPress::Key::Return);
    ASSERT_TRUE(screen()->passwordField().isFirstResponder());
    settle();
    EXPECT_EQ(movableY(), c.movableY);

    // A tap beside the fields puts the keyboard away and the views back.
    const Rect bounds = screen()->view()->bounds();
    driver_->tap(*screen()->view(), {4, bounds.height() - 4});
    EXPECT_FALSE(screen()->passwordField().isFirstResponder());
    settle();
    EXPECT_EQ(movableY(), 0);
    EXPECT_EQ(envelopeY(), c.envelopeRestY);

    // A tap on a field gives it the focus: the screen's own tap recogniser,
    // which takes the focus away, must not win.
    driver_->tap(screen()->usernameField());
    EXPECT_TRUE(screen()->usernameField().isFirstResponder());
    settle();
    EXPECT_EQ(movableY(), c.movableY);
}

INSTANTIATE_TEST_SUITE_P(IdiomsAndOrientations, LoginKeyboardTest,
                         ::testing::Values(
                             // 548 points of view, 372 of them the movable area: 176 left over for
                             // a keyboard of 216, 40 short.
                             KeyboardCase{"phone", UserInterfaceIdiom::Phone, std::nullopt,
                                          ui::DeviceOrientation::Portrait, -88, -88, 56},
                             // 460 points: 128 short, so the area goes further.
                             KeyboardCase{"short_phone", UserInterfaceIdiom::Phone, ui::Size{320, 480},
                                          ui::DeviceOrientation::Portrait, -119, -88, 56},
                             // A phone stays upright.
                             KeyboardCase{"phone_held_sideways", UserInterfaceIdiom::Phone, std::nullopt,
                                          ui::DeviceOrientation::LandscapeLeft, -88, -88, 56},
                             // 1004 points with a 492-point area: room for a 264-point keyboard.
                             KeyboardCase{"tablet", UserInterfaceIdiom::Pad, std::nullopt,
                                          ui::DeviceOrientation::Portrait, 0, 84, 84},
                             // 748 points: 256 left over for a 352-point keyboard, read from the
                             // width of its frame on the upright screen.
                             KeyboardCase{"tablet_landscape", UserInterfaceIdiom::Pad, std::nullopt,
                                          ui::DeviceOrientation::LandscapeLeft, -136, -152, 84},
                             KeyboardCase{"tablet_landscape_other_way", UserInterfaceIdiom::Pad, std::nullopt,
                                          ui::DeviceOrientation::LandscapeRight, -136, -152, 84}),
                         [](const ::testing::TestParamInfo<KeyboardCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- the tablet ------------------------------------------------------------------------------------

TEST_F(LoginLayoutTest, TheTabletShowsACentredColumnOnceAndKeepsItCentredWhenTurned) {
    showSignIn(UserInterfaceIdiom::Pad);
    auto shown = screen();
    EXPECT_TRUE(shown->isUIAdjusted());
    // 768 points wide: the 408-point column starts at 180.
    EXPECT_EQ(shown->authenticationArea().frame(), (Rect{180, 252, 408, 240}));
    EXPECT_EQ(shown->tableView().frame(), (Rect{0, 0, 408, 98}));
    EXPECT_EQ(shown->loginButton().frame(), (Rect{75, 124, 258, 48}));
    EXPECT_EQ(shown->forgotPasswordButton().frame(), (Rect{0, 210, 408, 30}));
    const Rect spinner = shown->activityIndicatorView().frame();
    EXPECT_EQ(spinner.maxX(), 75 + 258 - 8);
    EXPECT_EQ(spinner.midY(), 124 + 24);
    EXPECT_EQ(shown->movableByKeyboardArea().frame(), (Rect{0, 0, 768, 492}));
    EXPECT_EQ(shown->envelopeImageView().frame().origin.y, 84);
    EXPECT_EQ(shown->mailLogoImageView().frame().origin.y, 168);
    EXPECT_EQ(shown->envelopeImageView().image()->name, "envelope-icon~ipad");
    EXPECT_EQ(shown->mailLogoImageView().image()->name, "signin-icn-logo~ipad");
    EXPECT_EQ(shown->loginButton().backgroundImageForState(ui::ControlStateNormal)->name,
              "btn-sign-in-active~ipad");
    EXPECT_EQ(shown->loginButton().backgroundImageForState(ui::ControlStateDisabled)->name,
              "btn-sign-in~ipad");
    EXPECT_EQ(shown->usernameField().font(), (ui::Font{"Helvetica Neue", 18}));
    EXPECT_EQ(shown->passwordField().font(), (ui::Font{"Helvetica Neue", 18}));
    ASSERT_TRUE(cell(1));
    EXPECT_EQ(cell(1)->frame().height(), 49);
    EXPECT_EQ(shown->passwordField().frame(), (Rect{14, 0, cell(1)->contentView().frame().width() - 24, 49}));

    // Another appearance (after the recovery page) moves nothing again.
    const Rect area = shown->authenticationArea().frame();
    const Rect table = shown->tableView().frame();
    driver_->tap(shown->forgotPasswordButton());
    ASSERT_TRUE(runUntil([&] { return shown->presentedViewController() != nullptr; }));
    shown->dismissViewControllerAnimated(false);
    ASSERT_TRUE(runUntil([&] { return shown->appearState() == ui::ViewController::AppearState::Appeared; }));
    EXPECT_EQ(shown->authenticationArea().frame(), area);
    EXPECT_EQ(shown->tableView().frame(), table);

    // Turned, the column stays in the middle of the wider view.
    driver_->rotate(ui::DeviceOrientation::LandscapeLeft);
    driver_->advance(1);
    EXPECT_EQ(shown->authenticationArea().frame(), (Rect{1024.0 / 2 - 204, 252, 408, 240}));
    EXPECT_EQ(shown->envelopeImageView().frame().midX(), 512);
}

TEST_F(LoginLayoutTest, ThePhoneKeepsItsOwnPlacesAndStaysUpright) {
    showSignIn(UserInterfaceIdiom::Phone);
    auto shown = screen();
    EXPECT_FALSE(shown->isUIAdjusted());
    EXPECT_EQ(shown->supportedInterfaceOrientations(), ui::InterfaceOrientationMaskPortrait);
    ASSERT_TRUE(cell(0));
    EXPECT_EQ(cell(0)->frame().height(), 44);
    EXPECT_EQ(shown->usernameField().frame(), (Rect{8, 0, cell(0)->contentView().frame().width() - 8, 44}));
    EXPECT_EQ(shown->usernameField().placeholder(), localized("kUsernameGhostText"));
    EXPECT_EQ(shown->passwordField().accessibilityLabel(), localized("kPasswordAccessibilityLabel"));
    EXPECT_TRUE(shown->passwordField().isSecureTextEntry());
    driver_->rotate(ui::DeviceOrientation::LandscapeLeft);
    driver_->advance(1);
    EXPECT_EQ(ui::Application::sharedApplication().statusBarOrientation(), InterfaceOrientation::Portrait);
    EXPECT_EQ(shown->backgroundLayer()->frame(), shown->view()->bounds());
}

TEST_F(LoginLayoutTest, TheBackgroundFollowsTurnsBetweenPortraitAndLandscapeOnly) {
    showSignIn(UserInterfaceIdiom::Pad);
    auto shown = screen();
    const auto& layer = shown->backgroundLayer();
    ASSERT_TRUE(layer);
    EXPECT_EQ(shown->view()->layer().sublayers().front(), layer) << "not at the back";
    EXPECT_EQ(layer->frame(), shown->view()->bounds());
    const ui::Color tint{250 / 255.0, 250 / 255.0, 252 / 255.0, 1};
    EXPECT_EQ(layer->colors(), (std::vector<ui::Color>{tint, tint}));

    struct Case {
        ui::DeviceOrientation to;
        Rect frame;
    };
    const Case cases[] = {
        {ui::DeviceOrientation::LandscapeLeft, {0, 0, 1024, 768}},
        {ui::DeviceOrientation::LandscapeRight, {0, 0, 1024, 768}},
        {ui::DeviceOrientation::Portrait, {0, 0, 768, 1024}},
    };
    for (const auto& c : cases) {
        driver_->rotate(c.to);
        driver_->advance(1);
        EXPECT_EQ(layer->frame(), c.frame) << static_cast<int>(c.to);
    }
    // Upside down from portrait is no change of shape: the frame is left.
    layer->setFrame({0, 0, 1, 1});
    driver_->rotate(ui::DeviceOrientation::PortraitUpsideDown);
    driver_->advance(1);
    EXPECT_EQ(ui::Application::sharedApplication().statusBarOrientation(),
              InterfaceOrientation::PortraitUpsideDown);
    EXPECT_EQ(layer->frame(), (Rect{0, 0, 1, 1}));
}

TEST_F(LoginLayoutTest, TheUserNameTakesTheFocusASecondAfterTheScreenShowsUnlessAFieldHasIt) {
    showSignIn();
    EXPECT_FALSE(screen()->usernameField().isFirstResponder());
    driver_->advance(1.1);
    EXPECT_TRUE(screen()->usernameField().isFirstResponder());

    // Again when it shows again (after the recovery page), now with the
    // password chosen first: that focus stays.
    driver_->tap(screen()->forgotPasswordButton());
    ASSERT_TRUE(runUntil([&] { return screen()->presentedViewController() != nullptr; }));
    screen()->dismissViewControllerAnimated(false);
    ASSERT_TRUE(
        runUntil([&] { return screen()->appearState() == ui::ViewController::AppearState::Appeared; }));
    screen()->passwordField().becomeFirstResponder();
    driver_->advance(1.1);
    EXPECT_TRUE(screen()->passwordField().isFirstResponder());
}

}  // namespace
}  // namespace pellam::test
