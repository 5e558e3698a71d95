// A popover: a controller's view shown in a floating panel next to a rect
// of some view or a bar item, pointing at it with an arrow, over a clear
// surround that takes every touch outside the panel. A tap there dismisses
// the popover (when the delegate lets it) and tells the delegate; a
// dismissal the code asks for tells nobody, as on the platform.
// Presenting a visible popover again moves it to the new place (what the
// screens do after a rotation) without further appearance calls.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ViewController.h"

namespace pellam::ui {

class PopoverController;

enum PopoverArrowDirection : unsigned {
    PopoverArrowDirectionUp = 1u << 0,
    PopoverArrowDirectionDown = 1u << 1,
    PopoverArrowDirectionLeft = 1u << 2,
    PopoverArrowDirectionRight = 1u << 3,
    PopoverArrowDirectionAny = 0xF,
    PopoverArrowDirectionUnknown = ~0u,
};

class PopoverControllerDelegate {
  public:
    virtual ~PopoverControllerDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
    virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

class PopoverController : public std::enable_shared_from_this<PopoverController> {
  public:
    // Space kept between the panel and the interface's edges, and the
    // arrow's length.
    static constexpr double kEdgeMargin = 10;
    static constexpr double kArrowLength = 13;
    static constexpr double kAnimationDuration = 0.2;

    explicit PopoverController(ViewControllerPtr content);
    ~PopoverController();
    PopoverController(const PopoverController&) = delete;
    PopoverController& operator=(const PopoverController&) = delete;

    const ViewControllerPtr& contentViewController() const { return content_; }
    // Refused (logged) while the popover is visible.
    void setContentViewController(ViewControllerPtr content);
    Size popoverContentSize() const { return contentSize_; }
    void setPopoverContentSize(Size size, bool animated = false);

    PopoverControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(PopoverControllerDelegate* delegate) { delegate_ = delegate; }
    // Views whose touches go through the surround instead of dismissing.
    void setPassthroughViews(std::vector<std::weak_ptr<View>> views) { passthrough_ = std::move(views); }

    bool isPopoverVisible() const { return visible_; }
    // The arrow's direction while visible; Unknown otherwise.
    PopoverArrowDirection popoverArrowDirection() const { return direction_; }
    // The rect pointed at, in the surround's (the interface's) coordinates.
    Rect anchorRect() const { return anchor_; }
    // The panel holding the content (null while not visible).
    View* popoverView() const { return panel_.get(); }

    // Refused (logged) when the view is in no window, or no direction is
    // allowed.
    void presentPopoverFromRect(const Rect& rect, View& inView, unsigned arrowDirections, bool animated);
    // From a bar item, the popover keeps pointing at the item's view where
    // the interface lays it out next (after a turn, say).
    void presentPopoverFromBarButtonItem(BarButtonItem& item, unsigned arrowDirections, bool animated);
    void dismissPopoverAnimated(bool animated);

  private:
    friend class PopoverBackdropView;
    void tappedOutside(Point point);
    void place();
    // Points at the bar item's view again, when presented from one.
    void followBarItem();
    ViewControllerPtr content_;
    Size contentSize_{320, 480};
    PopoverControllerDelegate* delegate_ = nullptr;
    std::vector<std::weak_ptr<View>> passthrough_;
    bool visible_ = false;
    PopoverArrowDirection direction_ = PopoverArrowDirectionUnknown;
    unsigned allowed_ = PopoverArrowDirectionAny;
    Rect anchor_;
    std::weak_ptr<View> barItemView_;
    ViewPtr backdrop_;
    ViewPtr panel_;
};

using PopoverControllerPtr = std::shared_ptr<PopoverController>;

}  // namespace pellam::ui
