/*
 * Holds a master and a detail controller as children and places their views side by side, or the
 * detail alone over the full width when the master is hidden. Both slots change through replace,
 * which makes the containment calls around the swap. layoutColumns works everything out again from
 * the bounds and isMasterHidden, so loading, swapping and container layout can all call it
 * repeatedly.
 */
#include "platform/ui/SplitViewController.h"

#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"

namespace pellam::ui {

std::vector<ViewControllerPtr> SplitViewController::viewControllers() const {
    std::vector<ViewControllerPtr> list;
    if (master_) list.push_back(master_);
    if (detail_) list.push_back(detail_);
    return list;
}

void SplitViewController::setViewControllers(const std::vector<ViewControllerPtr>& controllers) {
    PELLAM_UI_CHECK_MAIN("a split view controller");
    // The pair is checked before either slot changes, so a refused call leaves both columns as
    // they were.
    if (controllers.size() != 2 || !controllers[0] || !controllers[1] || controllers[0] == controllers[1]) {
        LOG_WARN("refused a split view without exactly two different controllers");
        return;
    }
    replace(master_, controllers[0]);
    replace(detail_, controllers[1]);
}

void SplitViewController::setDetailViewController(const ViewControllerPtr& controller) {
    PELLAM_UI_CHECK_MAIN("a split view controller");
    if (!controller || controller == master_) {
        LOG_WARN("refused a split view detail that is nothing or the master");
        return;
    }
    replace(detail_, controller);
}

void SplitViewController::setDelegate(SplitViewControllerDelegate* delegate) {
    PELLAM_UI_CHECK_MAIN("a split view controller");
    delegate_ = delegate;
    // A new delegate may answer differently about hiding the master.
    if (isViewLoaded()) view()->setNeedsLayout();
}

void SplitViewController::replace(ViewControllerPtr& slot, const ViewControllerPtr& controller) {
    if (slot == controller) return;
    // A copy of the pointer, which keeps the old controller alive until its removal is finished.
    if (const ViewControllerPtr old = slot) {
        old->willMoveToParentViewController(nullptr);
        // A hidden master's view is not in the root, and a view that has moved elsewhere is left
        // alone.
        if (old->isViewLoaded() && isViewLoaded() && old->view()->superview() == view().get())
            old->view()->removeFromSuperview();
        old->removeFromParentViewController();
    }
    slot = controller;
    addChildViewController(controller);
    // With no view loaded, loadView places the columns later.
    if (isViewLoaded()) layoutColumns();
    controller->didMoveToParentViewController(this);
}

bool SplitViewController::isMasterHidden() {
    if (!master_) return true;
    const InterfaceOrientation o = interfaceOrientation();
    if (delegate_) {
        // An empty answer leaves the choice to the orientation: hidden in portrait, shown in
        // landscape.
        if (const auto answer = delegate_->shouldHideViewController(*this, *master_, o)) return *answer;
    }
    return !isLandscape(o);
}

void SplitViewController::loadView() {
    setView(std::make_shared<View>(Screen::mainScreen().bounds()));
    // What shows between the columns: the divider.
    view()->setBackgroundColor(Color::rgba8(0x30, 0x30, 0x38));
    // Needs the view set above, since layoutColumns reads view().
    layoutColumns();
}

void SplitViewController::containerWillLayout() {
    layoutColumns();
}

void SplitViewController::layoutColumns() {
    View& root = *view();
    const Rect b = root.bounds();
    const bool hidden = isMasterHidden();
    double detailX = 0;
    if (master_) {
        View& m = *master_->view();
        if (hidden) {
            // detailX stays 0 here, so the detail takes the whole width.
            if (m.superview() == &root) m.removeFromSuperview();
        } else {
            // Reset first, so that the frame is applied to an untransformed view.
            m.setTransform({});
            m.setFrame({{0, 0}, {kMasterWidth, b.size.height}});
            m.setAutoresizingMask(FlexibleHeight);
            if (m.superview() != &root) root.addSubview(master_->view());
            detailX = kMasterWidth + kDividerWidth;
        }
    }
    if (detail_) {
        View& d = *detail_->view();
        d.setTransform({});
        d.setFrame({{detailX, 0}, {b.size.width - detailX, b.size.height}});
        d.setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        if (d.superview() != &root) root.addSubview(detail_->view());
    }
}

}  // namespace pellam::ui
