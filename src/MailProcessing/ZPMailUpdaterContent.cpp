// The content side of the mail updater: full messages (body, recipients,
// attachments) and the engine's updates to local messages.
#include <chrono>
#include <set>
#include <unordered_map>

#include "Common/AttachmentLocalCache.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "MailProcessing/ZPAttachmentFetcher.h"
#include "MailProcessing/ZPMailUpdater.h"
#include "MailProcessing/ZPMailUpdaterSupport.h"
#include "platform/foundation/Log.h"

namespace pellam::mailprocessing {

using detail::cell;
using detail::metaNames;
using detail::orNull;
using nlohmann::json;

namespace {

// A missing key and a non-object both give a null pointer, but a key present with a JSON null
// gives a pointer to that null, so callers can tell "absent" from "sent as null". The pointer
// reaches into the given object and holds only while that object lives unchanged.
const json* memberOf(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A text member, or nothing; a member of another kind is logged.
std::optional<std::string> textMember(const json& object, const char* key) {
    const json* value = memberOf(object, key);
    if (!value) return std::nullopt;
    // An explicit JSON null counts as another kind here: it is logged and then treated like an
    // absent member.
    if (!value->is_string()) {
        LOG_ERROR("Skip the member {}: it is a {}, not a string", key, value->type_name());
        return std::nullopt;
    }
    return value->get<std::string>();
}

// An ordered relation replaced by the records built from a list. A missing
// (or null) list empties the relation; a value that is no list is skipped.
template <typename Setter>
Result<void> replaceRecipients(const json& header, const char* key, const ContextPtr& context, Setter&& set) {
    // Folds an absent member and an explicit null into one null value, which passes the type check
    // below and ends up emptying the relation.
    const json& list = orNull(memberOf(header, key));
    if (!list.is_null() && !list.is_array()) {
        LOG_ERROR("Skip the header member {}: it is a {}, not an array", key, list.type_name());
        return {};
    }
    // The new records are all made before the setter runs, so a failure here leaves the relation
    // as it was. A null list yields no vector, and value_or turns that into the empty one that
    // clears the relation.
    PELLAM_TRY_ASSIGN(auto recipients, ZPMailUpdater::orderSetOfRecipientsFromArray(list, context));
    set(recipients.value_or(std::vector<std::shared_ptr<ZPRecipient>>{}));
    return {};
}

// Stricter than replaceRecipients: a null list is logged and leaves the attachments alone, where a
// null recipient list empties its relation. An empty array does clear the attachments, because it
// yields an empty vector rather than none.
Result<void> replaceAttachments(const ZPMailUpdater::MessagePtr& message, const json& list) {
    if (!list.is_array()) {
        LOG_ERROR("Skip the attachments: they are a {}, not an array", list.type_name());
        return {};
    }
    PELLAM_TRY_ASSIGN(auto attachments,
                      ZPMailUpdater::orderSetOfAttachmensFromArray(list, message->managedObjectContext()));
    if (attachments) message->setAttachments(*attachments);
    return {};
}

}  // namespace

// ---- full messages -------------------------------------------------------------------

Result<void> ZPMailUpdater::updateMessages(const json& containers, const AccountPtr& account,
                                           const FolderPtr& folder) {
    // Reported as a failure rather than passed over, so that a reply with nowhere to go is not
    // taken for applied.
    if (!account || !folder) return detail::storeFailure("No folder to apply the fetched messages to");
    if (!containers.is_array()) {
        if (!containers.is_null())
            LOG_ERROR("Skip the messages: they are a {}, not an array", containers.type_name());
        return {};
    }
    // The two vectors run in parallel, and position maps an id to its index in both. For mids a,
    // b, a the ids are [a, b], and slot 0 of byPosition ends up pointing at the third container.
    // The pointers reach into containers, which must outlive the loop at the end.
    std::vector<std::string> ids;
    std::vector<const json*> byPosition;
    std::unordered_map<std::string, std::size_t> position;
    for (const auto& container : containers) {
        const json* mid = memberOf(container, "mid");
        if (!mid || !mid->is_string()) continue;
        // ids.size() is read before the push below, so it is the index the new id is about to get.
        // For a repeated id emplace changes nothing and hands back the existing entry.
        auto [it, added] = position.emplace(mid->get<std::string>(), ids.size());
        if (added) {
            ids.push_back(it->first);
            byPosition.push_back(&container);
        } else {
            // The last container with a given mid wins, and each message is updated once at most.
            byPosition[it->second] = &container;
        }
    }
    if (ids.empty()) return {};
    // One look-up serves all the ids. No result at all means the store failed; an id merely
    // missing from the result is a message the folder does not hold as retrieved, and it is passed
    // over below.
    auto found = folder->zp_messagesWithIDsByID(ids);
    if (!found)
        return detail::storeFailure(fmt::format("The {} fetched messages of {} could not be looked up",
                                                ids.size(), folder->fid().value_or("")));
    // Goes in the order the ids first appeared and stops at the first failure. Messages updated
    // before that keep their changes in the context, unsaved.
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (auto it = found->find(ids[i]); it != found->end())
            PELLAM_TRY(updateMessage(it->second, *byPosition[i]));
    return {};
}

// Works from the top level inwards: content type and body, then attachments, then the header. A
// failure part way leaves the earlier steps written to the record, and nothing is saved here.
Result<void> ZPMailUpdater::updateMessage(const MessagePtr& message, const json& container) {
    if (!message || !container.is_object()) return {};
    updateStringPropertyWithName("bodyContentType", message, orNull(memberOf(container, "content-type")));
    updateStringPropertyWithName("body", message, orNull(memberOf(container, "body")));
    // Tests for presence, not content: a container without "attach" keeps the message's
    // attachments, while "attach": [] removes them.
    if (const json* attach = memberOf(container, "attach")) PELLAM_TRY(replaceAttachments(message, *attach));

    const json* header = memberOf(container, "header");
    // Without a header object the subject and the four recipient relations stay as they are. With
    // one, each missing list counts as empty: a header holding only "to" clears bcc, cc and
    // replyTo.
    if (!header || !header->is_object()) return {};
    updateStringPropertyWithName("subject", message, orNull(memberOf(*header, "subject")));
    auto context = message->managedObjectContext();
    // Each relation is replaced on its own. If making the cc records fails, bcc has already been
    // replaced, while replyTo and to still hold their old recipients.
    PELLAM_TRY(replaceRecipients(*header, "bcc", context, [&](const auto& r) { message->setBcc(r); }));
    PELLAM_TRY(replaceRecipients(*header, "cc", context, [&](const auto& r) { message->setCc(r); }));
    PELLAM_TRY(
        replaceRecipients(*header, "replyto", context, [&](const auto& r) { message->setReplyTo(r); }));
    PELLAM_TRY(replaceRecipients(*header, "to", context, [&](const auto& r) { message->setTo(r); }));
    return {};
}

Result<std::optional<std::vector<std::shared_ptr<ZPAttachment>>>>
ZPMailUpdater::orderSetOfAttachmensFromArray(const json& array, const ContextPtr& context) {
    using Made = std::optional<std::vector<std::shared_ptr<ZPAttachment>>>;
    // No value (not an array) and an empty vector (an array with no qualifying element) are
    // different answers, and callers rely on the difference to decide whether to touch the
    // relation.
    if (!array.is_array()) return Made();
    if (!context) return detail::storeFailure("No context to make attachments in");
    std::vector<std::shared_ptr<ZPAttachment>> attachments;
    // The block cannot return a Result from the method, so a failed insert is carried out through
    // this flag. performAndWait finishes before it returns, which is what makes capturing the
    // locals by reference sound.
    bool made = true;
    context->performAndWait([&] {
        for (const auto& element : array) {
            // Only the presence of both keys is checked. An element whose "pid" is a number still
            // gets a record, with partId skipped and logged by the property update.
            if (!memberOf(element, "pid") || !memberOf(element, "origLink")) continue;
            auto attachment = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(context);
            if (!attachment) {
                made = false;
                return;
            }
            // Members that are absent stay unset; present ones are checked.
            auto text = [&](const char* attribute, const char* key) {
                if (const json* v = memberOf(element, key))
                    updateStringPropertyWithName(attribute, attachment, *v);
            };
            text("partId", "pid");
            text("name", "name");
            text("downloadUri", "origLink");
            if (const json* size = memberOf(element, "size"))
                updateNumberPropertyWithName("size", attachment, *size);
            // "image" with "png" gives "image/png", and "image" alone gives "image". A subtype
            // without a usable type is not looked at, and mimeType stays unset.
            if (auto type = textMember(element, "type")) {
                auto subtype = textMember(element, "subtype");
                updateStringPropertyWithName("mimeType", attachment,
                                             json(subtype ? *type + "/" + *subtype : *type));
            }
            text("thumbnailUrl", "thumbLink");
            attachments.push_back(std::move(attachment));
        }
    });
    if (!made) return detail::storeFailure("An attachment could not be made");
    return Made(std::move(attachments));
}

// Follows the same pattern as the attachments, but an element qualifies with either an email or a
// name, and the two are checked as text before a record is made.
Result<std::optional<std::vector<std::shared_ptr<ZPRecipient>>>> ZPMailUpdater::orderSetOfRecipientsFromArray(
    const json& array, const ContextPtr& context) {
    using Made = std::optional<std::vector<std::shared_ptr<ZPRecipient>>>;
    if (!array.is_array()) return Made();
    if (!context) return detail::storeFailure("No context to make recipients in");
    std::vector<std::shared_ptr<ZPRecipient>> recipients;
    bool made = true;
    context->performAndWait([&] {
        for (const auto& element : array) {
            if (!memberOf(element, "email") && !memberOf(element, "name")) continue;
            auto email = textMember(element, "email");
            auto name = textMember(element, "name");
            // Catches elements whose keys are present but hold no text: {"email": 5} is logged and
            // dropped, while {"email": 5, "name": "Ann"} still makes a recipient with a name only.
            if (!email && !name) continue;
            auto recipient = ZPRecipient::zp_createRecipientWithEmail(email, name, context);
            if (!recipient) {
                made = false;
                return;
            }
            recipients.push_back(std::move(recipient));
        }
    });
    if (!made) return detail::storeFailure("A recipient could not be made");
    return Made(std::move(recipients));
}

Result<void> ZPMailUpdater::insertAttachmentsForMessage(const MessagePtr& message, const json& row,
                                                        const json& meta, const std::string& indexKey,
                                                        const std::string& indexSubKey) {
    // The column has to be checked first because cell falls back to index 0 for a name meta lacks;
    // without this, the row's first cell would be read as the attachment data.
    if (!message || !metaNames(meta, indexKey)) return {};
    const json* value = cell(row, meta, indexKey);
    if (!value || !value->is_object()) return {};
    if (const json* list = memberOf(*value, indexSubKey.c_str())) return replaceAttachments(message, *list);
    return {};
}

// ---- local updates ---------------------------------------------------------------------

void ZPMailUpdater::updateSentMessage(const MessagePtr& message) {
    if (!message) return;
    // The flags are written before the move and do not depend on it: a message without a folder,
    // or an account without a "Sent" folder, still ends up marked retrieved and sent.
    updateBoolPropertyWithName("retrieved", message, true);
    updateBoolPropertyWithName("sent", message, true);
    moveMessage(message, kSentFolderID);
}

void ZPMailUpdater::moveMessage(const MessagePtr& message, const std::string& fid) {
    if (!message) return;
    auto folder = message->folder();
    if (!folder) {
        LOG_WARN("Cannot move message {} to {}: it belongs to no folder", message->mid().value_or(""), fid);
        return;
    }
    // A folder without an id never equals fid, so its messages go on to the look-up.
    if (folder->fid() == fid) return;
    auto account = folder->account();
    auto destination = account ? account->zp_folderWithID(fid) : nullptr;
    if (!destination) return;
    // The message carries the folder id as an attribute of its own besides the relation. Both are
    // written together, after the last early return, so a move that cannot happen changes neither.
    updateStringPropertyWithName("fid", message, json(fid));
    destination->addMessagesObject(message);
}

void ZPMailUpdater::updateMessage(const MessagePtr& message,
                                  const std::vector<std::shared_ptr<ZPRecipient>>& toRecipients,
                                  const std::vector<std::shared_ptr<ZPRecipient>>& ccRecipients,
                                  const std::vector<std::shared_ptr<ZPRecipient>>& bccRecipients,
                                  const std::optional<std::string>& subject,
                                  const std::optional<std::string>& body,
                                  const std::map<std::string, ZPAttachmentInCompose>& attachmentData) {
    if (!message) return;
    auto context = message->managedObjectContext();
    if (!context) return;
    message->setTo(toRecipients);
    message->setCc(ccRecipients);
    message->setBcc(bccRecipients);
    // An absent subject or body is passed on as a JSON null, which keeps it distinct from an empty
    // text.
    updateStringPropertyWithName("subject", message, subject ? json(*subject) : json());
    updateStringPropertyWithName("body", message, body ? json(*body) : json());
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Seconds since the system clock's epoch, with the fraction; the property update converts the
    // number to the attribute's type.
    updateNumberPropertyWithName("received", message, json(now));

    // The files of the attachments that leave go only once the save is
    // through: a refused save leaves the records in the file, naming them.
    // A file is named by its record's compose id, taken while the record can
    // still tell it.
    std::vector<std::string> droppedFiles;
    auto dropFileOf = [&droppedFiles](const std::shared_ptr<ZPAttachment>& attachment) {
        if (auto composeId = attachment->composeId()) droppedFiles.push_back(*composeId);
    };
    if (!attachmentData.empty()) {
        updateBoolPropertyWithName("attachment", message, true);
        // Holds the compose ids not yet matched to a stored attachment. With data for a and b and
        // stored attachments a and c, a is kept and erased from the set, c is deleted, and b is
        // left over to be added.
        std::set<std::string> pending;
        for (const auto& [composeId, item] : attachmentData) pending.insert(composeId);
        std::vector<std::shared_ptr<ZPAttachment>> kept;
        for (auto& attachment : message->attachments()) {
            auto composeId = attachment->composeId();
            if (composeId && pending.erase(*composeId)) {
                kept.push_back(attachment);
                continue;
            }
            dropFileOf(attachment);
            context->deleteObject(attachment);
        }
        // Has to come before the loop that adds: kept lists only the old attachments, so setting
        // it afterwards would drop the new ones from the message.
        message->setAttachments(kept);
        auto added =
            ZPAttachmentFetcher::sortedAttachmentComposeIdsFromArray({pending.begin(), pending.end()});
        for (const auto& composeId : added) {
            // The ids come from pending, which was filled from this map's keys, so at finds its
            // entry.
            const auto& item = attachmentData.at(composeId);
            auto attachment =
                ZPAttachmentFetcher::newAttachmentForMessage(message, composeId, item.filename());
            // One attachment that cannot be made is left out; the others and the save still go
            // ahead.
            if (!attachment) continue;
            // As a new message's are: a part of the stored original keeps
            // its part id, a file added here has its own size.
            attachment->setPartId(item.partID());
            // One carried from a stored message has no bytes here: the
            // saver has kept its file already, and an empty write would
            // stand in for it.
            if (item.data().empty() && (!item.partID().empty() || !item.sourceComposeID().empty())) continue;
            // A file added here that is truly empty, with no part id and no source compose id,
            // gets past the check above: its size becomes 0 and an empty file is cached. Data that
            // comes with a part id is cached without touching the size.
            if (item.partID().empty()) attachment->setSize(static_cast<std::int64_t>(item.data().size()));
            if (auto cached = attachment->cacheDataLocally(item.data()); !cached)
                LOG_ERROR("Failed to cache the data of attachment {}: {}", composeId,
                          cached.error().description);
        }
    } else {
        updateBoolPropertyWithName("attachment", message, false);
        auto attachments = message->attachments();
        // The relation is written only when there is something to remove, and the compose ids are
        // collected before the records leave the message.
        if (!attachments.empty()) {
            for (const auto& attachment : attachments) dropFileOf(attachment);
            message->setAttachments({});
        }
    }
    // The method returns nothing, so a refused save shows only in the log; the early return is
    // what keeps the dropped files on disk.
    if (auto saved = context->save(); !saved) {
        LOG_ERROR("Failed to save data, error: {}", saved.error().description);
        return;
    }
    for (const auto& composeId : droppedFiles) AttachmentLocalCache::deleteLocallyCachedFile(composeId);
}

namespace {

// Takes an id instead of a record because a record belongs to one context, while an id can be
// looked up in whichever context is given. The look-up and the write share one perform block, so
// the caller need not be on the context's thread. Without a context nothing happens, and nothing
// is logged.
void updateAttachmentString(const store::ObjectID& attachmentID, const char* attribute,
                            const std::string& value, const ContextPtr& context) {
    if (!context) return;
    context->performAndWait([&] {
        auto attachment = context->existingObjectWithID(attachmentID);
        if (!attachment) {
            LOG_ERROR("Cannot set {} of attachment {}: it does not exist", attribute,
                      attachmentID.description());
            return;
        }
        ZPMailUpdater::updateStringPropertyWithName(attribute, attachment, json(value));
    });
}

}  // namespace

void ZPMailUpdater::updateUploadedAttachmentObjectID(const store::ObjectID& attachmentID,
                                                     const std::string& uploadID, const ContextPtr& context) {
    updateAttachmentString(attachmentID, "uploadId", uploadID, context);
}

void ZPMailUpdater::updateAttachmentObjectID(const store::ObjectID& attachmentID,
                                             const std::string& composeID) {
    // The context is fetched on the calling thread, before the helper enters the perform block, so
    // the change lands in the caller's own context and waits there for the caller to save.
    updateAttachmentString(attachmentID, "composeId", composeID, zorvel_managedObjectContext());
}

}  // namespace pellam::mailprocessing
