// The sliding container's floating panel: installing and replacing it, its
// grab strip, its drag and its chained bounces.
#include <cmath>

#include "ZorvelSidebar/ZSLogger.h"
#include "ZorvelSidebar/ZorvelSlidingViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/MainThread.h"

namespace pellam::sidebar {

namespace {

// Moves a view sideways and leaves its y and size alone, so code that places the panel and strip
// can work in bare x values.
void setX(ui::View& view, double x) {
    ui::Rect f = view.frame();
    f.origin.x = x;
    view.setFrame(f);
}

}  // namespace

// With no panel the answer is false. A missing top view counts as one at x 0.
bool ZorvelSlidingViewController::floatingViewAtLeftSide() const {
    if (!floating_) return false;
    const ui::View* top = topView();
    return floatingAtLeftSide(floating_->view()->frame().origin.x, top ? top->frame().origin.x : 0);
}

void ZorvelSlidingViewController::removeFloatingPanView() {
    // The strip leaves its superview before the reference goes; dropping the reference alone would
    // not take it off the top view.
    if (floatingPanView_) floatingPanView_->removeFromSuperview();
    floatingPanView_.reset();
}

void ZorvelSlidingViewController::setFloatingViewController(ui::ViewControllerPtr controller, bool animated) {
    PELLAM_UI_CHECK_MAIN("the sliding container");
    // Numbers this change so that a slow slide-out can tell whether it is still the latest. Say
    // change 5 is sliding panel P out when change 6 arrives: 5's step finds 5 != 6 and returns,
    // its controller is never installed, and 6's step removes P and installs its own.
    const unsigned change = ++floatingChange_;
    ui::ViewControllerPtr old = floating_;
    if (!old) {
        installFloating(std::move(controller), animated);
        return;
    }
    // The remove step takes away the panel this change found; a later
    // change that came while it slid out has taken over, and its panel is
    // left alone.
    auto removeStep = [this, old, change, controller, animated]() mutable {
        if (change != floatingChange_) return;
        if (floating_ == old) {
            old->view()->removeFromSuperview();
            old->removeFromParentViewController();
            removeFloatingPanView();
        }
        installFloating(std::move(controller), animated);
    };
    // The remove step holds a bare this. On the animated path runFloatingKeyframes checks alive_
    // before it calls the step, and on the other path the step runs before this method returns.
    if (animated) {
        animateViewToBounceRight(0, kZSFloatingSlideOutVisible, std::move(removeStep));
    } else {
        removeStep();
    }
}

void ZorvelSlidingViewController::installFloating(ui::ViewControllerPtr controller, bool animated) {
    floating_ = std::move(controller);
    // A null controller means closing: nothing is installed and the closed notification goes out,
    // even if no panel was up before.
    if (!floating_) {
        floatingPanGesture_.reset();
        floatingPanView_.reset();
        NotificationCenter::defaultCenter().post(ZorvelSidebarFloatingViewClosedNotification);
        return;
    }
    const ui::ViewPtr& container = view();
    const ui::ViewPtr& panel = floating_->view();
    addChildViewController(floating_);
    container->addSubview(panel);
    floating_->didMoveToParentViewController(this);
    const ui::View* top = topView();
    // The panel starts exactly over the top view but takes the full screen width. Without a top
    // view it starts from an empty rectangle at the origin.
    ui::Rect frame = top ? top->frame() : ui::Rect{};
    frame.size.width = screenWidth();
    panel->setFrame(frame);

    // The recognizer hangs on the panel, whose controller others may keep after the container has
    // gone. The weak token stops a late drag from reaching a dead object.
    std::weak_ptr<bool> weak = alive_;
    floatingPanGesture_ = std::make_shared<ui::PanGestureRecognizer>([this, weak](ui::GestureRecognizer& r) {
        if (!weak.expired()) updateFloatingViewWithPanRecognizer(r);
    });
    panel->addGestureRecognizer(floatingPanGesture_);
    // Comes after the panel's frame is set, because the strip's place is worked out from the
    // panel's x.
    addFloatingPanViewToTopViewController();
    if (animated && top) {
        const ui::Rect t = top->frame();
        // Starts the panel just past the top view's right edge. With the top view at x 0 and 320
        // wide, the panel starts at 320 and slides to 0. The strip is a subview of the top view,
        // so its start is counted from that view's own left edge: a strip 20 wide starts at 300.
        setX(*panel, t.origin.x + t.size.width);
        if (floatingPanView_) setX(*floatingPanView_, t.size.width - floatingPanView_->frame().size.width);
        animateFloatingViewTo(t.origin.x, floatingBounceLeftAmount_);
    }
    // A shared pointer keeps the object alive while observers read it.
    const ui::ViewControllerPtr shown = floating_;
    // Sent without waiting for the slide-in, which is given no completion, so observers can't take
    // it as the end of the movement.
    NotificationCenter::defaultCenter().post(ZorvelSidebarFloatingViewOpenedNotification, shown.get());
}

void ZorvelSlidingViewController::addFloatingPanViewToTopViewController() {
    ui::View* top = topView();
    if (!floating_ || !top) return;
    const double tx = top->frame().origin.x;
    // The panel's x is in the container and the strip's is in the top view, so the helper needs
    // both origins to line them up.
    const double p = floatingNewStripX(floating_->view()->frame().origin.x, tx);
    auto strip = std::make_shared<ui::View>(
        ui::Rect{p, kZSFloatingStripY, kZSFloatingStripWidth, top->frame().size.height});
    strip->setAutoresizingMask(ui::FlexibleHeight);
    strip->setBackgroundColor(ui::Color{0, 0, 1, 0.5});
    std::weak_ptr<bool> weak = alive_;
    // The strip's drags go to the same handler as the panel's, so pulling either one moves both.
    strip->addGestureRecognizer(
        std::make_shared<ui::PanGestureRecognizer>([this, weak](ui::GestureRecognizer& r) {
            if (!weak.expired()) updateFloatingViewWithPanRecognizer(r);
        }));
    // Replaces the held reference without touching a strip already on screen; an earlier strip has
    // to go through removeFloatingPanView first.
    floatingPanView_ = strip;
    top->addSubview(strip);
}

void ZorvelSlidingViewController::updateFloatingViewToMatchView(const ui::View* view,
                                                                bool floatingViewWasLeft) {
    // Places panel and strip at once, with no animation. The caller says which side the panel was
    // on, since the frames may no longer show it.
    if (!floating_ || !top_ || !view) return;
    const ui::Rect t = view->frame();
    const double tw = floatingVisibleWidth(t.origin.x, t.size.width, screenWidth());
    const double stripWidth = floatingPanView_ ? floatingPanView_->frame().size.width : kZSFloatingStripWidth;
    const ZSFloatingPlace place =
        floatingMatch(t.origin.x, tw, floatingViewWasLeft, floatingPeekAmount_, stripWidth);
    setX(*floating_->view(), place.panelX);
    if (floatingPanView_) setX(*floatingPanView_, place.stripX);
}

void ZorvelSlidingViewController::adjustFloatingViewPostRotation() {
    // Uses the side recorded before the rotation instead of asking floatingViewAtLeftSide, which
    // would judge by the current frames.
    updateFloatingViewToMatchView(topView(), preRotationFloatingMatchLeft_);
}

// Plays three keyframes one after another, each started by the completion of the one before. With
// no panel the completion runs at once; if the container dies midway the chain stops and the
// completion is dropped.
void ZorvelSlidingViewController::runFloatingKeyframes(const ZSFloatingKeyframes& frames,
                                                       std::function<void()> completion) {
    if (!floating_) {
        if (completion) completion();
        return;
    }
    // Each chain moves the panel and strip it was started for, even when a
    // later change has put others in their place.
    const ui::ViewPtr panel = floating_->view();
    const ui::ViewPtr strip = floatingPanView_;
    std::weak_ptr<bool> weak = alive_;
    auto place = [panel, strip](const ZSFloatingKeyframe& k) {
        setX(*panel, k.panelX);
        if (strip) setX(*strip, k.stripX);
    };
    auto step = [place](const ZSFloatingKeyframe& k, std::function<void(bool)> next) {
        ui::View::animateWithDuration(
            k.duration, 0, kZSAnimationOptions, [place, k] { place(k); }, std::move(next));
    };
    // The finished flag is ignored, so a stage that was cut short still leads to the next and the
    // completion, such as the removal of an old panel, is not lost.
    step(frames[0], [=](bool) {
        if (weak.expired()) return;
        step(frames[1], [=](bool) {
            if (weak.expired()) return;
            step(frames[2], [=](bool) {
                if (weak.expired()) return;
                // Sets the resting place again before the completion runs, in case something else
                // moved the views during the last stage.
                place(frames[2]);
                if (completion) completion();
            });
        });
    });
}

// Brings the panel over to x; keepFloatingLeftBounceInside_ goes into the keyframes together with
// the bounce.
void ZorvelSlidingViewController::animateFloatingViewTo(double x, double bounce) {
    const double stripWidth = floatingPanView_ ? floatingPanView_->frame().size.width : kZSFloatingStripWidth;
    runFloatingKeyframes(floatingCoverKeyframes(x, bounce, keepFloatingLeftBounceInside_, stripWidth), {});
}

// The visible amount tells the two uses apart: a released drag passes floatingPeekAmount_, a
// removal passes kZSFloatingSlideOutVisible with no bounce.
void ZorvelSlidingViewController::animateViewToBounceRight(double bounce, double visible,
                                                           std::function<void()> completion) {
    const ui::View* top = topView();
    const ui::Rect t = top ? top->frame() : ui::Rect{};
    const double tw = floatingVisibleWidth(t.origin.x, t.size.width, screenWidth());
    const double stripWidth = floatingPanView_ ? floatingPanView_->frame().size.width : kZSFloatingStripWidth;
    runFloatingKeyframes(floatingPeekKeyframes(t.origin.x, tw, visible, bounce, stripWidth),
                         std::move(completion));
}

void ZorvelSlidingViewController::updateFloatingViewWithPanRecognizer(ui::GestureRecognizer& recognizer) {
    if (!floating_) return;
    ui::View& panel = *floating_->view();
    auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
    const ui::View* superview = panel.superview();
    switch (recognizer.state()) {
        case ui::GestureState::Began:
        case ui::GestureState::Changed: {
            if (!pan) return;
            const double x = panel.frame().origin.x;
            // Measured in the superview, because the panel itself moves under the finger. The
            // translation is then set back to zero, so the next event brings just the new
            // movement; without that, earlier movement would be added again.
            const double n = floatingDraggedX(x, pan->translationInView(superview).x);
            pan->setTranslation({0, 0}, superview);
            setX(panel, n);
            // The strip moves by what the panel really moved, not by the finger's travel. If
            // floatingDraggedX were to turn x 40 and a pull of 10 into 45, the strip would move 5.
            if (floatingPanView_) setX(*floatingPanView_, floatingPanView_->frame().origin.x + (n - x));
            break;
        }
        // A cancelled drag settles like a finished one, so the panel is not left where the finger
        // lost it. A recognizer that is not a pan counts as having no velocity.
        case ui::GestureState::Ended:
        case ui::GestureState::Cancelled: {
            const double velocity = pan ? pan->velocityInView(&panel).x : 0;
            const ui::View* top = topView();
            const double tx = top ? top->frame().origin.x : 0;
            const ZSFloatingRelease r =
                floatingReleaseDecision(panel.frame().origin.x, panel.frame().size.width, velocity,
                                        floatingBounceLeftAmount_, floatingBounceRightAmount_);
            if (r.cover) {
                animateFloatingViewTo(tx, r.bounce);
            } else {
                animateViewToBounceRight(r.bounce, floatingPeekAmount_, {});
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace pellam::sidebar
