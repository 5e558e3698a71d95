// Repairs an account that has come to hold two or more folder records with
// one folder id: one of them stays, the others leave the account together
// with their messages (detached, not destroyed).
#pragma once

#include "DataModel/ContextAccess.h"
#include "platform/foundation/Types.h"
#include "platform/store/ObjectID.h"

namespace pellam::mailprocessing {

class ZPDuplicateFolderRemover {
  public:
    // Inside the context's perform-and-wait (taken here). True when
    // duplicates were found, removed and saved; false when there were none,
    // with nothing changed. A failed save fails the removal; what it removed
    // stays in the context, for the next save there to persist.
    Result<bool> removeDuplicateFolderForAccountWithObjectID(const store::ObjectID& accountID,
                                                             const ContextPtr& context);
};

}  // namespace pellam::mailprocessing
