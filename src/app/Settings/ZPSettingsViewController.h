// The settings screen: two switches that change the signed-in account's
// settings and rows that open the notifications, signature, report, reset
// and about screens. The sidebar presents it inside a navigation container
// (make one with std::make_shared<ZPSettingsViewController>()); its cancel
// button dismisses that container.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"

namespace pellam::app {

class ZPSettingsDataSource;

class ZPSettingsViewController : public ui::TableViewController {
  public:
    ZPSettingsViewController();
    ~ZPSettingsViewController() override;

    std::string className() const override { return "ZPSettingsViewController"; }

    // Made when the view loads; null before.
    ZPSettingsDataSource* settingsDataSource() const { return dataSource_.get(); }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;

    // The cancel button's action: dismisses the modal container.
    void closeSettings();

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;

  private:
    std::unique_ptr<ZPSettingsDataSource> dataSource_;
};

}  // namespace pellam::app
