// One sending address of the account (a "from" choice).
#pragma once

#include <memory>

#include "DataModel/RecordAccessors.h"

namespace pellam {

class ZPAccount;

class ZPDisposableEmail : public store::ManagedObject {
  public:
    ZP_STRING(email, setEmail, "email")
    ZP_STRING(fromName, setFromName, "fromName")
    ZP_STRING(replyTo, setReplyTo, "replyTo")
    ZP_TO_ONE(ZPAccount, account, setAccount, "account")

    static std::shared_ptr<ZPDisposableEmail> zp_insertNewDisposableEmailInManagedObjectContext(
        const std::shared_ptr<store::Context>& context);
};

}  // namespace pellam
