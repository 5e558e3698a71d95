// The new-contact screen: given name, family name and e-mail addresses
// (a row for another address on request). Done writes a new card and
// completes with the person saved; Cancel completes with none. Done is
// enabled only once something is typed; a write that does not go through
// says so and leaves what was typed.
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

class ZPNewPersonViewController;

class ZPNewPersonViewControllerDelegate {
  public:
    virtual ~ZPNewPersonViewControllerDelegate() = default;
    // The person saved, or none when the user cancelled. The owner
    // dismisses the screen.
    virtual void didCompleteWithNewPerson(ZPNewPersonViewController& screen,
                                          const std::optional<device::AddressBookPerson>& person) = 0;
};

class ZPNewPersonViewController : public ui::TableViewController {
  public:
    explicit ZPNewPersonViewController(std::shared_ptr<device::AddressBook> addressBook);
    std::string className() const override { return "ZPNewPersonViewController"; }

    void setNewPersonViewDelegate(std::weak_ptr<ZPNewPersonViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    const std::shared_ptr<device::AddressBook>& addressBook() const { return addressBook_; }

    const ui::BarButtonItemPtr& doneItem() const { return doneItem_; }
    const ui::BarButtonItemPtr& cancelItem() const { return cancelItem_; }
    void done();
    void cancel();
    // Another empty address row.
    void addEmailAddressRow();

    const std::vector<person::ZPPersonFieldCellPtr>& nameFields() const { return nameFields_; }
    const std::vector<person::ZPPersonFieldCellPtr>& emailFields() const { return emailFields_; }

    // ---- the table ---------------------------------------------------------------------------
    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

  protected:
    void viewDidLoad() override;

  private:
    person::ZPPersonFieldCellPtr makeField(const std::string& label, ui::KeyboardType keyboard);
    void updateDone();
    bool somethingTyped() const;
    void save();
    void complete(const std::optional<device::AddressBookPerson>& person);

    std::shared_ptr<device::AddressBook> addressBook_;
    std::weak_ptr<ZPNewPersonViewControllerDelegate> delegate_;
    ui::BarButtonItemPtr doneItem_;
    ui::BarButtonItemPtr cancelItem_;
    ui::TableViewCellPtr addEmailRow_;
    std::vector<person::ZPPersonFieldCellPtr> nameFields_;
    std::vector<person::ZPPersonFieldCellPtr> emailFields_;
    bool completed_ = false;
};

}  // namespace pellam
