// A desktop has no device to turn, so the window takes two shortcuts that
// turn the simulated device a quarter at a time, as a phone in the hand
// would be turned: Ctrl+[ to the left (counter-clockwise), Ctrl+] to the
// right. Neither is a text-editing key, so they work with a text field
// focused. The interface follows as it would on a device (the controllers
// in charge may refuse an orientation).
#pragma once

#include <optional>

#include "platform/ui/Device.h"

class QKeyEvent;

namespace pellam::uiquick {

// The device orientation the shortcut asks for, from `current`; none when the
// event is not one of the shortcuts. Face up, face down and unknown count as
// portrait.
std::optional<ui::DeviceOrientation> debugRotationFor(const QKeyEvent& event, ui::DeviceOrientation current);

}  // namespace pellam::uiquick
