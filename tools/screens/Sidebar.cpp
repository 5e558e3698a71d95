// The sidebar's container with the sample host's screens: closed, with the
// drawer open on the left, and in the middle of a drag. Each is placed
// without animation, as a finished move or a held finger leaves it.
#include <memory>

#include "Catalogue.h"
#include "SampleHost.h"
#include "ZorvelSidebar/ZorvelSlidingViewController.h"

namespace pellam::screens {

namespace {

using sidebar::ZorvelSlidingViewController;

// The container as the facade sets it up, with the host's screens in it.
std::shared_ptr<ZorvelSlidingViewController> container(ui::Window& window) {
    auto sliding = std::make_shared<ZorvelSlidingViewController>();
    sliding->setOptionsSource([] { return sidebar::ZSSlidingOptions{}; });
    sliding->setAnchorRightRevealAmount(280);
    sliding->setAnchorLeftRevealAmount(280);
    sliding->setAnchorRightPartialRevealAmount(55);
    sliding->setAnchorLeftPartialRevealAmount(55);
    sliding->setBounceLeftAmount(0);
    sliding->setBounceRightAmount(0);
    sliding->setTopViewController(sidebarhost::makeTopScreen({}));
    sliding->setUnderLeftViewController(sidebarhost::makeDrawerScreen());
    window.setRootViewController(sliding);
    window.makeKeyAndVisible();
    return sliding;
}

void buildClosed(ui::Window& window, ui::UserInterfaceIdiom) {
    container(window);
}

void buildOpenLeft(ui::Window& window, ui::UserInterfaceIdiom) {
    container(window)->anchorTopViewTo(sidebar::ZSAnchorRight, false);
}

// Half-way: the steps a drag's change runs, with the finger still down.
void buildMidDrag(ui::Window& window, ui::UserInterfaceIdiom) {
    auto sliding = container(window);
    constexpr double x = 140;
    sliding->topViewHorizontalFrameWillChange(x);
    sliding->updateTopViewHorizontalFrame(x, false);
    sliding->topViewHorizontalFrameDidChange(x);
}

}  // namespace

PELLAM_SCREEN("sidebar-closed", buildClosed);
PELLAM_SCREEN("sidebar-open-left", buildOpenLeft);
PELLAM_SCREEN("sidebar-mid-drag", buildMidDrag);

}  // namespace pellam::screens
