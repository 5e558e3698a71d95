// Turning the interface with the device. The window's root controller (or
// the topmost one presented over the whole screen) is asked whether it
// turns: shouldAutorotate, then supportedInterfaceOrientations, then
// shouldAutorotateToInterfaceOrientation, each only when the one before
// said yes. When it turns, every controller on screen hears, parents before
// children: willRotate… (the interface still in the old orientation); then
// the status bar turns, the views on screen take the new bounds and lay out
// (viewWillLayoutSubviews, viewDidLayoutSubviews) and willAnimateRotation…
// follows inside the same animation, so what it moves turns along; then
// didRotate… once the turn has ended on the ui clock. That layout comes
// before willAnimateRotation… is the platform's order, and the surprising
// part of it.
//
// Windows stay upright, as on the platform: a root controller's view (and a
// presented one) turns inside its window by a quarter- or half-turn
// transform, with its bounds in the interface's orientation, and stays
// clear of the status bar. A status bar hidden or shown later does not
// move views already placed.
#pragma once

#include <memory>

#include "platform/ui/Device.h"

namespace pellam::ui {

class View;
class Window;

class InterfaceRotation {
  public:
    // How long a quarter turn takes; a half turn takes twice as long.
    static double quarterTurnDuration();

    // Turns the device and, where the controllers in charge agree, the
    // interface. Orientations the interface cannot take (face up, face
    // down, unknown) only turn the device. With no window that has a root
    // controller the interface simply follows.
    static void deviceDidRotate(DeviceOrientation orientation);

    // Turns the interface to `orientation` if the controller in charge
    // agrees; answers whether it turned (true when it already was there).
    static bool rotateInterface(InterfaceOrientation orientation);

    // Keeps a view that fills a window's interface (a popover's surround)
    // turned with the interface while it is in a window.
    static void followInterface(const std::shared_ptr<View>& view);

    // Places a view that fills a window's interface: centred, with bounds in
    // the interface's orientation and the transform that turns it there. A
    // controller's view in a window that covers the screen fills the
    // application frame (the screen less the status bar's strip), as on the
    // platform; other views (surrounds) fill the window.
    static void applyInterfaceGeometry(View& view, const View& window);
    static void applyInterfaceGeometry(View& view, const View& window, InterfaceOrientation orientation);
};

}  // namespace pellam::ui
