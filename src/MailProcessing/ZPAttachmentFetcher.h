// Attachment compose ids and the records made from them. A compose id is
// "name_timestamp": the text after the last "_" is a decimal number of
// seconds since 1970 (fractions allowed); the attachment's local file in
// the cache is named by it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace pellam {
class ZPAttachment;
class ZPMessage;
}  // namespace pellam

namespace pellam::mailprocessing {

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
};

}  // namespace pellam::mailprocessing
