#include "Contacts/ZPAddressBookLoader.h"

#include <algorithm>
#include <unordered_set>

#include "platform/dispatch/Apply.h"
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

std::vector<ZPContactPtr> ZPAddressBookLoader::contactsFromAddressBook() const {
    if (!addressBook_) return {};
    // The list's own copy: each person's names and addresses move into
    // their contact.
    auto people = addressBook_->allPeople();
    const bool linking = addressBook_->mayLinkCards();
    std::vector<ZPContactPtr> contacts(people.size());
    // A person, with the cards linked to it, as a contact; none for a
    // person with neither a phone number nor an e-mail address. What is left
    // of the person goes with it.
    const auto contactOf = [&](device::AddressBookPerson& person, const std::vector<std::int32_t>& linked) {
        std::vector<ZPContactPhoneNumberAddress> phones;
        phones.reserve(person.phoneNumbers.size());
        for (auto& value : person.phoneNumbers)
            phones.emplace_back(std::move(value.value), std::move(value.label));
        std::vector<ZPContactEmailAddress> emails;
        emails.reserve(person.emailAddresses.size());
        for (auto& value : person.emailAddresses)
            emails.emplace_back(std::move(value.value), std::move(value.label));
        for (const auto id : linked) {
            if (id == person.recordID) continue;
            // A linked card gone since allPeople() adds nothing.
            const auto other = addressBook_->personWithRecordID(id);
            if (!other) continue;
            appendNewEntries(phones, contactPhoneNumberAddressesForPerson(*other));
            appendNewEntries(emails, contactEmailAddressesForPerson(*other));
        }
        ZPContactPtr contact;
        if (!phones.empty() || !emails.empty()) {
            auto composite = compositeNameForPerson(person, person.givenName, person.familyName);
            contact = std::make_shared<const ZPContact>(ZPContact::nabContactWithRecordID(
                ZPContactRecordID(person.recordID), std::move(person.givenName), std::move(person.familyName),
                std::move(composite), std::move(phones), std::move(emails)));
        }
        person = {};
        return contact;
    };
    if (linking) {
        // Cards already taken in through a linked card that came earlier.
        std::unordered_set<std::int32_t> linkedIDs;
        for (std::size_t i = 0; i < people.size(); ++i) {
            if (linkedIDs.count(people[i].recordID)) continue;
            const auto linked = addressBook_->linkedRecordIDs(people[i].recordID);
            if (linked.size() > 1)
                for (const auto id : linked)
                    if (id != people[i].recordID) linkedIDs.insert(id);
            contacts[i] = contactOf(people[i], linked.size() > 1 ? linked : std::vector<std::int32_t>{});
        }
    } else {
        // Each person stands alone: a large address book's people are made
        // contacts on several threads.
        dispatch::apply(people.size(), dispatch::applyThreads(),
                        [&](std::size_t i) { contacts[i] = contactOf(people[i], {}); });
    }
    std::erase(contacts, nullptr);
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
