// The screen of someone the address book does not hold, prefilled from what
// the mail screens know (a name, addresses). With adding allowed it offers
// "Create New Contact", which writes a new card, and "Add to Existing
// Contact", which lists the address book's people and adds the addresses
// to the one picked; either resolves to the person saved. A write that does
// not go through says so and leaves the screen as it was. With actions
// allowed a tapped address asks the delegate, as on the known-person screen.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Contacts/Person/ZPPersonScreenParts.h"
#include "platform/device/AddressBook.h"
#include "platform/ui/TableViewController.h"

namespace pellam {

class ZPUnknownPersonViewController;

class ZPUnknownPersonViewControllerDelegate {
  public:
    virtual ~ZPUnknownPersonViewControllerDelegate() = default;
    // The person the screen's values were saved to (as the card is now).
    virtual void didResolveToPerson(ZPUnknownPersonViewController& screen,
                                    const std::optional<device::AddressBookPerson>& person) = 0;
    virtual bool shouldPerformDefaultActionForPerson(ZPUnknownPersonViewController& screen,
                                                     const device::AddressBookPerson& person,
                                                     ZPPersonProperty property, int identifier) = 0;
};

class ZPUnknownPersonViewController : public ui::TableViewController {
  public:
    ZPUnknownPersonViewController(std::shared_ptr<device::AddressBook> addressBook,
                                  device::AddressBookPersonFields person);
    std::string className() const override { return "ZPUnknownPersonViewController"; }

    // The prefilled person (record id 0: on no card).
    const device::AddressBookPerson& displayedPerson() const { return person_; }
    const std::shared_ptr<device::AddressBook>& addressBook() const { return addressBook_; }

    void setUnknownPersonViewDelegate(std::weak_ptr<ZPUnknownPersonViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    bool allowsAddingToAddressBook() const { return allowsAdding_; }
    void setAllowsAddingToAddressBook(bool allows);
    bool allowsActions() const { return allowsActions_; }
    void setAllowsActions(bool allows) { allowsActions_ = allows; }

    // What the two buttons do.
    void createNewContact();
    void addToExistingContact();
    // While the user picks the card to add to: its people, in the address
    // book's order.
    bool isPickingExistingContact() const { return picking_; }
    const std::vector<device::AddressBookPerson>& peopleToPickFrom() const { return people_; }
    bool isLoadingPeopleToPickFrom() const { return loadingPeople_; }
    // A picked card is being written to.
    bool isAddingToExistingContact() const { return writing_; }
    void pickExistingContact(const device::AddressBookPerson& card);
    void cancelPicking();

    // ---- the table ---------------------------------------------------------------------------
    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

  protected:
    void viewDidLoad() override;

  private:
    enum Section { kName = 0, kEmails = 1, kAdd = 2 };
    bool hasCancelRow() const;
    void writeNewContact();
    void listPeople();
    void resolve(std::int32_t recordID, const device::AddressBookPersonFields& written);
    void reload();

    std::shared_ptr<device::AddressBook> addressBook_;
    device::AddressBookPerson person_;
    std::weak_ptr<ZPUnknownPersonViewControllerDelegate> delegate_;
    bool allowsAdding_ = false;
    bool allowsActions_ = false;
    bool picking_ = false;
    // The cards to pick from are being read.
    bool loadingPeople_ = false;
    // Adding to a picked card is under way.
    bool writing_ = false;
    std::vector<device::AddressBookPerson> people_;
};

}  // namespace pellam
