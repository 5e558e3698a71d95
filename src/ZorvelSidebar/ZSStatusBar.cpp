/*
 * Posts ZSStatusBarTapped when the strip is tapped and keeps the strip lying along the status bar
 * as the interface turns. A change of the status bar's frame reaches didRotateScreen, which places
 * a hidden strip at once and a visible one behind a fade. Both ways end in rotateStatusBar, which
 * sets the transform and then the frame that updateStatusBarFrame works out from the stored width.
 */
#include "ZorvelSidebar/ZSStatusBar.h"

#include <numbers>

#include "platform/ui/Application.h"
#include "platform/ui/InterfaceRotation.h"
#include "platform/ui/MainThread.h"

namespace pellam::sidebar {

using ui::InterfaceOrientation;

ZSStatusBar::ZSStatusBar(const ui::Rect& frame) : ui::Window(frame) {
    setWindowLevel(ui::kWindowLevelStatusBar + 1);
    setAutoresizingMask(ui::FlexibleWidth);
    setBackgroundColor(ui::Color::clear());
    tap_ = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& r) {
        if (r.state() == ui::GestureState::Recognized) statusBarTapped();
    });
    addGestureRecognizer(tap_);
    // Only the frame's change matters: the will-change needs nothing.
    didChangeFrame_ = NotificationCenter::defaultCenter().addObserver(
        ui::kApplicationDidChangeStatusBarFrameNotification, nullptr,
        [this](const Notification&) { didRotateScreen(); });
}

ZSStatusBar::~ZSStatusBar() {
    // The handler captured `this`, so the observer must go before the object does, or a later
    // frame change would call into a destroyed strip.
    NotificationCenter::defaultCenter().removeObserver(didChangeFrame_);
}

double ZSStatusBar::statusBarWidth() const {
    // Zero stands for "not set", so a width explicitly set to 0 also reads back as 320.
    return statusBarWidth_ == 0 ? kDefaultWidth : statusBarWidth_;
}

void ZSStatusBar::setStatusBarWidth(double width) {
    PELLAM_UI_CHECK_MAIN("the status-bar strip");
    statusBarWidth_ = static_cast<float>(width);
    setFrame(updateStatusBarFrame(ui::Application::sharedApplication().statusBarOrientation()));
}

ui::Rect ZSStatusBar::updateStatusBarFrame(InterfaceOrientation orientation) const {
    const ui::Window* key = ui::Application::sharedApplication().keyWindow();
    // If the strip itself is the key window, its own frame can't serve as the screen, so the main
    // screen's bounds are used then too.
    const ui::Rect screen = key && key != this ? key->frame() : ui::Screen::mainScreen().bounds();
    const double W = screen.size.width;
    const double H = screen.size.height;
    const double w = statusBarWidth();
    // On a 320 by 480 screen a strip 200 long gets (0, 0, 200, 20) in portrait, (120, 460, 200,
    // 20) upside down, (0, 280, 20, 200) in landscape left and (300, 0, 20, 200) otherwise.
    switch (orientation) {
        case InterfaceOrientation::Portrait:
            return {0, 0, w, kThickness};
        case InterfaceOrientation::PortraitUpsideDown:
            return {W - w, H - kThickness, w, kThickness};
        case InterfaceOrientation::LandscapeLeft:
            return {0, H - w, kThickness, w};
        default:
            return {W - kThickness, 0, kThickness, w};
    }
}

void ZSStatusBar::rotateStatusBar() {
    const InterfaceOrientation orientation = ui::Application::sharedApplication().statusBarOrientation();
    // The quarter turn is the fallback for the same orientations that take the default frame in
    // updateStatusBarFrame; the two must stay paired.
    double angle = std::numbers::pi / 2;
    if (orientation == InterfaceOrientation::LandscapeLeft) angle = -std::numbers::pi / 2;
    if (orientation == InterfaceOrientation::PortraitUpsideDown) angle = std::numbers::pi;
    if (orientation == InterfaceOrientation::Portrait) angle = 0;
    // The turn first, so that the frame set next is the turned strip's.
    setTransform(angle == 0 ? ui::AffineTransform::identity() : ui::AffineTransform::makeRotation(angle));
    setFrame(updateStatusBarFrame(orientation));
}

void ZSStatusBar::rotateStatusBarAnimated() {
    const double duration = ui::InterfaceRotation::quarterTurnDuration();
    // The completion holds the strip weakly, so one released during the fade-out is not touched
    // afterwards.
    std::weak_ptr<View> weak = weak_from_this();
    ui::View::animateWithDuration(
        duration, [this] { setAlpha(0); },
        [weak, duration](bool) {
            auto self = std::static_pointer_cast<ZSStatusBar>(weak.lock());
            if (!self) return;
            self->rotateStatusBar();
            ui::View::animateWithDuration(duration, [self] { self->setAlpha(1); });
        });
}

void ZSStatusBar::didRotateScreen() {
    if (isHidden()) {
        rotateStatusBar();
    } else {
        rotateStatusBarAnimated();
    }
}

void ZSStatusBar::showStatusBar() {
    if (ui::Application::sharedApplication().isStatusBarHidden()) return;
    setHidden(false);
}

void ZSStatusBar::hide() {
    setHidden(true);
}

void ZSStatusBar::statusBarTapped() {
    NotificationCenter::defaultCenter().post(ZSStatusBarTapped, this);
}

}  // namespace pellam::sidebar
