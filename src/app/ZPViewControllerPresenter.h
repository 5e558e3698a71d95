// Presents screens the way the device suits: through the sidebar's sliding
// container in a navigation container (a page sheet for compose and a form
// sheet for the rest on tablets, full screen on phones), and as popovers on
// tablets or modally / pushed on phones for a screen that owns a presenter.
// It lives in the app layer, not app/Common, because it presents through
// the sidebar facade.
#pragma once

#include <functional>
#include <memory>

#include "app/Common/ZPNavigationController.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewController.h"

namespace pellam::app {

class ViewControllerPresenterDelegate {
  public:
    virtual ~ViewControllerPresenterDelegate() = default;
    virtual void didDismissPopOver() = 0;
};

class ZPViewControllerPresenter : public ui::PopoverControllerDelegate {
  public:
    using Completion = std::function<void()>;

    // Wraps `controller` in a ZPNavigationController whose completion runs
    // once when it has disappeared, and presents it, animated, from the
    // sidebar's container. Returns the container.
    static std::shared_ptr<ZPNavigationController> presentWithNavigationContainerForViewController(
        const ui::ViewControllerPtr& controller, Completion completion = {});
    // Whether `controller` is the compose screen (page sheet on tablets).
    // Compose does not exist yet; this is where it will be recognised.
    static bool isComposeScreen(const ui::ViewController& controller);

    ViewControllerPresenterDelegate* delegate() const { return delegate_; }
    void setDelegate(ViewControllerPresenterDelegate* delegate) { delegate_ = delegate; }
    const std::shared_ptr<ui::PopoverController>& popOverController() const { return popOver_; }

    // Tablets: a popover from `frame` in the parent's view, completion at
    // once. Phones: the parent presents it modally, completion when shown.
    void presentViewController(const ui::ViewControllerPtr& controller, ui::ViewController& parent,
                               ui::Rect popOverFrame, Completion completion = {});
    // Tablets: as above. Phones: pushed (always animated) on the parent's
    // navigation controller, completion at once.
    void pushViewController(const ui::ViewControllerPtr& controller, bool animated,
                            ui::ViewController& parent, ui::Rect popOverFrame, Completion completion = {});
    // A visible popover is dismissed (completion at once); otherwise the
    // parent dismisses its modal screen (completion when done).
    void dismissViewController(ui::ViewController& parent, Completion completion = {});
    void dismissPopOverIfVisible();
    void rePresentPopOverControllerFromParentViewController(ui::ViewController& parent,
                                                            ui::Rect popOverFrame);
    // An unknown person was saved to a card: a visible popover (tablets) is
    // only dismissed; otherwise the top screen of the sidebar's top
    // navigation controller gives way to `personViewController`.
    void replaceUnknownViewControllerWithKnownABPersonViewController(
        const ui::ViewControllerPtr& personViewController);

    void popoverControllerDidDismissPopover(ui::PopoverController& popover) override;

  private:
    void showPopover(const ui::ViewControllerPtr& controller, ui::ViewController& parent, ui::Rect frame);

    ViewControllerPresenterDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::PopoverController> popOver_;
};

}  // namespace pellam::app
