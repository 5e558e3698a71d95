// Stopping and finishing what animates in a screen the tool draws.
#pragma once

#include <functional>

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace pellam::screens {

// What animates in the view and below it stops where it is headed.
void stopAnimations(ui::View& view);
// Runs `step` and leaves what it animates (a push, a slide, a sheet) as a
// finished move does: the main queue drained and the window laid out a few
// times over, the animations stopped.
void atOnce(ui::Window& window, const std::function<void()>& step);

}  // namespace pellam::screens
