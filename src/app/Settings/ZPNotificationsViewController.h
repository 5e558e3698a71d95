// The notifications page that settings pushes: an empty table whose one
// section header tells the user where notifications are set up.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/TableViewController.h"

namespace pellam::app {

class ZPNotificationsViewController : public ui::TableViewController {
  public:
    ZPNotificationsViewController();

    std::string className() const override { return "ZPNotificationsViewController"; }

    int numberOfRowsInSection(ui::TableView&, int) override { return 0; }
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;

    void backButtonClicked();

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
};

}  // namespace pellam::app
