#include "MailProcessing/ZPMailTriager.h"

#include <algorithm>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Common/CollectionUtilities.h"
#include "Common/ZPStopWatch.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPEmailTriage.h"
#include "MailProcessing/ZPMailSyncer.h"
#include "NERIT/ZPNeritCallbackCreator.h"
#include "app/services/ZPBadgeNumberUpdater.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace pellam::mailprocessing {

using app::ZPBadgeNumberUpdater;

namespace {

std::vector<store::ObjectID> idsOf(const ZPMessageList& messages) {
    std::vector<store::ObjectID> ids;
    ids.reserve(messages.size());
    for (const auto& m : messages)
        if (m) ids.push_back(m->objectID());
    return ids;
}

// The shared background context, asked for on the triager queue.
ContextPtr sharedContext() {
    auto context = sharedBackgroundContext();
    if (!context) LOG_ERROR("No store context for triage");
    return context;
}

// The messages that still exist, in the given order. Inside the context.
ZPMessageList lookUp(const ContextPtr& context, const std::vector<store::ObjectID>& ids) {
    ZPMessageList found;
    found.reserve(ids.size());
    for (const auto& id : ids)
        if (auto m = recordCast<ZPMessage>(context->existingObjectWithID(id))) found.push_back(std::move(m));
    return found;
}

std::vector<std::string> midsOf(const ZPMessageList& messages) {
    std::vector<std::string> mids;
    mids.reserve(messages.size());
    for (const auto& m : messages) mids.push_back(m->mid().value_or(""));
    return mids;
}

std::shared_ptr<ZPFolder> folderOfFirst(const ZPMessageList& messages) {
    const auto* first = zorvel_safeObjectAtIndex(messages, 0);
    return first ? (*first)->folder() : nullptr;
}

void addToCounter(const std::shared_ptr<ZPFolder>& folder, bool unread, std::int64_t delta) {
    if (!folder || delta == 0) return;
    const auto value = (unread ? folder->unread() : folder->total()).value_or(0) + delta;
    const auto clamped = std::max<std::int64_t>(0, value);
    if (unread)
        folder->setUnread(clamped);
    else
        folder->setTotal(clamped);
}

bool isUnread(const ZPMessage& m) {
    return !m.isRead().value_or(false);
}

// Saves every kZPTriagerBatchSaveSize changed messages once a selection is
// larger than kZPTriagerBatchSaveThreshold, so a select-all in a big folder
// does not build one huge transaction. A failed batch is logged; work goes on.
class BatchSaver {
  public:
    BatchSaver(ContextPtr context, std::size_t given, const char* failureFormat)
        : context_(std::move(context)),
          enabled_(given > kZPTriagerBatchSaveThreshold),
          failureFormat_(failureFormat) {}

    void changedOne(const std::function<void()>& beforeSave = {}) {
        if (!enabled_ || ++changed_ % kZPTriagerBatchSaveSize != 0) return;
        if (beforeSave) beforeSave();
        if (auto saved = context_->save(); !saved)
            LOG_ERROR("{}", fmt::format(fmt::runtime(failureFormat_), saved.error().description));
    }

  private:
    ContextPtr context_;
    bool enabled_;
    const char* failureFormat_;
    std::size_t changed_ = 0;
};

// The final save: no changes count as success.
template <typename OnFailure>
bool finalSave(const ContextPtr& context, OnFailure&& onFailure) {
    if (!context->hasChanges()) return true;
    auto saved = context->save();
    if (!saved) onFailure(saved.error());
    return saved.ok();
}

void call(const ZPTriageCallback& callback, bool success) {
    if (callback) callback(success);
}

}  // namespace

// ---- the queue -------------------------------------------------------------------

namespace {
std::once_flag triagerQueueOnce;
dispatch::QueuePtr triagerQueue;  // written once, under triagerQueueOnce
}  // namespace

void ZPMailTriager::initializeTriagerQueue() {
    std::call_once(triagerQueueOnce, [] {
        triagerQueue = dispatch::Queue::createConcurrent(Bundle::identifier() + kZPTriagerQueueSuffix);
        zorvel_associateSingleManagedObjectContextWithQueue(triagerQueue);
    });
}

dispatch::QueuePtr ZPMailTriager::queue() {
    // Made on first use too: triage before the launch block ran must not
    // find no queue.
    initializeTriagerQueue();
    return triagerQueue;
}

// ---- the opening of a selection job ---------------------------------------------

struct ZPMailTriager::Selection {
    const ContextPtr& context;
    ZPMessageList messages;              // those that still exist, in the given order
    std::shared_ptr<ZPFolder> source;    // the folder of the first
    std::shared_ptr<ZPAccount> account;  // the source's
    BatchSaver& saver;
    const ZPTriageCallback& callback;
};

void ZPMailTriager::onSelection(std::vector<store::ObjectID> ids, const std::string& stopWatchName,
                                const char* batchSaveFailure, bool filedOnly, ZPTriageCallback callback,
                                std::function<void(Selection&)> body) {
    auto stopWatch = std::make_shared<ZPStopWatch>(stopWatchName);
    queue()->async([ids = std::move(ids), batchSaveFailure, filedOnly, callback = std::move(callback),
                    body = std::move(body), stopWatch] {
        auto context = sharedContext();
        if (!context) return call(callback, false);
        context->performAndWait([&] {
            ZPMessageList messages;
            for (auto& m : lookUp(context, ids))
                if (!filedOnly || m->folder()) messages.push_back(std::move(m));
            auto source = folderOfFirst(messages);
            auto account = source ? source->account() : nullptr;
            BatchSaver saver(context, ids.size(), batchSaveFailure);
            Selection selection{context, std::move(messages), std::move(source), std::move(account), saver,
                                callback};
            body(selection);
            stopWatch->tick();
        });
    });
}

// ---- moves -----------------------------------------------------------------------

void ZPMailTriager::moveMessages(const ZPMessageList& messages, const std::string& toFolderWithID,
                                 ZPTriageCallback callback) {
    moveMessages(messages, toFolderWithID, false, std::move(callback));
}

void ZPMailTriager::moveMessage(const std::shared_ptr<ZPMessage>& message, const std::string& toFolderWithID,
                                ZPTriageCallback callback) {
    moveMessages(ZPMessageList{message}, toFolderWithID, false, std::move(callback));
}

void ZPMailTriager::locallyMoveMessages(const ZPMessageList& messages, const std::string& toFolderWithID) {
    moveMessages(messages, toFolderWithID, true, nullptr);
}

void ZPMailTriager::trashMessages(const ZPMessageList& messages, ZPTriageCallback callback) {
    moveMessages(messages, kTrashFolderID, std::move(callback));
}

void ZPMailTriager::trashMessage(const std::shared_ptr<ZPMessage>& message, ZPTriageCallback callback) {
    moveMessage(message, kTrashFolderID, std::move(callback));
}

void ZPMailTriager::spamMessages(const ZPMessageList& messages, ZPTriageCallback callback) {
    moveMessages(messages, kSpamFolderID, std::move(callback));
}

void ZPMailTriager::spamMessage(const std::shared_ptr<ZPMessage>& message, ZPTriageCallback callback) {
    moveMessage(message, kSpamFolderID, std::move(callback));
}

void ZPMailTriager::moveMessages(const ZPMessageList& messages, const std::string& toFolderWithID,
                                 bool localOnly, ZPTriageCallback callback) {
    const auto ids = idsOf(messages);
    onSelection(
        ids, fmt::format("Move {} message(s) to folder {}", ids.size(), toFolderWithID),
        "Failed to save batch while moving messages: {}", true, std::move(callback),
        [toFolderWithID, localOnly](Selection& selection) {
            const auto& [context, moving, source, account, saver, callback] = selection;
            auto destination = account ? account->zp_folderWithID(toFolderWithID) : nullptr;

            bool success = true;
            std::map<std::string, std::vector<std::string>> groups;  // source fid -> mids
            if (!moving.empty() && !destination) {
                LOG_ERROR("No folder {} to move {} message(s) to", toFolderWithID, moving.size());
                success = false;
            } else if (destination) {
                auto alreadyThere = destination->zp_messagesWithIDsByID(midsOf(moving))
                                        .value_or(std::map<std::string, std::shared_ptr<ZPMessage>>{});
                const auto destinationFid = destination->fid();
                for (const auto& message : moving) {
                    auto folder = message->folder();
                    if (folder->fid() == destinationFid) continue;
                    // A search result keeps the srcFid naming the folder it is in.
                    if (!source->isSearchFolder()) message->setSrcFid(source->fid());
                    const auto mid = message->mid().value_or("");
                    groups[message->srcFid().value_or("")].push_back(mid);
                    if (isUnread(*message)) {
                        addToCounter(source, true, -1);
                        addToCounter(destination, true, +1);
                    }
                    if (auto it = alreadyThere.find(mid); it != alreadyThere.end() && it->second != message) {
                        destination->removeMessagesObject(it->second);
                        addToCounter(destination, false, -1);
                        alreadyThere.erase(it);
                    }
                    addToCounter(folder, false, -1);
                    message->setFid(destinationFid);
                    destination->addMessagesObject(message);
                    addToCounter(destination, false, +1);
                    if (!message->attachments().empty()) message->setBody(std::nullopt);
                    saver.changedOne();
                }
                success = finalSave(context, [&](const Error& e) {
                    LOG_ERROR(
                        "Failed to save unread count while moving messsages from folder {} to folder {} "
                        "with error {}",
                        selection.source->name().value_or(""), destination->name().value_or(""),
                        e.description);
                });
            }
            if (!localOnly && account && destination && !groups.empty()) {
                auto& syncer = ZPMailSyncer::sharedInstance();
                for (const auto& [src, mids] : groups)
                    syncer.markMessagesAsMoved(mids, account, toFolderWithID, src);
                syncer.syncLocallyMovedMessagesForAccount(account, destination);
            }
            call(callback, success);
            ZPBadgeNumberUpdater::updateBadgeNumberForFolder(source, true);
        });
}

// ---- permanent delete -------------------------------------------------------------

void ZPMailTriager::permanentlyDeleteMessage(const std::shared_ptr<ZPMessage>& message,
                                             ZPTriageCallback callback) {
    permanentlyDeleteMessages(ZPMessageList{message}, std::move(callback));
}

void ZPMailTriager::permanentlyDeleteMessages(const ZPMessageList& messages, ZPTriageCallback callback) {
    if (messages.empty()) return;
    const auto ids = idsOf(messages);
    onSelection(ids, fmt::format("Permanately delete {} message(s)", ids.size()),
                "Failed to save batch while marking messages as locallyDeleted: {}", false,
                std::move(callback), [](Selection& selection) {
                    const auto& [context, found, source, account, saver, callback] = selection;
                    std::vector<std::string> mids;
                    std::int64_t totalDelta = 0, unreadDelta = 0;
                    for (const auto& message : found) {
                        mids.push_back(message->mid().value_or(""));
                        if (message->locallyDeleted().value_or(false)) continue;
                        message->setLocallyDeleted(true);
                        --totalDelta;
                        if (isUnread(*message)) --unreadDelta;
                        saver.changedOne();
                    }
                    addToCounter(source, false, totalDelta);
                    addToCounter(source, true, unreadDelta);
                    const bool success = finalSave(context, [](const Error& e) {
                        LOG_ERROR("Failed to save while marking messages as locallyDeleted: {}",
                                  e.description);
                    });
                    if (account) {
                        auto& syncer = ZPMailSyncer::sharedInstance();
                        syncer.markMessagesAsDeleted(mids, account, source->fid().value_or(""));
                        syncer.syncLocallyDeletedMessagesForAccount(account, source);
                    }
                    call(callback, success);
                    ZPBadgeNumberUpdater::updateBadgeNumberForFolder(source, true);
                });
}

// ---- read and star ----------------------------------------------------------------

void ZPMailTriager::markMessage(const std::shared_ptr<ZPMessage>& message, bool asRead,
                                ZPTriageCallback callback) {
    markMessages(ZPMessageList{message}, asRead, std::move(callback));
}

void ZPMailTriager::markMessages(const ZPMessageList& messages, bool asRead, ZPTriageCallback callback) {
    if (messages.empty()) return;
    const auto ids = idsOf(messages);
    onSelection(ids, fmt::format("Mark {} message(s) as {}", ids.size(), asRead ? "read" : "unread"),
                "Failed to save batch while marking messages as read/unread: {}", false, std::move(callback),
                [asRead](Selection& selection) {
                    const auto& [context, found, source, account, saver, callback] = selection;
                    std::int64_t unreadDelta = 0;
                    auto applyCount = [&] {
                        addToCounter(selection.source, true, unreadDelta);
                        unreadDelta = 0;
                    };
                    for (const auto& message : found) {
                        if (message->isRead().value_or(false) == asRead) continue;
                        message->setIsRead(asRead);
                        unreadDelta += asRead ? -1 : +1;
                        saver.changedOne(applyCount);
                    }
                    applyCount();
                    const bool success = finalSave(context, [](const Error& e) {
                        LOG_ERROR("Failed to save after marking messages as read/unread: {}", e.description);
                    });
                    if (account) {
                        auto& syncer = ZPMailSyncer::sharedInstance();
                        syncer.markMessagesAsRead(midsOf(found), account, source->fid().value_or(""), asRead);
                        syncer.syncLocallyReadModifiedMessagesForAccount(account, source);
                    }
                    call(callback, success);
                    ZPBadgeNumberUpdater::updateBadgeNumberForFolder(source, true);
                });
}

void ZPMailTriager::calculateMessagesTargetStates(const ZPMessageList& messages, bool* shouldMarkAsRead,
                                                  bool* shouldMarkAsFlagged) {
    bool sawUnread = false, sawUnstarred = false;
    for (const auto& message : messages) {
        if (sawUnread && sawUnstarred) break;
        if (!message) continue;
        if (isUnread(*message)) sawUnread = true;
        if (!message->flagged().value_or(false)) sawUnstarred = true;
    }
    if (shouldMarkAsRead) *shouldMarkAsRead = sawUnread;
    if (shouldMarkAsFlagged) *shouldMarkAsFlagged = sawUnstarred;
}

void ZPMailTriager::changeMessagesFlagState(const ZPMessageList& messages, ZPTriageCallback callback) {
    if (messages.empty()) return;
    const auto ids = idsOf(messages);
    onSelection(ids, fmt::format("Star/unstar {} message(s)", ids.size()),
                "Failed to save batch while marking messages as flagged/unflagged: {}", false,
                std::move(callback), [](Selection& selection) {
                    const auto& [context, found, source, account, saver, callback] = selection;
                    bool target = false;
                    calculateMessagesTargetStates(found, nullptr, &target);
                    for (const auto& message : found) {
                        if (message->flagged().value_or(false) == target) continue;
                        message->setFlagged(target);
                        saver.changedOne();
                    }
                    const auto fid = found.empty() ? std::string() : found.front()->fid().value_or("");
                    const bool success = finalSave(context, [&](const Error& e) {
                        LOG_ERROR("Failed to save flagged state in folder {} with error {}", fid,
                                  e.description);
                    });
                    auto& syncer = ZPMailSyncer::sharedInstance();
                    if (success && account) syncer.markMessagesAsFlagged(midsOf(found), account, fid, target);
                    call(callback, success);
                    if (account) syncer.syncLocallyFlagModifiedMessagesForAccount(account, source);
                });
}

// ---- empty folder -----------------------------------------------------------------

void ZPMailTriager::emptyFolder(const std::shared_ptr<ZPFolder>& folder, ZPTriageCallback callback) {
    if (!folder) return;
    const auto fid = folder->fid().value_or("");
    const auto folderID = folder->objectID();
    auto stopWatch = std::make_shared<ZPStopWatch>(fmt::format("Empty folder {}", fid));
    queue()->async([fid, folderID, callback = std::move(callback), stopWatch] {
        auto context = sharedContext();
        if (!context) {
            dispatch::Queue::main()->async([callback] { call(callback, false); });
            return;
        }
        // What the local part changed, to put back when the service refuses.
        struct Hidden {
            std::vector<store::ObjectID> messages;
            std::int64_t unread = 0, total = 0;
        };
        auto hidden = std::make_shared<Hidden>();
        context->performAndWait([&] {
            auto emptied = recordCast<ZPFolder>(context->existingObjectWithID(folderID));
            if (!emptied) return;
            hidden->unread = emptied->unread().value_or(0);
            hidden->total = emptied->total().value_or(0);
            for (const auto& message : emptied->messages()) {
                if (message->locallyDeleted().value_or(false)) continue;
                message->setLocallyDeleted(true);
                hidden->messages.push_back(message->objectID());
            }
            emptied->setUnread(0);
            emptied->setTotal(0);
            if (!context->hasChanges()) return;
            if (auto saved = context->save(); !saved)
                LOG_ERROR("Failed to save while marking messages as locallyDeleted: {}",
                          saved.error().description);
        });

        auto onReply = [folderID](const nlohmann::json&, store::Context& replyContext) {
            auto emptied = recordCast<ZPFolder>(replyContext.existingObjectWithID(folderID));
            if (emptied) emptied->removeMessages(emptied->messages());
            if (replyContext.hasChanges())
                if (auto saved = replyContext.save(); !saved)
                    LOG_ERROR("Error when saving moc : {}", saved.error().description);
            return true;
        };
        // On the main queue. The records belong to the shared context, so
        // they are put back inside it, found again by their identifiers.
        auto onDone = [context, folderID, hidden, callback](bool success) {
            context->performAndWait([&] {
                auto emptied = recordCast<ZPFolder>(context->existingObjectWithID(folderID));
                if (!success) {
                    for (const auto& id : hidden->messages)
                        if (auto m = recordCast<ZPMessage>(context->existingObjectWithID(id)))
                            m->setLocallyDeleted(std::nullopt);
                    if (emptied) {
                        emptied->setTotal(std::max<std::int64_t>(0, hidden->total));
                        emptied->setUnread(std::max<std::int64_t>(0, hidden->unread));
                    }
                    if (context->hasChanges())
                        if (auto saved = context->save(); !saved)
                            LOG_ERROR(
                                "Failed to save batch while marking messages' locallyDeleted as nil: {}",
                                saved.error().description);
                }
                ZPBadgeNumberUpdater::updateBadgeNumberForFolder(emptied, true);
            });
            call(callback, success);
        };
        ZPEmailTriage().permanentlyDeleteAllMessagesInFolder(
            fid, nerit::ZPNeritCallbackCreator::neritApiCallbackWithMailProcessingCallback(onDone, onReply));
        stopWatch->tick();
    });
}

// ---- Outbox -------------------------------------------------------------------------

void ZPMailTriager::deleteOutboxMessages(const ZPMessageList& messages, ZPTriageCallback callback) {
    if (messages.empty()) {
        LOG_WARN("No messages to be deleted.");
        return;
    }
    const auto ids = idsOf(messages);
    const auto first = messages.front() ? messages.front()->folder() : nullptr;
    const auto folderID = first ? first->objectID() : store::ObjectID();
    auto stopWatch = std::make_shared<ZPStopWatch>(fmt::format("Delete {} message(s) in outbox", ids.size()));
    queue()->async([ids, folderID, callback = std::move(callback), stopWatch] {
        auto context = sharedContext();
        if (!context) return call(callback, false);
        context->performAndWait([&] {
            auto outbox = recordCast<ZPFolder>(context->existingObjectWithID(folderID));
            if (outbox) outbox->removeMessages(lookUp(context, ids));
            auto saved = context->save();
            if (!saved)
                LOG_ERROR("Fail to save the MOC changes when delete message in Outbox.\nError: {}\n",
                          saved.error().description);
            call(callback, saved.ok());
            stopWatch->tick();
        });
    });
}

}  // namespace pellam::mailprocessing
