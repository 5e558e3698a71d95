#include "app/RootViewController/ZPTopNavigationController.h"

#include <vector>

#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarNavigationController.h"
#include "app/Common/ZPGraphicManip.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/TableView.h"

namespace pellam::app {

ZPTopNavigationController::ZPTopNavigationController() = default;

void ZPTopNavigationController::setRootViewControllerForNavigationController(
    const ui::ViewControllerPtr& controller) {
    PELLAM_UI_CHECK_MAIN("the main list's root");
    if (!controller) return;
    std::vector<ui::ViewControllerPtr> stack = viewControllers();
    if (stack.empty())
        stack.push_back(controller);
    else if (stack.front() != controller)
        stack.front() = controller;
    setViewControllers(std::move(stack), false);
    navigationBar().setTranslucent(false);
    setupRevealSideBarButton();
}

void ZPTopNavigationController::setupRevealSideBarButton() {
    PELLAM_UI_CHECK_MAIN("the drawer button");
    if (revealSidebarButton_ || viewControllers().empty()) return;
    revealSidebarButton_ =
        ZPGraphicManip::navBarButtonItemWithIcon(ui::Image::imageNamed(kZPRevealSidebarIconName),
                                                 {this, "revealSidebar", [this] { revealSidebar(); }});
    viewControllers().front()->navigationItem().setLeftBarButtonItem(revealSidebarButton_);
}

void ZPTopNavigationController::revealSidebar() {
    PELLAM_UI_CHECK_MAIN("opening the drawer");
    if (logEvent_)
        logEvent_("sidebarOpened", "SBState", kZPSpaceIDSideBar);
    else
        ZPTracker::sharedInstance().logEventWithAction("sidebarOpened", "SBState", kZPSpaceIDSideBar);
    auto& facade = sidebar::ZorvelSidebar::sharedManager();
    if (auto table = facade.sidebarNavigationController().sidebarNavTableView()) table->reloadData();
    facade.showSidebar(0, 1, true);
}

}  // namespace pellam::app
