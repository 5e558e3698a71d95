#include "Common/ZPRecipientTextFormatter.h"

#include "Common/TextUtilities.h"
#include "Common/ZPEmailAddressValidator.h"
#include "platform/foundation/Bundle.h"

namespace pellam {

namespace {

// The name when there is one, else the address, else the empty text. A
// name that reads as another address gives way to the real one. An
// address whose domain passes for another ("support@gіthub.com", a
// Cyrillic "і") reads as what it is, its ASCII form, as on the message
// screen; so does a name that is that address as written, which many
// senders put in the name.
std::string displayText(const RecipientFields& recipient) {
    const std::string email = recipient.email.value_or("");
    const auto verdict = ZPEmailAddressValidator().verdictForAddress(email);
    const std::string& shown = verdict.looksLikeAnother ? verdict.asciiAddress : email;
    if (recipient.name && !recipient.name->empty() && !nameHidesAnotherAddress(*recipient.name, email) &&
        !(verdict.looksLikeAnother && nameHidesAnotherAddress(*recipient.name, shown)))
        return *recipient.name;
    return shown;
}

}  // namespace

std::size_t ZPRecipientTextFormatter::totalNumberOfRecipientInMessage(const MessageParticipants& message) {
    return message.to.size() + message.cc.size() + message.bcc.size();
}

std::optional<RecipientFields> ZPRecipientTextFormatter::firstAvaliableRecipientInMessage(
    const MessageParticipants& message) {
    for (const auto* list : {&message.to, &message.cc, &message.bcc}) {
        if (!list->empty()) return list->front();
    }
    return std::nullopt;
}

std::string ZPRecipientTextFormatter::senderTextOfMessage(const MessageParticipants& message) {
    if (!message.inSentOutboxOrDraftFolder)
        return message.sender ? displayText(*message.sender) : std::string();

    const auto first = firstAvaliableRecipientInMessage(message);
    if (!first) return localized("kMessageListCellNoRecipient");
    std::string text = displayText(*first);
    const auto total = totalNumberOfRecipientInMessage(message);
    if (total >= 2) {
        text += " " +
                stringWithCountFormat(localized("kMoreParticipantTitle"), static_cast<long long>(total - 1));
    }
    return text;
}

std::vector<RecipientFields> ZPRecipientTextFormatter::recipientsOtherThanCurrentUser(
    const MessageParticipants& message, const std::optional<std::string>& currentUserId) {
    // The stored address is compared as it is, against the lower-cased id.
    const std::optional<std::string> user =
        currentUserId ? std::optional<std::string>(zp_lowercaseWithCurrentLocale(*currentUserId))
                      : std::nullopt;
    std::vector<RecipientFields> others;
    for (const auto* list : {&message.to, &message.cc}) {
        for (const auto& recipient : *list) {
            if (!(user && recipient.email == user)) others.push_back(recipient);
        }
    }
    return others;
}

std::string ZPRecipientTextFormatter::recipientsStringForMessage(
    const MessageParticipants& message, const std::optional<std::string>& currentUserId) {
    const bool fromUser = message.sender && message.sender->email && currentUserId &&
                          equalsIgnoringCase(*message.sender->email, *currentUserId);
    const std::string senderText =
        fromUser ? localized("kYouParticipantTitle") : (message.sender ? displayText(*message.sender) : "");

    std::string line =
        localized("kFromParticipantTitle") + " " + senderText + " " + localized("kToParticipantTitle") + " ";

    const std::size_t n = message.to.size() + message.cc.size();
    const auto others = recipientsOtherThanCurrentUser(message, currentUserId);
    if (others.size() < n) {
        line += localized("kYouParticipantTitle") + " ";
    } else if (!others.empty()) {
        line += displayText(others.front()) + " ";
    } else {
        line += localized("kUnknownParticipantTitle") + " ";
    }
    if (n >= 2)
        line += stringWithCountFormat(localized("kMoreParticipantTitle"), static_cast<long long>(n - 1));
    return line;
}

}  // namespace pellam
