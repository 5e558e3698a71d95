// Turns a mail-processing result handler, which applies a reply to the local
// store, into the callback a web-service call takes: a reply with an error
// never reaches the handler; otherwise the handler runs inside the store
// context of the thread it runs on (of the process's store when the callback
// was made; a reply that outlives that store fails unapplied), the context is
// saved, and one success flag is reported on the main queue. When the
// handler answers NO, the context's unsaved changes are rolled back, so half
// a reply is never stored by a later save.
#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include "NERIT/ZPNeritApiCall.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/store/Context.h"

namespace pellam::nerit {

// The success of a whole operation: reply without error, handler succeeded,
// store saved. Always called on the main queue.
using ZPMailProcessingCallback = std::function<void(bool success)>;
// Applies the reply inside `context`; true when it did.
using ZPNeritResultHandler = std::function<bool(const nlohmann::json& result, store::Context& context)>;

class ZPNeritCallbackCreator {
  public:
    // The handler runs on `queue` when one is given, else at once on the
    // thread the reply arrives on. An empty callback when there is no handler.
    static ZPNeritApiCallback neritApiCallbackWithMailProcessingCallback(ZPMailProcessingCallback callback,
                                                                         ZPNeritResultHandler resultHandler,
                                                                         dispatch::QueuePtr queue = nullptr);
};

}  // namespace pellam::nerit
