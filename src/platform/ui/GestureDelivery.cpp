/*
 * Keeps a route for each touch: the view it hit, the recognizers chosen when it began and what the
 * view has been told. touchBegan builds the route, touchMoved and touchFinished find it by the
 * touch's address, and recognizers hear of a touch before the view does. They may call back into
 * settle and the cancel functions in the middle of that, so the route's flags are read again after
 * they run and lists are walked as copies. settle delivers what was held, drops finished routes
 * and resets recognizers.
 */
#include "platform/ui/GestureDelivery.h"

#include <algorithm>
#include <memory>

#include "platform/ui/MainThread.h"
#include "platform/ui/View.h"

namespace pellam::ui::gestures {

namespace {

// One touch on its way: what its recognizers are and what its view has heard.
struct Route {
    TouchPtr touch;
    ViewPtr view;
    std::vector<GestureRecognizerPtr> recognizers;
    // At most one of beganHeld and beganSent is set. A touch cancelled while its beginning was
    // held has neither, so its view never hears of it.
    bool beganHeld = false;
    bool beganSent = false;
    bool endHeld = false;
    bool cancelled = false;  // the view hears nothing more of it
    bool finished = false;   // the finger is up
};
using RoutePtr = std::shared_ptr<Route>;

// Main thread only, like the views.
std::vector<RoutePtr>& routes() {
    static std::vector<RoutePtr> all;
    return all;
}

// A recognizer stays here from its first touch until settleOnce finds it reset. The shared pointer
// keeps it alive for that long.
std::vector<GestureRecognizerPtr>& participantList() {
    static std::vector<GestureRecognizerPtr> all;
    return all;
}

RoutePtr routeOf(const Touch* touch) {
    for (const auto& r : routes())
        if (r->touch.get() == touch) return r;
    return nullptr;
}

bool listens(const GestureRecognizer& r) {
    const GestureState s = r.state();
    return r.view() && r.isEnabled() &&
           (s == GestureState::Possible || s == GestureState::Began || s == GestureState::Changed);
}

// Only an undecided recognizer holds. Once it decides either way the hold lifts, and `cancelled`
// says whether the view still gets the touch.
bool holdsBegan(const Route& route) {
    return std::any_of(route.recognizers.begin(), route.recognizers.end(), [](const GestureRecognizerPtr& r) {
        return r->delaysTouchesBegan() && r->state() == GestureState::Possible && r->hasSeenTouches();
    });
}

bool holdsEnded(const Route& route) {
    return std::any_of(route.recognizers.begin(), route.recognizers.end(), [](const GestureRecognizerPtr& r) {
        return r->delaysTouchesEnded() && r->state() == GestureState::Possible && r->hasSeenTouches();
    });
}

Event eventWith(const TouchPtr& touch) {
    Event event;
    event.allTouches = {touch};
    event.timestamp = touch->timestamp();
    return event;
}

bool settling = false;
bool settleAgain = false;

void settleOnce() {
    const auto all = routes();
    for (const auto& route : all) {
        if (route->cancelled) {
            route->beganHeld = false;
            route->endHeld = false;
            continue;
        }
        if (route->beganHeld && !holdsBegan(*route)) {
            route->beganHeld = false;
            route->beganSent = true;
            route->view->touchesBegan({route->touch}, eventWith(route->touch));
        }
        // A held end waits for the held beginning, so the view hears them in order even when one
        // round releases both.
        if (route->endHeld && !route->beganHeld && !holdsEnded(*route)) {
            route->endHeld = false;
            if (route->beganSent && !route->cancelled)
                route->view->touchesEnded({route->touch}, eventWith(route->touch));
        }
    }
    std::erase_if(routes(), [](const RoutePtr& r) { return r->finished && !r->beganHeld && !r->endHeld; });
    // A recognizer whose gesture is over starts again once none of its
    // touches is still down.
    auto& list = participantList();
    const auto candidates = list;
    for (const auto& rec : candidates) {
        const bool inUse = std::any_of(routes().begin(), routes().end(), [&](const RoutePtr& r) {
            return !r->finished &&
                   std::find(r->recognizers.begin(), r->recognizers.end(), rec) != r->recognizers.end();
        });
        if (inUse) continue;
        rec->resetIfDone();
        // A recognizer still undecided, such as a tap between two taps, keeps its place, so those
        // that require it to fail go on waiting for it.
        if (!rec->hasSeenTouches()) std::erase(list, rec);
    }
}

}  // namespace

std::vector<GestureRecognizerPtr> participants() {
    return participantList();
}

bool isParticipating(const GestureRecognizer& recognizer) {
    const auto& list = participantList();
    return std::any_of(list.begin(), list.end(),
                       [&](const GestureRecognizerPtr& r) { return r.get() == &recognizer; });
}

void settle() {
    // Views and recognizers called from settleOnce may settle again. The nested call only asks the
    // outer loop for another round.
    if (settling) {
        settleAgain = true;
        return;
    }
    settling = true;
    do {
        settleAgain = false;
        settleOnce();
    } while (settleAgain);
    settling = false;
}

void cancelTouchesInViews(const GestureRecognizer& recognizer) {
    const auto all = routes();
    for (const auto& route : all) {
        if (route->cancelled ||
            std::none_of(route->recognizers.begin(), route->recognizers.end(),
                         [&](const GestureRecognizerPtr& r) { return r.get() == &recognizer; }))
            continue;
        route->cancelled = true;
        // The view is owed a cancel if it heard the beginning but not the end. A finished touch
        // with endHeld set still counts, which is why this is worked out before endHeld is
        // cleared.
        const bool viewHeardIt = route->beganSent && !(route->finished && !route->endHeld);
        route->beganHeld = false;
        route->endHeld = false;
        if (viewHeardIt) route->view->touchesCancelled({route->touch}, eventWith(route->touch));
    }
}

void cancelTouchesInView(View& view) {
    PELLAM_UI_CHECK_MAIN("touch delivery");
    const auto all = routes();
    for (const auto& route : all) {
        if (route->cancelled) continue;
        bool inside = false;
        for (View* v = route->view.get(); v && !inside; v = v->superview()) inside = v == &view;
        if (!inside) continue;
        route->cancelled = true;
        const bool viewHeardIt = route->beganSent && !(route->finished && !route->endHeld);
        route->beganHeld = false;
        route->endHeld = false;
        if (viewHeardIt) route->view->touchesCancelled({route->touch}, eventWith(route->touch));
    }
}

void touchBegan(const TouchPtr& touch, View* hit, const Event& event) {
    PELLAM_UI_CHECK_MAIN("touch delivery");
    auto route = std::make_shared<Route>();
    route->touch = touch;
    route->view = hit->shared_from_this();
    // The recognizers are chosen once, here: one added or enabled while the finger is down does
    // not get this touch.
    for (View* v = hit; v; v = v->superview()) {
        for (const auto& rec : v->gestureRecognizers()) {
            if (!listens(*rec)) continue;
            if (rec->delegate() && !rec->delegate()->shouldReceiveTouch(*rec, *touch)) continue;
            route->recognizers.push_back(rec);
        }
    }
    routes().push_back(route);
    // All are listed before the first one hears the touch, because tryPending looks among the
    // participants for rivals and for those it must wait on.
    for (const auto& rec : route->recognizers)
        if (!isParticipating(*rec)) participantList().push_back(rec);
    // Asked again for each one, as a recognizer called earlier in this loop may have failed it.
    for (const auto& rec : route->recognizers)
        if (listens(*rec)) rec->receiveTouchesBegan({touch}, event);
    if (!route->cancelled) {
        if (holdsBegan(*route)) {
            route->beganHeld = true;
        } else {
            route->beganSent = true;
            route->view->touchesBegan({touch}, event);
        }
    }
    settle();
}

void touchMoved(const TouchPtr& touch, const Event& event) {
    PELLAM_UI_CHECK_MAIN("touch delivery");
    const RoutePtr route = routeOf(touch.get());
    if (!route) return;
    for (const auto& rec : route->recognizers)
        if (listens(*rec) && rec->isTracking(touch.get())) rec->receiveTouchesMoved({touch}, event);
    // Moves made while the beginning is held are dropped, not queued. The view later gets
    // touchesBegan with the touch as it is by then.
    if (!route->cancelled && route->beganSent) route->view->touchesMoved({touch}, event);
    settle();
}

void touchFinished(const TouchPtr& touch, const Event& event) {
    PELLAM_UI_CHECK_MAIN("touch delivery");
    const RoutePtr route = routeOf(touch.get());
    if (!route) return;
    const bool ended = touch->phase() == Touch::Phase::Ended;
    for (const auto& rec : route->recognizers) {
        // There is no listens() check: a recognizer that has already failed or ended must still
        // let the touch go, or resetIfDone would find it holding touches and never reset it.
        if (!rec->isTracking(touch.get())) continue;
        if (ended) {
            rec->receiveTouchesEnded({touch}, event);
        } else {
            rec->receiveTouchesCancelled({touch}, event);
        }
    }
    if (!ended) {
        // A cancelled touch is never held: the view hears of it at once.
        const bool heard = route->beganSent && !route->cancelled;
        route->beganHeld = false;
        route->endHeld = false;
        route->cancelled = true;
        if (heard) route->view->touchesCancelled({touch}, event);
    } else if (!route->cancelled) {
        settle();  // a delaying recognizer that failed on the end lets the beginning through first
        // A two-tap recognizer that delays ends is still undecided after the first tap, so the
        // view gets that tap's end only when the second tap or the timeout decides it.
        if (route->beganHeld || holdsEnded(*route)) {
            route->endHeld = true;
        } else if (route->beganSent) {
            route->view->touchesEnded({touch}, event);
        }
    }
    // Only now may its recognizers start again: a reset one would look
    // undecided and hold the view's end for ever.
    route->finished = true;
    settle();
}

}  // namespace pellam::ui::gestures
