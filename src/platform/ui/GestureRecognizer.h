// Gesture recognizers: state machines that watch the touches of a view and
// of the views inside it, and that get those touches before the views do.
// A recognizer that recognizes prevents the others on the same touches
// (unless a delegate lets them run together), may cancel the touches in the
// views, and waits for the recognizers it was told to wait for.
//
// Touch delivery (TouchInput) gives a new touch to the enabled recognizers
// of the hit view and of each of its ancestors, nearest first, then to the
// view. Recognizers live on the main thread, as views do.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Responder.h"

namespace pellam::ui {

class GestureRecognizer;
using GestureRecognizerPtr = std::shared_ptr<GestureRecognizer>;

// Recognized is the same state as Ended, as on the platform.
enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed, Recognized = Ended };
const char* gestureStateName(GestureState state);

class GestureRecognizerDelegate {
  public:
    virtual ~GestureRecognizerDelegate() = default;
    // Asked as the recognizer leaves Possible; NO makes it fail.
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    // Asked before a new touch reaches the recognizer; NO keeps it from the
    // recognizer for the whole of its life.
    virtual bool shouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
    // Either recognizer's delegate answering YES lets the two run together.
    virtual bool shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer&, GestureRecognizer&) {
        return false;
    }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
  public:
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    virtual std::string className() const;

    // Target-actions: the target is only a key to remove the action by (null
    // for actions nobody removes). Every action runs at each state change
    // that the platform reports: began, changed, ended, cancelled.
    void addTarget(const void* target, Action action);
    void removeTarget(const void* target);

    GestureState state() const { return state_; }
    View* view() const { return view_; }

    bool isEnabled() const { return enabled_; }
    // Turning a recognizer off mid-gesture cancels it (fails it while it is
    // still possible).
    void setEnabled(bool enabled);

    GestureRecognizerDelegate* delegate() const { return delegate_; }
    void setDelegate(GestureRecognizerDelegate* delegate) { delegate_ = delegate; }

    // This recognizer does not leave Possible until `other` has failed; when
    // `other` recognizes, this one fails.
    void requireGestureRecognizerToFail(const GestureRecognizerPtr& other);

    // On recognition the views get touchesCancelled for the touches this
    // recognizer watched and hear nothing more of them (default YES).
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool on) { cancelsTouchesInView_ = on; }
    // Views get touchesBegan only once this recognizer has failed (default NO).
    bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
    void setDelaysTouchesBegan(bool on) { delaysTouchesBegan_ = on; }
    // Views get touchesEnded only once this recognizer has failed, when it is
    // still possible as the touch ends (default YES).
    bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
    void setDelaysTouchesEnded(bool on) { delaysTouchesEnded_ = on; }

    // The centroid of the touches it watches, or of the last ones it watched.
    Point locationInView(const View* view) const;
    std::size_t numberOfTouches() const { return touches_.size(); }

    // ---- for subclasses and the touch delivery ---------------------------------
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    // Back to the start, after a gesture is over; subclasses clear their own.
    virtual void reset() {}

    // Whether this recognizer and `other` may both recognize.
    bool recognizesSimultaneouslyWith(GestureRecognizer& other);

    // The touch delivery's entry points.
    void attachToView(View* view) { view_ = view; }
    void receiveTouchesBegan(const TouchSet& touches, const Event& event);
    void receiveTouchesMoved(const TouchSet& touches, const Event& event);
    void receiveTouchesEnded(const TouchSet& touches, const Event& event);
    void receiveTouchesCancelled(const TouchSet& touches, const Event& event);
    bool isTracking(const Touch* touch) const;
    // Resets a recognizer whose gesture is over and no longer has touches.
    void resetIfDone();
    bool isWaiting() const { return pending_ != GestureState::Possible; }
    bool hasSeenTouches() const { return sawTouches_; }
    // Ends what it is in the middle of: an active gesture is cancelled, one
    // still deciding fails. For disabling and removal from its view.
    void abandon();

  protected:
    // Moves the state machine; Began and Ended from Possible go through the
    // delegate, the require-to-fail waits and the arbitration first.
    void setState(GestureState state);
    // Runs `block` on the main queue after `seconds`, unless the gesture is
    // reset or over by then.
    void after(double seconds, std::function<void()> block);
    const TouchSet& touches() const { return touches_; }
    // Drops the timers `after` started.
    void cancelTimers() { ++generation_; }
    // The root view of the last touches it watched.
    View* lastRootView() const { return lastRoot_; }

  private:
    void applyState(GestureState state);
    void tryPending();
    void fail();
    void sendActions();
    void removeTouches(const TouchSet& touches);
    void letGo(const TouchSet& touches);
    void dependencyDecided();

    struct Target {
        const void* target;
        Action action;
    };
    std::vector<Target> targets_;
    GestureState state_ = GestureState::Possible;
    // The state waiting for a require-to-fail recognizer to decide.
    GestureState pending_ = GestureState::Possible;
    View* view_ = nullptr;
    GestureRecognizerDelegate* delegate_ = nullptr;
    std::vector<std::weak_ptr<GestureRecognizer>> requiredToFail_;
    TouchSet touches_;
    Point lastLocation_;  // in root coordinates
    View* lastRoot_ = nullptr;
    std::uint64_t generation_ = 0;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool delaysTouchesBegan_ = false;
    bool delaysTouchesEnded_ = true;
    bool sawTouches_ = false;
};

// ---- the concrete recognizers ---------------------------------------------------

class TapGestureRecognizer : public GestureRecognizer {
  public:
    // Further than this from where it went down, a touch is no tap.
    static constexpr double kAllowableMovement = 10;
    // The next tap of a multiple tap must begin within this.
    static constexpr double kTapInterval = 0.35;

    using GestureRecognizer::GestureRecognizer;
    std::string className() const override { return "TapGestureRecognizer"; }
    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int n) { tapsRequired_ = n; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

  private:
    int tapsRequired_ = 1;
    int touchesRequired_ = 1;
    int taps_ = 0;
    int touchesThisTap_ = 0;
    std::vector<std::pair<const Touch*, Point>> starts_;
};

class PanGestureRecognizer : public GestureRecognizer {
  public:
    // A pan begins once its touches have moved this far.
    static constexpr double kHysteresis = 10;
    // Velocity is measured over the movement of this last stretch of time.
    static constexpr double kVelocityWindow = 0.1;

    using GestureRecognizer::GestureRecognizer;
    std::string className() const override { return "PanGestureRecognizer"; }
    std::size_t minimumNumberOfTouches() const { return minimumTouches_; }
    void setMinimumNumberOfTouches(std::size_t n) { minimumTouches_ = n; }
    std::size_t maximumNumberOfTouches() const { return maximumTouches_; }
    void setMaximumNumberOfTouches(std::size_t n) { maximumTouches_ = n; }

    // How far the touches' centroid moved since the gesture began (or since
    // the last setTranslation), in the coordinates of `view` (the root's when
    // null).
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    // Points per second in the coordinates of `view`.
    Point velocityInView(const View* view) const;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

  protected:
    // Whether movement so far (in root coordinates) should begin the pan; the
    // default asks for the hysteresis in any direction. A subclass may fail
    // the gesture from here instead.
    virtual bool shouldBeginForMovement(Point movement);
    // A movement in root coordinates as `view` sees it (turned with it when
    // the interface is turned inside an upright window).
    Point vectorInView(Point rootVector, const View* view) const;

  private:
    struct Sample {
        dispatch::TimePoint time;
        Point location;
    };
    Point centroid() const;
    void record(dispatch::TimePoint time);

    std::size_t minimumTouches_ = 1;
    std::size_t maximumTouches_ = SIZE_MAX;
    Point start_;          // root coordinates; translation is the centroid less this
    Point centroidShift_;  // keeps the centroid still when touches join or leave
    std::vector<Sample> samples_;
    Point end_;       // the last centroid, kept after the touches are gone
    Point velocity_;  // root coordinates, fixed at the end of the gesture
    bool tracking_ = false;
};

enum SwipeDirection : unsigned {
    SwipeDirectionRight = 1 << 0,
    SwipeDirectionLeft = 1 << 1,
    SwipeDirectionUp = 1 << 2,
    SwipeDirectionDown = 1 << 3,
};

class SwipeGestureRecognizer : public GestureRecognizer {
  public:
    // Far enough along an allowed direction, quickly enough, and straight
    // enough (the sideways movement at most this fraction of the distance).
    static constexpr double kMinimumDistance = 50;
    static constexpr double kMaximumDuration = 0.5;
    static constexpr double kMaximumDeviation = 0.5;

    using GestureRecognizer::GestureRecognizer;
    std::string className() const override { return "SwipeGestureRecognizer"; }
    unsigned direction() const { return direction_; }
    void setDirection(unsigned direction) { direction_ = direction; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

  private:
    void check(bool ended);
    unsigned direction_ = SwipeDirectionRight;
    int touchesRequired_ = 1;
    Point start_;
    dispatch::TimePoint startTime_{};
};

class LongPressGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    std::string className() const override { return "LongPressGestureRecognizer"; }
    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double points) { allowableMovement_ = points; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

  private:
    double minimumPressDuration_ = 0.5;
    double allowableMovement_ = 10;
    int touchesRequired_ = 1;
    Point start_;
};

// Two fingers moving apart or together: the scale is their distance over
// the distance when the pinch began (times what setScale set), the velocity
// in scale per second. It begins once the distance changed by kHysteresis;
// a third finger is not followed.
class PinchGestureRecognizer : public GestureRecognizer {
  public:
    static constexpr double kHysteresis = 8;

    using GestureRecognizer::GestureRecognizer;
    std::string className() const override { return "PinchGestureRecognizer"; }
    double scale() const { return scale_; }
    // The scale from now on is `scale` times the change of distance from here.
    void setScale(double scale);
    double velocity() const { return velocity_; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

  private:
    double distance() const;
    double startDistance_ = 0;  // where the hysteresis is measured from
    double baseDistance_ = 0;   // what the scale divides by
    double baseScale_ = 1;
    double scale_ = 1;
    double velocity_ = 0;
    dispatch::TimePoint lastTime_{};
};

}  // namespace pellam::ui
