// The page's boxes that scroll content of their own, as the page reports
// them to the app: a script in the app's world finds them and tells where
// they are and how far they scroll whenever that may have changed, so the
// view routes a wheel or a drag over one without asking the page (and
// waiting for it) each time; and it scrolls one when the view says.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/WebView.h"

namespace pellam::uiweb {

// The name the box script posts its reports under; no app script uses it.
inline constexpr const char* kScrollBoxesMessage = "pellam.scrollBoxes";
// At most this many boxes are reported, the first in the document.
inline constexpr std::size_t kMaximumScrollBoxes = 500;

// The script every page gets in the app's world, after the messaging one.
const char* scrollBoxesScript();

// The boxes of a report: a JSON array of [id, x, y, width, height,
// scrollLeft, scrollTop, maximumLeft, maximumTop]. What is not a box (a
// number out of range, a value missing) is left out; a report that is not
// an array is none.
std::vector<ui::PageScrollBox> parseScrollBoxes(const std::string& report);

// Has the page scroll box `id` by `delta` CSS pixels.
std::string scrollBoxScript(int id, ui::Point delta);

}  // namespace pellam::uiweb
