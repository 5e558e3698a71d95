/*
 * Keeps a stack of view controllers and shows the top one between a navigation bar and a toolbar.
 * A change edits stack_ at once and gathers arrivals, departures and completions in next_;
 * stackChanged then decides when the screen catches up. On screen, the next layout starts a
 * transition; off screen, the views are swapped straight away; during a slide, the change waits
 * for its end. Either way settle finishes the parent and child moves before the completions run.
 * stack_ is thus what was asked for, while shown_ is what the container holds.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"

namespace pellam::ui {

namespace {

// The view the shown controller's view sits in, between the bars.
class NavigationTransitionView : public View {
  public:
    std::string className() const override { return "NavigationTransitionView"; }
};

bool contains(const std::vector<ViewControllerPtr>& list, const ViewController* c) {
    return std::any_of(list.begin(), list.end(), [c](const auto& e) { return e.get() == c; });
}

}  // namespace

// The root joins the stack without stackChanged, as there is no view yet. Its arrival waits in
// next_ until a later swap settles it. arrive has to come before the push, which moves the pointer
// away.
NavigationController::NavigationController(ViewControllerPtr rootViewController, BarFactory makeBar,
                                           ToolbarFactory makeToolbar)
    : makeBar_(std::move(makeBar)), makeToolbar_(std::move(makeToolbar)) {
    if (rootViewController) {
        arrive(rootViewController);
        stack_.push_back(std::move(rootViewController));
        syncChildren();
    }
}

// Something presented by the top controller wins over something this controller presents itself.
ViewController* NavigationController::visibleViewController() const {
    ViewController* top = topViewController();
    if (!top) return nullptr;
    ViewController* presented = top->presentedViewController();
    // What the navigation controller itself presents covers its top too.
    if (!presented) presented = presentedViewController();
    return presented ? presented : top;
}

// ---- changing the stack ----------------------------------------------------------------

bool NavigationController::refuses(const ViewControllerPtr& controller) const {
    if (!controller) {
        LOG_WARN("refused to push nothing onto a navigation stack");
        return true;
    }
    if (contains(stack_, controller.get())) {
        LOG_WARN("refused to push a controller that is already in the navigation stack");
        return true;
    }
    // A parent equal to this one is let through: a controller popped a moment ago stays a child
    // until its transition settles, and may be pushed back before that.
    if (controller->parentViewController() && controller->parentViewController() != this) {
        LOG_WARN("refused to push a controller that is another container's child");
        return true;
    }
    if (controller.get() == this) {
        LOG_WARN("refused to push a navigation controller onto itself");
        return true;
    }
    return false;
}

// Opens a controller's move into the stack; settle closes it with didMoveToParentViewController
// once the views have changed.
void NavigationController::arrive(const ViewControllerPtr& controller) {
    // One popped and pushed back before its transition keeps its place as a
    // child and hears the move again.
    std::erase(next_.leaving, controller);
    if (controller->parentViewController() == this)
        controller->willMoveToParentViewController(this);
    else
        addChildViewController(controller);
    next_.arriving.push_back(controller);
}

// The controller remains a child until settle, so it can still slide out. Taking it from the
// arrivals means that one pushed and popped within the same batch isn't told that it has moved in.
void NavigationController::leave(const ViewControllerPtr& controller) {
    controller->willMoveToParentViewController(nullptr);
    std::erase(next_.arriving, controller);
    next_.leaving.push_back(controller);
}

// A refused push returns before stackChanged, so its completion isn't called.
void NavigationController::pushViewController(const ViewControllerPtr& controller, bool animated,
                                              Completion completion) {
    PELLAM_UI_CHECK_MAIN("a navigation controller");
    if (refuses(controller)) return;
    arrive(controller);
    stack_.push_back(controller);
    stackChanged(animated, std::move(completion));
}

// The root can't be popped: with fewer than two controllers nothing changes and null comes back.
ViewControllerPtr NavigationController::popViewControllerAnimated(bool animated, Completion completion) {
    PELLAM_UI_CHECK_MAIN("a navigation controller");
    if (stack_.size() < 2) return nullptr;
    ViewControllerPtr popped = stack_.back();
    stack_.pop_back();
    leave(popped);
    stackChanged(animated, std::move(completion));
    return popped;
}

std::vector<ViewControllerPtr> NavigationController::popToRootViewControllerAnimated(bool animated,
                                                                                     Completion completion) {
    if (stack_.empty()) return {};
    return popToViewController(*stack_.front(), animated, std::move(completion));
}

// Gives back the popped controllers from the top down: with A, B, C, D in the stack, popping to B
// returns D, C, and they leave in that order. Popping to the present top changes nothing and
// returns an empty list.
std::vector<ViewControllerPtr> NavigationController::popToViewController(const ViewController& controller,
                                                                         bool animated,
                                                                         Completion completion) {
    PELLAM_UI_CHECK_MAIN("a navigation controller");
    const auto it =
        std::find_if(stack_.begin(), stack_.end(), [&](const auto& c) { return c.get() == &controller; });
    if (it == stack_.end()) {
        LOG_WARN("refused to pop to a controller that is not in the navigation stack");
        return {};
    }
    std::vector<ViewControllerPtr> popped(it + 1, stack_.end());
    std::reverse(popped.begin(), popped.end());
    if (popped.empty()) return {};
    stack_.erase(it + 1, stack_.end());
    for (const auto& c : popped) leave(c);
    stackChanged(animated, std::move(completion));
    return popped;
}

void NavigationController::setViewControllers(std::vector<ViewControllerPtr> controllers, bool animated,
                                              Completion completion) {
    PELLAM_UI_CHECK_MAIN("a navigation controller");
    // The whole list is checked before anything is touched, so a refusal leaves the stack and its
    // children as they were.
    for (std::size_t i = 0; i < controllers.size(); ++i) {
        const auto& c = controllers[i];
        const bool repeated =
            std::find(controllers.begin(), controllers.begin() + static_cast<std::ptrdiff_t>(i), c) !=
            controllers.begin() + static_cast<std::ptrdiff_t>(i);
        if (!c || repeated || c.get() == this ||
            (c->parentViewController() && c->parentViewController() != this)) {
            LOG_WARN("refused a navigation stack with nothing, a repeat or another container's child in it");
            return;
        }
    }
    if (controllers.empty()) {
        LOG_WARN("refused an empty navigation stack");
        return;
    }
    // Going from A, B, C to A, D, first C and then B leave, then D arrives; A hears nothing, being
    // in both lists. stack_ still holds the old controllers while these calls run.
    const auto old = stack_;
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        if (!contains(controllers, it->get())) leave(*it);
    }
    for (const auto& c : controllers) {
        if (!contains(old, c.get())) arrive(c);
    }
    stack_ = std::move(controllers);
    stackChanged(animated, std::move(completion));
}

// When A, B is replaced by C, A, the children become C, A, B, with B kept at the end until settle
// removes it.
void NavigationController::syncChildren() {
    // Children in stack order; those on their way out after them.
    auto& children = mutableChildren();
    std::vector<ViewControllerPtr> ordered;
    for (const auto& c : stack_) {
        if (contains(children, c.get())) ordered.push_back(c);
    }
    for (const auto& c : children) {
        if (!contains(stack_, c.get())) ordered.push_back(c);
    }
    children = std::move(ordered);
}

// A view that is appearing or disappearing still counts as on screen.
bool NavigationController::onScreen() const {
    return isViewLoaded() && appearState() != AppearState::Disappeared;
}

// Changes made before the next layout share one batch: pushing B and then C over A gives a single
// slide from A to C, and both completions run at its end. The animated flag of the last change
// decides for the batch.
void NavigationController::stackChanged(bool animated, Completion completion) {
    syncChildren();
    if (completion) next_.completions.push_back(std::move(completion));
    pending_ = true;
    pendingAnimated_ = animated;
    // finishTransition looks at pending_ and takes up what came in during the slide.
    if (transitioning_) return;
    if (!onScreen()) {
        swapWithoutAppearance();
        return;
    }
    view()->setNeedsLayout();
}

// ---- transitions -------------------------------------------------------------------------

void NavigationController::containerWillLayout() {
    // The bars come first because they size the container, whose bounds the transition reads.
    layoutBars();
    if (pending_ && !transitioning_) {
        if (onScreen())
            startTransition();
        else
            swapWithoutAppearance();
    }
}

// The content fills the container, not the root view, so that it follows when layoutBars resizes
// the container.
void NavigationController::placeContent(View& content) {
    ManagedViewMoves moves;
    content.setTransform({});
    content.setFrame(container_->bounds());
    content.setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    if (content.superview() != container_.get()) container_->addSubview(content.shared_from_this());
}

// The conditions look at the present state, not at the time of the change: a controller popped and
// then pushed back during the slide is in stack_ again and must not be removed.
void NavigationController::settle(Batch& batch) {
    for (const auto& c : batch.arriving) {
        if (c->parentViewController() == this) c->didMoveToParentViewController(this);
    }
    for (const auto& c : batch.leaving) {
        if (!contains(stack_, c.get()) && c->parentViewController() == this)
            c->removeFromParentViewController();
    }
    syncChildren();
}

// The batch is taken out of next_ before any callback runs, so changes made by callbacks collect
// in a fresh one. Before the view is loaded only the parent links and completions are dealt with;
// containerDidLoadView calls this again to place the top view.
void NavigationController::swapWithoutAppearance() {
    pending_ = false;
    Batch batch = std::move(next_);
    next_ = {};
    const ViewControllerPtr to = stack_.empty() ? nullptr : stack_.back();
    if (isViewLoaded()) {
        ManagedViewMoves moves;
        if (shown_ && shown_ != to && shown_->isViewLoaded() &&
            shown_->view()->superview() == container_.get())
            shown_->view()->removeFromSuperview();
        if (to) placeContent(*to->view());
        shown_ = to;
        syncBarItems(false);
    }
    settle(batch);
    for (auto& done : batch.completions) done();
}

void NavigationController::startTransition() {
    pending_ = false;
    Batch batch = std::move(next_);
    next_ = {};
    const bool animated = pendingAnimated_;
    const ViewControllerPtr from = shown_;
    // The stack can't be empty here, as each path into stackChanged leaves at least one controller
    // in it.
    const ViewControllerPtr to = stack_.back();
    // The top is the same, but the controllers below it may have changed, and with them the back
    // button. No appearance calls are made in this case.
    if (from == to) {
        syncBarItems(false);
        finishTransition(from, to, animated, std::move(batch));
        return;
    }
    // A controller that was in the stack already comes back from the left,
    // as a pop; a new one comes in from the right.
    const bool popping = !contains(batch.arriving, to.get());
    // Set before the callbacks below, so that a push or pop made from one of them waits instead of
    // starting a second transition inside this one.
    transitioning_ = true;
    coming_ = to;
    to->view();
    if (from) from->beginAppearanceTransition(false, animated);
    to->beginAppearanceTransition(true, animated);
    if (delegate_) delegate_->willShowViewController(*this, *to, animated);
    // The toolbar items are read after the appearance and delegate calls, so items set there are
    // picked up.
    syncBarItems(animated);
    placeContent(*to->view());
    if (!animated || !from) {
        finishTransition(from, to, animated, std::move(batch));
        return;
    }
    const double w = container_->bounds().size.width;
    View& coming = *to->view();
    View& going = *from->view();
    const Rect place = container_->bounds();
    // With w = 320, a pop starts the new view at x = -320 and sends the old one to 320; a push
    // starts it at 320 and sends the old one to -320.
    coming.setFrame({{popping ? -w : w, place.origin.y}, place.size});
    const std::weak_ptr<ViewController> weak = weak_from_this();
    // The completion lambda's captures are const, so it couldn't move a Batch out of itself;
    // through a shared pointer it can.
    auto shared = std::make_shared<Batch>(std::move(batch));
    // The first block uses locals by reference, so it has to run before this method returns. The
    // second runs later and keeps both controllers alive, but holds this one weakly.
    View::animateWithDuration(
        kTransitionDuration, 0, AnimationOptionCurveEaseInOut,
        [&] {
            coming.setFrame(place);
            going.setFrame({{popping ? w : -w, place.origin.y}, place.size});
        },
        [weak, from, to, animated, shared](bool) {
            // Called whether or not the animation ran to its end: without it transitioning_ would
            // stay set and later changes would wait for good.
            if (auto self = std::static_pointer_cast<NavigationController>(weak.lock()))
                self->finishTransition(from, to, animated, std::move(*shared));
        });
}

void NavigationController::finishTransition(const ViewControllerPtr& from, const ViewControllerPtr& to,
                                            bool animated, Batch batch) {
    if (from && from != to) {
        ManagedViewMoves moves;
        if (from->isViewLoaded() && from->view()->superview() == container_.get()) {
            from->view()->removeFromSuperview();
            // A slide leaves the old view a full width to the side, so its frame is put back for
            // the next time it is shown.
            from->view()->setFrame(container_->bounds());
        }
    }
    if (from != to) {
        if (from) from->endAppearanceTransition();
        to->endAppearanceTransition();
    }
    // The state is brought up to date before settle, the delegate and the completions, so a change
    // they make is handled as a new one and not as one made mid-slide.
    shown_ = to;
    coming_.reset();
    transitioning_ = false;
    settle(batch);
    if (from != to && delegate_) delegate_->didShowViewController(*this, *to, animated);
    for (auto& done : batch.completions) done();
    if (pending_) {
        if (onScreen())
            view()->setNeedsLayout();
        else
            swapWithoutAppearance();
    }
}

std::vector<ViewController*> NavigationController::childrenForAppearanceForwarding() const {
    // Mid-transition the one coming hears them: if the navigation
    // controller leaves the screen then, what was coming leaves with it
    // rather than appearing off screen when the slide ends.
    if (transitioning_)
        return coming_ ? std::vector<ViewController*>{coming_.get()} : std::vector<ViewController*>{};
    if (!shown_) return {};
    return {shown_.get()};
}

std::vector<ViewController*> NavigationController::childrenForRotationForwarding() const {
    if (!shown_) return {};
    return {shown_.get()};
}

// ---- the view and the bars ---------------------------------------------------------------

void NavigationController::ensureBars() {
    // Bars are made on first use, and a factory that is missing or returns null gives a plain one.
    // The back action holds the controller weakly because the controller owns the bar.
    if (!bar_) {
        bar_ = makeBar_ ? makeBar_() : nullptr;
        if (!bar_) bar_ = std::make_shared<NavigationBar>();
        const std::weak_ptr<ViewController> weak = weak_from_this();
        bar_->setBackAction([weak] {
            if (auto self = std::static_pointer_cast<NavigationController>(weak.lock()))
                self->popViewControllerAnimated(true);
        });
    }
    if (!toolbar_) {
        toolbar_ = makeToolbar_ ? makeToolbar_() : nullptr;
        if (!toolbar_) toolbar_ = std::make_shared<Toolbar>();
        toolbar_->setPosition(ToolbarPosition::Bottom);
        // Applies the starting state of the flag, as setToolbarHidden may not have been called.
        toolbar_->setHidden(toolbarHidden_);
    }
}

NavigationBar& NavigationController::navigationBar() {
    ensureBars();
    return *bar_;
}

Toolbar& NavigationController::toolbar() {
    ensureBars();
    return *toolbar_;
}

void NavigationController::loadView() {
    ensureBars();
    auto root = std::make_shared<View>(Screen::mainScreen().bounds());
    container_ = std::make_shared<NavigationTransitionView>();
    container_->setClipsToBounds(true);
    // The container goes in below the bars, so content reaching under a translucent bar shows
    // through it.
    root->addSubview(container_);
    root->addSubview(bar_);
    root->addSubview(toolbar_);
    setView(root);
    // Has to follow setView, since layoutBars does nothing until the view is loaded.
    layoutBars();
}

void NavigationController::containerDidLoadView() {
    pending_ = true;
    swapWithoutAppearance();
}

// For a root of 320 by 480 and bars 44 high, both shown and opaque, the content runs from y = 44
// to 436, so it is 392 high. A hidden or translucent bar gives its strip to the content.
Rect NavigationController::contentFrame() {
    const Rect b = view()->bounds();
    const double h = barHeightForMetrics(currentBarMetrics());
    const double top = barHidden_ || navigationBar().isTranslucent() ? 0 : h;
    const double bottom = toolbarHidden_ || toolbar().isTranslucent() ? b.size.height : b.size.height - h;
    return {{0, top}, {b.size.width, std::max(0.0, bottom - top)}};
}

// A hidden bar is placed just past the edge it belongs to; animating this layout is what makes it
// slide.
void NavigationController::layoutBars() {
    if (!isViewLoaded()) return;
    const Rect b = view()->bounds();
    const double h = barHeightForMetrics(currentBarMetrics());
    bar_->setFrame({{0, barHidden_ ? -h : 0}, {b.size.width, h}});
    toolbar_->setFrame({{0, toolbarHidden_ ? b.size.height : b.size.height - h}, {b.size.width, h}});
    container_->setFrame(contentFrame());
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    PELLAM_UI_CHECK_MAIN("a navigation controller");
    if (hidden == barHidden_) return;
    barHidden_ = hidden;
    ensureBars();
    slideBar(*bar_, &NavigationController::barHidden_, animated);
}

void NavigationController::setToolbarHidden(bool hidden, bool animated) {
    PELLAM_UI_CHECK_MAIN("a navigation controller");
    if (hidden == toolbarHidden_) return;
    toolbarHidden_ = hidden;
    ensureBars();
    slideBar(*toolbar_, &NavigationController::toolbarHidden_, animated);
}

// The flag comes as a member pointer so that the completion can read it again. If a bar is hidden
// and shown again before the first slide ends, that slide's completion finds the flag changed and
// leaves the bar visible.
void NavigationController::slideBar(View& bar, bool NavigationController::*hiddenFlag, bool animated) {
    const bool hidden = this->*hiddenFlag;
    if (!isViewLoaded()) {
        bar.setHidden(hidden);
        return;
    }
    // A bar that goes slides out and hides once it is out; one that comes
    // shows at once and slides in.
    if (!hidden) bar.setHidden(false);
    if (!animated) {
        layoutBars();
        bar.setHidden(hidden);
        return;
    }
    const std::weak_ptr<ViewController> weak = weak_from_this();
    const std::weak_ptr<View> weakBar = bar.weak_from_this();
    View::animateWithDuration(
        kBarAnimationDuration, [this] { layoutBars(); },
        [weak, weakBar, hiddenFlag, hidden](bool) {
            auto self = std::static_pointer_cast<NavigationController>(weak.lock());
            const auto barView = weakBar.lock();
            if (self && barView && self.get()->*hiddenFlag == hidden) barView->setHidden(hidden);
        });
}

// The bar gets one item per controller in stack order, so its back button is titled after the
// controller below the top. The toolbar takes the top controller's items, or none for an empty
// stack.
void NavigationController::syncBarItems(bool animated) {
    ensureBars();
    std::vector<NavigationItemPtr> items;
    for (const auto& c : stack_) items.push_back(c->navigationItemPtr());
    bar_->setItems(std::move(items), animated);
    toolbar_->setItems(stack_.empty() ? std::vector<BarButtonItemPtr>{} : stack_.back()->toolbarItems(),
                       animated);
}

}  // namespace pellam::ui
