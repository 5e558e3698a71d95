// Web views in screenshots: the engine is prepared before the application
// object and installed after it, and a shot of a window with web views
// waits until their pages have loaded, their renderers have drawn them and
// the window has swapped a frame after that (the engine draws on its own
// time, outside the virtual clock).
#pragma once

#include "platform/ui/Window.h"
#include "platform/uiquick/QuickWindowHost.h"

namespace pellam::screens {

void prepareWebViews();  // before the QGuiApplication
void installWebViews();  // after it
void uninstallWebViews();
// Returns false when a page did not load or show in time.
bool waitForWebViews(ui::Window& window, uiquick::QuickWindowHost& host);

}  // namespace pellam::screens
