/*
 * Runs the problem-report screen, a two-section table holding a comment editor and a switch for
 * the logs. The table callbacks make the two cells on demand. Send copies the editor's text and
 * the switch's state into a report, hands it to sendProblemReport and leaves the screen without
 * waiting for the reply. Because the reply comes later, its handler uses only the copied comment
 * and the static unsentComment(), which a later screen's editor starts from. The look of the left
 * button and the way out both depend on presentedAsRoot().
 */
#include "app/Settings/ZPReportProblemViewController.h"

#include "Common/ZPInfoPlist.h"
#include "Common/ZPLoggingManager.h"
#include "app/Common/ZPGraphicManip.h"
#include "app/Common/ZPInterfaceOrientation.h"
#include "app/Settings/ZPReportProblemSender.h"
#include "app/Settings/ZPSettingsNavButtons.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"

namespace pellam::app {

namespace {

// The send happens after the screen has gone, so the user hears of a failure
// from an alert of its own; a report that looked sent but was lost is worse
// than none.
void tellReportFailed() {
    // The empty delegate means no object has to outlive the alert to hear its answer; OK is its
    // only button.
    auto alert =
        std::make_shared<ui::AlertView>(localized("kReportProblem"), localized("kReportProblemFailed"),
                                        std::weak_ptr<ui::AlertViewDelegate>(), localized("kOK"));
    alert->show();
}

}  // namespace

std::string& ZPReportProblemViewController::unsentComment() {
    // One string shared by every instance of the screen, made at the first call and kept until the
    // process ends. It is not written to disk, so a relaunch starts with it empty.
    static std::string comment;
    return comment;
}

ZPReportProblemViewController::ZPReportProblemViewController()
    : ui::TableViewController(ui::TableViewStyle::Grouped) {}

ZPReportProblemViewController::~ZPReportProblemViewController() = default;

// With no navigation controller, or with this screen alone on its stack, there is nothing to go
// back to. Pushed from another page the stack holds at least two controllers, so the result is
// false. viewDidLoad picks the title and left button by it, and doneButtonClicked the way to
// leave.
bool ZPReportProblemViewController::presentedAsRoot() const {
    auto* navigation = navigationController();
    return !navigation || navigation->viewControllers().size() <= 1;
}

void ZPReportProblemViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    if (presentedAsRoot()) {
        setTitle(localized("kSendFeedback"));
        navigationItem().setLeftBarButtonItem(ZPGraphicManip::navBarButtonItemWithIcon(
            ui::Image::imageNamed("icn-cancel"),
            {this, "closeButtonClicked", [this] { closeButtonClicked(); }}));
    } else {
        setTitle(localized("kReportProblem"));
        navigationItem().setLeftBarButtonItem(
            ZPGraphicManip::backButtonItem({this, "backButtonClicked", [this] { backButtonClicked(); }}));
    }
    // Send is on the right in both cases. It has to be set before decorateSettingsNavButtons,
    // which is given the finished navigation item.
    navigationItem().setRightBarButtonItem(ZPGraphicManip::navBarButtonItemWithTitle(
        localized("kSendButtonTitle"), {this, "doneButtonClicked", [this] { doneButtonClicked(); }}));
    decorateSettingsNavButtons(navigationItem());
}

void ZPReportProblemViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    // Sized on each appearance as well as on rotation, so a turn made while the screen was not
    // showing is caught up with.
    resizeNavButtonsWithOrientation(currentSettingsOrientation());
}

void ZPReportProblemViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                                                     double duration) {
    ui::TableViewController::willRotateToInterfaceOrientation(orientation, duration);
    // Uses the orientation being turned to, since the turn has not happened yet when this is
    // called.
    resizeNavButtonsWithOrientation(orientation);
}

// The shared settings sizing runs first for the whole bar. The rest overrides it for the Send
// button, and only on phones.
void ZPReportProblemViewController::resizeNavButtonsWithOrientation(ui::InterfaceOrientation orientation) {
    resizeSettingsNavButtons(navigationItem(), orientation);
    if (ui::Device::currentDevice().idiom() != ui::UserInterfaceIdiom::Phone) return;
    // The titled Send button: its own text size, wide enough for the title.
    const auto& right = navigationItem().rightBarButtonItem();
    // The cast gives null both when the item has no custom view and when that view is not a
    // button; either way the shared sizing stands.
    auto* button = right ? dynamic_cast<ui::Button*>(right->customView().get()) : nullptr;
    if (!button) return;
    const bool landscape = ZPIsLandscapeOrientation(orientation);
    button->titleLabel().setFont(ui::Font::boldSystemFontOfSize(landscape ? 10 : 13));
    // Fitting must follow the font change, because the title's width depends on the font, and must
    // come before the padding, which it would otherwise wipe out. A button fitted to 40 points
    // wide ends up 60 wide, and 44 high in portrait or 32 in landscape.
    button->sizeToFit();
    auto frame = button->frame();
    frame.size.width += 20;
    frame.size.height = landscape ? 32 : 44;
    button->setFrame(frame);
}

void ZPReportProblemViewController::viewDidAppear(bool animated) {
    ui::TableViewController::viewDidAppear(animated);
    // The editor is null until the table has asked for the comment row. If that happens after this
    // call, cellForRowAtIndexPath gives it the focus itself.
    if (commentView_) commentView_->becomeFirstResponder();
}

std::optional<std::string> ZPReportProblemViewController::titleForFooterInSection(ui::TableView&,
                                                                                  int section) {
    if (section != 0) return std::nullopt;
    return localized("kReportProblemSSLWarning");
}

std::optional<double> ZPReportProblemViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                             ui::IndexPath indexPath) {
    // The comment row's 80 points match the cell frame and the editor made in
    // cellForRowAtIndexPath (2 points down plus 78 high); change them together.
    return indexPath == ui::IndexPath{0, 0} ? 80.0 : 44.0;
}

ui::TableViewCellPtr ZPReportProblemViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                          ui::IndexPath indexPath) {
    // Both cells hold state (the text typed, the switch), so each is made
    // once and handed out again rather than reused for another row.
    if (indexPath.section == 0) {
        if (!commentCell_) {
            commentCell_ = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
            commentCell_->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            commentCell_->setFrame({0, 0, table.bounds().size.width, 80});
            const auto frame = commentCell_->frame();
            // In a table 320 points wide the editor starts at x 2 and is 296 wide, which leaves 22
            // points free on the right.
            commentView_ = std::make_shared<ui::TextView>(
                ui::Rect{frame.origin.x + 2, frame.origin.y + 2, frame.size.width - 24, 78});
            commentView_->setFont(ui::Font::systemFontOfSize(14));
            // The editor follows the row when the screen turns after it was made.
            commentView_->setAutoresizingMask(ui::FlexibleWidth);
            commentView_->setBackgroundColor(ui::Color::clear());
            commentView_->layer().setCornerRadius(8);
            // Starts with the comment of a report that failed earlier, or empty when there is
            // none. This runs only when the cell is first made, so later calls do not overwrite
            // what the user is typing.
            commentView_->setText(unsentComment());
            commentCell_->contentView().addSubview(commentView_);
            commentView_->becomeFirstResponder();
        }
        return commentCell_;
    }
    if (!logsCell_) {
        logsCell_ = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
        logsCell_->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        logsCell_->textLabel().setText(localized("kDebugLogsIncluded"));
        auto control = std::make_shared<ui::Switch>(ui::Rect{});
        control->setOn(true);
        // The member and the switch start out equal, and from then on the switch's handler keeps
        // them so. The member is also true by default, so logs go along even if this row was never
        // asked for.
        includeDebugLogs_ = true;
        control->addTarget(this, "enableDebugLogsSwitchWasTapped", ui::ControlEventValueChanged,
                           [this](ui::Control& sender) {
                               enableDebugLogsSwitchWasTapped(static_cast<ui::Switch&>(sender));
                           });
        logsCell_->setAccessoryView(control);
    }
    return logsCell_;
}

void ZPReportProblemViewController::enableDebugLogsSwitchWasTapped(ui::Switch& control) {
    includeDebugLogs_ = control.isOn();
}

void ZPReportProblemViewController::doneButtonClicked() {
    PELLAM_UI_CHECK_MAIN("the report screen");
    // The comment goes with or without the logs: the switch only decides
    // whether the logs go along.
    submitProblemReport();
    if (presentedAsRoot())
        closeButtonClicked();
    else
        backButtonClicked();
}

// Dismissing goes through the container when there is one, so the whole container closes and not
// just this page.
void ZPReportProblemViewController::closeButtonClicked() {
    if (auto* navigation = navigationController())
        navigation->dismissViewControllerAnimated(true);
    else
        dismissViewControllerAnimated(true);
}

void ZPReportProblemViewController::backButtonClicked() {
    if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void ZPReportProblemViewController::submitProblemReport() {
    PELLAM_UI_CHECK_MAIN("the report screen");
    ZPProblemReport report;
    report.comment = commentView_ ? commentView_->text() : std::string();
    report.includeLogs = includeDebugLogs_;
    // With the switch off the list of files stays empty, so no log path even reaches the sender.
    if (report.includeLogs) report.logFiles = ZPLoggingManager::sharedInstance().sortedLogFilePaths();
    report.language = Bundle::preferredLanguage().value_or("en");
    report.bundleVersion = ZPInfoPlist::bundleVersion();
    // Copied before the report is moved into the sender, as report.comment must not be relied on
    // after the move.
    std::string comment = report.comment;
    // The handler captures the comment and not the screen, which is normally gone by now. It runs
    // on the main queue, as unsentComment() requires.
    sendProblemReport(std::move(report), [comment = std::move(comment)](Result<void> sent) {
        if (sent) {
            unsentComment().clear();
            return;
        }
        // Replaces a comment kept from an earlier failure, so only the latest failed one is
        // offered again.
        unsentComment() = comment;
        tellReportFailed();
    });
}

}  // namespace pellam::app
