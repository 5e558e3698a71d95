/*
 * Copies the sender, recipients and folder kind of a message record into plain fields, which the
 * formatter turns into text. Both text functions go through participantsOfMessage, so they work
 * from the same reading of the record. Only the recipients line also needs the signed-in user's
 * id, which it asks of the installed environment on each call.
 */
#include "DataModel/RecordTextFormatting.h"

#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"

namespace pellam {

namespace {

RecipientFields fieldsOf(const ZPRecipient& recipient) {
    return RecipientFields{recipient.name(), recipient.email()};
}

std::vector<RecipientFields> fieldsOf(const std::vector<std::shared_ptr<ZPRecipient>>& recipients) {
    std::vector<RecipientFields> out;
    out.reserve(recipients.size());
    for (const auto& r : recipients) out.push_back(fieldsOf(*r));
    return out;
}

}  // namespace

MessageParticipants participantsOfMessage(const ZPMessage& message) {
    MessageParticipants p;
    // A message in no folder keeps the flag's default, and one without a sender leaves p.sender as
    // constructed.
    if (auto folder = message.folder())
        p.inSentOutboxOrDraftFolder =
            folder->isSentFolder() || folder->isOutboxFolder() || folder->isDraftFolder();
    if (auto sender = message.sender()) p.sender = fieldsOf(*sender);
    p.to = fieldsOf(message.to());
    p.cc = fieldsOf(message.cc());
    p.bcc = fieldsOf(message.bcc());
    return p;
}

std::string senderTextOfMessage(const ZPMessage& message) {
    return ZPRecipientTextFormatter::senderTextOfMessage(participantsOfMessage(message));
}

std::string recipientsStringForMessage(const ZPMessage& message) {
    return ZPRecipientTextFormatter::recipientsStringForMessage(participantsOfMessage(message),
                                                                recordsEnvironment()->currentUserID());
}

}  // namespace pellam
