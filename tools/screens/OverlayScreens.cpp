// The shell's busy overlays over a list: the small overlay with its text,
// the no-network overlay as it first shows (before its fade), the spinner
// alone, and the full-screen overlay (a dark box with a spinner on phones,
// a clear touch blocker on tablets).
#include <memory>
#include <string>

#include "Catalogue.h"
#include "app/Common/ZPActivityIndicatorOverlay.h"
#include "app/Common/ZPFullScreenModalActivityOverlay.h"
#include "platform/ui/Label.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;

// Rows of a message list to be covered, below the status bar; answers the
// view the overlays go into.
std::shared_ptr<View> addListBehind(Window& window) {
    window.setBackgroundColor(Color::white());
    const Rect area = Screen::mainScreen().applicationFrame();
    auto list = std::make_shared<View>(area);
    list->setBackgroundColor(Color::white());
    window.addSubview(list);
    const double rowHeight = 64;
    for (int i = 0; (i + 1) * rowHeight <= area.height(); ++i) {
        auto row = std::make_shared<Label>(Rect{16, i * rowHeight, area.width() - 32, rowHeight});
        row->setText("Message " + std::to_string(i + 1) + ": the quarterly figures");
        row->setFont(Font::systemFontOfSize(15));
        list->addSubview(row);
        auto rule = std::make_shared<View>(Rect{16, (i + 1) * rowHeight - 1, area.width() - 16, 1});
        rule->setBackgroundColor(Color::gray(0.85));
        list->addSubview(rule);
    }
    return list;
}

void buildBusyOverlay(Window& window, UserInterfaceIdiom) {
    auto list = addListBehind(window);
    app::ZPActivityIndicatorOverlay::create()->showOverlayWithText("Updating...", *list);
}

// The real call: it shows on the main queue, which the tool drains before
// it takes the picture, so this is the overlay in its first second.
void buildNoNetworkOverlay(Window& window, UserInterfaceIdiom) {
    auto list = addListBehind(window);
    app::ZPActivityIndicatorOverlay::create()->showActivityIndicatorOverylayWithNoNetworkTextInParentView(
        *list);
}

void buildSpinnerOverlay(Window& window, UserInterfaceIdiom) {
    auto list = addListBehind(window);
    app::ZPActivityIndicatorOverlay::create()->showOverlayWithStyle(ActivityIndicatorStyle::Gray, *list);
}

void buildFullScreenOverlay(Window& window, UserInterfaceIdiom) {
    addListBehind(window);
    window.addSubview(std::make_shared<app::ZPFullScreenModalActivityOverlay>());
}

}  // namespace

PELLAM_APP_SCREEN("overlay-busy", buildBusyOverlay);
PELLAM_APP_SCREEN("overlay-no-network", buildNoNetworkOverlay);
PELLAM_APP_SCREEN("overlay-spinner", buildSpinnerOverlay);
PELLAM_APP_SCREEN("overlay-full-screen", buildFullScreenOverlay);

}  // namespace pellam::screens
