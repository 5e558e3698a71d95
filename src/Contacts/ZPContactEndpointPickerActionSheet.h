// The phone's way of asking which address of a contact to use: an action
// sheet with one button per address (those that differ only in letter case
// once) and Cancel, always last. A contact without an address gets a sheet
// that says so, with Cancel only. The picked address goes back to the
// delegate as text; the caller puts it on a copy of the contact without
// addresses (contactEndpointWithSelectedEmailAddress).
//
// Main queue only. The sheet is its own action-sheet delegate.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Contacts/ZPContact.h"
#include "platform/ui/ActionSheet.h"

namespace pellam {

class ZPContactEndpointPickerActionSheet;

inline constexpr const char* kNoEmailInContactMessageKey = "kNoEmailInContactMessage";

class ContactEndpointPickerActionSheet {
  public:
    virtual ~ContactEndpointPickerActionSheet() = default;
    virtual void pickContactEndpointInViewWithRect(ui::View& view, const ui::Rect& rect) = 0;
    virtual ZPContact contactEndpointWithSelectedEmailAddress() const = 0;
    virtual int tagForActionSheet() const = 0;
};

class ContactEndpointPickerActionSheetDelegate {
  public:
    virtual ~ContactEndpointPickerActionSheetDelegate() = default;
    // The display form of the address tapped.
    virtual void didPickEmailAddress(ZPContactEndpointPickerActionSheet& sheet, const std::string& email) = 0;
    // Cancel, Escape, or (on tablets) a tap beside the sheet.
    virtual void contactEndpointPickerActionSheetDidCancel(ZPContactEndpointPickerActionSheet& sheet) = 0;
};

class ZPContactEndpointPickerActionSheet : public ui::ActionSheet,
                                           public ContactEndpointPickerActionSheet,
                                           public ui::ActionSheetDelegate {
  public:
    // The delegate is held weakly (it usually holds the sheet). A hit of a
    // search offers the addresses its filter left.
    static std::shared_ptr<ZPContactEndpointPickerActionSheet> create(
        const ZPContactSearchHit& hit, std::weak_ptr<ContactEndpointPickerActionSheetDelegate> delegate);
    static std::shared_ptr<ZPContactEndpointPickerActionSheet> create(
        const ZPContactPtr& contact, std::weak_ptr<ContactEndpointPickerActionSheetDelegate> delegate);

    std::string className() const override { return "ZPContactEndpointPickerActionSheet"; }

    const ZPContactPtr& contact() const { return contact_; }
    const std::vector<ZPContactEmailAddress>& emailAddresses() const { return emailAddresses_; }
    std::shared_ptr<ContactEndpointPickerActionSheetDelegate> contactEndpointPickerActionSheetDelegate()
        const {
        return pickerDelegate_.lock();
    }

    // Adds the buttons and shows the sheet from the rectangle of the view,
    // animated.
    void pickContactEndpointInViewWithRect(ui::View& view, const ui::Rect& rect) override;
    ZPContact contactEndpointWithSelectedEmailAddress() const override;
    int tagForActionSheet() const override { return tag(); }

    // ui::ActionSheetDelegate
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) override;
    void concludeViaCancel();

  private:
    ZPContactEndpointPickerActionSheet(const ZPContactSearchHit& hit,
                                       std::weak_ptr<ContactEndpointPickerActionSheetDelegate> delegate);

    ZPContactPtr contact_;
    std::vector<ZPContactEmailAddress> emailAddresses_;
    std::weak_ptr<ContactEndpointPickerActionSheetDelegate> pickerDelegate_;
};

// A copy of the contact with its record id, flags, names and phone numbers
// and no e-mail address: a contact endpoint once the picked address is on it.
ZPContact contactEndpointWithoutEmailAddresses(const ZPContact& contact);

}  // namespace pellam
