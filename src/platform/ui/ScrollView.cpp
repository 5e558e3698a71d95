#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/GestureDelivery.h"
#include "platform/ui/MainThread.h"

namespace pellam::ui {

namespace {

// The stiffness of the spring that brings content back inside its edges
// (per second; critically damped).
constexpr double kSpringRate = 12;
// Beyond the edge a drag moves the content less and less: this much of the
// view's size at most, approached as the finger goes on.
constexpr double kRubberBand = 0.55;
// Closer than this to where it will rest, the content is at rest.
constexpr double kRestDistance = 0.5;

double rubberBand(double overshoot, double dimension) {
    if (dimension <= 0) return 0;
    return (1 - 1 / (overshoot * kRubberBand / dimension + 1)) * dimension;
}

// The bars the indicators are; their own class name tells them apart in dumps.
class ScrollIndicator : public View {
  public:
    ScrollIndicator() {
        setBackgroundColor(Color::gray(0, 0.35));
        layer().setCornerRadius(ScrollView::kScrollIndicatorThickness / 2);
        // Touches go through to the content under them.
        setUserInteractionEnabled(false);
    }
    std::string className() const override { return "ScrollIndicator"; }
};

double easeInOut(double t) {
    return TimingFunction::easeInEaseOut().progress(std::clamp(t, 0.0, 1.0),
                                                    ScrollView::kScrollAnimationDuration);
}

}  // namespace

// The scroll view's own pan: it only begins along an axis the view can
// scroll, so a sideways drag on a view that scrolls up and down is left to
// recognizers inside it (a row's swipe).
class ScrollPan : public PanGestureRecognizer {
  public:
    explicit ScrollPan(ScrollView& owner) : owner_(owner) {}
    std::string className() const override { return "ScrollViewPanGestureRecognizer"; }

  protected:
    bool shouldBeginForMovement(Point root) override {
        if (std::hypot(root.x, root.y) < kHysteresis) return false;
        // Up and down are the view's own: in a turned interface a drag down
        // the list runs sideways across the window.
        const Point m = vectorInView(root, &owner_);
        const bool vertical = std::abs(m.y) >= std::abs(m.x);
        const bool can = vertical ? owner_.canScrollVertically() || owner_.alwaysBounceVertical()
                                  : owner_.canScrollHorizontally() || owner_.alwaysBounceHorizontal();
        if (!can) setState(GestureState::Failed);
        return can;
    }

  private:
    ScrollView& owner_;
};

// Watches every touch on the scroll view without ever recognizing: it knows
// when a finger is down (tracking), catches a decelerating view, and holds
// the content's touches back for a moment with delaysContentTouches so that
// a drag that becomes a scroll never reaches the content.
class ScrollView::ContentTouchWatcher : public GestureRecognizer {
  public:
    explicit ContentTouchWatcher(ScrollView& owner) : owner_(owner) {
        setCancelsTouchesInView(false);
        setDelaysTouchesEnded(false);
        setDelaysTouchesBegan(true);
    }
    std::string className() const override { return "ScrollViewDelayedTouchesBeganGestureRecognizer"; }
    void touchesBegan(const TouchSet&, const Event&) override {
        owner_.tracking_ = true;
        if (owner_.motion_ == Motion::Decelerating) {
            // A finger that stops the content is not a touch on the content:
            // tapping a row to catch a list must not open the row.
            owner_.stopMotion();
            gestures::cancelTouchesInViews(*this);
        }
        if (state() == GestureState::Possible)
            after(kContentTouchDelay, [this] { setState(GestureState::Failed); });
    }
    void touchesEnded(const TouchSet& touches, const Event&) override { lifted(touches); }
    void touchesCancelled(const TouchSet& touches, const Event&) override { lifted(touches); }

  private:
    void lifted(const TouchSet& touches) {
        if (touches.size() < this->touches().size()) return;
        owner_.tracking_ = false;
        // A finger that caught the moving content and let go without a drag
        // leaves nothing moving: the indicators go.
        if (!owner_.dragging_ && !owner_.decelerating_ && !owner_.zooming_) owner_.fadeIndicators(0);
        setState(GestureState::Failed);
    }
    ScrollView& owner_;
};

// Lets the pinch begin only when there is something to zoom and room to
// zoom it, and lets it run with the scroll view's own pan.
class ScrollView::PinchArbiter : public GestureRecognizerDelegate {
  public:
    explicit PinchArbiter(ScrollView& owner) : owner_(owner) {}
    bool gestureRecognizerShouldBegin(GestureRecognizer&) override {
        return owner_.zoomingView() && owner_.maximumZoomScale_ > owner_.minimumZoomScale_;
    }
    bool shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer&,
                                                            GestureRecognizer& other) override {
        return &other == owner_.pan_.get();
    }

  private:
    ScrollView& owner_;
};

ScrollView::ScrollView(const Rect& frame)
    : View(frame), link_([this](dispatch::TimePoint now) { tick(now); }) {
    // Unlike other views, a scroll view clips what it scrolls, as the platform's does.
    setClipsToBounds(true);
    pan_ = std::make_shared<ScrollPan>(*this);
    pan_->addTarget(this, [this](GestureRecognizer& g) { panned(static_cast<PanGestureRecognizer&>(g)); });
    addGestureRecognizer(pan_);
    watcher_ = std::make_shared<ContentTouchWatcher>(*this);
    addGestureRecognizer(watcher_);
    pinchArbiter_ = std::make_unique<PinchArbiter>(*this);
    pinch_ = std::make_shared<PinchGestureRecognizer>();
    pinch_->setDelegate(pinchArbiter_.get());
    pinch_->addTarget(this,
                      [this](GestureRecognizer& g) { pinched(static_cast<PinchGestureRecognizer&>(g)); });
    addGestureRecognizer(pinch_);
}

ScrollView::~ScrollView() {
    pan_->removeTarget(this);
    pinch_->removeTarget(this);
    pinch_->setDelegate(nullptr);
}

void ScrollView::setDelaysContentTouches(bool on) {
    delaysContentTouches_ = on;
    watcher_->setDelaysTouchesBegan(on);
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
    contentInset_ = inset;
    // An offset the new insets leave out of range comes back into it (a
    // pull's held strip closing), unless a finger or a fling moves the
    // content: the fling settles within the new range when it ends.
    if (tracking_ || dragging_ || motion_ != Motion::None) return;
    if (const Point to = clampedOffset(contentOffset(), contentSize_); to != contentOffset())
        setOffsetAndReport(to);
}

bool ScrollView::canScrollHorizontally() const {
    return contentSize_.width + contentInset_.left + contentInset_.right > bounds().size.width;
}

bool ScrollView::canScrollVertically() const {
    return contentSize_.height + contentInset_.top + contentInset_.bottom > bounds().size.height;
}

Point ScrollView::minimumContentOffset() const {
    return {-contentInset_.left, -contentInset_.top};
}

Point ScrollView::maximumContentOffset() const {
    const Point min = minimumContentOffset();
    const Size s = bounds().size;
    return {std::max(min.x, contentSize_.width + contentInset_.right - s.width),
            std::max(min.y, contentSize_.height + contentInset_.bottom - s.height)};
}

void ScrollView::setOffsetAndReport(Point offset) {
    Rect b = bounds();
    if (b.origin == offset) return;
    b.origin = offset;
    setBounds(b);
    placeIndicators();
    // The content's place changed: a view that tiles what it shows (a table)
    // does so in layoutSubviews.
    setNeedsLayout();
    if (delegate_) delegate_->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    PELLAM_UI_CHECK_MAIN("a scroll view");
    stopMotion();
    if (!animated) {
        setOffsetAndReport(offset);
        return;
    }
    animZoom_ = false;
    animateTo(offset, [this] {
        if (delegate_) delegate_->scrollViewDidEndScrollingAnimation(*this);
    });
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    const Rect b = bounds();
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    const auto axis = [](double offset, double size, double start, double length) {
        if (start < offset || length > size) return start;  // its start, when it cannot all show
        if (start + length > offset + size) return start + length - size;
        return offset;
    };
    Point target{axis(b.origin.x, b.size.width, rect.origin.x, rect.size.width),
                 axis(b.origin.y, b.size.height, rect.origin.y, rect.size.height)};
    target = {std::clamp(target.x, min.x, max.x), std::clamp(target.y, min.y, max.y)};
    if (target != b.origin) setContentOffset(target, animated);
}

bool ScrollView::scrollToTop() {
    if (!scrollsToTop_) return false;
    if (delegate_ && !delegate_->scrollViewShouldScrollToTop(*this)) return false;
    stopMotion();
    animZoom_ = false;
    animateTo({contentOffset().x, minimumContentOffset().y}, [this] {
        if (delegate_) delegate_->scrollViewDidScrollToTop(*this);
    });
    return true;
}

ScrollView* ScrollView::scrollViewForStatusBarTap(View& root) {
    ScrollView* found = nullptr;
    int count = 0;
    const std::function<void(View&)> visit = [&](View& v) {
        if (v.isHidden() || v.alpha() < 0.01) return;
        if (auto* sv = dynamic_cast<ScrollView*>(&v); sv && sv->scrollsToTop()) {
            found = sv;
            ++count;
        }
        for (const auto& sub : v.subviews()) visit(*sub);
    };
    visit(root);
    return count == 1 ? found : nullptr;
}

bool ScrollView::scrollByDelta(Point delta) {
    if (!isScrollEnabled()) return false;
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    const Point now = contentOffset();
    const Point to{std::clamp(now.x + delta.x, min.x, std::max(min.x, max.x)),
                   std::clamp(now.y + delta.y, min.y, std::max(min.y, max.y))};
    if (to == now) return false;
    stopMotion();
    setOffsetAndReport(to);
    return true;
}

bool ScrollView::scrollWheel(View& root, Point point, Point delta) {
    PELLAM_UI_CHECK_MAIN("a scroll view");
    Event probe;
    probe.timestamp = dispatch::Clock::now();
    // A scroll view already at its end lets an outer one have the wheel;
    // so does content that scrolls inside a view (a page's box).
    for (View* v = root.hitTest(point, &probe); v; v = v->superview()) {
        if (v->scrollContentWithWheel(v->convertPointFromView(point, &root), delta)) return true;
        if (auto* scroll = dynamic_cast<ScrollView*>(v); scroll && scroll->scrollByDelta(delta)) return true;
    }
    return false;
}

// ---- dragging ------------------------------------------------------------------------

Point ScrollView::rubberBanded(Point p) const {
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    const Point now = contentOffset();
    const auto axis = [&](double v, double lo, double hi, double dimension, bool movable, double current) {
        if (!movable) return current;
        if (v < lo) return bounces_ ? lo - rubberBand(lo - v, dimension) : lo;
        if (v > hi) return bounces_ ? hi + rubberBand(v - hi, dimension) : hi;
        return v;
    };
    return {
        axis(p.x, min.x, max.x, bounds().size.width, canScrollHorizontally() || alwaysBounceHorizontal_,
             now.x),
        axis(p.y, min.y, max.y, bounds().size.height, canScrollVertically() || alwaysBounceVertical_, now.y)};
}

void ScrollView::panned(PanGestureRecognizer& pan) {
    // Two fingers that zoom also move the content, around their centre: the
    // pinch places it.
    if (zooming_) return;
    switch (pan.state()) {
        case GestureState::Began:
            beginDragging();
            [[fallthrough]];
        case GestureState::Changed: {
            const Point t = pan.translationInView(this);
            setOffsetAndReport(rubberBanded(dragStartOffset_ - t));
            break;
        }
        case GestureState::Ended:
            endDragging(pan.velocityInView(this));
            break;
        case GestureState::Cancelled:
            endDragging({});
            break;
        default:
            break;
    }
}

void ScrollView::beginDragging() {
    stopMotion();
    // The content starts moving from where it is when the pan begins, past
    // the hysteresis, rather than jumping to catch up with the finger.
    dragStartOffset_ = contentOffset();
    pan_->setTranslation({}, this);
    dragging_ = true;
    showIndicators();
    if (delegate_) delegate_->scrollViewWillBeginDragging(*this);
}

Point ScrollView::restingOffset(Point offset, Point v) const {
    const double lnRate = std::log(decelerationRate_);
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    if (pagingEnabled_) {
        const Size page = bounds().size;
        const auto axis = [&](double p, double start, double velocity, double size, double lo, double hi) {
            if (size <= 0) return p;
            double index = std::round(start / size);
            if (velocity > 0.05 && p > start)
                index += 1;
            else if (velocity < -0.05 && p < start)
                index -= 1;
            else
                index = std::round(p / size);
            return std::clamp(index * size, lo, hi);
        };
        return {axis(offset.x, dragStartOffset_.x, v.x, page.width, min.x, max.x),
                axis(offset.y, dragStartOffset_.y, v.y, page.height, min.y, max.y)};
    }
    return {std::clamp(offset.x - v.x / lnRate, min.x, max.x),
            std::clamp(offset.y - v.y / lnRate, min.y, max.y)};
}

void ScrollView::endDragging(Point fingerVelocity) {
    const Point offset = contentOffset();
    // The content moves against the finger; the platform reports per millisecond.
    Point v{-fingerVelocity.x / 1000, -fingerVelocity.y / 1000};
    if (!(canScrollHorizontally() || alwaysBounceHorizontal_)) v.x = 0;
    if (!(canScrollVertically() || alwaysBounceVertical_)) v.y = 0;
    const Point natural = restingOffset(offset, v);
    Point target = natural;
    if (delegate_) delegate_->scrollViewWillEndDragging(*this, v, target);
    dragging_ = false;
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    const bool outside = offset.x < min.x || offset.y < min.y || offset.x > max.x || offset.y > max.y;
    const bool willDecelerate = target != offset || outside;
    if (delegate_) delegate_->scrollViewDidEndDragging(*this, willDecelerate);
    if (!willDecelerate) {
        fadeIndicators(0);
        return;
    }
    decelerating_ = true;
    if (delegate_) delegate_->scrollViewWillBeginDecelerating(*this);
    if (pagingEnabled_ || target != natural) {
        // Straight to a chosen place: a spring that starts with the finger's speed.
        v = {0, 0};
    }
    startDeceleration(v, target);
}

// ---- motion on the clock ----------------------------------------------------------

double ScrollView::Axis::position(double seconds, double rate) const {
    if (springing && seconds >= springStart) {
        const double s = seconds - springStart;
        const double d0 = springFrom - edge;
        return edge + (d0 + (springVelocity + kSpringRate * d0) * s) * std::exp(-kSpringRate * s);
    }
    if (velocity == 0) return start;
    const double ms = seconds * 1000;
    return start + velocity * (std::pow(rate, ms) - 1) / std::log(rate);
}

void ScrollView::startDeceleration(Point v, Point target) {
    const Point offset = contentOffset();
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    const auto setUp = [&](Axis& a, double p, double velocity, double goal, double lo, double hi) {
        a = Axis{};
        a.start = p;
        a.done = false;
        if (p < lo || p > hi || velocity == 0) {
            // Outside the edges, or sent to a place: spring there.
            a.springing = true;
            a.edge = std::clamp(velocity == 0 ? goal : p, lo, hi);
            a.springStart = 0;
            a.springFrom = p;
            a.springVelocity = velocity * 1000;
            if (a.edge == p && velocity == 0) a.done = true;
            return;
        }
        a.velocity = velocity;
    };
    setUp(x_, offset.x, v.x, target.x, min.x, max.x);
    setUp(y_, offset.y, v.y, target.y, min.y, max.y);
    motion_ = Motion::Decelerating;
    motionStart_ = dispatch::Clock::now();
    link_.start();
}

void ScrollView::animateTo(Point target, std::function<void()> completion) {
    animFrom_ = contentOffset();
    animTo_ = target;
    animDone_ = std::move(completion);
    motion_ = Motion::Animating;
    motionStart_ = dispatch::Clock::now();
    link_.start();
}

void ScrollView::settleIntoRange() {
    // The insets changed while the content moved towards an edge they had
    // then: it goes on to the edge they have now.
    if (tracking_ || motion_ != Motion::None) return;
    if (const Point to = clampedOffset(contentOffset(), contentSize_); to != contentOffset())
        animateTo(to, nullptr);
}

void ScrollView::stopMotion() {
    link_.stop();
    motion_ = Motion::None;
    decelerating_ = false;
    zoomBouncing_ = false;
    animDone_ = nullptr;
}

void ScrollView::tick(dispatch::TimePoint now) {
    const double t = durationToSeconds(now - motionStart_);
    if (motion_ == Motion::Animating) {
        const double p = easeInOut(t / kScrollAnimationDuration);
        if (animZoom_) applyZoom(animZoomFrom_ + (animZoomTo_ - animZoomFrom_) * p);
        setOffsetAndReport(
            {animFrom_.x + (animTo_.x - animFrom_.x) * p, animFrom_.y + (animTo_.y - animFrom_.y) * p});
        if (t >= kScrollAnimationDuration) {
            auto done = std::move(animDone_);
            link_.stop();
            motion_ = Motion::None;
            animZoom_ = false;
            if (done) done();
            settleIntoRange();
        }
        return;
    }
    if (motion_ != Motion::Decelerating) return;
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    const auto step = [&](Axis& a, double lo, double hi) {
        if (a.done) return a.springing ? a.edge : a.start - a.velocity / std::log(decelerationRate_);
        double p = a.position(t, decelerationRate_);
        if (!a.springing && (p < lo || p > hi)) {
            const double edge = p < lo ? lo : hi;
            const double lnRate = std::log(decelerationRate_);
            // When it crossed the edge, and how fast.
            const double ms = std::log(1 + (edge - a.start) * lnRate / a.velocity) / lnRate;
            const double speed = a.velocity * std::pow(decelerationRate_, ms) * 1000;
            a.springing = true;
            a.edge = edge;
            a.springStart = ms / 1000;
            a.springFrom = edge;
            a.springVelocity = bounces_ ? speed : 0;
            p = a.position(t, decelerationRate_);
        }
        if (a.springing) {
            const double s = t - a.springStart;
            if (s > 1 / kSpringRate && std::abs(p - a.edge) < kRestDistance) {
                a.done = true;
                return a.edge;
            }
            return p;
        }
        const double rest = a.start - a.velocity / std::log(decelerationRate_);
        if (std::abs(rest - p) < kRestDistance) {
            a.done = true;
            return rest;
        }
        return p;
    };
    const Point p{step(x_, min.x, max.x), step(y_, min.y, max.y)};
    setOffsetAndReport(p);
    if (x_.done && y_.done) {
        stopMotion();
        fadeIndicators(0);
        if (delegate_) delegate_->scrollViewDidEndDecelerating(*this);
        settleIntoRange();
    }
}

// ---- zoom ------------------------------------------------------------------------------

void ScrollView::applyZoom(double scale) {
    zoomScale_ = scale;
    View* view = delegate_ ? delegate_->viewForZoomingInScrollView(*this) : nullptr;
    if (view) {
        view->setTransform(AffineTransform::makeScale(scale, scale));
        // The zoomed view keeps its top-left corner at the content's origin.
        const Rect f = view->frame();
        view->setCenter({view->center().x - f.origin.x, view->center().y - f.origin.y});
        contentSize_ = view->frame().size;
    }
    placeIndicators();
    if (delegate_) delegate_->scrollViewDidZoom(*this);
}

View* ScrollView::zoomingView() {
    return delegate_ ? delegate_->viewForZoomingInScrollView(*this) : nullptr;
}

Point ScrollView::clampedOffset(Point offset, Size content) const {
    const Point min = minimumContentOffset();
    const Size s = bounds().size;
    const Point max{std::max(min.x, content.width + contentInset_.right - s.width),
                    std::max(min.y, content.height + contentInset_.bottom - s.height)};
    return {std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)};
}

void ScrollView::pinched(PinchGestureRecognizer& pinch) {
    switch (pinch.state()) {
        case GestureState::Began: {
            stopMotion();
            zooming_ = true;
            pinchStartScale_ = zoomScale_;
            const Point at = pinch.locationInView(this);
            zoomAnchor_ = {at.x / zoomScale_, at.y / zoomScale_};
            showIndicators();
            [[fallthrough]];
        }
        case GestureState::Changed: {
            if (!zooming_) return;
            // Past a limit the scale follows the fingers less and less, when
            // it may bounce; otherwise it stops there.
            const double lo = minimumZoomScale_, hi = std::max(lo, maximumZoomScale_);
            double scale = pinchStartScale_ * pinch.scale();
            if (scale > hi) scale = bouncesZoom_ ? hi * std::sqrt(scale / hi) : hi;
            if (scale < lo) scale = bouncesZoom_ ? lo * std::sqrt(scale / lo) : lo;
            // The point that was under the fingers stays under them.
            zoomFingers_ = pinch.locationInView(this) - contentOffset();
            applyZoom(scale);
            setOffsetAndReport(
                {zoomAnchor_.x * scale - zoomFingers_.x, zoomAnchor_.y * scale - zoomFingers_.y});
            break;
        }
        case GestureState::Ended:
        case GestureState::Cancelled:
            if (zooming_) endZooming();
            break;
        default:
            break;
    }
}

void ScrollView::endZooming() {
    zooming_ = false;
    // A finger left down drags on from here.
    dragStartOffset_ = contentOffset();
    pan_->setTranslation({}, this);
    fadeIndicators(0);
    View* view = zoomingView();
    if (!view) return;
    const double lo = minimumZoomScale_, hi = std::max(lo, maximumZoomScale_);
    const double target = std::clamp(zoomScale_, lo, hi);
    const Size unscaled = view->bounds().size;
    const Point offset =
        clampedOffset({zoomAnchor_.x * target - zoomFingers_.x, zoomAnchor_.y * target - zoomFingers_.y},
                      {unscaled.width * target, unscaled.height * target});
    if (target == zoomScale_) {
        if (delegate_) delegate_->scrollViewDidEndZooming(*this, view, target);
        if (offset != contentOffset()) {
            animZoom_ = false;
            animateTo(offset, {});
        }
        return;
    }
    // Back to the limit around the same point, then the end is reported.
    zoomBouncing_ = true;
    animZoom_ = true;
    animZoomFrom_ = zoomScale_;
    animZoomTo_ = target;
    animateTo(offset, [this, target] {
        zoomBouncing_ = false;
        if (delegate_) delegate_->scrollViewDidEndZooming(*this, zoomingView(), target);
    });
}

void ScrollView::zoomToRect(const Rect& rect, bool animated) {
    PELLAM_UI_CHECK_MAIN("a scroll view");
    View* view = zoomingView();
    if (!view) return;
    const Size b = bounds().size;
    const double lo = minimumZoomScale_, hi = std::max(lo, maximumZoomScale_);
    // An empty rect asks for as close as it goes.
    double scale = hi;
    if (rect.width() > 0 && rect.height() > 0)
        scale = std::min(b.width / rect.width(), b.height / rect.height());
    scale = std::clamp(scale, lo, hi);
    const Point c = rect.standardized().center();
    const Size unscaled = view->bounds().size;
    const Point offset = clampedOffset({c.x * scale - b.width / 2, c.y * scale - b.height / 2},
                                       {unscaled.width * scale, unscaled.height * scale});
    stopMotion();
    if (!animated) {
        applyZoom(scale);
        setOffsetAndReport(offset);
        return;
    }
    animZoom_ = true;
    animZoomFrom_ = zoomScale_;
    animZoomTo_ = scale;
    animateTo(offset, [this, scale] {
        if (delegate_) delegate_->scrollViewDidEndZooming(*this, zoomingView(), scale);
    });
}

// ---- indicators ----------------------------------------------------------------------

View* ScrollView::verticalScrollIndicator() const {
    return verticalIndicator_ && verticalIndicator_->superview() == this ? verticalIndicator_.get() : nullptr;
}

View* ScrollView::horizontalScrollIndicator() const {
    return horizontalIndicator_ && horizontalIndicator_->superview() == this ? horizontalIndicator_.get()
                                                                             : nullptr;
}

void ScrollView::showIndicators() {
    const auto show = [this](ViewPtr& bar, bool wanted) {
        if (bar) bar->layer().removeAllAnimations();
        if (!wanted) {
            if (bar) bar->removeFromSuperview();
            return;
        }
        if (!bar) bar = std::make_shared<ScrollIndicator>();
        bar->setAlpha(1);
        if (bar->superview() != this) addSubview(bar);
    };
    show(verticalIndicator_, showsVertical_ && canScrollVertically());
    show(horizontalIndicator_, showsHorizontal_ && canScrollHorizontally());
    placeIndicators();
    keepScrollIndicatorsInFront();
}

void ScrollView::fadeIndicators(double delay) {
    for (View* bar : {verticalScrollIndicator(), horizontalScrollIndicator()}) {
        // One fading already goes on as it is.
        if (!bar || bar->alpha() == 0) continue;
        const std::weak_ptr<View> weak = bar->shared_from_this();
        View::animateWithDuration(
            kScrollIndicatorFadeDuration, delay, AnimationOptionNone, [bar] { bar->setAlpha(0); },
            [weak](bool finished) {
                // A bar shown again meanwhile stays.
                if (!finished) return;
                if (auto b = weak.lock()) b->removeFromSuperview();
            });
    }
}

void ScrollView::flashScrollIndicators() {
    PELLAM_UI_CHECK_MAIN("a scroll view");
    showIndicators();
    fadeIndicators(kScrollIndicatorFlashDuration);
}

void ScrollView::placeIndicators() {
    View* vertical = verticalScrollIndicator();
    View* horizontal = horizontalScrollIndicator();
    if (!vertical && !horizontal) return;
    const Rect b = bounds();
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    // Where along its track a bar starts, and how long it is: the visible
    // fraction of the content, shortened by how far the content is pulled
    // past an edge.
    const auto place = [](double offset, double lo, double hi, double viewport, double total, double track) {
        track = std::max(0.0, track);
        double length = std::max(kScrollIndicatorMinimumLength, track * std::min(1.0, viewport / total));
        const double over = offset < lo ? lo - offset : offset > hi ? offset - hi : 0;
        if (over > 0) length = std::max(2 * kScrollIndicatorThickness, length - over);
        length = std::min(length, track);
        const double progress = hi > lo ? std::clamp((offset - lo) / (hi - lo), 0.0, 1.0) : 0;
        return std::pair<double, double>{progress * (track - length), length};
    };
    // Both bars leave the corner between them free.
    const double corner = kScrollIndicatorThickness + kScrollIndicatorMargin;
    if (vertical) {
        const double track = b.size.height - indicatorInsets_.top - indicatorInsets_.bottom -
                             2 * kScrollIndicatorMargin - (horizontal ? corner : 0);
        const auto along = place(b.origin.y, min.y, max.y, b.size.height,
                                 contentSize_.height + contentInset_.top + contentInset_.bottom, track);
        vertical->setFrame(
            {b.maxX() - indicatorInsets_.right - kScrollIndicatorMargin - kScrollIndicatorThickness,
             b.origin.y + indicatorInsets_.top + kScrollIndicatorMargin + along.first,
             kScrollIndicatorThickness, along.second});
    }
    if (horizontal) {
        const double track = b.size.width - indicatorInsets_.left - indicatorInsets_.right -
                             2 * kScrollIndicatorMargin - (vertical ? corner : 0);
        const auto along = place(b.origin.x, min.x, max.x, b.size.width,
                                 contentSize_.width + contentInset_.left + contentInset_.right, track);
        horizontal->setFrame(
            {b.origin.x + indicatorInsets_.left + kScrollIndicatorMargin + along.first,
             b.maxY() - indicatorInsets_.bottom - kScrollIndicatorMargin - kScrollIndicatorThickness,
             along.second, kScrollIndicatorThickness});
    }
}

void ScrollView::setZoomScale(double scale, bool animated) {
    PELLAM_UI_CHECK_MAIN("a scroll view");
    scale = std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
    if (!animated) {
        applyZoom(scale);
        return;
    }
    stopMotion();
    animZoom_ = true;
    animZoomFrom_ = zoomScale_;
    animZoomTo_ = scale;
    animateTo(contentOffset(), [this, scale] {
        if (delegate_) {
            View* view = delegate_->viewForZoomingInScrollView(*this);
            delegate_->scrollViewDidEndZooming(*this, view, scale);
        }
    });
}

void ScrollView::layoutSubviews() {
    View::layoutSubviews();
    placeIndicators();
}

void ScrollView::keepScrollIndicatorsInFront() {
    for (View* bar : {verticalScrollIndicator(), horizontalScrollIndicator()}) {
        if (!bar) continue;
        const auto& subs = subviews();
        // Already among the topmost two (both bars): nothing to move.
        const std::size_t n = subs.size();
        const bool front = subs[n - 1].get() == bar || (n > 1 && subs[n - 2].get() == bar &&
                                                        (subs[n - 1].get() == verticalScrollIndicator() ||
                                                         subs[n - 1].get() == horizontalScrollIndicator()));
        if (!front) bringSubviewToFront(bar);
    }
}

void ScrollView::dumpProperties(nlohmann::json& entry) const {
    entry["contentOffset"] = {contentOffset().x, contentOffset().y};
    entry["contentSize"] = {contentSize_.width, contentSize_.height};
    if (contentInset_ != EdgeInsets{})
        entry["contentInset"] = {contentInset_.top, contentInset_.left, contentInset_.bottom,
                                 contentInset_.right};
    if (zoomScale_ != 1) entry["zoomScale"] = zoomScale_;
    if (pagingEnabled_) entry["paging"] = true;
    if (!isScrollEnabled()) entry["scrollEnabled"] = false;
}

}  // namespace pellam::ui
