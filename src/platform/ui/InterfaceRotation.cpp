/*
 * Turns the interface to follow the device. deviceDidRotate records the device's orientation and
 * passes the four the interface can take to rotateInterface, which asks the deciding controller,
 * gathers the controllers and views on screen, and then animates them into place with
 * applyInterfaceGeometry. The application's status bar orientation is the record of which way the
 * interface faces, so the moment it changes matters to what the callbacks see. Views given to
 * followInterface sit in one shared list and join a turn while they are directly inside a window.
 */
#include "platform/ui/InterfaceRotation.h"

#include "platform/ui/Keyboard.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace pellam::ui {

namespace {

AffineTransform turnFor(InterfaceOrientation orientation) {
    // Exact quarter turns: a computed sine would leave frames a hair off.
    switch (orientation) {
        case InterfaceOrientation::Portrait:
            return AffineTransform::identity();
        case InterfaceOrientation::PortraitUpsideDown:
            return {-1, 0, 0, -1, 0, 0};
        case InterfaceOrientation::LandscapeRight:
            return {0, 1, -1, 0, 0, 0};
        case InterfaceOrientation::LandscapeLeft:
            return {0, -1, 1, 0, 0, 0};
    }
    return AffineTransform::identity();
}

// Portrait to upside down, or one landscape to the other. Equal orientations would count too, but
// rotateInterface returns before asking in that case.
bool isHalfTurn(InterfaceOrientation from, InterfaceOrientation to) {
    return isLandscape(from) == isLandscape(to);
}

// Weak pointers, so being on the list does not keep a closed popover's surround alive.
std::vector<std::weak_ptr<View>>& followers() {
    static std::vector<std::weak_ptr<View>> views;
    return views;
}

}  // namespace

double InterfaceRotation::quarterTurnDuration() {
    return Device::currentDevice().idiom() == UserInterfaceIdiom::Pad ? 0.4 : 0.3;
}

void InterfaceRotation::applyInterfaceGeometry(View& view, const View& window) {
    applyInterfaceGeometry(view, window, Application::sharedApplication().statusBarOrientation());
}

void InterfaceRotation::applyInterfaceGeometry(View& view, const View& window,
                                               InterfaceOrientation orientation) {
    Rect area = window.bounds();
    // A controller's view in a window over the whole screen keeps clear of
    // the status bar, where the platform puts it (the screens' layouts
    // count on the application frame); the surrounds of sheets and
    // popovers cover the bar too.
    const Application& app = Application::sharedApplication();
    // During a turn the orientation test holds because rotateInterface sets the status bar's
    // orientation before it places the views.
    if (view.viewController() && orientation == app.statusBarOrientation() &&
        window.frame() == Screen::mainScreen().bounds() && window.transform().isIdentity())
        area = Screen::mainScreen().applicationFrame();
    Size size = area.size;
    // The window stays upright while the view's bounds are measured before its transform. In a
    // window of 320 by 568 a landscape view gets bounds of 568 by 320, which the quarter turn lays
    // back over the window.
    if (isLandscape(orientation)) std::swap(size.width, size.height);
    view.setTransform(turnFor(orientation));
    view.setCenter({area.midX(), area.midY()});
    // Centre and bounds are set rather than the frame, which for a turned view is only the box
    // around it. The origin is kept, so content shifted by it stays shifted.
    view.setBounds({view.bounds().origin, size});
}

void InterfaceRotation::followInterface(const std::shared_ptr<View>& view) {
    auto& views = followers();
    // Dead entries are swept out on each registration, and a view already listed is not added
    // again, so it is placed once per turn.
    std::erase_if(views, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : views) {
        if (weak.lock() == view) return;
    }
    views.push_back(view);
}

void InterfaceRotation::deviceDidRotate(DeviceOrientation orientation) {
    PELLAM_UI_CHECK_MAIN("the interface rotation");
    Device::currentDevice().setOrientation(orientation);
    switch (orientation) {
        case DeviceOrientation::Portrait:
        case DeviceOrientation::PortraitUpsideDown:
        case DeviceOrientation::LandscapeLeft:
        case DeviceOrientation::LandscapeRight:
            // The enumerations share their numbers: the device's left is the
            // interface's right.
            rotateInterface(static_cast<InterfaceOrientation>(static_cast<int>(orientation)));
            break;
        case DeviceOrientation::Unknown:
        case DeviceOrientation::FaceUp:
        case DeviceOrientation::FaceDown:
            break;
    }
}

namespace {

// Shared pointers keep the controllers and views alive through the callbacks, which may dismiss or
// remove them; the windows are plain pointers.
struct OnScreen {
    std::vector<ViewControllerPtr> controllers;  // parents before children
    std::vector<std::pair<ViewPtr, Window*>> views;
};

}  // namespace

bool InterfaceRotation::rotateInterface(InterfaceOrientation to) {
    PELLAM_UI_CHECK_MAIN("the interface rotation");
    Application& app = Application::sharedApplication();
    const InterfaceOrientation from = app.statusBarOrientation();
    if (to == from) return true;

    std::vector<Window*> windows;
    for (Window* w : app.windows()) {
        if (w->rootViewController()) windows.push_back(w);
    }
    if (windows.empty()) {
        Keyboard& keyboard = Keyboard::sharedKeyboard();
        // The keyboard is told before the orientation changes, and its answer decides whether it
        // is turned afterwards. The main path below keeps the same order.
        const bool keyboardWasUp = keyboard.interfaceWillRotate();
        app.setStatusBarOrientation(to);
        if (keyboardWasUp) keyboard.interfaceRotates(quarterTurnDuration() * (isHalfTurn(from, to) ? 2 : 1));
        return true;
    }

    // The chain of presentations over a root, and the part of it on screen.
    const auto chainOf = [](ViewController* root) {
        std::vector<ViewController*> chain{root};
        for (ViewController* c = root; c->presented_;) {
            c = c->presented_.get();
            chain.push_back(c);
        }
        return chain;
    };
    const auto visibleOf = [](const std::vector<ViewController*>& chain) {
        // The last controller that covers the screen hides all before it. With a root, a covering
        // sheet and a popover over that, the result is the sheet and the popover. The root is in
        // the chain from the start, so the result is not empty and front() below can rely on it.
        std::size_t from = 0;
        for (std::size_t i = 1; i < chain.size(); ++i) {
            if (chain[i]->coversScreenWhenPresented()) from = i;
        }
        return std::vector<ViewController*>(chain.begin() + static_cast<std::ptrdiff_t>(from), chain.end());
    };

    // The key window decides when it has a root controller; otherwise the first window that has
    // one does.
    Window* deciding = windows.front();
    if (auto key = std::find(windows.begin(), windows.end(), app.keyWindow()); key != windows.end())
        deciding = *key;
    const auto decidingChain = visibleOf(chainOf(deciding->rootViewController().get()));
    const ViewControllerPtr inCharge = decidingChain.front()->shared_from_this();
    // Nothing has been changed up to here, so a refusal to any of the three questions leaves the
    // status bar, keyboard and views as they were.
    if (!inCharge->shouldAutorotate()) return false;
    if (!(inCharge->supportedInterfaceOrientations() & maskForInterfaceOrientation(to))) return false;
    if (!inCharge->shouldAutorotateToInterfaceOrientation(to)) return false;

    OnScreen on;
    const std::function<void(ViewController*)> collect = [&](ViewController* c) {
        // Added before its children are visited, which gives the parents-first order the callbacks
        // go out in.
        on.controllers.push_back(c->shared_from_this());
        for (ViewController* child : c->childrenForRotationForwarding()) collect(child);
    };
    for (Window* w : windows) {
        for (ViewController* c : visibleOf(chainOf(w->rootViewController().get()))) {
            collect(c);
            // A presented controller is turned by its presentation view, the root by its own. The
            // members are read directly and may be null. Only direct subviews of the window
            // qualify, since the geometry is worked out from the window's bounds.
            const ViewPtr& v = c->presenting_ ? c->presentationView_ : c->view_;
            if (v && v->superview() == w) on.views.emplace_back(v, w);
        }
    }

    std::erase_if(followers(), [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : followers()) {
        const auto v = weak.lock();
        // A follower that is gone, in no window, or nested deeper than a window's direct subviews
        // is passed over for this turn but stays listed while it lives.
        auto* w = v ? dynamic_cast<Window*>(v->superview()) : nullptr;
        if (w) on.views.emplace_back(v, w);
    }

    // On a tablet a quarter turn takes 0.4 seconds and a half turn 0.8; elsewhere 0.3 and 0.6.
    const double duration = quarterTurnDuration() * (isHalfTurn(from, to) ? 2 : 1);
    Keyboard& keyboard = Keyboard::sharedKeyboard();
    const bool keyboardWasUp = keyboard.interfaceWillRotate();
    for (const auto& c : on.controllers) c->willRotateToInterfaceOrientation(to, duration);
    app.setStatusBarOrientation(to);
    // The completion outlives this call, so it takes its own copies of the controllers and the old
    // orientation, while the animation block borrows the local variables.
    View::animateWithDuration(
        duration, 0, AnimationOptionNone,
        [&] {
            for (const auto& [view, window] : on.views) {
                applyInterfaceGeometry(*view, *window, to);
                // Laying out inside the block makes the subviews' moves part of the same
                // animation.
                view->layoutIfNeeded();
            }
            for (const auto& c : on.controllers) c->willAnimateRotationToInterfaceOrientation(to, duration);
            if (keyboardWasUp) keyboard.interfaceRotates(duration);
        },
        [controllers = on.controllers, from](bool) {
            // The finished flag is ignored, so the controllers hear of the end either way.
            for (const auto& c : controllers) c->didRotateFromInterfaceOrientation(from);
        });
    return true;
}

}  // namespace pellam::ui
