// Raw pointer input on one root view (a window, once windows exist) turned
// into model touches: a new touch goes to the view the hit test finds and
// stays with it until it ends; each phase goes to that view, which passes
// what it does not handle up the responder chain. The renderer feeds mouse
// and touch events here; the test driver feeds taps and touch sequences.
#pragma once

#include <map>
#include <optional>

#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

namespace pellam::ui {

class TouchInput {
  public:
    // Taps closer than this in time and place count up (double tap ...).
    static constexpr double kMultiTapInterval = 0.35;
    static constexpr double kMultiTapDistance = 40;

    explicit TouchInput(ViewPtr root);
    // Touches still down when the input goes are cancelled, so that views
    // and recognizers do not wait for their end for ever.
    ~TouchInput();
    TouchInput(const TouchInput&) = delete;
    TouchInput& operator=(const TouchInput&) = delete;

    // Points are in the root view's coordinates. `began` returns the view the
    // touch was delivered to, null when no view under the point takes
    // touches (the touch is then ignored to its end).
    View* began(int id, Point point);
    void moved(int id, Point point);
    void ended(int id, Point point);
    void cancelled(int id);

    bool isTracking(int id) const { return touches_.count(id) != 0; }
    const ViewPtr& root() const { return root_; }

  private:
    struct Tracked {
        TouchPtr touch;
        ViewPtr view;  // kept alive while the touch lasts, as the platform keeps it
        Point start;
    };
    struct LastTap {
        dispatch::TimePoint time;
        Point location;
        std::weak_ptr<View> view;
        int count;
    };
    Event eventFor(dispatch::TimePoint now) const;
    void finish(int id, Point point, Touch::Phase phase);

    ViewPtr root_;
    std::map<int, Tracked> touches_;
    std::optional<LastTap> lastTap_;
};

}  // namespace pellam::ui
