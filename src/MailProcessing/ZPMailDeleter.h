// Takes out of a folder, just before a check-mail reply is applied to it,
// the placeholders the service listed but never confirmed, so that the
// folder then holds what the service reports. Local work that the service
// has not confirmed yet (a draft or an outgoing message written on this
// device) is never a placeholder and stays.
#pragma once

#include <memory>

#include "platform/foundation/Types.h"

namespace pellam {
class ZPFolder;
class ZPMessage;
}  // namespace pellam

namespace pellam::mailprocessing {

class ZPMailDeleter {
  public:
    // On the thread (or inside the perform block) of the folder's context.
    // The placeholders leave the folder; they are not destroyed. Nothing for
    // a null folder. Fails when the folder's messages cannot be read: the
    // reply that was to follow must not be applied over the placeholders.
    static Result<void> deleteNonRetrievedMessagesFromFolder(const std::shared_ptr<ZPFolder>& folder);

    // A record that holds only an id the service listed: not retrieved, and
    // carrying none of the marks the savers put on local mail (a compose
    // type, the draft flag, the sent flag), in a folder of the service. Also
    // a sent copy not retrieved: the service took it, but its reply named no
    // id to know it by.
    static bool isServicePlaceholder(const ZPMessage& message);
};

}  // namespace pellam::mailprocessing
