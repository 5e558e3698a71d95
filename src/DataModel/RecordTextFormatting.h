// The participant texts of a message record: the list row's sender column
// and the "From … to …" line, read from the record and the signed-in user.
// On the message's context queue.
#pragma once

#include <string>

#include "Common/ZPRecipientTextFormatter.h"

namespace pellam {

class ZPMessage;

// The message's participants as the formatter takes them.
MessageParticipants participantsOfMessage(const ZPMessage& message);

std::string senderTextOfMessage(const ZPMessage& message);
std::string recipientsStringForMessage(const ZPMessage& message);

}  // namespace pellam
