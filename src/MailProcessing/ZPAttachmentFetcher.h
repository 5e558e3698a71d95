// Attachment compose ids and the records made from them. A compose id is
// "name_timestamp": the text after the last "_" is a decimal number of
// seconds since 1970 (fractions allowed); the attachment's local file in
// the cache is named by it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Types.h"

namespace pellam {
class ZPAttachment;
class ZPMessage;
}  // namespace pellam

namespace pellam::mailprocessing {

// One attachment's outcome: whether its data is there, its compose id, part
// id and name, and the data.
using ZPAttachmentFetchCallback = std::function<void(
    bool success, const std::optional<std::string>& composeId, const std::optional<std::string>& partId,
    const std::optional<std::string>& filename, const std::optional<Bytes>& data)>;

class ZPAttachmentFetcher {
  public:
    // The time stamp of the compose id; 1970 when it has none.
    static std::chrono::system_clock::time_point timestampFromComposeId(const std::string& composeId);
    // Oldest first; equal time stamps keep their order.
    static std::vector<std::string> sortedAttachmentComposeIdsFromArray(std::vector<std::string> composeIds);
    // A new attachment record in the message's context, belonging to the
    // message, with the compose id and the name; nothing else is set. On the
    // message's context queue.
    static std::shared_ptr<ZPAttachment> newAttachmentForMessage(const std::shared_ptr<ZPMessage>& message,
                                                                 const std::string& composeId,
                                                                 const std::string& filename);

    // ---- direct downloads into the compose files ---------------------------
    // Both return at once and work on the default global queue inside the
    // shared background context; callbacks come there (a callback must not
    // wait for that context).
    //
    // Every attachment of the message, in order: one without a compose id
    // fails, one whose local file is there is read from it, the others are
    // downloaded (fetchDataForAttachment).
    static void fetchAttachmentDataForMessage(const std::shared_ptr<ZPMessage>& message,
                                              ZPAttachmentFetchCallback callback);
    // Downloads the attachment from the mail web host; only a 2xx reply with
    // a body succeeds, and only then is the data kept in its local file.
    static void fetchDataForAttachment(const std::shared_ptr<ZPAttachment>& attachment,
                                       const std::optional<std::string>& composeId,
                                       const std::optional<std::string>& partId,
                                       ZPAttachmentFetchCallback callback);
};

}  // namespace pellam::mailprocessing
