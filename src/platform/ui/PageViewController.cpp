/*
 * Shows one page at a time and slides to another, either from code through setViewControllers or
 * under a finger through panned. Both animated paths share one Turn: startTurn adds the coming
 * page beside the shown one, settle animates both to their ends, and finishTurn removes the loser
 * and records the page that stays. While turn_ is set, pages_ still names the page the turn
 * started from. Each turn has an id, so a late animation callback or a delegate that changed pages
 * cannot act on the wrong turn.
 */
#include "platform/ui/PageViewController.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"

namespace pellam::ui {

PageViewController::PageViewController(PageViewControllerTransitionStyle style,
                                       PageViewControllerNavigationOrientation orientation)
    : style_(style), orientation_(orientation) {
    pan_ = std::make_shared<PanGestureRecognizer>();
    pan_->setMaximumNumberOfTouches(1);
    pan_->addTarget(this, [this](GestureRecognizer& g) { panned(static_cast<PanGestureRecognizer&>(g)); });
}

PageViewController::~PageViewController() {
    // The target's closure holds a bare this, and the view shares the recognizer and may outlive
    // the controller, so the target has to go first.
    pan_->removeTarget(this);
}

void PageViewController::containerDidLoadView() {
    View& v = *view();
    // The page coming slides in from outside; nothing of it shows there.
    v.setClipsToBounds(true);
    v.addGestureRecognizer(pan_);
    // Pages set before the view was loaded are only recorded in pages_ and as children; their view
    // is put in here.
    if (!pages_.empty()) {
        ManagedViewMoves moves;
        View& page = *pages_.front()->view();
        place(page, 0);
        page.setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        v.addSubview(page.shared_from_this());
    }
}

std::vector<ViewController*> PageViewController::childrenForAppearanceForwarding() const {
    // Mid-turn the page coming hears them, as the one that will be shown.
    if (turn_) return {turn_->completing ? turn_->to.get() : turn_->from.get()};
    if (pages_.empty()) return {};
    return {pages_.front().get()};
}

// Unlike the appearance calls, these stay with the page in pages_ until finishTurn replaces it.
std::vector<ViewController*> PageViewController::childrenForRotationForwarding() const {
    if (pages_.empty()) return {};
    return {pages_.front().get()};
}

bool PageViewController::onScreen() const {
    // A controller that is still appearing or disappearing counts as on screen, so its pages get
    // appearance calls as well.
    return isViewLoaded() && appearState() != AppearState::Disappeared;
}

double PageViewController::pageLength() const {
    // Zero without a loaded view, which callers take as no room to slide.
    if (!isViewLoaded()) return 0;
    const Size s = const_cast<PageViewController*>(this)->view()->bounds().size;
    return orientation_ == PageViewControllerNavigationOrientation::Horizontal ? s.width : s.height;
}

double PageViewController::alongOf(Point p) const {
    return orientation_ == PageViewControllerNavigationOrientation::Horizontal ? p.x : p.y;
}

void PageViewController::place(View& page, double along) const {
    Rect frame = const_cast<PageViewController*>(this)->view()->bounds();
    if (orientation_ == PageViewControllerNavigationOrientation::Horizontal)
        frame.origin.x += along;
    else
        frame.origin.y += along;
    // The transform is reset first so that the frame is set on an untransformed view.
    page.setTransform({});
    page.setFrame(frame);
}

// ---- set from code ----------------------------------------------------------------------

void PageViewController::setViewControllers(std::vector<ViewControllerPtr> controllers,
                                            PageViewControllerNavigationDirection direction, bool animated,
                                            std::function<void(bool)> completion) {
    PELLAM_UI_CHECK_MAIN("a page view controller");
    // Only the first controller is used. Without one nothing changes, a running turn goes on and
    // the completion is not called.
    if (controllers.empty() || !controllers.front()) {
        LOG_ERROR("a page view controller needs a page to show");
        return;
    }
    if (turn_) {
        // The page under way lands at once where it was going (a finger's
        // turn not yet let go slides back) before the new one comes.
        following_ = false;
        if (turn_->interactive && !turn_->released) settle(false);
        turn_->from->view()->layer().removeAllAnimations();
        turn_->to->view()->layer().removeAllAnimations();
        // Landing the old turn updates pages_ before the comparison below. With a turn from A to B
        // under way, asking for B lands B here and then completes at once, without a second slide.
        finishTurn(false);
    }
    const ViewControllerPtr to = controllers.front();
    if (!pages_.empty() && pages_.front() == to) {
        if (completion) completion(true);
        return;
    }
    const bool forward = direction == PageViewControllerNavigationDirection::Forward;
    if (animated && onScreen() && !pages_.empty() && pageLength() > 0) {
        // A turn from code skips the delegate, so startTurn returns true here and turn_ is there
        // to take the completion. In the other cases the swap below is immediate.
        startTurn(to, forward, false);
        turn_->completion = std::move(completion);
        settle(true);
        return;
    }
    const ViewControllerPtr from = pages_.empty() ? nullptr : pages_.front();
    const bool screen = onScreen();
    addChildViewController(to);
    if (screen) {
        if (from) from->beginAppearanceTransition(false, false);
        to->beginAppearanceTransition(true, false);
    }
    if (isViewLoaded()) {
        ManagedViewMoves moves;
        View& page = *to->view();
        place(page, 0);
        page.setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        view()->addSubview(page.shared_from_this());
        // The old view is removed only if it is still in this view; one that has been moved
        // elsewhere is left alone.
        if (from && from->isViewLoaded() && from->view()->superview() == view().get())
            from->view()->removeFromSuperview();
    }
    // Recorded before the appearance calls end, so that whatever those callbacks ask already sees
    // the new page.
    pages_ = {to};
    if (screen) {
        if (from) from->endAppearanceTransition();
        to->endAppearanceTransition();
    }
    to->didMoveToParentViewController(this);
    if (from) {
        from->willMoveToParentViewController(nullptr);
        from->removeFromParentViewController();
    }
    if (completion) completion(true);
}

// ---- a turn -------------------------------------------------------------------------------

bool PageViewController::startTurn(const ViewControllerPtr& to, bool forward, bool interactive) {
    auto turn = std::make_unique<Turn>();
    turn->from = pages_.front();
    turn->to = to;
    turn->forward = forward;
    turn->interactive = interactive;
    turn->id = nextTurnId_++;
    // The turn is installed before the delegate is told, so that a setViewControllers call from
    // within the delegate finds it and ends it. The id is then compared because that call may have
    // started another turn, which a null check alone would miss.
    turn_ = std::move(turn);
    const std::uint64_t id = turn_->id;
    if (interactive && delegate_) delegate_->willTransitionToViewControllers(*this, {to});
    // A delegate that set pages of its own meanwhile ended this turn.
    if (!turn_ || turn_->id != id) return false;
    addChildViewController(to);
    {
        ManagedViewMoves moves;
        View& page = *to->view();
        page.setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        // The coming page starts one length away, on the side it enters from: at +400 going
        // forward in a view 400 long, at -400 going back.
        place(page, forward ? pageLength() : -pageLength());
        view()->addSubview(page.shared_from_this());
    }
    to->didMoveToParentViewController(this);
    if (onScreen()) {
        turn_->from->beginAppearanceTransition(false, true);
        to->beginAppearanceTransition(true, true);
    }
    return true;
}

void PageViewController::placeTurn(double along) {
    const double length = pageLength();
    place(*turn_->from->view(), along);
    place(*turn_->to->view(), along + (turn_->forward ? length : -length));
}

void PageViewController::settle(bool completing) {
    Turn& turn = *turn_;
    // Only a turn whose appearance calls were going towards completion is reversed, so a turn
    // already set to slide back does not begin them twice.
    if (turn.interactive && !completing && turn.completing && onScreen()) {
        // Sliding back: the page that was coming goes again, the one that
        // was going stays.
        turn.to->beginAppearanceTransition(false, true);
        turn.from->beginAppearanceTransition(true, true);
    }
    turn.completing = completing;
    turn.released = true;
    const double length = pageLength();
    // Where the old page ends when the turn completes. Going forward with length 400, away is
    // -400: completing moves the old page to -400 and the new one to 0; sliding back moves them to
    // 0 and 400.
    const double away = turn.forward ? -length : length;
    const std::uint64_t id = turn.id;
    View& from = *turn.from->view();
    View& to = *turn.to->view();
    // The completion may run after the controller is gone or after another turn has begun, so it
    // holds a weak pointer and the id instead of references to the turn.
    const std::weak_ptr<ViewController> weak = weak_from_this();
    View::animateWithDuration(
        kTransitionDuration, 0, AnimationOptionCurveEaseInOut,
        [&] {
            place(from, completing ? away : 0);
            place(to, completing ? 0 : -away);
        },
        [weak, id](bool finished) {
            auto self = std::static_pointer_cast<PageViewController>(weak.lock());
            if (self && self->turn_ && self->turn_->id == id) self->finishTurn(finished);
        });
}

void PageViewController::finishTurn(bool finished) {
    // Taking the turn out first lets the callbacks below start a new one, while the local pointer
    // keeps both controllers alive until the end.
    const std::unique_ptr<Turn> turn = std::move(turn_);
    const ViewControllerPtr& leaving = turn->completing ? turn->from : turn->to;
    const ViewControllerPtr& staying = turn->completing ? turn->to : turn->from;
    {
        ManagedViewMoves moves;
        if (leaving->view()->superview() == view().get()) leaving->view()->removeFromSuperview();
        place(*staying->view(), 0);
    }
    pages_ = {staying};
    // Each is mid-way (or was never begun, off screen): these end what began.
    leaving->endAppearanceTransition();
    staying->endAppearanceTransition();
    leaving->willMoveToParentViewController(nullptr);
    leaving->removeFromParentViewController();
    // The previous page is passed even when the turn slid back; the last argument tells whether
    // the page changed.
    if (turn->interactive && delegate_)
        delegate_->didFinishAnimating(*this, finished, {turn->from}, turn->completing);
    if (turn->completion) turn->completion(finished);
}

// ---- the finger ------------------------------------------------------------------------------

void PageViewController::panned(PanGestureRecognizer& pan) {
    switch (pan.state()) {
        case GestureState::Began:
            // A drag that begins during a turn, without a data source or without any page is
            // ignored to its end, since following_ is set only here.
            following_ = !turn_ && !pages_.empty() && dataSource_ && pageLength() > 0;
            // The data source is asked at most once per direction in a drag. If there is no next
            // page, moving the finger back past the start can still ask for the previous one.
            askedForward_ = askedReverse_ = false;
            [[fallthrough]];
        case GestureState::Changed: {
            if (!following_) return;
            const double t = alongOf(pan.translationInView(view().get()));
            if (!turn_) {
                if (t == 0) return;
                // A finger moving left, or up when vertical, pulls in the next page.
                const bool forward = t < 0;
                bool& asked = forward ? askedForward_ : askedReverse_;
                if (asked) return;
                asked = true;
                ViewController& shown = *pages_.front();
                const ViewControllerPtr to =
                    forward ? dataSource_->viewControllerAfterViewController(*this, shown)
                            : dataSource_->viewControllerBeforeViewController(*this, shown);
                if (!to || to == pages_.front() || !following_) return;
                startTurn(to, forward, true);
            }
            if (!turn_ || !turn_->interactive) return;
            const double length = pageLength();
            // The clamp keeps the turn in its own direction. Going forward with length 400, a
            // translation of -150 puts the pages at -150 and 250; +30 becomes 0, so no gap opens
            // on the other side.
            placeTurn(turn_->forward ? std::clamp(t, -length, 0.0) : std::clamp(t, 0.0, length));
            break;
        }
        case GestureState::Ended:
        case GestureState::Cancelled: {
            if (!following_) return;
            following_ = false;
            if (!turn_ || !turn_->interactive) return;
            const double length = pageLength();
            const double t = alongOf(pan.translationInView(view().get()));
            const double v = alongOf(pan.velocityInView(view().get()));
            // Multiplying by sign makes movement towards completion positive in both directions.
            const double sign = turn_->forward ? -1 : 1;
            // A cancelled drag slides back. For an ended forward drag with length 400, -250 at low
            // speed completes, as 250 exceeds 200, while exactly half goes back; a fast flick to
            // the right goes back even from -250.
            bool complete = false;
            if (pan.state() == GestureState::Ended) {
                // A quick flick decides by its direction; otherwise how far
                // the page went.
                complete = std::abs(v) >= kFlingVelocity ? v * sign > 0 : t * sign > length / 2;
            }
            settle(complete);
            break;
        }
        default:
            break;
    }
}

}  // namespace pellam::ui
