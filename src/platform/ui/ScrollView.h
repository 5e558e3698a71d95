// The scroll view: a view whose bounds origin is the content offset, moved by
// its own pan recognizer, with the platform's rubber band beyond the edges,
// exponential deceleration after a fling, paging, insets, zoom and the
// delegate calls in the platform's order. Everything moves on the one clock
// (a display link), so a test can drag, release and read the offset at rest.
//
// Moving the offset changes only this view's bounds: the content's frames
// stay as they are, and the view lays out again (tables tile their rows in
// layoutSubviews).
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/DisplayLink.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

namespace pellam::ui {

class ScrollView;

class ScrollViewDelegate {
  public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    // The velocity is in points per millisecond, as on the platform; the
    // delegate may move the target the deceleration will come to rest on.
    virtual void scrollViewWillEndDragging(ScrollView&, Point /*velocity*/, Point& /*targetContentOffset*/) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    virtual bool scrollViewShouldScrollToTop(ScrollView&) { return true; }
    virtual void scrollViewDidScrollToTop(ScrollView&) {}
    virtual View* viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    virtual void scrollViewDidZoom(ScrollView&) {}
    virtual void scrollViewDidEndZooming(ScrollView&, View* /*view*/, double /*scale*/) {}
};

class ScrollView : public View {
  public:
    // Fractions of velocity left after a millisecond.
    static constexpr double kDecelerationRateNormal = 0.998;
    static constexpr double kDecelerationRateFast = 0.99;
    // How long setContentOffset's animation and a paging or bounce settle take.
    static constexpr double kScrollAnimationDuration = 0.3;
    // How long a touch on the content waits for the scroll pan before the
    // content hears of it, with delaysContentTouches.
    static constexpr double kContentTouchDelay = 0.15;
    // The indicators: thin rounded bars this thick, this far in from the
    // edges (and the indicator insets), never shorter than the minimum
    // except while the content is pulled past its edge. They show while the
    // content is dragged or moves after a drag, then fade; a flash shows
    // them for a moment.
    static constexpr double kScrollIndicatorThickness = 2.5;
    static constexpr double kScrollIndicatorMargin = 2.5;
    static constexpr double kScrollIndicatorMinimumLength = 20;
    static constexpr double kScrollIndicatorFadeDuration = 0.25;
    static constexpr double kScrollIndicatorFlashDuration = 0.8;

    explicit ScrollView(const Rect& frame = {});
    ~ScrollView() override;

    ScrollViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ScrollViewDelegate* delegate) { delegate_ = delegate; }

    Point contentOffset() const { return bounds().origin; }
    // Stops a drag's deceleration or an animation under way. Animated, it
    // moves over kScrollAnimationDuration and then reports
    // scrollViewDidEndScrollingAnimation.
    void setContentOffset(Point offset, bool animated = false);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size) { contentSize_ = size; }
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& inset);
    EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(const EdgeInsets& insets) { indicatorInsets_ = insets; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool on) { showsVertical_ = on; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool on) { showsHorizontal_ = on; }

    bool bounces() const { return bounces_; }
    void setBounces(bool on) { bounces_ = on; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool on) { alwaysBounceHorizontal_ = on; }
    double decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(double rate) { decelerationRate_ = rate; }
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool on) { pagingEnabled_ = on; }
    bool isScrollEnabled() const { return pan_->isEnabled(); }
    void setScrollEnabled(bool on) { pan_->setEnabled(on); }
    bool delaysContentTouches() const { return delaysContentTouches_; }
    void setDelaysContentTouches(bool on);
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool on) { scrollsToTop_ = on; }

    // A finger is down on it / it is being dragged / it moves by itself after
    // a drag.
    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    PanGestureRecognizer& panGestureRecognizer() const { return *pan_; }
    // Zooms the delegate's view for zooming when the scales allow it.
    PinchGestureRecognizer& pinchGestureRecognizer() const { return *pinch_; }

    // The least and greatest offsets at rest: the content with its insets.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    // Scrolls as little as shows the rect (in content coordinates).
    void scrollRectToVisible(const Rect& rect, bool animated);

    // The status-bar tap: scrolls to the top, animated, when the delegate
    // agrees, and reports scrollViewDidScrollToTop at the end. Answers
    // whether it scrolled.
    bool scrollToTop();
    // The one visible scroll view under `root` with scrollsToTop, when there
    // is exactly one, as the platform picks it for a status-bar tap.
    static ScrollView* scrollViewForStatusBarTap(View& root);

    // A mouse wheel or touchpad turned over `point` (in `root`'s coordinates)
    // by `delta` points of content (positive scrolls towards the end): the
    // nearest scroll view under the point that can move that way takes it,
    // within its edges, stopping any motion. Answers whether one did.
    static bool scrollWheel(View& root, Point point, Point delta);
    // Moves the offset by `delta` within the edges; false when it cannot move
    // that way at all.
    bool scrollByDelta(Point delta);

    // ---- zoom -----------------------------------------------------------------
    double zoomScale() const { return zoomScale_; }
    // Clamped to the minimum and maximum; the delegate's view for zooming
    // takes the scale as its transform, and the content size follows it.
    void setZoomScale(double scale, bool animated = false);
    double minimumZoomScale() const { return minimumZoomScale_; }
    void setMinimumZoomScale(double scale) { minimumZoomScale_ = scale; }
    double maximumZoomScale() const { return maximumZoomScale_; }
    void setMaximumZoomScale(double scale) { maximumZoomScale_ = scale; }
    bool bouncesZoom() const { return bouncesZoom_; }
    void setBouncesZoom(bool on) { bouncesZoom_ = on; }
    // Two fingers are zooming it / it springs back to a scale limit after.
    bool isZooming() const { return zooming_; }
    bool isZoomBouncing() const { return zoomBouncing_; }
    // Zooms so that `rect` (in the zoomed view's own coordinates) fills the
    // view as far as the scale limits let it, centred where the edges allow.
    // Animated, scrollViewDidEndZooming comes at the end.
    void zoomToRect(const Rect& rect, bool animated);

    // ---- indicators -------------------------------------------------------------
    // Shows the indicators of the axes that scroll, then fades them.
    void flashScrollIndicators();
    // The bars while they show (subviews of this view), else null.
    View* verticalScrollIndicator() const;
    View* horizontalScrollIndicator() const;

    void dumpProperties(nlohmann::json& entry) const override;

  protected:
    // Views that add content as they scroll (a collection view's cells) call
    // this after adding, so the indicators stay above what they scroll over.
    void keepScrollIndicatorsInFront();
    // Bars that show keep to the edges when the view's size changes (the
    // interface turned, a column widened); subclasses call it first.
    void layoutSubviews() override;

  private:
    class ContentTouchWatcher;
    enum class Motion { None, Decelerating, Animating };
    struct Axis {
        // Deceleration: start, velocity (points per ms), clamp edges; then a
        // critically damped spring towards `edge` once past it.
        double start = 0;
        double velocity = 0;
        bool springing = false;
        double edge = 0;
        double springStart = 0;  // seconds since release
        double springFrom = 0;
        double springVelocity = 0;  // points per second
        bool done = true;
        double position(double seconds, double rate) const;
    };

    void panned(PanGestureRecognizer& pan);
    void beginDragging();
    void endDragging(Point velocityPerSecond);
    void tick(dispatch::TimePoint now);
    void stopMotion();
    void settleIntoRange();
    void setOffsetAndReport(Point offset);
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    Point rubberBanded(Point proposed) const;
    Point restingOffset(Point offset, Point velocityPerMs) const;
    void startDeceleration(Point velocityPerMs, Point target);
    void animateTo(Point target, std::function<void()> completion);
    void applyZoom(double scale);
    View* zoomingView();
    void pinched(PinchGestureRecognizer& pinch);
    void endZooming();
    Point clampedOffset(Point offset, Size content) const;
    void showIndicators();
    void placeIndicators();
    void fadeIndicators(double delay);
    friend class ScrollPan;
    class PinchArbiter;

    ScrollViewDelegate* delegate_ = nullptr;
    Size contentSize_;
    EdgeInsets contentInset_;
    EdgeInsets indicatorInsets_;
    bool showsVertical_ = true;
    bool showsHorizontal_ = true;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    double decelerationRate_ = kDecelerationRateNormal;
    bool pagingEnabled_ = false;
    bool delaysContentTouches_ = true;
    bool scrollsToTop_ = true;
    bool tracking_ = false;
    bool dragging_ = false;
    bool decelerating_ = false;
    double zoomScale_ = 1;
    double minimumZoomScale_ = 1;
    double maximumZoomScale_ = 1;
    bool bouncesZoom_ = true;

    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<GestureRecognizer> watcher_;
    std::shared_ptr<PinchGestureRecognizer> pinch_;
    std::unique_ptr<GestureRecognizerDelegate> pinchArbiter_;
    bool zooming_ = false;
    bool zoomBouncing_ = false;
    double pinchStartScale_ = 1;
    // The point under the fingers, in the zoomed view's own coordinates,
    // and where the fingers are in this view's frame.
    Point zoomAnchor_;
    Point zoomFingers_;
    ViewPtr verticalIndicator_, horizontalIndicator_;
    Point dragStartOffset_;
    DisplayLink link_;
    Motion motion_ = Motion::None;
    dispatch::TimePoint motionStart_{};
    Axis x_, y_;
    // An animated move: from, to, and what to report at the end.
    Point animFrom_, animTo_;
    double animZoomFrom_ = 1, animZoomTo_ = 1;
    bool animZoom_ = false;
    std::function<void()> animDone_;
};

}  // namespace pellam::ui
