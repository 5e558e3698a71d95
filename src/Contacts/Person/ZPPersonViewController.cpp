#include "Contacts/Person/ZPPersonViewController.h"

#include <utility>

#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"

namespace pellam {

using person::text;

ZPPersonViewController::ZPPersonViewController(std::shared_ptr<device::AddressBook> addressBook,
                                               std::optional<device::AddressBookPerson> person)
    : ui::TableViewController(ui::TableViewStyle::Grouped),
      addressBook_(std::move(addressBook)),
      person_(std::move(person)) {
    PELLAM_UI_CHECK_MAIN("a person screen");
    setTitle(text(kPersonInfoTitle));
}

void ZPPersonViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    updateItems();
}

void ZPPersonViewController::setAllowsEditing(bool allows) {
    allowsEditing_ = allows;
    if (isViewLoaded()) updateItems();
}

void ZPPersonViewController::updateItems() {
    auto& item = navigationItem();
    // While a write is under way: a spinner beside Done, and Done and
    // Cancel off until it is answered.
    std::vector<ui::BarButtonItemPtr> rights;
    if (allowsEditing_ && person_) rights.push_back(editButtonItem());
    editButtonItem()->setEnabled(!saving_);
    if (saving_) {
        if (!savingSpinner_) {
            savingSpinner_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
            savingSpinner_->setHidesWhenStopped(true);
            savingItem_ = ui::BarButtonItem::withCustomView(savingSpinner_);
        }
        savingSpinner_->startAnimating();
        rights.push_back(savingItem_);
    } else if (savingSpinner_) {
        savingSpinner_->stopAnimating();
    }
    item.setRightBarButtonItems(std::move(rights));
    if (isEditing()) {
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        auto cancel =
            ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
                if (auto self = std::static_pointer_cast<ZPPersonViewController>(weak.lock()))
                    self->cancelEditing();
            });
        cancel->setEnabled(!saving_);
        item.setLeftBarButtonItem(std::move(cancel));
    } else {
        item.setLeftBarButtonItem(nullptr);
    }
}

namespace {

// A row for each value, and one more at the end; `labels` gets each value's
// label, by row, so that a row typed over keeps it.
std::vector<person::ZPPersonFieldCellPtr> fieldsFor(
    const std::vector<device::AddressBookLabeledValue>& values, ZPPersonProperty property,
    ui::KeyboardType keyboard, std::vector<std::optional<std::string>>& labels) {
    std::vector<person::ZPPersonFieldCellPtr> cells;
    labels.clear();
    const std::string placeholder = person::displayLabel(std::nullopt, property);
    for (const auto& value : values) {
        cells.push_back(std::make_shared<person::ZPPersonFieldCell>(
            person::displayLabel(value.label, property), value.value, placeholder, keyboard));
        labels.push_back(value.label);
    }
    // Room for one more value, under the platform's "other".
    cells.push_back(std::make_shared<person::ZPPersonFieldCell>(device::kAddressBookOtherLabel, "",
                                                                placeholder, keyboard));
    return cells;
}

}  // namespace

void ZPPersonViewController::makeFields(const device::AddressBookPersonFields& shown) {
    // The label names the field; a placeholder would only repeat it.
    nameFields_ = {std::make_shared<person::ZPPersonFieldCell>(text(kPersonFirstName), shown.givenName, "",
                                                               ui::KeyboardType::Default),
                   std::make_shared<person::ZPPersonFieldCell>(text(kPersonLastName), shown.familyName, "",
                                                               ui::KeyboardType::Default)};
    phoneFields_ = fieldsFor(shown.phoneNumbers, ZPPersonProperty::PhoneNumber, ui::KeyboardType::PhonePad,
                             phoneLabels_);
    emailFields_ = fieldsFor(shown.emailAddresses, ZPPersonProperty::EmailAddress,
                             ui::KeyboardType::EmailAddress, emailLabels_);
}

void ZPPersonViewController::setEditing(bool editing, bool animated) {
    PELLAM_UI_CHECK_MAIN("editing a person");
    if (editing == isEditing() || saving_) return;
    if (!editing) return save();
    if (!person_ || !allowsEditing_) return;
    makeFields(person::fieldsOf(*person_));
    // The table's own editing would show delete marks on rows that are
    // fields here.
    ui::ViewController::setEditing(true, animated);
    updateItems();
    if (isViewLoaded()) tableView().reloadData();
}

void ZPPersonViewController::endEditing() {
    ui::ViewController::setEditing(false, true);
    nameFields_.clear();
    phoneFields_.clear();
    emailFields_.clear();
    updateItems();
    if (isViewLoaded()) tableView().reloadData();
}

void ZPPersonViewController::cancelEditing() {
    if (!isEditing() || saving_) return;
    endEditing();
}

void ZPPersonViewController::save() {
    if (!person_) return endEditing();
    device::AddressBookPersonFields fields{person::trimmed(nameFields_[0]->textField().text()),
                                           person::trimmed(nameFields_[1]->textField().text()),
                                           person::valuesOf(phoneFields_, phoneLabels_),
                                           person::valuesOf(emailFields_, emailLabels_)};
    // Nothing changed: nothing to write.
    if (fields == person::fieldsOf(*person_)) return endEditing();
    if (!addressBook_) return person::showSaveFailedAlert(Error{"addressBook", 0, "no address book"});
    // The card's file may be a whole address book's export: written on the
    // address book's queue, the screen showing its work meanwhile.
    showSaving(true);
    device::updatePersonInBackground(
        addressBook_, person_->recordID, *person_, fields,
        [weak = weak_from_this(), fields](Result<void> written) {
            if (auto self = std::static_pointer_cast<ZPPersonViewController>(weak.lock()))
                self->saveFinished(written, fields);
        });
}

void ZPPersonViewController::saveFinished(const Result<void>& written,
                                          const device::AddressBookPersonFields& fields) {
    PELLAM_UI_CHECK_MAIN("a person's write");
    showSaving(false);
    const std::int32_t recordID = person_->recordID;
    if (!written.ok() && written.error().code == device::kAddressBookChangedElsewhere)
        return keepChangesOnCardAsItIsNow(fields);
    if (!written.ok()) {
        // The fields stay as typed, so nothing is lost; the alert says why.
        person::showSaveFailedAlert(written.error());
        return;
    }
    // What the card holds now (its composite name may come from a full
    // name the fields do not show, a value from another program's change).
    if (auto reread = addressBook_->personWithRecordID(recordID)) {
        person_ = std::move(*reread);
    } else {
        person_ = person::personFromFields(fields, addressBook_->compositeNameFamilyFirst());
        person_->recordID = recordID;
    }
    endEditing();
}

void ZPPersonViewController::keepChangesOnCardAsItIsNow(const device::AddressBookPersonFields& fields) {
    // Nothing of the user's was written, and nothing typed is dropped.
    const auto now = addressBook_->personWithRecordID(person_->recordID);
    if (!now) {
        // Which card it was can no longer be told: the fields stay as typed
        // for the user to copy from, or to cancel.
        return person::showChangedElsewhereAlert(text(kPersonChangedElsewhereNotFoundMessage));
    }
    // Editing goes on from the card as it is now, each of the user's changes
    // made again on it: one more Done writes them.
    auto merge = device::mergePersonEdit(*now, *person_, fields);
    person_ = *now;
    makeFields(merge.fields);
    if (isViewLoaded()) tableView().reloadData();
    person::showChangedElsewhereAlert(person::changesKeptMessage(merge.conflicts));
}

void ZPPersonViewController::showSaving(bool saving) {
    saving_ = saving;
    for (const auto* cells : {&nameFields_, &phoneFields_, &emailFields_})
        for (const auto& cell : *cells) cell->textField().setEnabled(!saving);
    updateItems();
}

// ---- the table -------------------------------------------------------------------------------

int ZPPersonViewController::numberOfSectionsInTableView(ui::TableView&) {
    return 4;
}

int ZPPersonViewController::numberOfRowsInSection(ui::TableView&, int section) {
    // Postal addresses show, and stay as they are, while the rest is edited.
    if (section == kAddresses) return person_ ? static_cast<int>(person_->postalAddresses.size()) : 0;
    if (isEditing()) {
        switch (section) {
            case kName:
                return static_cast<int>(nameFields_.size());
            case kPhones:
                return static_cast<int>(phoneFields_.size());
            default:
                return static_cast<int>(emailFields_.size());
        }
    }
    switch (section) {
        case kName:
            return 1;
        case kPhones:
            return person_ ? static_cast<int>(person_->phoneNumbers.size()) : 0;
        default:
            return person_ ? static_cast<int>(person_->emailAddresses.size()) : 0;
    }
}

ui::TableViewCellPtr ZPPersonViewController::cellForRowAtIndexPath(ui::TableView&, ui::IndexPath path) {
    const auto row = static_cast<std::size_t>(path.row);
    if (path.section == kAddresses) {
        const auto& address = person_->postalAddresses.at(row);
        return person::addressCell(person::displayLabel(address.label, ZPPersonProperty::PostalAddress),
                                   address.value);
    }
    if (isEditing()) {
        const auto& cells = path.section == kName     ? nameFields_
                            : path.section == kPhones ? phoneFields_
                                                      : emailFields_;
        return cells.at(row);
    }
    if (!person_) return person::titleCell(text(kPersonNotFound), false);
    if (path.section == kName) {
        const std::string& name = person_->compositeName;
        return person::titleCell(name.empty() ? text("kContactNoNameSubstitute") : name, true);
    }
    const bool phone = path.section == kPhones;
    const auto& value = (phone ? person_->phoneNumbers : person_->emailAddresses).at(row);
    return person::valueCell(person::displayLabel(value.label, phone ? ZPPersonProperty::PhoneNumber
                                                                     : ZPPersonProperty::EmailAddress),
                             value.value);
}

std::optional<double> ZPPersonViewController::heightForRowAtIndexPath(ui::TableView& table,
                                                                      ui::IndexPath path) {
    // The table asks the first row whether rows have heights of their own.
    if (path.section != kAddresses || !person_) return table.rowHeight();
    return person::addressCellHeight(person_->postalAddresses.at(static_cast<std::size_t>(path.row)).value);
}

void ZPPersonViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath path) {
    table.deselectRowAtIndexPath(path, true);
    // A postal address offers nothing to do here (no maps).
    if (isEditing() || !person_ || !allowsActions_ || path.section == kName || path.section == kAddresses)
        return;
    const auto property =
        path.section == kPhones ? ZPPersonProperty::PhoneNumber : ZPPersonProperty::EmailAddress;
    // The screen's own copy goes out, so whatever the delegate keeps of it
    // is never the screen's.
    const device::AddressBookPerson shown = *person_;
    if (auto delegate = delegate_.lock())
        delegate->shouldPerformDefaultActionForPerson(*this, shown, property, path.row);
    // The platform's own actions (calling, its mail composer) have no
    // counterpart here: the delegate's answer has nothing more to allow.
}

}  // namespace pellam
