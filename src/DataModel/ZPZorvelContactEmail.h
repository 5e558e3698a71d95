// One address of a service contact.
#pragma once

#include <memory>

#include "DataModel/RecordAccessors.h"

namespace pellam {

class ZPZorvelContact;

class ZPZorvelContactEmail : public store::ManagedObject {
  public:
    ZP_STRING(email, setEmail, "email")
    ZP_TO_ONE(ZPZorvelContact, contact, setContact, "contact")
};

}  // namespace pellam
