// A Qt key press as the model's first responder gets it; the paste
// shortcut comes as the clipboard's text.
#pragma once

#include "platform/ui/Responder.h"

class QKeyEvent;

namespace pellam::uiquick {

ui::KeyPress keyPressFromQt(const QKeyEvent& event);

}  // namespace pellam::uiquick
