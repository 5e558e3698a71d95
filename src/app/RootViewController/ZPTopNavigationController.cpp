/*
 * Keeps a list screen at the bottom of the navigation stack, opens the drawer from a bar button
 * and lays out the list's toast. Setting a root swaps the first stack entry and then tries to
 * install the button, which needs a root to sit on. The message list is held weakly, so the drawer
 * and toast code lock it on each use and go on without it once it is gone.
 */
#include "app/RootViewController/ZPTopNavigationController.h"

#include <algorithm>
#include <vector>

#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarNavigationController.h"
#include "app/Common/ZPGraphicManip.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/TableView.h"

namespace pellam::app {

ZPTopNavigationController::ZPTopNavigationController() = default;

void ZPTopNavigationController::setRootViewControllerForNavigationController(
    const ui::ViewControllerPtr& controller) {
    PELLAM_UI_CHECK_MAIN("the main list's root");
    if (!controller) return;
    // The stack is edited as a copy and handed back whole, so pushed screens survive: [A, X] with
    // new root B becomes [B, X].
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
    // With an empty stack nothing is made, so a later call can still do it; once the button
    // exists, further calls do nothing.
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
    if (const auto list = list_.lock()) list->didShowSideBar();
    auto& facade = sidebar::ZorvelSidebar::sharedManager();
    // The reload comes before the drawer is shown, so it opens with current rows.
    if (auto table = facade.sidebarNavigationController().sidebarNavTableView()) table->reloadData();
    facade.showSidebar(0, 1, true);
}

void ZPTopNavigationController::viewWillLayoutSubviews() {
    ui::NavigationController::viewWillLayoutSubviews();
    resizeNotificationToastBasedOnNavigationBarHeight();
}

void ZPTopNavigationController::resizeNotificationToastBasedOnNavigationBarHeight() {
    PELLAM_UI_CHECK_MAIN("placing the list's toast");
    const auto list = list_.lock();
    if (!list || !list->bottomStatusView()) return;
    const ui::Size frame = ui::Screen::mainScreen().applicationFrame().size;
    const ui::InterfaceOrientation orientation = ui::Application::sharedApplication().statusBarOrientation();
    const bool portrait = orientation == ui::InterfaceOrientation::Portrait ||
                          orientation == ui::InterfaceOrientation::PortraitUpsideDown;
    // Taking the longer side in portrait and the shorter in landscape gives the vertical length
    // whether or not the frame is already rotated: 320 by 480 yields 480 or 320.
    const double screenLength =
        portrait ? std::max(frame.width, frame.height) : std::min(frame.width, frame.height);
    const ui::Rect bar = navigationBar().frame();
    ui::View& toast = *list->bottomStatusView();
    const double height = bar.size.height + 3;
    // With a 44 pt bar and a length of 480 the toast is 47 pt tall and starts at 433; its x is
    // kept.
    toast.setFrame({toast.frame().origin.x, screenLength - height, bar.size.width, height});
}

}  // namespace pellam::app
