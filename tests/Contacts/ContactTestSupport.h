// Small builders for the contacts' tests: device and service contacts with
// plain addresses, the service lists as the sync hands them over, and the
// merged contacts as rows that a table can compare.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "Common/TextUtilities.h"
#include "Contacts/ZPContactRepository.h"
#include "platform/device/InMemoryAddressBook.h"

namespace pellam::test {

inline std::vector<ZPContactEmailAddress> emails(const std::vector<std::string>& texts,
                                                 std::optional<std::string> label = {}) {
    std::vector<ZPContactEmailAddress> out;
    for (const auto& text : texts) out.emplace_back(text, label);
    return out;
}

inline ZPContactPtr nabContact(std::int32_t id, const std::string& name,
                               const std::vector<std::string>& addresses) {
    return std::make_shared<const ZPContact>(ZPContact::nabContactWithRecordID(
        ZPContactRecordID(id), name, "", name, {}, emails(addresses, "home")));
}

inline ZPContactPtr serviceContact(const std::string& name, const std::vector<std::string>& addresses) {
    auto contact = ZPContact::zorvelContactWithGivenName(name, "", name);
    contact.setEmailAddresses(emails(addresses));
    return std::make_shared<const ZPContact>(std::move(contact));
}

// As the sync indexes them: each lower-cased address → the last contact in
// reply order that holds it.
inline ZPZorvelContacts serviceList(std::vector<ZPContactPtr> contacts) {
    ZPZorvelContacts list;
    for (const auto& contact : contacts)
        for (const auto& address : contact->emailAddresses())
            list.byEmailAddress[zp_lowercase(address.displayEmailAddress())] = contact;
    list.contacts = std::move(contacts);
    return list;
}

struct ContactRow {
    std::string name;
    std::vector<std::string> addresses;
    bool fromCard = false;
    bool isZorvel = false;
    bool hasZorvelData = false;

    bool operator==(const ContactRow&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const ContactRow& row) {
        out << "{" << row.name << " [";
        for (const auto& a : row.addresses) out << a << " ";
        return out << "] card=" << row.fromCard << " zorvel=" << row.isZorvel
                   << " extra=" << row.hasZorvelData << "}";
    }
};

inline ContactRow rowOf(const ZPContact& contact) {
    ContactRow row{contact.compositeName(),
                   {},
                   contact.recordID().has_value(),
                   contact.isZorvelContact(),
                   contact.hasZorvelDataNotPresentInNAB()};
    for (const auto& address : contact.emailAddresses())
        row.addresses.push_back(address.displayEmailAddress());
    return row;
}

inline std::vector<ContactRow> rowsOf(const std::vector<ZPContactPtr>& contacts) {
    std::vector<ContactRow> rows;
    for (const auto& contact : contacts) rows.push_back(rowOf(*contact));
    return rows;
}

// A card with a given name only and e-mail addresses under the label "home".
inline device::AddressBookPerson card(const std::string& given, const std::string& family,
                                      const std::vector<std::string>& addresses,
                                      const std::vector<std::string>& phones = {}) {
    device::AddressBookPerson person;
    person.givenName = given;
    person.familyName = family;
    person.compositeName = device::compositeNameOf(given, family, false);
    for (const auto& a : addresses) person.emailAddresses.push_back({std::string("home"), a});
    for (const auto& p : phones) person.phoneNumbers.push_back({std::string("mobile"), p});
    return person;
}

}  // namespace pellam::test
