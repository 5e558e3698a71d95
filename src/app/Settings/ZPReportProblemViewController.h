// Report a problem: the user types a comment and sends it, with the
// application's log files when the logs switch is on, to the problem-report
// service. Make one with std::make_shared<ZPReportProblemViewController>();
// pushed from settings it goes back, presented as the root of a container
// (the sidebar's Send Feedback) its left button closes the container.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"

namespace pellam::ui {
class Switch;
class TextView;
}  // namespace pellam::ui

namespace pellam::app {

class ZPReportProblemViewController : public ui::TableViewController {
  public:
    ZPReportProblemViewController();
    ~ZPReportProblemViewController() override;

    std::string className() const override { return "ZPReportProblemViewController"; }

    // The comment of the last report that did not get through. The screen
    // has gone by the time the failure is known, so the next report screen
    // starts with it: what the user typed is not lost, and "try again" means
    // one tap. It is the user's text: a sign-out clears it. Main thread only.
    static std::string& unsentComment();

    bool includeDebugLogs() const { return includeDebugLogs_; }
    ui::TextView* userCommentTextView() const { return commentView_.get(); }

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int) override { return 1; }
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int section) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;

    // Send: submits the report, then leaves the screen.
    void doneButtonClicked();
    void closeButtonClicked();
    void backButtonClicked();
    void enableDebugLogsSwitchWasTapped(ui::Switch& control);

    // Sends the comment (and the logs when the switch is on) in the
    // background and returns at once; a failure is told to the user.
    void submitProblemReport();

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;

  private:
    bool presentedAsRoot() const;
    void resizeNavButtonsWithOrientation(ui::InterfaceOrientation orientation);

    bool includeDebugLogs_ = true;
    std::shared_ptr<ui::TextView> commentView_;
    ui::TableViewCellPtr commentCell_;
    ui::TableViewCellPtr logsCell_;
};

}  // namespace pellam::app
