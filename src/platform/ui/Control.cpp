/*
 * Keeps a control's state, follows one touch at a time and turns its progress into control events
 * for the registered actions. The touch handlers update tracking_, touchInside_ and the highlight,
 * call the tracking hook, and last of all send the events, so an action sees the state already
 * settled. trackedTouch_ and tracking_ are separate on purpose: a touch can stay remembered after
 * its tracking has stopped, so that its end still clears the highlight.
 */
#include "platform/ui/Control.h"

#include <algorithm>

#include "platform/ui/MainThread.h"

namespace pellam::ui {

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (!enabled && tracking_) {
        // The touch goes on, but the control no longer answers it.
        tracking_ = false;
        // Set directly and not through setHighlighted(), so that stateDidChange() runs once,
        // below, for both changes. trackedTouch_ stays set; when that touch ends, tracking_ is
        // false and no up event goes out.
        highlighted_ = false;
        // There is no event behind this cancel, so an override has to accept null.
        cancelTrackingWithEvent(nullptr);
    }
    stateDidChange();
    markDirty(DirtyAppearance);
}

void Control::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    stateDidChange();
    markDirty(DirtyAppearance);
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    stateDidChange();
    markDirty(DirtyAppearance);
}

unsigned Control::state() const {
    // Bits add up: disabled and selected together give 2 | 4 = 6, and normal is simply no bit set.
    unsigned s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment a) {
    hAlign_ = a;
    setNeedsLayout();
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment a) {
    vAlign_ = a;
    setNeedsLayout();
}

void Control::addTarget(const void* target, const std::string& actionName, unsigned events, Action action) {
    PELLAM_UI_CHECK_MAIN("a control");
    for (auto& t : targets_) {
        if (t.target == target && t.name == actionName) {
            t.events |= events;
            // The newest action serves all of the pair's events, the earlier ones included, and
            // the pair keeps its place in the calling order.
            t.action = std::move(action);
            return;
        }
    }
    targets_.push_back({target, actionName, events, std::move(action)});
}

void Control::removeTarget(const void* target, const std::string& actionName, unsigned events) {
    PELLAM_UI_CHECK_MAIN("a control");
    for (auto& t : targets_) {
        // Only the masked bits go: a pair with touch-down and touch-up-inside (1 | 64) that loses
        // 64 remains for touch-down. Pairs left with no event are erased afterwards.
        if ((!target || t.target == target) && (actionName.empty() || t.name == actionName))
            t.events &= ~events;
    }
    std::erase_if(targets_, [](const TargetAction& t) { return t.events == 0; });
}

unsigned Control::allControlEvents() const {
    unsigned events = 0;
    for (const auto& t : targets_) events |= t.events;
    return events;
}

std::vector<std::string> Control::actionsForTarget(const void* target, ControlEvent event) const {
    std::vector<std::string> names;
    for (const auto& t : targets_) {
        if (t.target == target && (t.events & event)) names.push_back(t.name);
    }
    return names;
}

void Control::sendActionsForControlEvents(unsigned events) {
    PELLAM_UI_CHECK_MAIN("a control");
    // An action may remove targets or let go of the control: call from a
    // copy, with the control kept alive when something owns it.
    const auto keepAlive = weak_from_this().lock();
    // Pairs that an action adds or removes count from the next send on; this one finishes with the
    // list it started with.
    const auto targets = targets_;
    for (const auto& t : targets) {
        if ((t.events & events) && t.action) t.action(*this);
    }
}

View* Control::hitTest(Point point, const Event* event) {
    if (!enabled_) return nullptr;
    return View::hitTest(point, event);
}

bool Control::isInsideForTracking(Point point) const {
    // A negative inset widens the bounds: a control 100 by 40 at the origin takes x from -70 to
    // 170 and y from -70 to 110.
    return bounds().insetBy(-kTrackingSlop, -kTrackingSlop).contains(point);
}

bool Control::beginTrackingWithTouch(const Touch&, const Event&) {
    return true;
}

bool Control::continueTrackingWithTouch(const Touch&, const Event&) {
    return true;
}

void Control::endTrackingWithTouch(const Touch*, const Event*) {}

void Control::cancelTrackingWithEvent(const Event*) {}

void Control::touchesBegan(const TouchSet& touches, const Event& event) {
    // While one touch is tracked, a further finger is ignored.
    if (tracking_ || touches.empty()) return;
    const Touch& touch = *touches.front();
    trackedTouch_ = &touch;
    tracking_ = true;
    touchInside_ = true;
    setHighlighted(true);
    // A refusal stops the tracking, but touch-down is still sent and the highlight stays until the
    // touch ends or is cancelled.
    if (!beginTrackingWithTouch(touch, event)) tracking_ = false;
    sendActionsForControlEvents(touch.tapCount() > 1 ? ControlEventTouchDown | ControlEventTouchDownRepeat
                                                     : ControlEventTouchDown);
}

void Control::touchesMoved(const TouchSet& touches, const Event& event) {
    if (!tracking_) return;
    for (const auto& touch : touches) {
        if (touch.get() != trackedTouch_) continue;
        const bool inside = isInsideForTracking(touch->locationInView(this));
        unsigned events = inside ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
        // Compared before touchInside_ is updated, since enter and exit exist only as a change
        // from the previous move. A finger sliding out sends drag-outside and drag-exit together,
        // then drag-outside alone.
        if (inside != touchInside_) events |= inside ? ControlEventTouchDragEnter : ControlEventTouchDragExit;
        touchInside_ = inside;
        setHighlighted(inside);
        // The events of this move still go out; later moves stop at the check on top.
        if (!continueTrackingWithTouch(*touch, event)) tracking_ = false;
        sendActionsForControlEvents(events);
    }
}

void Control::touchesEnded(const TouchSet& touches, const Event& event) {
    for (const auto& touch : touches) {
        if (touch.get() != trackedTouch_) continue;
        trackedTouch_ = nullptr;
        // tracking_ is not checked at the start, as in touchesMoved(), because a touch whose
        // tracking was refused must still drop the highlight. Its old value is kept here to decide
        // whether the hook and the up event follow.
        const bool wasTracking = tracking_;
        tracking_ = false;
        touchInside_ = isInsideForTracking(touch->locationInView(this));
        setHighlighted(false);
        if (!wasTracking) return;
        endTrackingWithTouch(touch.get(), &event);
        sendActionsForControlEvents(touchInside_ ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
    }
}

void Control::touchesCancelled(const TouchSet& touches, const Event& event) {
    for (const auto& touch : touches) {
        if (touch.get() != trackedTouch_) continue;
        trackedTouch_ = nullptr;
        const bool wasTracking = tracking_;
        tracking_ = false;
        // The same order as for an ended touch, but touchInside_ keeps its last value, as no final
        // position is judged.
        setHighlighted(false);
        if (!wasTracking) return;
        cancelTrackingWithEvent(&event);
        sendActionsForControlEvents(ControlEventTouchCancel);
    }
}

void Control::dumpProperties(nlohmann::json& entry) const {
    nlohmann::json state = nlohmann::json::object();
    state["enabled"] = enabled_;
    // Written only when true, so a missing key means false.
    if (selected_) state["selected"] = true;
    if (highlighted_) state["highlighted"] = true;
    entry["control"] = state;
}

}  // namespace pellam::ui
