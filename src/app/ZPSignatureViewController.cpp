/*
 * Shows two one-row sections, the signature's switch and its text editor, and writes both to the
 * account record of the current session. Each appearance clears the change flag and reads the
 * switch's state from the record, and the cells are then built from those values. The two save at
 * different moments: the switch writes through saveEnableSignatureState as it changes, while
 * typing only raises editingChanged_, which viewWillDisappear checks before it stores the text.
 * Both paths need an account from getCurrentAccount and a managed object context, and write
 * nothing when either is missing.
 */
#include "app/ZPSignatureViewController.h"

#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "app/Common/ZPGraphicManip.h"
#include "app/Settings/ZPSettingsNavButtons.h"
#include "app/Tracking/ZPTracker.h"
#include "app/ZPAppDelegate.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Font.h"
#include "platform/ui/Layer.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "session/ZSMSessionManager.h"

namespace pellam::app {

namespace {

// The caller has already changed the record; this commits the context that holds it. A failed save
// is only logged, under the name given in `field`, and the caller is not told.
void saveAccount(const std::shared_ptr<ZPAccount>& account, const std::shared_ptr<store::Context>& context,
                 std::string_view field) {
    if (auto saved = context->save(); !saved)
        LOG_ERROR("Failed to save updated account's [{}] for email address {}: {}", field,
                  account->email().value_or(""), saved.error().description);
}

}  // namespace

ZPSignatureViewController::ZPSignatureViewController()
    : ui::TableViewController(ui::TableViewStyle::Grouped) {}

// The text view was also added to a cell's content view, so it may outlive this controller; it is
// detached here so that it has no delegate to call back.
ZPSignatureViewController::~ZPSignatureViewController() {
    if (textView_) textView_->setDelegate({});
}

void ZPSignatureViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    setTitle(Bundle::main().localizedString("kSignature"));
    navigationItem().setLeftBarButtonItem(
        ZPGraphicManip::backButtonItem({this, "backButtonClicked", [this] { backButtonClicked(); }}));
    decorateSettingsNavButtons(navigationItem());
}

void ZPSignatureViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    resizeSettingsNavButtons(navigationItem(), currentSettingsOrientation());
    // Changes count from this appearance on, so the flag starts down whatever happened during an
    // earlier one.
    editingChanged_ = false;
    enableSignature_ = readEnableSignatureState();
}

void ZPSignatureViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                                                 double duration) {
    ui::TableViewController::willRotateToInterfaceOrientation(orientation, duration);
    // The turn has yet to happen, so the buttons are sized for the orientation passed in and not
    // for the current one.
    resizeSettingsNavButtons(navigationItem(), orientation);
}

void ZPSignatureViewController::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    // textView_ stays null until the editor's row is first built, so a page that never showed that
    // row has no text to store.
    if (!editingChanged_ || !textView_) return;
    auto account = getCurrentAccount();
    auto context = zorvel_managedObjectContext();
    if (!account || !context) return;
    account->setSignature(textView_->text());
    saveAccount(account, context, "signature");
    // Written once: a second disappearance without typing writes nothing.
    editingChanged_ = false;
}

// The session's user ID serves as the e-mail address that finds the record. Only a record that was
// found is remembered: after a null result the next call looks again.
std::shared_ptr<ZPAccount> ZPSignatureViewController::getCurrentAccount() {
    PELLAM_UI_CHECK_MAIN("the signature page");
    if (currentAccount_) return currentAccount_;
    // The application's own session manager when the application runs.
    auto delegate = ZPAppDelegate::sharedDelegate();
    auto session = delegate ? delegate->sessionManager().currentAccount()
                            : session::ZSMSessionManager::sharedInstance().currentAccount();
    auto context = zorvel_managedObjectContext();
    if (!session || !context) return nullptr;
    currentAccount_ = ZPAccount::zp_fetchAccountWithEmailAddress(session->userID(), context);
    return currentAccount_;
}

bool ZPSignatureViewController::readEnableSignatureState() {
    auto account = getCurrentAccount();
    // A missing account and a record whose enableSig was never set both read as off.
    return account && account->enableSig().value_or(false);
}

void ZPSignatureViewController::saveEnableSignatureState(bool enabled) {
    PELLAM_UI_CHECK_MAIN("the signature page");
    // The member and the tracking event come before the account is looked up, so they do not
    // depend on it. Turning the switch on without a session sets enableSignature_ to true and logs
    // "signatureEnabled", but stores nothing.
    enableSignature_ = enabled;
    ZPTracker::sharedInstance().logEvent(enabled ? "signatureEnabled" : "signatureDisabled",
                                         kZPSpaceIDSettings);
    auto account = getCurrentAccount();
    auto context = zorvel_managedObjectContext();
    if (!account || !context) return;
    account->setEnableSig(enabled);
    saveAccount(account, context, "enableSig");
}

void ZPSignatureViewController::enableSignatureSwitchWasTapped(ui::Switch& control) {
    saveEnableSignatureState(control.isOn());
}

std::optional<double> ZPSignatureViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                         ui::IndexPath indexPath) {
    // The editor's 130 matches the cell height set in cellForRowAtIndexPath; the text view starts
    // at 2 and is 125 high, so it ends at 127 and leaves 3 points below.
    return indexPath.section == 0 ? 44.0 : 130.0;
}

ui::TableViewCellPtr ZPSignatureViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                      ui::IndexPath indexPath) {
    if (indexPath.section == 0) {
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        cell->textLabel().setText(Bundle::main().localizedString("kEnableSignature"));
        // A reused cell gets a new switch too, so what it shows comes from enableSignature_ and
        // not from the cell's earlier use.
        auto control = std::make_shared<ui::Switch>(ui::Rect{});
        control->setOn(enableSignature_);
        control->addTarget(this, "enableSignatureSwitchWasTapped", ui::ControlEventValueChanged,
                           [this](ui::Control& sender) {
                               enableSignatureSwitchWasTapped(static_cast<ui::Switch&>(sender));
                           });
        cell->setAccessoryView(control);
        return cell;
    }
    // The editor's cell is never reused: it holds the text being typed.
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setFrame({0, 0, table.bounds().size.width, 130});
    // If the row is built again, the editor it replaces must stop reporting here: its typing would
    // raise the flag for text that textView_ no longer holds.
    if (textView_) textView_->setDelegate({});
    const auto frame = cell->frame();
    // The size comes from the cell's frame, which is why that is set first. In a table 320 wide
    // the editor is 296 wide, from 2 to 298, which leaves 22 free on the right.
    textView_ = std::make_shared<ui::TextView>(
        ui::Rect{frame.origin.x + 2, frame.origin.y + 2, frame.size.width - 24, 125});
    textView_->setFont(ui::Font::systemFontOfSize(14));
    // The editor follows the row when the screen turns after it was made.
    textView_->setAutoresizingMask(ui::FlexibleWidth);
    textView_->setBackgroundColor(ui::Color::clear());
    textView_->layer().setCornerRadius(8);
    // shared_from_this needs the controller to be owned by a shared_ptr by the time the table asks
    // for this row.
    textView_->setDelegate(std::shared_ptr<ui::TextViewDelegate>(
        std::static_pointer_cast<ZPSignatureViewController>(ui::ViewController::shared_from_this())));
    if (auto account = getCurrentAccount()) textView_->setText(account->getAccountSignature());
    cell->contentView().addSubview(textView_);
    textView_->becomeFirstResponder();
    return cell;
}

void ZPSignatureViewController::textViewDidChange(ui::TextView&) {
    // The flag records that a change happened, not that the text differs: typing a letter and
    // deleting it again still leads to a save.
    editingChanged_ = true;
}

void ZPSignatureViewController::textViewDidEndEditing(ui::TextView&) {
    // The flag stays up here, because the text itself is stored only in viewWillDisappear.
    if (editingChanged_) ZPTracker::sharedInstance().logEvent("signatureBody", kZPSpaceIDSettings);
}

void ZPSignatureViewController::backButtonClicked() {
    // Popping makes the page disappear, and that is what saves the typed text; nothing needs
    // saving here.
    if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

}  // namespace pellam::app
