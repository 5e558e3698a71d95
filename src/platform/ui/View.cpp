/*
 * Keeps a tree of views on top of a matching tree of layers. A view's geometry and most of its
 * looks live in its layer, and setters for animatable values call willChangeAnimatable before they
 * store. The order of sublayers is the master copy: tree changes edit the layers first, and
 * syncSubviewsFromLayer then rebuilds subviews_ from them. Adding and removing wrap that edit in
 * before and after hooks, so overrides see the old tree first and the finished one afterwards.
 * Layout requests set a flag and join a shared queue, which layoutPendingViews works through from
 * the topmost view in need downwards.
 */
#include "platform/ui/View.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "platform/foundation/Log.h"
#include "platform/ui/BlockAnimation.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Window.h"

namespace pellam::ui {

// Allocated once and not destroyed, so the reference stays valid for code that still runs while
// the program exits.
const dispatch::QueueAffinity& mainThreadAffinity() {
    static const dispatch::QueueAffinity* affinity = new dispatch::QueueAffinity(dispatch::Queue::main());
    return *affinity;
}

namespace {
// Views waiting for the next layout pass (main thread only).
std::vector<std::weak_ptr<View>>& pendingLayout() {
    // The entries are weak, so a queued view can be destroyed before the pass, which then skips
    // it.
    static auto* views = new std::vector<std::weak_ptr<View>>();
    return *views;
}
}  // namespace

View::View(const Rect& frame, LayerPtr layer) : layer_(layer ? std::move(layer) : std::make_shared<Layer>()) {
    PELLAM_UI_CHECK_MAIN("a view");
    // A layer points back to a single owner, so a second view taking it over would cut the first
    // one off from its own layer.
    if (layer_->owner_ || layer_->superlayer_) {
        LOG_ERROR(
            "a layer can back one view only, and only when it is in no layer tree; the view gets its own");
        layer_ = std::make_shared<Layer>();
    }
    layer_->owner_ = this;
    // The frame of a new view is set without animation, even inside a block.
    layer_->store("position", Point{frame.midX(), frame.midY()});
    // A frame is kept as a centre and a size: (10, 20, 100, 40) becomes position (60, 40) and
    // bounds (0, 0, 100, 40).
    layer_->store("bounds", Rect{0, 0, frame.size.width, frame.size.height});
    needsLayout_ = true;
}

// Recognizers, subviews and the layer are shared and may outlive this view, so the links pointing
// back here are cleared. The subviews lose their parent without move hooks or window notices.
View::~View() {
    for (auto& recognizer : gestureRecognizers_) recognizer->attachToView(nullptr);
    for (auto& sub : subviews_) {
        sub->superview_ = nullptr;
        std::erase(layer_->sublayers_, sub->layer_);
        sub->layer_->superlayer_ = nullptr;
    }
    layer_->owner_ = nullptr;
}

// A recognizer belongs to one view at a time. Adding it where it already sits does nothing; coming
// from another view, it leaves that view's list first.
void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    PELLAM_UI_CHECK_MAIN("gesture recognizers");
    if (!recognizer || recognizer->view() == this) return;
    if (View* old = recognizer->view()) std::erase(old->gestureRecognizers_, recognizer);
    gestureRecognizers_.push_back(recognizer);
    recognizer->attachToView(this);
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    PELLAM_UI_CHECK_MAIN("gesture recognizers");
    const auto it = std::find_if(gestureRecognizers_.begin(), gestureRecognizers_.end(),
                                 [&](const auto& r) { return r.get() == recognizer; });
    if (it == gestureRecognizers_.end()) return;
    // The list may hold the last reference, and the recognizer is still needed for the two calls
    // after the erase.
    const auto keep = *it;
    gestureRecognizers_.erase(it);
    // Abandoning comes before detaching, so it runs before the recognizer is told that it has no
    // view.
    keep->abandon();
    keep->attachToView(nullptr);
}

// Uses the dynamic type, so a subclass without an override still reports its own name:
// pellam::ui::View gives "View". If demangling fails, the mangled name serves. The demangler's
// buffer comes from malloc, hence std::free.
std::string View::className() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    const auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

void View::markDirty(unsigned flags) {
    dirty_ |= flags;
    // The climb stops at the first ancestor already marked, which relies on everything above a
    // marked view being marked too. Clearing the flag on an ancestor while a view between still
    // carries it would stop later changes from reaching the top.
    for (View* v = superview_; v && !(v->dirty_ & DirtyDescendant); v = v->superview_)
        v->dirty_ |= DirtyDescendant;
}

// ---- geometry ------------------------------------------------------------------

void View::setFrame(const Rect& frame) {
    PELLAM_UI_CHECK_MAIN("a view");
    const AffineTransform& t = transform();
    if (t.isIdentity()) return applyCenterAndSize({frame.midX(), frame.midY()}, frame.size);
    // With a transform in place: the centre carries the transform's own
    // translation out, and the bounds size is what the transform's linear
    // part maps onto the frame's size.
    AffineTransform linear = t;
    linear.tx = linear.ty = 0;
    // With a scale of 2, a frame of 100 by 40 needs bounds of 50 by 20. With a translation of 10
    // across, a frame centred at x 60 needs its centre at 50.
    const Size size = linear.inverted().apply(Rect{0, 0, frame.size.width, frame.size.height}).size;
    applyCenterAndSize({frame.midX() - t.tx, frame.midY() - t.ty}, size);
}

// Only the size of the bounds is replaced. Their origin is kept, so content shifted by it does not
// jump.
void View::applyCenterAndSize(Point center, Size size) {
    setCenter(center);
    Rect b = bounds();
    b.size = size;
    setBounds(b);
}

void View::setBounds(const Rect& b) {
    PELLAM_UI_CHECK_MAIN("a view");
    const Rect old = bounds();
    if (b == old) return;
    // Announced before the store, while the layer still holds the old value.
    detail::willChangeAnimatable(*this, "bounds");
    layer_->store("bounds", b);
    // A change of the bounds' origin alone neither resizes the subviews nor asks for layout. The
    // new bounds are already stored here, because resizeWithOldSuperviewSize reads them from the
    // superview and is handed just the old size.
    if (b.size != old.size) {
        if (autoresizesSubviews_) {
            // A copy: a subview's resizing may rearrange its siblings.
            const auto subs = subviews_;
            for (const auto& sub : subs) sub->resizeWithOldSuperviewSize(old.size);
        }
        setNeedsLayout();
    }
}

void View::setCenter(Point c) {
    PELLAM_UI_CHECK_MAIN("a view");
    if (c == center()) return;
    detail::willChangeAnimatable(*this, "position");
    layer_->store("position", c);
}

// Centre and bounds stay as they are, so subviews are not resized and no layout is requested.
void View::setTransform(const AffineTransform& t) {
    PELLAM_UI_CHECK_MAIN("a view");
    if (t == transform()) return;
    detail::willChangeAnimatable(*this, "transform");
    layer_->store("transform", t);
}

namespace {
// One axis of the platform's autoresizing: the flexible parts among the
// leading margin, the size and the trailing margin share the change in
// proportion to their current lengths (evenly when those are all zero).
void resizeAxis(double& origin, double& length, double oldParent, double newParent, bool flexLead,
                bool flexSize, bool flexTrail) {
    const double delta = newParent - oldParent;
    if (delta == 0 || !(flexLead || flexSize || flexTrail)) return;
    const double lead = origin;
    // The trailing margin is not stored anywhere; it is what the old parent length leaves over.
    const double trail = oldParent - origin - length;
    // Example: the parent grows from 100 to 200 around a view at 20 with length 60. With leading
    // margin and size flexible, the total is 80, so the margin gains 100 * 20 / 80 = 25 and the
    // length 75. The view ends at 45 with length 135, and the trailing margin is still 20.
    const double total = (flexLead ? lead : 0) + (flexSize ? length : 0) + (flexTrail ? trail : 0);
    const int count = int(flexLead) + int(flexSize) + int(flexTrail);
    const auto share = [&](bool flexible, double part) {
        if (!flexible) return 0.0;
        // When the flexible parts add up to zero there is no proportion to go by: two flexible
        // margins of length 0 take half the change each.
        return total != 0 ? delta * part / total : delta / count;
    };
    // The trailing share needs no step of its own, as it follows from the new origin and length.
    origin += share(flexLead, lead);
    length += share(flexSize, length);
}
}  // namespace

// Must run after the superview has its new bounds. It works on the frame, and setFrame goes on to
// resize this view's own subviews if its size changes.
void View::resizeWithOldSuperviewSize(Size oldSize) {
    if (autoresizingMask_ == AutoresizingNone || !superview_) return;
    const Size now = superview_->bounds().size;
    Rect f = frame();
    const unsigned m = autoresizingMask_;
    resizeAxis(f.origin.x, f.size.width, oldSize.width, now.width, m & FlexibleLeftMargin, m & FlexibleWidth,
               m & FlexibleRightMargin);
    resizeAxis(f.origin.y, f.size.height, oldSize.height, now.height, m & FlexibleTopMargin,
               m & FlexibleHeight, m & FlexibleBottomMargin);
    setFrame(f);
}

// ---- appearance ---------------------------------------------------------------------

void View::setAlpha(double alpha) {
    PELLAM_UI_CHECK_MAIN("a view");
    if (alpha == this->alpha()) return;
    detail::willChangeAnimatable(*this, "opacity");
    layer_->store("opacity", alpha);
}

void View::setHidden(bool hidden) {
    PELLAM_UI_CHECK_MAIN("a view");
    const bool old = layer_->hidden_;
    if (hidden != old) {
        layer_->hidden_ = hidden;
        markDirty(DirtyAppearance);
    }
    // Called even when the value is unchanged, with both values, and after the layer holds the new
    // one.
    hiddenNotifier_.notify(old, hidden);
}

KeyValueNotifierBase* View::notifierForKeyPath(std::string_view keyPath) {
    if (keyPath == hiddenNotifier_.keyPath()) return &hiddenNotifier_;
    return KeyValueObservable::notifierForKeyPath(keyPath);
}

void View::setBackgroundColor(std::optional<Color> color) {
    PELLAM_UI_CHECK_MAIN("a view");
    if (color == backgroundColor()) return;
    // An animation needs a colour at both ends, so the animatable path is taken only when one
    // colour replaces another.
    if (color && layer_->model_.backgroundColor) {
        detail::willChangeAnimatable(*this, "backgroundColor");
        layer_->store("backgroundColor", *color);
        return;
    }
    // To or from no colour: nothing to animate between.
    layer_->model_.backgroundColor = color;
    // The direct write to the model bypasses store(), so the appearance flag is raised here.
    markDirty(DirtyAppearance);
}

void View::setClipsToBounds(bool clips) {
    layer_->setMasksToBounds(clips);
}

void View::setOpaque(bool opaque) {
    layer_->setOpaque(opaque);
}

// Searches depth first, starting with this view and going back to front among siblings; the first
// match wins.
View* View::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (const auto& sub : subviews_) {
        if (View* found = sub->viewWithTag(tag)) return found;
    }
    return nullptr;
}

// ---- the tree -------------------------------------------------------------------------

View* View::window() const {
    // The search starts at the view itself, so a window is its own window. Null means that the
    // view is in no window.
    for (const View* v = this; v; v = v->superview_) {
        if (v->isWindow()) return const_cast<View*>(v);
    }
    return nullptr;
}

bool View::isDescendantOfView(const View* view) const {
    // A view counts as its own descendant, which is how moveInto also refuses to add a view to
    // itself.
    for (const View* v = this; v; v = v->superview_) {
        if (v == view) return true;
    }
    return false;
}

// The topmost ancestor, which need not be a window; a view without a superview is its own root.
// The conversions below use it when given a null view.
View* View::root() {
    View* v = this;
    while (v->superview_) v = v->superview_;
    return v;
}

void View::syncSubviewsFromLayer() {
    std::vector<ViewPtr> next;
    next.reserve(subviews_.size() + 1);
    for (const auto& l : layer_->sublayers_) {
        // Plain sublayers without a view have no owner and are left out, so a position in
        // subviews_ can differ from the one in the layer's list.
        if (l->owner_) next.push_back(l->owner_->shared_from_this());
    }
    // After the swap the old list lives until the function returns, so a view released with it
    // goes when subviews_ is already up to date.
    subviews_.swap(next);
    markDirty(DirtyHierarchy);
}

// Runs before the links change, so window() still answers with the old window. The first responder
// gives up its place here without being asked through canResignFirstResponder.
void View::notifyWindowWillChange(View* newWindow) {
    if (newWindow != window() && isFirstResponder()) {
        dynamic_cast<Window&>(*window()).firstResponder_.reset();
        Keyboard::sharedKeyboard().firstResponderDidChange();
    }
    willMoveToWindow(newWindow);
    if (viewController_) viewController_->viewWillMoveToWindow(newWindow);
    for (const auto& sub : subviews_) sub->notifyWindowWillChange(newWindow);
}

void View::notifyWindowDidChange() {
    didMoveToWindow();
    if (viewController_) viewController_->viewDidMoveToWindow();
    // The copy holds the subviews and lets the hooks rearrange the list during the walk.
    const auto subs = subviews_;
    for (const auto& sub : subs) sub->notifyWindowDidChange();
}

// The shared path of all insertions: placeLayer decides just the place among the sublayers, while
// checks, hooks, detaching and layout are handled here. A refused view leaves both trees
// untouched.
void View::moveInto(const ViewPtr& view, const std::function<void()>& placeLayer) {
    PELLAM_UI_CHECK_MAIN("a view");
    if (!view || isDescendantOfView(view.get())) {
        LOG_ERROR("refused to add a view inside itself (or no view)");
        return;
    }
    const ViewPtr keep = view;
    // A first responder leaving its window resigns on the way; the keyboard
    // hears of it once the move is over.
    const Keyboard::DeferredReport keyboardReport;
    // Already a subview here: its order may change, but no hooks run and no layout is requested.
    if (view->superview_ == this) {
        placeLayer();
        syncSubviewsFromLayer();
        return;
    }
    View* const oldParent = view->superview_;
    View* const oldWindow = view->window();
    // A window placed inside another view remains its own window, so old and new are equal and the
    // window hooks stay silent.
    View* const newWindow = view->isWindow() ? view.get() : window();
    if (oldParent) oldParent->willRemoveSubview(view.get());
    view->willMoveToSuperview(this);
    if (oldWindow != newWindow) view->notifyWindowWillChange(newWindow);
    if (oldParent) {
        std::erase(oldParent->layer_->sublayers_, view->layer_);
        view->layer_->superlayer_ = nullptr;
        view->superview_ = nullptr;
        oldParent->syncSubviewsFromLayer();
        oldParent->setNeedsLayout();
    }
    placeLayer();
    view->superview_ = this;
    syncSubviewsFromLayer();
    // Marked after superview_ is set, so that the flag climbs the new parent's chain.
    view->markDirty(DirtyGeometry | DirtyAppearance);
    if (oldWindow != newWindow) view->notifyWindowDidChange();
    view->didMoveToSuperview();
    didAddSubview(view.get());
    setNeedsLayout();
    // A view made before it had a tree waits for its first layout here.
    if (view->needsLayout_) view->setNeedsLayout();
}

void View::addSubview(const ViewPtr& view) {
    moveInto(view, [&] { layer_->insertAt(view->layer_, layer_->sublayers_.size()); });
}

void View::insertSubviewAtIndex(const ViewPtr& view, std::size_t index) {
    // The index is handed on as a place among the sublayers, where plain layers without a view
    // count too.
    moveInto(view, [&] { layer_->insertAt(view->layer_, index); });
}

void View::insertSubviewAboveSubview(const ViewPtr& view, const View* sibling) {
    moveInto(view,
             [&] { layer_->insertRelative(view->layer_, sibling ? sibling->layer_.get() : nullptr, true); });
}

void View::insertSubviewBelowSubview(const ViewPtr& view, const View* sibling) {
    moveInto(view,
             [&] { layer_->insertRelative(view->layer_, sibling ? sibling->layer_.get() : nullptr, false); });
}

// Reorders direct subviews and ignores other views. Parent and window stay the same, so no hooks
// run.
void View::bringSubviewToFront(const View* view) {
    PELLAM_UI_CHECK_MAIN("a view");
    if (!view || view->superview_ != this) return;
    layer_->insertAt(view->layer_, layer_->sublayers_.size());
    syncSubviewsFromLayer();
}

void View::sendSubviewToBack(const View* view) {
    PELLAM_UI_CHECK_MAIN("a view");
    if (!view || view->superview_ != this) return;
    layer_->insertAt(view->layer_, 0);
    syncSubviewsFromLayer();
}

void View::removeFromSuperview() {
    PELLAM_UI_CHECK_MAIN("a view");
    if (!superview_) return;
    // The parent's list may hold the last reference; without this one the view could be destroyed
    // by the sync, before its closing hooks run.
    const ViewPtr keep = shared_from_this();
    const Keyboard::DeferredReport keyboardReport;
    View* const parent = superview_;
    View* const oldWindow = window();
    View* const newWindow = isWindow() ? this : nullptr;
    parent->willRemoveSubview(this);
    willMoveToSuperview(nullptr);
    if (oldWindow != newWindow) notifyWindowWillChange(newWindow);
    std::erase(parent->layer_->sublayers_, layer_);
    layer_->superlayer_ = nullptr;
    superview_ = nullptr;
    parent->syncSubviewsFromLayer();
    parent->setNeedsLayout();
    if (oldWindow != newWindow) notifyWindowDidChange();
    didMoveToSuperview();
}

Responder* View::nextResponder() const {
    if (viewController_) return viewController_;
    return superview_;
}

// Empty hooks for subclasses. In a move the order is willRemoveSubview on the old parent,
// willMoveToSuperview, willMoveToWindow, then after the change didMoveToWindow, didMoveToSuperview
// and didAddSubview on the new parent. The window hooks run only if the window changes.
void View::didAddSubview(View*) {}
void View::willRemoveSubview(View*) {}
void View::willMoveToSuperview(View*) {}
void View::didMoveToSuperview() {}
void View::willMoveToWindow(View*) {}
void View::didMoveToWindow() {}

bool View::isFirstResponder() const {
    // The window holds the record, so a view outside a window is not first responder.
    const auto* w = dynamic_cast<const Window*>(window());
    return w && w->firstResponder() == this;
}

bool View::becomeFirstResponder() {
    PELLAM_UI_CHECK_MAIN("a view");
    auto* w = dynamic_cast<Window*>(window());
    if (!w || !canBecomeFirstResponder()) return false;
    if (isFirstResponder()) return true;
    // Handing the place from one view that edits text to another keeps the
    // keyboard up: it judges the change when it is complete.
    const Keyboard::DeferredReport keyboardReport;
    // The current holder is asked first, and if it refuses, nothing changes. The locked pointer
    // keeps it alive while it resigns.
    if (const ViewPtr current = w->firstResponder_.lock()) {
        if (!current->resignFirstResponder()) return false;
    }
    // The one resigning may have moved this view out of the window.
    if (window() != w) return false;
    // A weak reference: being first responder does not keep a view alive.
    w->firstResponder_ = weak_from_this();
    Keyboard::sharedKeyboard().firstResponderDidChange();
    return true;
}

bool View::resignFirstResponder() {
    PELLAM_UI_CHECK_MAIN("a view");
    // Nothing to give up counts as success. Past this line a window is certain, so the cast below
    // cannot fail.
    if (!isFirstResponder()) return true;
    if (!canResignFirstResponder()) return false;
    dynamic_cast<Window&>(*window()).firstResponder_.reset();
    Keyboard::sharedKeyboard().firstResponderDidChange();
    return true;
}

// ---- coordinates ------------------------------------------------------------------------

AffineTransform View::transformToSuperview() const {
    const Rect b = bounds();
    const Point c = center();
    // Moves the bounds' centre to zero, applies the transform there, then moves to the centre in
    // the superview. With bounds (0, 0, 100, 40), centre (60, 40) and no transform, the point (0,
    // 0) goes to (-50, -20) and then to (10, 20).
    return AffineTransform::makeTranslation(-b.midX(), -b.midY())
        .concat(transform())
        .concat(AffineTransform::makeTranslation(c.x, c.y));
}

AffineTransform View::transformToRootSpace() const {
    AffineTransform m;
    // Includes the root's own step, so the result lies in the space around the root. In a
    // conversion within one tree the shared ancestors cancel out.
    for (const View* v = this; v; v = v->superview_) m = m.concat(v->transformToSuperview());
    return m;
}

Point View::convertPointToView(Point point, const View* view) const {
    const View* to = view ? view : const_cast<View*>(this)->root();
    // Goes up from this view to the common outer space, then down into the target through its
    // inverse.
    return transformToRootSpace().concat(to->transformToRootSpace().inverted()).apply(point);
}

Point View::convertPointFromView(Point point, const View* view) const {
    const View* from = view ? view : const_cast<View*>(this)->root();
    return from->transformToRootSpace().concat(transformToRootSpace().inverted()).apply(point);
}

Rect View::convertRectToView(const Rect& rect, const View* view) const {
    const View* to = view ? view : const_cast<View*>(this)->root();
    return transformToRootSpace().concat(to->transformToRootSpace().inverted()).apply(rect);
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const {
    const View* from = view ? view : const_cast<View*>(this)->root();
    return from->transformToRootSpace().concat(transformToRootSpace().inverted()).apply(rect);
}

// ---- layout --------------------------------------------------------------------------------

void View::setNeedsLayout() {
    PELLAM_UI_CHECK_MAIN("a view");
    // Set before the early returns: a view that cannot be queued yet keeps the flag, and moveInto
    // queues it later.
    needsLayout_ = true;
    if (layoutQueued_) return;
    // A view still being made has no owner to queue it by; it is queued when
    // it joins a tree.
    const auto self = weak_from_this();
    if (self.expired()) return;
    pendingLayout().push_back(self);
    layoutQueued_ = true;
}

void View::layoutIfNeeded() {
    PELLAM_UI_CHECK_MAIN("a view");
    View* top = this;
    // Starts at the highest ancestor in need, since its layout may still change the frames below.
    // If A holds B, B holds C, and A and C are flagged, asking C starts at A.
    for (View* v = superview_; v; v = v->superview_) {
        if (v->needsLayout_) top = v;
    }
    const ViewPtr keep = top->shared_from_this();
    top->layoutSubtree();
}

void View::layoutSubtree() {
    if (needsLayout_) {
        // Lowered before the layout runs, so a request made during layoutSubviews raises it again
        // and is not lost.
        needsLayout_ = false;
        // The controller's calls bracket the view's own layout.
        ViewController* const controller = viewController_;
        if (controller) controller->viewWillLayoutSubviewsOfView();
        layoutSubviews();
        // The layout may have replaced the controller, so the closing call goes out only if the
        // same one is still attached.
        if (controller && viewController_ == controller) controller->viewDidLayoutSubviews();
    }
    const auto subs = subviews_;
    for (const auto& sub : subs) {
        // A subview moved elsewhere by a sibling's layout is skipped. The walk goes on below views
        // that need nothing, as their descendants may.
        if (sub->superview_ == this) sub->layoutSubtree();
    }
}

void View::layoutPendingViews() {
    PELLAM_UI_CHECK_MAIN("a view");
    // Layout may ask for more layout; a tree that keeps asking is cut off
    // rather than spinning the frame forever.
    for (int round = 0; round < 16 && !pendingLayout().empty(); ++round) {
        auto views = std::move(pendingLayout());
        // A moved-from vector has no guaranteed content, so it is emptied explicitly. Requests
        // made during this round collect here for the next.
        pendingLayout().clear();
        for (const auto& weak : views) {
            // All queue flags are lowered before any layout starts, so a view that asks again
            // during this round can be queued anew.
            if (auto v = weak.lock()) v->layoutQueued_ = false;
        }
        for (const auto& weak : views) {
            // Laying out an earlier entry may have covered this view already, in which case its
            // flag is down.
            if (auto v = weak.lock(); v && v->needsLayout_) v->layoutIfNeeded();
        }
    }
}

bool View::hasPendingLayout() {
    // Counts entries, not work: a view already served by layoutIfNeeded stays queued until the
    // next pass.
    return !pendingLayout().empty();
}

Size View::sizeThatFits(Size) const {
    return bounds().size;
}

void View::sizeToFit() {
    const Rect f = frame();
    // The frame's origin stays put, so the view grows or shrinks at its right and bottom edges.
    setFrame({f.origin, sizeThatFits(bounds().size)});
}

// ---- drawing -------------------------------------------------------------------------------

void View::setNeedsDisplay() {
    PELLAM_UI_CHECK_MAIN("a view");
    needsDisplay_ = true;
    markDirty(DirtyContent);
}

void View::displayIfNeeded(DrawContext& context) {
    if (!needsDisplay_) return;
    // Lowered before drawing, so a setNeedsDisplay made from drawRect holds for the next display.
    needsDisplay_ = false;
    drawRect(context, bounds());
}

void View::drawRect(DrawContext&, const Rect&) {}

void View::dumpProperties(nlohmann::json&) const {}

// ---- hit testing ---------------------------------------------------------------------------

View* View::hitTest(Point point, const Event* event) {
    // Refusing here shuts out the whole subtree, whatever the subviews' own settings. An alpha of
    // 0.005 counts as invisible, 0.01 does not.
    if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01 || layer_->hasInteractionBlockingAnimation())
        return nullptr;
    // A subview reaching beyond this view's bounds gets no touches there, because the point is
    // tested here first.
    if (!pointInside(point, event)) return nullptr;
    // Back to front is the stored order, so the reverse walk lets the frontmost subview win. If
    // none takes the point, this view does.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* sub = it->get();
        if (View* hit = sub->hitTest(sub->convertPointFromView(point, this), event)) return hit;
    }
    return this;
}

bool View::pointInside(Point point, const Event*) const {
    // The point is in the view's own coordinates, so an origin of the bounds other than zero moves
    // the accepted area with it.
    return bounds().contains(point);
}

}  // namespace pellam::ui
