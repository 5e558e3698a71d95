/*
 * Passes the navigation item's buttons to the shared decorator and resizer, which do the work, and
 * reads the current orientation from the application's status bar.
 */
#include "app/Settings/ZPSettingsNavButtons.h"

#include "app/Common/ZPInterfaceOrientation.h"
#include "app/Common/ZPNavButtonResizer.h"
#include "app/Common/ZPNavigationBarDecorator.h"
#include "platform/ui/Application.h"

namespace pellam::app {

void decorateSettingsNavButtons(ui::NavigationItem& item) {
    ZPNavigationBarDecorator::sharedInstance().addEdges(item);
}

void resizeSettingsNavButtons(ui::NavigationItem& item, ui::InterfaceOrientation orientation) {
    const bool landscape = ZPIsLandscapeOrientation(orientation);
    // Either side may be empty, as the settings screen itself sets only a left button, so each one
    // is tested before resizing.
    if (item.leftBarButtonItem()) ZPNavButtonResizer::resizeNavButton(item.leftBarButtonItem(), landscape);
    if (item.rightBarButtonItem()) ZPNavButtonResizer::resizeNavButton(item.rightBarButtonItem(), landscape);
}

ui::InterfaceOrientation currentSettingsOrientation() {
    return ui::Application::sharedApplication().statusBarOrientation();
}

}  // namespace pellam::app
