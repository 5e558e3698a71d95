/*
 * Sets up the notifications page's title and back button when it loads, then fits the navigation
 * buttons to the orientation on each appearance and ahead of each rotation.
 */
#include "app/Settings/ZPNotificationsViewController.h"

#include "app/Common/ZPGraphicManip.h"
#include "app/Settings/ZPSettingsNavButtons.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

namespace pellam::app {

ZPNotificationsViewController::ZPNotificationsViewController()
    : ui::TableViewController(ui::TableViewStyle::Grouped) {}

void ZPNotificationsViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    setTitle(Bundle::main().localizedString("kNotifications"));
    // The back button goes in first, so it is already on the navigation item handed to the
    // decorating call.
    navigationItem().setLeftBarButtonItem(
        ZPGraphicManip::backButtonItem({this, "backButtonClicked", [this] { backButtonClicked(); }}));
    decorateSettingsNavButtons(navigationItem());
}

void ZPNotificationsViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    // The orientation is read afresh, as it may have changed since the page was last on screen.
    resizeSettingsNavButtons(navigationItem(), currentSettingsOrientation());
}

void ZPNotificationsViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                                                     double duration) {
    ui::TableViewController::willRotateToInterfaceOrientation(orientation, duration);
    // Uses the orientation being rotated to, since the current one is still the old one at this
    // point.
    resizeSettingsNavButtons(navigationItem(), orientation);
}

std::optional<std::string> ZPNotificationsViewController::titleForHeaderInSection(ui::TableView&,
                                                                                  int section) {
    // Section 0 alone has a header; no value means no title.
    if (section != 0) return std::nullopt;
    return Bundle::main().localizedString("kNotificationsInstructions");
}

void ZPNotificationsViewController::backButtonClicked() {
    // Outside a navigation stack there is nothing to pop, and the tap does nothing.
    if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

}  // namespace pellam::app
