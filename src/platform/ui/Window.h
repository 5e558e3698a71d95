// A window: the root of a tree of views, placed on the screen by its frame,
// at a level (normal, status bar, alert: higher levels are in front). A new
// window is hidden; makeKeyAndVisible shows it and makes it the key window
// (the one that gets keyboard input), which the application keeps one of.
// Every window alive is in the application's list.
#pragma once

#include <memory>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace pellam::ui {

using WindowLevel = double;
inline constexpr WindowLevel kWindowLevelNormal = 0;
inline constexpr WindowLevel kWindowLevelStatusBar = 1000;
inline constexpr WindowLevel kWindowLevelAlert = 2000;

class Window : public View {
  public:
    explicit Window(const Rect& frame = {});
    ~Window() override;

    bool isWindow() const override { return true; }

    WindowLevel windowLevel() const { return level_; }
    void setWindowLevel(WindowLevel level);

    bool isKeyWindow() const;
    void makeKeyWindow();
    void makeKeyAndVisible();
    // Told when the window gains and loses the key.
    virtual void becomeKeyWindow() {}
    virtual void resignKeyWindow() {}

    // The view keys go to, if any (see View::becomeFirstResponder).
    View* firstResponder() const { return firstResponder_.lock().get(); }
    // Gives a key to the first responder; false when there is none or no
    // responder on its chain took the key. The window's own keys (Tab
    // between fields, Escape for a cancel button: see KeyCommands) come
    // first, and work with no first responder too.
    bool deliverKey(const KeyPress& press);

    // Setting a controller puts its view into the window, filling it and
    // following its size, in place of the previous controller's view.
    const ViewControllerPtr& rootViewController() const { return rootViewController_; }
    void setRootViewController(ViewControllerPtr controller);

    // Between a point of the screen and this window's bounds.
    Point convertPointFromScreen(Point point) const;
    Point convertPointToScreen(Point point) const;

    void dumpProperties(nlohmann::json& entry) const override;

  protected:
    // A key that neither the window's own keys nor a first responder took
    // because there is no first responder; whether the window kept it.
    virtual bool keyWithoutResponder(const KeyPress&) { return false; }

  private:
    WindowLevel level_ = kWindowLevelNormal;
    ViewControllerPtr rootViewController_;
    // Weak: a view that goes away is no first responder.
    std::weak_ptr<View> firstResponder_;
    friend class View;
};

using WindowPtr = std::shared_ptr<Window>;

}  // namespace pellam::ui
