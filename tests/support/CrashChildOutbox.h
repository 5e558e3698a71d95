// What the crash tests' children share of the Outbox: how many messages it
// holds as the store file has them, and passes over it, as the application
// makes them, until it is empty.
#pragma once

#include <chrono>
#include <cstddef>

#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "MailProcessing/ZPFolderProcessor.h"
#include "platform/dispatch/Dispatch.h"

namespace pellam::test {

// Read afresh from the store, not from what the context last saw.
inline std::size_t outboxCount(const ContextPtr& context, const store::ObjectID& accountID) {
    std::size_t n = 0;
    context->performAndWait([&] {
        context->reset();
        auto account = recordCast<ZPAccount>(context->existingObjectWithID(accountID));
        auto outbox = account ? account->zp_folderWithID(kOutboxFolderID) : nullptr;
        n = outbox ? outbox->messages().size() : 0;
    });
    return n;
}

// A failed send waits for the next pass, as it would in the application; a
// pass asked for while one runs follows it. False when the Outbox is not
// empty within two minutes.
inline bool sendOutboxUntilEmpty(const ContextPtr& context, const store::ObjectID& accountID) {
    auto& processor = mailprocessing::ZPFolderProcessor::sharedInstance();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (outboxCount(context, accountID) != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        processor.processMessagesInOutboxForAccountObjectID(accountID);
        dispatch::PlainLoop::runUntil([&] { return outboxCount(context, accountID) == 0; },
                                      std::chrono::seconds(1));
    }
    return true;
}

}  // namespace pellam::test
