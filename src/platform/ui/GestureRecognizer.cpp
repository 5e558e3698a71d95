/*
 * Turns touches into gesture states. The receive functions keep the list of touches, then call the
 * subclass's handlers, which ask for a new state through setState. A first Began or Ended is only
 * a request, kept in pending_ until tryPending has weighed required failures, the delegate and
 * rival recognizers; later changes apply at once. Each decision is passed to the recognizers
 * waiting for it and to gestures::settle, which releases held touches and resets recognizers that
 * are over. Tap, pan, swipe, long press and pinch measure the touches in root coordinates and
 * choose their states from that.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/GestureDelivery.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/View.h"

namespace pellam::ui {

namespace {

bool isActive(GestureState s) {
    return s == GestureState::Began || s == GestureState::Changed;
}

bool isFinal(GestureState s) {
    return s == GestureState::Ended || s == GestureState::Cancelled || s == GestureState::Failed;
}

// The mean position in root coordinates: (10, 20) and (30, 40) give (20, 30). No touches give {0,
// 0}.
Point centroidOf(const TouchSet& touches) {
    Point sum;
    for (const auto& t : touches) sum = sum + t->locationInView(nullptr);
    const auto n = static_cast<double>(touches.size());
    return touches.empty() ? Point{} : Point{sum.x / n, sum.y / n};
}

double length(Point p) {
    return std::hypot(p.x, p.y);
}

}  // namespace

const char* gestureStateName(GestureState state) {
    switch (state) {
        case GestureState::Possible:
            return "possible";
        case GestureState::Began:
            return "began";
        case GestureState::Changed:
            return "changed";
        case GestureState::Ended:
            return "ended";
        case GestureState::Cancelled:
            return "cancelled";
        case GestureState::Failed:
            return "failed";
    }
    return "possible";
}

GestureRecognizer::GestureRecognizer(Action action) {
    // Stored under a null target, so removeTarget(nullptr) takes it away.
    if (action) addTarget(nullptr, std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

std::string GestureRecognizer::className() const {
    return "GestureRecognizer";
}

void GestureRecognizer::addTarget(const void* target, Action action) {
    targets_.push_back({target, std::move(action)});
}

void GestureRecognizer::removeTarget(const void* target) {
    std::erase_if(targets_, [&](const Target& t) { return t.target == target; });
}

void GestureRecognizer::setEnabled(bool enabled) {
    PELLAM_UI_CHECK_MAIN("gesture recognizers");
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (!enabled) abandon();
}

// A running gesture tells its targets it was cancelled, while one that has only seen touches fails
// without an action. One that saw none has nothing to undo.
void GestureRecognizer::abandon() {
    if (isActive(state_)) {
        setState(GestureState::Cancelled);
    } else if (state_ == GestureState::Possible && sawTouches_) {
        fail();
    }
}

void GestureRecognizer::requireGestureRecognizerToFail(const GestureRecognizerPtr& other) {
    // Held weakly, so requiring another recognizer does not keep it alive. Itself is refused
    // because it would wait for its own decision for ever.
    if (other && other.get() != this) requiredToFail_.push_back(other);
}

bool GestureRecognizer::recognizesSimultaneouslyWith(GestureRecognizer& other) {
    // One yes is enough. The other side's delegate is asked only when ours is absent or says no,
    // and with the two recognizers swapped.
    if (delegate_ && delegate_->shouldRecognizeSimultaneouslyWithGestureRecognizer(*this, other)) return true;
    return other.delegate_ &&
           other.delegate_->shouldRecognizeSimultaneouslyWithGestureRecognizer(other, *this);
}

Point GestureRecognizer::locationInView(const View* view) const {
    // With no touches left, the centroid last measured answers, so an action sent after the
    // fingers have lifted still has a location.
    const Point root = touches_.empty() ? lastLocation_ : centroidOf(touches_);
    return view && lastRoot_ ? view->convertPointFromView(root, lastRoot_) : root;
}

bool GestureRecognizer::isTracking(const Touch* touch) const {
    return std::any_of(touches_.begin(), touches_.end(), [&](const TouchPtr& t) { return t.get() == touch; });
}

// ---- delivery ---------------------------------------------------------------------

void GestureRecognizer::receiveTouchesBegan(const TouchSet& touches, const Event& event) {
    // Keeps this object alive if a handler or an action drops the last other reference to it.
    const auto self = shared_from_this();
    sawTouches_ = true;
    for (const auto& t : touches) touches_.push_back(t);
    if (!touches.empty()) lastRoot_ = touches.front()->window();
    lastLocation_ = centroidOf(touches_);
    touchesBegan(touches, event);
}

void GestureRecognizer::receiveTouchesMoved(const TouchSet& touches, const Event& event) {
    const auto self = shared_from_this();
    lastLocation_ = centroidOf(touches_);
    touchesMoved(touches, event);
}

void GestureRecognizer::receiveTouchesEnded(const TouchSet& touches, const Event& event) {
    const auto self = shared_from_this();
    // Off its view (removed, or the view is gone) it only lets the touches go.
    if (!view_) return letGo(touches);
    lastLocation_ = centroidOf(touches_);
    // The ended touches stay in touches_ while the handler runs, so it can still measure them; it
    // subtracts them itself to learn how many remain.
    touchesEnded(touches, event);
    removeTouches(touches);
}

void GestureRecognizer::receiveTouchesCancelled(const TouchSet& touches, const Event& event) {
    const auto self = shared_from_this();
    if (!view_) return letGo(touches);
    touchesCancelled(touches, event);
    removeTouches(touches);
}

void GestureRecognizer::letGo(const TouchSet& touches) {
    removeTouches(touches);
    if (!touches_.empty()) return;
    // With its last touch gone its gesture is over, without a word to a view
    // that has gone: left active, it would stand in the way of every gesture
    // after it.
    if (isActive(state_)) {
        state_ = GestureState::Cancelled;
    } else if (state_ == GestureState::Possible) {
        state_ = GestureState::Failed;
        pending_ = GestureState::Possible;
        // Timers set through after() compare this number when they fire, so raising it silences
        // them.
        ++generation_;
    } else {
        return;
    }
    dependencyDecided();
}

void GestureRecognizer::removeTouches(const TouchSet& touches) {
    std::erase_if(touches_, [&](const TouchPtr& t) {
        return std::find(touches.begin(), touches.end(), t) != touches.end();
    });
}

void GestureRecognizer::touchesBegan(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesMoved(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesEnded(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {}

void GestureRecognizer::resetIfDone() {
    // Possible is not final, so a tap recognizer keeps its count between taps. One that failed
    // early waits here for its last finger to lift.
    if (!isFinal(state_) || !touches_.empty()) return;
    state_ = GestureState::Possible;
    pending_ = GestureState::Possible;
    sawTouches_ = false;
    ++generation_;
    reset();
}

// ---- the state machine ------------------------------------------------------------

void GestureRecognizer::setState(GestureState state) {
    PELLAM_UI_CHECK_MAIN("gesture recognizers");
    const auto self = shared_from_this();
    // From Possible, Began and Ended may have to wait for another recognizer, so they are stored
    // and not applied. Cancelled counts as a failure here, and Changed does nothing.
    if (state_ == GestureState::Possible) {
        if (state == GestureState::Began || state == GestureState::Ended) {
            pending_ = state;
            tryPending();
        } else if (state == GestureState::Failed || state == GestureState::Cancelled) {
            fail();
        }
        return;
    }
    if (!isActive(state_)) return;  // over: only a reset starts it again
    switch (state) {
        case GestureState::Changed:
            applyState(GestureState::Changed);
            break;
        case GestureState::Ended:
        case GestureState::Cancelled:
            applyState(state);
            // Comes after the actions, since settling may reset the state that the targets need to
            // see.
            gestures::settle();
            break;
        case GestureState::Failed:
            // A gesture that has begun can no longer fail: its targets have heard of it, so they
            // are told it was cancelled.
            applyState(GestureState::Cancelled);
            gestures::settle();
            break;
        default:
            break;
    }
}

void GestureRecognizer::applyState(GestureState state) {
    state_ = state;
    sendActions();
}

void GestureRecognizer::tryPending() {
    // This may run several times for one request, as each required recognizer decides, so every
    // check below starts afresh.
    if (pending_ == GestureState::Possible || state_ != GestureState::Possible) return;
    if (!enabled_) {
        fail();
        return;
    }
    for (const auto& weak : requiredToFail_) {
        const auto other = weak.lock();
        // One that is taking part in no gesture has nothing to decide and holds nobody up.
        if (!other || !gestures::isParticipating(*other)) continue;
        if (other->state_ == GestureState::Possible) return;  // wait for it to decide
        // It recognized or was cancelled instead of failing. A single tap that requires a double
        // tap to fail waits through the tap interval, then goes ahead if the double tap failed, or
        // fails here if it succeeded.
        if (other->state_ != GestureState::Failed) {
            fail();
            return;
        }
    }
    if (delegate_ && !delegate_->gestureRecognizerShouldBegin(*this)) {
        fail();
        return;
    }
    // A rival that got there first wins unless the two may run together. Ended counts until the
    // rival is reset, so the same fingers do not yield a second gesture.
    for (const auto& other : gestures::participants()) {
        if (other.get() == this) continue;
        if ((isActive(other->state_) || other->state_ == GestureState::Ended) && other->sawTouches_ &&
            !recognizesSimultaneouslyWith(*other)) {
            fail();
            return;
        }
    }
    const GestureState state = pending_;
    pending_ = GestureState::Possible;
    // Set before anyone else is told: failing the others below can make a waiting recognizer try
    // its own request, and it must find this one already decided.
    state_ = state;
    if (cancelsTouchesInView_) gestures::cancelTouchesInViews(*this);
    // What it recognized prevents the others still deciding, unless they may
    // run together.
    for (const auto& other : gestures::participants()) {
        // The state is read anew for each one, because failing one recognizer can decide others
        // through dependencyDecided.
        if (other.get() != this && other->state_ == GestureState::Possible &&
            !recognizesSimultaneouslyWith(*other))
            other->fail();
    }
    sendActions();
    // Recognizers allowed to run together with this one were not failed above, yet may be waiting
    // on it. This makes them look again.
    dependencyDecided();
    gestures::settle();
}

void GestureRecognizer::fail() {
    // Failures can come back here through dependencyDecided, and only the first one counts. No
    // action is sent, so targets never hear of a gesture that was not recognized.
    if (state_ != GestureState::Possible) return;
    const auto self = shared_from_this();
    state_ = GestureState::Failed;
    pending_ = GestureState::Possible;
    ++generation_;
    dependencyDecided();
    gestures::settle();
}

// Has the recognizers that named this one as required to fail try their stored request again. An
// expired entry locks to null and matches nothing.
void GestureRecognizer::dependencyDecided() {
    for (const auto& other : gestures::participants()) {
        if (other.get() == this || !other->isWaiting()) continue;
        const bool requiresThis =
            std::any_of(other->requiredToFail_.begin(), other->requiredToFail_.end(),
                        [&](const std::weak_ptr<GestureRecognizer>& w) { return w.lock().get() == this; });
        if (requiresThis) other->tryPending();
    }
}

void GestureRecognizer::sendActions() {
    const auto self = shared_from_this();
    // A copy, so an action may add or remove targets. One removed by an earlier action is still
    // called this time.
    const auto targets = targets_;
    for (const auto& t : targets) t.action(*this);
}

void GestureRecognizer::after(double seconds, std::function<void()> block) {
    // The block runs only if the recognizer still lives and generation_ has not moved, as it does
    // on failure and reset. Because `self` is held during the call, blocks can capture a bare
    // `this`.
    std::weak_ptr<GestureRecognizer> weak = shared_from_this();
    const auto generation = generation_;
    dispatch::Queue::main()->after(secondsToDuration(seconds), [weak, generation, block = std::move(block)] {
        const auto self = weak.lock();
        if (self && self->generation_ == generation) block();
    });
}

// ---- tap ----------------------------------------------------------------------------

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
    if (state() != GestureState::Possible) return;
    cancelTimers();  // the next tap came in time
    // Counts the fingers that come down during one tap, together or one after another. Too many
    // fail at once, while too few can only be judged when the last finger lifts.
    touchesThisTap_ += static_cast<int>(touches.size());
    for (const auto& t : touches) starts_.emplace_back(t.get(), t->locationInView(nullptr));
    if (touchesThisTap_ > touchesRequired_) setState(GestureState::Failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
    if (state() != GestureState::Possible) return;
    for (const auto& t : touches) {
        for (const auto& [touch, start] : starts_) {
            // Measured from where this finger came down, not from its last move, so a slow drift
            // adds up and fails the tap too.
            if (touch == t.get() && length(t->locationInView(nullptr) - start) > kAllowableMovement) {
                setState(GestureState::Failed);
                return;
            }
        }
    }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& ended, const Event&) {
    if (state() != GestureState::Possible) return;
    // touches() still includes the ended ones. When two fingers lift one by one, the first gives 1
    // < 2 and waits, and the second gives 1 < 1 and goes on.
    if (ended.size() < this->touches().size()) return;  // wait for every finger of this tap
    if (touchesThisTap_ != touchesRequired_) {
        setState(GestureState::Failed);
        return;
    }
    ++taps_;
    touchesThisTap_ = 0;
    starts_.clear();
    if (taps_ >= tapsRequired_) {
        setState(GestureState::Recognized);
    } else {
        // The recognizer stays Possible between taps. The next touchesBegan cancels this timer;
        // otherwise the sequence fails when it fires.
        after(kTapInterval, [this] { setState(GestureState::Failed); });
    }
}

void TapGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
    setState(GestureState::Failed);
}

void TapGestureRecognizer::reset() {
    taps_ = 0;
    touchesThisTap_ = 0;
    starts_.clear();
}

// ---- pan ----------------------------------------------------------------------------

Point PanGestureRecognizer::centroid() const {
    // The shift makes up for fingers that joined or left, so the pan follows movement only and
    // does not jump with the number of fingers.
    return centroidOf(touches()) + centroidShift_;
}

Point PanGestureRecognizer::vectorInView(Point rootVector, const View* view) const {
    const View* root = touches().empty() ? nullptr : touches().front()->window();
    if (!root) root = lastRootView();
    if (!view || !root) return rootVector;
    // A vector has no position, so the converted origin is taken off. For an unscaled view at (10,
    // 50), (30, 0) converts to (20, -50) and the origin to (-10, -50), which leaves (30, 0).
    return view->convertPointFromView(rootVector, root) - view->convertPointFromView({}, root);
}

Point PanGestureRecognizer::translationInView(const View* view) const {
    // touchesEnded clears tracking_ before it reports Ended, so from then on the last recorded
    // centroid answers and the translation stands still.
    const Point now = tracking_ && !touches().empty() ? centroid() : end_;
    return vectorInView(now - start_, view);
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    const View* root = lastRootView();
    Point rootVector = translation;
    if (view && root)
        rootVector = view->convertPointToView(translation, root) - view->convertPointToView({}, root);
    const Point now = !touches().empty() ? centroid() : end_;
    // Moves the start instead of keeping an offset. With the centroid at (150, 100), setting {0,
    // 0} makes start_ (150, 100), and later movement counts from there.
    start_ = now - rootVector;
}

Point PanGestureRecognizer::velocityInView(const View* view) const {
    return vectorInView(velocity_, view);
}

bool PanGestureRecognizer::shouldBeginForMovement(Point movement) {
    return length(movement) >= kHysteresis;
}

void PanGestureRecognizer::record(dispatch::TimePoint time) {
    const Point location = centroid();
    samples_.push_back({time, location});
    end_ = location;
    const auto window = secondsToDuration(kVelocityWindow);
    // The sample just added is never old enough to go, so front() below is valid.
    std::erase_if(samples_, [&](const Sample& s) { return s.time + window < time; });
    const Sample& first = samples_.front();
    const double dt = durationToSeconds(time - first.time);
    // The mean speed since the oldest sample kept: 10 points in 0.05 s is 200 points a second.
    // When several samples share one time, dt is 0 and the previous velocity stands.
    if (dt > 0) {
        velocity_ = {(location.x - first.location.x) / dt, (location.y - first.location.y) / dt};
    } else if (samples_.size() == 1) {
        velocity_ = {};  // it rested longer than the window: no speed left
    }
}

void PanGestureRecognizer::touchesBegan(const TouchSet& added, const Event& event) {
    const auto& all = touches();
    if (!tracking_) {
        tracking_ = true;
        centroidShift_ = {};
        start_ = centroidOf(all);
        samples_.clear();
        velocity_ = {};
        record(event.timestamp);
        return;
    }
    // An extra finger fails the pan only while it is undecided. Once the pan has begun, the finger
    // simply joins in.
    if (state() == GestureState::Possible && all.size() > maximumTouches_) {
        setState(GestureState::Failed);
        return;
    }
    // A finger joining keeps the centroid where it was.
    TouchSet before;
    for (const auto& t : all)
        if (std::find(added.begin(), added.end(), t) == added.end()) before.push_back(t);
    // A finger at (100, 100) joined by one at (200, 100) moves the plain centroid to (150, 100).
    // The shift becomes (-50, 0), so centroid() still gives (100, 100).
    centroidShift_ = centroidShift_ + centroidOf(before) - centroidOf(all);
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, const Event& event) {
    record(event.timestamp);
    if (state() == GestureState::Possible) {
        // The wrong number of fingers does not fail the pan here; it waits for the number to come
        // right.
        if (touches().size() < minimumTouches_ || touches().size() > maximumTouches_) return;
        if (shouldBeginForMovement(centroid() - start_)) setState(GestureState::Began);
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& ended, const Event& event) {
    record(event.timestamp);
    // The ended touches are still counted in touches(). The min keeps the unsigned subtraction
    // from wrapping below zero.
    const std::size_t remaining = touches().size() - std::min(ended.size(), touches().size());
    if (state() == GestureState::Possible) {
        if (remaining == 0) setState(GestureState::Failed);
        return;
    }
    if (state() != GestureState::Began && state() != GestureState::Changed) return;
    // Falling below the minimum ends the pan even with a finger still down, and that finger's
    // later moves do nothing for it.
    if (remaining == 0 || remaining < minimumTouches_) {
        tracking_ = false;
        setState(GestureState::Ended);
        return;
    }
    TouchSet after;
    for (const auto& t : touches())
        if (std::find(ended.begin(), ended.end(), t) == ended.end()) after.push_back(t);
    // The reverse of a finger joining: when the finger at (200, 100) leaves the one at (100, 100),
    // the shift grows by (50, 0) and centroid() stays at (150, 100).
    centroidShift_ = centroidShift_ + centroidOf(touches()) - centroidOf(after);
}

void PanGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
    tracking_ = false;
    setState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Cancelled);
}

void PanGestureRecognizer::reset() {
    // start_, end_ and velocity_ are left alone, since the next first touch sets them again.
    tracking_ = false;
    samples_.clear();
    centroidShift_ = {};
}

// ---- swipe ----------------------------------------------------------------------------

void SwipeGestureRecognizer::touchesBegan(const TouchSet&, const Event& event) {
    if (state() != GestureState::Possible) return;
    if (static_cast<int>(touches().size()) > touchesRequired_) {
        setState(GestureState::Failed);
        return;
    }
    // With several fingers, each one that lands moves the start to the new centroid and restarts
    // the clock.
    start_ = centroidOf(touches());
    startTime_ = event.timestamp;
}

void SwipeGestureRecognizer::check(bool ended) {
    if (state() != GestureState::Possible) return;
    const Point d = centroidOf(touches()) - start_;
    struct Way {
        SwipeDirection direction;
        double along;
        double across;
    };
    // `along` is negative for movement the opposite way, so the distance test rejects it. A
    // movement of (60, 10) gives right 60 along and 10 across, and left -60 along. Y grows
    // downwards, so up is -d.y.
    const Way ways[] = {{SwipeDirectionRight, d.x, std::abs(d.y)},
                        {SwipeDirectionLeft, -d.x, std::abs(d.y)},
                        {SwipeDirectionUp, -d.y, std::abs(d.x)},
                        {SwipeDirectionDown, d.y, std::abs(d.x)}};
    for (const Way& w : ways) {
        if ((direction_ & w.direction) && static_cast<int>(touches().size()) == touchesRequired_ &&
            w.along >= kMinimumDistance && w.across <= w.along * kMaximumDeviation) {
            setState(GestureState::Recognized);
            return;
        }
    }
    // A movement long enough to judge that matched no direction fails at once. A shorter one may
    // still grow, unless the touch has ended.
    if (ended || length(d) >= kMinimumDistance) setState(GestureState::Failed);
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet&, const Event& event) {
    if (state() != GestureState::Possible) return;
    if (durationToSeconds(event.timestamp - startTime_) > kMaximumDuration) {
        setState(GestureState::Failed);
        return;
    }
    check(false);
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet&, const Event& event) {
    if (state() != GestureState::Possible) return;
    // Checked here as well, because a finger that rests and then lifts may send no move that would
    // notice the time.
    if (durationToSeconds(event.timestamp - startTime_) > kMaximumDuration) {
        setState(GestureState::Failed);
        return;
    }
    check(true);
}

void SwipeGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
    setState(GestureState::Failed);
}

void SwipeGestureRecognizer::reset() {
    start_ = {};
}

// ---- long press ----------------------------------------------------------------------

void LongPressGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
    if (state() != GestureState::Possible) return;
    const int count = static_cast<int>(touches().size());
    if (count > touchesRequired_) {
        setState(GestureState::Failed);
        return;
    }
    start_ = centroidOf(touches());
    // The clock starts only when the required number of fingers is down. The press then begins
    // from the timer, without a touch event, and a failure before that silences it.
    if (count == touchesRequired_) {
        after(minimumPressDuration_, [this] {
            if (state() == GestureState::Possible) setState(GestureState::Began);
        });
    }
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
    if (state() == GestureState::Possible) {
        // Drift counts only until the press begins. After that the finger may move freely, and
        // each move is reported as Changed.
        if (length(centroidOf(touches()) - start_) > allowableMovement_) setState(GestureState::Failed);
    } else {
        setState(GestureState::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    // The first finger to lift decides it, even when others are still down.
    setState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Ended);
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
    setState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Cancelled);
}

void LongPressGestureRecognizer::reset() {
    start_ = {};
}

// ---- pinch ----------------------------------------------------------------------------

double PinchGestureRecognizer::distance() const {
    const auto& t = touches();
    // Only the first two touches are measured; a third has no effect on the scale.
    if (t.size() < 2) return 0;
    return length(t[0]->locationInView(nullptr) - t[1]->locationInView(nullptr));
}

void PinchGestureRecognizer::setScale(double scale) {
    // Makes the present distance stand for `scale`. After setScale(1) with the fingers 200 apart,
    // spreading them to 300 gives 1 * 300 / 200 = 1.5.
    baseScale_ = scale;
    scale_ = scale;
    baseDistance_ = distance();
}

void PinchGestureRecognizer::touchesBegan(const TouchSet&, const Event& event) {
    if (state() == GestureState::Possible && touches().size() == 2) {
        startDistance_ = baseDistance_ = distance();
        lastTime_ = event.timestamp;
    }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet&, const Event& event) {
    // The base distance is 0 when both fingers began at one point or setScale ran with fewer than
    // two touches, and it is a divisor below.
    if (touches().size() < 2 || baseDistance_ <= 0) return;
    const double d = distance();
    if (state() == GestureState::Possible) {
        if (std::abs(d - startDistance_) < kHysteresis) return;
        // The scale counts from where the fingers started, not from where the hysteresis was
        // passed: starting 100 apart and beginning at 120 reports 1.2 at once. A setScale made
        // before the gesture began is overridden.
        baseScale_ = 1;
        baseDistance_ = startDistance_;
    }
    const double scale = baseScale_ * d / baseDistance_;
    const double dt = durationToSeconds(event.timestamp - lastTime_);
    // Needs the previous scale_, so it comes before the update. Going from 1.0 to 1.2 in 0.1 s is
    // a velocity of 2 per second.
    if (dt > 0) velocity_ = (scale - scale_) / dt;
    lastTime_ = event.timestamp;
    scale_ = scale;
    setState(state() == GestureState::Possible ? GestureState::Began : GestureState::Changed);
}

void PinchGestureRecognizer::touchesEnded(const TouchSet& ended, const Event&) {
    const std::size_t remaining = touches().size() - std::min(ended.size(), touches().size());
    if (state() == GestureState::Possible) {
        // With one finger left the pinch stays undecided, and a new second finger starts the
        // measuring afresh in touchesBegan.
        if (remaining == 0) setState(GestureState::Failed);
        return;
    }
    if ((state() == GestureState::Began || state() == GestureState::Changed) && remaining < 2)
        setState(GestureState::Ended);
}

void PinchGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
    setState(state() == GestureState::Possible ? GestureState::Failed : GestureState::Cancelled);
}

void PinchGestureRecognizer::reset() {
    startDistance_ = baseDistance_ = 0;
    baseScale_ = scale_ = 1;
    velocity_ = 0;
}

}  // namespace pellam::ui
