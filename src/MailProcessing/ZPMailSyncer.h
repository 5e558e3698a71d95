// The triage changes made on the device that the service has not accepted
// yet, and their push. Every change is kept as a pending record (one per
// account, folder and message id) until the service accepts it; a push that
// fails lowers the record's time to live, and the record is dropped at the
// fourth failure. Records survive restarts; the in-flight set, which keeps one
// change from being sent twice at the same time, does not.
//
// Queues and contexts: all recording, sending and reply handling runs on the
// serial ".MailSyncerQueue" inside the shared background store context (the
// one the triager, fetcher and updater use). Failure handlers arrive on the
// main queue and work in that same context. Callers hand in records of their
// own context on that context's thread; only their identifiers, e-mail and
// fid are read there.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "DataModel/ContextAccess.h"
#include "NERIT/ZPNeritCallbackCreator.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Types.h"
#include "platform/store/ObjectID.h"
#include "platform/store/Predicate.h"

namespace pellam {
class ZPAccount;
class ZPFolder;
class ZPLocallyModifiedMessage;
}  // namespace pellam

namespace pellam::mailprocessing {

inline constexpr const char* kZPMailSyncerQueueSuffix = ".MailSyncerQueue";

// The kinds of pending change; each is also a bit of a state mask.
inline constexpr unsigned kZPMessageStateDeleted = 1;
inline constexpr unsigned kZPMessageStateMoved = 2;
inline constexpr unsigned kZPMessageStateReadModified = 4;
inline constexpr unsigned kZPMessageStateFlagModified = 8;

// A new pending record may fail this many pushes and is dropped at the next.
inline constexpr std::int64_t kZPLocallyModifiedMessageTTL = 3;
// Records sent per slice; one request carries at most this many ids.
inline constexpr std::size_t kZPMailSyncerSliceSize = 10000;

using ZPLocallyModifiedMessagePtr = std::shared_ptr<ZPLocallyModifiedMessage>;
// mid -> pending record, shared by a reply's handler and the jobs it queues.
using ZPLocallyModifiedLookupTable = std::map<std::string, ZPLocallyModifiedMessagePtr>;
using ZPLocallyModifiedLookupTablePtr = std::shared_ptr<ZPLocallyModifiedLookupTable>;
using ZPMessageMarker = std::function<void(ZPLocallyModifiedMessage& record)>;
using ZPMessageProcessor = std::function<void(const std::vector<ZPLocallyModifiedMessagePtr>& records)>;

class ZPMailSyncer {
  public:
    // Made once, at first use.
    static ZPMailSyncer& sharedInstance();

    const dispatch::QueuePtr& queue() const { return syncerQueue_; }

    // ---- recording ---------------------------------------------------------
    void markMessagesAsDeleted(const std::vector<std::string>& mids,
                               const std::shared_ptr<ZPAccount>& forAccount, const std::string& inFolder);
    // Pending changes of these messages follow them from `srcFolder` into
    // `inFolder` at once; a move already pending keeps its first source.
    void markMessagesAsMoved(const std::vector<std::string>& mids,
                             const std::shared_ptr<ZPAccount>& forAccount, const std::string& inFolder,
                             const std::string& srcFolder);
    void markMessagesAsRead(const std::vector<std::string>& mids,
                            const std::shared_ptr<ZPAccount>& forAccount, const std::string& inFolder,
                            bool isRead);
    void markMessagesAsFlagged(const std::vector<std::string>& mids,
                               const std::shared_ptr<ZPAccount>& forAccount, const std::string& inFolder,
                               bool flagged);
    void markMessages(const std::vector<std::string>& mids, const std::shared_ptr<ZPAccount>& forAccount,
                      const std::string& inFolder, ZPMessageMarker messageMarker);

    // The markers of the four kinds.
    static ZPMessageMarker deletedMarker();
    // A move already pending keeps its first source.
    static ZPMessageMarker movedMarker(const std::string& srcFolder);
    static ZPMessageMarker readMarker(bool isRead);
    static ZPMessageMarker flaggedMarker(bool flagged);

    // ---- recording inside the caller's save --------------------------------
    // Both inside `context` (the shared background context, within its
    // perform block), without saving: the caller saves the records together
    // with the change they stand for, so the store holds both or neither.
    //
    // Records the change of these mids of the account (`email` is its
    // address) in `inFolder`.
    Result<void> recordInContext(const ContextPtr& context, const std::vector<std::string>& mids,
                                 const std::shared_ptr<ZPAccount>& account, const std::string& email,
                                 const std::string& inFolder, const ZPMessageMarker& marker);
    // The pending changes of these messages follow them from `srcFolder`
    // into `inFolder`.
    Result<void> repointInContext(const ContextPtr& context, const std::vector<std::string>& mids,
                                  const std::string& email, const std::string& inFolder,
                                  const std::string& srcFolder);

    // ---- look-up, in-flight set, clearing ----------------------------------
    // Synchronous, inside the syncer's context; empty when the fetch fails.
    ZPLocallyModifiedLookupTablePtr locallyModifiedMessagesWithMids(const std::vector<std::string>& mids,
                                                                    const std::string& inFolder,
                                                                    const std::string& forAccount);
    // "<fid> <mid> <state>"
    static std::string keyForProcessingTableForMid(const std::string& mid, const std::string& inFolderWithFid,
                                                   unsigned messageState);
    // On the syncer queue: the records not in flight for the state, now
    // marked in flight, in their order.
    std::vector<ZPLocallyModifiedMessagePtr> getUnprocessedMessages(
        const std::vector<ZPLocallyModifiedMessagePtr>& records, unsigned messageState);
    void removeFromProcessingTableForMid(const std::string& mid, const std::string& inFolderWithFid,
                                         unsigned messageState);

    void removeDeletedState(const std::string& mid, const std::shared_ptr<ZPAccount>& forAccount,
                            const std::string& inFolder,
                            const ZPLocallyModifiedLookupTablePtr& messageLookupTable);
    void removeMovedState(const std::string& mid, const std::shared_ptr<ZPAccount>& forAccount,
                          const std::string& inFolder,
                          const ZPLocallyModifiedLookupTablePtr& messageLookupTable);
    void removeReadModifiedState(const std::string& mid, const std::shared_ptr<ZPAccount>& forAccount,
                                 const std::string& inFolder,
                                 const ZPLocallyModifiedLookupTablePtr& messageLookupTable);
    void removeFlagModifiedState(const std::string& mid, const std::shared_ptr<ZPAccount>& forAccount,
                                 const std::string& inFolder,
                                 const ZPLocallyModifiedLookupTablePtr& messageLookupTable);
    // Clears the first kind of the mask; the record goes when that was a
    // delete or nothing is pending any more. Queued; nothing is saved.
    void removeLocallyModifiedState(const std::string& mid, const std::shared_ptr<ZPAccount>& forAccount,
                                    unsigned stateMask,
                                    const ZPLocallyModifiedLookupTablePtr& messageLookupTable);

    static bool isDirty(const ZPLocallyModifiedMessage& record);

    // The processing callback of a push: on failure the request's in-flight
    // keys go and the time to live of its records falls (or they go at 0).
    nerit::ZPMailProcessingCallback createMailProcessingCallbackForErrorHandling(
        const std::vector<std::string>& mids, const std::string& inFolder,
        const std::shared_ptr<ZPAccount>& forAccount, unsigned andMessageState);

    // Saves the context after everything queued so far.
    void saveMoc();

    // ---- pushing -------------------------------------------------------------
    // Every kind of every folder of the account; `callback` then runs on the
    // syncer queue, once the requests are handed over and before any reply.
    void syncAllLocallyModifiedMessagesForAccount(const std::shared_ptr<ZPAccount>& account,
                                                  std::function<void()> callback);
    void syncAllLocallyModifiedMessagesForAccount(const std::shared_ptr<ZPAccount>& account,
                                                  const std::shared_ptr<ZPFolder>& inFolder,
                                                  std::function<void()> callback);
    // The same for one folder, but `callback` runs (on the syncer queue) only
    // once every request this call sent has been answered or has failed. A
    // check for mail started then is served after the service took the
    // changes, so its reply cannot carry a state from before them (a star
    // pushed and answered, then taken away again by a reply the service
    // wrote before it).
    void syncAllLocallyModifiedMessagesForAccountThenAfterReplies(const std::shared_ptr<ZPAccount>& account,
                                                                  const std::shared_ptr<ZPFolder>& inFolder,
                                                                  std::function<void()> callback);
    void syncLocallyDeletedMessagesForAccount(const std::shared_ptr<ZPAccount>& account,
                                              const std::shared_ptr<ZPFolder>& inFolder);
    void syncLocallyMovedMessagesForAccount(const std::shared_ptr<ZPAccount>& account,
                                            const std::shared_ptr<ZPFolder>& inFolder);
    void syncLocallyReadModifiedMessagesForAccount(const std::shared_ptr<ZPAccount>& account,
                                                   const std::shared_ptr<ZPFolder>& inFolder);
    void syncLocallyFlagModifiedMessagesForAccount(const std::shared_ptr<ZPAccount>& account,
                                                   const std::shared_ptr<ZPFolder>& inFolder);
    // Fetches on the syncer queue and hands the records to the processor in
    // slices of kZPMailSyncerSliceSize, inside the context.
    void syncMessagesWithPredicate(store::Predicate predicate, ZPMessageProcessor messageProcessor);

  private:
    // One folder of one account as a push needs it across queues.
    struct Scope {
        std::string email;
        store::ObjectID accountID;
        std::string fid;
        store::ObjectID folderID;
        // When set, each request sent for the scope is in the group until its
        // reply (or failure) has been handled.
        std::shared_ptr<dispatch::Group> replies;
    };
    struct Outcome;

    ZPMailSyncer();

    // The shared background context of the process's store as it is now;
    // null when that store cannot be opened.
    ContextPtr moc();
    static std::optional<Scope> scopeOf(const std::shared_ptr<ZPAccount>& account,
                                        const std::shared_ptr<ZPFolder>& folder);

    // The records of these mids in the fid; a failed fetch is logged and
    // gives the empty map.
    ZPLocallyModifiedLookupTablePtr lookupInContext(const ContextPtr& context,
                                                    const std::vector<std::string>& mids,
                                                    const std::string& fid, const std::string& email);
    Result<ZPLocallyModifiedLookupTablePtr> fetchPending(const ContextPtr& context,
                                                         const std::vector<std::string>& mids,
                                                         const std::string& fid, const std::string& email);
    void clearState(const std::string& mid, const store::ObjectID& accountID, unsigned stateMask,
                    const ZPLocallyModifiedLookupTablePtr& lookup, std::optional<bool> onlyIfSentValue,
                    const std::shared_ptr<Outcome>& outcome);
    void failedPush(const ContextPtr& context, const std::vector<std::string>& mids, const std::string& fid,
                    const std::string& email, const store::ObjectID& accountID, unsigned state);
    // Lowers the time to live of the records of these mids, removing those
    // with none left. Inside the context; nothing is saved.
    void spendTry(const ContextPtr& context, const std::vector<std::string>& mids, const std::string& fid,
                  const std::string& email, const store::ObjectID& accountID);
    nerit::ZPMailProcessingCallback failureHandler(const std::vector<std::string>& mids, const Scope& scope,
                                                   unsigned state);
    // The ids of an accepted request its reply does not settle leave the
    // in-flight set and spend a try, as if their push had failed.
    void settleLeftOut(const std::vector<std::string>& sent, const std::unordered_set<std::string>& answered,
                       const Scope& scope, unsigned state);

    void pushDeleted(const Scope& scope);
    void pushMoved(const Scope& scope);
    void pushMarked(const Scope& scope, unsigned state);
    void sendMarked(const Scope& scope, unsigned state, bool value, const std::vector<std::string>& mids);
    void pushAll(const Scope& scope);

    dispatch::QueuePtr syncerQueue_;
    dispatch::QueueAffinity onSyncerQueue_{syncerQueue_};
    // Keys of the changes being pushed; touched only on the syncer queue.
    std::unordered_set<std::string> messagesBeingProcessed_;
};

}  // namespace pellam::mailprocessing
