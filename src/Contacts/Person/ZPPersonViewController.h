// The screen of a person the address book holds: the name, the phone
// numbers, the e-mail addresses and the postal addresses with their
// labels. With editing allowed,
// Edit turns the rows into fields and Done writes what the user changed
// onto the card (the rest of the card stays as it is, changes made
// elsewhere meanwhile included). The write runs on the address book's
// queue while a spinner turns in the bar and Done and Cancel wait. A write
// that does not go through keeps the fields and says so. One refused
// because another program changed the card meanwhile stays in editing too,
// the fields made again from the card as it is now with the user's changes
// on it (or, when the card can no longer be found, left as typed), and the
// alert names the changes that met a change made elsewhere; one more Done
// writes them. Postal addresses are shown, not edited: they stay on the
// card as they are. With actions allowed, a tapped value asks the delegate
// whether to do the platform's own action for it (there is none here, so a
// tapped value does only what the delegate does).
//
// The screen keeps its own copy of the person: what the address book or
// the contacts lists do later does not change it under the screen.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Contacts/Person/ZPPersonScreenParts.h"
#include "platform/device/AddressBook.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/TableViewController.h"

namespace pellam {

class ZPPersonViewController;

class ZPPersonViewControllerDelegate {
  public:
    virtual ~ZPPersonViewControllerDelegate() = default;
    // A value was tapped (identifier: its position among the property's
    // values); NO refuses the platform's own action.
    virtual bool shouldPerformDefaultActionForPerson(ZPPersonViewController& screen,
                                                     const device::AddressBookPerson& person,
                                                     ZPPersonProperty property, int identifier) = 0;
};

class ZPPersonViewController : public ui::TableViewController {
  public:
    // No person: the screen says the card is gone and offers nothing.
    ZPPersonViewController(std::shared_ptr<device::AddressBook> addressBook,
                           std::optional<device::AddressBookPerson> person);
    std::string className() const override { return "ZPPersonViewController"; }

    const std::optional<device::AddressBookPerson>& displayedPerson() const { return person_; }
    const std::shared_ptr<device::AddressBook>& addressBook() const { return addressBook_; }

    void setPersonViewDelegate(std::weak_ptr<ZPPersonViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allows);
    bool allowsActions() const { return allowsActions_; }
    void setAllowsActions(bool allows) { allowsActions_ = allows; }

    // Editing on shows the fields; off writes them, and editing ends when the
    // write is done (it stays on when the write fails).
    void setEditing(bool editing, bool animated) override;
    // A write is under way.
    bool isSaving() const { return saving_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& savingSpinner() const { return savingSpinner_; }

    // The editing rows, for tests and the screens tool: the names, then each
    // phone number and each address, with one empty row at the end of each.
    const std::vector<person::ZPPersonFieldCellPtr>& nameFields() const { return nameFields_; }
    const std::vector<person::ZPPersonFieldCellPtr>& phoneFields() const { return phoneFields_; }
    const std::vector<person::ZPPersonFieldCellPtr>& emailFields() const { return emailFields_; }

    // ---- the table ---------------------------------------------------------------------------
    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

  protected:
    void viewDidLoad() override;

  private:
    enum Section { kName = 0, kPhones = 1, kEmails = 2, kAddresses = 3 };
    void updateItems();
    void makeFields(const device::AddressBookPersonFields& shown);
    void save();
    void saveFinished(const Result<void>& written, const device::AddressBookPersonFields& fields);
    void keepChangesOnCardAsItIsNow(const device::AddressBookPersonFields& fields);
    void showSaving(bool saving);
    void endEditing();
    void cancelEditing();

    std::shared_ptr<device::AddressBook> addressBook_;
    std::optional<device::AddressBookPerson> person_;
    std::weak_ptr<ZPPersonViewControllerDelegate> delegate_;
    bool allowsEditing_ = false;
    bool allowsActions_ = false;
    std::vector<person::ZPPersonFieldCellPtr> nameFields_;
    std::vector<person::ZPPersonFieldCellPtr> phoneFields_;
    std::vector<person::ZPPersonFieldCellPtr> emailFields_;
    // The labels of the values the fields were made with, by row: a row
    // keeps its value's label when it is typed over.
    std::vector<std::optional<std::string>> phoneLabels_;
    std::vector<std::optional<std::string>> emailLabels_;
    bool saving_ = false;
    std::shared_ptr<ui::ActivityIndicatorView> savingSpinner_;
    ui::BarButtonItemPtr savingItem_;
};

}  // namespace pellam
