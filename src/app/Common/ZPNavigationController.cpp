#include "app/Common/ZPNavigationController.h"

#include <utility>

#include "platform/ui/MainThread.h"

namespace pellam::app {

ZPNavigationController::ZPNavigationController(ui::ViewControllerPtr root, Callback completion)
    : ui::NavigationController(std::move(root)), callback_(std::move(completion)) {}

void ZPNavigationController::viewDidDisappear(bool animated) {
    PELLAM_UI_CHECK_MAIN("the navigation container's disappearance");
    ui::NavigationController::viewDidDisappear(animated);
    // Taken out before it runs: the block may present the container again,
    // and it must not run a second time when that one goes.
    if (auto callback = std::exchange(callback_, nullptr)) callback();
}

}  // namespace pellam::app
