// One address in one role of one message. Recipients are never shared: every
// role of every message gets records of its own.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "DataModel/RecordAccessors.h"
#include "DataModel/ZPRecipientInfo.h"

namespace pellam {

class ZPMessage;

class ZPRecipient : public store::ManagedObject {
  public:
    ZP_STRING(email, setEmail, "email")
    ZP_STRING(name, setName, "name")

    // At most one of these is set.
    ZP_TO_ONE(ZPMessage, sender, setSender, "sender")
    ZP_TO_ONE(ZPMessage, to, setTo, "to")
    ZP_TO_ONE(ZPMessage, cc, setCc, "cc")
    ZP_TO_ONE(ZPMessage, bcc, setBcc, "bcc")
    ZP_TO_ONE(ZPMessage, replyTo, setReplyTo, "replyTo")

    // Always a new record; there is no look-up of an existing address.
    static std::shared_ptr<ZPRecipient> zp_createRecipientWithEmail(
        const std::optional<std::string>& email, const std::optional<std::string>& name,
        const std::shared_ptr<store::Context>& context);
    static std::shared_ptr<ZPRecipient> zp_createRecipientWithRecipientInfo(
        const ZPRecipientInfo& info, const std::shared_ptr<store::Context>& context);

    // {"email": …, "name": …}; "name" only when it holds a value (an empty
    // name is kept).
    nlohmann::json toDictionary() const;
};

}  // namespace pellam
