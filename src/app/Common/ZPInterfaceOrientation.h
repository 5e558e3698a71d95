// What counts as landscape for every screen of the shell: the interface
// orientations 3 and 4 and nothing else. Screens used to test "not
// portrait", which gave an upside-down phone the landscape bar buttons; they
// all ask here instead.
#pragma once

#include "platform/ui/Device.h"

namespace pellam::app {

inline bool ZPIsLandscapeOrientation(ui::InterfaceOrientation orientation) {
    return orientation == ui::InterfaceOrientation::LandscapeRight ||
           orientation == ui::InterfaceOrientation::LandscapeLeft;
}

}  // namespace pellam::app
