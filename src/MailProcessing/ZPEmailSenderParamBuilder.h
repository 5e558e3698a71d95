// The parameters of the mail web service's "SendMessage", "Reply", "Forward"
// and "SaveMessage" actions, made from one stored message. Stateless; call
// inside the record's context.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pellam {
class ZPMessage;
class ZPAttachment;
}  // namespace pellam

namespace pellam::mailprocessing {

// The type letters of the four actions.
inline constexpr const char* kZPSendTypeNew = "n";
inline constexpr const char* kZPSendTypeReply = "r";
inline constexpr const char* kZPSendTypeForward = "f";
inline constexpr const char* kZPSendTypeSave = "s";

class ZPEmailSenderParamBuilder {
  public:
    // {"type", "message", "oFid"?, "oMid"?, "oldMid"?}; null when the record
    // has no sender. Reference ids only when asked for and non-empty; the old
    // message id only when non-empty.
    static nlohmann::json jsonParamForMessage(const ZPMessage& message, const std::string& type,
                                              const std::optional<std::string>& oldMessageMid,
                                              bool includeRefFidRefMid);
    // {"from", "to", "cc"?, "bcc"?, "subject", "simplebody"}; null without a sender.
    static nlohmann::json jsonForMessage(const ZPMessage& message);
    // {"attachment"?, "disposition": "attachment"}: an upload id wins over a
    // part id, which names the stored copy the message refers to.
    static nlohmann::json jsonForAttachment(const ZPAttachment& attachment);
};

}  // namespace pellam::mailprocessing
