// The controller of a screen's view: the view, made on first use by loadView
// and then handed to viewDidLoad; the appearance calls as the view comes
// and goes; layout, rotation, containment and modal presentation.
//
// Appearance. A controller is disappeared, appearing, appeared or
// disappearing; beginAppearanceTransition and endAppearanceTransition move
// it and make the calls, each once (a second begin towards the same side
// calls nothing). A controller whose view enters or leaves a window by
// itself (a window's root, a child whose view the parent adds) hears will
// and did at once, unanimated; one entering a hidden window hears them when
// makeKeyAndVisible shows the window, as a root set before launch ends does
// on the platform. Containers and presentations drive the calls
// of what they show, and a controller passes its own calls on to the
// children the calls concern, after making them on itself: the container
// hears first, then what it holds.
//
// Everything here is on the main thread (checked).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

namespace pellam::ui {

class NavigationController;
class SearchDisplayController;
class SplitViewController;
class ViewController;
class Window;
using ViewControllerPtr = std::shared_ptr<ViewController>;

// The platform's values.
enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2, PartialCurl = 3 };
enum class ModalPresentationStyle { FullScreen = 0, PageSheet = 1, FormSheet = 2 };

// A form sheet's size on a tablet, centred in the interface.
inline constexpr Size kFormSheetSize{540, 620};
// How long presenting and dismissing take when animated.
inline constexpr double kModalTransitionDuration = 0.4;

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
  public:
    enum class AppearState { Disappeared, Appearing, Appeared, Disappearing };

    ViewController() = default;
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The C++ class without its namespace, for logs and dumps.
    virtual std::string className() const;

    // ---- the view -------------------------------------------------------------
    // Loads the view when it is not loaded yet.
    const ViewPtr& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // The view's superview: the responder chain goes from the view to its
    // controller and on to where the view is.
    Responder* nextResponder() const override;
    virtual void viewDidUnload() {}
    virtual void didReceiveMemoryWarning() {}

    // ---- appearance -------------------------------------------------------------
    AppearState appearState() const { return appearState_; }
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();
    // A container that makes its children's appearance calls itself says no.
    virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }

    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

    // ---- title, items, editing ------------------------------------------------------
    const std::optional<std::string>& title() const { return title_; }
    // Also the navigation item's title, as the platform does.
    virtual void setTitle(std::optional<std::string> title);
    // Made on first use, with the title.
    NavigationItem& navigationItem();
    const NavigationItemPtr& navigationItemPtr();
    const std::vector<BarButtonItemPtr>& toolbarItems() const { return toolbarItems_; }
    // The navigation controller's toolbar shows them while this controller
    // is its top one.
    void setToolbarItems(std::vector<BarButtonItemPtr> items, bool animated = false);
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);
    // An item titled Edit or Done, after the editing state, that toggles it
    // (animated).
    const BarButtonItemPtr& editButtonItem();

    // ---- rotation -------------------------------------------------------------------
    // The interface's orientation: while willRotate… runs it is still the
    // old one.
    InterfaceOrientation interfaceOrientation() const;
    // The questions a turn of the device asks the controller in charge of
    // the screen, in this order; all three must agree. By default it turns,
    // to every orientation but upside down on a phone and to all on a
    // tablet, and the per-orientation question follows the mask.
    virtual bool shouldAutorotate() { return true; }
    virtual unsigned supportedInterfaceOrientations();
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation);
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation, double /*duration*/) {}
    virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation, double /*duration*/) {}
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation) {}

    // ---- relations ---------------------------------------------------------------------
    ViewController* parentViewController() const { return parent_; }
    const std::vector<ViewControllerPtr>& childViewControllers() const { return children_; }
    // The nearest container of each kind above this controller.
    NavigationController* navigationController() const;
    SplitViewController* splitViewController() const;
    // The search mode made over this controller, if any (not kept here).
    SearchDisplayController* searchDisplayController() const { return searchDisplayController_; }
    // The controller that presented this one or the container this one is
    // in; and what this one or its containers present.
    ViewController* presentingViewController() const;
    ViewController* presentedViewController() const;

    // ---- containment ---------------------------------------------------------------------
    // Adding calls the child's willMoveToParentViewController; the container
    // calls didMove when the child's view is in place. Adding a child that
    // is already this controller's calls nothing; one of another parent
    // leaves it first.
    void addChildViewController(const ViewControllerPtr& child);
    // Calls didMoveToParentViewController(null); the container calls
    // willMove(null) before.
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* /*parent*/) {}
    virtual void didMoveToParentViewController(ViewController* /*parent*/) {}

    // ---- modal presentation -------------------------------------------------------------
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }

    // Presents `controller` over this one's outermost container, which must
    // be on screen and present nothing yet, with no other presentation or
    // dismissal under way; otherwise the presentation is refused (false,
    // logged, no completion), as the platform refuses it. The completion
    // runs once the presented controller has appeared.
    bool presentViewController(const ViewControllerPtr& controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller (or its containers) presented, with
    // everything presented above it; sent to a presented controller with
    // nothing above it, dismisses that one. Only the topmost one animates.
    // The completion runs once the controllers below have appeared.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});

    struct Presentation {
        ViewController* controller;
        // How it is shown: sheets are full screen on a phone.
        ModalPresentationStyle shownAs;
        ModalTransitionStyle transition;
    };
    // What is presented above `root` (a window's root controller), bottom up.
    static std::vector<Presentation> modalStack(const ViewController& root);
    // Whether a presentation or dismissal is under way.
    static bool isModalTransitionInProgress();

    // A container moving views of controllers whose calls it makes itself
    // holds one of these so the window's entry and exit make none.
    class ManagedViewMoves {
      public:
        ManagedViewMoves();
        ~ManagedViewMoves();
        ManagedViewMoves(const ManagedViewMoves&) = delete;
        ManagedViewMoves& operator=(const ManagedViewMoves&) = delete;
    };

  protected:
    // Makes the view and hands it to setView; the default makes a plain one.
    virtual void loadView();
    virtual void viewDidLoad() {}
    void setView(ViewPtr view);

    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}

    // For containers. The children a controller passes its appearance
    // calls to: by default those whose views are in its view, unless it
    // says it makes their calls itself.
    virtual std::vector<ViewController*> childrenForAppearanceForwarding() const;
    // The children that hear the rotation calls: by default those whose
    // views are in its view.
    virtual std::vector<ViewController*> childrenForRotationForwarding() const;
    // Runs right after viewDidLoad, for a container to put in what it shows.
    virtual void containerDidLoadView() {}
    // Runs before viewWillLayoutSubviews whenever the view is laid out, even
    // when a subclass's viewWillLayoutSubviews does not call the base.
    virtual void containerWillLayout() {}
    // Whether the controller shown over the screen by presentation decides
    // how the screen turns (a sheet on a tablet leaves it to what is below).
    bool coversScreenWhenPresented() const;

    std::vector<ViewControllerPtr>& mutableChildren() { return children_; }

  private:
    friend class View;
    friend class Window;
    friend class InterfaceRotation;
    friend class SearchDisplayController;
    // From the view.
    void viewWillLayoutSubviewsOfView();
    void viewWillMoveToWindow(View* newWindow);
    void viewDidMoveToWindow();
    void windowBecameVisible();
    bool appearanceManagedByParent() const;
    ViewController* outermost();
    const ViewController* outermost() const;

    ViewPtr view_;
    std::optional<std::string> title_;
    NavigationItemPtr navigationItem_;
    std::vector<BarButtonItemPtr> toolbarItems_;
    bool editing_ = false;
    BarButtonItemPtr editButtonItem_;

    AppearState appearState_ = AppearState::Disappeared;
    bool appearAnimated_ = false;
    // Set between willMoveToWindow and didMoveToWindow when the window's
    // entry or exit made the will-call.
    bool windowMoveBegan_ = false;

    ViewController* parent_ = nullptr;
    SearchDisplayController* searchDisplayController_ = nullptr;
    std::vector<ViewControllerPtr> children_;

    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
    ViewControllerPtr presented_;
    ViewController* presenting_ = nullptr;
    // The view the presentation put into the window: the presented view, or
    // the dimmed backdrop holding a sheet.
    ViewPtr presentationView_;
    ModalPresentationStyle shownAs_ = ModalPresentationStyle::FullScreen;
};

}  // namespace pellam::ui
