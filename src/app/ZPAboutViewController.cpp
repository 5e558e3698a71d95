/*
 * Shows the version in a one-row table and loads and saves the debug-log setting. The setting
 * lives in two places: the account record, written through the managed object context, and
 * enableDebugLogs_, the page's copy, which is read again each time the page appears. The account
 * is looked up afresh for every read and save, so signing out in between is handled.
 */
#include "app/ZPAboutViewController.h"

#include "Common/ZPInfoPlist.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "app/Common/ZPGraphicManip.h"
#include "app/Settings/ZPSettingsNavButtons.h"
#include "app/ZPAppDelegate.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Label.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"

namespace pellam::app {

namespace {

// Null when the application's delegate is not a ZPAppDelegate or nobody is signed in, so callers
// must test the result.
std::shared_ptr<ZPAccount> signedInAccount() {
    auto delegate = ZPAppDelegate::sharedDelegate();
    return delegate ? delegate->currentAccount() : nullptr;
}

}  // namespace

ZPAboutMailViewController::ZPAboutMailViewController(ui::TableViewStyle style)
    : ui::TableViewController(style) {}

void ZPAboutMailViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    setTitle(Bundle::main().localizedString("kAboutMail"));
    navigationItem().setLeftBarButtonItem(
        ZPGraphicManip::backButtonItem({this, "backButtonClicked", [this] { backButtonClicked(); }}));
    decorateSettingsNavButtons(navigationItem());
}

void ZPAboutMailViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    resizeSettingsNavButtons(navigationItem(), currentSettingsOrientation());
    enableDebugLogs_ = readDebugLogsState();
}

void ZPAboutMailViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                                                 double duration) {
    ui::TableViewController::willRotateToInterfaceOrientation(orientation, duration);
    // Uses the orientation being turned to, not the current one that viewWillAppear asks for.
    resizeSettingsNavButtons(navigationItem(), orientation);
}

ui::TableViewCellPtr ZPAboutMailViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                      ui::IndexPath indexPath) {
    // Matches numberOfRowsInSection, which gives section 0 a single row; any other path gets no
    // cell.
    if (indexPath != ui::IndexPath{0, 0}) return nullptr;
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    // A new cell takes the same identifier as the lookup above, so it can be reused later.
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->textLabel().setText(Bundle::main().localizedString("kAppVersion"));
    auto version = std::make_shared<ui::Label>(ui::Rect{});
    version->setBackgroundColor(ui::Color::clear());
    version->setTextColor(ui::Color::rgba8(128, 128, 128));
    version->setText(ZPInfoPlist::bundleShortVersion());
    // Must follow setText: the label starts with an empty rectangle and takes its size from its
    // text.
    version->sizeToFit();
    cell->setAccessoryView(version);
    return cell;
}

bool ZPAboutMailViewController::readDebugLogsState() const {
    auto account = signedInAccount();
    if (!account) return true;
    // Only a stored false turns the setting off.
    return account->enableDebuggingLog().value_or(true);
}

void ZPAboutMailViewController::saveDebugLogsState(bool enabled) {
    PELLAM_UI_CHECK_MAIN("the about page");
    // Set before the early return, so the page's copy changes even when there is nowhere to store
    // it. The next viewWillAppear then replaces it with what readDebugLogsState finds.
    enableDebugLogs_ = enabled;
    auto account = signedInAccount();
    auto context = zorvel_managedObjectContext();
    if (!account || !context) return;
    account->setEnableDebuggingLog(enabled);
    // A failed save is logged and not undone here: the record and the page's copy keep the new
    // value.
    if (auto saved = context->save(); !saved)
        LOG_ERROR("Failed to save updated account's [enableDebuggingLog] for email address {}: {}",
                  account->email().value_or(""), saved.error().description);
}

void ZPAboutMailViewController::enableDebugLogsSwitchWasTapped(ui::Switch& control) {
    saveDebugLogsState(control.isOn());
}

void ZPAboutMailViewController::backButtonClicked() {
    // Does nothing when the page is not inside a navigation controller.
    if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

}  // namespace pellam::app
