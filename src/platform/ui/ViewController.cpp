/*
 * Ties a controller to its view, its containment tree and the chain of controllers presented over
 * it. The view loads on first use, and its moves in and out of a window drive the appearance
 * callbacks, which pass on to children whose views lie inside. Containers and modal presentation
 * make those callbacks themselves and hold a ManagedViewMoves meanwhile, so that window moves do
 * not send them twice. Each appearance change is a begin followed by an end. Presentations hang on
 * the outermost controller, and one list shared by all controllers lets a single presentation or
 * dismissal run at a time.
 */
#include "platform/ui/ViewController.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/InterfaceRotation.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"

namespace pellam::ui {

namespace {

// View moves a container makes the calls for (main thread only).
int managedMoves = 0;

// The controllers presenting or being dismissed with an animation under
// way. Weak: a test that ends mid-slide drops the animation's completion,
// and the controllers with it, without leaving later presentations
// refused.
std::vector<std::weak_ptr<ViewController>>& transitioning() {
    static std::vector<std::weak_ptr<ViewController>> list;
    // Expired entries are dropped on every access, so a transition whose controller has gone stops
    // blocking the next one.
    std::erase_if(list, [](const auto& weak) { return weak.expired(); });
    return list;
}

void endTransition(const ViewController* c) {
    std::erase_if(transitioning(), [c](const auto& weak) { return weak.lock().get() == c; });
}

std::string nameOf(const ViewController* controller) {
    return controller ? controller->className() : "nothing";
}

// A presented sheet's dimmed surround: it fills the interface and holds the
// sheet.
class ModalBackdropView : public View {
  public:
    std::string className() const override { return "ModalBackdropView"; }
};

}  // namespace

// A count rather than a flag, so that scopes can nest: window moves report appearance again only
// when the last one ends.
ViewController::ManagedViewMoves::ManagedViewMoves() {
    ++managedMoves;
}

ViewController::ManagedViewMoves::~ManagedViewMoves() {
    --managedMoves;
}

std::string ViewController::className() const {
    // Gives the dynamic type, so a subclass gets its own name without overriding this.
    const char* mangled = typeid(*this).name();
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter. If
    // demangling fails, the mangled name is used instead.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // The namespaces go; a template's arguments stay whole.
    const auto colon = name.rfind("::", name.find('<'));
    // The search for "::" runs backwards from the first '<': "a::Foo<b::Bar>" gives "Foo<b::Bar>".
    // Without a '<' it starts from the end of the name.
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

// The view, the children and the presented controller can outlive this one through other owners,
// so their plain pointers back to it are cleared. The view's is cleared only if no other
// controller has taken the view over.
ViewController::~ViewController() {
    if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
    for (const auto& child : children_) child->parent_ = nullptr;
    if (presented_) presented_->presenting_ = nullptr;
}

// ---- the view ----------------------------------------------------------------------

const ViewPtr& ViewController::view() {
    PELLAM_UI_CHECK_MAIN("a view controller");
    // The view is stored before viewDidLoad runs, so calling view() from there returns it instead
    // of loading again. An override of loadView has to hand its view to setView without calling
    // view() first, which would enter loadView again.
    if (!view_) {
        loadView();
        // An override of loadView may leave no view behind; a plain one then stands in, so callers
        // never get null.
        if (!view_) setView(std::make_shared<View>());
        viewDidLoad();
        containerDidLoadView();
    }
    return view_;
}

void ViewController::loadView() {
    setView(std::make_shared<View>());
}

// Unhooks the old view only if it still points here, then claims the new one. Setting null is
// allowed: the next call to view() loads again and repeats viewDidLoad.
void ViewController::setView(ViewPtr view) {
    if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
    view_ = std::move(view);
    if (view_) view_->viewController_ = this;
}

Responder* ViewController::nextResponder() const {
    // A view passes events to its controller first, so the controller goes on with the view's
    // superview; returning the view itself would loop.
    return view_ ? view_->superview() : nullptr;
}

void ViewController::viewWillLayoutSubviewsOfView() {
    containerWillLayout();
    viewWillLayoutSubviews();
}

// ---- appearance ---------------------------------------------------------------------

namespace {
// Strong references for the length of a loop: an appearance callback may remove a controller and
// drop its last other owner. The controllers have to be held by shared_ptr already.
std::vector<ViewControllerPtr> keepAll(const std::vector<ViewController*>& controllers) {
    std::vector<ViewControllerPtr> kept;
    for (ViewController* c : controllers) kept.push_back(c->shared_from_this());
    return kept;
}
}  // namespace

// Starts appearing or disappearing and tells the children after the controller itself. A second
// call in the same direction does nothing, children included. A call in the other direction is
// taken even midway, so viewWillDisappear can follow viewWillAppear with no viewDidAppear between
// them.
void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
    PELLAM_UI_CHECK_MAIN("a view controller");
    if (isAppearing) {
        if (appearState_ == AppearState::Appearing || appearState_ == AppearState::Appeared) return;
        // Loads the view first, so that viewDidLoad comes before viewWillAppear.
        view();
        // The state changes before the callback, so a nested call in the same direction made from
        // the callback returns at once.
        appearState_ = AppearState::Appearing;
        appearAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearState_ == AppearState::Disappearing || appearState_ == AppearState::Disappeared) return;
        appearState_ = AppearState::Disappearing;
        appearAnimated_ = animated;
        viewWillDisappear(animated);
    }
    for (const auto& child : keepAll(childrenForAppearanceForwarding()))
        child->beginAppearanceTransition(isAppearing, animated);
}

// Finishes what the last begin started, using the animated flag stored then. Without a begin under
// way it does nothing. The children are gathered afresh, and each one's own state decides which
// callback it gets, if any.
void ViewController::endAppearanceTransition() {
    PELLAM_UI_CHECK_MAIN("a view controller");
    if (appearState_ == AppearState::Appearing) {
        appearState_ = AppearState::Appeared;
        viewDidAppear(appearAnimated_);
    } else if (appearState_ == AppearState::Disappearing) {
        appearState_ = AppearState::Disappeared;
        viewDidDisappear(appearAnimated_);
    } else {
        return;
    }
    for (const auto& child : keepAll(childrenForAppearanceForwarding())) child->endAppearanceTransition();
}

// A container that turns automatic forwarding off gets an empty list here and has to call its
// children's transitions itself.
std::vector<ViewController*> ViewController::childrenForAppearanceForwarding() const {
    if (!shouldAutomaticallyForwardAppearanceMethods()) return {};
    return childrenForRotationForwarding();
}

std::vector<ViewController*> ViewController::childrenForRotationForwarding() const {
    std::vector<ViewController*> found;
    if (!view_) return found;
    for (const auto& child : children_) {
        // A child counts only when its view is loaded and sits inside this view. Children whose
        // views are off the tree, such as ones a container keeps in reserve, hear nothing.
        if (child->view_ && child->view_ != view_ && child->view_->isDescendantOfView(view_.get()))
            found.push_back(child.get());
    }
    return found;
}

bool ViewController::appearanceManagedByParent() const {
    return parent_ && !parent_->shouldAutomaticallyForwardAppearanceMethods();
}

// Runs before the move, while view_->window() still gives the old window. Entering a window begins
// appearing and leaving one begins disappearing; going straight from one window to another begins
// neither. windowMoveBegan_ tells viewDidMoveToWindow whether there is a transition to end.
void ViewController::viewWillMoveToWindow(View* newWindow) {
    windowMoveBegan_ = false;
    if (managedMoves > 0 || appearanceManagedByParent()) return;
    const bool inWindow = view_->window() != nullptr;
    // Entering a hidden window is not appearing yet: windowBecameVisible makes up for it later.
    if (newWindow && !inWindow && newWindow->isHidden()) return;
    if (newWindow && !inWindow) {
        beginAppearanceTransition(true, false);
        windowMoveBegan_ = true;
    } else if (!newWindow && inWindow) {
        beginAppearanceTransition(false, false);
        windowMoveBegan_ = true;
    }
}

void ViewController::windowBecameVisible() {
    // The state check leaves out controllers that already appeared or are in transition. The view
    // is in place by now, so begin and end follow each other directly.
    if (managedMoves > 0 || appearanceManagedByParent() || appearState_ != AppearState::Disappeared) return;
    beginAppearanceTransition(true, false);
    endAppearanceTransition();
}

void ViewController::viewDidMoveToWindow() {
    if (!windowMoveBegan_) return;
    windowMoveBegan_ = false;
    endAppearanceTransition();
}

// ---- title, items, editing ---------------------------------------------------------

void ViewController::setTitle(std::optional<std::string> title) {
    PELLAM_UI_CHECK_MAIN("a view controller");
    title_ = std::move(title);
    navigationItem().setTitle(title_);
}

NavigationItem& ViewController::navigationItem() {
    return *navigationItemPtr();
}

const NavigationItemPtr& ViewController::navigationItemPtr() {
    // Made on first use with the title set so far; setTitle keeps it in step afterwards.
    if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>(title_);
    return navigationItem_;
}

void ViewController::setToolbarItems(std::vector<BarButtonItemPtr> items, bool animated) {
    PELLAM_UI_CHECK_MAIN("a view controller");
    toolbarItems_ = std::move(items);
    // The shared toolbar shows the top controller's items, so any other controller just stores its
    // own here.
    if (NavigationController* nav = navigationController(); nav && nav->topViewController() == this)
        nav->toolbar().setItems(toolbarItems_, animated);
}

void ViewController::setEditing(bool editing, bool /*animated*/) {
    PELLAM_UI_CHECK_MAIN("a view controller");
    editing_ = editing;
    // The button is updated only if it exists; one made later reads editing_ when it is created,
    // so button and state agree either way.
    if (editButtonItem_) {
        editButtonItem_->setTitle(editing ? "Done" : "Edit");
        editButtonItem_->setStyle(editing ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered);
    }
}

const BarButtonItemPtr& ViewController::editButtonItem() {
    if (!editButtonItem_) {
        // The controller owns the button and the button owns its action, so a strong capture would
        // keep both alive for good. The first call has to come after a shared_ptr holds the
        // controller: in a constructor the weak pointer would be empty and the button would do
        // nothing.
        std::weak_ptr<ViewController> weak = weak_from_this();
        editButtonItem_ = BarButtonItem::withTitle(
            editing_ ? "Done" : "Edit", editing_ ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered,
            [weak](BarButtonItem&) {
                if (auto self = weak.lock()) self->setEditing(!self->isEditing(), true);
            });
    }
    return editButtonItem_;
}

// ---- rotation -----------------------------------------------------------------------

InterfaceOrientation ViewController::interfaceOrientation() const {
    return Application::sharedApplication().statusBarOrientation();
}

unsigned ViewController::supportedInterfaceOrientations() {
    return Device::currentDevice().idiom() == UserInterfaceIdiom::Pad
               ? InterfaceOrientationMaskAll
               : InterfaceOrientationMaskAllButUpsideDown;
}

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
    // Allowed when the orientation's bit is in the supported mask, so overriding
    // supportedInterfaceOrientations changes this answer too.
    return (supportedInterfaceOrientations() & maskForInterfaceOrientation(orientation)) != 0;
}

// ---- relations ----------------------------------------------------------------------

NavigationController* ViewController::navigationController() const {
    // The search starts at the parent, so a navigation controller asked for its own gets the one
    // around it, or null.
    for (ViewController* c = parent_; c; c = c->parent_) {
        if (auto* nav = dynamic_cast<NavigationController*>(c)) return nav;
    }
    return nullptr;
}

SplitViewController* ViewController::splitViewController() const {
    for (ViewController* c = parent_; c; c = c->parent_) {
        if (auto* split = dynamic_cast<SplitViewController*>(c)) return split;
    }
    return nullptr;
}

ViewController* ViewController::presentingViewController() const {
    // The nearest controller up the parents that was itself presented answers, so a child deep
    // inside a presented container still finds the presenter.
    for (const ViewController* c = this; c; c = c->parent_) {
        if (c->presenting_) return c->presenting_;
    }
    return nullptr;
}

ViewController* ViewController::presentedViewController() const {
    for (const ViewController* c = this; c; c = c->parent_) {
        if (c->presented_) return c->presented_.get();
    }
    return nullptr;
}

ViewController* ViewController::outermost() {
    // Climbs parents only, not presenters: the result is the top of this containment tree, where
    // presentViewController attaches what it presents.
    ViewController* c = this;
    while (c->parent_) c = c->parent_;
    return c;
}

const ViewController* ViewController::outermost() const {
    const ViewController* c = this;
    while (c->parent_) c = c->parent_;
    return c;
}

// ---- containment ---------------------------------------------------------------------

void ViewController::addChildViewController(const ViewControllerPtr& child) {
    PELLAM_UI_CHECK_MAIN("a view controller");
    if (!child || child->parent_ == this) return;
    // The walk starts at this controller itself, so adding a controller to itself is refused as
    // well as adding one of its ancestors. Such a cycle would make the parent loops here endless.
    for (const ViewController* c = this; c; c = c->parent_) {
        if (c == child.get()) {
            LOG_ERROR("refused to make a controller a child of its own descendant");
            return;
        }
    }
    if (child->parent_) child->removeFromParentViewController();
    // Sent before the links change. No didMoveToParentViewController call follows here, and the
    // child's view is not touched: placing it is left to the caller.
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = this;
}

void ViewController::removeFromParentViewController() {
    PELLAM_UI_CHECK_MAIN("a view controller");
    if (!parent_) return;
    // The parent's list may hold the last reference; without this one, erasing the entry would
    // destroy the controller in the middle of its own method.
    const ViewControllerPtr keep = shared_from_this();
    std::erase(parent_->children_, keep);
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

// ---- modal presentation ------------------------------------------------------------------

namespace {

// The controllers of a presentation chain, bottom up: the one nothing
// presented, then each one presented over the previous.
std::vector<ViewController*> chainThrough(ViewController* member) {
    // Goes down to the bottom, then up. If A presents B and B presents C, starting from B gives A,
    // B, C. The member has to be an outermost controller, since the way down stops at one that has
    // a parent.
    ViewController* base = member;
    while (base->presentingViewController() && base->parentViewController() == nullptr)
        base = base->presentingViewController();
    std::vector<ViewController*> chain{base};
    for (ViewController* c = base; c->presentedViewController();) {
        c = c->presentedViewController();
        chain.push_back(c);
    }
    return chain;
}

}  // namespace

bool ViewController::coversScreenWhenPresented() const {
    // Goes by the style really used, not the one asked for: off the iPad idiom a form sheet is
    // shown full screen and so covers.
    return shownAs_ == ModalPresentationStyle::FullScreen;
}

namespace {

// Of a chain, the controllers on screen: from the topmost one that covers
// the screen (the bottom one when none does) up.
std::vector<ViewController*> visiblePart(const std::vector<ViewController*>& chain,
                                         bool (*covers)(const ViewController*)) {
    // With A at the bottom, B full screen and C a sheet, the last covering index is 1 and the
    // result is B, C. If none covers, it stays 0 and the whole chain is visible.
    std::size_t from = 0;
    for (std::size_t i = 1; i < chain.size(); ++i) {
        if (covers(chain[i])) from = i;
    }
    return {chain.begin() + static_cast<std::ptrdiff_t>(from), chain.end()};
}

// Keeps the order of the first list, which callers rely on to send callbacks from the top down or
// the bottom up.
std::vector<ViewController*> without(const std::vector<ViewController*>& from,
                                     const std::vector<ViewController*>& take) {
    std::vector<ViewController*> out;
    for (ViewController* c : from) {
        if (std::find(take.begin(), take.end(), c) == take.end()) out.push_back(c);
    }
    return out;
}

}  // namespace

// Presents over the outermost controller. A refusal logs a warning, returns false, changes no
// presentation state and never calls the completion. The checks come first so that everything
// after them can go ahead without undoing anything.
bool ViewController::presentViewController(const ViewControllerPtr& controller, bool animated,
                                           std::function<void()> completion) {
    PELLAM_UI_CHECK_MAIN("a view controller");
    ViewController* host = outermost();
    const auto refuse = [&](const char* why) {
        LOG_WARN("Warning: attempt to present {} on {}: {}", nameOf(controller.get()), nameOf(host), why);
        return false;
    };
    if (!controller) return refuse("nothing to present");
    if (isModalTransitionInProgress()) return refuse("a presentation or dismissal is under way");
    // One controller presents one other at a time; to stack a further one, present it from the
    // controller already presented.
    if (host->presented_) return refuse("it is already presenting");
    if (controller->parent_ || controller->presenting_ || controller->presented_ || controller.get() == host)
        return refuse("the controller is already on screen");
    if (controller->isViewLoaded() && controller->view_->window())
        return refuse("the controller's view is already in a window");
    View* window = host->isViewLoaded() ? host->view_->window() : nullptr;
    if (!window) return refuse("its view is not in a window");

    const auto covers = [](const ViewController* c) { return c->coversScreenWhenPresented(); };
    // Taken before the new links are made and compared with the same list afterwards. Over a
    // visible A, a full-screen B gives A before and B after, so A leaves; a sheet gives A, then A
    // and B, so nothing leaves.
    const auto visibleBefore = visiblePart(chainThrough(host), covers);
    const bool pad = Device::currentDevice().idiom() == UserInterfaceIdiom::Pad;
    // Set before the second list is worked out, because the covering test reads it.
    controller->shownAs_ = pad ? controller->presentationStyle_ : ModalPresentationStyle::FullScreen;
    controller->presenting_ = host;
    host->presented_ = controller;
    const auto visibleAfter = visiblePart(chainThrough(host), covers);
    const auto leaving = keepAll(without(visibleBefore, visibleAfter));
    // Entered before any callback runs, so an attempt to present or dismiss from viewWillAppear is
    // refused.
    transitioning().push_back(controller);

    controller->view();
    // From the top of the chain down, and before the new controller begins to appear.
    for (auto it = leaving.rbegin(); it != leaving.rend(); ++it)
        (*it)->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);

    // The view the presentation puts into the window: the presented view
    // over the whole interface, or a sheet on a dimmed surround.
    const ViewPtr& content = controller->view_;
    ViewPtr top = content;
    {
        ManagedViewMoves moves;
        if (controller->shownAs_ == ModalPresentationStyle::FullScreen) {
            window->addSubview(content);
            InterfaceRotation::applyInterfaceGeometry(*content, *window);
            content->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        } else {
            top = std::make_shared<ModalBackdropView>();
            top->setBackgroundColor(Color::gray(0, 0.4));
            window->addSubview(top);
            InterfaceRotation::applyInterfaceGeometry(*top, *window);
            const Rect area = top->bounds();
            Rect sheet;
            if (controller->shownAs_ == ModalPresentationStyle::FormSheet) {
                // Centred: a 500 by 600 sheet in a 1000 by 800 area would start at (250, 100). The
                // four flexible margins keep its size fixed when the area changes.
                sheet = {{(area.size.width - kFormSheetSize.width) / 2,
                          (area.size.height - kFormSheetSize.height) / 2},
                         kFormSheetSize};
                content->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin |
                                             FlexibleBottomMargin);
            } else {
                // A page sheet is as wide as the screen held upright and
                // runs from under the status bar (which is at the
                // interface's top however it is turned) to the bottom.
                const double width = std::min(area.size.width, Screen::mainScreen().bounds().size.width);
                const Rect bar = Application::sharedApplication().statusBarFrame();
                // The bar's frame may be turned with the interface, so its shorter side is its
                // thickness: both 768 by 20 and 20 by 1024 give 20.
                const double top = std::min(bar.size.width, bar.size.height);
                // In a 1024 by 768 area, with a screen 768 wide and a bar of 20, the sheet starts
                // at (128, 20) and measures 768 by 748.
                sheet = {{(area.size.width - width) / 2, top}, {width, area.size.height - top}};
                content->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleHeight);
            }
            // Cleared before the frame is set, since setFrame keeps a transform in place and would
            // fit the bounds to it.
            content->setTransform({});
            content->setFrame(sheet);
            top->addSubview(content);
        }
    }
    // What dismissal takes out of the window: the content itself when full screen, the backdrop
    // around it for a sheet.
    controller->presentationView_ = top;

    const std::weak_ptr<View> weakWindow = window->shared_from_this();
    // Holds strong references to the controllers, so they live until the animation ends; if the
    // callback is dropped, those references go with it. The window is held weakly and may be gone
    // by then.
    auto finish = [leaving, controller, completion = std::move(completion), weakWindow](bool) {
        {
            ManagedViewMoves moves;
            for (const auto& c : leaving) {
                const ViewPtr& v = c->presenting_ ? c->presentationView_ : c->view_;
                // Only views still directly in that window are removed. One that was moved
                // elsewhere during the animation stays where it is, and with the window gone
                // nothing matches.
                if (v && v->superview() && v->superview() == weakWindow.lock().get())
                    v->removeFromSuperview();
            }
        }
        for (auto it = leaving.rbegin(); it != leaving.rend(); ++it) (*it)->endAppearanceTransition();
        controller->endAppearanceTransition();
        // Cleared before the completion, so that the completion may itself present or dismiss.
        endTransition(controller.get());
        if (completion) completion();
    };
    if (!animated) {
        // Without animation the appearance callbacks and the completion have all run by the time
        // the call returns.
        finish(true);
        return true;
    }
    // Cover vertical comes up from below the interface; the others fade in
    // (the page curl and flip are drawn as a plain fade).
    const bool slides = controller->transitionStyle_ == ModalTransitionStyle::CoverVertical;
    if (slides) {
        View& moving = *content;
        const Point end = moving.center();
        const Rect area = top == content ? moving.bounds() : top->bounds();
        // A full-screen view's centre is in the window's coordinates, so the drop goes through its
        // transform: under a quarter turn, a height of 768 becomes a sideways move of 768. A
        // sheet's centre is in the backdrop's coordinates, which are already turned.
        const Size drop =
            top == content ? moving.transform().apply(Size{0, area.size.height}) : Size{0, area.size.height};
        // Moved before the block opens, so that the block notes this as the place to animate from.
        moving.setCenter({end.x + drop.width, end.y + drop.height});
        if (top != content) top->setAlpha(0);
        View::animateWithDuration(
            kModalTransitionDuration, 0, AnimationOptionCurveEaseOut,
            [&] {
                moving.setCenter(end);
                if (top != content) top->setAlpha(1);
            },
            finish);
    } else {
        top->setAlpha(0);
        View::animateWithDuration(
            kModalTransitionDuration, 0, AnimationOptionNone, [&] { top->setAlpha(1); }, finish);
    }
    return true;
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    PELLAM_UI_CHECK_MAIN("a view controller");
    ViewController* host = nullptr;
    // If this controller or a parent is presenting, what that one presents goes. Otherwise the
    // second loop finds the presenter of the controller we are in. With A, B, C stacked, a call on
    // B first removes C; a second call removes B.
    for (ViewController* c = this; c && !host; c = c->parent_) {
        if (c->presented_) host = c;
    }
    for (ViewController* c = this; c && !host; c = c->parent_) {
        if (c->presenting_) host = c->presenting_;
    }
    // With nothing to dismiss the call ends quietly. Neither here nor in the refusal below is the
    // completion called.
    if (!host) return;
    if (isModalTransitionInProgress()) {
        LOG_WARN("Warning: attempt to dismiss from {} while a presentation or dismissal is under way",
                 nameOf(host));
        return;
    }
    const auto covers = [](const ViewController* c) { return c->coversScreenWhenPresented(); };
    const auto chain = chainThrough(host);
    const auto hostAt = std::find(chain.begin(), chain.end(), host);
    // Splits the chain just after the host: for A, B, C with host A, A remains and both B and C
    // go. There is at least one to go, since the host is presenting.
    const std::vector<ViewController*> remaining(chain.begin(), hostAt + 1);
    const auto gone = keepAll({hostAt + 1, chain.end()});
    const auto visibleBefore = visiblePart(chain, covers);
    const auto visibleAfter = visiblePart(remaining, covers);
    const auto leaving = keepAll(without(visibleBefore, visibleAfter));
    // With B full screen over A and a sheet C on top, dismissing to A makes B and C leave and A
    // come back. Dismissing only a sheet brings nothing back, as what lies under it never left.
    const auto coming = keepAll(without(visibleAfter, visibleBefore));
    View* const window = gone.back()->presentationView_ ? gone.back()->presentationView_->window() : nullptr;
    transitioning().push_back(gone.back());

    for (auto it = leaving.rbegin(); it != leaving.rend(); ++it)
        (*it)->beginAppearanceTransition(false, animated);
    for (const auto& c : coming) c->beginAppearanceTransition(true, animated);
    if (window) {
        ManagedViewMoves moves;
        // What comes back goes in below what is there, bottom first.
        for (auto it = coming.rbegin(); it != coming.rend(); ++it) {
            const ViewPtr& v = (*it)->presenting_ ? (*it)->presentationView_ : (*it)->view_;
            if (!v || v->superview()) continue;
            // Going from the topmost down and inserting at 0 each time leaves the bottom one
            // lowest: for A, B, first B goes in, then A beneath it.
            window->insertSubviewAtIndex(v, 0);
            InterfaceRotation::applyInterfaceGeometry(*v, *window);
        }
        // Only the topmost one leaves with an animation.
        for (std::size_t i = 0; i + 1 < gone.size(); ++i) {
            // The lower ones are taken out at once, so they are not uncovered while the topmost
            // slides or fades away.
            if (gone[i]->presentationView_) gone[i]->presentationView_->removeFromSuperview();
        }
    }

    auto finish = [gone, leaving, coming, host = host->shared_from_this(),
                   completion = std::move(completion)](bool) {
        {
            ManagedViewMoves moves;
            for (const auto& c : gone) {
                if (c->presentationView_) {
                    c->presentationView_->removeFromSuperview();
                    // A sheet's content also comes out of its backdrop, so the backdrop can go and
                    // the content has no superview left when it is shown again.
                    if (c->presentationView_ != c->view_ && c->view_) c->view_->removeFromSuperview();
                }
            }
        }
        for (auto it = leaving.rbegin(); it != leaving.rend(); ++it) (*it)->endAppearanceTransition();
        for (const auto& c : coming) c->endAppearanceTransition();
        for (const auto& c : gone) {
            // With these links cleared the controller can be presented again. The captured list
            // keeps each one alive while the chain that owned it is taken apart.
            c->presenting_ = nullptr;
            c->presented_.reset();
            c->presentationView_.reset();
            // Undoes the fade of a full-screen view, which ran on the view itself. Any other alpha
            // the view had is replaced by 1 too.
            c->view_->setAlpha(1);
        }
        host->presented_.reset();
        endTransition(gone.back().get());
        if (completion) completion();
    };
    const ViewControllerPtr& topmost = gone.back();
    if (!animated || !topmost->presentationView_) {
        finish(true);
        return;
    }
    View& top = *topmost->presentationView_;
    if (topmost->transitionStyle_ == ModalTransitionStyle::CoverVertical) {
        View& moving = *topmost->view_;
        const bool sheet = &top != &moving;
        const Point from = moving.center();
        // The same distance as on the way in, with the same split between window and backdrop
        // coordinates.
        const Size drop = sheet ? Size{0, top.bounds().size.height}
                                : moving.transform().apply(Size{0, moving.bounds().size.height});
        View::animateWithDuration(
            kModalTransitionDuration, 0, AnimationOptionCurveEaseIn,
            [&] {
                moving.setCenter({from.x + drop.width, from.y + drop.height});
                if (sheet) top.setAlpha(0);
            },
            finish);
    } else {
        View::animateWithDuration(
            kModalTransitionDuration, 0, AnimationOptionNone, [&] { top.setAlpha(0); }, finish);
    }
}

std::vector<ViewController::Presentation> ViewController::modalStack(const ViewController& root) {
    std::vector<Presentation> stack;
    // The first step may go through the root's parents, the later ones follow the direct links.
    // The root is not listed, and the entries are plain pointers that own nothing.
    for (const ViewController* c = root.presentedViewController(); c; c = c->presented_.get())
        stack.push_back({const_cast<ViewController*>(c), c->shownAs_, c->transitionStyle_});
    return stack;
}

bool ViewController::isModalTransitionInProgress() {
    // Answers for all controllers together, not for one chain.
    return !transitioning().empty();
}

}  // namespace pellam::ui
