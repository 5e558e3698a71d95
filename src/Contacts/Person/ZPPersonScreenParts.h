// What the three person screens share: the properties a tapped value
// belongs to, the row that edits one value (a label and a text field), the
// alert a write that did not go through shows, and the texts.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device/AddressBook.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

namespace pellam {

// The platform's multi-value properties a person screen shows; a tapped
// value is named by its property and its position among that property's
// values (its identifier).
enum class ZPPersonProperty { PhoneNumber, EmailAddress, PostalAddress };

inline constexpr const char* kPersonInfoTitle = "kPersonInfoTitle";
inline constexpr const char* kPersonNewContactTitle = "kPersonNewContactTitle";
inline constexpr const char* kPersonChooseContactTitle = "kPersonChooseContactTitle";
inline constexpr const char* kPersonCreateNewContact = "kPersonCreateNewContact";
inline constexpr const char* kPersonAddToExistingContact = "kPersonAddToExistingContact";
inline constexpr const char* kPersonAddEmailAddress = "kPersonAddEmailAddress";
inline constexpr const char* kPersonFirstName = "kPersonFirstName";
inline constexpr const char* kPersonLastName = "kPersonLastName";
inline constexpr const char* kPersonPhoneLabel = "kPersonPhoneLabel";
inline constexpr const char* kPersonEmailLabel = "kPersonEmailLabel";
inline constexpr const char* kPersonAddressLabel = "kPersonAddressLabel";
inline constexpr const char* kPersonNotFound = "kPersonNotFound";
inline constexpr const char* kPersonNoContacts = "kPersonNoContacts";
inline constexpr const char* kPersonSaveFailedTitle = "kPersonSaveFailedTitle";
inline constexpr const char* kPersonSaveFailedMessage = "kPersonSaveFailedMessage";
inline constexpr const char* kPersonCannotBeChangedMessage = "kPersonCannotBeChangedMessage";
inline constexpr const char* kPersonChangedElsewhereTitle = "kPersonChangedElsewhereTitle";
inline constexpr const char* kPersonChangedElsewhereMessage = "kPersonChangedElsewhereMessage";
inline constexpr const char* kPersonChangedElsewhereConflicts = "kPersonChangedElsewhereConflicts";
inline constexpr const char* kPersonChangedElsewhereNotFoundMessage =
    "kPersonChangedElsewhereNotFoundMessage";
inline constexpr const char* kPersonChangedElsewhereNotAddedMessage =
    "kPersonChangedElsewhereNotAddedMessage";

namespace person {

std::string text(std::string_view key);
std::string trimmed(std::string_view value);

// The label shown beside a value: the card's own, else the property's name.
std::string displayLabel(const std::optional<std::string>& label, ZPPersonProperty property);

// A row that edits one value: the label at the left, the field beside it.
class ZPPersonFieldCell : public ui::TableViewCell {
  public:
    ZPPersonFieldCell(const std::string& label, const std::string& value, const std::string& placeholder,
                      ui::KeyboardType keyboard);
    std::string className() const override { return "ZPPersonFieldCell"; }
    ui::TextField& textField() const { return *textField_; }
    const std::shared_ptr<ui::TextField>& textFieldPtr() const { return textField_; }
    void layoutSubviews() override;

  private:
    std::shared_ptr<ui::TextField> textField_;
};
using ZPPersonFieldCellPtr = std::shared_ptr<ZPPersonFieldCell>;

// A row that shows one value read-only (label, value) or a line of text.
ui::TableViewCellPtr valueCell(const std::string& label, const std::string& value);
// A postal address: its lines under each other, each ending in an ellipsis
// when too long for the row, in a row as tall as they need.
ui::TableViewCellPtr addressCell(const std::string& label, const std::string& address);
double addressCellHeight(const std::string& address);
ui::TableViewCellPtr titleCell(const std::string& title, bool bold);
// A row that acts when tapped, its title centred in the system's blue.
ui::TableViewCellPtr actionCell(const std::string& title);

// The values typed into rows, trimmed; empty rows left out. A row of a value
// the card holds keeps that value's label (none when it had none); a row the
// screen added (past `labels`) gets the platform's "other".
std::vector<device::AddressBookLabeledValue> valuesOf(const std::vector<ZPPersonFieldCellPtr>& cells,
                                                      const std::vector<std::optional<std::string>>& labels);

// The fields a screen makes for a person's card.
device::AddressBookPersonFields fieldsOf(const device::AddressBookPerson& person);

// The person a screen shows for fields that are on no card yet.
device::AddressBookPerson personFromFields(const device::AddressBookPersonFields& fields, bool familyFirst);

// Runs `write` on the main queue once the address book has been asked for
// access, if it had not been yet (asking makes a missing book, so the first
// card can be written); at once when access was decided already. Without
// access the write fails as any other and says so.
void whenAccessDecided(const std::shared_ptr<device::AddressBook>& book, std::function<void()> write);

// Tells the user a write did not go through (a full disk, a card gone);
// the screen stays as it was.
void showSaveFailedAlert(const Error& error);
// Tells the user nothing was written because another program changed the
// card meanwhile; `message` says what the screen does about it.
void showChangedElsewhereAlert(const std::string& message);
// That message for a screen that keeps the user's changes on the card as it
// is now: it names each change that met a change made elsewhere, by its
// field's label and what the user typed.
std::string changesKeptMessage(const std::vector<device::PersonEditConflict>& conflicts);

}  // namespace person
}  // namespace pellam
