// The store the mail engine's own contexts come from: the process's store,
// unless another stack has been installed (tests give each case a store of
// its own). The engine asks here for its tagged contexts and the shared
// background context instead of reaching for the process's stack directly.
#pragma once

#include "DataModel/ContextAccess.h"

namespace pellam::mailprocessing {

ZPStoreStack& engineStoreStack();
// Null goes back to the process's store. The stack must outlive its use.
void setEngineStoreStack(ZPStoreStack* stack);

// The context kept for the tag made of the application's identifier and
// `suffix`; null when the store cannot be opened.
ContextPtr engineContextWithTag(const char* suffix);
// The shared private-queue context that background work uses.
ContextPtr engineSharedContext();

}  // namespace pellam::mailprocessing
