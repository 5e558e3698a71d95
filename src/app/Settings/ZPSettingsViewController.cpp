/*
 * Draws the settings rows held by the data source and acts on taps in them. viewDidLoad makes the
 * data source, each appearance rereads the account and redraws the table, and the table callbacks
 * look rows up by index path. A tap is logged if the row names an event, and then a screen is
 * pushed if the row has a factory and no accessory view.
 */
#include "app/Settings/ZPSettingsViewController.h"

#include "app/Common/ZPGraphicManip.h"
#include "app/Settings/ZPSettingsDataSource.h"
#include "app/Settings/ZPSettingsNavButtons.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"

namespace pellam::app {

namespace {

constexpr const char* kCellReuseIdentifier = "kZPSettingsViewControllerCellReuseIdentifier";

}  // namespace

ZPSettingsViewController::ZPSettingsViewController() : ui::TableViewController(ui::TableViewStyle::Grouped) {}

ZPSettingsViewController::~ZPSettingsViewController() = default;

void ZPSettingsViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    dataSource_ = std::make_unique<ZPSettingsDataSource>();
    setTitle(Bundle::main().localizedString("kSettingsTitle"));
    // The button gets this screen as target, with the action both as a name and as a function. It
    // has to be set before the decorating call below, which works on the navigation item's
    // buttons.
    navigationItem().setLeftBarButtonItem(ZPGraphicManip::navBarButtonItemWithIcon(
        ui::Image::imageNamed("icn-cancel"), {this, "closeSettings", [this] { closeSettings(); }}));
    decorateSettingsNavButtons(navigationItem());
}

void ZPSettingsViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    // A pushed screen may have changed who is signed in or what is stored.
    if (dataSource_) dataSource_->reloadAccount();
    // No rotation callback supplies an orientation here, so it is read from the status bar.
    // willRotateToInterfaceOrientation passes the coming one instead.
    resizeSettingsNavButtons(navigationItem(), currentSettingsOrientation());
    tableView().reloadData();
}

void ZPSettingsViewController::viewDidAppear(bool animated) {
    ui::TableViewController::viewDidAppear(animated);
    ZPTracker::sharedInstance().logScreenViewWithSpaceID(kZPSpaceIDSettings);
}

void ZPSettingsViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                                                double duration) {
    ui::TableViewController::willRotateToInterfaceOrientation(orientation, duration);
    resizeSettingsNavButtons(navigationItem(), orientation);
}

int ZPSettingsViewController::numberOfSectionsInTableView(ui::TableView&) {
    // Until viewDidLoad has made the data source, the table is simply empty.
    return dataSource_ ? dataSource_->numberOfSections() : 0;
}

int ZPSettingsViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return dataSource_ ? dataSource_->numberOfRowsInSection(section) : 0;
}

ui::TableViewCellPtr ZPSettingsViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                     ui::IndexPath indexPath) {
    const auto* row = dataSource_ ? dataSource_->cellDataForRowAtIndexPath(indexPath) : nullptr;
    if (!row) return nullptr;
    auto cell = table.dequeueReusableCellWithIdentifier(kCellReuseIdentifier);
    if (!cell)
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellReuseIdentifier);
    // A reused cell may still carry another row's arrow or switch, so both are cleared before this
    // row's own are set.
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    cell->setAccessoryView(nullptr);
    cell->textLabel().setText(row->labelText);
    if (row->accessoryView) {
        cell->setAccessoryView(row->accessoryView);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    } else {
        // The arrow depends only on the lack of an accessory view; whether the row has a factory
        // is not looked at.
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    }
    return cell;
}

void ZPSettingsViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    PELLAM_UI_CHECK_MAIN("the settings screen");
    const auto* row = dataSource_ ? dataSource_->cellDataForRowAtIndexPath(indexPath) : nullptr;
    if (!row) return;
    table.deselectRowAtIndexPath(indexPath, true);
    // Logging comes before the test below, so a row that opens nothing still has its event
    // recorded.
    if (row->trackerEvent) ZPTracker::sharedInstance().logEvent(*row->trackerEvent, row->trackerSpaceID);
    // A switch row opens nothing, even with a factory.
    if (row->accessoryView || !row->viewControllerToPush) return;
    // The factory runs only when there is a container to push on, so no screen is made just to be
    // dropped.
    if (auto* navigation = navigationController())
        navigation->pushViewController(row->viewControllerToPush(), true);
}

void ZPSettingsViewController::closeSettings() {
    PELLAM_UI_CHECK_MAIN("the settings screen");
    // The container is what was presented; dismissing from inside it asks
    // the presenter to take it away.
    if (auto* navigation = navigationController())
        navigation->dismissViewControllerAnimated(true);
    else
        dismissViewControllerAnimated(true);
}

}  // namespace pellam::app
