// A contact of the service's address book, and one of its addresses.
#pragma once

#include <memory>

#include "DataModel/RecordAccessors.h"

namespace pellam {

class ZPAccount;
// A contact lists its addresses and each address points back to its contact, so both headers
// declare the other class by name instead of including each other; code that uses the records
// behind these relationships includes both.
class ZPZorvelContactEmail;

class ZPZorvelContact : public store::ManagedObject {
  public:
    ZP_INTEGER(contactID, setContactID, "contactID")
    ZP_STRING(displayName, setDisplayName, "displayName")
    ZP_STRING(givenName, setGivenName, "givenName")
    ZP_STRING(middleName, setMiddleName, "middleName")
    ZP_STRING(familyName, setFamilyName, "familyName")
    ZP_STRING(givenNameSound, setGivenNameSound, "givenNameSound")
    ZP_STRING(familyNameSound, setFamilyNameSound, "familyNameSound")
    ZP_STRING(namePrefix, setNamePrefix, "namePrefix")
    ZP_STRING(nameSuffix, setNameSuffix, "nameSuffix")
    ZP_ORDERED_TO_MANY(ZPZorvelContactEmail, emails, Emails, "emails")
    ZP_TO_ONE(ZPAccount, account, setAccount, "account")
};

}  // namespace pellam
