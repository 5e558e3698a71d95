/*
 * Builds the whole tree of sign-in views in code, with fixed positions for a phone or tablet
 * design size. The movable area holds the logo and the authentication area, which in turn holds
 * the table, buttons and spinner; the envelope sits beside the movable area under the root view.
 * The two text fields are returned without a parent. Titles, targets and delegates are left to the
 * screen that calls load.
 */
#include "app/Login/ZPLoginView.h"

namespace pellam::app {

namespace {

using namespace pellam::ui;

// Flexible margins on both sides with a fixed width: a change in the parent's width is split
// between the margins, so a centred view stays centred.
constexpr unsigned kCentred = FlexibleLeftMargin | FlexibleRightMargin;
const Color kInk = Color::rgba8(0x67, 0x00, 0x8a);

// Both fields turn off capitals and correction, because either would alter a user name or password
// while it is typed.
std::shared_ptr<TextField> credentialField() {
    auto field = std::make_shared<TextField>(Rect{0, 0, 280, 44});
    field->setBorderStyle(TextBorderStyle::None);
    field->setContentVerticalAlignment(ContentVerticalAlignment::Center);
    field->setFont(Font::systemFontOfSize(17));
    field->setAutocapitalizationType(TextAutocapitalizationType::None);
    field->setAutocorrectionType(TextAutocorrectionType::No);
    field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    return field;
}

}  // namespace

ZPLoginView ZPLoginView::load(UserInterfaceIdiom idiom) {
    const bool pad = idiom == UserInterfaceIdiom::Pad;
    const Size design = pad ? kPadDesignSize : kPhoneDesignSize;
    // The credential column, centred: the table, the sign-in button and the
    // forgot-password button are as wide as it.
    const double column = pad ? 408 : 288;
    // The phone's column starts at (320 - 288) / 2 = 16, the tablet's at (768 - 408) / 2 = 180.
    const double columnX = (design.width - column) / 2;
    const double centreX = design.width / 2;

    ZPLoginView v;
    v.view = std::make_shared<View>(Rect{0, 0, design.width, design.height});
    v.view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    v.view->setBackgroundColor(Color::white());

    // The height of 372 is where the authentication area ends: it starts at 186 and is 186 high.
    // Changing one of these means changing the others.
    v.movableByKeyboardArea = std::make_shared<View>(Rect{0, 0, design.width, 372});
    v.movableByKeyboardArea->setAutoresizingMask(FlexibleWidth);
    v.view->addSubview(v.movableByKeyboardArea);

    // Not in the movable area: it leaves the screen on a course of its own
    // when the keyboard comes up.
    v.envelopeImageView = std::make_shared<ImageView>(Rect{centreX - 32, 56, 64, 48});
    v.envelopeImageView->setImage(Image::imageNamed(kZPLoginEnvelopeImageName));
    v.envelopeImageView->setContentMode(ContentMode::Center);
    v.envelopeImageView->setAutoresizingMask(kCentred);
    v.view->addSubview(v.envelopeImageView);

    // Half of the width of 200 lies on each side of the centre, so on the phone the logo runs from
    // 60 to 260.
    v.mailLogoImageView = std::make_shared<ImageView>(Rect{centreX - 100, 122, 200, 36});
    v.mailLogoImageView->setImage(Image::imageNamed(kZPLoginMailLogoImageName));
    v.mailLogoImageView->setContentMode(ContentMode::Center);
    v.mailLogoImageView->setAutoresizingMask(kCentred);
    v.movableByKeyboardArea->addSubview(v.mailLogoImageView);

    // Inside, from the top: the table from 0 to 88, the sign-in button from 100 to 144 and the
    // forgot-password button from 156 to 186, with gaps of 12 between them.
    v.authenticationArea = std::make_shared<View>(Rect{columnX, 186, column, 186});
    v.authenticationArea->setAutoresizingMask(kCentred);
    v.movableByKeyboardArea->addSubview(v.authenticationArea);

    // Two rows of 44 points, one for each credential field.
    v.tableView = std::make_shared<TableView>(Rect{0, 0, column, 88});
    v.tableView->setBackgroundColor(Color::white());
    v.authenticationArea->addSubview(v.tableView);

    v.loginButton = Button::buttonWithType(ButtonType::Custom);
    v.loginButton->setFrame({0, 100, column, 44});
    v.loginButton->setBackgroundImage(Image::imageNamed(kZPLoginButtonImageName), ControlStateNormal);
    v.loginButton->setBackgroundImage(Image::imageNamed(kZPLoginButtonDisabledImageName),
                                      ControlStateDisabled);
    v.loginButton->setTitleColor(Color::white(), ControlStateNormal);
    v.loginButton->setTitleColor(Color::gray(1, 0.8), ControlStateDisabled);
    v.loginButton->titleLabel().setFont(Font::boldSystemFontOfSize(17));
    v.authenticationArea->addSubview(v.loginButton);

    v.activityIndicatorView = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::White);
    v.activityIndicatorView->setHidesWhenStopped(true);
    // The spinner keeps the size it was made with. One of 20 by 20 lands on the phone at x = 288 -
    // 20 - 8 = 260 and y = 100 + 12 = 112, near the button's right end. It is added after the
    // button, so it draws on top of it.
    const Size spinner = v.activityIndicatorView->frame().size;
    v.activityIndicatorView->setFrame(
        {column - spinner.width - 8, 100 + (44 - spinner.height) / 2, spinner.width, spinner.height});
    v.authenticationArea->addSubview(v.activityIndicatorView);

    v.forgotPasswordButton = Button::buttonWithType(ButtonType::Custom);
    v.forgotPasswordButton->setFrame({0, 156, column, 30});
    v.forgotPasswordButton->setTitleColor(kInk, ControlStateNormal);
    v.forgotPasswordButton->setTitleColor(kInk.withAlpha(0.5), ControlStateHighlighted);
    v.forgotPasswordButton->titleLabel().setFont(Font::systemFontOfSize(15));
    v.authenticationArea->addSubview(v.forgotPasswordButton);

    v.usernameField = credentialField();
    v.usernameField->setKeyboardType(KeyboardType::EmailAddress);
    v.usernameField->setReturnKeyType(ReturnKeyType::Next);
    v.passwordField = credentialField();
    // Hides the typed characters. The return keys set here match textFieldShouldReturn in the
    // controller, where the name field moves on and the password field signs in.
    v.passwordField->setSecureTextEntry(true);
    v.passwordField->setReturnKeyType(ReturnKeyType::Go);
    return v;
}

}  // namespace pellam::app
