/*
 * Supplies the rows of the settings table and handles its switches. The account is looked up
 * first, then the rows are built in two sections, each row carrying either a switch or a factory
 * for the screen it opens. A changed switch writes to the account and saves the main context;
 * feature switches also go through the shared ZPFeatureFlag holder. The switches take their state
 * from the account when they are made, so a change of account needs reloadAccount and then
 * loadCellData.
 */
#include "app/Settings/ZPSettingsDataSource.h"

#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "app/Common/ZPFeatureFlag.h"
#include "app/Settings/ZPNotificationsViewController.h"
#include "app/Settings/ZPReportProblemViewController.h"
#include "app/Settings/ZPResetAppViewController.h"
#include "app/ZPAboutViewController.h"
#include "app/ZPAppDelegate.h"
#include "app/ZPSignatureViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Switch.h"

namespace pellam::app {

namespace {

// Makes a row that opens a screen. The factory is only stored here, so the screen is not created
// until the factory is called.
ZPSettingsTableViewCellData opens(std::string_view key, std::optional<std::string> event,
                                  ZPSettingsTableViewCellData::ScreenFactory screen) {
    ZPSettingsTableViewCellData row;
    row.labelText = localized(key);
    row.trackerEvent = std::move(event);
    // The space is filled in only along with an event, so a row without an event carries no
    // tracking data at all.
    if (row.trackerEvent) row.trackerSpaceID = kZPSpaceIDSettings;
    row.viewControllerToPush = std::move(screen);
    return row;
}

// Makes a row whose control does the work: it has no screen to push and no event of its own, as
// the switch handlers do the logging.
ZPSettingsTableViewCellData switchRow(std::string_view key, std::shared_ptr<ui::View> control) {
    ZPSettingsTableViewCellData row;
    row.labelText = localized(key);
    row.accessoryView = std::move(control);
    return row;
}

}  // namespace

ZPSettingsDataSource::ZPSettingsDataSource() {
    // Must come before loadCellData, which reads account_ to set the switches; the other way round
    // they would all start off.
    reloadAccount();
    loadCellData();
}

ZPSettingsDataSource::~ZPSettingsDataSource() = default;

void ZPSettingsDataSource::reloadAccount() {
    PELLAM_UI_CHECK_MAIN("the settings' data source");
    auto delegate = ZPAppDelegate::sharedDelegate();
    // Without an application delegate the account is null. The account switches then show off, and
    // taps on them store nothing.
    account_ = delegate ? delegate->currentAccount() : nullptr;
}

// Builds everything anew, with new switches, and replaces the old rows. Section 0 holds the
// preferences and section 1 the system rows.
void ZPSettingsDataSource::loadCellData() {
    std::vector<ZPSettingsTableViewCellData> preferences;
    preferences.push_back(switchRow("kConfirmDelete", confirmDeleteSwitch()));
    preferences.push_back(switchRow("kConfirmSpam", confirmMarkAsSpamSwitch()));
    preferences.push_back(opens("kNotifications", "notificationsInstructions",
                                [] { return std::make_shared<ZPNotificationsViewController>(); }));
    preferences.push_back(
        opens("kSignature", "signature", [] { return std::make_shared<ZPSignatureViewController>(); }));

    std::vector<ZPSettingsTableViewCellData> system;
    system.push_back(opens("kReportProblem", "reportProblem",
                           [] { return std::make_shared<ZPReportProblemViewController>(); }));
    // The reset row passes no event; the page it opens logs one itself when it appears. The
    // application delegate is fetched when the screen is made, not when the row is built.
    system.push_back(opens("kResetApp", std::nullopt, [] {
        return std::make_shared<ZPResetAppViewController>(ZPAppDelegate::sharedDelegate());
    }));
    system.push_back(
        opens("kAboutMail", "aboutMail", [] { return std::make_shared<ZPAboutMailViewController>(); }));

    // Replacing the rows makes pointers handed out earlier by cellDataForRowAtIndexPath invalid.
    cellData_ = {std::move(preferences), std::move(system)};
}

int ZPSettingsDataSource::numberOfRowsInSection(int section) const {
    // A section out of range has no rows, which cellDataForRowAtIndexPath relies on for its own
    // check.
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(cellData_[static_cast<std::size_t>(section)].size());
}

const ZPSettingsTableViewCellData* ZPSettingsDataSource::cellDataForRowAtIndexPath(
    ui::IndexPath indexPath) const {
    // A bad section needs no test of its own: it has 0 rows, so any row fails here. In section 1,
    // with three rows, rows 0 to 2 pass and row 3 gives null.
    if (indexPath.row < 0 || indexPath.row >= numberOfRowsInSection(indexPath.section)) return nullptr;
    // Points into cellData_, so it holds only until the next loadCellData or the end of this
    // object; callers should not keep it.
    return &cellData_[static_cast<std::size_t>(indexPath.section)][static_cast<std::size_t>(indexPath.row)];
}

std::shared_ptr<ui::Switch> ZPSettingsDataSource::createSwitch(bool on, const char* name,
                                                               SwitchAction action) {
    auto control = std::make_shared<ui::Switch>(ui::Rect{});
    // The starting state is set before the handler is attached, so setting it up cannot be taken
    // for a tap, logged and saved.
    control->setOn(on);
    // The handler calls the given member function through a plain this, so it must not run after
    // the data source is gone.
    control->addTarget(this, name, ui::ControlEventValueChanged, [this, action](ui::Control& sender) {
        (this->*action)(static_cast<ui::Switch&>(sender));
    });
    return control;
}

std::shared_ptr<ui::Switch> ZPSettingsDataSource::confirmDeleteSwitch() {
    // Off when there is no account or when the account has no value for this setting.
    return createSwitch(account_ && account_->confirmDelete().value_or(false), "confirmDeleteSwitchWasTapped",
                        &ZPSettingsDataSource::confirmDeleteSwitchWasTapped);
}

std::shared_ptr<ui::Switch> ZPSettingsDataSource::confirmMarkAsSpamSwitch() {
    return createSwitch(account_ && account_->confirmMarkAsSpam().value_or(false),
                        "confirmMarkAsSpamSwitchWasTapped",
                        &ZPSettingsDataSource::confirmMarkAsSpamSwitchWasTapped);
}

std::shared_ptr<ui::Switch> ZPSettingsDataSource::enableFullscreenSwitch() {
    // The starting state comes from the shared flag holder and not from the account, the same
    // place featureSwitchChanged updates first.
    return createSwitch(ZPFeatureFlag::sharedInstance().featureEnabled(ZPFeatureFullScreenReading),
                        "enableFullscreenSwitchWasTapped",
                        &ZPSettingsDataSource::enableFullscreenSwitchWasTapped);
}

std::shared_ptr<ui::Switch> ZPSettingsDataSource::enableSlideshowSwitch() {
    return createSwitch(ZPFeatureFlag::sharedInstance().featureEnabled(ZPFeatureAttachmentSlideShow),
                        "enableSlideshowSwitchWasTapped",
                        &ZPSettingsDataSource::enableSlideshowSwitchWasTapped);
}

void ZPSettingsDataSource::confirmDeleteSwitchWasTapped(ui::Switch& control) {
    // The last argument names the account field to set, so it must match the property that
    // confirmDeleteSwitch reads.
    accountSwitchChanged(control, "confirmDeleteEnabled", "confirmDeleteDisabled", "confirmDelete");
}

void ZPSettingsDataSource::confirmMarkAsSpamSwitchWasTapped(ui::Switch& control) {
    accountSwitchChanged(control, "confirmSpamEnabled", "confirmSpamDisabled", "confirmMarkAsSpam");
}

void ZPSettingsDataSource::enableFullscreenSwitchWasTapped(ui::Switch& control) {
    featureSwitchChanged(control, ZPFeatureFullScreenReading, "enableFullscreen");
}

void ZPSettingsDataSource::enableSlideshowSwitchWasTapped(ui::Switch& control) {
    featureSwitchChanged(control, ZPFeatureAttachmentSlideShow, "enableSlideshow");
}

// Common path for the switches that store a yes or no on the account: log the event, set the
// field, save.
void ZPSettingsDataSource::accountSwitchChanged(ui::Switch& control, const std::string& enabledEvent,
                                                const std::string& disabledEvent, const std::string& field) {
    PELLAM_UI_CHECK_MAIN("a settings switch");
    const bool on = control.isOn();
    // Logged before the account is checked, so the tap is counted even when there is nowhere to
    // store the choice.
    ZPTracker::sharedInstance().logEvent(on ? enabledEvent : disabledEvent, kZPSpaceIDSettings);
    auto context = zorvel_managedObjectContext();
    if (!account_ || !context) return;
    (void)account_->setBool(field, on);
    // A failed save is only logged; the switch stays where the user put it.
    if (auto saved = context->save(); !saved)
        LOG_ERROR("Failed to save updated account's [{}] for email address {}: {}", field,
                  account_->email().value_or(""), saved.error().description);
}

// Common path for the feature switches. With no account or no context it returns before touching
// the holder, so the running application and the stored account do not drift apart.
void ZPSettingsDataSource::featureSwitchChanged(ui::Switch& control, int feature,
                                                const std::string& logLabel) {
    PELLAM_UI_CHECK_MAIN("a feature switch");
    auto context = zorvel_managedObjectContext();
    if (!account_ || !context) return;
    // The bit follows the switch, and the holder keeps the rest of its mask:
    // flipping the bit, or taking the account's mask over the holder's, let a
    // second tap or a feature changed elsewhere undo what the switch shows.
    auto& flags = ZPFeatureFlag::sharedInstance();
    if (control.isOn())
        flags.enableFeature(feature);
    else
        flags.disableFeature(feature);
    // Written after the holder has changed, and as the whole mask. If the holder has 1 and the
    // switch turns on a feature whose bit is 4, the account gets 5, so the feature that was
    // already on stays on.
    account_->setFeatureFlags(flags.featureFlags());
    if (auto saved = context->save(); !saved)
        LOG_ERROR("Failed to save updated account's [{}] for email address {}: {}", logLabel,
                  account_->email().value_or(""), saved.error().description);
}

}  // namespace pellam::app
