#include "NERIT/ZPNeritCallbackCreator.h"

#include "DataModel/ContextAccess.h"
#include "NERIT/ZPNeritResultParser.h"
#include "platform/foundation/Log.h"

namespace pellam::nerit {

using nlohmann::json;

namespace {

void report(const ZPMailProcessingCallback& callback, bool success) {
    if (callback) dispatch::Queue::main()->async([callback, success] { callback(success); });
}

Error applyFailure(std::string description) {
    return Error{"ZPNeritCallbackCreator", 0, std::move(description)};
}

// Runs the handler in the calling thread's context of the store the request
// was made from, and saves what it changed. A reply that comes back after
// that store was replaced belongs to no store in use: it is not applied,
// least of all to the new store, whose records share the old identifiers.
Result<void> applyInContext(const ZPNeritResultHandler& handler, const json& result,
                            const std::weak_ptr<ZPStoreStack>& requestStore) {
    auto stack = requestStore.lock();
    if (!stack || stack != ZPStoreStack::sharedStack())
        return applyFailure("The store was replaced while the Nerit api call ran; its result is not applied");
    auto context = stack->zorvel_managedObjectContext();
    if (!context) return applyFailure("No store context to apply the Nerit api call result in");
    Result<void> applied;
    context->performAndWait([&] {
        if (!handler(result, *context)) {
            // A handler that stopped half-way leaves nothing of itself in the
            // context, where any later save would store the half it did.
            context->rollback();
            applied = applyFailure("Nerit api call result handler returned false");
            return;
        }
        // A reply applied whole but not saved stays in the context, for the
        // next save there (the syncer's bookkeeping after a push) to store.
        if (!context->hasChanges()) return;
        if (auto saved = context->save(); !saved)
            applied = applyFailure("Failed to save data, error: " + saved.error().description);
    });
    return applied;
}

// The one place a failure to apply a reply is told: logged, and NO to the
// caller's processing callback.
void apply(const ZPMailProcessingCallback& callback, const ZPNeritResultHandler& handler, const json& result,
           const std::weak_ptr<ZPStoreStack>& requestStore) {
    auto applied = applyInContext(handler, result, requestStore);
    if (!applied) LOG_ERROR("{}", applied.error().description);
    report(callback, applied.ok());
}

}  // namespace

ZPNeritApiCallback ZPNeritCallbackCreator::neritApiCallbackWithMailProcessingCallback(
    ZPMailProcessingCallback callback, ZPNeritResultHandler resultHandler, dispatch::QueuePtr queue) {
    if (!resultHandler) {
        LOG_ERROR("Failed to create nerit api callback with no result handler");
        return {};
    }
    std::weak_ptr<ZPStoreStack> requestStore = ZPStoreStack::sharedStack();
    return [callback = std::move(callback), handler = std::move(resultHandler), queue = std::move(queue),
            requestStore = std::move(requestStore)](const json& result) {
        if (ZPNeritResultParser::resultHasError(result)) {
            LOG_ERROR("Nerit api call returned error code {}",
                      ZPNeritResultParser::errorCodeForResult(result));
            report(callback, false);
            return;
        }
        if (!queue) {
            apply(callback, handler, result, requestStore);
            return;
        }
        // Only a reply that waits for the queue's turn is copied.
        queue->async(
            [callback, handler, result, requestStore] { apply(callback, handler, result, requestStore); });
    };
}

}  // namespace pellam::nerit
