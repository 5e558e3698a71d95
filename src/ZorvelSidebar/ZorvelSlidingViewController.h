// The window's root once the sidebar is set up: the host's screen (the top
// view) over a drawer on the left and an optional sidebar on the right.
// Opening a side slides the top view aside; closing (a reset) slides it back
// to x = 0. On tablets, while the sidebar stays open, the top view is
// narrowed beside the open side instead of being pushed off screen.
//
// The under views are in the view tree only while they show (both stay
// while the sidebar stays open); the flags underLeftShowing and
// underRightShowing follow the top view's edges crossing the screen's. The
// notifications are posted from blocks on the main queue, so observers run
// after the step that caused them.
//
// A third controller, the floating panel, may lie over the top view at the
// screen's width: covering it, or peeking in from the right by a few
// points. It follows the top view's moves and turns; a 40 pt strip on the
// top view is where it is grabbed. Its opened and closed notifications are
// posted at once, from the step that installs it.
//
// Main thread only (checked).
#pragma once

#include <memory>
#include <optional>

#include "ZorvelSidebar/ZSFloatingGeometry.h"
#include "ZorvelSidebar/ZSImageSkin.h"
#include "ZorvelSidebar/ZSSlidingGeometry.h"
#include "ZorvelSidebar/ZSStatusBar.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"

namespace pellam::sidebar {

inline constexpr const char* ZSlidingViewUnderLeftWillAppear = "ZSlidingViewUnderLeftWillAppear";
inline constexpr const char* ZSlidingViewUnderRightWillAppear = "ZSlidingViewUnderRightWillAppear";
inline constexpr const char* ZSlidingViewTopDidAnchorLeft = "ZSlidingViewTopDidAnchorLeft";
inline constexpr const char* ZSlidingViewTopDidAnchorRight = "ZSlidingViewTopDidAnchorRight";
inline constexpr const char* ZSlidingViewTopDidReset = "ZSlidingViewTopDidReset";
inline constexpr const char* ZorvelSidebarCoveredNotification = "ZorvelSidebarCoveredNotification";
// Posted with the new panel's controller as the object.
inline constexpr const char* ZorvelSidebarFloatingViewOpenedNotification =
    "ZorvelSidebarFloatingViewShownNotification";
// Posted with no object.
inline constexpr const char* ZorvelSidebarFloatingViewClosedNotification =
    "ZorvelSidebarFloatingViewClosedNotification";

// The skin key of the background behind the under views.
inline constexpr const char* kZSSlidingBackgroundSkinName = "Sidebar-Background";
// The status-bar strip covers the drawer's part of the status bar.
inline constexpr double kZSStatusBarStripWidth = 280;
// Flexible margins, width and height.
inline constexpr unsigned kZSAutoResizeToFillScreen = 63;

// What the container reads of the facade's options. The facade answers
// them; a container made on its own (in a test) gets these defaults.
struct ZSSlidingOptions {
    bool sidebarStaysOpen = false;
    bool showsShadowOnSlidingView = true;
    int leftSidebarDefaultCoverage = ZorvelSidebarCoverageNormal;
    int rightSidebarDefaultCoverage = ZorvelSidebarCoverageNormal;
};

class ZorvelSlidingViewController : public ui::ViewController {
  public:
    // The layout by idiom: the tablet's or the phone's.
    ZorvelSlidingViewController();
    ~ZorvelSlidingViewController() override;

    std::string className() const override { return "ZorvelSlidingViewController"; }

    // Where the options come from; by default the facade.
    using OptionsSource = std::function<ZSSlidingOptions()>;
    void setOptionsSource(OptionsSource source) { options_ = std::move(source); }
    ZSSlidingOptions options() const;
    // The analytics event of a tap on the cover view; by default the
    // facade's adapter (nothing when it has none).
    using DismissLogger = std::function<void()>;
    void setDismissLogger(DismissLogger logger) { dismissLogger_ = std::move(logger); }

    // ---- the three controllers ----------------------------------------------
    const ui::ViewControllerPtr& topViewController() const { return top_; }
    void setTopViewController(ui::ViewControllerPtr controller);
    const ui::ViewControllerPtr& underLeftViewController() const { return underLeft_; }
    void setUnderLeftViewController(ui::ViewControllerPtr controller);
    const ui::ViewControllerPtr& underRightViewController() const { return underRight_; }
    void setUnderRightViewController(ui::ViewControllerPtr controller);
    // Null for a controller that is not set.
    ui::View* topView() const;
    ui::View* underLeftView() const;
    ui::View* underRightView() const;

    // ---- amounts and flags ----------------------------------------------------
    const ZSRevealAmounts& revealAmounts() const { return amounts_; }
    void setAnchorRightRevealAmount(double v) { amounts_.anchorRightReveal = v; }
    void setAnchorLeftRevealAmount(double v) { amounts_.anchorLeftReveal = v; }
    void setAnchorRightPartialRevealAmount(double v) { amounts_.anchorRightPartialReveal = v; }
    void setAnchorLeftPartialRevealAmount(double v) { amounts_.anchorLeftPartialReveal = v; }
    void setAnchorRightPeekAmount(double v) { amounts_.anchorRightPeek = v; }
    void setAnchorLeftPeekAmount(double v) { amounts_.anchorLeftPeek = v; }
    double bounceLeftAmount() const { return bounceLeftAmount_; }
    double bounceRightAmount() const { return bounceRightAmount_; }
    void setBounceLeftAmount(double v) { bounceLeftAmount_ = v; }
    void setBounceRightAmount(double v) { bounceRightAmount_ = v; }

    // The setter keeps a value; the answer is always whether the sidebar
    // stays open.
    void setShouldAllowUserInteractionsWhenAnchored(bool allow) { allowInteractionsStored_ = allow; }
    bool shouldAllowUserInteractionsWhenAnchored() const;
    bool shouldResizeTopViewWhenOpen() const { return shouldAllowUserInteractionsWhenAnchored(); }

    int resetStrategy() const { return resetStrategy_; }
    void setResetStrategy(int strategy) { resetStrategy_ = strategy; }
    bool isTopViewControllerChangedDueToRowSelected() const { return changedDueToRowSelected_; }
    void setTopViewControllerChangedDueToRowSelected(bool v) { changedDueToRowSelected_ = v; }

    bool underLeftShowing() const { return underLeftShowing_; }
    bool underRightShowing() const { return underRightShowing_; }
    bool topViewRotating() const { return topViewRotating_; }
    int prePanOpenKind() const { return prePanOpenKind_; }
    int preRotationCoverage() const { return preRotationCoverage_; }
    int preRotationKind() const { return preRotationKind_; }

    // ---- views and gestures -----------------------------------------------------
    const std::shared_ptr<ZSImageSkin>& backgroundImageView() const { return background_; }
    const ui::ViewPtr& topCoverView() const { return topCoverView_; }
    const std::shared_ptr<ZSStatusBar>& statusBar() const { return statusBar_; }
    // The container never attaches the pan itself: the host does (through
    // the facade), on whichever view should drag the top view.
    const std::shared_ptr<ui::PanGestureRecognizer>& panGesture() const { return panGesture_; }
    const std::shared_ptr<ui::PanGestureRecognizer>& coverPanGesture() const { return coverPanGesture_; }
    const std::shared_ptr<ui::TapGestureRecognizer>& resetTapGesture() const { return resetTapGesture_; }
    // The clear view laid over the top view while it moves; null otherwise.
    const ui::ViewPtr& transparentViewShown() const { return transparentView_; }

    // ---- geometry ------------------------------------------------------------------
    double screenWidth() const;
    double resettedCenter() const;
    double anchorRightTopViewPosition() const;
    double anchorLeftTopViewPosition() const;
    double anchorRightTopViewCenter() const;
    double anchorLeftTopViewCenter() const;
    double anchorPartialRightTopViewCenter() const;
    bool isNormalLeft() const;
    bool isPartialLeft() const;
    bool isNormalRight() const;
    bool isPartialRight() const;
    bool isFullCover() const;
    bool topViewIsResized() const;
    bool topViewHasFocus() const;
    bool topViewIsOffScreen() const;

    // ---- queries and switches ---------------------------------------------------------
    // Whether a side shows; fills the side and coverage where given, and
    // leaves them alone when nothing shows.
    bool uncoveredSidebar(int* side, int* coverage) const;
    void setGestureStatesEnabledOrDisabled(bool enabled);
    void turnTopViewShadowOn(bool on);
    void handleResetTapGesture();
    void addTopCoverView();
    void removeTopCoverView();

    // ---- movement ---------------------------------------------------------------------
    void updateTopViewHorizontalFrameWithRecognizer(ui::GestureRecognizer& recognizer);
    void anchorTopViewTo(int anchor, bool animated);
    void anchorTopViewUncoveredTo(int anchor, bool animated);
    void anchorTopViewToThenReset(int anchor, bool animated);
    void resetTopViewAnimated(bool animated);
    void resetTopViewAnimated(bool animated, bool updateFloating);

    void topViewHorizontalFrameWillChange(double newX);
    void topViewHorizontalFrameDidChange(double x);
    void updateTopViewHorizontalFrame(double x, bool autoResizeTopView);
    void updateTopViewWidth(double width);

    // ---- the under views' steps ----------------------------------------------------------
    void underLeftWillAppear();
    void underRightWillAppear();
    void underLeftWillDisappear();
    void underRightWillDisappear();
    void topDidReset();
    void updateUnderLeftLayout();
    void updateUnderRightLayout();
    void adjustLayout();
    void updateLayoutForNewOrientation(ui::InterfaceOrientation orientation);

    // ---- the floating panel ----------------------------------------------------------------
    const ui::ViewControllerPtr& floatingViewController() const { return floating_; }
    // Takes away the current panel (sliding it out when animated) and
    // installs `controller`; null leaves none.
    void setFloatingViewController(ui::ViewControllerPtr controller, bool animated);
    const std::shared_ptr<ui::PanGestureRecognizer>& floatingPanGesture() const {
        return floatingPanGesture_;
    }
    // The grab strip on the top view; null without a panel.
    const ui::ViewPtr& floatingPanView() const { return floatingPanView_; }
    double floatingPeekAmount() const { return floatingPeekAmount_; }
    double floatingBounceLeftAmount() const { return floatingBounceLeftAmount_; }
    double floatingBounceRightAmount() const { return floatingBounceRightAmount_; }
    void setFloatingPeekAmount(double v) { floatingPeekAmount_ = v; }
    void setFloatingBounceLeftAmount(double v) { floatingBounceLeftAmount_ = v; }
    void setFloatingBounceRightAmount(double v) { floatingBounceRightAmount_ = v; }
    bool keepFloatingLeftBounceInside() const { return keepFloatingLeftBounceInside_; }
    void setKeepFloatingLeftBounceInside(bool keep) { keepFloatingLeftBounceInside_ = keep; }
    bool preRotationFloatingMatchLeft() const { return preRotationFloatingMatchLeft_; }
    // Whether a panel exists and covers the top view.
    bool floatingViewAtLeftSide() const;
    // Re-places the panel and the strip after `view` (the top view) moved.
    void updateFloatingViewToMatchView(const ui::View* view, bool floatingViewWasLeft);
    void adjustFloatingViewPostRotation();
    void addFloatingPanViewToTopViewController();
    // Covers the top view at x, bouncing by `bounce`.
    void animateFloatingViewTo(double x, double bounce);
    // Peeks by `visible` points, bouncing by `bounce`, then runs `completion`.
    void animateViewToBounceRight(double bounce, double visible, std::function<void()> completion);
    void updateFloatingViewWithPanRecognizer(ui::GestureRecognizer& recognizer);

    // ---- the platform's calls ------------------------------------------------------------
    bool shouldAutorotate() override;
    unsigned supportedInterfaceOrientations() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
    void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                                   double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
    void viewWillLayoutSubviews() override;

  protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    std::vector<ui::ViewController*> childrenForRotationForwarding() const override;

  private:
    ui::Rect containerBounds() const;
    ui::ViewPtr makeTransparentView() const;
    void showTransparentView();
    void removeTransparentView();
    void postAsync(const char* name);
    void setStatusBarWidthToTopX();
    void animateTopViewX(double duration, double x, std::function<void(bool)> completion);
    void finishAnchor(int anchor, double f, double fw, bool fromAnimation);
    void closeAfterAnchor(int anchor, bool animated);
    void finishReset();
    void releasePan(double velocity);
    void applyRelease(const ZSRelease& release);
    void storeUncoveredForLater();
    void removeFloatingPanView();
    void installFloating(ui::ViewControllerPtr controller, bool animated);
    void runFloatingKeyframes(const ZSFloatingKeyframes& frames, std::function<void()> completion);

    // Held only here: the recognizers' actions go quiet once it is gone.
    std::shared_ptr<bool> alive_;
    OptionsSource options_;
    DismissLogger dismissLogger_;

    ui::ViewControllerPtr top_;
    ui::ViewControllerPtr underLeft_;
    ui::ViewControllerPtr underRight_;
    std::shared_ptr<ZSImageSkin> background_;
    // The loaded view, for the const queries (the view is held by the base).
    ui::View* containerView_ = nullptr;
    ui::ViewPtr topCoverView_;
    ui::ViewPtr transparentView_;
    std::shared_ptr<ZSStatusBar> statusBar_;
    std::shared_ptr<ui::PanGestureRecognizer> panGesture_;
    std::shared_ptr<ui::PanGestureRecognizer> coverPanGesture_;
    std::shared_ptr<ui::TapGestureRecognizer> resetTapGesture_;

    ZSRevealAmounts amounts_;
    double bounceLeftAmount_ = 10;
    double bounceRightAmount_ = 10;
    // The number of the latest move of the top view (an anchor or a
    // reset): a move's end steps run only while no later move began, so
    // an opening overtaken by a close never puts the top view back open.
    std::uint64_t movement_ = 0;
    bool allowInteractionsStored_ = false;
    int resetStrategy_ = 0;
    bool changedDueToRowSelected_ = false;

    double initialTouchPositionX_ = 0;
    double initialHorizontalFrame_ = 0;
    double initialHorizontalCenter_ = 0;
    int prePanOpenKind_ = 0;
    int preRotationCoverage_ = 0;
    int preRotationKind_ = 0;
    bool underLeftShowing_ = false;
    bool underRightShowing_ = false;
    bool topViewRotating_ = false;

    ui::ViewControllerPtr floating_;
    std::shared_ptr<ui::PanGestureRecognizer> floatingPanGesture_;
    ui::ViewPtr floatingPanView_;
    double floatingPeekAmount_ = 10;
    double floatingBounceLeftAmount_ = 10;
    double floatingBounceRightAmount_ = 10;
    bool keepFloatingLeftBounceInside_ = false;
    bool preRotationFloatingMatchLeft_ = false;
    // Counts the panel changes, so that a slide-out's completion finds out
    // whether a later change took over.
    unsigned floatingChange_ = 0;
};

}  // namespace pellam::sidebar
