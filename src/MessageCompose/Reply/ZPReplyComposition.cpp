/*
 * Works out how an answer or a forward starts, and how a stored draft finds its way back, without
 * changing a record. replyAllRecipients() builds on replyRecipients(), and prefixedSubject() on
 * fillSubjectFormat(). referenceOfMessage() makes the kind of folder and message pair that
 * referencedMessageOfDraft() resolves, so both have to agree on search hits.
 * messageTypeForSaving() and composeKindOfDraft() are a similar pair, except that a reply-all
 * comes back as a reply.
 */
#include "MessageCompose/Reply/ZPReplyComposition.h"

#include "Common/TextUtilities.h"
#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace pellam::messagecompose {

namespace {

void appendRecipient(std::vector<ZPRecipientInfo>& list, const ZPRecipient& recipient) {
    // A recipient without an address has nothing to answer to.
    const auto email = recipient.email();
    if (!email || email->empty()) return;
    list.push_back(ZPRecipientInfo::initWithRecipient(recipient));
}

bool isGone(const ZPMessage& message) {
    // A flag that was never set counts as not deleted.
    return message.locallyDeleted().value_or(false);
}

}  // namespace

// ---- subject ----------------------------------------------------------------------------------

std::string fillSubjectFormat(const std::string& format, const std::string& first,
                              const std::string& second) {
    std::string out;
    out.reserve(format.size() + first.size() + second.size());
    int next = 0;
    // Each placeholder branch moves i to the placeholder's last character and the loop steps past
    // it: "%1$@" at 0 sets i to 3, and reading goes on at 4. Inserted text goes straight to out
    // and is not scanned.
    for (std::size_t i = 0; i < format.size(); ++i) {
        const std::string_view rest(format.data() + i, format.size() - i);
        if (rest.starts_with("%%")) {
            out += '%';
            ++i;
        } else if (rest.starts_with("%@")) {
            // Only "%@" moves next on; the positional forms do not. A third "%@" gets second
            // again.
            out += next++ == 0 ? first : second;
            ++i;
        } else if (rest.starts_with("%1$@")) {
            out += first;
            i += 3;
        } else if (rest.starts_with("%2$@")) {
            out += second;
            i += 3;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::string prefixedSubject(ZPSubjectPrefixKind kind, const std::optional<std::string>& subject) {
    const bool reply = kind == ZPSubjectPrefixKind::Reply;
    const std::string prefix =
        Bundle::main().localizedString(reply ? kReplySubjectPrefix : kForwardSubjectPrefix);
    const std::string text = zp_nonNilString(subject);
    // Both sides are lowered only for the test; the subject goes back in its own capitals. With
    // the prefix "Re:", "RE: Lunch" stays as it is. An empty prefix matches any subject, so
    // nothing is added.
    if (zp_lowercaseWithCurrentLocale(text).starts_with(zp_lowercaseWithCurrentLocale(prefix))) return text;
    return fillSubjectFormat(
        Bundle::main().localizedString(reply ? kReplySubjectFormat : kForwardSubjectFormat), prefix, text);
}

// ---- recipients -------------------------------------------------------------------------------

ZPReplyRecipients replyRecipients(const ZPMessage& original) {
    ZPReplyRecipients recipients;
    for (const auto& replyTo : original.replyTo()) appendRecipient(recipients.to, *replyTo);
    // Tests the filled list, not the record: if the reply-to entries all lack an address, they
    // were skipped and the sender is used instead.
    if (!recipients.to.empty()) return recipients;
    if (const auto sender = original.sender()) appendRecipient(recipients.to, *sender);
    return recipients;
}

ZPReplyRecipients replyAllRecipients(const ZPMessage& original, const std::optional<std::string>& userID) {
    ZPReplyRecipients recipients = replyRecipients(original);
    // Without a user ID nobody is left out. The filter covers To and Cc below, not the addresses
    // replyRecipients() gave.
    const std::optional<std::string> user = userID ? std::optional(zp_lowercase(*userID)) : std::nullopt;
    const auto isUser = [&](const ZPRecipient& r) {
        return user && zp_lowercase(r.email().value_or("")) == *user;
    };
    for (const auto& r : original.to())
        if (!isUser(*r)) appendRecipient(recipients.to, *r);
    for (const auto& r : original.cc())
        if (!isUser(*r)) appendRecipient(recipients.cc, *r);
    return recipients;
}

ZPReplyRecipients replyAllRecipients(const ZPMessage& original) {
    return replyAllRecipients(original, recordsEnvironment()->currentUserID());
}

// ---- the message answered ---------------------------------------------------------------------

ZPMessageReference referenceOfMessage(const ZPMessage& message) {
    // A missing id becomes an empty string, which referencedMessageOfDraft() takes as no
    // reference.
    ZPMessageReference reference{message.fid().value_or(""), message.mid().value_or("")};
    const auto folder = message.folder();
    const bool hit = reference.refFid == kSearchFolderID || (folder && folder->isSearchFolder());
    // A hit with message id "42" and srcFid "7" is referenced as "7" and "42".
    if (hit) {
        if (const auto src = message.srcFid(); src && !src->empty())
            reference.refFid = *src;
        else
            LOG_WARN("Search hit {} names no folder of its own; referenced in the search folder",
                     reference.refMid);
    }
    return reference;
}

std::shared_ptr<ZPMessage> referencedMessageOfDraft(const ZPMessage& draft) {
    if (const auto context = draft.managedObjectContext()) context->checkInside("referencedMessageOfDraft");
    const std::string refFid = draft.refFid().value_or("");
    const std::string refMid = draft.refMid().value_or("");
    const auto folder = draft.folder();
    const auto account = folder ? folder->account() : nullptr;
    if (!account || refFid.empty() || refMid.empty()) return nullptr;

    // Deleted in its folder is deleted, whatever copy a search still holds.
    if (const auto holder = account->zp_folderWithID(refFid))
        if (auto message = holder->zp_messageWithID(refMid)) return isGone(*message) ? nullptr : message;
    // Answered from a search whose hit the folder itself never listed: the
    // hit stands for it, as long as it still names that folder.
    if (refFid == kSearchFolderID) return nullptr;
    // Reached only when the folder is unknown or does not hold the message; one found there but
    // deleted has already returned null.
    const auto search = account->zp_folderWithID(kSearchFolderID);
    if (!search) return nullptr;
    auto hit = search->zp_messageWithID(refMid);
    // The message id alone is not enough: for refFid "7", a hit whose srcFid is "9" or missing is
    // not taken as the message.
    if (!hit || isGone(*hit) || hit->srcFid().value_or("") != refFid) return nullptr;
    return hit;
}

// ---- message types ----------------------------------------------------------------------------

std::uint64_t messageTypeForSaving(ZPComposeKind kind) {
    switch (kind) {
        case ZPComposeKind::Reply:
        case ZPComposeKind::ReplyAll:
            return kZPMessageTypeReply;
        case ZPComposeKind::Forward:
            return kZPMessageTypeForward;
        case ZPComposeKind::New:
            break;
    }
    return kZPMessageTypeNew;
}

ZPComposeKind composeKindOfDraft(const std::optional<std::uint64_t>& msgType) {
    const std::uint64_t type = msgType.value_or(0);
    // The order decides when both bits are set: with reply as 2 and forward as 4, a type of 6 goes
    // on as a forward. A missing type counts as 0 and gives a new message.
    if (type & kZPMessageTypeForward) return ZPComposeKind::Forward;
    if (type & kZPMessageTypeReply) return ZPComposeKind::Reply;
    return ZPComposeKind::New;
}

}  // namespace pellam::messagecompose
