// A signed-in store whose contacts are an in-memory address book of a few
// cards and the account's service contacts, handed to the shared contacts
// repository: the world of the contacts list's and the type-ahead's
// pictures.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Contacts/ZPContact.h"
#include "ScreenStore.h"
#include "platform/device/InMemoryAddressBook.h"

namespace pellam::screens {

struct ContactsWorld : ScreenStore {
    explicit ContactsWorld(const char* name);

    // A card with these addresses, each labelled "home".
    void addCard(const char* given, const char* family, std::vector<std::string> addresses);
    // A service contact with one address.
    void addServiceContact(const char* name, const char* address);

    // The store, and the shared repository and the app's contacts shell
    // over this world's contacts.
    void install();

    std::shared_ptr<device::InMemoryAddressBook> book = std::make_shared<device::InMemoryAddressBook>();
    std::vector<ZPContactPtr> service;
};

}  // namespace pellam::screens
