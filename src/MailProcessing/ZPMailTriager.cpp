/*
 * Applies the user's triage of mail (moves, deletes, read and star marks, emptying a folder,
 * clearing the Outbox) to the local store and then passes it on to the service. Public calls read
 * record identifiers on the caller's side and hand the work to a concurrent queue, where it runs
 * inside the shared background context. For moves, deletes and marks, a saver and a recorder put
 * each change and its pending record into the same save, and what was stored is then pushed
 * through ZPMailSyncer. Emptying a folder hides its messages first, sends one request, and puts
 * them back if that fails. The Outbox part is purely local.
 */
#include "MailProcessing/ZPMailTriager.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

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

// Run on the caller's side, before the work is queued: identifiers can cross to another context,
// records cannot. Null entries are dropped, so the result may be shorter than the input.
std::vector<store::ObjectID> idsOf(const ZPMessageList& messages) {
    std::vector<store::ObjectID> ids;
    ids.reserve(messages.size());
    for (const auto& m : messages)
        if (m) ids.push_back(m->objectID());
    return ids;
}

// The shared background context, asked for on the triager queue.
ContextPtr sharedContext() {
    // Asked for anew by each job and not kept between jobs. A null result has to end the job, as
    // nothing can be looked up or saved without it.
    auto context = sharedBackgroundContext();
    if (!context) LOG_ERROR("No store context for triage");
    return context;
}

// The messages that still exist, in the given order. Inside the context.
ZPMessageList lookUp(const ContextPtr& context, const std::vector<store::ObjectID>& ids) {
    ZPMessageList found;
    found.reserve(ids.size());
    // A message may have been removed between the caller's request and this job, so a missing one
    // is skipped instead of failing the whole selection. The result therefore holds no null
    // pointers, which the loops over it rely on when they dereference.
    for (const auto& id : ids)
        if (auto m = recordCast<ZPMessage>(context->existingObjectWithID(id))) found.push_back(std::move(m));
    return found;
}

std::vector<std::string> midsOf(const ZPMessageList& messages) {
    std::vector<std::string> mids;
    mids.reserve(messages.size());
    // A message without an id gives an empty string, which keeps the result the same length and
    // order as the input.
    for (const auto& m : messages) mids.push_back(m->mid().value_or(""));
    return mids;
}

std::shared_ptr<ZPFolder> folderOfFirst(const ZPMessageList& messages) {
    // Gives null both for an empty list and for a first message that is in no folder; callers have
    // to allow for either.
    const auto* first = zorvel_safeObjectAtIndex(messages, 0);
    return first ? (*first)->folder() : nullptr;
}

void addToCounter(const std::shared_ptr<ZPFolder>& folder, bool unread, std::int64_t delta) {
    // A zero delta returns before the setter, so the folder is not touched and a selection that
    // changed nothing does not make the context dirty through its counters.
    if (!folder || delta == 0) return;
    const auto value = (unread ? folder->unread() : folder->total()).value_or(0) + delta;
    // A missing counter counts as 0 and the result does not fall below 0: a stored 2 with a delta
    // of -5 becomes 0, not -3.
    const auto clamped = std::max<std::int64_t>(0, value);
    if (unread)
        folder->setUnread(clamped);
    else
        folder->setTotal(clamped);
}

// A message whose read flag was never set counts as unread.
bool isUnread(const ZPMessage& m) {
    return !m.isRead().value_or(false);
}

// Saves a selection's work: every kZPTriagerBatchSaveSize changed messages
// once the selection is larger than kZPTriagerBatchSaveThreshold (so a
// select-all in a big folder does not build one huge transaction), and at
// the end. Before each save `beforeSave` adds what belongs with it (folder
// counters, the pending records of the messages changed since the last
// save), so that the store holds a change with its pending record or
// neither. A failed batch is logged and the work goes on: the next save
// takes its changes along. A failed final save rolls the context back to
// what was stored, so nothing half done stays in it for a later save to
// store.
class SelectionSaver {
  public:
    // `given` is the size of the selection as handed in, before missing messages are dropped, so
    // it can choose batches even when few messages remain. The format string is kept as a bare
    // pointer, so it must outlive the saver, as a literal does, and it takes one argument, the
    // error text.
    SelectionSaver(ContextPtr context, std::size_t given, const char* batchFailureFormat)
        : context_(std::move(context)),
          batches_(given > kZPTriagerBatchSaveThreshold),
          batchFailureFormat_(batchFailureFormat) {}

    void setBeforeSave(std::function<Result<void>()> beforeSave) { beforeSave_ = std::move(beforeSave); }

    void changedOne() {
        // Small selections stop at the first test and do not count at all. Call this after the
        // last change to a message: it may save on the spot, and a call in mid-change would store
        // the message half done.
        if (!batches_ || ++changed_ % kZPTriagerBatchSaveSize != 0) return;
        // The format is known only at run time, hence fmt::runtime: a wrong placeholder shows up
        // when a batch fails, not when the code is built.
        if (auto saved = save(); !saved)
            LOG_ERROR("{}", fmt::format(fmt::runtime(batchFailureFormat_), saved.error().description));
    }

    // No changes count as success.
    Result<void> finalSave() {
        auto saved = save();
        // The rollback reaches back to the last successful save. If batch one was stored, batch
        // two failed and the final save fails as well, batch one stays in the store and everything
        // after it is dropped.
        if (!saved) context_->rollback();
        return saved;
    }

    // Whether any save of the selection stored something.
    bool storedAny() const { return storedAny_; }

  private:
    Result<void> save() {
        // Must come before the hasChanges test, because the hook itself changes the context. With
        // the order reversed, a selection whose messages were all in the wanted state would return
        // early and its pending records would not be made. An error from the hook stops the save.
        if (beforeSave_) PELLAM_TRY(beforeSave_());
        if (!context_->hasChanges()) return {};
        PELLAM_TRY(context_->save());
        // Set after the save has succeeded and not reset, so it stays true when an early batch was
        // stored and the final save failed. Callers then report failure but still push the stored
        // part.
        storedAny_ = true;
        return {};
    }

    ContextPtr context_;
    bool batches_;
    const char* batchFailureFormat_;
    std::function<Result<void>()> beforeSave_;
    std::size_t changed_ = 0;
    bool storedAny_ = false;
};

// The folder a message's pending change is recorded and pushed in. A search
// hit's change goes to the folder the hit really lives in (its srcFid): the
// search folder is the client's own, a service may refuse it, and a change
// it refuses is lost once its tries run out. Other messages use the folder
// the selection names for them.
std::string pendingFidOf(const ZPMessage& message, const std::string& selectionFid) {
    const auto folder = message.folder();
    // A message in an ordinary folder, or in none, takes the fid of the selection.
    if (!folder || !folder->isSearchFolder()) return selectionFid;
    const auto src = message.srcFid();
    // For a hit with srcFid "7" in a selection whose fid is "s", the change goes to "7"; with a
    // missing or empty srcFid it falls back to "s".
    return src && !src->empty() ? *src : selectionFid;
}

// The pending records of a selection whose every given message is recorded,
// changed or not: at each save, the messages processed since the last one,
// with `marker`, each in its pendingFidOf folder.
class MarkRecorder {
  public:
    MarkRecorder(ContextPtr context, const ZPMessageList& messages, std::shared_ptr<ZPAccount> account,
                 std::string fid, ZPMessageMarker marker)
        : context_(std::move(context)),
          messages_(messages),
          account_(std::move(account)),
          email_(account_ ? account_->email().value_or("") : std::string()),
          fid_(std::move(fid)),
          marker_(std::move(marker)) {}

    // The first `n` messages have been processed.
    void processed(std::size_t n) { processed_ = n; }

    Result<void> recordDue() {
        // Without an account there is nobody to record for, so the local change is saved with no
        // pending record, and push() does nothing either.
        if (!account_ || processed_ == recorded_) return {};
        // The hits of one search can live in several folders while a call to the syncer takes a
        // single fid, so the mids are grouped first.
        std::map<std::string, std::vector<std::string>> groups;  // fid -> mids
        for (std::size_t i = recorded_; i < processed_; ++i)
            groups[pendingFidOf(*messages_[i], fid_)].push_back(messages_[i]->mid().value_or(""));
        for (const auto& [fid, mids] : groups) {
            PELLAM_TRY(ZPMailSyncer::sharedInstance().recordInContext(context_, mids, account_, email_, fid,
                                                                      marker_));
            // A set, so a folder that took part in several batches is pushed once.
            recordedIn_.insert(fid);
        }
        // Moves forward only after every group succeeded, so an error leaves the whole range due
        // again at the next save. With 250 messages processed and 200 recorded, a call covers
        // indexes 200 to 249 and then sets the mark to 250.
        recorded_ = processed_;
        return {};
    }

    // Pushes what was recorded, folder by folder; `source` is the folder of
    // the selection's own fid. A folder the account does not hold (yet) has
    // its changes pushed when every folder of the account is.
    void push(const std::shared_ptr<ZPFolder>& source,
              void (ZPMailSyncer::*sync)(const std::shared_ptr<ZPAccount>&,
                                         const std::shared_ptr<ZPFolder>&)) {
        if (!account_) return;
        for (const auto& fid : recordedIn_) {
            // The source folder is used directly when its fid matches, which spares a look-up;
            // other fids come from search hits and are looked up in the account.
            auto folder = source && source->fid() == fid ? source : account_->zp_folderWithID(fid);
            if (!folder) {
                LOG_WARN("No folder {} to push its pending changes in yet", fid);
                continue;
            }
            (ZPMailSyncer::sharedInstance().*sync)(account_, folder);
        }
    }

  private:
    ContextPtr context_;
    // A reference, not a copy: the list belongs to the Selection and must outlive the recorder and
    // keep its order, since the two marks below are positions in it.
    const ZPMessageList& messages_;
    std::shared_ptr<ZPAccount> account_;
    std::string email_;
    std::string fid_;
    ZPMessageMarker marker_;
    // Both count messages from the front of the list, with recorded_ never above processed_ as
    // long as processed() is called with growing numbers. The messages between the two are due at
    // the next save.
    std::size_t processed_ = 0, recorded_ = 0;
    std::set<std::string> recordedIn_;
};

// The callback is optional, and calling an empty std::function would throw.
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
        // The queue is concurrent, so two selections started one after the other may overlap; code
        // here must not count on the first having finished when the second begins.
        triagerQueue = dispatch::Queue::createConcurrent(Bundle::identifier() + kZPTriagerQueueSuffix);
        // Done inside the same once block as the creation, so queue() cannot hand out the queue
        // before it has been associated.
        zorvel_associateSingleManagedObjectContextWithQueue(triagerQueue);
    });
}

dispatch::QueuePtr ZPMailTriager::queue() {
    // Made on first use too: triage before the launch block ran must not
    // find no queue.
    initializeTriagerQueue();
    // Can be read without a lock: call_once returns only after the one write has finished, and
    // nothing writes the pointer later.
    return triagerQueue;
}

// ---- the opening of a selection job ---------------------------------------------

struct ZPMailTriager::Selection {
    // The references point at locals of the job in onSelection, so a Selection is valid only while
    // `body` runs and must not be kept or captured by work that outlives it.
    const ContextPtr& context;
    ZPMessageList messages;              // those that still exist, in the given order
    std::shared_ptr<ZPFolder> source;    // the folder of the first
    std::shared_ptr<ZPAccount> account;  // the source's
    SelectionSaver& saver;
    const ZPTriageCallback& callback;
};

// The common frame of the selection jobs: it resolves the identifiers in the context, finds the
// source folder and account from the first message, and runs `body` inside the context. The body
// has to do the final save and call the callback itself. With `filedOnly`, messages in no folder
// are left out, so the body may use message->folder() unchecked.
void ZPMailTriager::onSelection(std::vector<store::ObjectID> ids, const std::string& stopWatchName,
                                const char* batchSaveFailure, bool filedOnly, ZPTriageCallback callback,
                                std::function<void(Selection&)> body) {
    auto stopWatch = std::make_shared<ZPStopWatch>(stopWatchName);
    queue()->async([ids = std::move(ids), batchSaveFailure, filedOnly, callback = std::move(callback),
                    body = std::move(body), stopWatch] {
        auto context = sharedContext();
        // The body does not run in this case, so the callback has to be called here; it runs on
        // the triager queue.
        if (!context) return call(callback, false);
        // Waits for the block to finish, which is what makes it sound to capture everything by
        // reference and to lend locals to the Selection.
        context->performAndWait([&] {
            ZPMessageList messages;
            for (auto& m : lookUp(context, ids))
                if (!filedOnly || m->folder()) messages.push_back(std::move(m));
            auto source = folderOfFirst(messages);
            auto account = source ? source->account() : nullptr;
            SelectionSaver saver(context, ids.size(), batchSaveFailure);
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

// Changes the store alone: the flag suppresses both the pending record and the push, so the
// service does not hear of this move from here.
void ZPMailTriager::locallyMoveMessages(const ZPMessageList& messages, const std::string& toFolderWithID) {
    moveMessages(messages, toFolderWithID, true, nullptr);
}

// Trash and spam are ordinary moves to a fixed folder id. The account must hold that folder, or
// the move fails with an error and changes nothing.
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
            // Named, not bound: the lambdas below use them (clang cannot capture a structured binding).
            const auto& context = selection.context;
            const auto& moving = selection.messages;
            const auto& source = selection.source;
            const auto& account = selection.account;
            auto& saver = selection.saver;
            // Looked up in the account of the first message, under which the whole selection is
            // recorded too, so a selection should stay within one account.
            auto destination = account ? account->zp_folderWithID(toFolderWithID) : nullptr;
            auto& syncer = ZPMailSyncer::sharedInstance();
            const std::string email = account ? account->email().value_or("") : std::string();

            std::map<std::string, std::vector<std::string>> groups;      // source fid -> mids
            // Emptied after each successful recording, so a batch records just the moves made
            // since the previous one. If recording fails the entries stay and are tried again at
            // the next save.
            std::map<std::string, std::vector<std::string>> unrecorded;  // the same, since the last save
            // The moves go with the messages into the same save.
            saver.setBeforeSave([&]() -> Result<void> {
                if (localOnly) return {};
                for (const auto& [src, mids] : unrecorded) {
                    // Repointing comes first: earlier pending changes must already be under the
                    // destination fid when the move is recorded, so that it joins them there. A
                    // move still pending from A to B, followed by one from B to C, then ends up as
                    // a move to C that keeps A as its source.
                    PELLAM_TRY(syncer.repointInContext(context, mids, email, toFolderWithID, src));
                    PELLAM_TRY(syncer.recordInContext(context, mids, account, email, toFolderWithID,
                                                      ZPMailSyncer::movedMarker(src)));
                }
                unrecorded.clear();
                return {};
            });
            auto moveAll = [&]() -> Result<void> {
                if (!destination) {
                    // Having nothing to move is a success even though no destination was found;
                    // with an empty selection there is no source, hence no account to find one in.
                    if (moving.empty()) return {};
                    return Error{
                        kStoreErrorDomain, 0,
                        fmt::format("No folder {} to move {} message(s) to", toFolderWithID, moving.size())};
                }
                // One look-up for the whole selection, made before anything changes, so a failure
                // here returns with the context untouched.
                auto held = destination->zp_messagesWithIDsByID(midsOf(moving));
                if (!held)
                    return Error{kStoreErrorDomain, 0,
                                 "The messages of folder " + toFolderWithID + " could not be looked up"};
                auto alreadyThere = std::move(*held);
                const auto destinationFid = destination->fid();
                for (const auto& message : moving) {
                    // Held from before the message joins the destination, because the total of the
                    // folder it left is lowered further down.
                    auto folder = message->folder();
                    // A message already in the destination is passed over: it keeps its srcFid, no
                    // move is recorded for it and no counter changes.
                    if (folder->fid() == destinationFid) continue;
                    // A search result keeps the srcFid naming the folder it is in.
                    if (!source->isSearchFolder()) message->setSrcFid(source->fid());
                    const auto mid = message->mid().value_or("");
                    groups[message->srcFid().value_or("")].push_back(mid);
                    unrecorded[message->srcFid().value_or("")].push_back(mid);
                    if (isUnread(*message)) {
                        addToCounter(source, true, -1);
                        addToCounter(destination, true, +1);
                    }
                    // The destination may already hold another record with the same mid. It is
                    // taken out so that the moved message replaces it, and the total stays level:
                    // 10 goes to 9 here and back to 10 when the message is added.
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
                    // Last in the loop because it may save; by now the folder, the counters and
                    // the `unrecorded` entry of this message are all in place.
                    saver.changedOne();
                }
                auto saved = saver.finalSave();
                // Reached only with a destination, which was found through the account of the
                // source, so both folders named in the text exist.
                if (!saved)
                    return Error{
                        saved.error().domain, saved.error().code,
                        fmt::format("Failed to save unread count while moving messsages from folder {} to "
                                    "folder {} with error {}",
                                    selection.source->name().value_or(""), destination->name().value_or(""),
                                    saved.error().description)};
                return {};
            };
            const auto moved = moveAll();
            if (!moved) LOG_ERROR("{}", moved.error().description);
            // Only what was stored is pushed.
            if (!localOnly && account && destination && saver.storedAny())
                syncer.syncLocallyMovedMessagesForAccount(account, destination);
            call(selection.callback, moved.ok());
            ZPBadgeNumberUpdater::updateBadgeNumberForFolder(source, true);
        });
}

// ---- permanent delete -------------------------------------------------------------

void ZPMailTriager::permanentlyDeleteMessage(const std::shared_ptr<ZPMessage>& message,
                                             ZPTriageCallback callback) {
    permanentlyDeleteMessages(ZPMessageList{message}, std::move(callback));
}

void ZPMailTriager::permanentlyDeleteMessages(const ZPMessageList& messages, ZPTriageCallback callback) {
    // An empty list ends here without a call to the callback, whereas a move of no messages still
    // runs its job and reports back.
    if (messages.empty()) return;
    const auto ids = idsOf(messages);
    onSelection(ids, fmt::format("Permanately delete {} message(s)", ids.size()),
                "Failed to save batch while marking messages as locallyDeleted: {}", false,
                std::move(callback), [](Selection& selection) {
                    const auto& [context, found, source, account, saver, callback] = selection;
                    MarkRecorder recorder(context, found, account, source ? source->fid().value_or("") : "",
                                          ZPMailSyncer::deletedMarker());
                    std::int64_t totalDelta = 0, unreadDelta = 0;
                    // The counters and the pending deletions go with the messages into each save.
                    saver.setBeforeSave([&]() -> Result<void> {
                        addToCounter(selection.source, false, totalDelta);
                        addToCounter(selection.source, true, unreadDelta);
                        // Cleared as soon as they are applied, whether or not the save succeeds:
                        // the context keeps the lowered counters for the next attempt, and
                        // applying the deltas twice would count messages double.
                        totalDelta = unreadDelta = 0;
                        return recorder.recordDue();
                    });
                    for (std::size_t i = 0; i < found.size(); ++i) {
                        const auto& message = found[i];
                        // Set before the skip, so a message already marked as deleted is still
                        // recorded, and before changedOne(), so a batch save there includes the
                        // record of this very message.
                        recorder.processed(i + 1);
                        if (message->locallyDeleted().value_or(false)) continue;
                        message->setLocallyDeleted(true);
                        // For three messages of which one was already deleted and one of the other
                        // two is unread, the deltas end at -2 for the total and -1 for unread.
                        --totalDelta;
                        if (isUnread(*message)) --unreadDelta;
                        saver.changedOne();
                    }
                    auto saved = saver.finalSave();
                    if (!saved)
                        LOG_ERROR("Failed to save while marking messages as locallyDeleted: {}",
                                  saved.error().description);
                    // Tests what was stored, not whether the final save worked: deletions from
                    // earlier batches are in the store with their records and can be pushed even
                    // when the last save failed.
                    if (saver.storedAny())
                        recorder.push(source, &ZPMailSyncer::syncLocallyDeletedMessagesForAccount);
                    call(callback, saved.ok());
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
                    MarkRecorder recorder(context, found, account, source ? source->fid().value_or("") : "",
                                          ZPMailSyncer::readMarker(asRead));
                    std::int64_t unreadDelta = 0;
                    // The unread count and the pending marks go with the messages into each save.
                    saver.setBeforeSave([&]() -> Result<void> {
                        addToCounter(selection.source, true, unreadDelta);
                        unreadDelta = 0;
                        return recorder.recordDue();
                    });
                    for (std::size_t i = 0; i < found.size(); ++i) {
                        const auto& message = found[i];
                        recorder.processed(i + 1);
                        // A message already in the wanted state does not move the counter. Marking
                        // four messages as read, one of them read before, gives a delta of -3, so
                        // an unread count of 5 becomes 2.
                        if (message->isRead().value_or(false) == asRead) continue;
                        message->setIsRead(asRead);
                        unreadDelta += asRead ? -1 : +1;
                        saver.changedOne();
                    }
                    auto saved = saver.finalSave();
                    if (!saved)
                        LOG_ERROR("Failed to save after marking messages as read/unread: {}",
                                  saved.error().description);
                    if (saver.storedAny())
                        recorder.push(source, &ZPMailSyncer::syncLocallyReadModifiedMessagesForAccount);
                    call(callback, saved.ok());
                    ZPBadgeNumberUpdater::updateBadgeNumberForFolder(source, true);
                });
}

void ZPMailTriager::calculateMessagesTargetStates(const ZPMessageList& messages, bool* shouldMarkAsRead,
                                                  bool* shouldMarkAsFlagged) {
    // One message that lacks a state is enough to turn it on for all; only a selection in which
    // every message has it turns it off. With two starred messages and one unstarred the target is
    // to star, with three starred it is to unstar. Null entries are ignored, and an empty list
    // gives false for both.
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
    changeMessagesFlagState(messages, nullptr, std::move(callback));
}

void ZPMailTriager::changeMessagesFlagState(const ZPMessageList& messages,
                                            std::function<void(bool star)> decided,
                                            ZPTriageCallback callback) {
    if (messages.empty()) return;
    const auto ids = idsOf(messages);
    onSelection(ids, fmt::format("Star/unstar {} message(s)", ids.size()),
                "Failed to save batch while marking messages as flagged/unflagged: {}", false,
                std::move(callback), [decided = std::move(decided)](Selection& selection) {
                    const auto& [context, found, source, account, saver, callback] = selection;
                    bool target = false;
                    // Decided from the records as they are in this context now, not from those the
                    // caller held, and before any of them changes; deciding inside the loop would
                    // let the first change affect the rest.
                    calculateMessagesTargetStates(found, nullptr, &target);
                    // Tells the caller the direction before the changes are made. It runs on the
                    // triager queue inside the context block, and not at all when none of the
                    // messages exist any more.
                    if (decided && !found.empty()) decided(target);
                    const auto fid = found.empty() ? std::string() : found.front()->fid().value_or("");
                    MarkRecorder recorder(context, found, account, fid, ZPMailSyncer::flaggedMarker(target));
                    // The pending stars go with the messages into each save.
                    saver.setBeforeSave([&] { return recorder.recordDue(); });
                    for (std::size_t i = 0; i < found.size(); ++i) {
                        const auto& message = found[i];
                        recorder.processed(i + 1);
                        if (message->flagged().value_or(false) == target) continue;
                        message->setFlagged(target);
                        saver.changedOne();
                    }
                    auto saved = saver.finalSave();
                    if (!saved)
                        LOG_ERROR("Failed to save flagged state in folder {} with error {}", fid,
                                  saved.error().description);
                    call(callback, saved.ok());
                    if (saver.storedAny())
                        recorder.push(source, &ZPMailSyncer::syncLocallyFlagModifiedMessagesForAccount);
                });
}

// ---- empty folder -----------------------------------------------------------------

void ZPMailTriager::emptyFolder(const std::shared_ptr<ZPFolder>& folder, ZPTriageCallback callback) {
    if (!folder) return;
    // The fid and the identifier are read here, on the caller's side, because the record itself
    // must not be used on the triager queue.
    const auto fid = folder->fid().value_or("");
    const auto folderID = folder->objectID();
    // The service cannot be asked to empty a folder it has no id for, and
    // no reply would ever put back what the local part hid.
    if (fid.empty()) {
        LOG_WARN("Unable to permanently delete messages: parameters contain nil or empty value. fid={}", fid);
        // Posted instead of called directly, in line with the other outcomes of this method, which
        // also reach the callback on the main queue.
        dispatch::Queue::main()->async([callback = std::move(callback)] { call(callback, false); });
        return;
    }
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
        // Shared because the reply arrives long after this job has ended. It is filled before the
        // request is sent and read only once the outcome is known.
        auto hidden = std::make_shared<Hidden>();
        context->performAndWait([&] {
            auto emptied = recordCast<ZPFolder>(context->existingObjectWithID(folderID));
            if (!emptied) return;
            // The counters have to be read before they are set to zero below. A folder with 12
            // messages, 4 of them unread, shows 0 and 0 while the request runs and gets 12 and 4
            // back if it is refused.
            hidden->unread = emptied->unread().value_or(0);
            hidden->total = emptied->total().value_or(0);
            for (const auto& message : emptied->messages()) {
                // Messages the user had deleted earlier are not noted down, so a refusal does not
                // bring them back along with those hidden here.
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
            // Found again by its identifier because the reply is handled in a context of its own,
            // where records of the shared context must not be used.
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
                    // Back to unset rather than false; the checks in this code read both as not
                    // deleted. A message that has gone from the store meanwhile is skipped.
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
            // Called after the block has finished, so the caller hears of a failure once the
            // messages and counters have been put back.
            call(callback, success);
        };
        // One request for the whole folder, with no pending record behind it. Unlike the other
        // triage it is not kept for a later push, which is why a failure has to undo the local
        // part.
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
    // The folder of the first message stands for the whole list, so the messages should all be in
    // the Outbox. It is read here, on the caller's side, and crosses to the queue as an
    // identifier.
    const auto first = messages.front() ? messages.front()->folder() : nullptr;
    const auto folderID = first ? first->objectID() : store::ObjectID();
    auto stopWatch = std::make_shared<ZPStopWatch>(fmt::format("Delete {} message(s) in outbox", ids.size()));
    queue()->async([ids, folderID, callback = std::move(callback), stopWatch] {
        auto context = sharedContext();
        if (!context) return call(callback, false);
        context->performAndWait([&] {
            auto outbox = recordCast<ZPFolder>(context->existingObjectWithID(folderID));
            // Messages that have gone from the store by now are left out by lookUp. No pending
            // record is made and nothing is pushed: the removal concerns this store alone.
            if (outbox) outbox->removeMessages(lookUp(context, ids));
            auto saved = context->save();
            if (!saved) {
                LOG_ERROR("Fail to save the MOC changes when delete message in Outbox.\nError: {}\n",
                          saved.error().description);
                // Left in the context, the removal would be stored by some
                // later save after the caller heard it failed; until then the
                // stored Outbox still sends the messages.
                context->rollback();
            }
            call(callback, saved.ok());
            stopWatch->tick();
        });
    });
}

}  // namespace pellam::mailprocessing
