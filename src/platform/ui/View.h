// The view: a rectangle in its superview with a transform about its centre,
// alpha, visibility, a background, subviews in stacking order, layout,
// drawing, hit testing and touches. Plain C++ with no renderer: the renderer
// mirrors views each frame from their dirty flags and layers' presentation.
//
// Views live on the main thread (checked in debug and test builds) and are
// held by std::shared_ptr: a superview owns its subviews.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/AffineTransform.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/KeyValueObserving.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Responder.h"

namespace pellam::ui {

class View;
class ViewController;
class GestureRecognizer;
using ViewPtr = std::shared_ptr<View>;

// The platform's autoresizing bits: which margins and sizes stretch when the
// superview's bounds size changes.
enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
};

// What changed since the renderer last read a view.
enum DirtyFlag : unsigned {
    DirtyGeometry = 1 << 0,    // frame, bounds, centre, transform
    DirtyAppearance = 1 << 1,  // alpha, hidden, colours, clipping, layer looks and sublayers
    DirtyHierarchy = 1 << 2,   // subviews or their order
    DirtyContent = 1 << 3,     // needs drawing (setNeedsDisplay)
    DirtyDescendant = 1 << 4,  // some view below has flags set
};

// Where drawRect draws. The renderer supplies a painting context; the model
// only promises to call drawRect when a view needs display.
class DrawContext {
  public:
    virtual ~DrawContext() = default;
};

// The block-animation options the model honours (platform bit values).
enum AnimationOption : unsigned {
    AnimationOptionNone = 0,
    AnimationOptionLayoutSubviews = 1 << 0,
    AnimationOptionAllowUserInteraction = 1 << 1,
    AnimationOptionBeginFromCurrentState = 1 << 2,
    AnimationOptionRepeat = 1 << 3,
    AnimationOptionAutoreverse = 1 << 4,
    AnimationOptionOverrideInheritedDuration = 1 << 5,
    AnimationOptionOverrideInheritedCurve = 1 << 6,
    AnimationOptionCurveEaseInOut = 0 << 16,
    AnimationOptionCurveEaseIn = 1 << 16,
    AnimationOptionCurveEaseOut = 2 << 16,
    AnimationOptionCurveLinear = 3 << 16,
};

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

class View : public Responder, public KeyValueObservable, public std::enable_shared_from_this<View> {
  public:
    // A subclass that needs a special layer (a gradient, say) passes it.
    explicit View(const Rect& frame = {}, LayerPtr layer = nullptr);
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // The class name dumps show: the C++ class without its namespace.
    virtual std::string className() const;

    Layer& layer() const { return *layer_; }
    const LayerPtr& layerPtr() const { return layer_; }

    // ---- geometry ---------------------------------------------------------
    // The frame is derived from the centre, the bounds size and the
    // transform. Setting it with a transform in place keeps the transform and
    // picks the centre and the bounds size that the transform maps onto it.
    Rect frame() const { return layer_->frame(); }
    void setFrame(const Rect& frame);
    Rect bounds() const { return layer_->bounds(); }
    void setBounds(const Rect& bounds);
    Point center() const { return layer_->position(); }
    void setCenter(Point center);
    const AffineTransform& transform() const { return layer_->transform(); }
    void setTransform(const AffineTransform& transform);

    // ---- appearance and state ---------------------------------------------
    double alpha() const { return layer_->opacity(); }
    void setAlpha(double alpha);
    bool isHidden() const { return layer_->isHidden(); }
    // Observers of "hidden" hear every call.
    void setHidden(bool hidden);
    std::optional<Color> backgroundColor() const { return layer_->backgroundColor(); }
    void setBackgroundColor(std::optional<Color> color);
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool clips);
    bool isOpaque() const { return layer_->isOpaque(); }
    void setOpaque(bool opaque);
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // A view that takes no keys itself but stands for a field (a label a
    // tap turns into its editor, a field that is off until first used) is
    // a stop of Tab's order when given an action: reaching it runs the
    // action, which answers whether the keys now go to the field. The
    // field, once it has them, counts as this stop when it lies inside it.
    void setKeyboardFocusAction(std::function<bool()> action) { keyboardFocus_ = std::move(action); }
    bool hasKeyboardFocusAction() const { return static_cast<bool>(keyboardFocus_); }
    bool focusWithKeyboard() { return keyboardFocus_ && keyboardFocus_(); }
    // This view or the first descendant (depth first, in stacking order) with
    // the tag.
    View* viewWithTag(int tag);

    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }

    // ---- the tree -----------------------------------------------------------
    View* superview() const { return superview_; }
    // Back to front.
    const std::vector<ViewPtr>& subviews() const { return subviews_; }
    // The window this view is in: the nearest view, itself included, that is
    // a window; null when it is in none.
    View* window() const;
    virtual bool isWindow() const { return false; }
    bool isDescendantOfView(const View* view) const;

    // Adding a view that has another superview moves it; adding a subview
    // again brings it to the front. A view cannot become its own descendant:
    // that is refused and logged.
    void addSubview(const ViewPtr& view);
    // The index counts the layer's sublayers (subviews' layers and layers of
    // their own), as the platform's does.
    void insertSubviewAtIndex(const ViewPtr& view, std::size_t index);
    void insertSubviewAboveSubview(const ViewPtr& view, const View* sibling);
    void insertSubviewBelowSubview(const ViewPtr& view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void removeFromSuperview();

    virtual void didAddSubview(View* subview);
    virtual void willRemoveSubview(View* subview);
    virtual void willMoveToSuperview(View* newSuperview);
    virtual void didMoveToSuperview();
    virtual void willMoveToWindow(View* newWindow);
    virtual void didMoveToWindow();

    // A view is its window's first responder only while it is in it: one
    // that leaves the window resigns on the way out (without being asked),
    // and one in no window cannot become it.
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const override;
    // Whether the view edits text when it is the first responder, which
    // brings up the on-screen keyboard. Text fields and views say yes.
    virtual bool isEditable() const { return false; }

    // ---- coordinates ----------------------------------------------------------
    // Between this view's bounds and another's, through every transform on
    // the way. A null view means the root of this view's tree (its window);
    // views of different trees meet in the coordinates their roots' frames
    // are in (the screen's).
    Point convertPointToView(Point point, const View* view) const;
    Point convertPointFromView(Point point, const View* view) const;
    Rect convertRectToView(const Rect& rect, const View* view) const;
    Rect convertRectFromView(const Rect& rect, const View* view) const;

    // ---- layout -----------------------------------------------------------------
    // Called by layoutIfNeeded when the view needs layout; the default does
    // nothing (autoresizing already ran when the size changed).
    virtual void layoutSubviews() {}
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out the topmost superview that needs it and everything below that
    // needs it, parents before children.
    void layoutIfNeeded();
    // Lays out every tree waiting for layout: the frame pass calls this.
    static void layoutPendingViews();
    static bool hasPendingLayout();

    // The default keeps the current size.
    virtual Size sizeThatFits(Size size) const;
    // Resizes to sizeThatFits, keeping the frame's origin.
    void sizeToFit();

    // ---- drawing ---------------------------------------------------------------
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    // Calls drawRect over the bounds when the view needs display and clears
    // the need. The renderer calls it with its painting context.
    void displayIfNeeded(DrawContext& context);
    virtual void drawRect(DrawContext& context, const Rect& rect);

    // ---- hit testing -------------------------------------------------------------
    // The deepest view under the point (in this view's coordinates) that
    // takes touches: hidden views, views at alpha below 0.01, views with
    // interaction disabled and views animating without the allow-interaction
    // option are skipped with everything in them, and a view's subviews are
    // only asked when the view's pointInside lets the point in.
    virtual View* hitTest(Point point, const Event* event);
    virtual bool pointInside(Point point, const Event* event) const;
    // A wheel turned over `point` (in this view's coordinates) by `delta`
    // points of content (positive towards the end): a view that scrolls
    // content of its own without being a scroll view (a page's boxes) takes
    // it here and answers yes. The scroll views around it get it otherwise.
    virtual bool scrollContentWithWheel(Point /*point*/, Point /*delta*/) { return false; }

    // ---- gesture recognizers ------------------------------------------------------
    // Adding one that belongs to another view moves it here (a gesture under
    // way goes on); removing one ends its gesture (cancelled, or failed when
    // it was still deciding).
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return gestureRecognizers_;
    }

    // The controller whose view this is, when it is one; else the superview.
    Responder* nextResponder() const override;
    // The controller whose view this is (null for most views).
    ViewController* viewController() const { return viewController_; }

    // Adds what a subclass shows (text, image, state) to the view's entry in
    // a tree dump.
    virtual void dumpProperties(nlohmann::json& entry) const;

    // ---- for the renderer ----------------------------------------------------------
    unsigned dirtyFlags() const { return dirty_; }
    void clearDirtyFlags() { dirty_ = 0; }
    void markDirty(unsigned flags);

    // ---- block animations ----------------------------------------------------------
    // Changes of frame, bounds, centre, transform, alpha and background colour
    // made inside `animations` animate; `completion` comes from a later
    // animator tick with true when every animation of the block ran to its
    // end, false when one was removed or replaced. With no change at all it
    // comes with the next tick.
    static void animateWithDuration(double duration, const std::function<void()>& animations,
                                    std::function<void(bool)> completion = {});
    static void animateWithDuration(double duration, double delay, unsigned options,
                                    const std::function<void()>& animations,
                                    std::function<void(bool)> completion);
    static void animateWithDuration(double duration, double delay, double springDamping,
                                    double initialSpringVelocity, unsigned options,
                                    const std::function<void()>& animations,
                                    std::function<void(bool)> completion);

    // The begin/commit style: changes between the two animate with what the
    // setters in between chose; the did-stop callback gets the identifier.
    static void beginAnimations(const std::string& animationID, void* context = nullptr);
    static void commitAnimations();
    static void setAnimationDuration(double duration);
    static void setAnimationDelay(double delay);
    static void setAnimationCurve(AnimationCurve curve);
    static void setAnimationRepeatCount(double count);
    static void setAnimationRepeatAutoreverses(bool autoreverses);
    static void setAnimationBeginsFromCurrentState(bool fromCurrentState);
    using AnimationDidStop =
        std::function<void(const std::string& animationID, bool finished, void* context)>;
    static void setAnimationDidStop(AnimationDidStop didStop);

  protected:
    // "hidden".
    KeyValueNotifierBase* notifierForKeyPath(std::string_view keyPath) override;

  private:
    friend class Layer;
    friend class ViewController;

    void applyCenterAndSize(Point center, Size size);
    void resizeWithOldSuperviewSize(Size oldSize);
    void moveInto(const ViewPtr& view, const std::function<void()>& placeLayer);
    void syncSubviewsFromLayer();
    void notifyWindowWillChange(View* newWindow);
    void notifyWindowDidChange();
    void layoutSubtree();
    View* root();
    // The transform from this view's bounds into its root's superview space.
    AffineTransform transformToRootSpace() const;
    // The transform from this view's bounds into its superview's bounds.
    AffineTransform transformToSuperview() const;

    LayerPtr layer_;
    View* superview_ = nullptr;
    // The controller this view is the view of; it clears this when it goes.
    ViewController* viewController_ = nullptr;
    std::vector<ViewPtr> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
    int tag_ = 0;
    std::function<bool()> keyboardFocus_;
    unsigned autoresizingMask_ = AutoresizingNone;
    bool autoresizesSubviews_ = true;
    bool userInteractionEnabled_ = true;
    bool needsLayout_ = false;
    bool layoutQueued_ = false;
    bool needsDisplay_ = false;
    unsigned dirty_ = DirtyGeometry | DirtyAppearance | DirtyHierarchy;
    KeyValueNotifier<bool> hiddenNotifier_{"hidden"};
};

}  // namespace pellam::ui
