/*
 * Shows the reset page and guards the reset behind an alert. A tap on the row reads what would be
 * lost, builds the alert and shows it; its answer comes back through the Confirmation delegate to
 * confirmationAnswered. Only there, and only when the answer is not Cancel, does the page pop
 * itself and start ZPAppResetter. confirmation_ is set while an answer is awaited, which keeps a
 * second alert from opening.
 */
#include "app/Settings/ZPResetAppViewController.h"

#include <utility>

#include "DataModel/ContextAccess.h"
#include "app/Common/ZPGraphicManip.h"
#include "app/Settings/ZPAppResetter.h"
#include "app/Settings/ZPResetConfirmation.h"
#include "app/Settings/ZPSettingsNavButtons.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

namespace pellam::app {

namespace {

// The reset row reads like a button: its one label across the row, centred.
ui::TableViewCellPtr makeResetButtonCell(std::weak_ptr<ui::Label>& label) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default);
    cell->setFrame({0, 0, 300, ui::TableViewCell::kDefaultHeight});
    // In the 300-point cell the label leaves 10 points on each side (10 + 280 + 10), and the
    // autoresizing mask lets it follow the cell's real size.
    auto text = std::make_shared<ui::Label>(ui::Rect{10, 0, 280, ui::TableViewCell::kDefaultHeight});
    text->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    text->setTextAlignment(ui::TextAlignment::Center);
    text->setFont(ui::Font::boldSystemFontOfSize(17));
    text->setTextColor(ui::Color::rgba8(204, 0, 0));
    text->setBackgroundColor(ui::Color::clear());
    cell->contentView().addSubview(text);
    // The caller gets a weak reference, which does not keep the label alive, so it has to be
    // locked and checked before each use.
    label = text;
    return cell;
}

}  // namespace

// The confirmation's delegate: the alert holds it weakly, the screen keeps it.
class ZPResetAppViewController::Confirmation : public ui::AlertViewDelegate {
  public:
    // Holds a plain reference to the screen, so it must not be called once the screen is
    // destroyed; the screen's destructor detaches it from a pending alert.
    explicit Confirmation(ZPResetAppViewController& screen) : screen_(screen) {}
    void clickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override {
        // The alert has two buttons, so whatever is not Cancel is Reset.
        screen_.confirmationAnswered(buttonIndex != alert.cancelButtonIndex());
    }

  private:
    ZPResetAppViewController& screen_;
};

ZPResetAppViewController::ZPResetAppViewController(std::shared_ptr<ZPAppResetDelegate> delegate)
    : ui::TableViewController(ui::TableViewStyle::Grouped), delegate_(std::move(delegate)) {}

ZPResetAppViewController::~ZPResetAppViewController() {
    // An answer that comes after the screen went finds nobody to tell.
    if (confirmation_) confirmation_->setDelegate({});
}

void ZPResetAppViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    // The row is built here once and kept, as cellForRowAtIndexPath only hands it out; before the
    // view loads, resetButtonCell_ is null.
    resetButtonCell_ = makeResetButtonCell(resetButtonLabel_);
    if (auto label = resetButtonLabel_.lock()) label->setText(localized("kReset"));
    setTitle(localized("kResetApp"));
    navigationItem().setLeftBarButtonItem(
        ZPGraphicManip::backButtonItem({this, "backButtonClicked", [this] { backButtonClicked(); }}));
    decorateSettingsNavButtons(navigationItem());
}

void ZPResetAppViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    resizeNavButtonsWithOrientation(currentSettingsOrientation());
}

void ZPResetAppViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                                                double duration) {
    ui::TableViewController::willRotateToInterfaceOrientation(orientation, duration);
    resizeNavButtonsWithOrientation(orientation);
}

void ZPResetAppViewController::resizeNavButtonsWithOrientation(ui::InterfaceOrientation orientation) {
    resizeSettingsNavButtons(navigationItem(), orientation);
}

void ZPResetAppViewController::viewDidAppear(bool animated) {
    ui::TableViewController::viewDidAppear(animated);
    ZPTracker::sharedInstance().logEvent("resetAppPageEntered", kZPSpaceIDSettings);
}

int ZPResetAppViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return section == 0 ? 1 : 0;
}

std::optional<std::string> ZPResetAppViewController::titleForHeaderInSection(ui::TableView&, int section) {
    if (section != 0) return std::nullopt;
    return localized("kResetAppDescription");
}

ui::TableViewCellPtr ZPResetAppViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                     ui::IndexPath indexPath) {
    return indexPath == ui::IndexPath{0, 0} ? resetButtonCell_ : nullptr;
}

void ZPResetAppViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    // Deselecting first keeps the row from staying highlighted under the alert and after a Cancel.
    table.deselectRowAtIndexPath(indexPath, true);
    if (indexPath == ui::IndexPath{0, 0}) resetAppButtonClicked();
}

void ZPResetAppViewController::backButtonClicked() {
    if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void ZPResetAppViewController::resetAppButtonClicked() {
    PELLAM_UI_CHECK_MAIN("the reset page");
    // An alert is already waiting for its answer, so a second tap does nothing.
    if (confirmation_) return;
    // The alert takes its delegate weakly, so the member is what keeps this object alive until the
    // answer.
    confirmationDelegate_ = std::make_shared<Confirmation>(*this);
    // The unsent mail is read anew at each tap, so the alert names what is there now and not what
    // was there when the page opened.
    confirmation_ =
        resetConfirmationAlert(unsentMailInContext(zorvel_managedObjectContext()), confirmationDelegate_);
    confirmation_->show();
}

void ZPResetAppViewController::confirmationAnswered(bool reset) {
    // Cleared for either answer, so that after a Cancel the row can ask again.
    // confirmationDelegate_ is left alone, because its clickedButtonAtIndex is still running
    // further up the call stack.
    confirmation_.reset();
    if (!reset) return;
    // Counts confirmed resets only; taps on the row that end in Cancel are not logged.
    ZPTracker::sharedInstance().logEvent("resetButtonPressed", kZPSpaceIDSettings);
    // The screen may go with the pop: what the reset needs is taken first.
    auto delegate = delegate_;
    if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(false);
    // Uses the local copy only. After the pop this object may be destroyed, so no member may be
    // touched from there on.
    ZPAppResetter::resetApp(delegate);
}

}  // namespace pellam::app
