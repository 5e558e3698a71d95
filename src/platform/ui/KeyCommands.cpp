#include "platform/ui/KeyCommands.h"

#include <algorithm>

#include "platform/ui/AlertBase.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Control.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace pellam::ui::keycommands {

namespace {

// A view the user can click: it and everything above it shown, opaque
// enough to see and taking touches, up to `window`.
bool isReachable(const View& view, const Window& window) {
    for (const View* v = &view; v; v = v->superview()) {
        if (v->isHidden() || v->alpha() < 0.01 || !v->isUserInteractionEnabled()) return false;
        if (v == &window) return true;
    }
    return false;
}

bool isFocusStop(const View& view) {
    if (view.hasKeyboardFocusAction()) return true;
    if (const auto* field = dynamic_cast<const TextField*>(&view)) return field->isEnabled();
    if (const auto* text = dynamic_cast<const TextView*>(&view)) return text->isEditable();
    return false;
}

// Where Tab looks: the modal sheet on top covers the rest of the window.
View& focusScope(Window& window) {
    if (const ViewControllerPtr& root = window.rootViewController()) {
        const auto stack = ViewController::modalStack(*root);
        if (!stack.empty() && stack.back().controller->isViewLoaded()) {
            const ViewPtr& sheet = stack.back().controller->view();
            if (sheet->window() == &window) return *sheet;
        }
    }
    return window;
}

void collectStops(View& view, std::vector<View*>& stops) {
    if (view.isHidden() || view.alpha() < 0.01 || !view.isUserInteractionEnabled()) return;
    if (isFocusStop(view)) {
        stops.push_back(&view);
        // A field's own parts are no stops of their own.
        return;
    }
    for (const ViewPtr& sub : view.subviews()) collectStops(*sub, stops);
}

struct Placed {
    View* view;
    Rect frame;  // in the window
};

// Reading order: top to bottom, then left to right.
bool readsBefore(const Rect& a, const Rect& b) {
    if (a.minY() != b.minY()) return a.minY() < b.minY();
    return a.minX() < b.minX();
}

std::vector<Placed> placedStops(Window& window) {
    View& scope = focusScope(window);
    if (!isReachable(scope, window)) return {};
    std::vector<View*> stops;
    collectStops(scope, stops);
    std::vector<Placed> placed;
    const Rect visible = window.bounds();
    for (View* stop : stops) {
        const Rect frame = stop->convertRectToView(stop->bounds(), &window);
        if (frame.intersects(visible)) placed.push_back({stop, frame});
    }
    // Stable: views at the same place keep the order of the tree.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return readsBefore(a.frame, b.frame); });
    return placed;
}

// The stop that has the keys: the first responder itself, or the stop it
// lies inside (a field's own input); null for none.
View* stopOfFocus(const std::vector<Placed>& order, const View* responder) {
    if (!responder) return nullptr;
    for (const Placed& p : order)
        if (p.view == responder || responder->isDescendantOfView(p.view)) return p.view;
    return nullptr;
}

bool takeFocus(View& stop) {
    return stop.hasKeyboardFocusAction() ? stop.focusWithKeyboard() : stop.becomeFirstResponder();
}

bool moveFocus(Window& window, bool backward) {
    std::vector<Placed> placed = placedStops(window);
    if (placed.empty()) return false;
    // The keyboard stays up across the hand-over.
    const Keyboard::DeferredReport keyboardReport;
    View* responder = window.firstResponder();
    const ViewPtr leaving = responder ? responder->shared_from_this() : nullptr;
    View* left = stopOfFocus(placed, leaving.get());
    const ViewPtr keepLeft = left ? left->shared_from_this() : nullptr;
    if (left) {
        const Rect leftFrame = left->convertRectToView(left->bounds(), &window);
        // The field being left ends its editing first: what that changes on
        // screen decides where the next stop is (an address typed becomes a
        // lozenge, and the list of matches that covered the fields below
        // goes away). A field that will not let go keeps the keys.
        if (!leaving->resignFirstResponder()) return true;
        placed = placedStops(window);
        if (std::none_of(placed.begin(), placed.end(), [&](const Placed& p) { return p.view == left; })) {
            // It took another form as it ended (a subject's editor gives way
            // to its label): what now shows in its place stands for it and is
            // passed over, and the order goes on from where it was.
            std::erase_if(placed, [&](const Placed& p) {
                const Rect overlap = p.frame.intersection(leftFrame);
                return !overlap.isNull() && !overlap.isEmpty();
            });
            const auto at = std::find_if(placed.begin(), placed.end(),
                                         [&](const Placed& p) { return readsBefore(leftFrame, p.frame); });
            placed.insert(at, {left, leftFrame});
        }
    }
    const auto n = static_cast<std::ptrdiff_t>(placed.size());
    const auto found =
        std::find_if(placed.begin(), placed.end(), [&](const Placed& p) { return left && p.view == left; });
    // From outside the order, Tab starts at the first stop and Shift+Tab at
    // the last.
    std::ptrdiff_t i = found != placed.end() ? found - placed.begin() : (backward ? 0 : n - 1);
    for (std::ptrdiff_t tried = 0; tried < n; ++tried) {
        i = (i + (backward ? n - 1 : 1)) % n;
        View* next = placed[static_cast<std::size_t>(i)].view;
        if (next == left) break;
        // A delegate may refuse to let the focus come; the next one in line
        // is asked then.
        if (takeFocus(*next)) return true;
    }
    // Round to where it started, or nobody took it: the keys go back.
    if (leaving && leaving->window() == &window) leaving->becomeFirstResponder();
    return true;
}

// The button of a bar item as the bar shows it, when it is on screen in
// `window`: what a click would press.
Control* shownButton(const BarButtonItemPtr& item, const Window& window) {
    if (!item || item->isSpace() || !item->isEnabled()) return nullptr;
    auto* control = dynamic_cast<Control*>(item->viewForBar().get());
    if (!control || !control->isEnabled() || !isReachable(*control, window)) return nullptr;
    return control;
}

// The enabled button nearest the left end of a bar, within its left half.
Control* leftmostButton(View& bar, const Window& window) {
    Control* best = nullptr;
    double bestX = bar.bounds().width() / 2;
    std::vector<View*> pending{&bar};
    while (!pending.empty()) {
        View* view = pending.back();
        pending.pop_back();
        for (const ViewPtr& sub : view->subviews()) {
            auto* control = dynamic_cast<Control*>(sub.get());
            if (!control) {
                pending.push_back(sub.get());
                continue;
            }
            const double x = control->convertRectToView(control->bounds(), &bar).minX();
            if (x < bestX && control->isEnabled() && isReachable(*control, window)) {
                best = control;
                bestX = x;
            }
        }
    }
    return best;
}

// The bar along the top of a sheet's view that is no navigation
// controller: a toolbar or navigation bar of its own.
View* topBarOf(View& sheet) {
    for (const ViewPtr& sub : sheet.subviews()) {
        if (!dynamic_cast<Toolbar*>(sub.get()) && !dynamic_cast<NavigationBar*>(sub.get())) continue;
        if (sub->frame().minY() <= 0) return sub.get();
    }
    return nullptr;
}

// The cancel button of the modal sheet on top of the window: a Cancel item
// of its top screen's bar or, on the sheet's first screen, the button at
// the left end of its top bar, where a sheet keeps the button that closes
// it. A screen pushed inside the sheet has its back button there instead,
// which closes nothing.
Control* sheetCancelButton(Window& window) {
    const ViewControllerPtr& root = window.rootViewController();
    if (!root || ViewController::isModalTransitionInProgress()) return nullptr;
    const auto stack = ViewController::modalStack(*root);
    if (stack.empty() || !stack.back().controller->isViewLoaded()) return nullptr;
    ViewController* sheet = stack.back().controller;
    auto* navigation = dynamic_cast<NavigationController*>(sheet);
    if (!navigation) {
        View* bar = topBarOf(*sheet->view());
        return bar ? leftmostButton(*bar, window) : nullptr;
    }
    ViewController* screen = navigation->topViewController();
    if (!screen || navigation->isTransitioning() || navigation->isNavigationBarHidden()) return nullptr;
    NavigationItem& item = screen->navigationItem();
    for (const BarButtonItemPtr& candidate : {item.leftBarButtonItem(), item.rightBarButtonItem()}) {
        if (candidate && candidate->systemItem() == BarButtonSystemItem::Cancel)
            return shownButton(candidate, window);
    }
    if (navigation->viewControllers().size() > 1) return nullptr;
    return leftmostButton(navigation->navigationBar(), window);
}

bool cancel(Window& window) {
    if (AlertBase* alert = AlertBase::shownInWindow(window)) return alert->cancelWithKeyboard();
    Control* button = sheetCancelButton(window);
    if (!button) return false;
    const ViewPtr keep = button->shared_from_this();
    button->sendActionsForControlEvents(ControlEventTouchUpInside);
    return true;
}

}  // namespace

std::vector<View*> focusOrder(Window& window) {
    PELLAM_UI_CHECK_MAIN("the key commands");
    std::vector<View*> order;
    for (const Placed& p : placedStops(window)) order.push_back(p.view);
    return order;
}

bool handleKeyPress(Window& window, const KeyPress& press) {
    PELLAM_UI_CHECK_MAIN("the key commands");
    const bool shortcut = (press.modifiers & (KeyPress::Control | KeyPress::Alt | KeyPress::Meta)) != 0;
    if (shortcut) return false;
    switch (press.key) {
        case KeyPress::Key::Tab: {
            // A responder of another kind (a web page) moves its own focus.
            const View* responder = window.firstResponder();
            if (responder && !isFocusStop(*responder)) return false;
            return moveFocus(window, (press.modifiers & KeyPress::Shift) != 0);
        }
        case KeyPress::Key::Escape:
            // A second Escape while the alert goes was meant for it too,
            // not for the screen behind (which it would close).
            if (AlertBase::isDismissingInWindow(window)) return true;
            return cancel(window);
        case KeyPress::Key::Return:
            // An alert's default button; with none on screen the key is the
            // first responder's. Used up either way: held for the field
            // behind, a Return that pressed nothing here would send, or
            // break a line, there once the alert has gone. The same goes
            // for a second Return while the alert goes. A repeat of a key
            // held down presses nothing: it may have been held since before
            // the alert came up, and the person has not read it.
            if (AlertBase* alert = AlertBase::shownInWindow(window)) {
                if (!press.autoRepeat) alert->confirmWithKeyboard();
                return true;
            }
            return AlertBase::isDismissingInWindow(window);
        default:
            return false;
    }
}

}  // namespace pellam::ui::keycommands
