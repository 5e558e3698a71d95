// The on-screen keyboard, as a model: it comes up when a view that edits
// text becomes a first responder and goes when no such view is one any
// more, and tells the screens through the platform's notifications. A move
// of the focus from one editable view to another keeps it up and says
// nothing. A desktop has no on-screen keyboard to show, so the model only
// tells; screens make room for it as they would on a device, unless a
// hardware keyboard is attached (the desktop's run): then, as on a device
// with one, the notifications still come but every frame has no height, so
// nothing moves out of the way of a keyboard that is not drawn.
//
// Frames are in the screen's coordinates, which stay portrait whatever the
// interface's orientation: in landscape the keyboard is a tall strip at the
// side of the screen where the interface's bottom is, so its height on the
// interface is the frame's width (screens read it so). Main thread only
// (checked).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/ui/Device.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace pellam::ui {

inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* kKeyboardWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";
inline constexpr const char* kKeyboardDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";

// The user info of every keyboard notification (the notification's
// userInfo holds one). The begin frame of a show and the end frame of a
// hide lie just off the screen's edge the keyboard slides from.
struct KeyboardInfo {
    Rect frameBegin;
    Rect frameEnd;
    double animationDuration = 0;
    AnimationCurve animationCurve = AnimationCurve::EaseInOut;
};

class Keyboard {
  public:
    static constexpr double kAnimationDuration = 0.25;

    static Keyboard& sharedKeyboard();

    // The keyboard's height on the interface: phones 216 points in portrait
    // and 162 in landscape, tablets 264 and 352.
    static double heightFor(UserInterfaceIdiom idiom, InterfaceOrientation orientation);
    // Where a keyboard of that height sits on a portrait screen of `screen`
    // bounds when the interface has `orientation`: along the interface's
    // bottom edge, across its whole width.
    static Rect frameFor(const Rect& screen, double height, InterfaceOrientation orientation);

    // Up from its will-show to its will-hide.
    bool isVisible() const { return visible_; }
    // Where it sits when up: the injected frame, or the table's for the
    // current idiom, screen and interface orientation (with no height when
    // a hardware keyboard is attached).
    Rect frame() const;

    // Typing on a hardware keyboard: the one on screen keeps out of sight,
    // so its frame is an empty strip along the interface's bottom edge. Off
    // by default (the simulated keyboard of a device without one); a new
    // process, and `reset`, start without.
    bool isHardwareKeyboardAttached() const { return hardwareKeyboard_; }
    void setHardwareKeyboardAttached(bool attached);
    // For tests: the frame to show at (screen coordinates), or none for the
    // table's.
    void setInjectedFrame(std::optional<Rect> frame) { injectedFrame_ = frame; }

    // Down at once with nothing said, no frame injected and no hardware
    // keyboard, as a new process starts: the test driver puts it back so
    // when it goes.
    void reset();

    // What views call when a first responder changed (became, resigned, or
    // left its window): brings the keyboard up or down to match whether a
    // view that edits text is now a first responder in some window.
    void firstResponderDidChange();

    // Holds the keyboard's answer to first-responder changes until the
    // outermost holder ends, so a change made of steps (resigning one view
    // to make another the first responder, moving a subtree between
    // windows) is judged by where it ends.
    class DeferredReport {
      public:
        DeferredReport();
        ~DeferredReport();
        DeferredReport(const DeferredReport&) = delete;
        DeferredReport& operator=(const DeferredReport&) = delete;
    };

    // A turn of the interface while the keyboard is up takes it down from
    // where it was and brings it up where the new orientation puts it:
    // `interfaceWillRotate` (before the controllers hear of the turn) says
    // the hide at once and answers whether it was up; `interfaceRotates`
    // (inside the turn's animation, so that screens making room move with
    // it) says the show, whose did-notifications come when the turn ends.
    bool interfaceWillRotate();
    void interfaceRotates(double duration);

  private:
    Keyboard() = default;
    static bool editableFirstResponderExists();
    void show(double duration = kAnimationDuration);
    void hide();
    // Says the will-notifications now and the did-ones when the slide ends.
    void beginSlide(const char* willName, const char* didName, const KeyboardInfo& info);
    // Sends the did-notifications of a slide still under way at once.
    void finishPendingSlide();
    void post(const char* name, const KeyboardInfo& info);

    bool visible_ = false;
    Rect shownFrame_;
    std::optional<Rect> injectedFrame_;
    bool hardwareKeyboard_ = false;
    int deferrals_ = 0;
    bool reportPending_ = false;
    // The slide under way: its did-notification and user info.
    struct Slide {
        const char* didName;
        KeyboardInfo info;
    };
    std::optional<Slide> slide_;
    std::uint64_t slideGeneration_ = 0;
};

}  // namespace pellam::ui
