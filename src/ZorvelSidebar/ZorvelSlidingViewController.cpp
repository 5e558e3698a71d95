/*
 * Slides a top view sideways over a left and a right under view and keeps what depends on its x in
 * step: the panels in the tree, the cover view, the status bar strip and the floating view. Taps,
 * pans and rotation end in the anchor and reset methods. Such a move first announces the new x,
 * which readies the panels and the showing flags, then changes the frame, then runs a finishing
 * step that posts notifications. movement_ numbers the moves, so the callbacks of an overtaken one
 * stop by themselves.
 */
#include "ZorvelSidebar/ZorvelSlidingViewController.h"

#include <cmath>
#include <string>

#include "ZorvelSidebar/ZSLogger.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarAnalytics.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Path.h"

namespace pellam::sidebar {

namespace {

// The layouts by idiom; both are built in code and differ only in name.
constexpr const char* kLayoutPad = "InitialSlidingViewController_iPad";
constexpr const char* kLayoutPhone = "InitialSlidingViewController_iPhone";

ui::Rect withX(ui::Rect r, double x) {
    r.origin.x = x;
    return r;
}

ui::Rect withWidth(ui::Rect r, double w) {
    r.size.width = w;
    return r;
}

}  // namespace

ZorvelSlidingViewController::ZorvelSlidingViewController() {
    ZS_LOG_DEBUG(
        "ZorvelSlidingViewController::init with {}",
        ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad ? kLayoutPad : kLayoutPhone);
    // The recognizers may outlive the container on views it hands out (the
    // host's top view keeps the pan), so their actions hold it weakly.
    auto alive = std::make_shared<bool>(true);
    // weak_from_this gives nothing during construction, so a shared flag stands for the
    // container's life. The local reference goes when the constructor returns, which leaves alive_
    // as the one that counts.
    alive_ = alive;
    std::weak_ptr<bool> weak = alive;
    resetTapGesture_ = std::make_shared<ui::TapGestureRecognizer>([this, weak](ui::GestureRecognizer& r) {
        if (!weak.expired() && r.state() == ui::GestureState::Recognized) handleResetTapGesture();
    });
    auto pan = [this, weak](ui::GestureRecognizer& r) {
        if (!weak.expired()) updateTopViewHorizontalFrameWithRecognizer(r);
    };
    // Two recognizers share one action: panGesture_ is for views outside, coverPanGesture_ goes on
    // the cover view.
    panGesture_ = std::make_shared<ui::PanGestureRecognizer>(pan);
    coverPanGesture_ = std::make_shared<ui::PanGestureRecognizer>(pan);
}

ZorvelSlidingViewController::~ZorvelSlidingViewController() = default;

// Asked anew on each call, so a changed option takes effect at the next query; a move that needs
// one value throughout copies it first. options_, when set, stands in for the shared manager.
ZSSlidingOptions ZorvelSlidingViewController::options() const {
    if (options_) return options_();
    return ZorvelSidebar::sharedManager().slidingOptions();
}

bool ZorvelSlidingViewController::shouldAllowUserInteractionsWhenAnchored() const {
    return options().sidebarStaysOpen;
}

// ---- the view ----------------------------------------------------------------

void ZorvelSlidingViewController::loadView() {
    auto view = std::make_shared<ui::View>(ui::Screen::mainScreen().applicationFrame());
    view->setBackgroundColor(ui::Color::black());
    background_ = std::make_shared<ZSImageSkin>();
    background_->setFrame(view->bounds());
    background_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    view->addSubview(background_);
    // A plain pointer to the view that setView takes over just below. containerBounds measures
    // through it, because calling view() would load the view.
    containerView_ = view.get();
    setView(view);
}

void ZorvelSlidingViewController::viewDidLoad() {
    // finishAnchor tests the bit of value 2 to decide whether the pan stays enabled while
    // anchored, and topDidReset acts on any non-zero value. 3 satisfies both, 0 neither.
    resetStrategy_ = 3;
    ui::Rect strip = ui::Application::sharedApplication().statusBarFrame();
    strip.size.width = kZSStatusBarStripWidth;
    statusBar_ = std::make_shared<ZSStatusBar>(strip);
    background_->setSkinName(kZSSlidingBackgroundSkinName);
    ZS_LOG_DEBUG("ZorvelSlidingViewController::viewDidLoad");
}

void ZorvelSlidingViewController::viewWillLayoutSubviews() {
    // The shadow path is a fixed rectangle taken from the layer's bounds, so it is made again on
    // each layout pass or it would keep the old size.
    if (options().showsShadowOnSlidingView) turnTopViewShadowOn(true);
}

void ZorvelSlidingViewController::viewWillAppear(bool) {
    // Non-zero means a sidebar was open when the state was last stored, for instance as the view
    // went away; the anchor is then applied again for the present orientation.
    if (preRotationCoverage_ != 0) {
        updateLayoutForNewOrientation(ui::Application::sharedApplication().statusBarOrientation());
    }
}

void ZorvelSlidingViewController::viewDidAppear(bool) {
    if (uncoveredSidebar(nullptr, nullptr)) {
        if (statusBar_) statusBar_->showStatusBar();
        ZS_LOG_DEBUG("ZorvelSlidingViewController::viewDidAppear sidebar UNCOVERED");
    } else {
        ZS_LOG_DEBUG("ZorvelSlidingViewController::viewDidAppear sidebar(s) COVERED");
    }
}

void ZorvelSlidingViewController::viewWillDisappear(bool) {
    storeUncoveredForLater();
}

// Records how far a sidebar is open, with 0 for closed, so that viewWillAppear or a rotation can
// restore it. uncoveredSidebar leaves its outputs unwritten when it returns false, so zeros are
// what is kept then.
void ZorvelSlidingViewController::storeUncoveredForLater() {
    int side = 0;
    int coverage = 0;
    if (!uncoveredSidebar(&side, &coverage)) {
        side = 0;
        coverage = 0;
    }
    preRotationKind_ = side;
    preRotationCoverage_ = coverage;
}

bool ZorvelSlidingViewController::shouldAutorotate() {
    const bool answer = top_ ? top_->shouldAutorotate() : ViewController::shouldAutorotate();
    ZS_LOG_DEBUG("{} {}", "-[ZorvelSlidingViewController shouldAutorotate]", answer ? 1 : 0);
    return answer;
}

unsigned ZorvelSlidingViewController::supportedInterfaceOrientations() {
    const unsigned answer =
        top_ ? top_->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
    ZS_LOG_DEBUG("{} {}", "-[ZorvelSlidingViewController supportedInterfaceOrientations]", answer);
    return answer;
}

bool ZorvelSlidingViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) {
    return top_ ? top_->shouldAutorotateToInterfaceOrientation(o)
                : ViewController::shouldAutorotateToInterfaceOrientation(o);
}

std::vector<ui::ViewController*> ZorvelSlidingViewController::childrenForRotationForwarding() const {
    // The drawer hears turns also while its view is out of the tree.
    std::vector<ui::ViewController*> children;
    if (top_) children.push_back(top_.get());
    if (underLeft_) children.push_back(underLeft_.get());
    return children;
}

// ---- the controllers ------------------------------------------------------------

ui::View* ZorvelSlidingViewController::topView() const {
    return top_ ? top_->view().get() : nullptr;
}

ui::View* ZorvelSlidingViewController::underLeftView() const {
    return underLeft_ ? underLeft_->view().get() : nullptr;
}

ui::View* ZorvelSlidingViewController::underRightView() const {
    return underRight_ ? underRight_->view().get() : nullptr;
}

// Swaps the top screen but keeps the old one's position, so a screen set while the drawer is open
// appears where the old one stood and slides shut from there. Null just takes the old screen away.
void ZorvelSlidingViewController::setTopViewController(ui::ViewControllerPtr controller) {
    PELLAM_UI_CHECK_MAIN("the sliding container");
    const ui::ViewPtr& container = view();
    // The cover is a subview of the old top view and carries the container's recognizers, so it
    // goes before top_ changes.
    removeTopCoverView();
    ui::ViewControllerPtr old = top_;
    if (old) {
        old->willMoveToParentViewController(nullptr);
        old->view()->removeFromSuperview();
        old->removeFromParentViewController();
    }
    // The strip lived on the old top view; the new one gets its own.
    if (floatingPanView_) floatingPanView_->removeFromSuperview();
    floatingPanView_.reset();
    top_ = std::move(controller);
    if (!top_) return;
    const ui::ViewPtr& topView = top_->view();
    // old is still held here, so its last frame can be read although its view has left the tree.
    // The first top view fills the container.
    topView->setFrame(old ? old->view()->frame() : container->bounds());
    topView->setAutoresizingMask(kZSAutoResizeToFillScreen);
    turnTopViewShadowOn(options().showsShadowOnSlidingView);
    addChildViewController(top_);
    container->addSubview(topView);
    // Picking a screen from the drawer closes the drawer.
    if (old && !options().sidebarStaysOpen) resetTopViewAnimated(true);
    top_->didMoveToParentViewController(this);
    if (floating_) {
        container->bringSubviewToFront(floating_->view().get());
        addFloatingPanViewToTopViewController();
    }
}

void ZorvelSlidingViewController::setUnderLeftViewController(ui::ViewControllerPtr controller) {
    PELLAM_UI_CHECK_MAIN("the sliding container");
    // Calling view() first loads the container, and with it background_, which the insertion below
    // needs as its reference.
    const ui::ViewPtr& container = view();
    if (underLeft_) {
        underLeft_->view()->removeFromSuperview();
        underLeft_->removeFromParentViewController();
    }
    underLeft_ = std::move(controller);
    if (!underLeft_) return;
    addChildViewController(underLeft_);
    // Directly above the background means below the top view, whichever controller was set first.
    container->insertSubviewAboveSubview(underLeft_->view(), background_.get());
    underLeft_->didMoveToParentViewController(this);
}

void ZorvelSlidingViewController::setUnderRightViewController(ui::ViewControllerPtr controller) {
    PELLAM_UI_CHECK_MAIN("the sliding container");
    const ui::ViewPtr& container = view();
    if (underRight_) {
        underRight_->view()->removeFromSuperview();
        underRight_->removeFromParentViewController();
    }
    underRight_ = std::move(controller);
    if (!underRight_) return;
    addChildViewController(underRight_);
    const ui::ViewPtr& under = underRight_->view();
    ui::Rect frame = under->frame();
    frame.size.height = container->bounds().size.height;
    if (ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad) {
        // Right-aligned: on a 1024 wide screen a 320 wide panel starts at 704. On other devices x
        // stays as the view has it until updateUnderRightLayout places it.
        frame.origin.x = screenWidth() - frame.size.width;
    }
    under->setFrame(frame);
    container->insertSubviewAboveSubview(under, background_.get());
    underRight_->didMoveToParentViewController(this);
}

// ---- geometry ------------------------------------------------------------------

ui::Rect ZorvelSlidingViewController::containerBounds() const {
    // The queries never load the view: before it exists there is nothing
    // to measure.
    return containerView_ ? containerView_->bounds() : ui::Rect{};
}

double ZorvelSlidingViewController::screenWidth() const {
    return sidebar::screenWidthForOrientation(ui::Screen::mainScreen().bounds().size,
                                              ui::Application::sharedApplication().statusBarOrientation());
}

// The free functions of the same name do the arithmetic; without sidebar:: the member would be
// found first and hide them.
double ZorvelSlidingViewController::resettedCenter() const {
    return sidebar::resettedCenter(screenWidth());
}

double ZorvelSlidingViewController::anchorRightTopViewPosition() const {
    return sidebar::anchorRightTopViewPosition(amounts_);
}

double ZorvelSlidingViewController::anchorLeftTopViewPosition() const {
    const ui::View* under = underRightView();
    return sidebar::anchorLeftTopViewPosition(amounts_, under ? under->frame() : ui::Rect{});
}

double ZorvelSlidingViewController::anchorRightTopViewCenter() const {
    return sidebar::anchorRightTopViewCenter(amounts_, screenWidth());
}

double ZorvelSlidingViewController::anchorLeftTopViewCenter() const {
    return sidebar::anchorLeftTopViewCenter(amounts_, screenWidth());
}

double ZorvelSlidingViewController::anchorPartialRightTopViewCenter() const {
    return sidebar::anchorPartialRightTopViewCenter(amounts_, screenWidth());
}

bool ZorvelSlidingViewController::isNormalLeft() const {
    const ui::View* top = topView();
    return sidebar::isNormalLeft(amounts_, top ? top->frame().origin.x : 0);
}

bool ZorvelSlidingViewController::isPartialLeft() const {
    const ui::View* top = topView();
    return sidebar::isPartialLeft(amounts_, top ? top->frame().origin.x : 0);
}

bool ZorvelSlidingViewController::isNormalRight() const {
    const ui::Rect f = topView() ? topView()->frame() : ui::Rect{};
    return sidebar::isNormalRight(amounts_, f.origin.x, f.size.width, screenWidth());
}

bool ZorvelSlidingViewController::isPartialRight() const {
    const ui::Rect f = topView() ? topView()->frame() : ui::Rect{};
    return sidebar::isPartialRight(amounts_, f.origin.x, f.size.width, screenWidth());
}

bool ZorvelSlidingViewController::isFullCover() const {
    const ui::View* top = topView();
    return !top || top->frame().origin.x == 0;
}

// True when the top view was narrowed to sit beside an open panel: 764 wide in a 1024 wide
// container is resized. resetTopViewAnimated uses this to restore the full width before sliding.
bool ZorvelSlidingViewController::topViewIsResized() const {
    const ui::View* top = topView();
    if (!top) return false;
    return top->bounds().size.width != containerBounds().size.width;
}

bool ZorvelSlidingViewController::topViewHasFocus() const {
    const ui::View* top = topView();
    return (top ? top->center().x : 0) == resettedCenter();
}

bool ZorvelSlidingViewController::topViewIsOffScreen() const {
    const ui::View* top = topView();
    const ui::View* left = underLeftView();
    return sidebar::topViewIsOffScreen(top ? top->center().x : 0, screenWidth(),
                                       left ? left->frame().size.width : 0);
}

// Either output may be null when the caller doesn't need it, and neither is written when no
// sidebar is open. The showing flags feed the answer, so it reflects the last change announced
// through topViewHorizontalFrameWillChange.
bool ZorvelSlidingViewController::uncoveredSidebar(int* side, int* coverage) const {
    const ui::Rect f = topView() ? topView()->frame() : ui::Rect{};
    const ZSUncovered u = uncoveredState(amounts_, underLeftShowing_, underRightShowing_, f.origin.x,
                                         f.size.width, screenWidth());
    if (!u.showing) return false;
    if (side) *side = u.side;
    if (coverage) *coverage = u.coverage;
    return true;
}

// ---- switches ---------------------------------------------------------------------

void ZorvelSlidingViewController::setGestureStatesEnabledOrDisabled(bool enabled) {
    // The three recognizers switch together. The strategy carries the choice into later moves:
    // with 0, finishAnchor leaves panGesture_ off and topDidReset does not turn it back on.
    panGesture_->setEnabled(enabled);
    coverPanGesture_->setEnabled(enabled);
    resetTapGesture_->setEnabled(enabled);
    removeTopCoverView();
    resetStrategy_ = enabled ? 3 : 0;
}

void ZorvelSlidingViewController::turnTopViewShadowOn(bool on) {
    ui::View* top = topView();
    if (!top) return;
    ui::Layer& layer = top->layer();
    // While topViewRotating_ is set, asking for the shadow turns it off as well, so
    // didRotateFromInterfaceOrientation clears the flag before asking.
    if (on && !topViewRotating_) {
        layer.setShadowOffset({0, 0});
        layer.setShadowOpacity(0.75);
        layer.setShadowRadius(10);
        layer.setShadowColor(ui::Color::black());
        layer.setShadowPath(ui::Path::rect(layer.bounds()));
        // The shadow falls outside the view's bounds, so clipping must be off for it to show.
        top->setClipsToBounds(false);
    } else {
        layer.setShadowPath(std::nullopt);
        layer.setShadowOpacity(0);
        layer.setShadowRadius(0);
        layer.setShadowColor(ui::Color::clear());
        top->setClipsToBounds(true);
    }
}

// A set dismissLogger_ takes the place of the standard analytics event; the two are not both
// logged. Either way the drawer then closes, and the cover that took the tap is removed at the end
// of the reset, in topDidReset.
void ZorvelSlidingViewController::handleResetTapGesture() {
    if (dismissLogger_) {
        dismissLogger_();
    } else if (const auto& analytics = ZorvelSidebar::sharedManager().zorvelSidebarAnalytics()) {
        analytics->logEventWithSection(SidebarMenu, ZI13NActionTap, SidebarDismissed);
    }
    resetTopViewAnimated(true);
}

void ZorvelSlidingViewController::addTopCoverView() {
    // Does nothing if a cover is already in place, or if the top screen should stay usable beside
    // an open drawer, as with sidebarStaysOpen.
    if ((topCoverView_ && topCoverView_->superview()) || shouldAllowUserInteractionsWhenAnchored()) return;
    ui::View* top = topView();
    if (!top) return;
    // Sized once from the present bounds, so the top view's width must be final before this is
    // called.
    topCoverView_ = std::make_shared<ui::View>(top->bounds());
    topCoverView_->setBackgroundColor(ui::Color::clear());
    top->addSubview(topCoverView_);
    topCoverView_->addGestureRecognizer(resetTapGesture_);
    topCoverView_->addGestureRecognizer(coverPanGesture_);
}

void ZorvelSlidingViewController::removeTopCoverView() {
    if (topCoverView_) {
        // The gestures go with the cover view; taking them off first ends
        // any gesture still running on it.
        topCoverView_->removeGestureRecognizer(resetTapGesture_.get());
        topCoverView_->removeGestureRecognizer(coverPanGesture_.get());
        topCoverView_->removeFromSuperview();
    }
    topCoverView_.reset();
}

// ---- helpers of the movement ---------------------------------------------------------

ui::ViewPtr ZorvelSlidingViewController::makeTransparentView() const {
    auto clear = std::make_shared<ui::View>(containerBounds());
    clear->setBackgroundColor(ui::Color::clear());
    return clear;
}

// Puts a clear view of the container's size over the top view for the length of an animated move.
// The finishing step of the last move takes it off; an overtaken move leaves it, since its
// callbacks stop early.
void ZorvelSlidingViewController::showTransparentView() {
    ui::View* top = topView();
    if (!top) return;
    // One at a time: a move started while another runs keeps the one shown.
    if (!transparentView_) transparentView_ = makeTransparentView();
    view()->insertSubviewAboveSubview(transparentView_, top);
}

void ZorvelSlidingViewController::removeTransparentView() {
    if (transparentView_) transparentView_->removeFromSuperview();
    transparentView_.reset();
}

// Observers run from the main queue after the current step has returned, so one that starts
// another move doesn't cut into this one's code. The name is copied because the block outlives the
// call.
void ZorvelSlidingViewController::postAsync(const char* name) {
    // The object is the sender's identity only; it is never read.
    const void* object = this;
    dispatch::Queue::main()->async(
        [object, name = std::string(name)] { NotificationCenter::defaultCenter().post(name, object); });
}

void ZorvelSlidingViewController::setStatusBarWidthToTopX() {
    // The top view's x is the width left free on its left, and it is passed on as the strip's
    // width: x 260 gives 260, and the closed position gives 0.
    if (statusBar_ && topView()) statusBar_->setStatusBarWidth(topView()->frame().origin.x);
}

void ZorvelSlidingViewController::animateTopViewX(double duration, double x,
                                                  std::function<void(bool)> completion) {
    // Callers capture this in their completions and rely on the check below: a completion isn't
    // called once the container is gone. weak_from_this needs the container to be owned by a
    // shared_ptr; otherwise the pointer is empty and the top view would not move.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::View::animateWithDuration(
        duration, 0, kZSAnimationOptions,
        [this, weak, x] {
            if (!weak.expired()) updateTopViewHorizontalFrame(x, false);
        },
        [weak, completion = std::move(completion)](bool finished) {
            if (!weak.expired() && completion) completion(finished);
        });
}

// ---- the frame-change hooks ------------------------------------------------------------

void ZorvelSlidingViewController::topViewHorizontalFrameWillChange(double newX) {
    const ui::View* top = topView();
    if (!top) return;
    const ui::Rect f = top->frame();
    // Compares the present frame with newX, so it must run before the frame is changed; afterwards
    // there would be no crossing to find. The steps it starts set the showing flags that
    // updateTopViewHorizontalFrame reads.
    const ZSFrameCrossings c = frameCrossings(f.origin.x, newX, f.size.width, screenWidth());
    if (c.underLeftWillAppear) underLeftWillAppear();
    if (c.underRightWillAppear) underRightWillAppear();
    if (c.underLeftWillDisappear) underLeftWillDisappear();
    if (c.underRightWillDisappear) underRightWillDisappear();
}

void ZorvelSlidingViewController::topViewHorizontalFrameDidChange(double x) {
    if (x == 0) topDidReset();
}

void ZorvelSlidingViewController::updateTopViewHorizontalFrame(double x, bool autoResizeTopView) {
    ui::View* top = topView();
    if (!top) return;
    // The side is asked before the frame changes, as the floating view is matched afterwards
    // against where it stood.
    const bool floatingWasLeft = floatingViewAtLeftSide();
    ui::Rect f = withX(top->frame(), x);
    if (autoResizeTopView && underLeftShowing_) {
        // Narrows the top view to the space beside the open left panel: on a 1024 wide screen x
        // 260 leaves 764.
        f.size.width = screenWidth() - x;
    } else if (autoResizeTopView && underRightShowing_) {
        // For the right panel x is ignored: the top view stays at 0 and gives up the panel's width
        // on its right, so 1024 with a reveal of 260 again leaves 764.
        f.origin.x = 0;
        f.size.width = screenWidth() - amounts_.anchorLeftReveal;
    }
    top->setFrame(f);
    updateFloatingViewToMatchView(top, floatingWasLeft);
}

void ZorvelSlidingViewController::updateTopViewWidth(double width) {
    ui::View* top = topView();
    if (!top) return;
    const bool shadow = options().showsShadowOnSlidingView && !topViewRotating_;
    const bool floatingWasLeft = floatingViewAtLeftSide();
    // The shadow goes off and on again around the change, because its path is a rectangle fixed to
    // the old width.
    if (shadow) turnTopViewShadowOn(false);
    top->setFrame(withWidth(top->frame(), width));
    // A peeking panel stays at the narrowed top view's right edge.
    updateFloatingViewToMatchView(top, floatingWasLeft);
    if (shadow) turnTopViewShadowOn(true);
}

// ---- the under views' steps -------------------------------------------------------------

void ZorvelSlidingViewController::underLeftWillAppear() {
    ZS_LOG_DEBUG("underLeftWillAppear");
    postAsync(ZSlidingViewUnderLeftWillAppear);
    // One panel at a time lies under the top view, so the other leaves the tree. With
    // sidebarStaysOpen neither is taken out or put back here.
    if (!options().sidebarStaysOpen) {
        if (ui::View* right = underRightView()) right->removeFromSuperview();
        if (underLeft_) view()->insertSubviewAboveSubview(underLeft_->view(), background_.get());
    }
    updateUnderLeftLayout();
    if (statusBar_) statusBar_->showStatusBar();
    underLeftShowing_ = true;
}

void ZorvelSlidingViewController::underRightWillAppear() {
    ZS_LOG_DEBUG("underRightWillAppear");
    postAsync(ZSlidingViewUnderRightWillAppear);
    if (!options().sidebarStaysOpen) {
        if (ui::View* left = underLeftView()) left->removeFromSuperview();
        if (underRight_) view()->insertSubviewAboveSubview(underRight_->view(), background_.get());
    }
    updateUnderRightLayout();
    if (statusBar_) statusBar_->showStatusBar();
    underRightShowing_ = true;
}

void ZorvelSlidingViewController::underLeftWillDisappear() {
    ZS_LOG_DEBUG("underLeftWillDisappear");
    underLeftShowing_ = false;
}

void ZorvelSlidingViewController::underRightWillDisappear() {
    ZS_LOG_DEBUG("underRightWillDisappear");
    underRightShowing_ = false;
}

void ZorvelSlidingViewController::topDidReset() {
    ZS_LOG_DEBUG("topDidReset");
    postAsync(ZSlidingViewTopDidReset);
    // With strategy 0 the gestures were switched off by a caller, so closing must not bring the
    // pan back.
    if (resetStrategy_ != 0) {
        removeTopCoverView();
        panGesture_->setEnabled(true);
    }
    if (!options().sidebarStaysOpen) {
        if (ui::View* left = underLeftView()) left->removeFromSuperview();
        if (ui::View* right = underRightView()) right->removeFromSuperview();
    }
    underLeftShowing_ = false;
    underRightShowing_ = false;
}

void ZorvelSlidingViewController::updateUnderLeftLayout() {
    if (ui::View* left = underLeftView()) {
        // The panel is wider than the reveal by the overshoot, so a pan a little past the anchor
        // still has panel under it: a reveal of 260 and an overshoot of 20 would make 280.
        left->setFrame(withWidth(view()->bounds(), amounts_.anchorRightReveal + kZSPanOvershoot));
    }
}

void ZorvelSlidingViewController::updateUnderRightLayout() {
    if (ui::View* right = underRightView()) {
        const ui::Rect b = view()->bounds();
        // Right-aligned with the same spare width: in a 320 wide container those values would give
        // x 40 and width 280, which ends at 320.
        right->setFrame({b.size.width - amounts_.anchorLeftReveal - kZSPanOvershoot, b.origin.y,
                         amounts_.anchorLeftReveal + kZSPanOvershoot, b.size.height});
    }
}

void ZorvelSlidingViewController::adjustLayout() {
    if (underRightShowing_) {
        updateUnderRightLayout();
    } else if (underLeftShowing_) {
        updateUnderLeftLayout();
    }
}

// ---- rotation ------------------------------------------------------------------------------

void ZorvelSlidingViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation, double) {
    ZS_LOG_DEBUG("{}", "-[ZorvelSlidingViewController willRotateToInterfaceOrientation:duration:]");
    storeUncoveredForLater();
    preRotationFloatingMatchLeft_ = floatingViewAtLeftSide();
}

void ZorvelSlidingViewController::willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation o,
                                                                            double) {
    ZS_LOG_DEBUG("{}", "-[ZorvelSlidingViewController willAnimateRotationToInterfaceOrientation:duration:]");
    if (options().showsShadowOnSlidingView) {
        if (ui::View* top = topView()) {
            // The path would keep the old size through the turn; didRotateFromInterfaceOrientation
            // builds it anew and ends the rasterizing.
            top->layer().setShadowPath(std::nullopt);
            top->layer().setShouldRasterize(true);
        }
    }
    // The cover has the old bounds. It is added again at the new size by the anchoring below or
    // after the turn.
    if (!topViewHasFocus()) removeTopCoverView();
    // Set before the layout, so the width change in finishAnchor leaves the shadow alone.
    topViewRotating_ = true;
    updateLayoutForNewOrientation(o);
}

// Anchors again at the coverage stored earlier, because the anchor targets are computed from the
// screen width. The side comes from the present state, and nothing is anchored if no sidebar is
// open.
void ZorvelSlidingViewController::updateLayoutForNewOrientation(ui::InterfaceOrientation) {
    adjustLayout();
    int side = 0;
    if (uncoveredSidebar(&side, nullptr)) {
        const bool left = side == ZorvelSidebarKindLeft;
        switch (preRotationCoverage_) {
            case ZorvelSidebarCoverageNormal:
                anchorTopViewTo(left ? ZSAnchorRight : ZSAnchorLeft, false);
                break;
            case ZorvelSidebarCoveragePartial:
                anchorTopViewTo(left ? ZSAnchorRightPartial : ZSAnchorLeftPartial, false);
                break;
            case ZorvelSidebarCoverageUncovered:
                anchorTopViewUncoveredTo(left ? ZSAnchorRight : ZSAnchorLeft, false);
                break;
            default:
                break;
        }
    }
    // Used up, so a later viewWillAppear doesn't anchor again without a new record.
    preRotationCoverage_ = 0;
}

void ZorvelSlidingViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation) {
    topViewRotating_ = false;
    if (options().showsShadowOnSlidingView) {
        turnTopViewShadowOn(true);
        if (ui::View* top = topView()) top->layer().setShouldRasterize(false);
    }
    if (!topViewHasFocus()) addTopCoverView();
    adjustFloatingViewPostRotation();
}

// ---- the pan ---------------------------------------------------------------------------------

void ZorvelSlidingViewController::updateTopViewHorizontalFrameWithRecognizer(
    ui::GestureRecognizer& recognizer) {
    ui::View* top = topView();
    if (!top) return;
    const ui::View* container = view().get();
    // Measured in the container, which stands still; the top view moves with the finger, so a
    // position within it would shift as well.
    const double touchX = recognizer.locationInView(container).x;
    switch (recognizer.state()) {
        case ui::GestureState::Began:
            initialTouchPositionX_ = touchX;
            initialHorizontalFrame_ = top->frame().origin.x;
            initialHorizontalCenter_ = top->center().x;
            // The right side counts only when it alone is showing; both flags or neither give 0.
            prePanOpenKind_ = !underLeftShowing_ && underRightShowing_ ? 1 : 0;
            break;
        case ui::GestureState::Changed: {
            // Counted from where the pan began, not from the last event: begun at x 0 with the
            // touch at 40, a touch at 150 asks for 110. The clamp then limits that by the anchor
            // positions and by which panels exist.
            const double n =
                clampedPanX(initialHorizontalFrame_ + (touchX - initialTouchPositionX_),
                            top->frame().size.width, underLeft_ != nullptr, underRight_ != nullptr,
                            anchorRightTopViewPosition(), anchorLeftTopViewPosition());
            // The order matters: the announcement needs the old frame, and the last call ends the
            // open state if n is 0.
            topViewHorizontalFrameWillChange(n);
            updateTopViewHorizontalFrame(n, false);
            topViewHorizontalFrameDidChange(n);
            break;
        }
        case ui::GestureState::Ended:
        case ui::GestureState::Cancelled: {
            // A cancelled pan goes through the same decision as an ended one. A recognizer that is
            // not a pan offers no velocity here and counts as 0.
            double velocity = 0;
            if (auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer)) {
                velocity = pan->velocityInView(container).x;
            }
            releasePan(velocity);
            break;
        }
        default:
            break;
    }
}

void ZorvelSlidingViewController::releasePan(double velocity) {
    // The caller has already returned if there is no top view. The inputs are read before
    // applyRelease, since the move it starts changes them.
    const ui::Rect f = topView()->frame();
    const ZSSlidingOptions o = options();
    ZSReleaseInput in;
    in.underLeftShowing = underLeftShowing_;
    in.underRightShowing = underRightShowing_;
    in.x = f.origin.x;
    in.w = f.size.width;
    in.rightPosition = anchorRightTopViewPosition();
    in.leftPosition = anchorLeftTopViewPosition();
    in.velocity = velocity;
    in.prePanOpenKind = prePanOpenKind_;
    in.resized = topViewIsResized();
    in.leftCoverage = o.leftSidebarDefaultCoverage;
    in.rightCoverage = o.rightSidebarDefaultCoverage;
    applyRelease(releaseDecision(in));
}

void ZorvelSlidingViewController::applyRelease(const ZSRelease& release) {
    switch (release.kind) {
        case ZSRelease::Kind::Nothing:
            break;
        case ZSRelease::Kind::Reset:
            resetTopViewAnimated(true);
            break;
        case ZSRelease::Kind::ResetKeepFloating:
            resetTopViewAnimated(true, false);
            break;
        case ZSRelease::Kind::Anchor:
            anchorTopViewTo(release.anchor, true);
            break;
        case ZSRelease::Kind::AnchorUncovered:
            anchorTopViewUncoveredTo(release.anchor, true);
            break;
        case ZSRelease::Kind::AnchorThenReset:
            anchorTopViewToThenReset(release.anchor, true);
            break;
    }
}

// ---- anchoring ---------------------------------------------------------------------------------

void ZorvelSlidingViewController::finishAnchor(int anchor, double f, double fw, bool fromAnimation) {
    // Shared end of the anchor moves. An animation went to the slide target, so x is now set to
    // the final f, then the width; the cover and the status bar come after because they are sized
    // from that frame.
    removeTransparentView();
    if (fromAnimation) updateTopViewHorizontalFrame(f, false);
    updateTopViewWidth(fw);
    panGesture_->setEnabled((resetStrategy_ & 2) != 0);
    addTopCoverView();
    setStatusBarWidthToTopX();
    // The left-moving anchors (normal and partial) tell of an anchor to the
    // left; the right-moving ones of an anchor to the right.
    const bool movedLeft = anchor == ZSAnchorLeft || anchor == ZSAnchorLeftPartial;
    postAsync(movedLeft ? ZSlidingViewTopDidAnchorLeft : ZSlidingViewTopDidAnchorRight);
}

void ZorvelSlidingViewController::anchorTopViewTo(int anchor, bool animated) {
    PELLAM_UI_CHECK_MAIN("the sliding container");
    ui::View* top = topView();
    if (!top) return;
    // Takes over from any running move: the older one's callbacks hold a smaller number and
    // return.
    const std::uint64_t movement = ++movement_;
    const ui::Rect before = top->frame();
    const bool stayingOpen = options().sidebarStaysOpen;
    const ZSAnchorTargets t = anchorTargets(amounts_, {anchor, stayingOpen, topViewIsResized(),
                                                       before.origin.x, before.size.width, screenWidth()});
    topViewHorizontalFrameWillChange(t.s);
    if (!animated) {
        updateTopViewHorizontalFrame(t.s, stayingOpen);
        finishAnchor(anchor, t.f, t.fw, false);
        return;
    }
    showTransparentView();
    // With a target of 260 and an amount of 10 the top view goes to 260, back to 250 and to 260
    // again. Each step checks movement_ anew, because another move may start between them.
    const bool bounce = anchor == ZSAnchorRight && bounceRuns(bounceRightAmount_, t.s, before.origin.x);
    animateTopViewX(kZSMainMoveDuration, t.s, [this, movement, anchor, t, bounce](bool) {
        if (movement != movement_) return;
        if (!bounce) {
            finishAnchor(anchor, t.f, t.fw, true);
            return;
        }
        animateTopViewX(kZSBounceStepDuration, t.s - bounceRightAmount_, [this, movement, anchor, t](bool) {
            if (movement != movement_) return;
            animateTopViewX(kZSBounceStepDuration, t.s, [this, movement, anchor, t](bool) {
                if (movement == movement_) finishAnchor(anchor, t.f, t.fw, true);
            });
        });
    });
}

void ZorvelSlidingViewController::anchorTopViewUncoveredTo(int anchor, bool animated) {
    PELLAM_UI_CHECK_MAIN("the sliding container");
    ui::View* top = topView();
    if (!top) return;
    const std::uint64_t movement = ++movement_;
    const ui::Rect before = top->frame();
    const bool stayingOpen = options().sidebarStaysOpen;
    // These targets also depend on the panels' own widths; a missing panel counts as 0.
    const double ul = underLeftView() ? underLeftView()->frame().size.width : 0;
    const double ur = underRightView() ? underRightView()->frame().size.width : 0;
    const ZSAnchorTargets t = uncoveredAnchorTargets(
        amounts_,
        {anchor, stayingOpen, topViewIsResized(), before.origin.x, before.size.width, screenWidth()}, ul, ur);
    topViewHorizontalFrameWillChange(t.s);
    if (!animated) {
        updateTopViewHorizontalFrame(t.f, false);
        finishAnchor(anchor, t.f, t.fw, false);
        return;
    }
    showTransparentView();
    // The mirror image of the right-hand bounce, so the amount is added: a target of -260 and an
    // amount of 10 give -260, -250, -260.
    const bool bounce = anchor == ZSAnchorLeft && bounceRuns(bounceLeftAmount_, t.s, before.origin.x);
    animateTopViewX(kZSMainMoveDuration, t.s, [this, movement, anchor, t, bounce](bool) {
        if (movement != movement_) return;
        if (!bounce) {
            finishAnchor(anchor, t.f, t.fw, true);
            return;
        }
        animateTopViewX(kZSBounceStepDuration, t.s + bounceLeftAmount_, [this, movement, anchor, t](bool) {
            if (movement != movement_) return;
            animateTopViewX(kZSBounceStepDuration, t.s, [this, movement, anchor, t](bool) {
                if (movement == movement_) finishAnchor(anchor, t.f, t.fw, true);
            });
        });
    });
}

// The second half of anchorTopViewToThenReset. The reset takes a new movement number, so from here
// its own callbacks finish the closing.
void ZorvelSlidingViewController::closeAfterAnchor(int anchor, bool animated) {
    panGesture_->setEnabled((resetStrategy_ & 2) != 0);
    resetTopViewAnimated(animated);
    addTopCoverView();
    postAsync(anchor == ZSAnchorLeft ? ZSlidingViewTopDidAnchorLeft : ZSlidingViewTopDidAnchorRight);
}

void ZorvelSlidingViewController::anchorTopViewToThenReset(int anchor, bool animated) {
    PELLAM_UI_CHECK_MAIN("the sliding container");
    ui::View* top = topView();
    if (!top) return;
    const std::uint64_t movement = ++movement_;
    const double before = top->frame().origin.x;
    const double t = anchorThenResetTarget(amounts_, anchor, before);
    topViewHorizontalFrameWillChange(t);
    if (!animated) {
        updateTopViewHorizontalFrame(t, true);
        closeAfterAnchor(anchor, false);
    } else {
        showTransparentView();
        const bool bounce = anchor == ZSAnchorLeft && bounceRuns(bounceLeftAmount_, t, before);
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        // Animated here rather than by animateTopViewX because the frame change must resize the
        // top view, and that helper passes false for it.
        ui::View::animateWithDuration(
            kZSMainMoveDuration, 0, kZSAnimationOptions,
            [this, weak, t] {
                if (!weak.expired()) updateTopViewHorizontalFrame(t, true);
            },
            [this, weak, movement, anchor, animated, bounce](bool finished) {
                if (weak.expired() || movement != movement_) return;
                removeTransparentView();
                // An interrupted animation skips the bounce but still closes. The bounce goes out
                // to bounceLeftAmount_ and back to 0, since this move ends closed.
                if (!(finished && bounce)) {
                    closeAfterAnchor(anchor, animated);
                    return;
                }
                animateTopViewX(
                    kZSBounceStepDuration, bounceLeftAmount_, [this, movement, anchor, animated](bool) {
                        if (movement != movement_) return;
                        animateTopViewX(kZSBounceStepDuration, 0, [this, movement, anchor, animated](bool) {
                            if (movement == movement_) closeAfterAnchor(anchor, animated);
                        });
                    });
            });
    }
    setStatusBarWidthToTopX();
}

// ---- the reset -------------------------------------------------------------------------------------

void ZorvelSlidingViewController::resetTopViewAnimated(bool animated) {
    resetTopViewAnimated(animated, true);
}

void ZorvelSlidingViewController::finishReset() {
    removeTransparentView();
    topViewHorizontalFrameDidChange(0);
    postAsync(ZorvelSidebarCoveredNotification);
    setStatusBarWidthToTopX();
}

void ZorvelSlidingViewController::resetTopViewAnimated(bool animated, bool updateFloating) {
    PELLAM_UI_CHECK_MAIN("the sliding container");
    ui::View* top = topView();
    if (!top) return;
    const std::uint64_t movement = ++movement_;
    const bool floatingWasLeft = floatingViewAtLeftSide();
    const bool bounceAllowed = !options().sidebarStaysOpen && bounceLeftAmount_ != 0;
    if (statusBar_) statusBar_->hide();
    if (topViewIsResized()) {
        ui::Rect f = top->frame();
        const double oldWidth = f.size.width;
        // Back to full width before the slide. With the right panel open on a 1024 wide screen and
        // the top view 764 wide, x becomes -(1024 - 764) = -260, and -260 + 1024 leaves the right
        // edge at 764.
        f.size.width = view()->bounds().size.width;
        // Closing from the right keeps the right edge where it stands.
        if (underRightShowing_) f.origin.x = -(screenWidth() - oldWidth);
        // Comes after the test of underRightShowing_, which this call can clear, and before
        // setFrame, as it compares with the present frame.
        topViewHorizontalFrameWillChange(0);
        top->setFrame(f);
        if (options().showsShadowOnSlidingView) turnTopViewShadowOn(true);
        if (updateFloating) updateFloatingViewToMatchView(top, floatingWasLeft);
    } else {
        topViewHorizontalFrameWillChange(0);
    }
    if (!animated) {
        // Asked again because the step above may have moved the floating view.
        const bool wasLeft = floatingViewAtLeftSide();
        top->setFrame(view()->bounds());
        // An animated move this one overtook leaves its cover to it.
        removeTransparentView();
        if (updateFloating) updateFloatingViewToMatchView(top, wasLeft);
        topViewHorizontalFrameDidChange(0);
        postAsync(ZorvelSidebarCoveredNotification);
        setStatusBarWidthToTopX();
        return;
    }
    showTransparentView();
    // No bounce for a short way: the distance to 0, from either side, must reach
    // kZSBounceThreshold. The test uses the frame as the resizing above left it.
    const bool bounce = bounceAllowed && std::fabs(top->frame().origin.x) >= kZSBounceThreshold;
    animateTopViewX(kZSMainMoveDuration, 0, [this, movement, bounce](bool) {
        if (movement != movement_) return;
        if (!bounce) {
            finishReset();
            return;
        }
        // finishReset waits for the last bounce step, so the covered notification is posted when
        // the top view is back at 0.
        animateTopViewX(kZSBounceStepDuration, bounceLeftAmount_, [this, movement](bool) {
            if (movement != movement_) return;
            animateTopViewX(kZSBounceStepDuration, 0, [this, movement](bool) {
                if (movement == movement_) finishReset();
            });
        });
    });
}

}  // namespace pellam::sidebar
