#include "MailProcessing/EngineContext.h"

#include "NERIT/ZPNeritEnvironment.h"

namespace pellam::mailprocessing {

std::shared_ptr<store::Context> currentStoreContext() {
    // The same source as the callback creator's, so a result handler and the
    // state it was built from always meet the same store.
    return nerit::ZPNeritEnvironment::current().currentStoreContext();
}

}  // namespace pellam::mailprocessing
