// The sample host's screens and its set-up of the sidebar component.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace pellam::sidebarhost {

// The host's own screen: an inbox-like page in a navigation stack whose
// left bar button, "Menu", calls `menuTapped`.
ui::ViewControllerPtr makeTopScreen(std::function<void()> menuTapped);
// A plain drawer: the host's folders as lines of text on a dark page.
ui::ViewControllerPtr makeDrawerScreen();

// Sets the component up with `window` as the main window, the two screens
// above, the menu button on the facade's toggle and the container's pan on
// the top screen's view (the host decides where dragging works), in the
// host's order: set-up, no bounces, the drawer, log level 2. Returns the
// top screen.
ui::ViewControllerPtr installSampleHost(const ui::WindowPtr& window);

}  // namespace pellam::sidebarhost
