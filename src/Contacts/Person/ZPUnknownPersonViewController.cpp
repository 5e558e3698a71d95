/*
 * Shows a prefilled person in a grouped table and saves it to the address book, either as a new
 * card or merged into a card the user picks. One table serves both modes: picking_ decides the
 * sections, rows and taps, and reload() brings title, bar button and table in line with it, so it
 * is called after each mode change. Both ways of saving wait for the access decision and end in
 * resolve(), which reads the card back and tells the delegate. Work that finishes later reaches
 * the screen through a weak reference, so a screen closed meanwhile is not touched.
 */
#include "Contacts/Person/ZPUnknownPersonViewController.h"

#include <utility>

#include "Common/TextUtilities.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"

namespace pellam {

using person::text;

// The member addressBook_ is declared before person_, so it is already filled when person_ is
// built from it; the parameter has been moved from by then and must not be used. Without an
// address book the name is composed with the family name not first.
ZPUnknownPersonViewController::ZPUnknownPersonViewController(std::shared_ptr<device::AddressBook> addressBook,
                                                             device::AddressBookPersonFields person)
    : ui::TableViewController(ui::TableViewStyle::Grouped),
      addressBook_(std::move(addressBook)),
      person_(person::personFromFields(person, addressBook_ && addressBook_->compositeNameFamilyFirst())) {
    PELLAM_UI_CHECK_MAIN("an unknown-person screen");
    setTitle(text(kPersonInfoTitle));
}

void ZPUnknownPersonViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    reload();
}

void ZPUnknownPersonViewController::setAllowsAddingToAddressBook(bool allows) {
    allowsAdding_ = allows;
    // The list of people serves only adding, so withdrawing the permission also leaves picking
    // mode.
    if (!allows) picking_ = false;
    if (isViewLoaded()) reload();
}

// May run before the view is loaded: then only the navigation item and title change, and
// viewDidLoad() calls it again for the table.
void ZPUnknownPersonViewController::reload() {
    auto& item = navigationItem();
    if (picking_) {
        setTitle(text(kPersonChooseContactTitle));
        // The button's action holds the screen weakly, because the screen's own navigation item
        // keeps the button: a strong capture would keep both alive for good.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        item.setLeftBarButtonItem(
            ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
                if (auto self = std::static_pointer_cast<ZPUnknownPersonViewController>(weak.lock()))
                    self->cancelPicking();
            }));
        // Cancel stands in for the back button while picking; the other branch undoes both
        // settings.
        item.setHidesBackButton(true);
    } else {
        setTitle(text(kPersonInfoTitle));
        item.setLeftBarButtonItem(nullptr);
        item.setHidesBackButton(false);
    }
    if (isViewLoaded()) tableView().reloadData();
}

void ZPUnknownPersonViewController::createNewContact() {
    PELLAM_UI_CHECK_MAIN("creating a contact");
    // Hiding the table's rows is not enough, as this method is public and can be called without a
    // tap.
    if (!allowsAdding_) return;
    person::whenAccessDecided(addressBook_, [weak = weak_from_this()] {
        if (auto self = std::static_pointer_cast<ZPUnknownPersonViewController>(weak.lock()))
            self->writeNewContact();
    });
}

void ZPUnknownPersonViewController::writeNewContact() {
    // The composite name is not among the fields: only the two name parts, phone numbers and
    // addresses are written.
    const device::AddressBookPersonFields fields{person_.givenName, person_.familyName, person_.phoneNumbers,
                                                 person_.emailAddresses};
    // Returning here also guards resolve(), which uses addressBook_ without a check of its own.
    if (!addressBook_) return person::showSaveFailedAlert(Error{"addressBook", 0, "no address book"});
    auto added = addressBook_->addPerson(fields);
    if (!added.ok()) return person::showSaveFailedAlert(added.error());
    resolve(added.value(), fields);
}

void ZPUnknownPersonViewController::addToExistingContact() {
    PELLAM_UI_CHECK_MAIN("adding to a contact");
    if (!allowsAdding_) return;
    person::whenAccessDecided(addressBook_, [weak = weak_from_this()] {
        if (auto self = std::static_pointer_cast<ZPUnknownPersonViewController>(weak.lock()))
            self->listPeople();
    });
}

void ZPUnknownPersonViewController::listPeople() {
    // Reading every card grows with the address book: off the main thread,
    // the list empty until it is read.
    picking_ = true;
    // Set together with picking_, this gives the list no rows at all, rather than the "no
    // contacts" row an empty people_ would otherwise show.
    loadingPeople_ = true;
    people_.clear();
    reload();
    // The task shares ownership of the address book, so the read can finish after the screen has
    // gone. The weak reference is locked only back on the main queue, where the screen may be
    // used.
    dispatch::Queue::global()->async([weak = weak_from_this(), book = addressBook_] {
        auto people = book ? book->allPeople() : std::vector<device::AddressBookPerson>{};
        dispatch::Queue::main()->async([weak, people = std::move(people)]() mutable {
            const auto self = std::static_pointer_cast<ZPUnknownPersonViewController>(weak.lock());
            // cancelPicking() clears both flags, so a list that arrives after a cancel is dropped
            // instead of filling the table.
            if (!self || !self->picking_ || !self->loadingPeople_) return;
            self->people_ = std::move(people);
            self->loadingPeople_ = false;
            self->reload();
        });
    });
}

void ZPUnknownPersonViewController::cancelPicking() {
    picking_ = false;
    loadingPeople_ = false;
    people_.clear();
    reload();
}

void ZPUnknownPersonViewController::pickExistingContact(const device::AddressBookPerson& picked) {
    PELLAM_UI_CHECK_MAIN("adding to a contact");
    if (!addressBook_) return person::showSaveFailedAlert(Error{"addressBook", 0, "no address book"});
    // The card as it is now, not as it was listed.
    auto card = addressBook_->personWithRecordID(picked.recordID);
    if (!card) return person::showSaveFailedAlert(Error{"addressBook", 2, "no such person"});
    // Starts from all the card's own values; the screen's are appended after them, so existing
    // entries keep their order and labels.
    device::AddressBookPersonFields fields{card->givenName, card->familyName, card->phoneNumbers,
                                           card->emailAddresses};
    // A card keeps its own name, also one held only by its full name or its
    // organisation; a card without any takes the screen's.
    if (card->compositeName.empty() && fields.givenName.empty() && fields.familyName.empty()) {
        fields.givenName = person_.givenName;
        fields.familyName = person_.familyName;
    }
    // Compares text without regard to letter case and ignores the label: a value the card holds as
    // "home" is not added again as "work". Formatting counts, so "555-0100" and "5550100" are two
    // entries. The lists grow during the loops below, so a value the screen holds twice is added
    // once.
    auto has = [](const std::vector<device::AddressBookLabeledValue>& values, const std::string& value) {
        for (const auto& v : values)
            if (zp_lowercase(v.value) == zp_lowercase(value)) return true;
        return false;
    };
    for (const auto& address : person_.emailAddresses)
        if (!has(fields.emailAddresses, address.value)) fields.emailAddresses.push_back(address);
    for (const auto& phone : person_.phoneNumbers)
        if (!has(fields.phoneNumbers, phone.value)) fields.phoneNumbers.push_back(phone);
    // The card's file may be a whole address book's export: written on the
    // address book's queue. The list stays until the write is done.
    if (writing_) return;
    // A second pick made before the completion runs returns above without writing; the completion
    // clears this on success and on failure alike.
    writing_ = true;
    const std::int32_t recordID = card->recordID;
    device::updatePersonInBackground(
        addressBook_, recordID, *card, fields,
        [weak = weak_from_this(), recordID, fields](Result<void> written) {
            const auto self = std::static_pointer_cast<ZPUnknownPersonViewController>(weak.lock());
            // The write is not undone when the screen has gone; there is just nobody left to tell.
            if (!self) return;
            self->writing_ = false;
            if (!written.ok()) {
                // Changed elsewhere or not: nothing was added; the list stays
                // for another try with the card as it is now.
                if (written.error().code == device::kAddressBookChangedElsewhere)
                    return person::showChangedElsewhereAlert(text(kPersonChangedElsewhereNotAddedMessage));
                return person::showSaveFailedAlert(written.error());
            }
            // Picking ends before the delegate is told, so the delegate finds the screen back on
            // its person.
            self->picking_ = false;
            self->people_.clear();
            self->reload();
            self->resolve(recordID, fields);
        });
}

// Needs a non-null addressBook_, which both callers have checked. The delegate is given a person
// in either case, never an empty optional.
void ZPUnknownPersonViewController::resolve(std::int32_t recordID,
                                            const device::AddressBookPersonFields& written) {
    std::optional<device::AddressBookPerson> saved = addressBook_->personWithRecordID(recordID);
    if (!saved) {
        // Written, but not to be read back yet: what was written stands.
        saved = person::personFromFields(written, addressBook_->compositeNameFamilyFirst());
        // The written fields carry no record id, so the card's is set here for the delegate to
        // find it by.
        saved->recordID = recordID;
    }
    if (auto delegate = delegate_.lock()) delegate->didResolveToPerson(*this, saved);
}

// ---- the table -------------------------------------------------------------------------------

// A tablet shows the screen in a popover without a bar: the list then ends
// in a row that goes back, where the bar's Cancel would be.
bool ZPUnknownPersonViewController::hasCancelRow() const {
    return picking_ && !navigationController();
}

int ZPUnknownPersonViewController::numberOfSectionsInTableView(ui::TableView&) {
    if (picking_) return hasCancelRow() ? 2 : 1;
    // The add section comes last, so leaving it out does not shift the numbers of the name and
    // address sections.
    return allowsAdding_ ? 3 : 2;
}

int ZPUnknownPersonViewController::numberOfRowsInSection(ui::TableView&, int section) {
    if (picking_) {
        // Section 1 exists while picking only if hasCancelRow() holds, so it needs no second
        // check.
        if (section == 1) return 1;
        if (loadingPeople_) return 0;
        return people_.empty() ? 1 : static_cast<int>(people_.size());
    }
    switch (section) {
        case kName:
            // A missing name empties the section but does not remove it, so kEmails stays section
            // 1.
            return person_.compositeName.empty() ? 0 : 1;
        case kEmails:
            return static_cast<int>(person_.emailAddresses.size());
        default:
            return 2;
    }
}

ui::TableViewCellPtr ZPUnknownPersonViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                          ui::IndexPath path) {
    const auto row = static_cast<std::size_t>(path.row);
    if (picking_) {
        if (path.section == 1) return person::actionCell(text("kCancelButtonTitle"));
        if (people_.empty()) return person::titleCell(text(kPersonNoContacts), false);
        const auto& p = people_.at(row);
        return person::titleCell(p.compositeName.empty() ? text("kContactNoNameSubstitute") : p.compositeName,
                                 false);
    }
    switch (path.section) {
        case kName:
            return person::titleCell(person_.compositeName, true);
        case kEmails: {
            const auto& value = person_.emailAddresses.at(row);
            return person::valueCell(person::displayLabel(value.label, ZPPersonProperty::EmailAddress),
                                     value.value);
        }
        default:
            // The row order here must match didSelectRowAtIndexPath(), which takes row 0 as
            // creating and the other as adding.
            return person::actionCell(text(row == 0 ? kPersonCreateNewContact : kPersonAddToExistingContact));
    }
}

void ZPUnknownPersonViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath path) {
    table.deselectRowAtIndexPath(path, true);
    if (picking_) {
        if (path.section == 1) return cancelPicking();
        // Also filters out the "no contacts" row: with people_ empty, row 0 is not below 0 and the
        // tap does nothing.
        if (static_cast<std::size_t>(path.row) < people_.size()) {
            // A copy, since people_ is cleared when picking ends and a reference into it would
            // dangle.
            const device::AddressBookPerson picked = people_[static_cast<std::size_t>(path.row)];
            pickExistingContact(picked);
        }
        return;
    }
    if (path.section == kAdd) {
        if (path.row == 0)
            createNewContact();
        else
            addToExistingContact();
        return;
    }
    if (path.section != kEmails || !allowsActions_) return;
    const device::AddressBookPerson shown = person_;
    // The row goes along as the identifier, an index into the person's emailAddresses; the
    // delegate's answer is not used.
    if (auto delegate = delegate_.lock())
        delegate->shouldPerformDefaultActionForPerson(*this, shown, ZPPersonProperty::EmailAddress, path.row);
}

}  // namespace pellam
