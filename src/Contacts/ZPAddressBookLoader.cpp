#include "Contacts/ZPAddressBookLoader.h"

#include <algorithm>
#include <unordered_set>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace pellam {

namespace {

// Appends each of `more` that `into` does not already hold as the same entry
// (label and text).
template <typename Address>
void appendNewEntries(std::vector<Address>& into, const std::vector<Address>& more) {
    for (const auto& address : more) {
        const bool held = std::any_of(into.begin(), into.end(),
                                      [&](const Address& known) { return known.isSameEntry(address); });
        if (!held) into.push_back(address);
    }
}

}  // namespace

ZPAddressBookLoader::ZPAddressBookLoader(std::shared_ptr<device::AddressBook> addressBook)
    : addressBook_(std::move(addressBook)) {}

std::string ZPAddressBookLoader::compositeNameForPerson(const device::AddressBookPerson& person,
                                                        const std::string& givenName,
                                                        const std::string& familyName) {
    if (givenName.empty() && familyName.empty() && person.compositeName.empty())
        return Bundle::main().localizedString(kContactNoNameSubstitute);
    return person.compositeName;
}

std::vector<ZPContactPhoneNumberAddress> ZPAddressBookLoader::contactPhoneNumberAddressesForPerson(
    const device::AddressBookPerson& person) {
    std::vector<ZPContactPhoneNumberAddress> addresses;
    addresses.reserve(person.phoneNumbers.size());
    for (const auto& value : person.phoneNumbers) addresses.emplace_back(value.value, value.label);
    return addresses;
}

std::vector<ZPContactEmailAddress> ZPAddressBookLoader::contactEmailAddressesForPerson(
    const device::AddressBookPerson& person) {
    std::vector<ZPContactEmailAddress> addresses;
    addresses.reserve(person.emailAddresses.size());
    for (const auto& value : person.emailAddresses) addresses.emplace_back(value.value, value.label);
    return addresses;
}

std::vector<ZPContact> ZPAddressBookLoader::contactsFromAddressBook() const {
    if (!addressBook_) return {};
    // The list's own copy: each person's names and addresses move into
    // their contact.
    auto people = addressBook_->allPeople();
    const bool linking = addressBook_->mayLinkCards();
    std::vector<ZPContact> contacts;
    contacts.reserve(people.size());
    // Cards already taken in through a linked card that came earlier.
    std::unordered_set<std::int32_t> linkedIDs;
    for (auto& person : people) {
        if (linkedIDs.count(person.recordID)) continue;
        std::vector<ZPContactPhoneNumberAddress> phones;
        phones.reserve(person.phoneNumbers.size());
        for (auto& value : person.phoneNumbers)
            phones.emplace_back(std::move(value.value), std::move(value.label));
        std::vector<ZPContactEmailAddress> emails;
        emails.reserve(person.emailAddresses.size());
        for (auto& value : person.emailAddresses)
            emails.emplace_back(std::move(value.value), std::move(value.label));
        const auto linked =
            linking ? addressBook_->linkedRecordIDs(person.recordID) : std::vector<std::int32_t>{};
        if (linked.size() > 1) {
            for (const auto id : linked) {
                if (id == person.recordID) continue;
                linkedIDs.insert(id);
                // A linked card gone since allPeople() adds nothing.
                const auto other = addressBook_->personWithRecordID(id);
                if (!other) continue;
                appendNewEntries(phones, contactPhoneNumberAddressesForPerson(*other));
                appendNewEntries(emails, contactEmailAddressesForPerson(*other));
            }
        }
        if (phones.empty() && emails.empty()) continue;
        auto composite = compositeNameForPerson(person, person.givenName, person.familyName);
        contacts.push_back(ZPContact::nabContactWithRecordID(
            ZPContactRecordID(person.recordID), std::move(person.givenName), std::move(person.familyName),
            std::move(composite), std::move(phones), std::move(emails)));
    }
    LOG_INFO("Total number of NAB contact cards: {}. Total number of filtered contacts: {}.", people.size(),
             contacts.size());
    return contacts;
}

std::optional<device::AddressBookPerson> ZPAddressBookLoader::contactForRecordId(
    std::int32_t recordID) const {
    if (!addressBook_) return std::nullopt;
    return addressBook_->personWithRecordID(recordID);
}

}  // namespace pellam
