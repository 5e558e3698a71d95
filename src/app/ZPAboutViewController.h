// The about page that settings pushes: the application's version, and the
// signed-in account's debug-log setting, which decides whether the logger
// writes debug lines.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"

namespace pellam::ui {
class Switch;
}

namespace pellam::app {

class ZPAboutMailViewController : public ui::TableViewController {
  public:
    explicit ZPAboutMailViewController(ui::TableViewStyle style = ui::TableViewStyle::Grouped);

    std::string className() const override { return "ZPAboutMailViewController"; }

    bool enableDebugLogs() const { return enableDebugLogs_; }
    // The account's stored value; on when nobody is signed in or it was
    // never stored.
    bool readDebugLogsState() const;
    void saveDebugLogsState(bool enabled);
    void enableDebugLogsSwitchWasTapped(ui::Switch& control);

    int numberOfRowsInSection(ui::TableView&, int section) override { return section == 0 ? 1 : 0; }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView&, ui::IndexPath) override {
        return std::nullopt;
    }

    void backButtonClicked();

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;

  private:
    bool enableDebugLogs_ = true;
};

}  // namespace pellam::app
