// Reads the device's address book into device contacts for the contact
// repository: one contact per person, a person's linked cards folded into
// the first of them, cards with neither a phone number nor an e-mail address
// left out. Made afresh for each use; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Contacts/ZPContact.h"
#include "platform/device/AddressBook.h"

namespace pellam {

inline constexpr const char* kContactNoNameSubstitute = "kContactNoNameSubstitute";

class ZPAddressBookLoader {
  public:
    // No address book: no device contacts.
    explicit ZPAddressBookLoader(std::shared_ptr<device::AddressBook> addressBook);

    // The device contacts in the address book's order (by given name); none
    // without access.
    std::vector<ZPContactPtr> contactsFromAddressBook() const;

    // The person's composite name; the no-name text when the person has no
    // name at all.
    static std::string compositeNameForPerson(const device::AddressBookPerson& person,
                                              const std::string& givenName, const std::string& familyName);
    static std::vector<ZPContactPhoneNumberAddress> contactPhoneNumberAddressesForPerson(
        const device::AddressBookPerson& person);
    static std::vector<ZPContactEmailAddress> contactEmailAddressesForPerson(
        const device::AddressBookPerson& person);

    // The person with that record id, as the address book holds it now.
    std::optional<device::AddressBookPerson> contactForRecordId(std::int32_t recordID) const;

  private:
    std::shared_ptr<device::AddressBook> addressBook_;
};

}  // namespace pellam
