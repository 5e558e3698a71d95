// What alerts and action sheets share: the window at alert level they show
// in, in front of every window of the application, and the look of their
// parts (labels, buttons, hairlines). Our own look, drawn with plain views.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace pellam::ui {

// A window over the whole screen at alert level. Like every window it
// stays upright; inside it a backdrop fills the interface, turned with it,
// and holds what the window shows (laid out in the interface's
// orientation). The backdrop takes every touch that reaches it, so nothing
// behind the window gets one: dimmed for alerts and phone sheets, clear for
// the tablet's sheet box, where a tap on it means "outside". The window
// takes the key while shown and gives it back when it closes. Keys typed
// meanwhile that nothing in it takes (no field of its own has them) wait
// in it, in order, for the screen behind: the alert hands them on once it
// has gone, so a person typing on as it comes up loses nothing.
class AlertWindow : public Window {
  public:
    explicit AlertWindow(bool dims);
    ~AlertWindow() override;

    // Where alerts and sheets go; its bounds are the interface's.
    View& backdrop() const { return *backdrop_; }
    // The backdrop's first subview, filling it: what dims (or not) the
    // screen behind; alerts and sheets fade it in and out.
    View& dimming() const { return *dimming_; }
    // Told of a tap that began and ended on the backdrop itself.
    void setBackdropTapped(std::function<void()> tapped);
    // Told after the interface turned and the backdrop with it.
    void setResized(std::function<void()> resized) { resized_ = std::move(resized); }
    // Told when the backdrop is laid out at a new size, after the screens
    // under it have turned: what follows a view on them is placed again.
    void setBackdropTurned(std::function<void()> turned);

    void open();
    void close();

    // The keys kept so far, oldest first; the window keeps none after.
    std::vector<KeyPress> takeHeldKeys() { return std::exchange(heldKeys_, {}); }
    void holdKey(const KeyPress& press) { heldKeys_.push_back(press); }

    std::string className() const override { return "AlertWindow"; }

  protected:
    // Escape is meant for the alert, never for the field behind it. So are
    // Return and Tab with a modifier: kept for the field, they would send
    // or move there once the alert has gone.
    bool keyWithoutResponder(const KeyPress& press) override {
        if (press.key == KeyPress::Key::Escape) return false;
        if (press.key == KeyPress::Key::Return || press.key == KeyPress::Key::Tab) return true;
        holdKey(press);
        return true;
    }

  private:
    std::vector<KeyPress> heldKeys_;
    std::shared_ptr<View> backdrop_;
    std::shared_ptr<View> dimming_;
    std::function<void()> resized_;
    std::weak_ptr<View> previousKey_;
    NotificationCenter::Token orientationToken_ = 0;
};

namespace alertlook {

// Colours and fonts of our alerts and sheets.
Color tint();
Color destructive();
Color hairline();
Color panel();
Color dimming();
inline constexpr double kButtonHeight = 44;
inline constexpr double kCornerRadius = 12;

// A button row: a title in the tint colour (bold for a cancel button, red
// for a destructive one) that greys its background while pressed.
std::shared_ptr<Button> makeButton(const std::string& title, bool bold, bool destructive);
// A line one pixel thick at scale 2.
std::shared_ptr<View> makeHairline();
std::shared_ptr<Label> makeLabel(const Font& font, Color color);
// The height a wrapping label takes at `width`.
double heightOfLabel(const Label& label, double width);

}  // namespace alertlook

// Takes every alert and action sheet off the screen and out of the queue at
// once, telling no delegate: how a new process starts. The test driver does
// this when it goes, so one test's alert never waits in front of the next's.
void discardAlertsAndActionSheets();

}  // namespace pellam::ui
