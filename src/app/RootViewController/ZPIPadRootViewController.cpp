/*
 * Lays out two child controllers side by side, a fixed-width master column and a detail pane over
 * the remaining width. Both setters go through replace(), which takes the old child out and puts
 * the new one in. Layout passes and rotations then work the frames out again from the root view's
 * current bounds. A single separator view is moved from one detail view to the next.
 */
#include "app/RootViewController/ZPIPadRootViewController.h"

#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"

namespace pellam::app {

ZPIPadRootViewController::ZPIPadRootViewController()
    : separator_(std::make_shared<ui::ImageView>(ui::Image::imageNamed(kZPSplitSeparatorImageName))) {
    // Its height comes with the first detail pane: the root's view is not
    // made yet.
    separator_->setFrame({-1, 0, 1, 0});
    separator_->setAutoresizingMask(ui::FlexibleHeight | ui::FlexibleBottomMargin);
}

ui::Rect ZPIPadRootViewController::masterViewFrame() {
    const ui::Rect bounds = view()->bounds();
    return {0, 0, kZPMasterColumnWidth, bounds.size.height};
}

// Bounds 1024 wide give a pane that starts at 304 and is 720 wide.
ui::Rect ZPIPadRootViewController::detailViewFrame() {
    const ui::Rect bounds = view()->bounds();
    return {kZPMasterColumnWidth, 0, bounds.size.width - kZPMasterColumnWidth, bounds.size.height};
}

// An x of -1 puts the line one point left of the detail view's origin, at 303 to 304 in the root's
// coordinates.
ui::Rect ZPIPadRootViewController::centerShadowViewFrame() {
    return {-1, 0, 1, view()->bounds().size.height};
}

void ZPIPadRootViewController::setMasterViewController(const ui::ViewControllerPtr& controller) {
    replace(master_, controller, false);
}

void ZPIPadRootViewController::setDetailViewController(const ui::ViewControllerPtr& controller) {
    replace(detail_, controller, true);
}

void ZPIPadRootViewController::replace(ui::ViewControllerPtr& slot, const ui::ViewControllerPtr& controller,
                                       bool detail) {
    PELLAM_UI_CHECK_MAIN("the tablet root's panes");
    if (slot == controller) return;
    if (slot) {
        // Leaving and entering follow UIKit's containment order: announce the move, take the view
        // out, then drop the child; below, add the child, insert its view, then confirm.
        slot->willMoveToParentViewController(nullptr);
        slot->view()->removeFromSuperview();
        slot->removeFromParentViewController();
    }
    slot = controller;
    if (!controller) return;
    addChildViewController(controller);
    const auto& childView = controller->view();
    childView->setFrame(detail ? detailViewFrame() : masterViewFrame());
    if (!detail) childView->setAutoresizingMask(ui::FlexibleHeight | ui::FlexibleBottomMargin);
    view()->addSubview(childView);
    controller->didMoveToParentViewController(this);
    if (detail) {
        // The separator may still sit in the previous detail view, so it is taken out before it
        // joins the new one.
        separator_->removeFromSuperview();
        separator_->setFrame(centerShadowViewFrame());
        childView->addSubview(separator_);
    }
}

void ZPIPadRootViewController::viewWillLayoutSubviews() {
    // The root's size follows the window's; the columns follow it.
    if (master_) master_->view()->setFrame(masterViewFrame());
    if (detail_) {
        detail_->view()->setFrame(detailViewFrame());
        separator_->setFrame(centerShadowViewFrame());
    }
}

void ZPIPadRootViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation) {
    viewWillLayoutSubviews();
}

}  // namespace pellam::app
