// The status bar's strip as the device draws it over every screen: carrier,
// time and battery along the top, in the application's status-bar style and
// network-activity state. On the device the system draws it; the screens
// tool adds it so a screenshot shows what a user sees.
#pragma once

#include "platform/ui/View.h"

namespace pellam::screens {

// The strip at the application's status-bar frame (in the coordinates of a
// window that fills the screen); null while the status bar is hidden.
ui::ViewPtr makeStatusBarStrip();

}  // namespace pellam::screens
