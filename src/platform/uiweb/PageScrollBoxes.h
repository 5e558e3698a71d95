// The page's boxes that scroll content of their own, as the page reports
// them to the app: a script in the app's world finds them and tells where
// they are and how far they scroll whenever that may have changed, so the
// view routes a wheel or a drag over one without asking the page (and
// waiting for it) each time; and it scrolls one when the view says.
#pragma once

#include <cstdint>
#include <map>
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

// A report: {"document": a mark of the page's document, "boxes": [[id,
// x, y, width, height, scrollLeft, scrollTop, maximumLeft, maximumTop,
// moves], ...]}, where `moves` counts the moves asked of the box that the
// page has made. What is not a box (a number out of range, a value
// missing) is left out; a report of another shape has none.
struct ScrollBoxReport {
    std::string document;
    struct Entry {
        ui::PageScrollBox box;
        std::uint64_t moves = 0;
    };
    std::vector<Entry> boxes;
};
ScrollBoxReport parseScrollBoxes(const std::string& report);

// Keeps the moves the view asks of the boxes in step with what the page
// reports: a report the page made before it had made every move asked of
// a box (one on its way while the next turn of the wheel was counted)
// keeps the box where the view has counted it, not where it was.
class ScrollBoxMoves {
  public:
    // The script that has the page scroll box `id` by `delta` CSS pixels.
    std::string moveScript(int id, ui::Point delta);
    // The boxes of the report, each with the offset the view counts on
    // (from `counted`, the view's boxes now) where the report is older.
    std::vector<ui::PageScrollBox> boxesOf(const std::string& report,
                                           const std::vector<ui::PageScrollBox>& counted);

  private:
    std::string document_;
    std::map<int, std::uint64_t> asked_;  // by box, in document_
};

}  // namespace pellam::uiweb
