// Repairs an account that has come to hold two or more folder records with
// one folder id: one of them stays, the others leave the account together
// with their messages (detached, not destroyed).
#pragma once

#include "DataModel/ContextAccess.h"
#include "platform/store/ObjectID.h"

namespace pellam::mailprocessing {

class ZPDuplicateFolderRemover {
  public:
    // Inside the context's perform-and-wait (taken here). True when
    // duplicates were found and removed (and the context saved, a failed
    // save being logged); false when there were none, with nothing changed.
    bool removeDuplicateFolderForAccountWithObjectID(const store::ObjectID& accountID,
                                                     const ContextPtr& context);
};

}  // namespace pellam::mailprocessing
