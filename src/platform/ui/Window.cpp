/*
 * Ties a view tree to the screen, to the keyboard and to a root controller. Which window is key is
 * held by the shared Application, where a window registers on construction and unregisters on
 * destruction. A key press goes through the key commands, then to the first responder, or to
 * keyWithoutResponder when there is none. Showing a window passes the news on to the controllers
 * of its direct subviews.
 */
#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/InterfaceRotation.h"
#include "platform/ui/KeyCommands.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MainThread.h"

namespace pellam::ui {

namespace {

// From the window's bounds to the screen: the same anchoring about the
// centre as any view in its superview.
AffineTransform toScreen(const View& window) {
    const Rect b = window.bounds();
    const Point c = window.center();
    // Moves the middle of the bounds to the origin, so the transform turns and scales about it,
    // then puts it at the center. With bounds 100 by 50 at the origin, center (200, 300) and no
    // transform, (0, 0) lands on (150, 275).
    return AffineTransform::makeTranslation(-b.midX(), -b.midY())
        .concat(window.transform())
        .concat(AffineTransform::makeTranslation(c.x, c.y));
}

}  // namespace

Window::Window(const Rect& frame) : View(frame) {
    PELLAM_UI_CHECK_MAIN("a window");
    setHidden(true);
    Application::sharedApplication().registerWindow(this);
}

Window::~Window() {
    Application::sharedApplication().unregisterWindow(this);
    // A window that goes takes its first responder with it.
    if (firstResponder()) Keyboard::sharedKeyboard().firstResponderDidChange();
}

void Window::setWindowLevel(WindowLevel level) {
    PELLAM_UI_CHECK_MAIN("a window");
    level_ = level;
}

bool Window::isKeyWindow() const {
    return Application::sharedApplication().keyWindow() == this;
}

void Window::makeKeyWindow() {
    PELLAM_UI_CHECK_MAIN("a window");
    Application::sharedApplication().makeKey(this);
}

void Window::makeKeyAndVisible() {
    PELLAM_UI_CHECK_MAIN("a window");
    // Read before setHidden(false), so that calling this on a window already visible doesn't
    // notify the controllers again.
    const bool wasHidden = isHidden();
    setHidden(false);
    Application::sharedApplication().windowBecameVisible(this);
    makeKeyWindow();
    // The controllers whose views wait in the window appear now.
    if (wasHidden) {
        // A copy, so a controller that adds or removes subviews doesn't disturb the loop.
        const auto subs = subviews();
        for (const auto& sub : subs) {
            if (ViewController* controller = sub->viewController()) controller->windowBecameVisible();
        }
    }
}

void Window::setRootViewController(ViewControllerPtr controller) {
    PELLAM_UI_CHECK_MAIN("a window");
    if (controller == rootViewController_) return;
    if (rootViewController_ && rootViewController_->isViewLoaded()) {
        const ViewPtr& old = rootViewController_->view();
        // The old view may have moved to another parent by now; then it stays there.
        if (old->superview() == this) old->removeFromSuperview();
    }
    rootViewController_ = std::move(controller);
    if (!rootViewController_) return;
    const ViewPtr& view = rootViewController_->view();
    // The root view fills the window, turned to the interface's orientation.
    InterfaceRotation::applyInterfaceGeometry(*view, *this);
    view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    addSubview(view);
}

bool Window::deliverKey(const KeyPress& press) {
    PELLAM_UI_CHECK_MAIN("a window");
    if (keycommands::handleKeyPress(*this, press)) return true;
    // The strong pointer keeps the view alive even if handling the key removes it from the tree.
    const ViewPtr target = firstResponder_.lock();
    if (!target) return keyWithoutResponder(press);
    return target->keyPressed(press);
}

Point Window::convertPointFromScreen(Point point) const {
    return toScreen(*this).inverted().apply(point);
}

Point Window::convertPointToScreen(Point point) const {
    return toScreen(*this).apply(point);
}

void Window::dumpProperties(nlohmann::json& entry) const {
    entry["windowLevel"] = level_;
    entry["keyWindow"] = isKeyWindow();
    if (View* responder = firstResponder()) entry["firstResponder"] = responder->className();
}

}  // namespace pellam::ui
