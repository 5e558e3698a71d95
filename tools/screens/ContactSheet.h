// The run's contact sheet: index.html in the output folder, one section per
// screen with its pictures side by side (each idiom, each orientation),
// shrunk by the page's own style and linked at full size with the tree's
// dump beside each. Self-contained: no script, nothing fetched, every link
// relative to the folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pellam::screens {

struct SheetPicture {
    std::string caption;  // "phone, landscape"
    std::string png;      // file names in the output folder
    std::string json;
    bool written = false;  // false: the picture is missing
    std::string fault;     // why the picture fails the run ("every pixel is ...")
    std::string note;      // what else the caption says ("the interface stays portrait")
};

struct SheetScreen {
    std::string name;
    std::vector<SheetPicture> pictures;
};

// Text made safe for an HTML element or a quoted attribute.
std::string escapeHtml(std::string_view text);

std::string contactSheetHtml(const std::vector<SheetScreen>& screens);

}  // namespace pellam::screens
