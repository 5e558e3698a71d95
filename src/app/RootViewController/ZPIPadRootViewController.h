// The tablet's root: a 304 pt master column (the top navigation controller)
// and a detail pane filling the rest, with a 1 pt separator along the
// pane's left edge, inside the pane so it moves with it.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

namespace pellam::app {

inline constexpr double kZPMasterColumnWidth = 304;
inline constexpr const char* kZPSplitSeparatorImageName = "generic-split-view-seperator~iPad";

class ZPIPadRootViewController : public ui::ViewController {
  public:
    ZPIPadRootViewController();
    std::string className() const override { return "ZPIPadRootViewController"; }

    const ui::ViewControllerPtr& masterViewController() const { return master_; }
    const ui::ViewControllerPtr& detailViewController() const { return detail_; }
    // The same controller again changes nothing; null only takes the old
    // one out.
    void setMasterViewController(const ui::ViewControllerPtr& controller);
    void setDetailViewController(const ui::ViewControllerPtr& controller);

    ui::Rect masterViewFrame();
    ui::Rect detailViewFrame();
    // In the detail view's coordinates.
    ui::Rect centerShadowViewFrame();
    const std::shared_ptr<ui::ImageView>& centerSeparatorView() const { return separator_; }

    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;

  protected:
    void viewWillLayoutSubviews() override;

  private:
    void replace(ui::ViewControllerPtr& slot, const ui::ViewControllerPtr& controller, bool detail);

    ui::ViewControllerPtr master_;
    ui::ViewControllerPtr detail_;
    std::shared_ptr<ui::ImageView> separator_;
};

}  // namespace pellam::app
