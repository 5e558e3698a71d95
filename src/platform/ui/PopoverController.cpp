/*
 * Floats a content controller's view in a panel over the window, beside an anchor rectangle, and
 * takes it away again. Presenting builds a surround that fills the interface with the panel inside
 * it, converts the anchor into the surround's coordinates, lets place() pick a side, and then runs
 * the content's appearance calls around the optional fade. The surround reports back through a
 * weak pointer: its layout makes the panel follow a bar item, and a touch ending on it asks the
 * delegate and dismisses. Dismissing clears the controller's state first and leaves the removal to
 * a closure that owns what it needs. The controller must be held by a shared_ptr for that link to
 * work.
 */
#include "platform/ui/PopoverController.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/ui/InterfaceRotation.h"
#include "platform/ui/MainThread.h"

namespace pellam::ui {

// The clear surround: it fills the interface and takes the touches that
// miss the panel, except over the views let through.
class PopoverBackdropView : public View {
  public:
    // Weak because the controller holds this view: a strong pointer back would keep both alive for
    // good.
    explicit PopoverBackdropView(std::weak_ptr<PopoverController> owner) : owner_(std::move(owner)) {}
    std::string className() const override { return "PopoverBackdropView"; }

    View* hitTest(Point point, const Event* event) override {
        View* hit = View::hitTest(point, event);
        // A hit on the panel or its content stands; only touches that land on the surround itself
        // are checked against the views let through.
        if (hit != this) return hit;
        const auto owner = owner_.lock();
        if (!owner) return hit;
        for (const auto& weak : owner->passthrough_) {
            const auto v = weak.lock();
            // Null tells the hit test that the surround does not claim the touch, so it can go on
            // to the views behind. The point is in this view's coordinates and must be converted
            // first, which makes sense only within the same window.
            if (v && v->window() == window() && v->pointInside(convertPointToView(point, v.get()), event))
                return nullptr;
        }
        return hit;
    }
    void layoutSubviews() override {
        View::layoutSubviews();
        // A rotation or resize lays the surround out again, and the bar item may have moved with
        // it.
        if (const auto owner = owner_.lock()) owner->followBarItem();
    }
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}
    // A cancelled touch does not dismiss; only one that ends on the surround does.
    void touchesCancelled(const TouchSet&, const Event&) override {}
    void touchesEnded(const TouchSet& touches, const Event&) override {
        if (touches.empty()) return;
        if (const auto owner = owner_.lock()) owner->tappedOutside(touches.front()->locationInView(this));
    }

  private:
    std::weak_ptr<PopoverController> owner_;
};

namespace {

// The panel: touches in it that nothing inside takes end here, so they
// never reach the surround and dismiss the popover.
class PopoverView : public View {
  public:
    std::string className() const override { return "PopoverView"; }
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesEnded(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}
};

}  // namespace

PopoverController::PopoverController(ViewControllerPtr content) : content_(std::move(content)) {}

PopoverController::~PopoverController() {
    // The surround sits in the window's view tree, so it is taken out here rather than left on
    // screen with no controller to answer its touches.
    if (backdrop_) backdrop_->removeFromSuperview();
}

void PopoverController::setContentViewController(ViewControllerPtr content) {
    PELLAM_UI_CHECK_MAIN("a popover");
    // Dismissal sends its appearance calls to content_ and removes that controller's view, so a
    // swap while visible would address a controller that was never shown and leave the old view
    // behind.
    if (visible_) {
        LOG_WARN("refused to change a visible popover's content");
        return;
    }
    content_ = std::move(content);
}

void PopoverController::setPopoverContentSize(Size size, bool animated) {
    PELLAM_UI_CHECK_MAIN("a popover");
    contentSize_ = size;
    // While hidden, the size is only stored; the next presentation lays the panel out with it.
    if (!visible_) return;
    if (animated)
        View::animateWithDuration(kAnimationDuration, [this] { place(); });
    else
        place();
}

void PopoverController::presentPopoverFromBarButtonItem(BarButtonItem& item, unsigned arrowDirections,
                                                        bool animated) {
    const ViewPtr view = item.viewForBar();
    if (!view || !view->window()) {
        LOG_WARN("refused to present a popover from a bar item that is not on screen");
        return;
    }
    presentPopoverFromRect(view->bounds(), *view, arrowDirections, animated);
    // Set after the call, because presentPopoverFromRect clears barItemView_ so that a popover
    // shown from a plain rectangle follows nothing.
    if (visible_) barItemView_ = view;
}

void PopoverController::followBarItem() {
    const ViewPtr view = barItemView_.lock();
    if (!visible_ || !view || !backdrop_ || view->window() != backdrop_->window()) return;
    const Rect anchor = view->convertRectToView(view->bounds(), backdrop_.get());
    // An unmoved anchor ends it here, so repeated layouts of the surround do not place the panel
    // again.
    if (anchor == anchor_) return;
    anchor_ = anchor;
    place();
}

void PopoverController::presentPopoverFromRect(const Rect& rect, View& inView, unsigned arrowDirections,
                                               bool animated) {
    PELLAM_UI_CHECK_MAIN("a popover");
    View* window = inView.window();
    if (!window || !content_ || (arrowDirections & PopoverArrowDirectionAny) == 0) {
        LOG_WARN(
            "refused to present a popover from a view in no window, with no content or no arrow direction");
        return;
    }
    // Bits outside the four directions are dropped. The check above ensures at least one remains,
    // and place() relies on that to find a side.
    allowed_ = arrowDirections & PopoverArrowDirectionAny;
    barItemView_.reset();
    // Presenting while visible only moves the popover: the surround, panel and content are reused,
    // and the content gets no second round of appearance calls.
    const bool again = visible_;
    if (!again) {
        backdrop_ = std::make_shared<PopoverBackdropView>(weak_from_this());
        panel_ = std::make_shared<PopoverView>();
        // A dark rounded frame sets the panel off what it floats over.
        panel_->setClipsToBounds(true);
        panel_->layer().setCornerRadius(8);
        panel_->layer().setBorderWidth(2);
        panel_->layer().setBorderColor(Color::rgba8(0x2a, 0x2e, 0x3a));
        backdrop_->addSubview(panel_);
    }
    if (backdrop_->superview() != window) window->addSubview(backdrop_);
    InterfaceRotation::applyInterfaceGeometry(*backdrop_, *window);
    InterfaceRotation::followInterface(backdrop_);
    // Converted only after the surround has its place and geometry in the window, since the result
    // depends on both.
    anchor_ = inView.convertRectToView(rect, backdrop_.get());
    place();
    if (again) return;

    // A layout of the surround before this point finds followBarItem idle, as it returns while the
    // popover is not visible.
    visible_ = true;
    const ViewControllerPtr content = content_;
    content->beginAppearanceTransition(true, animated);
    {
        ViewController::ManagedViewMoves moves;
        const ViewPtr& v = content->view();
        // The transform is reset before the frame is set, because a frame assigned under a
        // leftover rotation or scale would not give the view the panel's bounds.
        v->setTransform({});
        v->setFrame(panel_->bounds());
        v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        panel_->addSubview(v);
    }
    if (!animated) {
        content->endAppearanceTransition();
        return;
    }
    panel_->setAlpha(0);
    // The completion holds the content by value, so the controller whose appearance began is the
    // one whose appearance ends.
    View::animateWithDuration(
        kAnimationDuration, [this] { panel_->setAlpha(1); },
        [content](bool) { content->endAppearanceTransition(); });
}

void PopoverController::place() {
    const Size area = backdrop_->bounds().size;
    const Size s = contentSize_;
    const Rect a = anchor_;
    const auto clampX = [&](double x) {
        // The inner max covers a panel wider than the area, where the upper limit would fall below
        // the lower one and std::clamp would be undefined; such a panel starts at the margin. With
        // a margin of 10, an area 1024 wide and a panel 320 wide, x stays between 10 and 694.
        return std::clamp(x, kEdgeMargin, std::max(kEdgeMargin, area.width - kEdgeMargin - s.width));
    };
    const auto clampY = [&](double y) {
        return std::clamp(y, kEdgeMargin, std::max(kEdgeMargin, area.height - kEdgeMargin - s.height));
    };
    struct Option {
        PopoverArrowDirection direction;
        Rect frame;
        bool fits;
    };
    // The arrow points at the rect from the panel's side: an arrow up puts
    // the panel below the rect.
    const double below = a.maxY() + kArrowLength;
    // The panel's top edge when it sits above the rect: with an arrow length of 13, a rect
    // starting at y 400 and a panel 300 high, it is 87.
    const double above = a.minY() - kArrowLength - s.height;
    const double right = a.maxX() + kArrowLength;
    const double left = a.minX() - kArrowLength - s.width;
    // Listed in order of preference: up, down, left, right. Each fit test looks only at the axis
    // the arrow points along; on the other axis the panel is centred on the rect and clamped, so
    // it may slide along the rect's side.
    const Option options[] = {
        {PopoverArrowDirectionUp,
         {{clampX(a.midX() - s.width / 2), below}, s},
         below + s.height <= area.height - kEdgeMargin},
        {PopoverArrowDirectionDown, {{clampX(a.midX() - s.width / 2), above}, s}, above >= kEdgeMargin},
        {PopoverArrowDirectionLeft,
         {{right, clampY(a.midY() - s.height / 2)}, s},
         right + s.width <= area.width - kEdgeMargin},
        {PopoverArrowDirectionRight, {{left, clampY(a.midY() - s.height / 2)}, s}, left >= kEdgeMargin},
    };
    const Option* chosen = nullptr;
    for (const Option& o : options) {
        // The first side that is both allowed and roomy enough wins, even if a later one has more
        // space.
        if ((allowed_ & o.direction) && o.fits) {
            chosen = &o;
            break;
        }
    }
    // Nothing fits: the first allowed side, kept inside the interface.
    if (!chosen) {
        for (const Option& o : options) {
            if (allowed_ & o.direction) {
                chosen = &o;
                break;
            }
        }
    }
    direction_ = chosen->direction;
    Rect f = chosen->frame;
    // This matters most for a side that did not fit, where the panel may end up covering the rect.
    // With a margin of 10, an area 768 high and a panel 300 high, a top edge wanted at 600 is
    // pulled up to 458.
    f.origin = {clampX(f.origin.x), clampY(f.origin.y)};
    panel_->setFrame(f);
}

void PopoverController::dismissPopoverAnimated(bool animated) {
    PELLAM_UI_CHECK_MAIN("a popover");
    if (!visible_) return;
    // Cleared before any call goes out, so a dismissal made from the content's appearance calls
    // returns at once.
    visible_ = false;
    direction_ = PopoverArrowDirectionUnknown;
    const ViewControllerPtr content = content_;
    const ViewPtr backdrop = backdrop_;
    const ViewPtr panel = panel_;
    // The members are emptied while the locals keep the views alive for the fade, so a
    // presentation made meanwhile builds a new surround and panel.
    backdrop_.reset();
    panel_.reset();
    content->beginAppearanceTransition(false, animated);
    // Captures the content and surround but not the controller, so the removal and the closing
    // appearance call still happen if the controller is destroyed during the fade.
    const auto finish = [content, backdrop](bool) {
        {
            ViewController::ManagedViewMoves moves;
            // Asking for view() could load a view merely to remove it, hence the check.
            if (content->isViewLoaded()) content->view()->removeFromSuperview();
            backdrop->removeFromSuperview();
        }
        // The disappearance ends only once the view is out of the window.
        content->endAppearanceTransition();
    };
    if (!animated) {
        finish(true);
        return;
    }
    // The surround stops taking touches at once; the panel fades.
    backdrop->setUserInteractionEnabled(false);
    View::animateWithDuration(
        kAnimationDuration, [&] { panel->setAlpha(0); }, finish);
}

void PopoverController::tappedOutside(Point) {
    if (!visible_) return;
    // The delegate may let go of the last owning pointer in either callback; this one keeps the
    // controller alive until the method returns.
    const auto keep = shared_from_this();
    if (delegate_ && !delegate_->popoverControllerShouldDismissPopover(*this)) return;
    dismissPopoverAnimated(true);
    // Sent as the fade starts, not when it ends, and only for a tap outside:
    // dismissPopoverAnimated called from code does not tell the delegate.
    if (delegate_) delegate_->popoverControllerDidDismissPopover(*this);
}

}  // namespace pellam::ui
