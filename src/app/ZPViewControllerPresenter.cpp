/*
 * Picks a way of presenting from the device's idiom and keeps track of the popover it shows on
 * tablets. The static entry point stands apart: it wraps a screen in a navigation container, hands
 * it to the sidebar and keeps no state. The other methods share popOver_, which showPopover fills
 * and popoverControllerDidDismissPopover clears. Dismissing, placing again and replacing do not
 * ask for the idiom; they go by whether that popover is visible.
 */
#include "app/ZPViewControllerPresenter.h"

#include <utility>

#include "MessageCompose/ZPMessageComposeViewController.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSlidingViewController.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"

namespace pellam::app {

namespace {

// Every idiom other than Phone takes the tablet paths.
bool onPhone() {
    return ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Phone;
}

}  // namespace

bool ZPViewControllerPresenter::isComposeScreen(const ui::ViewController& controller) {
    // By kind: reply, forward and prepopulated screens are compose screens.
    return dynamic_cast<const messagecompose::ZPMessageComposeViewController*>(&controller) != nullptr;
}

std::shared_ptr<ZPNavigationController>
ZPViewControllerPresenter::presentWithNavigationContainerForViewController(
    const ui::ViewControllerPtr& controller, Completion completion) {
    PELLAM_UI_CHECK_MAIN("presenting a screen in a navigation container");
    auto container = std::make_shared<ZPNavigationController>(controller, std::move(completion));
    if (!onPhone()) {
        // The style has to be set before the sidebar presents the container. A null controller is
        // not passed to isComposeScreen and gets the form sheet; on phones the container keeps its
        // default style.
        container->setModalPresentationStyle(controller && isComposeScreen(*controller)
                                                 ? ui::ModalPresentationStyle::PageSheet
                                                 : ui::ModalPresentationStyle::FormSheet);
    }
    sidebar::ZorvelSidebar::sharedManager().sidebarPresentModalViewController(container, true);
    return container;
}

void ZPViewControllerPresenter::showPopover(const ui::ViewControllerPtr& controller,
                                            ui::ViewController& parent, ui::Rect frame) {
    // A new popover replaces the reference to the last one, as before: a
    // screen shows one at a time.
    popOver_ = std::make_shared<ui::PopoverController>(controller);
    // Being the delegate is how the presenter learns that the popover has gone, so that it can
    // drop popOver_ and tell its own delegate.
    popOver_->setDelegate(this);
    popOver_->presentPopoverFromRect(frame, *parent.view(), ui::PopoverArrowDirectionAny, true);
}

void ZPViewControllerPresenter::presentViewController(const ui::ViewControllerPtr& controller,
                                                      ui::ViewController& parent, ui::Rect popOverFrame,
                                                      Completion completion) {
    PELLAM_UI_CHECK_MAIN("presenting a screen");
    if (!onPhone()) {
        showPopover(controller, parent, popOverFrame);
        if (completion) completion();
        return;
    }
    parent.presentViewController(controller, true, std::move(completion));
}

// `animated` has no effect on either device. On a phone whose parent has no navigation controller
// nothing is pushed, yet the completion still runs.
void ZPViewControllerPresenter::pushViewController(const ui::ViewControllerPtr& controller, bool /*animated*/,
                                                   ui::ViewController& parent, ui::Rect popOverFrame,
                                                   Completion completion) {
    PELLAM_UI_CHECK_MAIN("pushing a screen");
    if (!onPhone()) {
        showPopover(controller, parent, popOverFrame);
    } else if (auto* navigation = parent.navigationController()) {
        navigation->pushViewController(controller, true);
    }
    if (completion) completion();
}

void ZPViewControllerPresenter::dismissViewController(ui::ViewController& parent, Completion completion) {
    PELLAM_UI_CHECK_MAIN("dismissing a screen");
    // popOver_ being set does not prove that a popover is on screen, since dismissing it here does
    // not clear the reference; hence the second test. With none visible the call goes to the
    // parent, on tablets as well.
    if (popOver_ && popOver_->isPopoverVisible()) {
        popOver_->dismissPopoverAnimated(true);
        if (completion) completion();
        return;
    }
    parent.dismissViewControllerAnimated(true, std::move(completion));
}

void ZPViewControllerPresenter::dismissPopOverIfVisible() {
    PELLAM_UI_CHECK_MAIN("dismissing a popover");
    if (popOver_ && popOver_->isPopoverVisible()) popOver_->dismissPopoverAnimated(true);
}

// The same popover object is presented again at the new frame, so its content screen is kept. One
// that is no longer visible is not brought back.
void ZPViewControllerPresenter::rePresentPopOverControllerFromParentViewController(ui::ViewController& parent,
                                                                                   ui::Rect popOverFrame) {
    PELLAM_UI_CHECK_MAIN("placing a popover again");
    if (popOver_ && popOver_->isPopoverVisible())
        popOver_->presentPopoverFromRect(popOverFrame, *parent.view(), ui::PopoverArrowDirectionAny, true);
}

void ZPViewControllerPresenter::replaceUnknownViewControllerWithKnownABPersonViewController(
    const ui::ViewControllerPtr& personViewController) {
    PELLAM_UI_CHECK_MAIN("replacing a person screen");
    // This comes before the null check, so a visible popover is dismissed even when no person
    // screen is given.
    if (popOver_ && popOver_->isPopoverVisible()) {
        popOver_->dismissPopoverAnimated(true);
        return;
    }
    if (!personViewController) return;
    const auto& sliding = sidebar::ZorvelSidebar::sharedManager().slidingViewController();
    // A missing sliding controller and a top screen of another kind both end as null here, and the
    // test below handles them together.
    auto* navigation =
        sliding ? dynamic_cast<ui::NavigationController*>(sliding->topViewController().get()) : nullptr;
    if (!navigation || navigation->viewControllers().empty()) {
        LOG_WARN("No navigation controller shows the person screen to replace");
        return;
    }
    // The stack is copied, its last entry exchanged and the whole set back: list, unknown person
    // becomes list, known person, so going back still leads to the list. back() needs at least one
    // entry, which the test above ensures.
    auto stack = navigation->viewControllers();
    stack.back() = personViewController;
    navigation->setViewControllers(std::move(stack), false);
}

void ZPViewControllerPresenter::popoverControllerDidDismissPopover(ui::PopoverController&) {
    // The delegate is told before the reference is dropped, so during didDismissPopOver
    // popOverController() still returns the popover that was dismissed.
    if (delegate_) delegate_->didDismissPopOver();
    popOver_.reset();
}

}  // namespace pellam::app
