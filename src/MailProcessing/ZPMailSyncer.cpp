/*
 * Keeps local mail changes (delete, move, read and flag) as records in the store and pushes them
 * to the mail service one folder at a time. The marking methods write records on a serial queue;
 * the sync methods fetch pending records there, claim them in an in-flight set and send them in
 * batches. A reply releases the claims, clears the pending flags and saves; a failure releases
 * them and spends one of the record's tries. The in-flight set is touched on that queue alone, and
 * the blocks rely on its order: clearings are queued ahead of the save that stores them and of any
 * follow-up push.
 */
#include "MailProcessing/ZPMailSyncer.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include <fmt/format.h>

#include "Common/ZPStopWatch.h"
#include "DataModel/PellamModel.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPLocallyModifiedMessage.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPEmailTriage.h"
#include "NERIT/ZPNeritResultParser.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace pellam::mailprocessing {

using nlohmann::json;
using store::Value;

namespace {

const char* const kDeletedPredicate = "account.email = %@ and fid = %@ and locallyDeleted = YES";
// The fid here is the folder the message was moved to, since that is where the record is filed;
// the source is kept in srcFid. A locallyDeleted that was never set is nil and does not equal NO,
// so both have to be asked for. Records marked deleted are left out so that such a message gets
// the delete request and no move or mark besides.
const char* const kMovedPredicate =
    "account.email = %@ and fid = %@ and moved = YES and (locallyDeleted = nil || locallyDeleted = NO)";
const char* const kReadModifiedPredicate =
    "account.email = %@ and fid = %@ and readModified = YES and (locallyDeleted = nil || locallyDeleted = "
    "NO)";
const char* const kFlagModifiedPredicate =
    "account.email = %@ and fid = %@ and flagModified = YES and (locallyDeleted = nil || locallyDeleted = "
    "NO)";

// Turns an id carried into a queued block back into an object of the given context. The account
// may have been removed between queuing and running, so callers have to handle null and give up
// quietly.
std::shared_ptr<ZPAccount> existingAccount(const ContextPtr& context, const store::ObjectID& id) {
    if (!context || id.isNull()) return nullptr;
    return recordCast<ZPAccount>(context->existingObjectWithID(id));
}

bool isInvalid(const std::string& mid) {
    return ZPMessage::isInvalidMid(std::optional<std::string>(mid));
}

// A record without a mid is skipped, so the result can be shorter than the input and must not be
// matched to it by index.
std::vector<std::string> midsOf(const std::vector<ZPLocallyModifiedMessagePtr>& records) {
    std::vector<std::string> mids;
    mids.reserve(records.size());
    for (const auto& r : records)
        if (auto mid = r->mid()) mids.push_back(*mid);
    return mids;
}

// The value a read or flag push sends for a record.
bool markedValue(const ZPLocallyModifiedMessage& record, unsigned state) {
    // Any state other than read-modified is taken as the flag state. A value that was never set
    // counts as false, so such a record is sent as unread or unflagged.
    return (state == kZPMessageStateReadModified ? record.isRead() : record.flagged()).value_or(false);
}

// A record nothing is pending for any more leaves the file with the save that
// settles it: taken out of its account only, it would stay there for good,
// one more for every change ever pushed.
void dropRecord(store::Context& context, ZPAccount& account, const ZPLocallyModifiedMessagePtr& record) {
    account.removeLocallyModifiedMessagesObject(record);
    context.deleteObject(record);
}

}  // namespace

// What the settling of one accepted read or flag request found: whether a
// record had changed again since it was sent, so that it must go once more.
struct ZPMailSyncer::Outcome {
    // Written by clearState and read by the block sendMarked queues after it. Both run on the
    // serial syncer queue, one after the other, so a plain bool is enough.
    bool changedSinceSent = false;
};

ZPMailSyncer& ZPMailSyncer::sharedInstance() {
    // Never destroyed: its queue and jobs serve the process to its end.
    static auto* syncer = new ZPMailSyncer();
    return *syncer;
}

ZPMailSyncer::ZPMailSyncer()
    : syncerQueue_(dispatch::Queue::createSerial(Bundle::identifier() + kZPMailSyncerQueueSuffix)) {
    // Tied to the queue before any work can be queued on it.
    zorvel_associateSingleManagedObjectContextWithQueue(syncerQueue_);
}

ContextPtr ZPMailSyncer::moc() {
    // Asked for every time, never kept: the syncer lives as long as the
    // process, the store it works in may be replaced meanwhile.
    return sharedBackgroundContext();
}

// Copies what a push needs out of the managed objects, as strings and object ids, so the queued
// blocks can run later and in another context without touching the caller's objects.
std::optional<ZPMailSyncer::Scope> ZPMailSyncer::scopeOf(const std::shared_ptr<ZPAccount>& account,
                                                         const std::shared_ptr<ZPFolder>& folder) {
    if (!account || !folder) return std::nullopt;
    auto email = account->email();
    auto fid = folder->fid();
    // A folder without an id cannot be named in a request.
    if (!email || !fid || fid->empty()) return std::nullopt;
    // With no reply group set, failureHandler does no group counting for requests in this scope; a
    // caller that wants to wait for replies fills it in before pushing.
    return Scope{*email, account->objectID(), *fid, folder->objectID(), nullptr};
}

// ---- recording -----------------------------------------------------------------

ZPMessageMarker ZPMailSyncer::deletedMarker() {
    return [](ZPLocallyModifiedMessage& r) { r.setLocallyDeleted(true); };
}

// The first source is kept while a move is pending. A message moved from A to B and then from B to
// C keeps srcFid A, and its record is filed under C, so one request from A to C covers both steps.
// Moved on to A instead, source and folder are equal and pushMoved settles it without a request.
ZPMessageMarker ZPMailSyncer::movedMarker(const std::string& srcFolder) {
    return [srcFolder](ZPLocallyModifiedMessage& r) {
        if (r.moved().value_or(false)) return;
        r.setMoved(true);
        r.setSrcFid(srcFolder);
    };
}

// The pending mark and the value are separate: readModified says something must be sent, isRead
// says what. Marking read and then unread before a push leaves one pending change that sends
// unread.
ZPMessageMarker ZPMailSyncer::readMarker(bool isRead) {
    return [isRead](ZPLocallyModifiedMessage& r) {
        r.setReadModified(true);
        r.setIsRead(isRead);
    };
}

ZPMessageMarker ZPMailSyncer::flaggedMarker(bool flagged) {
    return [flagged](ZPLocallyModifiedMessage& r) {
        r.setFlagModified(true);
        r.setFlagged(flagged);
    };
}

void ZPMailSyncer::markMessagesAsDeleted(const std::vector<std::string>& mids,
                                         const std::shared_ptr<ZPAccount>& forAccount,
                                         const std::string& inFolder) {
    markMessages(mids, forAccount, inFolder, deletedMarker());
}

void ZPMailSyncer::markMessagesAsMoved(const std::vector<std::string>& mids,
                                       const std::shared_ptr<ZPAccount>& forAccount,
                                       const std::string& inFolder, const std::string& srcFolder) {
    // A record already pending under the source folder is refiled under the new one first, while
    // the caller waits. The marking queued below looks records up under inFolder; without this
    // step it would miss the old record, make a second one for the same message, and lose the
    // first source and any read or flag marks. A failed refiling is logged and the move is
    // recorded all the same.
    if (forAccount) {
        if (auto context = moc()) {
            const auto email = forAccount->email().value_or("");
            context->performAndWait([&] {
                if (auto moved = repointInContext(context, mids, email, inFolder, srcFolder); !moved)
                    LOG_ERROR("{}", moved.error().description);
            });
        }
    }
    markMessages(mids, forAccount, inFolder, movedMarker(srcFolder));
}

void ZPMailSyncer::markMessagesAsRead(const std::vector<std::string>& mids,
                                      const std::shared_ptr<ZPAccount>& forAccount,
                                      const std::string& inFolder, bool isRead) {
    markMessages(mids, forAccount, inFolder, readMarker(isRead));
}

void ZPMailSyncer::markMessagesAsFlagged(const std::vector<std::string>& mids,
                                         const std::shared_ptr<ZPAccount>& forAccount,
                                         const std::string& inFolder, bool flagged) {
    markMessages(mids, forAccount, inFolder, flaggedMarker(flagged));
}

void ZPMailSyncer::markMessages(const std::vector<std::string>& mids,
                                const std::shared_ptr<ZPAccount>& forAccount, const std::string& inFolder,
                                ZPMessageMarker messageMarker) {
    if (mids.empty() || !messageMarker || !forAccount) return;
    // The id and email are read here, on the caller's side, and the account is looked up again in
    // the background context, because a managed object must not be used outside its own context.
    const auto accountID = forAccount->objectID();
    const auto email = forAccount->email().value_or("");
    syncerQueue_->async([this, mids, accountID, email, inFolder, marker = std::move(messageMarker)] {
        auto context = moc();
        if (!context) return;
        context->performAndWait([&] {
            auto account = existingAccount(context, accountID);
            if (!account) return;
            auto recorded = recordInContext(context, mids, account, email, inFolder, marker);
            // One save covers the new records, the marks on existing ones and any refiling done
            // just before by markMessagesAsMoved, which does not save by itself.
            if (recorded) recorded = context->save();
            if (!recorded)
                LOG_ERROR("Error when inserting locally modified messages: {}", recorded.error().description);
        });
    });
}

// Finds or makes one record per valid mid under inFolder and applies the marker to it. It leaves
// saving to the caller and has to run where the context may be used, as markMessages does inside
// performAndWait.
Result<void> ZPMailSyncer::recordInContext(const ContextPtr& context, const std::vector<std::string>& mids,
                                           const std::shared_ptr<ZPAccount>& account,
                                           const std::string& email, const std::string& inFolder,
                                           const ZPMessageMarker& marker) {
    if (mids.empty() || !marker) return {};
    if (!account) return Error{kStoreErrorDomain, 0, "No account to record locally modified messages for"};
    // Without knowing which records exist, new ones could double them.
    PELLAM_TRY_ASSIGN(auto existing, fetchPending(context, mids, inFolder, email));
    std::vector<ZPLocallyModifiedMessagePtr> created;
    for (const auto& mid : mids) {
        if (isInvalid(mid)) continue;
        // The subscript adds an empty entry for an unknown mid, which is then filled through the
        // reference. A mid listed twice therefore finds the record made for its first occurrence
        // and gets no second one.
        auto& record = (*existing)[mid];
        if (!record) {
            record = ZPLocallyModifiedMessage::zp_createLocallyModifiedMessageInManagedObjectContext(context);
            if (!record) return Error{kStoreErrorDomain, 0, "A locally modified message could not be made"};
            record->setMid(mid);
            record->setFid(inFolder);
            // The tries are set when the record is made and not renewed by later marks, so a
            // change added to an old record shares whatever tries that record has left.
            record->setTtl(kZPLocallyModifiedMessageTTL);
            created.push_back(record);
        }
        marker(*record);
    }
    // The fetch predicates match on account.email, so a new record is not found by any push or
    // look-up until it belongs to its account.
    account->addLocallyModifiedMessages(created);
    return {};
}

// Only fid is changed; mid, srcFid and the pending marks stay, so read or flag changes follow the
// message to its new folder. The caller must save.
Result<void> ZPMailSyncer::repointInContext(const ContextPtr& context, const std::vector<std::string>& mids,
                                            const std::string& email, const std::string& inFolder,
                                            const std::string& srcFolder) {
    PELLAM_TRY_ASSIGN(auto moving, fetchPending(context, mids, srcFolder, email));
    for (auto& [mid, record] : *moving) record->setFid(inFolder);
    return {};
}

// ---- look-up, in-flight set, clearing ------------------------------------------

ZPLocallyModifiedLookupTablePtr ZPMailSyncer::locallyModifiedMessagesWithMids(
    const std::vector<std::string>& mids, const std::string& inFolder, const std::string& forAccount) {
    return lookupInContext(moc(), mids, inFolder, forAccount);
}

// For callers that can go on without records: a failed fetch is logged and looks like an empty
// result. Where the two must be told apart, as in recordInContext or the reply handlers,
// fetchPending is used directly.
ZPLocallyModifiedLookupTablePtr ZPMailSyncer::lookupInContext(const ContextPtr& context,
                                                              const std::vector<std::string>& mids,
                                                              const std::string& fid,
                                                              const std::string& email) {
    auto found = fetchPending(context, mids, fid, email);
    if (found) return std::move(found).value();
    LOG_ERROR("{}", found.error().description);
    return std::make_shared<ZPLocallyModifiedLookupTable>();
}

// Returns a table from mid to record for one account and folder. Mids without a record are simply
// absent, and a failure comes back as an error, not as an empty table.
Result<ZPLocallyModifiedLookupTablePtr> ZPMailSyncer::fetchPending(const ContextPtr& context,
                                                                   const std::vector<std::string>& mids,
                                                                   const std::string& fid,
                                                                   const std::string& email) {
    auto table = std::make_shared<ZPLocallyModifiedLookupTable>();
    if (!context)
        return Error{kStoreErrorDomain, 0, "No store context to look locally modified messages up in"};
    ZPStopWatch stopWatch("Retrieve locally modified messages with mids");
    std::vector<Value> valid;
    for (const auto& mid : mids)
        if (!isInvalid(mid)) valid.emplace_back(mid);
    // With no usable mid there is nothing to ask for, and an empty table is the right answer, not
    // an error. A reply that lists no ids takes this path.
    if (valid.empty()) return table;
    // The block passed to performAndWait cannot return from this method, so a failure is parked
    // here and passed on once the block has finished.
    Result<void> fetched;
    context->performAndWait([&] {
        auto failed = [&](const Error& e) {
            fetched = Error{e.domain, e.code,
                            fmt::format("Failed to fetch locally modified message with ids: ({}), error: {}",
                                        fmt::join(mids, ", "), e.description)};
        };
        auto predicate = store::Predicate::parse("account.email = %@ and fid = %@ and mid in %@",
                                                 {Value(email), Value(fid), std::move(valid)});
        if (!predicate) return failed(predicate.error());
        store::FetchRequest request(datamodel::kEntityLocallyModifiedMessage);
        request.predicate = std::move(*predicate);
        auto found = context->fetch(std::move(request));
        if (!found) return failed(found.error());
        for (auto& record : recordsCast<ZPLocallyModifiedMessage>(*found))
            if (auto mid = record->mid()) (*table)[*mid] = record;  // a later record wins
    });
    stopWatch.tick();
    PELLAM_TRY(fetched);
    return table;
}

// The state is part of the key, so a read push and a flag push of the same message can be under
// way together, while a second push of the same kind is held back. Mid 17 in folder F1 with state
// 4 gives "F1 17 4"; claiming and releasing must build the key from the same three values.
std::string ZPMailSyncer::keyForProcessingTableForMid(const std::string& mid,
                                                      const std::string& inFolderWithFid,
                                                      unsigned messageState) {
    return fmt::format("{} {} {}", inFolderWithFid, mid, messageState);
}

// Does more than filter: each record it returns is claimed in the in-flight set. Asking twice for
// the same records gives an empty list the second time, until removeFromProcessingTableForMid
// releases them. Whoever calls it must therefore send or settle what it gets back, or those
// changes stay blocked.
std::vector<ZPLocallyModifiedMessagePtr> ZPMailSyncer::getUnprocessedMessages(
    const std::vector<ZPLocallyModifiedMessagePtr>& records, unsigned messageState) {
    PELLAM_CHECK_ON_QUEUE(onSyncerQueue_, "the syncer's in-flight set");
    ZPStopWatch stopWatch(fmt::format("Get unprocessed messages for state: {}", messageState));
    std::vector<ZPLocallyModifiedMessagePtr> kept;
    for (const auto& record : records) {
        const auto key =
            keyForProcessingTableForMid(record->mid().value_or(""), record->fid().value_or(""), messageState);
        // insert reports whether the key was new, so test and claim are one step, and a duplicate
        // within the same list is dropped too.
        if (messagesBeingProcessed_.insert(key).second) kept.push_back(record);
    }
    stopWatch.tick();
    return kept;
}

// May be called from any queue, such as the main queue after a failure, because the erasing itself
// is queued. The key is still in the set when this returns; a push meant to send the same change
// again has to be queued after this call.
void ZPMailSyncer::removeFromProcessingTableForMid(const std::string& mid, const std::string& inFolderWithFid,
                                                   unsigned messageState) {
    syncerQueue_->async([this, key = keyForProcessingTableForMid(mid, inFolderWithFid, messageState)] {
        PELLAM_CHECK_ON_QUEUE(onSyncerQueue_, "the syncer's in-flight set");
        messagesBeingProcessed_.erase(key);
    });
}

void ZPMailSyncer::removeDeletedState(const std::string& mid, const std::shared_ptr<ZPAccount>& forAccount,
                                      const std::string&,
                                      const ZPLocallyModifiedLookupTablePtr& messageLookupTable) {
    removeLocallyModifiedState(mid, forAccount, kZPMessageStateDeleted, messageLookupTable);
}

void ZPMailSyncer::removeMovedState(const std::string& mid, const std::shared_ptr<ZPAccount>& forAccount,
                                    const std::string&,
                                    const ZPLocallyModifiedLookupTablePtr& messageLookupTable) {
    removeLocallyModifiedState(mid, forAccount, kZPMessageStateMoved, messageLookupTable);
}

void ZPMailSyncer::removeReadModifiedState(const std::string& mid,
                                           const std::shared_ptr<ZPAccount>& forAccount, const std::string&,
                                           const ZPLocallyModifiedLookupTablePtr& messageLookupTable) {
    removeLocallyModifiedState(mid, forAccount, kZPMessageStateReadModified, messageLookupTable);
}

void ZPMailSyncer::removeFlagModifiedState(const std::string& mid,
                                           const std::shared_ptr<ZPAccount>& forAccount, const std::string&,
                                           const ZPLocallyModifiedLookupTablePtr& messageLookupTable) {
    removeLocallyModifiedState(mid, forAccount, kZPMessageStateFlagModified, messageLookupTable);
}

// The removal for outside callers: with no sent value to compare, the mark is cleared whatever the
// record holds now. It does not save, so saveMoc has to follow.
void ZPMailSyncer::removeLocallyModifiedState(const std::string& mid,
                                              const std::shared_ptr<ZPAccount>& forAccount,
                                              unsigned stateMask,
                                              const ZPLocallyModifiedLookupTablePtr& messageLookupTable) {
    if (!forAccount) return;
    clearState(mid, forAccount->objectID(), stateMask, messageLookupTable, std::nullopt, nullptr);
}

// Queues the clearing of one pending mark on the record that lookup holds for mid. With
// onlyIfSentValue set, the mark is cleared only if the record still has the value that was sent.
// Nothing is saved here: callers queue saveMoc afterwards, and the queue order makes that save
// include the clearing.
void ZPMailSyncer::clearState(const std::string& mid, const store::ObjectID& accountID, unsigned stateMask,
                              const ZPLocallyModifiedLookupTablePtr& lookup,
                              std::optional<bool> onlyIfSentValue, const std::shared_ptr<Outcome>& outcome) {
    syncerQueue_->async([this, mid, accountID, stateMask, lookup, onlyIfSentValue, outcome] {
        auto context = moc();
        if (!context || !lookup) return;
        context->performAndWait([&] {
            auto account = existingAccount(context, accountID);
            if (!account) return;
            auto it = lookup->find(mid);
            // The table is keyed by the id in use when it was filled, so the record is found even
            // if its own mid has been changed since, as the move reply does.
            if (it == lookup->end() || !it->second) return;
            auto record = it->second;
            // The table was filled earlier, and the record may have been dropped in the meantime,
            // for instance when its tries ran out.
            if (record->isDeleted()) return;
            // A read or star change made while the push was in flight must
            // not be taken for the one the service accepted: it stays
            // pending and goes with the next push.
            if (onlyIfSentValue && markedValue(*record, stateMask) != *onlyIfSentValue) {
                if (outcome) outcome->changedSinceSent = true;
                return;
            }
            // One mark is cleared per call, the first that matches in this order. A mask with
            // several bits set would leave the later ones pending.
            if (stateMask & kZPMessageStateDeleted)
                record->setLocallyDeleted(false);
            else if (stateMask & kZPMessageStateMoved)
                record->setMoved(false);
            else if (stateMask & kZPMessageStateReadModified)
                record->setReadModified(false);
            else if (stateMask & kZPMessageStateFlagModified)
                record->setFlagModified(false);
            // A deleted message has nothing left to push, so its record goes whatever other marks
            // it carries. Otherwise the record stays while a mark is pending: with moved cleared
            // but readModified still set, it is kept for the read push.
            if ((stateMask & kZPMessageStateDeleted) || !isDirty(*record)) {
                dropRecord(*context, *account, record);
                lookup->erase(it);
            }
        });
    });
}

bool ZPMailSyncer::isDirty(const ZPLocallyModifiedMessage& record) {
    return record.locallyDeleted().value_or(false) || record.moved().value_or(false) ||
           record.readModified().value_or(false) || record.flagModified().value_or(false);
}

// The scope has neither a reply group nor a folder id; the failure path needs just the email, the
// account id and the fid. Without an account the returned callback is empty, so a caller has to
// test it before calling.
nerit::ZPMailProcessingCallback ZPMailSyncer::createMailProcessingCallbackForErrorHandling(
    const std::vector<std::string>& mids, const std::string& inFolder,
    const std::shared_ptr<ZPAccount>& forAccount, unsigned andMessageState) {
    if (!forAccount) return {};
    return failureHandler(
        mids, Scope{forAccount->email().value_or(""), forAccount->objectID(), inFolder, {}, nullptr},
        andMessageState);
}

nerit::ZPMailProcessingCallback ZPMailSyncer::failureHandler(const std::vector<std::string>& mids,
                                                             const Scope& scope, unsigned state) {
    // The context is taken now, on the queue that owns it; the handler runs
    // on the main queue, whose own context holds other objects.
    // A request in a scope that waits for its replies is in the group until
    // this handler has run, or is dropped unrun: the group must not wait for
    // a reply that will never be handled.
    struct Ticket {
        std::shared_ptr<dispatch::Group> replies;
        // The leave may come from the handler on the main queue or from the destructor on
        // whichever thread lets go of the last copy, so the first one through must be decided
        // atomically. A second leave would unbalance the group.
        std::atomic<bool> done = false;
        void leave() {
            if (replies && !done.exchange(true)) replies->leave();
        }
        ~Ticket() { leave(); }
    };
    // Shared, because the handler may be copied: the copies hold one ticket, and the destructor
    // runs when the last of them is gone.
    auto ticket = std::make_shared<Ticket>();
    if (scope.replies) {
        // Entered while the push is still running on the syncer queue and before the request goes
        // out, so the group cannot look empty between the sending and the reply.
        scope.replies->enter();
        ticket->replies = scope.replies;
    }
    // On success there is nothing to undo, as the reply handler has done the settling, and only
    // the group is left. After a failure the claims are released and the tries spent first, so
    // whoever waits for the group finds that already done or queued.
    return [this, context = moc(), mids, scope, state, ticket](bool success) {
        if (!success) failedPush(context, mids, scope.fid, scope.email, scope.accountID, state);
        ticket->leave();
    };
}

void ZPMailSyncer::failedPush(const ContextPtr& context, const std::vector<std::string>& mids,
                              const std::string& fid, const std::string& email,
                              const store::ObjectID& accountID, unsigned state) {
    // Every id of the failed request leaves the in-flight set, also one whose
    // record is gone: a key left behind would block that change until the
    // process ends.
    for (const auto& mid : mids) removeFromProcessingTableForMid(mid, fid, state);
    if (!context) return;
    context->performAndWait([&] {
        spendTry(context, mids, fid, email, accountID);
        // If no record was found, no try was spent, and the save can be skipped.
        if (!context->hasChanges()) return;
        if (auto saved = context->save(); !saved)
            LOG_ERROR("Error when saving TTL, {}", saved.error().description);
    });
}

// Takes one try from each record still pending and drops those that have none left. It does not
// save: failedPush does so itself, while settleLeftOut relies on the saveMoc its callers queue
// next.
void ZPMailSyncer::spendTry(const ContextPtr& context, const std::vector<std::string>& mids,
                            const std::string& fid, const std::string& email,
                            const store::ObjectID& accountID) {
    context->performAndWait([&] {
        auto account = existingAccount(context, accountID);
        if (!account) return;
        auto records = lookupInContext(context, mids, fid, email);
        for (const auto& mid : mids) {
            auto it = records->find(mid);
            if (it == records->end()) continue;
            auto& record = it->second;
            const auto ttl = record->ttl().value_or(0);
            // A record made with 2 tries goes to 1 and then 0 on its first two failures and is
            // dropped on the third, so it survives as many failures as its starting value. A ttl
            // that was never set counts as 0, so the first failure drops the record.
            if (ttl != 0)
                record->setTtl(ttl - 1);
            else
                dropRecord(*context, *account, record);
        }
    });
}

// Handles the ids a successful reply does not mention. With 1, 2 and 3 sent and 1 and 3 answered,
// 2 is released from the in-flight set and loses a try; it goes again with a later push if its
// record is still there.
void ZPMailSyncer::settleLeftOut(const std::vector<std::string>& sent,
                                 const std::unordered_set<std::string>& answered, const Scope& scope,
                                 unsigned state) {
    // Kept in flight, such an id would never go again while the process
    // lives, and a record no reply settles would be pushed at every start
    // forever; spending a try bounds the retries.
    std::vector<std::string> leftOut;
    for (const auto& mid : sent)
        if (!answered.count(mid)) leftOut.push_back(mid);
    if (leftOut.empty()) return;
    for (const auto& mid : leftOut) removeFromProcessingTableForMid(mid, scope.fid, state);
    if (auto context = moc()) spendTry(context, leftOut, scope.fid, scope.email, scope.accountID);
}

// The barrier runs after the clearings queued before it, so the save includes them. Called ahead
// of them, it would store the old marks and leave the cleared ones to some later save.
void ZPMailSyncer::saveMoc() {
    syncerQueue_->barrierAsync([this] {
        auto context = moc();
        if (!context) return;
        context->performAndWait([&] {
            if (auto saved = context->save(); !saved)
                LOG_ERROR("Error when saving moc in MailSyncer: {}", saved.error().description);
        });
    });
}

// ---- pushing -------------------------------------------------------------------

void ZPMailSyncer::syncAllLocallyModifiedMessagesForAccount(const std::shared_ptr<ZPAccount>& account,
                                                            std::function<void()> callback) {
    if (account)
        for (const auto& folder : account->folders())
            if (auto scope = scopeOf(account, folder)) pushAll(*scope);
    // The callback runs on the syncer queue once the pushes queued above have fetched and sent
    // their records. It does not wait for replies, and it also runs when there was no account or
    // nothing to push.
    if (callback) syncerQueue_->barrierAsync(std::move(callback));
}

void ZPMailSyncer::syncAllLocallyModifiedMessagesForAccount(const std::shared_ptr<ZPAccount>& account,
                                                            const std::shared_ptr<ZPFolder>& inFolder,
                                                            std::function<void()> callback) {
    if (auto scope = scopeOf(account, inFolder)) pushAll(*scope);
    if (callback) syncerQueue_->barrierAsync(std::move(callback));
}

void ZPMailSyncer::syncAllLocallyModifiedMessagesForAccountThenAfterReplies(
    const std::shared_ptr<ZPAccount>& account, const std::shared_ptr<ZPFolder>& inFolder,
    std::function<void()> callback) {
    // Made even when no scope results, so the callback still has a group to be notified by;
    // nothing enters the group in that case.
    auto replies = std::make_shared<dispatch::Group>();
    if (auto scope = scopeOf(account, inFolder)) {
        scope->replies = replies;
        pushAll(*scope);
    }
    if (!callback) return;
    // Every send of this call has joined the group once its fetch has run,
    // which the barrier waits for.
    syncerQueue_->barrierAsync([replies, queue = syncerQueue_, callback = std::move(callback)] {
        // The group may be asked only from inside the barrier. The requests enter it in the queued
        // fetch blocks, so asking right away could find it still empty and run the callback before
        // anything was sent.
        replies->notify(queue, callback);
    });
}

// Queues one fetch per kind of change. Marks come last and skip records whose move is still
// pending; those go out from the move's own handling once it is settled.
void ZPMailSyncer::pushAll(const Scope& scope) {
    pushDeleted(scope);
    pushMoved(scope);
    pushMarked(scope, kZPMessageStateReadModified);
    pushMarked(scope, kZPMessageStateFlagModified);
}

void ZPMailSyncer::syncLocallyDeletedMessagesForAccount(const std::shared_ptr<ZPAccount>& account,
                                                        const std::shared_ptr<ZPFolder>& inFolder) {
    if (auto scope = scopeOf(account, inFolder)) pushDeleted(*scope);
}

void ZPMailSyncer::syncLocallyMovedMessagesForAccount(const std::shared_ptr<ZPAccount>& account,
                                                      const std::shared_ptr<ZPFolder>& inFolder) {
    if (auto scope = scopeOf(account, inFolder)) pushMoved(*scope);
}

void ZPMailSyncer::syncLocallyReadModifiedMessagesForAccount(const std::shared_ptr<ZPAccount>& account,
                                                             const std::shared_ptr<ZPFolder>& inFolder) {
    if (auto scope = scopeOf(account, inFolder)) pushMarked(*scope, kZPMessageStateReadModified);
}

void ZPMailSyncer::syncLocallyFlagModifiedMessagesForAccount(const std::shared_ptr<ZPAccount>& account,
                                                             const std::shared_ptr<ZPFolder>& inFolder) {
    if (auto scope = scopeOf(account, inFolder)) pushMarked(*scope, kZPMessageStateFlagModified);
}

// Fetches on the syncer queue and hands the records to the processor in slices, inside
// performAndWait. The processor therefore runs on that queue, as getUnprocessedMessages demands,
// and may use the records directly. On a failed fetch it is not called, and the records stay
// pending.
void ZPMailSyncer::syncMessagesWithPredicate(store::Predicate predicate,
                                             ZPMessageProcessor messageProcessor) {
    syncerQueue_->async([this, predicate = std::move(predicate), processor = std::move(messageProcessor)] {
        ZPStopWatch stopWatch("MailSyncer");
        auto context = moc();
        if (!context) return;
        context->performAndWait([&] {
            store::FetchRequest request(datamodel::kEntityLocallyModifiedMessage);
            request.predicate = predicate;
            auto found = context->fetch(std::move(request));
            stopWatch.tick();
            if (!found) {
                LOG_ERROR("Error when retrieving locally modified messages: {}", found.error().description);
                return;
            }
            if (found->empty() || !processor) return;
            auto records = recordsCast<ZPLocallyModifiedMessage>(*found);
            // Each slice becomes requests of its own, so a failure costs a try only for the
            // messages in that request. With 250 records and a slice size of 100, the slices cover
            // 0 to 99, 100 to 199 and 200 to 249; min cuts the last one short.
            for (std::size_t start = 0; start < records.size(); start += kZPMailSyncerSliceSize) {
                const auto end = std::min(records.size(), start + kZPMailSyncerSliceSize);
                processor({records.begin() + static_cast<std::ptrdiff_t>(start),
                           records.begin() + static_cast<std::ptrdiff_t>(end)});
            }
        });
    });
}

namespace {

// A format that cannot be parsed is logged and gives no predicate. The push of that kind is then
// skipped, and its records stay pending.
std::optional<store::Predicate> kindPredicate(const char* format, const std::string& email,
                                              const std::string& fid) {
    auto predicate = store::Predicate::parse(format, {Value(email), Value(fid)});
    if (!predicate) {
        LOG_ERROR("Error when retrieving locally modified messages: {}", predicate.error().description);
        return std::nullopt;
    }
    return std::move(*predicate);
}

}  // namespace

void ZPMailSyncer::pushDeleted(const Scope& scope) {
    auto predicate = kindPredicate(kDeletedPredicate, scope.email, scope.fid);
    if (!predicate) return;
    syncMessagesWithPredicate(std::move(*predicate), [this, scope](const auto& records) {
        // Records already claimed by an earlier delete request drop out here, so starting a sync
        // twice in a row does not send the same delete twice.
        const auto mids = midsOf(getUnprocessedMessages(records, kZPMessageStateDeleted));
        if (mids.empty()) return;
        auto onReply = [this, scope, mids](const json& result, store::Context&) {
            const json listed = nerit::ZPNeritResultParser::midFromResult(result);
            std::vector<std::string> deleted;
            // A reply without a list leaves deleted empty. The request still counts as answered,
            // but each id sent then falls to settleLeftOut and loses a try.
            if (listed.is_array())
                for (const auto& mid : listed)
                    if (mid.is_string()) deleted.push_back(mid.get<std::string>());
            // Without the records nothing can be settled: the request counts as failed.
            auto found = fetchPending(moc(), deleted, scope.fid, scope.email);
            if (!found) {
                LOG_ERROR("{}", found.error().description);
                return false;
            }
            auto lookup = std::move(found).value();
            for (const auto& mid : deleted) {
                removeFromProcessingTableForMid(mid, scope.fid, kZPMessageStateDeleted);
                clearState(mid, scope.accountID, kZPMessageStateDeleted, lookup, std::nullopt, nullptr);
            }
            // A mid the reply leaves out was not deleted (the service holds
            // no such message there, as after a reply lost on the way).
            settleLeftOut(mids, {deleted.begin(), deleted.end()}, scope, kZPMessageStateDeleted);
            // Queued last, after the clearings above, so that one save stores both the dropped
            // records and the tries spent.
            saveMoc();
            return true;
        };
        ZPEmailTriage().permanentlyDeleteMessagesWithMids(
            mids, scope.fid,
            nerit::ZPNeritCallbackCreator::neritApiCallbackWithMailProcessingCallback(
                failureHandler(mids, scope, kZPMessageStateDeleted), onReply, syncerQueue_));
    });
}

// Splits the folder's pending moves in two: those whose source differs from the folder are sent in
// one request per source, the rest are settled locally. The reply then gives the messages their
// new ids.
void ZPMailSyncer::pushMoved(const Scope& scope) {
    auto predicate = kindPredicate(kMovedPredicate, scope.email, scope.fid);
    if (!predicate) return;
    syncMessagesWithPredicate(std::move(*predicate), [this, scope](const auto& records) {
        const auto kept = getUnprocessedMessages(records, kZPMessageStateMoved);
        if (kept.empty()) return;
        // Serves only the moves settled without a request; the reply handler fetches its own
        // table, since the records may have changed by then.
        auto lookup = lookupInContext(moc(), midsOf(kept), scope.fid, scope.email);
        // A request names a single source folder. For moves into C, with messages 1 and 3 from A
        // and 2 from B, the result is A with 1 and 3, and B with 2, hence two requests.
        std::map<std::string, std::vector<std::string>> groups;  // source fid -> mids
        bool settledAny = false;
        // Set when a record settled here also carries a read or flag mark. pushAll may have queued
        // its mark fetches ahead of the clearing; they still see the record as moved and skip it,
        // so the marks need a push of their own.
        bool marksHeld = false;
        for (const auto& record : kept) {
            const auto mid = record->mid().value_or("");
            const auto src = record->srcFid();
            // An empty source would be refused unsent and leave its key behind.
            if (src && !src->empty() && *src != scope.fid) {
                groups[*src].push_back(mid);
                continue;
            }
            // Never left, or back where it came from: nothing to tell the service.
            record->setSrcFid(std::nullopt);
            removeFromProcessingTableForMid(mid, scope.fid, kZPMessageStateMoved);
            clearState(mid, scope.accountID, kZPMessageStateMoved, lookup, std::nullopt, nullptr);
            settledAny = true;
            marksHeld =
                marksHeld || record->readModified().value_or(false) || record->flagModified().value_or(false);
        }
        if (settledAny) saveMoc();
        // Marks held for this move go now, queued behind the clearing.
        if (marksHeld)
            syncerQueue_->async([this, scope] {
                pushMarked(scope, kZPMessageStateReadModified);
                pushMarked(scope, kZPMessageStateFlagModified);
            });
        for (const auto& [src, mids] : groups) {
            auto onReply = [this, scope, sent = mids](const json& result, store::Context&) {
                const json oldMids = nerit::ZPNeritResultParser::moveMessageMidsFromResult(result);
                const json newMids = nerit::ZPNeritResultParser::moveMessageNewMidsFromResult(result);
                if (!oldMids.is_array() || !newMids.is_array()) {
                    LOG_ERROR("No mids or newMids found in the response");
                    return false;
                }
                // Old and new ids belong together by position, so lists of different length cannot
                // be paired. Returning before anything is changed leaves the records as they were,
                // to be handled as a failed request.
                if (oldMids.size() != newMids.size()) {
                    LOG_ERROR("Mids count {} and new mids count {} do not match", oldMids.size(),
                              newMids.size());
                    return false;
                }
                auto context = moc();
                if (!context) return false;
                auto account = existingAccount(context, scope.accountID);
                auto destination = recordCast<ZPFolder>(context->existingObjectWithID(scope.folderID));
                std::vector<std::string> olds;
                for (const auto& mid : oldMids)
                    if (mid.is_string()) olds.push_back(mid.get<std::string>());
                std::map<std::string, std::shared_ptr<ZPMessage>> messages;
                // The local message already sits in the destination folder under its old id, so
                // that is where it is looked up. If the folder is gone the table stays empty, and
                // just the pending records are settled.
                if (destination) {
                    auto held = destination->zp_messagesWithIDsByID(olds);
                    if (!held) {
                        LOG_ERROR("The moved messages of {} could not be looked up", scope.fid);
                        return false;
                    }
                    messages = std::move(*held);
                }
                // Both look-ups are done before the loop, so a failing one returns while no
                // message or record has been changed yet.
                auto found = fetchPending(context, olds, scope.fid, scope.email);
                if (!found) {
                    LOG_ERROR("{}", found.error().description);
                    return false;
                }
                auto lookup = std::move(found).value();
                std::unordered_set<std::string> answered;
                bool marksLeft = false;
                for (std::size_t i = 0; i < oldMids.size(); ++i) {
                    // A pair with an unusable old id is skipped and not counted as answered, so
                    // the id that was sent is treated as left out below.
                    if (!oldMids[i].is_string() || isInvalid(oldMids[i].get<std::string>())) continue;
                    const auto oldMid = oldMids[i].get<std::string>();
                    answered.insert(oldMid);
                    removeFromProcessingTableForMid(oldMid, scope.fid, kZPMessageStateMoved);
                    // For old ids 5 and 6 with new ids 90 and an invalid one, message 5 becomes
                    // 90, while the record for 6 is dropped. Both count as answered, so neither
                    // loses a try.
                    const bool newValid = newMids[i].is_string() && !isInvalid(newMids[i].get<std::string>());
                    if (!newValid) {
                        // The service does not know the message there: drop the change.
                        auto it = lookup->find(oldMid);
                        if (it != lookup->end()) {
                            if (account) dropRecord(*context, *account, it->second);
                            lookup->erase(it);
                        }
                        continue;
                    }
                    const auto newMid = newMids[i].get<std::string>();
                    // The local message takes the service's new id and forgets its source, which
                    // ends the move on its side; the pending record is dealt with separately
                    // below.
                    if (auto it = messages.find(oldMid); it != messages.end()) {
                        it->second->setMid(newMid);
                        it->second->setSrcFid(std::nullopt);
                        it->second->setMoved(false);
                    }
                    // This only queues the clearing, so the record is still in the table for the
                    // lines below. The queued block looks it up under oldMid, the table's key, and
                    // so is not disturbed by the new mid set in the meantime.
                    clearState(oldMid, scope.accountID, kZPMessageStateMoved, lookup, std::nullopt, nullptr);
                    // Later read or star pushes of this record name the id the
                    // service knows now.
                    if (auto it = lookup->find(oldMid); it != lookup->end()) {
                        it->second->setMid(newMid);
                        marksLeft = marksLeft || it->second->readModified().value_or(false) ||
                                    it->second->flagModified().value_or(false);
                    }
                }
                // An id the reply does not name back was not moved by it.
                settleLeftOut(sent, answered, scope, kZPMessageStateMoved);
                saveMoc();
                // A read or star change made before the move (held while the
                // move was on its way, or whose own push named the old place)
                // goes now under the new id, rather than waiting for the
                // folder's next push.
                if (marksLeft)
                    syncerQueue_->async([this, scope] {
                        pushMarked(scope, kZPMessageStateReadModified);
                        pushMarked(scope, kZPMessageStateFlagModified);
                    });
                return true;
            };
            // The failure handler is made here, on the syncer queue, with the ids of this group
            // alone; another source folder's request can succeed or fail independently.
            ZPEmailTriage().batchMoveMessagesWithMids(
                mids, src, scope.fid,
                nerit::ZPNeritCallbackCreator::neritApiCallbackWithMailProcessingCallback(
                    failureHandler(mids, scope, kZPMessageStateMoved), onReply, syncerQueue_));
        }
    });
}

// Handles read and flag changes alike; state picks the predicate, the value to send and the
// in-flight key. Any state but read-modified is treated as flag-modified.
void ZPMailSyncer::pushMarked(const Scope& scope, unsigned state) {
    auto predicate =
        kindPredicate(state == kZPMessageStateReadModified ? kReadModifiedPredicate : kFlagModifiedPredicate,
                      scope.email, scope.fid);
    if (!predicate) return;
    syncMessagesWithPredicate(std::move(*predicate), [this, scope, state](const auto& records) {
        // A message whose move the service has not answered is still in its
        // old folder there, under its old id: a mark sent now would name a
        // place where the service finds nothing, and it answers that with
        // success. The move's reply sends these marks under the new id.
        std::vector<ZPLocallyModifiedMessagePtr> settled;
        // Sorted out before getUnprocessedMessages is called, because that call claims what it is
        // given. A held record claimed here without being sent would block its own push after the
        // move.
        for (const auto& record : records)
            if (!record->moved().value_or(false)) settled.push_back(record);
        // A request carries one value for all its ids, so the records are split by value: with 1
        // read, 2 unread and 3 read, one request marks 1 and 3 as read and another marks 2 as
        // unread.
        std::vector<std::string> yes, no;
        for (const auto& record : getUnprocessedMessages(settled, state))
            (markedValue(*record, state) ? yes : no).push_back(record->mid().value_or(""));
        sendMarked(scope, state, true, yes);
        sendMarked(scope, state, false, no);
    });
}

void ZPMailSyncer::sendMarked(const Scope& scope, unsigned state, bool value,
                              const std::vector<std::string>& mids) {
    if (mids.empty()) return;
    const bool read = state == kZPMessageStateReadModified;
    const ZPMessageMark mark = read ? (value ? ZPMessageMark::Read : ZPMessageMark::Unread)
                                    : (value ? ZPMessageMark::Flagged : ZPMessageMark::Unflagged);
    // The reply's content is not used: once it is accepted, the whole batch counts as applied, so
    // there is no handling of left-out ids as there is for deletes and moves.
    auto onReply = [this, scope, state, value, mids](const json&, store::Context&) {
        auto found = fetchPending(moc(), mids, scope.fid, scope.email);
        if (!found) {
            LOG_ERROR("{}", found.error().description);
            return false;
        }
        auto lookup = std::move(found).value();
        auto outcome = std::make_shared<Outcome>();
        for (const auto& mid : mids) {
            removeFromProcessingTableForMid(mid, scope.fid, state);
            // Passing the sent value protects newer changes. If read was sent for 1 and 2 and the
            // user marks 2 as unread meanwhile, 1 is cleared, 2 stays pending and outcome is set,
            // and the follow-up push sends unread for 2. Its claim was released just before, so
            // that push can take it.
            clearState(mid, scope.accountID, state, lookup, value, outcome);
        }
        saveMoc();
        // Queued behind the clearing, so it sees what the clearing found.
        syncerQueue_->async([this, scope, state, outcome] {
            if (outcome->changedSinceSent) pushMarked(scope, state);
        });
        return true;
    };
    ZPEmailTriage().batchMarkMessagesWithMids(
        mids, scope.fid, mark,
        nerit::ZPNeritCallbackCreator::neritApiCallbackWithMailProcessingCallback(
            failureHandler(mids, scope, state), onReply, syncerQueue_));
}

}  // namespace pellam::mailprocessing
