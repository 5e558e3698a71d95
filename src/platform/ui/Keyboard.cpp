/*
 * Turns changes of first responder into show and hide notices for a modelled keyboard.
 * firstResponderDidChange compares what the windows hold with visible_ and calls show or hide;
 * each ends a slide still under way, then beginSlide posts the will-notices and queues the
 * did-notices on the main queue. slideGeneration_ ties each queued call to its own slide. A
 * rotation goes another way: interfaceWillRotate posts a whole hide without waiting, and
 * interfaceRotates then shows again.
 */
#include "platform/ui/Keyboard.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Window.h"

namespace pellam::ui {

namespace {

// The frame just off the screen's edge that a keyboard at `frame` slides
// in from and out to, for the interface's orientation.
Rect offscreen(const Rect& frame, InterfaceOrientation orientation) {
    // For example, a portrait frame at y 264 with height 216 moves to y 480, the bottom edge of a
    // 480-point screen.
    Rect r = frame;
    switch (orientation) {
        case InterfaceOrientation::Portrait:
            r.origin.y += frame.size.height;
            break;
        case InterfaceOrientation::PortraitUpsideDown:
            r.origin.y -= frame.size.height;
            break;
        case InterfaceOrientation::LandscapeRight:
            r.origin.x -= frame.size.width;
            break;
        case InterfaceOrientation::LandscapeLeft:
            r.origin.x += frame.size.width;
            break;
    }
    return r;
}

}  // namespace

Keyboard& Keyboard::sharedKeyboard() {
    static Keyboard keyboard;
    return keyboard;
}

double Keyboard::heightFor(UserInterfaceIdiom idiom, InterfaceOrientation orientation) {
    const bool landscape = isLandscape(orientation);
    if (idiom == UserInterfaceIdiom::Pad) return landscape ? 352 : 264;
    return landscape ? 162 : 216;
}

Rect Keyboard::frameFor(const Rect& screen, double height, InterfaceOrientation orientation) {
    const double w = screen.size.width;
    const double h = screen.size.height;
    switch (orientation) {
        case InterfaceOrientation::Portrait:
            return {{0, h - height}, {w, height}};
        case InterfaceOrientation::PortraitUpsideDown:
            return {{0, 0}, {w, height}};
        case InterfaceOrientation::LandscapeRight:
            // The device turned left: the interface's bottom is the
            // screen's left edge (the status bar is at its right).
            return {{0, 0}, {height, h}};
        case InterfaceOrientation::LandscapeLeft:
            // On a 320 by 480 screen with height 162 this gives x 158, width 162 and height 480.
            return {{w - height, 0}, {height, h}};
    }
    return {};
}

Rect Keyboard::frame() const {
    // An injected frame wins outright, so the hardware keyboard setting does not flatten it.
    if (injectedFrame_) return *injectedFrame_;
    const InterfaceOrientation orientation = Application::sharedApplication().statusBarOrientation();
    const double height = hardwareKeyboard_ ? 0 : heightFor(Device::currentDevice().idiom(), orientation);
    return frameFor(Screen::mainScreen().bounds(), height, orientation);
}

void Keyboard::setHardwareKeyboardAttached(bool attached) {
    PELLAM_UI_CHECK_MAIN("the keyboard");
    hardwareKeyboard_ = attached;
}

// The new generation turns a did-notice already queued into a no-op. deferrals_ is left alone
// because holders still alive will each count it down.
void Keyboard::reset() {
    PELLAM_UI_CHECK_MAIN("the keyboard");
    visible_ = false;
    slide_.reset();
    ++slideGeneration_;
    injectedFrame_.reset();
    hardwareKeyboard_ = false;
    reportPending_ = false;
}

bool Keyboard::editableFirstResponderExists() {
    for (Window* window : Application::sharedApplication().windows()) {
        if (View* responder = window->firstResponder(); responder && responder->isEditable()) return true;
    }
    return false;
}

// Acts only when editing and visible_ disagree, which is why moving between two editable views
// posts nothing.
void Keyboard::firstResponderDidChange() {
    PELLAM_UI_CHECK_MAIN("the keyboard");
    if (deferrals_ > 0) {
        reportPending_ = true;
        return;
    }
    const bool editing = editableFirstResponderExists();
    if (editing && !visible_) show();
    if (!editing && visible_) hide();
}

Keyboard::DeferredReport::DeferredReport() {
    ++sharedKeyboard().deferrals_;
}

Keyboard::DeferredReport::~DeferredReport() {
    Keyboard& keyboard = sharedKeyboard();
    // The count drops first, whatever follows, so nested holders balance: with two, the first to
    // end leaves 1 and returns, and the second reaches 0 and reports once.
    if (--keyboard.deferrals_ > 0 || !keyboard.reportPending_) return;
    keyboard.reportPending_ = false;
    keyboard.firstResponderDidChange();
}

void Keyboard::show(double duration) {
    finishPendingSlide();
    const InterfaceOrientation orientation = Application::sharedApplication().statusBarOrientation();
    // Kept so that a later hide starts from the frame announced here, even if the injected frame
    // or the orientation has changed since.
    shownFrame_ = frame();
    visible_ = true;
    beginSlide(kKeyboardWillShowNotification, kKeyboardDidShowNotification,
               {offscreen(shownFrame_, orientation), shownFrame_, duration, AnimationCurve::EaseInOut});
}

void Keyboard::hide() {
    finishPendingSlide();
    const InterfaceOrientation orientation = Application::sharedApplication().statusBarOrientation();
    visible_ = false;
    beginSlide(
        kKeyboardWillHideNotification, kKeyboardDidHideNotification,
        {shownFrame_, offscreen(shownFrame_, orientation), kAnimationDuration, AnimationCurve::EaseInOut});
}

void Keyboard::beginSlide(const char* willName, const char* didName, const KeyboardInfo& info) {
    slide_ = Slide{didName, info};
    // Taken before posting: if an observer starts another slide from inside a notice, this number
    // is already stale and the call queued below does nothing.
    const std::uint64_t generation = ++slideGeneration_;
    post(kKeyboardWillChangeFrameNotification, info);
    post(willName, info);
    dispatch::Queue::main()->after(secondsToDuration(info.animationDuration), [this, generation] {
        if (generation == slideGeneration_) finishPendingSlide();
    });
}

bool Keyboard::interfaceWillRotate() {
    if (!visible_) return false;
    // Lets a pending did-show go out before the will-hide, keeping the notices paired.
    finishPendingSlide();
    const InterfaceOrientation orientation = Application::sharedApplication().statusBarOrientation();
    const KeyboardInfo info{shownFrame_, offscreen(shownFrame_, orientation), 0, AnimationCurve::EaseInOut};
    visible_ = false;
    post(kKeyboardWillChangeFrameNotification, info);
    post(kKeyboardWillHideNotification, info);
    post(kKeyboardDidChangeFrameNotification, info);
    post(kKeyboardDidHideNotification, info);
    return true;
}

// show does not check visible_, so call this only after interfaceWillRotate returned true, and
// once the status bar orientation is the new one.
void Keyboard::interfaceRotates(double duration) {
    show(duration);
}

void Keyboard::finishPendingSlide() {
    if (!slide_) return;
    // Copied and cleared before posting, so an observer that calls back in finds no slide to
    // finish twice.
    const Slide slide = *slide_;
    slide_.reset();
    ++slideGeneration_;
    post(kKeyboardDidChangeFrameNotification, slide.info);
    post(slide.didName, slide.info);
}

void Keyboard::post(const char* name, const KeyboardInfo& info) {
    NotificationCenter::defaultCenter().post(name, nullptr, info);
}

}  // namespace pellam::ui
