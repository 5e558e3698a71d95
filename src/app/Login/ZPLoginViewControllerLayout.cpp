// The sign-in screen's look: the two-row credential table, the tablet's
// arrangement, the turns it allows, and how it makes room for the keyboard.
#include "app/Common/ZPUILayout.h"
#include "app/Login/ZPLoginViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TableViewCell.h"

namespace pellam::app {

namespace {

using ui::isPad;

// Either way up counts as portrait, so willRotateToInterfaceOrientation can tell a half turn from
// a quarter turn.
bool isPortrait(ui::InterfaceOrientation orientation) {
    return orientation == ui::InterfaceOrientation::Portrait ||
           orientation == ui::InterfaceOrientation::PortraitUpsideDown;
}

// Changes the top edge alone. The x that applyPadArrangement gave a view therefore survives the
// moves made for the keyboard.
void moveToY(ui::View& view, double y) {
    ZPUIHelper::moveView(view, {view.frame().origin.x, y});
}

}  // namespace

// ---- the credential table ---------------------------------------------------------------------

std::optional<double> ZPLoginViewController::heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) {
    // Two tablet rows of 49 make 98, the height applyPadArrangement gives the table. Change the
    // two together.
    return isPad() ? 49 : 44;
}

ui::TableViewCellPtr ZPLoginViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                  ui::IndexPath indexPath) {
    static const std::string kIdentifier = "Cell";
    auto cell = table.dequeueReusableCellWithIdentifier(kIdentifier);
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1, kIdentifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    }
    // Runs for new and reused cells alike, so a reused cell is filled again for the row it now
    // stands for.
    setupCell(*cell, indexPath);
    return cell;
}

void ZPLoginViewController::setupCell(ui::TableViewCell& cell, ui::IndexPath indexPath) {
    // Only rows 0 and 1 of section 0 hold a field; a cell for another index path is left as it
    // came.
    if (indexPath.section != 0 || indexPath.row > 1) return;
    auto& bundle = Bundle::main();
    // The cell takes the screen's own field rather than a new one, so hideKeyboard and the other
    // methods keep working on the same object however often the table asks for the row.
    const auto& field = indexPath.row == 0 ? v_.usernameField : v_.passwordField;
    field->setPlaceholder(
        bundle.localizedString(indexPath.row == 0 ? "kUsernameGhostText" : "kPasswordGhostText"));
    field->setAccessibilityLabel(bundle.localizedString(indexPath.row == 0 ? "kUsernameAccessibilityLabel"
                                                                           : "kPasswordAccessibilityLabel"));
    ui::Rect frame = cell.contentView().frame();
    const double inset = isPad() ? 14 : 8;
    const double narrower = isPad() ? 24 : 8;
    // Example for a content view that starts at 0: on a phone 320 wide, the field runs from 8 to
    // 320 (8 + 312); on a tablet 408 wide, from 14 to 398 (14 + 384).
    frame.origin.x += inset;
    frame.size.width -= narrower;
    field->setFrame(frame);
    // The frame above fits the content view's size at this moment; the mask lets the field follow
    // if the cell is resized later.
    field->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    cell.contentView().addSubview(field);
    cell.setBackgroundColor(ui::Color::white());
}

// ---- the keyboard -----------------------------------------------------------------------------

void ZPLoginViewController::setTapRecognizer() {
    // The screen owns the recognizer, which owns this closure. A strong pointer here would close
    // the circle and keep the screen alive.
    std::weak_ptr<ZPLoginViewController> weak = self();
    tapRecognizer_ = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        auto screen = weak.lock();
        if (screen && recognizer.state() == ui::GestureState::Recognized) screen->hideKeyboard();
    });
    // The buttons and the fields still get their taps.
    tapRecognizer_->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(tapRecognizer_);
}

// Gives up focus on both fields without asking which one has it, so callers need not know.
void ZPLoginViewController::hideKeyboard() {
    usernameField().resignFirstResponder();
    passwordField().resignFirstResponder();
}

// Moves the form and the envelope up only when the keyboard would not fit below the form. Example
// on a phone: view 480 high, form 300, keyboard 216. Free space is 180, which is 36 short, so both
// views go to -88. With a form of 400 the shortfall is 136, more than 100, so the form goes to
// -119 and the envelope stays at -88.
void ZPLoginViewController::keyboardWillShow(const Notification& notification) {
    // The pointer form of any_cast gives null for another payload type instead of throwing, and
    // such a notification is ignored.
    const auto* info = std::any_cast<ui::KeyboardInfo>(&notification.userInfo);
    if (!info) return;
    // Taken from heights, not from the form's present position, so the answer is the same when the
    // form has already been moved up.
    const double free = view()->bounds().height() - movableByKeyboardArea().bounds().height();
    // The keyboard's frame is the screen's, which stays portrait: on a
    // landscape interface its height is the frame's width.
    const double keyboard =
        ui::isLandscape(interfaceOrientation()) ? info->frameEnd.width() : info->frameEnd.height();
    // The keyboard fits. An earlier, taller one may have left the views raised, so they are put
    // back rather than left alone.
    if (free >= keyboard) {
        restoreViewPositions();
        return;
    }
    // These are absolute positions, not distances. A second notification while the keyboard is up
    // lands on the same place instead of pushing the views further.
    double movableY = -136;
    double envelopeY = -152;
    if (!isPad()) {
        envelopeY = -88;
        movableY = free - keyboard < -100 ? -119 : -88;
    }
    ui::View::animateWithDuration(kZPLoginKeyboardAnimationDuration, [this, movableY, envelopeY] {
        moveToY(movableByKeyboardArea(), movableY);
        moveToY(envelopeImageView(), envelopeY);
    });
}

void ZPLoginViewController::keyboardDidHide() {
    // The focus only went from one field to the other: the keyboard stays.
    if (usernameField().isFirstResponder() || passwordField().isFirstResponder()) return;
    restoreViewPositions();
}

// The resting positions. The tablet's 84 is also set in applyPadArrangement and must stay equal to
// it, or the envelope would come back to a different place after the keyboard goes.
void ZPLoginViewController::restoreViewPositions() {
    ui::View::animateWithDuration(kZPLoginKeyboardAnimationDuration, [this] {
        moveToY(movableByKeyboardArea(), 0);
        moveToY(envelopeImageView(), isPad() ? 84 : 56);
    });
}

// ---- the tablet's arrangement --------------------------------------------------------------------

// The 408-point column in the middle of the screen. The table and the
// forgot-password button sit in the authentication area, which itself is
// placed at the column's left edge: inside it they start at 0.
void ZPLoginViewController::applyPadArrangement() {
    // Half the view less half the column: a view 768 wide gives 384 - 204 = 180, one 1024 wide
    // gives 308.
    const double columnX = view()->frame().width() / 2 - kZPLoginPadColumnWidth / 2;
    const ui::Font font{kZPLoginPadFieldFontName, kZPLoginPadFieldFontSize};
    usernameField().setFont(font);
    passwordField().setFont(font);
    envelopeImageView().setImage(ui::Image::imageNamed("envelope-icon~ipad"));
    mailLogoImageView().setImage(ui::Image::imageNamed("signin-icn-logo~ipad"));
    moveToY(envelopeImageView(), 84);
    moveToY(mailLogoImageView(), 168);

    auto& table = tableView();
    table.setFrame({0, 0, kZPLoginPadColumnWidth, table.frame().height()});
    auto& button = loginButton();
    const auto active = ui::Image::imageNamed("btn-sign-in-active~ipad");
    // The three enabled states share one image, so only the disabled button looks different.
    for (const unsigned state :
         {ui::ControlStateNormal, ui::ControlStateHighlighted, ui::ControlStateSelected})
        button.setBackgroundImage(active, state);
    button.setBackgroundImage(ui::Image::imageNamed("btn-sign-in~ipad"), ui::ControlStateDisabled);
    moveToY(button, 124);
    auto& forgot = forgotPasswordButton();
    forgot.setFrame({0, button.frame().maxY() + 42, kZPLoginPadColumnWidth, forgot.frame().height()});
    ZPUIHelper::resizeView(table, {table.frame().width(), 98});
    // The button's final place. The area's height is read from its lower edge further down, so
    // this move has to come first.
    moveToY(forgot, 210);

    auto& area = authenticationArea();
    ZPUIHelper::moveView(area, {columnX, 252});
    button.setFrame({area.frame().width() / 2 - kZPLoginPadButtonWidth / 2, button.frame().origin.y,
                     kZPLoginPadButtonWidth, kZPLoginPadButtonHeight});
    // Heights build from the inside out: a forgot-password button 30 high ends at 240, which
    // becomes the area's height.
    ZPUIHelper::resizeView(area, {table.frame().width(), forgot.frame().maxY()});
    auto& spinner = activityIndicatorView();
    const ui::Rect b = button.frame();
    const ui::Size s = spinner.frame().size;
    // Needs the button's final frame. The spinner ends 8 points before the button's right edge and
    // is centred on its height.
    ZPUIHelper::moveView(spinner,
                         {b.origin.x + b.width() - s.width - 8, b.origin.y + (b.height() - s.height) / 2});
    auto& movable = movableByKeyboardArea();
    // With an area 240 high placed at 252, this area becomes 492 high. keyboardWillShow subtracts
    // that height to find the free space, so it must be set last.
    ZPUIHelper::resizeView(movable, {movable.frame().width(), area.frame().maxY()});
}

// ---- turning ----------------------------------------------------------------------------------

unsigned ZPLoginViewController::supportedInterfaceOrientations() {
    return isPad() ? ui::InterfaceOrientationMaskAll : ui::InterfaceOrientationMaskPortrait;
}

bool ZPLoginViewController::shouldAutorotate() {
    return isPad();
}

void ZPLoginViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double) {
    const auto current = interfaceOrientation();
    // The turn has not happened yet, so interfaceOrientation() still gives the old side. A half
    // turn keeps width and height, and needs no new frame.
    if (isPortrait(current) == isPortrait(orientation) || !backgroundLayer_) return;
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    // Relies on the screen's bounds staying portrait through a turn: 768 by 1024 is used as it is
    // for portrait and swapped to 1024 by 768 for landscape.
    backgroundLayer_->setFrame(isPortrait(orientation) ? ui::Rect{0, 0, screen.width(), screen.height()}
                                                       : ui::Rect{0, 0, screen.height(), screen.width()});
}

}  // namespace pellam::app
