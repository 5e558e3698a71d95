/*
 * Passes unhandled events up the responder chain and turns raw input, keyed by an id, into
 * touches. For one id the calls run began(), moved() as often as needed, then ended() or
 * cancelled(); meanwhile touches_ holds the touch, its hit view and its starting point. Each step
 * updates the touch before handing it to the gesture code with an event listing the tracked
 * touches. lastTap_ outlives the touch so that began() can count repeated taps.
 */
#include "platform/ui/Responder.h"

#include <cmath>

#include "platform/ui/GestureDelivery.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/TouchInput.h"
#include "platform/ui/View.h"

namespace pellam::ui {

Point Touch::locationInView(const View* view) const {
    return view && root_ ? view->convertPointFromView(location_, root_) : location_;
}

Point Touch::previousLocationInView(const View* view) const {
    return view && root_ ? view->convertPointFromView(previous_, root_) : previous_;
}

void Responder::touchesBegan(const TouchSet& touches, const Event& event) {
    if (Responder* next = nextResponder()) next->touchesBegan(touches, event);
}
void Responder::touchesMoved(const TouchSet& touches, const Event& event) {
    if (Responder* next = nextResponder()) next->touchesMoved(touches, event);
}
void Responder::touchesEnded(const TouchSet& touches, const Event& event) {
    if (Responder* next = nextResponder()) next->touchesEnded(touches, event);
}
void Responder::touchesCancelled(const TouchSet& touches, const Event& event) {
    if (Responder* next = nextResponder()) next->touchesCancelled(touches, event);
}
std::optional<std::string> Responder::copySelection(bool) {
    return std::nullopt;
}

// A chain that runs out without a taker answers false.
bool Responder::keyPressed(const KeyPress& press) {
    Responder* next = nextResponder();
    return next && next->keyPressed(press);
}

// ---- touch input ------------------------------------------------------------

TouchInput::TouchInput(ViewPtr root) : root_(std::move(root)) {}

// Views still holding a touch hear that it was cancelled. Each call erases its entry, which is
// what ends the loop.
TouchInput::~TouchInput() {
    while (!touches_.empty()) cancelled(touches_.begin()->first);
}

Event TouchInput::eventFor(dispatch::TimePoint now) const {
    Event event;
    event.timestamp = now;
    for (const auto& [id, tracked] : touches_) event.allTouches.push_back(tracked.touch);
    return event;
}

View* TouchInput::began(int id, Point point) {
    PELLAM_UI_CHECK_MAIN("touch input");
    if (touches_.count(id)) cancelled(id);  // a lost end: the old touch is over
    const auto now = dispatch::Clock::now();
    Event probe;
    probe.timestamp = now;
    View* hit = root_->hitTest(point, &probe);
    // A miss is not tracked, so later moves and the end for this id are ignored.
    if (!hit) return nullptr;
    auto touch = std::make_shared<Touch>();
    touch->phase_ = Touch::Phase::Began;
    touch->view_ = hit;
    touch->root_ = root_.get();
    touch->location_ = touch->previous_ = point;
    touch->timestamp_ = now;
    // The interval runs from the last lift to this press. A view destroyed since then locks to
    // null and cannot match, even if a new view has its address. A press soon after a tap with
    // count 1, near it and on the same view, gets 2.
    if (lastTap_ && lastTap_->view.lock().get() == hit &&
        durationToSeconds(now - lastTap_->time) <= kMultiTapInterval &&
        std::hypot(point.x - lastTap_->location.x, point.y - lastTap_->location.y) <= kMultiTapDistance) {
        touch->tapCount_ = lastTap_->count + 1;
    }
    // Stored before delivery so that eventFor() includes the new touch.
    touches_[id] = {touch, hit->shared_from_this(), point};
    gestures::touchBegan(touch, hit, eventFor(now));
    return hit;
}

void TouchInput::moved(int id, Point point) {
    PELLAM_UI_CHECK_MAIN("touch input");
    const auto it = touches_.find(id);
    if (it == touches_.end()) return;
    const auto now = dispatch::Clock::now();
    Touch& t = *it->second.touch;
    t.previous_ = t.location_;
    t.location_ = point;
    t.phase_ = Touch::Phase::Moved;
    t.timestamp_ = now;
    // These copies keep the touch and its view alive if a handler ends the touch or removes the
    // view during delivery.
    const TouchPtr touch = it->second.touch;
    const ViewPtr view = it->second.view;
    gestures::touchMoved(touch, eventFor(now));
}

void TouchInput::ended(int id, Point point) {
    finish(id, point, Touch::Phase::Ended);
}

void TouchInput::cancelled(int id) {
    const auto it = touches_.find(id);
    if (it == touches_.end()) return;
    // Ending at the last known location means a cancellation reports no movement.
    finish(id, it->second.touch->location_, Touch::Phase::Cancelled);
}

void TouchInput::finish(int id, Point point, Touch::Phase phase) {
    PELLAM_UI_CHECK_MAIN("touch input");
    const auto it = touches_.find(id);
    if (it == touches_.end()) return;
    const auto now = dispatch::Clock::now();
    const Tracked tracked = it->second;
    Touch& t = *tracked.touch;
    t.previous_ = t.location_;
    t.location_ = point;
    t.phase_ = phase;
    t.timestamp_ = now;
    // The ending touch is still among the event's touches, as on the platform.
    const Event event = eventFor(now);
    // Erased before delivery, so a handler that cancels this id again finds nothing to finish. The
    // copy in tracked still holds the touch and view.
    touches_.erase(it);
    // Only the distance between press and lift counts, not the path between them. A longer drag or
    // a cancellation clears lastTap_, and the next press counts from 1 again.
    const bool tap = phase == Touch::Phase::Ended &&
                     std::hypot(point.x - tracked.start.x, point.y - tracked.start.y) <= kMultiTapDistance;
    if (tap) {
        lastTap_ = LastTap{now, point, tracked.view, t.tapCount_};
    } else {
        lastTap_.reset();
    }
    gestures::touchFinished(tracked.touch, event);
}

}  // namespace pellam::ui
