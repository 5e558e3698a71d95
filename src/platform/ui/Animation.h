// Layer animations and their timing. Every animation reads the one dispatch
// clock (dispatch::Clock): in the application it moves with real time and
// the window's frame hook runs the frame pass (FramePass.h); in tests the clock is virtual
// and the test driver advances it. Model values change at once; what is on
// screen mid-animation is the layer's presentation, computed from the
// animations at the clock's time.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/AffineTransform.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace pellam::ui {

// A value an animation moves between. Which alternative a key holds is fixed
// by the key ("opacity" a double, "position" a Point, "transform" a
// transform, "transform.rotation" a double ...).
using AnimValue = std::variant<double, Point, Size, Rect, Color, AffineTransform>;

// Linear interpolation from `from` (t = 0) to `to` (t = 1); t may leave
// [0, 1] (springs overshoot). Transforms move through their translation,
// scale and rotation rather than through their matrix entries, so a turn
// stays a turn half-way. Values of different kinds jump to `to`.
AnimValue interpolate(const AnimValue& from, const AnimValue& to, double t);

// A part of a transform named by a key path below "transform" ("rotation",
// "rotation.z", "scale", "scale.x", "scale.y", "translation", "translation.x",
// "translation.y"), read and replaced through the transform's translation,
// rotation and scale. Unknown parts read as the whole transform and leave it
// unchanged.
AnimValue transformComponent(const AffineTransform& transform, const std::string& part);
AffineTransform withTransformComponent(const AffineTransform& transform, const std::string& part,
                                       const AnimValue& value);

// How an animation's time maps to its progress.
class TimingFunction {
  public:
    enum class Kind { Linear, EaseIn, EaseOut, EaseInEaseOut, Default, Spring };

    static TimingFunction linear() { return TimingFunction(Kind::Linear); }
    static TimingFunction easeIn() { return TimingFunction(Kind::EaseIn); }
    static TimingFunction easeOut() { return TimingFunction(Kind::EaseOut); }
    static TimingFunction easeInEaseOut() { return TimingFunction(Kind::EaseInEaseOut); }
    // The curve of implicit layer animations.
    static TimingFunction defaultCurve() { return TimingFunction(Kind::Default); }
    // A damped spring that settles by the end of the duration. `damping` is
    // the damping ratio (1 settles without overshoot, smaller oscillates);
    // `initialVelocity` is in distances-to-go per second.
    static TimingFunction spring(double damping, double initialVelocity);

    Kind kind() const { return kind_; }
    double damping() const { return damping_; }
    double initialVelocity() const { return velocity_; }

    // Progress for a fraction `t` in [0, 1] of a cycle lasting `duration`
    // seconds (springs need the duration for their frequency). 0 at t = 0, 1
    // at t = 1.
    double progress(double t, double duration) const;

    friend bool operator==(const TimingFunction&, const TimingFunction&) = default;

  private:
    explicit TimingFunction(Kind kind) : kind_(kind) {}
    Kind kind_;
    double damping_ = 1;
    double velocity_ = 0;
};

class Layer;

// One animation of one key path of a layer. Fill in the public fields and
// hand it to Layer::addAnimation, which takes a copy and starts it.
struct LayerAnimation {
    static constexpr double kRepeatForever = std::numeric_limits<double>::infinity();

    std::string keyPath;
    // No from value: from what the layer shows when the animation starts. No
    // to value: to the layer's model value.
    std::optional<AnimValue> fromValue;
    std::optional<AnimValue> toValue;
    double duration = 0.25;
    // Seconds after it is added before it starts; during the wait the layer
    // shows the from value.
    double delay = 0;
    TimingFunction timing = TimingFunction::defaultCurve();
    // 0 and 1 both play once; kRepeatForever never ends by itself.
    double repeatCount = 0;
    bool autoreverses = false;
    // False keeps the animation (and its end value on screen) after it ends.
    bool removedOnCompletion = true;
    // Views animating without the allow-user-interaction option take no
    // touches while this runs.
    bool blocksInteraction = false;
    // Called once, on the main thread, from a later Animator tick: true when
    // the animation ran to its end, false when it was removed or replaced.
    std::function<void(bool finished)> didStop;

    // Set when added.
    dispatch::TimePoint beginTime{};
    // The time it ends; TimePoint::max() for one that repeats forever.
    dispatch::TimePoint endTime{};

    // The seconds one play of the animation covers, counting repeats and the
    // way back of an autoreversing one.
    double activeDuration() const;
    // Progress along from -> to at a time: 0 during the delay, and what the
    // animation ends on once its time is over.
    double progressAt(dispatch::TimePoint now) const;
};

// Converts seconds on the dispatch clock to its duration type.
dispatch::Duration secondsToDuration(double seconds);
double durationToSeconds(dispatch::Duration d);

// Serves every layer's animations on the main thread: delivers did-stop
// reports in order, knows when the next animation ends (so a test clock can
// stop there) and whether anything still moves (so the application asks for
// frames only then).
class Animator {
  public:
    static Animator& shared();

    // Ends every animation whose time has come at the clock's now and
    // delivers the did-stop reports waiting, in the order things happened:
    // removals first, then endings by end time.
    void tick();
    // The earliest time at which a tick has something to do: now when
    // reports wait, else the earliest end of a running animation.
    std::optional<dispatch::TimePoint> nextEventTime() const;
    bool isAnimating() const;
    // Whether the next frame has animation work: a report waits, an
    // animation will end (its end comes on time), or one that repeats for
    // ever shows on screen. One that repeats for ever where nothing shows it
    // (a spinner left turning in a view no window holds, or under a hidden
    // one) never ends and nobody sees it: it asks for no frames, as the
    // platform draws none for it, and moves on when the next frame comes.
    bool needsFrames() const;
    // The layers with animations running: what a renderer must look at
    // each frame, since animations move values without marking views.
    const std::vector<Layer*>& animatingLayers() const { return layers_; }

    // In this mode every animation that would end is over at once (its
    // completion comes with the next tick); animations that repeat forever
    // keep running.
    void setFinishesAtOnce(bool atOnce) { finishesAtOnce_ = atOnce; }
    bool finishesAtOnce() const { return finishesAtOnce_; }

    // Drops the did-stop reports still waiting: the test driver's end, where
    // whatever they would call is gone with the test.
    void discardPendingReports() { reports_.clear(); }

    // For Layer: animations start and stop through these.
    void layerHasAnimations(Layer* layer);
    void layerGone(Layer* layer);
    void reportStop(std::function<void(bool)> didStop, bool finished);

  private:
    Animator() = default;
    struct Report {
        std::function<void(bool)> didStop;
        bool finished;
    };
    std::vector<Layer*> layers_;
    std::vector<Report> reports_;
    bool finishesAtOnce_ = false;
};

}  // namespace pellam::ui
