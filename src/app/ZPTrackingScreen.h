// What the usage instrumentation reports of the screen and cannot see from
// below the ui layer: the main screen's size in device pixels ("_sr") and
// the status bar's orientation ("_do"). The shell hands both to the
// instance it starts and keeps the orientation in step with every turn.
#pragma once

#include <utility>

#include "platform/ui/Device.h"

namespace pellam::instrumentation {
class ZI13N;
}

namespace pellam::app {

// 1 in either landscape orientation, 0 in either portrait one.
int trackingOrientation(ui::InterfaceOrientation orientation);
// The main screen's bounds times its scale, each cut to a whole pixel.
// Main thread.
std::pair<int, int> trackingScreenPixels();

// Gives the instance the screen's size and the status bar's orientation
// now, and follows the orientation from here on; a later call moves the
// following to the instance it names. Main thread.
void shareScreenWithTracking(instrumentation::ZI13N& zi13n);

}  // namespace pellam::app
