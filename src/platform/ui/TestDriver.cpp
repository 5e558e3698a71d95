/*
 * Plays user input against the view model and moves a virtual clock, so that tests run the same
 * way each time. The touch helpers come down to touchDown, touchMove and touchUp, and the key
 * helpers to press; these primitives drain after the event, so its effects have settled before the
 * next one is sent. Time passes through advance, which steps the clock and drains at each stop.
 * The clock, animator, keyboard, alerts and device orientation are shared by the whole process, so
 * the destructor puts them back for whatever runs next.
 */
#include "platform/ui/TestDriver.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/FramePass.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/InterfaceRotation.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace pellam::ui {

namespace {

nlohmann::json rectJson(const Rect& r) {
    return nlohmann::json::array({r.origin.x, r.origin.y, r.size.width, r.size.height});
}

nlohmann::json colorJson(const std::optional<Color>& c) {
    // A missing colour becomes JSON null, which lets dump write its background key for every view.
    return c ? nlohmann::json(c->description()) : nlohmann::json(nullptr);
}

const char* gravityName(ContentsGravity g) {
    switch (g) {
        case ContentsGravity::Center:
            return "center";
        case ContentsGravity::Top:
            return "top";
        case ContentsGravity::Bottom:
            return "bottom";
        case ContentsGravity::Left:
            return "left";
        case ContentsGravity::Right:
            return "right";
        case ContentsGravity::TopLeft:
            return "topLeft";
        case ContentsGravity::TopRight:
            return "topRight";
        case ContentsGravity::BottomLeft:
            return "bottomLeft";
        case ContentsGravity::BottomRight:
            return "bottomRight";
        case ContentsGravity::Resize:
            return "resize";
        case ContentsGravity::ResizeAspect:
            return "resizeAspect";
        case ContentsGravity::ResizeAspectFill:
            return "resizeAspectFill";
    }
    // Reached only by a value outside the enumerators above. The switch has no default, so a
    // compiler that warns of unhandled enumerators can point out a new one.
    return "resize";
}

nlohmann::json transformJson(const AffineTransform& t) {
    return nlohmann::json::array({t.a, t.b, t.c, t.d, t.tx, t.ty});
}

// The values of a layer that differ from a new layer's: a dump shows what
// the code set.
nlohmann::json layerJson(const Layer& layer, bool standalone) {
    const LayerValues& v = layer.modelValues();
    nlohmann::json j = nlohmann::json::object();
    // False for a view's own layer, because dump has already written class, frame, transform,
    // alpha, hidden and background from the view. Masks and plain sublayers have no such entry and
    // carry these keys themselves.
    if (standalone) {
        j["class"] = layer.className();
        j["frame"] = rectJson(layer.frame());
        if (!v.transform.isIdentity()) j["transform"] = transformJson(v.transform);
        if (v.opacity != 1) j["opacity"] = v.opacity;
        if (layer.isHidden()) j["hidden"] = true;
        if (v.backgroundColor) j["background"] = colorJson(v.backgroundColor);
    }
    if (v.cornerRadius != 0) j["cornerRadius"] = v.cornerRadius;
    if (layer.masksToBounds()) j["masksToBounds"] = true;
    // The colour appears only along with a width, so a border colour set at width 0 leaves no
    // trace in the dump. The shadow below depends on its opacity in the same way.
    if (v.borderWidth != 0) {
        j["borderWidth"] = v.borderWidth;
        j["borderColor"] = v.borderColor.hex();
    }
    if (v.shadowOpacity != 0) {
        nlohmann::json s;
        s["color"] = v.shadowColor.hex();
        s["offset"] = {v.shadowOffset.width, v.shadowOffset.height};
        s["radius"] = v.shadowRadius;
        s["opacity"] = v.shadowOpacity;
        if (layer.shadowPath()) s["path"] = rectJson(layer.shadowPath()->bounds);
        j["shadow"] = s;
    }
    if (layer.isOpaque()) j["opaque"] = true;
    if (layer.shouldRasterize()) j["shouldRasterize"] = true;
    if (layer.contents()) {
        j["contents"] = layer.contents()->name;
        j["contentsGravity"] = gravityName(layer.contentsGravity());
    }
    if (const auto* g = dynamic_cast<const GradientLayer*>(&layer)) {
        nlohmann::json colors = nlohmann::json::array();
        for (const Color& c : g->colors()) colors.push_back(c.hex());
        j["colors"] = colors;
        if (!g->locations().empty()) j["locations"] = g->locations();
        j["startPoint"] = {g->startPoint().x, g->startPoint().y};
        j["endPoint"] = {g->endPoint().x, g->endPoint().y};
    }
    if (layer.mask()) j["mask"] = layerJson(*layer.mask(), true);
    nlohmann::json subs = nlohmann::json::array();
    for (const auto& sub : layer.sublayers()) {
        // Layers that belong to a view are left out here: dump reaches them through the subviews,
        // and they would otherwise appear twice.
        if (!sub->owningView()) subs.push_back(layerJson(*sub, true));
    }
    if (!subs.empty()) j["sublayers"] = subs;
    const auto keys = layer.animationKeys();
    if (!keys.empty()) j["animations"] = keys;
    return j;
}

}  // namespace

TestDriver::TestDriver() {
    PELLAM_UI_CHECK_MAIN("the ui test driver");
    dispatch::Clock::useVirtual();
}

TestDriver::~TestDriver() {
    // Set only by rotate, so a driver that never turned the device leaves its orientation alone.
    if (beforeRotation_) {
        Device::currentDevice().setOrientation(beforeRotation_->device);
        Application::sharedApplication().setStatusBarOrientation(beforeRotation_->interface);
    }
    Keyboard::sharedKeyboard().reset();
    discardAlertsAndActionSheets();
    Animator::shared().discardPendingReports();
    Animator::shared().setFinishesAtOnce(false);
    // The clock goes back to real time last, so the clean-up above still runs on the virtual one.
    dispatch::Clock::useReal();
}

void TestDriver::setFinishesAnimationsAtOnce(bool atOnce) {
    Animator::shared().setFinishesAtOnce(atOnce);
}

bool TestDriver::press(const KeyPress& press) {
    PELLAM_UI_CHECK_MAIN("the ui test driver");
    // As the renderer routes keys.
    Window* target = Application::sharedApplication().keyInputWindow();
    // With no window to take keys the press counts as not taken, but the drain below still runs.
    const bool taken = target && target->deliverKey(press);
    drain();
    return taken;
}

bool TestDriver::type(const std::string& text) {
    const std::vector<std::size_t> starts = utf8::boundaries(text);
    bool all = true;
    // Each neighbouring pair of boundaries is one press: boundaries 0, 1 and 3 send byte 0, then
    // bytes 1 and 2. The press stands left of the && so that a refused character does not stop the
    // later ones from being sent. Fewer than two boundaries press nothing and answer true.
    for (std::size_t i = 0; i + 1 < starts.size(); ++i)
        all = press({KeyPress::Key::Text, text.substr(starts[i], starts[i + 1] - starts[i]), 0}) && all;
    return all;
}

bool TestDriver::paste(const std::string& text) {
    return press({KeyPress::Key::Text, text, 0});
}

bool TestDriver::key(KeyPress::Key key, unsigned modifiers) {
    return press({key, {}, modifiers});
}

bool TestDriver::repeatedKey(KeyPress::Key key) {
    return press({key, {}, 0, true});
}

void TestDriver::rotate(DeviceOrientation orientation) {
    PELLAM_UI_CHECK_MAIN("the ui test driver");
    Application& app = Application::sharedApplication();
    // Only the first turn is remembered, so after several the destructor returns to the state
    // before all of them, not to the one before the last.
    if (!beforeRotation_)
        beforeRotation_ = Orientations{Device::currentDevice().orientation(), app.statusBarOrientation()};
    InterfaceRotation::deviceDidRotate(orientation);
    drain();
}

void TestDriver::drain() {
    PELLAM_UI_CHECK_MAIN("the ui test driver");
    // A chain that keeps queueing work at the same instant is cut off rather
    // than hanging the test; the next drain or advance goes on with it.
    for (int round = 0; round < 1000; ++round) {
        const std::size_t ran = dispatch::drainMainQueue();
        runFramePass();
        const auto next = Animator::shared().nextEventTime();
        const bool dueNow = next && *next <= dispatch::Clock::now();
        // A round that ran blocks is followed by another, since those blocks may have queued more.
        // The loop ends after a round in which no block ran, no animation event is due and no
        // layout is pending, so even a single block takes two rounds.
        if (ran == 0 && !dueNow && !View::hasPendingLayout()) return;
    }
}

void TestDriver::advance(double seconds) {
    PELLAM_UI_CHECK_MAIN("the ui test driver");
    // Work already waiting runs at the present time, before the target is fixed, so animations it
    // starts begin now and not a frame later.
    drain();
    const auto target = dispatch::Clock::now() + secondsToDuration(seconds);
    const auto frame = secondsToDuration(kFrameInterval);
    while (dispatch::Clock::now() < target) {
        const auto now = dispatch::Clock::now();
        // The last step is cut to land on the target: 0.04 seconds go as two whole frames and a
        // rest of about 0.0067.
        auto step = std::min(target, now + frame);
        // An event 5 ms away shortens this step to 5 ms, and the next full frame counts from
        // there. Events not later than now are passed over, because they would make the step zero
        // or negative and the loop would never reach its target.
        if (const auto next = Animator::shared().nextEventTime(); next && *next > now)
            step = std::min(step, *next);
        dispatch::Clock::advance(step - now);
        drain();
    }
}

TouchInput& TestDriver::inputFor(View& root) {
    auto& input = inputs_[&root];
    // The map is keyed by a bare address, which a later view may get once an earlier one is gone,
    // so an entry counts only while its input still names this view as root. A shared_ptr must
    // already own the root, as shared_from_this requires.
    if (!input || input->root().get() != &root) input = std::make_unique<TouchInput>(root.shared_from_this());
    return *input;
}

View* TestDriver::tap(View& view) {
    View* root = &view;
    while (root->superview()) root = root->superview();
    // The centre is taken in the view's own coordinates, including a scrolled origin: bounds at
    // (0, 50) of size 100 by 40 give (50, 70).
    const Rect b = view.bounds();
    return tap(*root, view.convertPointToView({b.midX(), b.midY()}, root));
}

View* TestDriver::tap(View& root, Point point) {
    // The id -1 keeps a tap apart from the default id 0 and from the two fingers of pinch, so it
    // can be sent while those are down.
    View* hit = touchDown(root, point, -1);
    touchUp(root, point, -1);
    return hit;
}

bool TestDriver::tapAlertButton(int index) {
    advance(1);
    auto alert = AlertView::visibleAlert();
    if (!alert) return false;
    Button* button = alert->buttonForIndex(index);
    // The tap must land on the button itself. If another view takes it the answer is false, though
    // the touch has been sent by then.
    if (!button || tap(*button) != button) return false;
    advance(1);
    return true;
}

View* TestDriver::touchDown(View& root, Point point, int id) {
    // The hit is noted before the drain and is a plain pointer that does not keep the view alive,
    // so a caller who goes on using it must own the view elsewhere.
    View* hit = inputFor(root).began(id, point);
    drain();
    return hit;
}

void TestDriver::touchMove(View& root, Point point, int id) {
    inputFor(root).moved(id, point);
    drain();
}

void TestDriver::touchUp(View& root, Point point, int id) {
    inputFor(root).ended(id, point);
    drain();
}

void TestDriver::touchCancel(View& root, int id) {
    inputFor(root).cancelled(id);
    drain();
}

View* TestDriver::pan(View& view, Point from, Point to, double seconds, bool lift, int id) {
    View* root = &view;
    while (root->superview()) root = root->superview();
    // Placed on the screen once: a view that scrolls under the finger must
    // not drag the finger along.
    const Point a = view.convertPointToView(from, root), b = view.convertPointToView(to, root);
    const auto at = [&](double t) { return Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
    View* hit = touchDown(*root, at(0), id);
    // One step per frame, rounded: 0.1 seconds give 6. At least one step is made, so a drag of
    // zero seconds still moves to its end and the divisions below never divide by zero.
    const int steps = std::max(1, static_cast<int>(std::lround(seconds / kFrameInterval)));
    for (int i = 1; i <= steps; ++i) {
        // Time passes before the move, so each move happens at the end of its step. The steps add
        // up to the whole duration even when it is no whole number of frames: 0.04 seconds become
        // two steps of 0.02.
        advance(seconds / steps);
        touchMove(*root, at(static_cast<double>(i) / steps), id);
    }
    // The clock does not move between the last move and the lift, so no pause slows the end of the
    // drag. Without the lift the touch stays down, and the caller has to end it with the same id.
    if (lift) touchUp(*root, at(1), id);
    return hit;
}

void TestDriver::pinch(View& view, Point centre, double fromDistance, double toDistance, double seconds,
                       bool lift) {
    View* root = &view;
    while (root->superview()) root = root->superview();
    const Point c = view.convertPointToView(centre, root);
    const auto finger = [&](double t, double side) {
        // Each finger is half the distance from the centre: going from 100 to 200, at t = 0.5 the
        // distance is 150 and the fingers stand 75 to either side.
        const double half = (fromDistance + (toDistance - fromDistance) * t) / 2;
        return Point{c.x + side * half, c.y};
    };
    touchDown(*root, finger(0, -1), 0);
    touchDown(*root, finger(0, 1), 1);
    const int steps = std::max(1, static_cast<int>(std::lround(seconds / kFrameInterval)));
    for (int i = 1; i <= steps; ++i) {
        advance(seconds / steps);
        const double t = static_cast<double>(i) / steps;
        // The fingers move one after the other with a drain between, so recognizers briefly see a
        // distance changed by half a step.
        touchMove(*root, finger(t, -1), 0);
        touchMove(*root, finger(t, 1), 1);
    }
    if (!lift) return;
    touchUp(*root, finger(1, -1), 0);
    touchUp(*root, finger(1, 1), 1);
}

View* TestDriver::swipe(View& view, unsigned direction) {
    const Rect b = view.bounds();
    const Point c{b.midX(), b.midY()};
    Point d;
    // The bits add up: right with down gives a diagonal of (100, 100), opposite bits cancel out,
    // and no bits leave the finger in place. Up is negative because y grows downwards.
    if (direction & SwipeDirectionRight) d.x += 100;
    if (direction & SwipeDirectionLeft) d.x -= 100;
    if (direction & SwipeDirectionUp) d.y -= 100;
    if (direction & SwipeDirectionDown) d.y += 100;
    return pan(view, c, c + d, 0.1);
}

nlohmann::json TestDriver::dump(const View& view) {
    nlohmann::json j;
    j["class"] = view.className();
    j["frame"] = rectJson(view.frame());
    if (view.bounds().origin != Point{}) j["boundsOrigin"] = {view.bounds().origin.x, view.bounds().origin.y};
    if (!view.transform().isIdentity()) j["transform"] = transformJson(view.transform());
    j["alpha"] = view.alpha();
    j["hidden"] = view.isHidden();
    j["tag"] = view.tag();
    j["background"] = colorJson(view.backgroundColor());
    if (!view.isUserInteractionEnabled()) j["userInteractionEnabled"] = false;
    if (view.clipsToBounds()) j["clipsToBounds"] = true;
    if (const ViewController* controller = view.viewController())
        j["viewController"] = controller->className();
    if (auto layer = layerJson(view.layer(), false); !layer.empty()) j["layer"] = layer;
    if (!view.gestureRecognizers().empty()) {
        nlohmann::json gestures = nlohmann::json::array();
        for (const auto& g : view.gestureRecognizers()) {
            nlohmann::json entry{{"class", g->className()}, {"state", gestureStateName(g->state())}};
            if (!g->isEnabled()) entry["enabled"] = false;
            gestures.push_back(entry);
        }
        j["gestures"] = gestures;
    }
    // The class writes into the same object after the common keys, so it can replace one of them.
    // The children come later and overwrite a key of that name when there are subviews.
    view.dumpProperties(j);
    if (!view.subviews().empty()) {
        nlohmann::json children = nlohmann::json::array();
        for (const auto& sub : view.subviews()) children.push_back(dump(*sub));
        j["children"] = children;
    }
    return j;
}

}  // namespace pellam::ui
