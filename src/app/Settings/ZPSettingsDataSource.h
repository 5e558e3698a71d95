// The settings screen's rows as plain records, so that the screen itself
// only draws and dispatches. Section 0 holds the user's preferences (two
// account switches, notifications, signature), section 1 the system rows
// (report a problem, reset, about). Main thread only: the account is a
// record of the main-queue context.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Tracking/ZPTracker.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace pellam {
class ZPAccount;
}

namespace pellam::ui {
class Switch;
}

namespace pellam::app {

// One row. A row with an accessory view (a switch) opens nothing.
struct ZPSettingsTableViewCellData {
    using ScreenFactory = std::function<ui::ViewControllerPtr()>;

    std::string labelText;
    std::optional<std::string> trackerEvent;
    ZPSpaceID trackerSpaceID = 0;
    // Makes the screen a tap opens; empty when the row opens nothing.
    ScreenFactory viewControllerToPush;
    std::shared_ptr<ui::View> accessoryView;
};

class ZPSettingsDataSource {
  public:
    // Reads the current account, then builds the rows.
    ZPSettingsDataSource();
    ~ZPSettingsDataSource();
    ZPSettingsDataSource(const ZPSettingsDataSource&) = delete;
    ZPSettingsDataSource& operator=(const ZPSettingsDataSource&) = delete;

    // The application delegate's current account, read again.
    void reloadAccount();
    void loadCellData();
    const std::shared_ptr<ZPAccount>& account() const { return account_; }

    int numberOfSections() const { return static_cast<int>(cellData_.size()); }
    int numberOfRowsInSection(int section) const;
    // Null outside the table.
    const ZPSettingsTableViewCellData* cellDataForRowAtIndexPath(ui::IndexPath indexPath) const;

    std::shared_ptr<ui::Switch> confirmDeleteSwitch();
    std::shared_ptr<ui::Switch> confirmMarkAsSpamSwitch();
    // Feature rows the data source can make; the standard sections do not
    // hold them.
    std::shared_ptr<ui::Switch> enableFullscreenSwitch();
    std::shared_ptr<ui::Switch> enableSlideshowSwitch();

    void confirmDeleteSwitchWasTapped(ui::Switch& control);
    void confirmMarkAsSpamSwitchWasTapped(ui::Switch& control);
    void enableFullscreenSwitchWasTapped(ui::Switch& control);
    void enableSlideshowSwitchWasTapped(ui::Switch& control);

  private:
    using SwitchAction = void (ZPSettingsDataSource::*)(ui::Switch&);
    std::shared_ptr<ui::Switch> createSwitch(bool on, const char* name, SwitchAction action);
    void accountSwitchChanged(ui::Switch& control, const std::string& enabledEvent,
                              const std::string& disabledEvent, const std::string& field);
    void featureSwitchChanged(ui::Switch& control, int feature, const std::string& logLabel);

    std::shared_ptr<ZPAccount> account_;
    std::vector<std::vector<ZPSettingsTableViewCellData>> cellData_;
};

}  // namespace pellam::app
