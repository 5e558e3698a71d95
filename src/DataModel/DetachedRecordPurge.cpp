/*
 * Clears the store of records that nothing owns any more. purgeDetachedRecords makes its own
 * private-queue context and, in one blocking block, sends the kinds in table order through
 * purgeKind, which fetches, deletes and saves. The compose ids of deleted attachments gather in
 * one set along the way, and the files behind them are looked at only after the last kind is
 * saved.
 */
#include "DataModel/DetachedRecordPurge.h"

#include <set>
#include <string>

#include "Common/AttachmentLocalCache.h"
#include "DataModel/PellamModel.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPMessage.h"
#include "platform/foundation/Log.h"
#include "platform/store/Context.h"

namespace pellam {

namespace {

struct DetachedKind {
    const char* entity;
    const char* predicate;
};

// Owners first: a folder purged here leaves its messages without a folder
// for the message step, a message its recipients and attachments (which go
// with it by the delete rules).
constexpr DetachedKind kDetachedKinds[] = {
    {datamodel::kEntityFolder, "account = nil"},
    {datamodel::kEntityDisposableEmail, "account = nil"},
    {datamodel::kEntityLocallyModifiedMessage, "account = nil"},
    {datamodel::kEntityZorvelContact, "account = nil"},
    {datamodel::kEntityZorvelContactEmail, "contact = nil"},
    {datamodel::kEntityMessage, "folder = nil"},
    {datamodel::kEntityRecipient, "sender = nil AND to = nil AND cc = nil AND bcc = nil AND replyTo = nil"},
    {datamodel::kEntityAttachment, "message = nil"},
};

// Accepts null, so a caller can pass the result of a recordCast unchecked. An attachment without a
// compose id, or with an empty one, has no file to look up and adds nothing.
void noteComposeId(const std::shared_ptr<ZPAttachment>& attachment, std::set<std::string>& composeIds) {
    if (!attachment) return;
    if (auto id = attachment->composeId(); id && !id->empty()) composeIds.insert(*id);
}

// Deletes the records of one kind; each step is saved so that the next one
// sees what the delete rules detached.
Result<std::size_t> purgeKind(store::Context& context, const DetachedKind& kind,
                              std::set<std::string>& composeIds) {
    store::FetchRequest request(kind.entity);
    auto predicate = store::Predicate::parse(kind.predicate);
    if (!predicate) return predicate.error();
    request.predicate = std::move(*predicate);
    auto found = context.fetch(std::move(request));
    if (!found) return found.error();
    for (const auto& object : *found) {
        // The ids are read before the delete: these attachments go with their message, so the
        // later attachment step no longer finds them.
        if (auto message = recordCast<ZPMessage>(object))
            for (const auto& a : message->attachments()) noteComposeId(a, composeIds);
        noteComposeId(recordCast<ZPAttachment>(object), composeIds);
        context.deleteObject(object);
    }
    if (auto saved = context.save(); !saved) return saved.error();
    // Counts fetched records only: a message deleted with two attachments and three recipients
    // adds 1, not 6.
    return found->size();
}

// A purged attachment's local file, unless a remaining attachment names it.
void removeUnreferencedFiles(store::Context& context, const std::set<std::string>& composeIds) {
    for (const auto& composeId : composeIds) {
        store::FetchRequest request(datamodel::kEntityAttachment);
        auto predicate = store::Predicate::parse("composeId = %@", {store::Value(composeId)});
        if (!predicate) continue;
        request.predicate = std::move(*predicate);
        auto users = context.count(std::move(request));
        // The deletions are saved by now, so a count of 0 means no remaining attachment uses the
        // id. If the count fails, the file stays.
        if (users && *users == 0) AttachmentLocalCache::deleteLocallyCachedFile(composeId);
    }
}

}  // namespace

Result<std::size_t> purgeDetachedRecords(const std::shared_ptr<store::Coordinator>& coordinator) {
    auto context = store::Context::create(store::ConcurrencyType::PrivateQueue, coordinator, "purge");
    Result<std::size_t> result = std::size_t{0};
    context->performAndWait([&] {
        std::set<std::string> composeIds;
        std::size_t total = 0;
        for (const auto& kind : kDetachedKinds) {
            auto purged = purgeKind(*context, kind, composeIds);
            if (!purged) {
                // Drops only the failing kind's unsaved deletions. If the third kind fails, the
                // first two stay purged, and no file is removed.
                context->rollback();
                result = purged.error();
                return;
            }
            total += *purged;
        }
        removeUnreferencedFiles(*context, composeIds);
        if (total) LOG_INFO("Purged {} detached records from the store", total);
        result = total;
    });
    return result;
}

}  // namespace pellam
