// How the engine reaches the store: the context of the calling thread (the
// shared background context off the main thread), and reads of a caller's
// record inside the record's own context.
#pragma once

#include <memory>

#include "platform/store/Context.h"
#include "platform/store/ManagedObject.h"

namespace pellam::mailprocessing {

// The calling thread's store context; null when the store cannot be opened.
std::shared_ptr<store::Context> currentStoreContext();

// Runs `read` inside the record's context (re-entrant, so a caller already
// inside it is fine); a record that lost its context is read as it is.
template <typename Record, typename F>
void insideRecordContext(const std::shared_ptr<Record>& record, F&& read) {
    if (!record) return;
    if (auto context = record->managedObjectContext())
        context->performAndWait(read);
    else
        read();
}

}  // namespace pellam::mailprocessing
