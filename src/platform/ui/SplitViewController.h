// The tablet's split screen: a master column on the left and a detail pane
// whose controller can be swapped. As on the platform, the master column
// is hidden while the interface is upright unless the delegate says
// otherwise, and shown when it lies sideways. Both controllers are
// children; their appearance calls follow their views in and out of the
// split view's view.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/ViewController.h"

namespace pellam::ui {

class SplitViewController;

class SplitViewControllerDelegate {
  public:
    virtual ~SplitViewControllerDelegate() = default;
    // Whether the master column hides in the orientation; none: the
    // platform's answer (hidden upright).
    virtual std::optional<bool> shouldHideViewController(SplitViewController&, ViewController& /*master*/,
                                                         InterfaceOrientation) {
        return std::nullopt;
    }
};

class SplitViewController : public ViewController {
  public:
    static constexpr double kMasterWidth = 320;
    static constexpr double kDividerWidth = 1;

    SplitViewController() = default;

    // The master and the detail controller, in that order.
    std::vector<ViewControllerPtr> viewControllers() const;
    // Needs exactly two controllers; anything else is refused (logged).
    void setViewControllers(const std::vector<ViewControllerPtr>& controllers);
    ViewController* masterViewController() const { return master_.get(); }
    ViewController* detailViewController() const { return detail_.get(); }
    // Swaps the detail pane's controller: the old one leaves (will move,
    // disappears, did move), then the new one comes (will move, appears,
    // did move).
    void setDetailViewController(const ViewControllerPtr& controller);

    SplitViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(SplitViewControllerDelegate* delegate);

    bool isMasterHidden();

  protected:
    void loadView() override;
    void containerWillLayout() override;

  private:
    void replace(ViewControllerPtr& slot, const ViewControllerPtr& controller);
    void layoutColumns();
    ViewControllerPtr master_;
    ViewControllerPtr detail_;
    SplitViewControllerDelegate* delegate_ = nullptr;
};

}  // namespace pellam::ui
