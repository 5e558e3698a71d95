// Touches and the responder chain. A touch goes to the view the hit test
// found; a responder that does not handle a touch phase passes it to its
// next responder (a view's superview), as the platform's default does.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Geometry.h"

namespace pellam::ui {

class View;

class Touch {
  public:
    enum class Phase { Began, Moved, Stationary, Ended, Cancelled };

    Phase phase() const { return phase_; }
    int tapCount() const { return tapCount_; }
    // The view the touch began in; it keeps it while it moves elsewhere.
    View* view() const { return view_; }
    // The root view the touch was delivered in (the window, once windows exist).
    View* window() const { return root_; }
    dispatch::TimePoint timestamp() const { return timestamp_; }
    // Where the touch is and was, in the coordinates of `view` (the root view's
    // when null).
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;

  private:
    friend class TouchInput;
    Phase phase_ = Phase::Began;
    int tapCount_ = 1;
    View* view_ = nullptr;
    View* root_ = nullptr;
    Point location_;  // in the root view's coordinates
    Point previous_;
    dispatch::TimePoint timestamp_{};
};

using TouchPtr = std::shared_ptr<Touch>;
using TouchSet = std::vector<TouchPtr>;

// A key pressed on the keyboard, as the first responder gets it: the key,
// what it types (UTF-8, empty for keys that type nothing) and the modifiers
// held. Repeats of a held key come as further presses.
struct KeyPress {
    enum class Key { Text, Backspace, Delete, Return, Tab, Escape, Left, Right, Up, Down, SelectAll, Other };
    enum Modifier : unsigned { Shift = 1u << 0, Control = 1u << 1, Alt = 1u << 2, Meta = 1u << 3 };
    Key key = Key::Other;
    std::string text;
    unsigned modifiers = 0;
    // Sent by a key held down: it says nothing new of what the person
    // wants, and may have been held since before what it lands on came up.
    bool autoRepeat = false;
};

// Every touch on the screen at the moment of a delivery.
struct Event {
    TouchSet allTouches;
    dispatch::TimePoint timestamp{};
};

class Responder {
  public:
    virtual ~Responder() = default;
    virtual Responder* nextResponder() const { return nullptr; }

    // The defaults pass the touches on up the chain.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);

    // The first responder is the one keys go to, one per window. A
    // responder takes the place only when it can become one; the one in
    // place is asked to resign first and may refuse.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool becomeFirstResponder() { return false; }
    virtual bool resignFirstResponder() { return true; }
    virtual bool isFirstResponder() const { return false; }

    // A key for the first responder; the default passes it up the chain.
    // Answers whether some responder took it.
    virtual bool keyPressed(const KeyPress& press);
    // The copy and cut shortcuts: the text to put on the clipboard, if the
    // responder has a selection; a cut also removes it (as the responder's
    // own editing rules allow).
    virtual std::optional<std::string> copySelection(bool cut);
};

}  // namespace pellam::ui
