// The bar buttons of the settings screen and the pages it opens: the shared
// edge tiles, and on phones the smaller size when the interface lies on its
// side (orientations 3 and 4 only: an upside-down phone keeps the upright
// size).
#pragma once

#include "platform/ui/Device.h"
#include "platform/ui/NavigationItem.h"

namespace pellam::app {

void decorateSettingsNavButtons(ui::NavigationItem& item);
void resizeSettingsNavButtons(ui::NavigationItem& item, ui::InterfaceOrientation orientation);
// The orientation the status bar shows now.
ui::InterfaceOrientation currentSettingsOrientation();

}  // namespace pellam::app
