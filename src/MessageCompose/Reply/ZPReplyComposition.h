// What the reply, reply-all and forward screens fill themselves with, worked
// out from the records alone: the prefixed subject, the recipients of an
// answer, the reference to the message answered, the message type a screen
// saves with and the screen a stored draft goes on in.
//
// Everything that reads a record runs inside that record's context.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DataModel/ZPRecipientInfo.h"
#include "Toolbars/ZPToolbarActions.h"

namespace pellam {
class ZPMessage;
}

namespace pellam::messagecompose {

// String-table keys of the prefixes and of the formats that put a prefix
// (first) before a subject (second).
inline constexpr const char* kReplySubjectPrefix = "kReplySubjectPrefix";
inline constexpr const char* kReplySubjectFormat = "kReplySubjectFormat";
inline constexpr const char* kForwardSubjectPrefix = "kForwardSubjectPrefix";
inline constexpr const char* kForwardSubjectFormat = "kForwardSubjectFormat";

// ---- subject ----------------------------------------------------------------------------------

enum class ZPSubjectPrefixKind { Reply, Forward };

// The subject of an answer to or a forward of a message with `subject`:
// unchanged when it already starts with the prefix in any capitals, else the
// format filled with the prefix and the subject (none counts as empty).
std::string prefixedSubject(ZPSubjectPrefixKind kind, const std::optional<std::string>& subject);

// `format` with its "%@" placeholders taken by `first`, then `second`
// ("%1$@" and "%2$@" pick one by position, "%%" is "%"); what the arguments
// hold is never read as a placeholder, and anything else is copied as is.
std::string fillSubjectFormat(const std::string& format, const std::string& first, const std::string& second);

// ---- recipients -------------------------------------------------------------------------------

struct ZPReplyRecipients {
    std::vector<ZPRecipientInfo> to;
    std::vector<ZPRecipientInfo> cc;

    bool operator==(const ZPReplyRecipients&) const = default;
};

// Whom an answer goes to: the original's reply-to addresses when it names
// any, else its sender (kept even when that is the user).
ZPReplyRecipients replyRecipients(const ZPMessage& original);

// Reply-all: the reply's addresses, then the original's To in order in To
// and its Cc in order in Cc, each without the user's own address (`userID`,
// compared lower-cased and whole). Bcc is never answered.
ZPReplyRecipients replyAllRecipients(const ZPMessage& original, const std::optional<std::string>& userID);
// The same for the signed-in session's user.
ZPReplyRecipients replyAllRecipients(const ZPMessage& original);

// ---- the message answered ---------------------------------------------------------------------

// The folder and id the service knows the answered or forwarded message by.
struct ZPMessageReference {
    std::string refFid;
    std::string refMid;

    bool operator==(const ZPMessageReference&) const = default;
};

// A search hit is referenced in the folder it lives in (its srcFid): the
// search folder is the client's own, and the service refuses a reference to
// it. Any other message by its own folder id.
ZPMessageReference referenceOfMessage(const ZPMessage& message);

// The message a stored reply or forward draft answers: in the account of
// the draft's folder, the folder `refFid` names, the message `refMid` names;
// for a message answered from a search hit that its folder does not hold,
// the hit itself. Null when there is no reference or the message is gone
// (erased, or deleted by the user and waiting to be pushed).
std::shared_ptr<ZPMessage> referencedMessageOfDraft(const ZPMessage& draft);

// ---- message types ----------------------------------------------------------------------------

// The message type a compose screen of this kind saves with (new 1, reply
// and reply-all 2, forward 4).
std::uint64_t messageTypeForSaving(ZPComposeKind kind);

// The screen a stored draft goes on in, by its type's bits: forward first,
// then reply (a reopened reply answers the draft's own recipients, so never
// reply-all), else a new message.
ZPComposeKind composeKindOfDraft(const std::optional<std::uint64_t>& msgType);

}  // namespace pellam::messagecompose
