// Touches and the responder chain. A touch goes to the view the hit test
// found; a responder that does not handle a touch phase passes it to its
// next responder (a view's superview), as the platform's default does.
#pragma once

#include <memory>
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
};

}  // namespace pellam::ui
