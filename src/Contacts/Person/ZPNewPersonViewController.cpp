/*
 * Runs a two-section form whose cells are made up front and themselves hold what is typed. Each
 * edit re-evaluates the Done button; Done waits for the address book's access decision, then the
 * save reads the cells, writes the card and reads it back. Saving and cancelling both end in
 * complete(), which sets the flag that turns later calls into no-ops and tells the delegate. A
 * failed write leaves that flag unset, so the user can try again.
 */
#include "Contacts/Person/ZPNewPersonViewController.h"

#include <utility>

#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"

namespace pellam {

using person::text;

ZPNewPersonViewController::ZPNewPersonViewController(std::shared_ptr<device::AddressBook> addressBook)
    : ui::TableViewController(ui::TableViewStyle::Grouped), addressBook_(std::move(addressBook)) {
    PELLAM_UI_CHECK_MAIN("a new-person screen");
    setTitle(text(kPersonNewContactTitle));
    // save() reads these by position: index 0 is the first name, index 1 the last name.
    nameFields_ = {makeField(text(kPersonFirstName), ui::KeyboardType::Default),
                   makeField(text(kPersonLastName), ui::KeyboardType::Default)};
    emailFields_ = {makeField(person::displayLabel(std::nullopt, ZPPersonProperty::EmailAddress),
                              ui::KeyboardType::EmailAddress)};
    addEmailRow_ = person::actionCell(text(kPersonAddEmailAddress));
}

void ZPNewPersonViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    // The screen owns the buttons, so handlers holding it strongly would form a cycle and keep it
    // alive. The weak pointer is taken here because it would still be empty in the constructor.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<ZPNewPersonViewController>(weak.lock()); };
    cancelItem_ =
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [self](ui::BarButtonItem&) {
            if (auto screen = self()) screen->cancel();
        });
    doneItem_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, [self](ui::BarButtonItem&) {
        if (auto screen = self()) screen->done();
    });
    navigationItem().setLeftBarButtonItem(cancelItem_);
    navigationItem().setRightBarButtonItem(doneItem_);
    updateDone();
}

person::ZPPersonFieldCellPtr ZPNewPersonViewController::makeField(const std::string& label,
                                                                  ui::KeyboardType keyboard) {
    // The label names the field; a placeholder would only repeat it.
    auto cell = std::make_shared<person::ZPPersonFieldCell>(label, "", "", keyboard);
    cell->textField().addTarget(this, "textChanged:", ui::ControlEventEditingChanged,
                                [this](ui::Control&) { updateDone(); });
    return cell;
}

bool ZPNewPersonViewController::somethingTyped() const {
    // Judged after trimming, as save() trims the names too: a field that trims to nothing does not
    // enable Done.
    for (const auto* cells : {&nameFields_, &emailFields_})
        for (const auto& cell : *cells)
            if (!person::trimmed(cell->textField().text()).empty()) return true;
    return false;
}

void ZPNewPersonViewController::updateDone() {
    // The button is null until viewDidLoad() makes it; the call at the end of that method catches
    // up with earlier edits.
    if (doneItem_) doneItem_->setEnabled(somethingTyped());
}

void ZPNewPersonViewController::addEmailAddressRow() {
    emailFields_.push_back(makeField(person::displayLabel(std::nullopt, ZPPersonProperty::EmailAddress),
                                     ui::KeyboardType::EmailAddress));
    if (isViewLoaded()) tableView().reloadData();
}

void ZPNewPersonViewController::done() {
    PELLAM_UI_CHECK_MAIN("saving a new person");
    if (completed_ || !somethingTyped()) return;
    person::whenAccessDecided(addressBook_, [weak = weak_from_this()] {
        if (auto self = std::static_pointer_cast<ZPNewPersonViewController>(weak.lock())) self->save();
    });
}

void ZPNewPersonViewController::save() {
    // Checked again because Cancel, or another Done whose callback ran first, may have completed
    // the screen since done() looked.
    if (completed_) return;
    device::AddressBookPersonFields fields{person::trimmed(nameFields_[0]->textField().text()),
                                           person::trimmed(nameFields_[1]->textField().text()),
                                           {},
                                           person::valuesOf(emailFields_, {})};
    if (!addressBook_) return person::showSaveFailedAlert(Error{"addressBook", 0, "no address book"});
    auto added = addressBook_->addPerson(fields);
    if (!added.ok()) return person::showSaveFailedAlert(added.error());
    std::optional<device::AddressBookPerson> saved = addressBook_->personWithRecordID(added.value());
    // The card is already written here, so a failed read-back must not pass for a failed save: a
    // retry would add a second card. The person is rebuilt from the typed fields under the new
    // record's ID instead.
    if (!saved) {
        saved = person::personFromFields(fields, addressBook_->compositeNameFamilyFirst());
        saved->recordID = added.value();
    }
    complete(saved);
}

void ZPNewPersonViewController::cancel() {
    PELLAM_UI_CHECK_MAIN("cancelling a new person");
    if (completed_) return;
    complete(std::nullopt);
}

void ZPNewPersonViewController::complete(const std::optional<device::AddressBookPerson>& person) {
    // Once: a second tap while the owner dismisses the screen tells nothing.
    completed_ = true;
    // The flag is already set, so a done() or cancel() made from inside this call returns early.
    if (auto delegate = delegate_.lock()) delegate->didCompleteWithNewPerson(*this, person);
}

// ---- the table -------------------------------------------------------------------------------

int ZPNewPersonViewController::numberOfRowsInSection(ui::TableView&, int section) {
    // The extra row is the add-address action: two addresses give three rows, with the action at
    // row 2.
    return section == 0 ? static_cast<int>(nameFields_.size()) : static_cast<int>(emailFields_.size()) + 1;
}

ui::TableViewCellPtr ZPNewPersonViewController::cellForRowAtIndexPath(ui::TableView&, ui::IndexPath path) {
    const auto row = static_cast<std::size_t>(path.row);
    if (path.section == 0) return nameFields_.at(row);
    return row < emailFields_.size() ? emailFields_[row] : addEmailRow_;
}

void ZPNewPersonViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath path) {
    table.deselectRowAtIndexPath(path, true);
    // With two addresses, tapping row 2 turns it into an empty address field and moves the action
    // to row 3.
    if (path.section == 1 && static_cast<std::size_t>(path.row) == emailFields_.size()) addEmailAddressRow();
}

}  // namespace pellam
