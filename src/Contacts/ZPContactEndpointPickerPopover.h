// The tablet's way of asking which address of a contact to use: a popover
// holding a table of the contact's addresses, one row each, in the
// contact's order. A tapped row goes back to the delegate as text; the
// popover stays up until its user dismisses it.
//
// Main queue only.
#pragma once

#include <memory>
#include <string>

#include "Contacts/ZPContact.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableView.h"

namespace pellam {

class ZPContactEndpointPickerPopover;

class ContactEndpointPickerPopover {
  public:
    virtual ~ContactEndpointPickerPopover() = default;
    virtual ZPContact contactEndpointWithSelectedEmailAddress() const = 0;
};

class ContactEndpointPickerPopoverDelegate {
  public:
    virtual ~ContactEndpointPickerPopoverDelegate() = default;
    // The display form of the address tapped.
    virtual void didPickEmailAddress(ZPContactEndpointPickerPopover& popover, const std::string& email) = 0;
    virtual void didDismissPopOver() = 0;
};

class ZPContactEndpointPickerPopover : public ui::PopoverController,
                                       public ContactEndpointPickerPopover,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate,
                                       public ui::PopoverControllerDelegate {
  public:
    static constexpr const char* kCellIdentifier = "Cell";
    static constexpr double kRowHeight = 44;

    // The delegate is held weakly (it usually holds the popover).
    static std::shared_ptr<ZPContactEndpointPickerPopover> create(
        const ZPContactPtr& contact, std::weak_ptr<ContactEndpointPickerPopoverDelegate> delegate);
    ~ZPContactEndpointPickerPopover();

    const ZPContactPtr& contact() const { return contact_; }
    std::shared_ptr<ContactEndpointPickerPopoverDelegate> contactEndpointPopoverDelegate() const {
        return pickerDelegate_.lock();
    }
    ui::TableView& tableview() const { return *table_; }

    // Sizes the content first: its width kept, one row's height per address.
    void presentPopoverFromRect(const ui::Rect& rect, ui::View& inView, unsigned arrowDirections,
                                bool animated);

    ZPContact contactEndpointWithSelectedEmailAddress() const override;

    // The table.
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;

    // Told only when a caller makes the popover its controller's delegate.
    void popoverControllerDidDismissPopover(ui::PopoverController&) override;

  private:
    ZPContactEndpointPickerPopover(const ZPContactPtr& contact, std::shared_ptr<ui::TableView> table,
                                   std::weak_ptr<ContactEndpointPickerPopoverDelegate> delegate);

    ZPContactPtr contact_;
    std::weak_ptr<ContactEndpointPickerPopoverDelegate> pickerDelegate_;
    std::shared_ptr<ui::TableView> table_;
};

}  // namespace pellam
