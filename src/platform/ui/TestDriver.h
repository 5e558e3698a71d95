// Drives the view model without a window: the dispatch clock is virtual while
// a driver lives, `advance` moves it the way frames would, `drain` runs what
// waits now, taps and touch sequences go through the same touch input the
// renderer uses, and `dump` reads a tree back as JSON. One driver at a time,
// on the main thread.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/ui/Device.h"
#include "platform/ui/TouchInput.h"
#include "platform/ui/View.h"

namespace pellam::ui {

class TestDriver {
  public:
    // The step `advance` takes when nothing ends sooner: one frame at 60 Hz.
    static constexpr double kFrameInterval = 1.0 / 60;

    TestDriver();
    ~TestDriver();
    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

    // Animations that would end are over at once (completions with the next
    // drain); those that repeat forever keep running.
    void setFinishesAnimationsAtOnce(bool atOnce);

    // Runs main-queue blocks and frame passes until nothing waits at the
    // clock's now.
    void drain();
    // Moves the clock forward by frames, stopping also exactly where an
    // animation ends, and drains at every stop, so completions run at the
    // time their animation ends and what they start begins then.
    void advance(double seconds);

    // A tap (down and up at one place) at the centre of a view's bounds, or
    // at a point of a root view; returns the view that took the touch (null
    // when none did).
    View* tap(View& view);
    View* tap(View& root, Point point);
    // Waits out the way in of the alert on screen, taps its button `index`
    // as the user would and lets the answer run; false when no alert shows,
    // it has no such button, or the button did not take the tap.
    bool tapAlertButton(int index);
    // Touch sequences: points in the root view's coordinates.
    View* touchDown(View& root, Point point, int id = 0);
    void touchMove(View& root, Point point, int id = 0);
    void touchUp(View& root, Point point, int id = 0);
    void touchCancel(View& root, int id = 0);

    // A drag from `from` to `to` (points in `view`'s bounds as they are when
    // it starts) over `seconds`:
    // the touch goes down, moves once a frame at an even speed while the
    // clock advances, and lifts at `to` (unless `lift` is false), so a pan
    // ends with a velocity of the distance over the seconds. Returns the view
    // that took the touch.
    View* pan(View& view, Point from, Point to, double seconds, bool lift = true, int id = 0);
    // Two fingers (ids 0 and 1) on a level line through `centre` (in
    // `view`'s bounds as they are when it starts), `fromDistance` apart,
    // moving evenly apart or together to `toDistance` over `seconds`, one
    // step a frame, and lifting at the end unless `lift` is false.
    void pinch(View& view, Point centre, double fromDistance, double toDistance, double seconds,
               bool lift = true);
    // A quick straight flick of 100 points from the centre of `view` in a
    // direction (a SwipeDirection bit), over 0.1 seconds.
    View* swipe(View& view, unsigned direction);

    // Keys for the key window while it shows (its first responder, or its
    // own keys such as Tab and Escape), else for the frontmost window that
    // has a first responder, as the renderer delivers them: `type` presses one key per character, `paste`
    // gives the whole text in one press, `key` presses a named key. Each drains after. Answer whether a
    // responder took every press.
    bool type(const std::string& text);
    bool paste(const std::string& text);
    bool key(KeyPress::Key key, unsigned modifiers = 0);
    // A key as a key held down repeats it.
    bool repeatedKey(KeyPress::Key key);

    // Turns the device: its orientation changes (with the device's
    // notification), and the interface follows when the device's
    // orientation is one it can take (face up and face down leave it, as
    // does unknown) and the controllers in charge agree (see
    // InterfaceRotation); then drains. didRotate… comes when the turn ends
    // (advance by its duration). The driver puts device and status bar back
    // when it goes.
    void rotate(DeviceOrientation orientation);

    // The tree from `view` down: class, frame, alpha, hidden, tag,
    // background, the controller whose view it is, gesture recognizers with
    // their states, layer values (those
    // that differ from a new layer's),
    // running animation keys, what the class adds, and the subviews.
    static nlohmann::json dump(const View& view);

  private:
    TouchInput& inputFor(View& root);
    bool press(const KeyPress& press);
    std::map<View*, std::unique_ptr<TouchInput>> inputs_;
    struct Orientations {
        DeviceOrientation device;
        InterfaceOrientation interface;
    };
    std::optional<Orientations> beforeRotation_;
};

}  // namespace pellam::ui
