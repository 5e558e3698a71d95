// Reads of a caller's record inside the record's own context. (The engine's
// own contexts come from the process's store: DataModel/ContextAccess.h.)
#pragma once

#include <memory>

#include "platform/store/Context.h"
#include "platform/store/ManagedObject.h"

namespace pellam::mailprocessing {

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
