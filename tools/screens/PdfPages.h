// A PDF's pages are drawn off the main thread, for the width they are
// shown at: a shot of a window with a PDF's pages, turned sideways after it
// was built, waits until the pages in sight have been drawn again.
#pragma once

#include "platform/ui/Window.h"

namespace pellam::screens {

// Returns false when the pages were not drawn in time.
bool waitForPdfPages(ui::Window& window);

}  // namespace pellam::screens
