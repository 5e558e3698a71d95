// The participant texts of the message list and the message screen: the
// sender column of a list row and the "From … to …" line of a message.
//
// They take the message's participants as plain values; the callers read
// them from the message record and the signed-in account.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pellam {

struct RecipientFields {
    std::optional<std::string> name;
    std::optional<std::string> email;
};

struct MessageParticipants {
    // The message lies in the Sent, Outbox or Draft folder: its list row names
    // whom it went to rather than who sent it.
    bool inSentOutboxOrDraftFolder = false;
    std::optional<RecipientFields> sender;
    std::vector<RecipientFields> to;
    std::vector<RecipientFields> cc;
    std::vector<RecipientFields> bcc;
};

class ZPRecipientTextFormatter {
  public:
    static std::size_t totalNumberOfRecipientInMessage(const MessageParticipants& message);
    // The first To recipient, else the first Cc, else the first Bcc.
    static std::optional<RecipientFields> firstAvaliableRecipientInMessage(
        const MessageParticipants& message);

    // The list row's sender column.
    static std::string senderTextOfMessage(const MessageParticipants& message);

    // "From <sender> to <recipient> [and n more]", naming the signed-in user
    // (`currentUserId`) with the you-title.
    static std::string recipientsStringForMessage(const MessageParticipants& message,
                                                  const std::optional<std::string>& currentUserId);

    // To and Cc recipients in order, without those whose stored address equals
    // the lower-cased user id.
    static std::vector<RecipientFields> recipientsOtherThanCurrentUser(
        const MessageParticipants& message, const std::optional<std::string>& currentUserId);
};

}  // namespace pellam
