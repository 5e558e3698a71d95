// The sidebar with the sample host's screens and its mail-like drawer:
// closed, with the drawer open on the left, in the middle of a drag, and the
// drawer itself at rest, pulled down, and pulled past the trigger of the
// refresh strip a host may ask for.
// Each is placed without animation, as a finished move or a held finger
// leaves it.
#include <memory>

#include "Catalogue.h"
#include "SampleHost.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarNavViewController.h"
#include "ZorvelSidebar/ZorvelSlidingViewController.h"
#include "platform/ui/Animation.h"

namespace pellam::screens {

namespace {

using sidebar::ZorvelSidebar;

// One host for every picture; its answers do not change.
sidebarhost::SampleDrawerHost& drawerHost() {
    static sidebarhost::SampleDrawerHost host;
    return host;
}

// The component as the sample host sets it up, in this window, with the
// set-up announced (as one turn after the first activation does).
ZorvelSidebar& installed(ui::Window& window, int mask = sidebarhost::SampleDrawerHost::kMask) {
    ZorvelSidebar::resetSharedManager();
    drawerHost().mask = mask;
    auto shared = std::static_pointer_cast<ui::Window>(window.shared_from_this());
    sidebarhost::installSampleHost(shared, drawerHost());
    window.makeKeyAndVisible();
    ZorvelSidebar& facade = ZorvelSidebar::sharedManager();
    facade.sendSidebarSetupDoneNotification();
    return facade;
}

void buildClosed(ui::Window& window, ui::UserInterfaceIdiom) {
    installed(window);
}

void buildOpenLeft(ui::Window& window, ui::UserInterfaceIdiom) {
    installed(window).showSidebar(sidebar::ZorvelSidebarKindLeft, sidebar::ZorvelSidebarCoverageNormal,
                                  false);
}

// Half-way: the steps a drag's change runs, with the finger still down.
void buildMidDrag(ui::Window& window, ui::UserInterfaceIdiom) {
    auto& sliding = *installed(window).slidingViewController();
    constexpr double x = 140;
    sliding.topViewHorizontalFrameWillChange(x);
    sliding.updateTopViewHorizontalFrame(x, false);
    sliding.topViewHorizontalFrameDidChange(x);
}

// The drawer open over the host's inbox: the identity row signed in, the
// search row, the folders with their counts, Spam and Trash with the button that empties
// them, the apps, the tools and the footer.
void buildDrawer(ui::Window& window, ui::UserInterfaceIdiom) {
    installed(window).showSidebar(sidebar::ZorvelSidebarKindLeft, sidebar::ZorvelSidebarCoverageNormal,
                                  false);
}

// Pulled down 80 points with the finger still down: the identity row
// follows the rows (the host's pull-down style 1).
void buildDrawerPulledDown(ui::Window& window, ui::UserInterfaceIdiom) {
    ZorvelSidebar& facade = installed(window);
    facade.showSidebar(sidebar::ZorvelSidebarKindLeft, sidebar::ZorvelSidebarCoverageNormal, false);
    facade.sidebarNavViewController()->tableView()->setContentOffset({0, -80}, false);
}

// A host that also takes refreshes, with the identity row pinned (style
// 0), pulled past the strip's trigger with the finger still down: the strip
// shows between the identity row and the folders and says a release will
// refresh.
void buildDrawerPullToRefresh(ui::Window& window, ui::UserInterfaceIdiom) {
    ZorvelSidebar& facade =
        installed(window, sidebarhost::SampleDrawerHost::kMask | sidebar::ZorvelSidebarSectionPullToRefresh);
    facade.setPullDownStyle(0);
    facade.showSidebar(sidebar::ZorvelSidebarKindLeft, sidebar::ZorvelSidebarCoverageNormal, false);
    auto& drawer = *facade.sidebarNavViewController();
    drawer.tableView()->setContentOffset({0, -80}, false);
    // What the drag past the trigger does to the strip, with the arrow's
    // turn over, as a held finger leaves it.
    if (auto* strip = drawer.pullToRefreshView()) {
        ui::Animator& animator = ui::Animator::shared();
        const bool atOnce = animator.finishesAtOnce();
        animator.setFinishesAtOnce(true);
        strip->setState(sidebar::ZSPullToRefreshStatePulling);
        animator.tick();
        animator.setFinishesAtOnce(atOnce);
    }
}

}  // namespace

PELLAM_SCREEN("sidebar-closed", buildClosed);
PELLAM_SCREEN("sidebar-open-left", buildOpenLeft);
PELLAM_SCREEN("sidebar-mid-drag", buildMidDrag);
PELLAM_SCREEN("drawer", buildDrawer);
PELLAM_SCREEN("drawer-pulled-down", buildDrawerPulledDown);
PELLAM_SCREEN("drawer-pull-to-refresh", buildDrawerPullToRefresh);

}  // namespace pellam::screens
