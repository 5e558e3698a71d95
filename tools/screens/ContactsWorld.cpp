/*
 * Collects address book cards and service contacts, then puts them behind the shared contacts
 * repository. Add service contacts before install, which builds the address index from those
 * present at that moment.
 */
#include "ContactsWorld.h"

#include <unordered_map>
#include <utility>

#include "Contacts/ZPContactRepository.h"
#include "app/ZPContactsScreens.h"

namespace pellam::screens {

ContactsWorld::ContactsWorld(const char* name) : ScreenStore(name) {
    insertAccount();
}

void ContactsWorld::addCard(const char* given, const char* family, std::vector<std::string> addresses) {
    device::AddressBookPerson person;
    person.givenName = given;
    person.familyName = family;
    person.compositeName = device::compositeNameOf(given, family, false);
    for (auto& a : addresses) person.emailAddresses.push_back({std::string("home"), std::move(a)});
    book->addCard(person);
}

void ContactsWorld::addServiceContact(const char* name, const char* address) {
    // The full name goes in undivided, so "Kim Lee" is not split into given and family name.
    auto contact = ZPContact::zorvelContactWithGivenName(name, "", name);
    contact.setEmailAddresses({ZPContactEmailAddress(address)});
    service.push_back(std::make_shared<const ZPContact>(std::move(contact)));
}

void ContactsWorld::install() {
    ScreenStore::install();
    auto& repository = ZPContactRepository::sharedInstance();
    repository.setAddressBook(book);
    std::unordered_map<std::string, ZPContactPtr> byAddress;
    // front() relies on addServiceContact giving each contact an address. If two share one, the
    // later takes the index entry, while both stay in the list.
    for (const auto& c : service) byAddress[c->emailAddresses().front().displayEmailAddress()] = c;
    repository.setZorvelContacts(service, std::move(byAddress));
    app::installContactsShell();
}

}  // namespace pellam::screens
