/*
 * Connects the contacts screens to the rest of the application by handing them a table of
 * callbacks. Through it they present and dismiss modal screens on the sidebar, open the drawer,
 * get a placeholder for an empty search and start a message to a contact, without depending on
 * those parts directly.
 */
#include "app/ZPContactsScreens.h"

#include <memory>
#include <utility>

#include "Contacts/ZPContactsShell.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "app/RootViewController/ZPIPadEmptyListViewController.h"
#include "app/RootViewController/ZPTopNavigationController.h"
#include "app/ZPViewControllerPresenter.h"
#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"

namespace pellam::app {

// Main thread only. The callbacks capture nothing and look up the shared sidebar at each call, so
// they hold no screen alive.
void installContactsShell() {
    PELLAM_UI_CHECK_MAIN("the contacts screens' shell");
    ZPContactsShell::install(
        {.presentModal =
             [](ui::ViewControllerPtr controller, bool animated) {
                 sidebar::ZorvelSidebar::sharedManager().sidebarPresentModalViewController(
                     std::move(controller), animated);
             },
         .dismissModal =
             [](bool animated) {
                 sidebar::ZorvelSidebar::sharedManager().sidebarDismissModalViewControllerAnimated(animated);
             },
         .revealSidebar =
             [](ui::ViewController& screen) {
                 // The cast gives null both when the screen has no navigation controller and when
                 // it has one of another type; either way a warning is logged and no drawer opens.
                 if (auto* top = dynamic_cast<ZPTopNavigationController*>(screen.navigationController())) {
                     top->revealSidebar();
                     return;
                 }
                 LOG_WARN("the contacts list is not in the top navigation controller: no drawer to open");
             },
         .makeEmptySearchPlaceholder =
             [] {
                 return std::make_shared<ZPIPadEmptyListViewController>(
                     ZPIPadEmptyListViewController::NoContact);
             },
         .composeToContact =
             [](const ZPContactPtr& contact, std::function<void()> closed) {
                 // The screen is filled in before it is presented, and the caller's closed
                 // callback is handed on to the presenter.
                 auto compose = std::make_shared<messagecompose::ZPMessageComposeViewController>();
                 compose->setupComposeForContact(contact);
                 ZPViewControllerPresenter::presentWithNavigationContainerForViewController(
                     compose, std::move(closed));
             },
         // The tracker's own.
         .logEvent = {},
         .logScreenView = {}});
}

}  // namespace pellam::app
