/*
 * Turns a contact's addresses into action-sheet buttons, and a tap on a button back into an
 * address. The list is fixed at construction and a button's index doubles as the index into it, so
 * the address buttons must come first and in list order. A sheet is made by create(), which also
 * makes it its own action-sheet delegate, then filled and shown by
 * pickContactEndpointInViewWithRect. The tap arrives in clickedButtonAtIndex and ends as a pick or
 * a cancel at the weakly held picker delegate.
 */
#include "Contacts/ZPContactEndpointPickerActionSheet.h"

#include <utility>

#include "app/Common/AlertViewCallback.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/MainThread.h"

namespace pellam {

ZPContact contactEndpointWithoutEmailAddresses(const ZPContact& contact) {
    return ZPContact(contact.recordID(), contact.isZorvelContact(), contact.hasZorvelDataNotPresentInNAB(),
                     contact.givenName(), contact.familyName(), contact.compositeName(),
                     contact.phoneNumberAddresses(), {});
}

// A missing contact gives an empty list, which later shows as the sheet without addresses.
ZPContactEndpointPickerActionSheet::ZPContactEndpointPickerActionSheet(
    const ZPContactSearchHit& hit, std::weak_ptr<ContactEndpointPickerActionSheetDelegate> delegate)
    : contact_(hit.contact),
      emailAddresses_(hit.contact ? hit.uniqueEmailAddresses() : std::vector<ZPContactEmailAddress>{}),
      pickerDelegate_(std::move(delegate)) {
    PELLAM_UI_CHECK_MAIN("an address picker");
    setOpaque(true);
}

std::shared_ptr<ZPContactEndpointPickerActionSheet> ZPContactEndpointPickerActionSheet::create(
    const ZPContactSearchHit& hit, std::weak_ptr<ContactEndpointPickerActionSheetDelegate> delegate) {
    std::shared_ptr<ZPContactEndpointPickerActionSheet> sheet(
        new ZPContactEndpointPickerActionSheet(hit, std::move(delegate)));
    // Its own delegate, held weakly: whoever keeps the sheet keeps both.
    sheet->setDelegate(std::shared_ptr<ui::ActionSheetDelegate>(sheet, sheet.get()));
    return sheet;
}

std::shared_ptr<ZPContactEndpointPickerActionSheet> ZPContactEndpointPickerActionSheet::create(
    const ZPContactPtr& contact, std::weak_ptr<ContactEndpointPickerActionSheetDelegate> delegate) {
    return create(ZPContactSearchHit{contact, {}}, std::move(delegate));
}

void ZPContactEndpointPickerActionSheet::pickContactEndpointInViewWithRect(ui::View& view,
                                                                           const ui::Rect& rect) {
    // Call this once per sheet: each call appends its buttons to those already there.
    PELLAM_UI_CHECK_MAIN("showing an address picker");
    for (const auto& address : emailAddresses_) addButtonWithTitle(address.displayEmailAddress());
    if (emailAddresses_.empty()) setTitle(Bundle::main().localizedString(kNoEmailInContactMessageKey));
    // Added last so that the address buttons keep their indexes: two addresses take 0 and 1, and
    // Cancel gets 2. Without addresses Cancel is 0.
    setCancelButtonIndex(addButtonWithTitle(Bundle::main().localizedString(app::kCancelButtonTitleKey)));
    showFromRect(rect, view, true);
}

// The result carries no e-mail address even after a pick; without a contact it is a default one.
ZPContact ZPContactEndpointPickerActionSheet::contactEndpointWithSelectedEmailAddress() const {
    return contact_ ? contactEndpointWithoutEmailAddresses(*contact_) : ZPContact();
}

// With two addresses, 0 and 1 report a pick, and 2, -1 or anything higher ends as a cancel. With
// no addresses every index is a cancel.
void ZPContactEndpointPickerActionSheet::clickedButtonAtIndex(ui::ActionSheet&, int buttonIndex) {
    // On tablets the box has no cancel button: a tap beside it comes as the
    // cancel index, which is the last button's.
    if (buttonIndex == cancelButtonIndex() || buttonIndex < 0 ||
        buttonIndex >= static_cast<int>(emailAddresses_.size())) {
        concludeViaCancel();
        return;
    }
    if (auto delegate = pickerDelegate_.lock())
        delegate->didPickEmailAddress(
            *this, emailAddresses_[static_cast<std::size_t>(buttonIndex)].displayEmailAddress());
}

void ZPContactEndpointPickerActionSheet::concludeViaCancel() {
    if (auto delegate = pickerDelegate_.lock()) delegate->contactEndpointPickerActionSheetDidCancel(*this);
}

}  // namespace pellam
