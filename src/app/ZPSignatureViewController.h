// The signature page that settings pushes: a switch that turns the mail
// signature on or off, saved at each tap, and an editor of its text, saved
// when the page goes and only when the text was changed since it appeared,
// so that opening the page never stores the default signature over "none".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextView.h"

namespace pellam {
class ZPAccount;
}

namespace pellam::ui {
class Switch;
}

namespace pellam::app {

class ZPSignatureViewController : public ui::TableViewController, public ui::TextViewDelegate {
  public:
    ZPSignatureViewController();
    ~ZPSignatureViewController() override;

    std::string className() const override { return "ZPSignatureViewController"; }

    // The session's account record, looked up once and then remembered;
    // null without a session.
    std::shared_ptr<ZPAccount> getCurrentAccount();
    bool enableSignature() const { return enableSignature_; }
    bool readEnableSignatureState();
    void saveEnableSignatureState(bool enabled);
    void enableSignatureSwitchWasTapped(ui::Switch& control);
    ui::TextView* userSignatureTextView() const { return textView_.get(); }
    bool editingChanged() const { return editingChanged_; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int) override { return 1; }
    std::optional<double> heightForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;

    void textViewDidChange(ui::TextView&) override;
    void textViewDidEndEditing(ui::TextView&) override;

    void backButtonClicked();

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;

  private:
    std::shared_ptr<ZPAccount> currentAccount_;
    std::shared_ptr<ui::TextView> textView_;
    bool enableSignature_ = false;
    bool editingChanged_ = false;
};

}  // namespace pellam::app
