// The settings' reset page: one grouped row that resets the application.
// Because a reset also erases what exists only on this device (unsent mail
// in the Outbox, unsaved drafts, triage changes not pushed yet), the row
// first asks the user to confirm, naming those messages and drafts; only
// the confirmation's reset button starts the reset.
#pragma once

#include <memory>

#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"

namespace pellam::app {

class ZPAppResetDelegate;

class ZPResetAppViewController : public ui::TableViewController {
  public:
    explicit ZPResetAppViewController(std::shared_ptr<ZPAppResetDelegate> delegate);
    ~ZPResetAppViewController() override;

    std::string className() const override { return "ZPResetAppViewController"; }

    // The outlets.
    const ui::TableViewCellPtr& resetButtonCell() const { return resetButtonCell_; }
    ui::Label* resetButtonLabel() const { return resetButtonLabel_.lock().get(); }

    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;

    void backButtonClicked();
    // Phones: the bar buttons take the smaller size while the interface
    // lies on its side.
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
    void resizeNavButtonsWithOrientation(ui::InterfaceOrientation orientation);
    // Asks first; the reset itself starts from the confirmation.
    void resetAppButtonClicked();
    // The confirmation on screen, while it is.
    const std::shared_ptr<ui::AlertView>& confirmationAlert() const { return confirmation_; }

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

  private:
    class Confirmation;
    void confirmationAnswered(bool reset);

    std::shared_ptr<ZPAppResetDelegate> delegate_;
    ui::TableViewCellPtr resetButtonCell_;
    std::weak_ptr<ui::Label> resetButtonLabel_;
    std::shared_ptr<ui::AlertView> confirmation_;
    std::shared_ptr<Confirmation> confirmationDelegate_;
};

}  // namespace pellam::app
