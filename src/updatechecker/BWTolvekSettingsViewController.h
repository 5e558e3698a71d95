// The update settings: how often the update checker asks for releases and,
// when the host lets the user decide, whether device details and usage
// time go out with the request. Every choice goes straight to the manager,
// which stores it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace pellam::updatechecker {

class BWTolvekManager;

inline constexpr const char* kTolvekSettingsTitleKey = "TolvekSettingsTitle";
inline constexpr const char* kTolvekSettingsUserDataKey = "TolvekSettingsUserData";
inline constexpr const char* kTolvekSettingsUsageDataKey = "TolvekSettingsUsageData";
inline constexpr const char* kTolvekSettingsUserDataDescriptionKey = "TolvekSettingsUserDataDescription";
inline constexpr const char* kTolvekSettingsUsageDataDescriptionKey = "TolvekSettingsUsageDataDescription";
inline constexpr const char* kTolvekSectionCheckTitleKey = "TolvekSectionCheckTitle";
inline constexpr const char* kTolvekSectionCheckStartupKey = "TolvekSectionCheckStartup";
inline constexpr const char* kTolvekSectionCheckDailyKey = "TolvekSectionCheckDaily";
inline constexpr const char* kTolvekSectionCheckManuallyKey = "TolvekSectionCheckManually";

class BWTolvekSettingsViewController : public ui::ViewController,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate {
  public:
    enum class Section { UserData, UsageTime, Interval };
    static constexpr double kFooterHeight = 66;
    static constexpr double kFooterTextWidth = 285;

    // The manager outlives the screen (the shared one lives for the process).
    explicit BWTolvekSettingsViewController(BWTolvekManager& manager);
    BWTolvekSettingsViewController();
    ~BWTolvekSettingsViewController() override;
    std::string className() const override { return "BWTolvekSettingsViewController"; }

    BWTolvekManager& tolvekManager() const { return manager_; }
    // The sections shown now, from the manager's settings; the interval
    // section is always there, and last.
    std::vector<Section> sections() const;
    ui::TableView& tableView();

    void sendUserData(const ui::Switch& sender);
    void sendUsageData(const ui::Switch& sender);
    // Closes the screen where it was presented modally.
    void dismissSettings();

    unsigned supportedInterfaceOrientations() override;

    // ---- table -------------------------------------------------------------------
    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView&, int section) override;
    ui::ViewPtr viewForFooterInSection(ui::TableView&, int section) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

  protected:
    void loadView() override;

  private:
    bool isLast(int section) const { return section == static_cast<int>(sections().size()) - 1; }

    BWTolvekManager& manager_;
    std::shared_ptr<ui::TableView> table_;
};

}  // namespace pellam::updatechecker
