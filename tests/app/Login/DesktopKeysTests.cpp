// The sign-in's screens at a desktop keyboard: nothing makes room for an
// on-screen keyboard the desktop does not draw, Tab goes from the user name
// to the password and back, the fields' crosses keep the typing where it
// was, and Escape closes the unlock and recovery pages as their close
// buttons do.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "MakerPageTestSupport.h"
#include "app/Login/LoginTestSupport.h"
#include "app/Login/ZPForgotPasswordViewController.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/RecordingWebEngine.h"

namespace pellam::test {
namespace {

using ui::KeyPress;
using ui::UserInterfaceIdiom;

class LoginDesktopKeysTest : public LoginScreenTest {
  protected:
    void settle() { driver_->advance(1.5); }
    double movableY() { return screen()->movableByKeyboardArea().frame().origin.y; }
    double envelopeY() { return screen()->envelopeImageView().frame().origin.y; }
    // Where the credentials rest with no keyboard up.
    static double envelopeRestY(UserInterfaceIdiom idiom) {
        return idiom == UserInterfaceIdiom::Pad ? 84 : 56;
    }
};

struct HeldCase {
    const char* name;
    UserInterfaceIdiom idiom;
    ui::DeviceOrientation held;
};

void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.name;
}

class LoginHardwareKeyboardTest : public LoginDesktopKeysTest,
                                  public ::testing::WithParamInterface<HeldCase> {};

// Every step that moves the credentials out of the simulated keyboard's
// way (see LoginLayoutTests) leaves them where they rest when the keyboard
// is a hardware one.
TEST_P(LoginHardwareKeyboardTest, TheCredentialsStayPut) {
    const HeldCase& c = GetParam();
    showSignIn(c.idiom);
    ui::Keyboard::sharedKeyboard().setHardwareKeyboardAttached(true);
    driver_->setFinishesAnimationsAtOnce(false);
    driver_->rotate(c.held);
    settle();
    ASSERT_TRUE(screen()->usernameField().isFirstResponder());
    EXPECT_EQ(movableY(), 0);
    EXPECT_EQ(envelopeY(), envelopeRestY(c.idiom));

    driver_->key(KeyPress::Key::Return);
    ASSERT_TRUE(screen()->passwordField().isFirstResponder());
    settle();
    EXPECT_EQ(movableY(), 0);
    EXPECT_EQ(envelopeY(), envelopeRestY(c.idiom));

    const ui::Rect bounds = screen()->view()->bounds();
    driver_->tap(*screen()->view(), {4, bounds.height() - 4});
    settle();
    driver_->tap(screen()->usernameField());
    ASSERT_TRUE(screen()->usernameField().isFirstResponder());
    settle();
    EXPECT_EQ(movableY(), 0);
    EXPECT_EQ(envelopeY(), envelopeRestY(c.idiom));
}

INSTANTIATE_TEST_SUITE_P(
    WhereTheSimulatedKeyboardMovesThem, LoginHardwareKeyboardTest,
    ::testing::Values(HeldCase{"phone", UserInterfaceIdiom::Phone, ui::DeviceOrientation::Portrait},
                      HeldCase{"tablet_landscape", UserInterfaceIdiom::Pad,
                               ui::DeviceOrientation::LandscapeLeft}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

TEST_F(LoginDesktopKeysTest, TabMovesBetweenTheUserNameAndThePassword) {
    showSignIn();
    settle();
    ASSERT_TRUE(screen()->usernameField().isFirstResponder());
    driver_->type("alex@pellam.test");
    EXPECT_TRUE(driver_->key(KeyPress::Key::Tab));
    EXPECT_TRUE(screen()->passwordField().isFirstResponder());
    EXPECT_TRUE(driver_->key(KeyPress::Key::Tab));
    EXPECT_TRUE(screen()->usernameField().isFirstResponder()) << "round again";
    EXPECT_TRUE(driver_->key(KeyPress::Key::Tab, KeyPress::Shift));
    EXPECT_TRUE(screen()->passwordField().isFirstResponder());
    driver_->type("secret");
    EXPECT_EQ(screen()->usernameField().text(), "alex@pellam.test");
    EXPECT_EQ(screen()->passwordField().text(), "secret");
}

// The screen takes the focus away on a tap beside the fields; a tap on a
// field's cross is on the field, so the typing goes on there and nothing
// moves.
TEST_F(LoginDesktopKeysTest, TheCrossEmptiesTheFieldAndTheTypingGoesOn) {
    showSignIn();
    driver_->setFinishesAnimationsAtOnce(false);
    settle();
    ui::TextField& user = screen()->usernameField();
    ASSERT_TRUE(user.isFirstResponder());
    driver_->type("wrong@pellam.test");
    settle();
    const double movable = movableY();
    ASSERT_TRUE(user.isClearButtonShown());
    const ui::Rect field = user.bounds();
    driver_->tap(*screen()->view(),
                 user.convertPointToView({field.maxX() - 8, field.midY()}, screen()->view().get()));
    settle();
    EXPECT_EQ(user.text(), "");
    EXPECT_TRUE(user.isFirstResponder());
    EXPECT_EQ(movableY(), movable) << "the credentials jumped";
    driver_->type("alex@pellam.test");
    EXPECT_EQ(user.text(), "alex@pellam.test");
}

}  // namespace
}  // namespace pellam::test

namespace pellam::app {
namespace {

class MakerPageEscapeTest : public test::MakerPageScreenTest {};

TEST_F(MakerPageEscapeTest, EscapeOnTheUnlockPageCancelsAsItsButtonDoes) {
    auto captcha = presentCaptcha();
    ui::RecordingWebEngine::of(*captcha->captchaWebView()).finishLoad();
    EXPECT_TRUE(driver.key(ui::KeyPress::Key::Escape));
    driver.advance(1);
    EXPECT_EQ(captchaDelegate->heard, std::vector<std::string>{"cancel"});
}

// The recovery page has a close button of its own in the bar along its
// top: Escape closes the page as that button does.
TEST_F(MakerPageEscapeTest, EscapeClosesTheRecoveryPage) {
    auto screen = ZPForgotPasswordViewController::create(pages.forgotPasswordURL, "Forgot Password",
                                                         "The password recovery page could not be opened.");
    present(screen, false);
    EXPECT_TRUE(driver.key(ui::KeyPress::Key::Escape));
    driver.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// A failed load's alert over the unlock page: Escape is its Cancel, which
// gives up through the delegate.
TEST_F(MakerPageEscapeTest, EscapeAnswersTheAlertOverThePageFirst) {
    auto captcha = presentCaptcha();
    ui::RecordingWebEngine::of(*captcha->captchaWebView())
        .failLoad({ui::kURLErrorDomain, ui::kURLErrorTimedOut, "timed out"});
    driver.advance(1);
    auto alert = ui::AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(driver.key(ui::KeyPress::Key::Escape));
    driver.advance(1);
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(captchaDelegate->heard, std::vector<std::string>{"cancel"});
    EXPECT_EQ(root->presentedViewController(), captcha->navigationController()) << "one Escape, one answer";
}

}  // namespace
}  // namespace pellam::app
