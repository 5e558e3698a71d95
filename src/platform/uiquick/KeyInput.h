// A Qt key press as the model's first responder gets it.
#pragma once

#include "platform/ui/Responder.h"

class QKeyEvent;

namespace pellam::uiquick {

ui::KeyPress keyPressFromQt(const QKeyEvent& event);

}  // namespace pellam::uiquick
