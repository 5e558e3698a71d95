/*
 * Supplies the fallback bodies of the operations a coordinator class may provide, which throw, and
 * one working step that puts the main screens back on top of the sidebar's sliding container. The
 * class's inline selection handlers reach the fallbacks by virtual dispatch, so a throw means that
 * no override exists.
 */
#include "app/RootViewController/ZPMainUICoordinator.h"

#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSlidingViewController.h"
#include "platform/ui/MainThread.h"

namespace pellam::app {

void ZPMainUICoordinator::showMessageDetailViewWithMessage(const std::shared_ptr<ZPMessage>&) {
    throw ZPMainUICoordinatorError();
}
void ZPMainUICoordinator::showPersonViewController(const ui::ViewControllerPtr&) {
    throw ZPMainUICoordinatorError();
}
void ZPMainUICoordinator::loadFirstMessageOnSharedDetailsVC() {
    throw ZPMainUICoordinatorError();
}
void ZPMainUICoordinator::showEmptyStateForDetailsVC() {
    throw ZPMainUICoordinatorError();
}
void ZPMainUICoordinator::refreshHeaderInSharedDetailsVC() {
    throw ZPMainUICoordinatorError();
}
void ZPMainUICoordinator::loadFirstMessageOnSharedDetailsVCWithoutShowingIt() {
    throw ZPMainUICoordinatorError();
}
void ZPMainUICoordinator::showSidebarTopViewController() {
    PELLAM_UI_CHECK_MAIN("the main screens");
    auto& facade = sidebar::ZorvelSidebar::sharedManager();
    const auto& sliding = facade.slidingViewController();
    ui::ViewControllerPtr top = sidebarTopViewController();
    // Setting the screen only when it differs leaves the container alone on repeated selections.
    // Without a container or a top screen nothing happens.
    if (sliding && top && sliding->topViewController() != top) facade.setTopViewController(std::move(top));
}

void ZPMainUICoordinator::sidebarDidSelectContactTab() {
    throw ZPMainUICoordinatorError();
}

}  // namespace pellam::app
