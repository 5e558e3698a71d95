/*
 * Shows a grouped table in which the user switches the sending of device details and usage time on
 * or off and picks how often to look for updates. The section list is worked out from the manager
 * in each table callback instead of being stored, so rows, cells, footers and selection agree as
 * long as the manager's answers hold still between reloads. Switch changes and row taps are
 * written straight to the manager. The table is handed plain pointers to the controller, set when
 * the view is built and taken back in the destructor.
 */
#include "updatechecker/BWTolvekSettingsViewController.h"

#include <algorithm>

#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "updatechecker/BWApp.h"
#include "updatechecker/BWTolvekManager.h"

namespace pellam::updatechecker {

namespace {

constexpr const char* kSwitchCell = "SwitchCell";
constexpr const char* kCheckmarkCell = "CheckmarkCell";
// Indexed by row, and the row number is also compared with the stored setting to place the
// checkmark. So this order, the mapping in didSelectRowAtIndexPath and the values of the
// kTolvekCheck constants have to agree: startup 0, daily 1, manually 2.
constexpr const char* kIntervalKeys[] = {kTolvekSectionCheckStartupKey, kTolvekSectionCheckDailyKey,
                                         kTolvekSectionCheckManuallyKey};

using ui::isPad;

}  // namespace

BWTolvekSettingsViewController::BWTolvekSettingsViewController(BWTolvekManager& manager) : manager_(manager) {
    setTitle(BWTolvekLocalize(kTolvekSettingsTitleKey));
}

BWTolvekSettingsViewController::BWTolvekSettingsViewController()
    : BWTolvekSettingsViewController(BWTolvekManager::sharedTolvekManager()) {}

// The table is shared and may outlive the controller, so both plain pointers are cleared here. If
// loadView has not run there is no table and nothing to undo.
BWTolvekSettingsViewController::~BWTolvekSettingsViewController() {
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

void BWTolvekSettingsViewController::loadView() {
    const ui::Rect screen = ui::Screen::mainScreen().applicationFrame();
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, screen.size.width, screen.size.height});
    view->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // The table takes the whole view: in the tablet's popover and in the
    // phone's sheet, whose navigation bar carries the Done button.
    table_ = std::make_shared<ui::TableView>(view->bounds(), ui::TableViewStyle::Grouped);
    table_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin |
                                ui::FlexibleTopMargin | ui::FlexibleHeight | ui::FlexibleBottomMargin);
    table_->setDataSource(this);
    table_->setDelegate(this);
    table_->setClipsToBounds(false);
    if (!isPad()) {
        view->setBackgroundColor(ui::Color::rgba8(200, 202, 204));
        table_->setBackgroundColor(ui::Color::rgba8(200, 202, 204));
    }
    view->addSubview(table_);
    setView(view);
}

// table_ is null until loadView has run; asking for view() first gets it built, and the
// dereference depends on that order.
ui::TableView& BWTolvekSettingsViewController::tableView() {
    view();
    return *table_;
}

// The switch sections come and go one by one. With usage time alone the list is UsageTime,
// Interval, so usage time has index 0 and not 1: look a section up here and do not assume a fixed
// number.
std::vector<BWTolvekSettingsViewController::Section> BWTolvekSettingsViewController::sections() const {
    std::vector<Section> out;
    if (manager_.isAllowUserToDisableSendData()) {
        if (manager_.shouldSendUserData()) out.push_back(Section::UserData);
        if (manager_.shouldSendUsageTime()) out.push_back(Section::UsageTime);
    }
    out.push_back(Section::Interval);
    return out;
}

void BWTolvekSettingsViewController::sendUserData(const ui::Switch& sender) {
    manager_.setUserAllowsSendUserData(sender.isOn());
}

void BWTolvekSettingsViewController::sendUsageData(const ui::Switch& sender) {
    manager_.setUserAllowsSendUsageTime(sender.isOn());
}

void BWTolvekSettingsViewController::dismissSettings() {
    // Inside a navigation controller it is that one which was presented, so the presenter is asked
    // of it. Without a presenter the call does nothing.
    ui::ViewController* presented = this;
    if (ui::NavigationController* nav = navigationController()) presented = nav;
    if (ui::ViewController* presenter = presented->presentingViewController())
        presenter->dismissViewControllerAnimated(true);
}

unsigned BWTolvekSettingsViewController::supportedInterfaceOrientations() {
    return isPad() ? ui::InterfaceOrientationMaskAll : ui::InterfaceOrientationMaskPortrait;
}

int BWTolvekSettingsViewController::numberOfSectionsInTableView(ui::TableView&) {
    return static_cast<int>(sections().size());
}

int BWTolvekSettingsViewController::numberOfRowsInSection(ui::TableView&, int section) {
    const auto all = sections();
    if (section < 0 || section >= static_cast<int>(all.size())) return 0;
    return all[section] == Section::Interval ? 3 : 1;
}

ui::TableViewCellPtr BWTolvekSettingsViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                           ui::IndexPath indexPath) {
    const auto all = sections();
    // at() throws for a section that has left the list, so a change in the manager's answers needs
    // a reload before cells are asked for again.
    const Section section = all.at(indexPath.section);
    if (section == Section::Interval) {
        auto cell = table.dequeueReusableCellWithIdentifier(kCheckmarkCell);
        if (!cell)
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCheckmarkCell);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
        // Keeps the index inside kIntervalKeys whatever row comes in: 5 would become 2.
        const int row = std::clamp(indexPath.row, 0, 2);
        cell->textLabel().setText(BWTolvekLocalize(kIntervalKeys[row]));
        cell->setAccessoryType(manager_.updateSetting() == row ? ui::TableViewCellAccessoryType::Checkmark
                                                               : ui::TableViewCellAccessoryType::None);
        return cell;
    }
    auto cell = table.dequeueReusableCellWithIdentifier(kSwitchCell);
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1, kSwitchCell);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // A reused cell may come from the other switch section, so it gets a new switch whose handler
    // is bound to this section's setting. A kept switch would go on writing the old one.
    auto toggle = std::make_shared<ui::Switch>();
    const bool userData = section == Section::UserData;
    cell->textLabel().setText(
        BWTolvekLocalize(userData ? kTolvekSettingsUserDataKey : kTolvekSettingsUsageDataKey));
    toggle->setOn(userData ? manager_.doesUserAllowsSendUserData() : manager_.doesUserAllowsSendUsageTime());
    toggle->addTarget(this, userData ? "sendUserData:" : "sendUsageData:", ui::ControlEventValueChanged,
                      [this, userData](ui::Control& sender) {
                          const auto& control = static_cast<const ui::Switch&>(sender);
                          if (userData)
                              sendUserData(control);
                          else
                              sendUsageData(control);
                      });
    cell->setAccessoryView(toggle);
    return cell;
}

std::optional<std::string> BWTolvekSettingsViewController::titleForHeaderInSection(ui::TableView&,
                                                                                   int section) {
    if (!isLast(section)) return std::nullopt;
    return BWTolvekLocalize(kTolvekSectionCheckTitleKey);
}

std::optional<double> BWTolvekSettingsViewController::heightForFooterInSection(ui::TableView&, int section) {
    return isLast(section) ? 0 : kFooterHeight;
}

ui::ViewPtr BWTolvekSettingsViewController::viewForFooterInSection(ui::TableView& table, int section) {
    if (isLast(section)) return nullptr;
    const auto all = sections();
    // Index 0 alone does not tell which switch it is. With both shown, section 0 is user data and
    // 1 usage time; with usage time alone, section 0 is UsageTime and the test on front() picks
    // the other text.
    const bool userData = section == 0 && all.front() == Section::UserData;
    const double width = table.bounds().size.width;
    auto footer = std::make_shared<ui::View>(ui::Rect{0, 0, width, kFooterHeight});
    footer->setAutoresizingMask(ui::FlexibleWidth);
    // The text keeps its width, centred under the rows however wide the
    // table is.
    auto label = std::make_shared<ui::Label>(
        ui::Rect{std::max(16.0, (width - kFooterTextWidth) / 2), 8, kFooterTextWidth, kFooterHeight - 16});
    // In a table 320 wide the label starts at (320 - 285) / 2 = 17.5; at 300 wide the 7.5 gives
    // way to the minimum of 16. Its height is 66 - 16 = 50, which leaves 8 points above and below.
    label->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    label->setBackgroundColor(ui::Color::clear());
    label->setNumberOfLines(3);
    label->setTextAlignment(ui::TextAlignment::Center);
    // Dark enough to read on the page grey and the tablet's grouped grey.
    label->setTextColor(ui::Color::gray(0.3));
    label->setFont(ui::Font::systemFontOfSize(13));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setText(BWTolvekLocalize(userData ? kTolvekSettingsUserDataDescriptionKey
                                             : kTolvekSettingsUsageDataDescriptionKey));
    footer->addSubview(label);
    return footer;
}

std::optional<ui::IndexPath> BWTolvekSettingsViewController::willSelectRowAtIndexPath(
    ui::TableView&, ui::IndexPath indexPath) {
    // A switch row is no choice: its switch is.
    if (!isLast(indexPath.section)) return std::nullopt;
    return indexPath;
}

void BWTolvekSettingsViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    // Only the interval rows set the interval: a tap on a switch row's body
    // changes nothing.
    if (!isLast(indexPath.section)) return;
    const int setting = indexPath.row == 0   ? kTolvekCheckOnStartup
                        : indexPath.row == 1 ? kTolvekCheckDaily
                                             : kTolvekCheckManually;
    manager_.setUpdateSetting(setting);
    // The reload compares the stored setting with each row afresh, which takes the checkmark off
    // the old row.
    table.reloadData();
}

}  // namespace pellam::updatechecker
