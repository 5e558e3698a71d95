// A stack of controllers of which the top one is shown, under a navigation
// bar and over an optional toolbar.
//
// The stack changes at once; the screen follows at the next layout pass,
// as on the platform, so several changes in one turn make one transition,
// from what is shown to the new top. A change made while a transition runs
// waits for it to end and then makes its own: every controller hears a
// balanced will/did pair. (The platform starts a second animated transition
// over the first and leaves both the bar and the calls in a muddle.)
//
// One transition, with the appearance calls in the platform's order:
//   controller going: viewWillDisappear, controller coming: viewWillAppear,
//   delegate willShow (after the will-calls, as on the platform),
//   ... the slide, 0.35 s when animated ...
//   going: viewDidDisappear, coming: viewDidAppear,
//   each pushed controller: didMoveToParentViewController(this),
//   each removed controller: didMoveToParentViewController(null),
//   delegate didShow, then the completions of the changes it shows.
// Pushing calls the pushed controller's willMoveToParentViewController(this)
// at once; popping calls the popped one's willMove(null) at once. Only the
// controller going and the one coming hear appearance calls; those popped
// from the middle of the stack hear only the moves.
//
// While the navigation controller is not on screen, changes swap the views
// with no appearance calls and end at once.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"

namespace pellam::ui {

class NavigationController;

class NavigationControllerDelegate {
  public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
    virtual void didShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
};

class NavigationController : public ViewController {
  public:
    static constexpr double kTransitionDuration = 0.35;
    // How long hiding or showing a bar takes when animated.
    static constexpr double kBarAnimationDuration = 0.2;

    using Completion = std::function<void()>;
    using BarFactory = std::function<NavigationBarPtr()>;
    using ToolbarFactory = std::function<ToolbarPtr()>;

    // The factories make the bars of a custom class (null: the plain ones).
    explicit NavigationController(ViewControllerPtr rootViewController = nullptr, BarFactory makeBar = {},
                                  ToolbarFactory makeToolbar = {});

    // ---- the stack ------------------------------------------------------------------
    const std::vector<ViewControllerPtr>& viewControllers() const { return stack_; }
    ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }
    // The top controller, or what it presents.
    ViewController* visibleViewController() const;

    // A controller already in a stack or with another parent is refused
    // (logged), as is pushing nothing.
    void pushViewController(const ViewControllerPtr& controller, bool animated, Completion completion = {});
    // Null, changing nothing, when only the root is left.
    ViewControllerPtr popViewControllerAnimated(bool animated, Completion completion = {});
    // What was popped, top first.
    std::vector<ViewControllerPtr> popToRootViewControllerAnimated(bool animated, Completion completion = {});
    std::vector<ViewControllerPtr> popToViewController(const ViewController& controller, bool animated,
                                                       Completion completion = {});
    // Controllers kept keep their place as children; those left out leave.
    void setViewControllers(std::vector<ViewControllerPtr> controllers, bool animated,
                            Completion completion = {});

    NavigationControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(NavigationControllerDelegate* delegate) { delegate_ = delegate; }
    // Whether a transition is on screen now.
    bool isTransitioning() const { return transitioning_; }

    // ---- the bars ----------------------------------------------------------------------
    NavigationBar& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    Toolbar& toolbar();
    // The toolbar starts hidden, as on the platform.
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);
    // Where the top controller's view goes: between the bars, or under one
    // that is translucent or hidden.
    Rect contentFrame();

    // Recorded for the screens that set it; a desktop keyboard has no
    // dismissal to allow.
    bool disablesAutomaticKeyboardDismissal() const { return disablesAutomaticKeyboardDismissal_; }
    void setDisablesAutomaticKeyboardDismissal(bool disables) {
        disablesAutomaticKeyboardDismissal_ = disables;
    }

    bool shouldAutomaticallyForwardAppearanceMethods() const override { return false; }

  protected:
    void loadView() override;
    void containerDidLoadView() override;
    void containerWillLayout() override;
    std::vector<ViewController*> childrenForAppearanceForwarding() const override;
    std::vector<ViewController*> childrenForRotationForwarding() const override;

  private:
    // What one transition settles: the controllers that arrived in the
    // stack and those that left it since the last one, and the completions
    // of those changes.
    struct Batch {
        std::vector<ViewControllerPtr> arriving;
        std::vector<ViewControllerPtr> leaving;
        std::vector<Completion> completions;
    };
    void ensureBars();
    bool refuses(const ViewControllerPtr& controller) const;
    void arrive(const ViewControllerPtr& controller);
    void leave(const ViewControllerPtr& controller);
    void stackChanged(bool animated, Completion completion);
    void startTransition();
    void finishTransition(const ViewControllerPtr& from, const ViewControllerPtr& to, bool animated,
                          Batch batch);
    void swapWithoutAppearance();
    void settle(Batch& batch);
    void syncChildren();
    void layoutBars();
    // Shows or hides a bar as its flag now says, sliding when animated.
    void slideBar(View& bar, bool NavigationController::*hiddenFlag, bool animated);
    void syncBarItems(bool animated);
    void placeContent(View& view);
    bool onScreen() const;

    std::vector<ViewControllerPtr> stack_;
    BarFactory makeBar_;
    ToolbarFactory makeToolbar_;
    NavigationBarPtr bar_;
    ToolbarPtr toolbar_;
    ViewPtr container_;
    NavigationControllerDelegate* delegate_ = nullptr;
    bool barHidden_ = false;
    bool toolbarHidden_ = true;
    bool disablesAutomaticKeyboardDismissal_ = false;

    // What is on screen, and what the next transition must do.
    ViewControllerPtr shown_;
    // The controller coming while a transition runs: the navigation
    // controller's own appearance calls reach it then.
    ViewControllerPtr coming_;
    bool transitioning_ = false;
    bool pending_ = false;
    bool pendingAnimated_ = false;
    Batch next_;
};

using NavigationControllerPtr = std::shared_ptr<NavigationController>;

}  // namespace pellam::ui
