#include "MailProcessing/ZPEmailSenderParamBuilder.h"

#include "Common/TypedBody.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "NERIT/ZPURLParameterEncoder.h"

namespace pellam::mailprocessing {

using nlohmann::json;

namespace {

bool nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

json recipients(const std::vector<std::shared_ptr<ZPRecipient>>& list) {
    json out = json::array();
    for (const auto& r : list) out.push_back(r->toDictionary());
    return out;
}

}  // namespace

json ZPEmailSenderParamBuilder::jsonParamForMessage(const ZPMessage& message, const std::string& type,
                                                    const std::optional<std::string>& oldMessageMid,
                                                    bool includeRefFidRefMid) {
    json message_json = jsonForMessage(message);
    if (message_json.is_null()) return nullptr;
    json params = json::object();
    if (!type.empty()) params["type"] = type;
    params["message"] = std::move(message_json);
    if (includeRefFidRefMid) {
        if (auto refFid = message.refFid(); nonEmpty(refFid)) params["oFid"] = *refFid;
        if (auto refMid = message.refMid(); nonEmpty(refMid)) params["oMid"] = *refMid;
    }
    if (nonEmpty(oldMessageMid)) params["oldMid"] = *oldMessageMid;
    return params;
}

json ZPEmailSenderParamBuilder::jsonForMessage(const ZPMessage& message) {
    auto sender = message.sender();
    if (!sender) return nullptr;
    json out = json::object();
    out["from"] = sender->toDictionary();
    out["to"] = recipients(message.to());
    if (auto cc = message.cc(); !cc.empty()) out["cc"] = recipients(cc);
    if (auto bcc = message.bcc(); !bcc.empty()) out["bcc"] = recipients(bcc);
    out["subject"] = message.subject().value_or("");
    const std::string body = message.body().value_or("");
    // Compose keeps what the user typed in one HTML form; the text part is
    // the typed text itself, not that markup. A body in any other form
    // goes as it is in both.
    json simplebody = {{"text", typedTextOfBodyHTML(body).value_or(body)}, {"html", body}};
    if (auto attachments = message.attachments(); !attachments.empty()) {
        json list = json::array();
        for (const auto& a : attachments) list.push_back(jsonForAttachment(*a));
        simplebody["attachment"] = std::move(list);
    }
    out["simplebody"] = std::move(simplebody);
    return out;
}

json ZPEmailSenderParamBuilder::jsonForAttachment(const ZPAttachment& attachment) {
    json out = json::object();
    if (auto uploadId = attachment.uploadId(); nonEmpty(uploadId)) {
        out["attachment"] = "upload://" + *uploadId;
    } else if (auto partId = attachment.partId(); nonEmpty(partId)) {
        // The part lives in the stored copy the message was made from: the
        // message it replies to or forwards, or its own saved copy. That copy
        // is in the service's Draft folder even once the record waits in the
        // Outbox, which the service does not know: named as the Outbox, the
        // part was refused and the message never left.
        std::string fid, mid;
        if (auto owner = attachment.message()) {
            auto refFid = owner->refFid();
            auto refMid = owner->refMid();
            fid = nonEmpty(refFid) ? *refFid : owner->fid().value_or("");
            if (!nonEmpty(refFid) && fid == kOutboxFolderID) fid = kDraftFolderID;
            mid = nonEmpty(refMid) ? *refMid : owner->mid().value_or("");
        }
        out["attachment"] = "message://" + fid + "/" +
                            nerit::ZPURLParameterEncoder::encodeURLParameter(mid).value_or("") + "/" +
                            *partId;
    }
    out["disposition"] = "attachment";
    return out;
}

}  // namespace pellam::mailprocessing
