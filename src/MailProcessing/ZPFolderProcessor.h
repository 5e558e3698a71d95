// Moves composed mail from the local store to the mail web service. An
// Outbox pass sends each waiting message of the account's "zp__Outbox",
// oldest first, with "SendMessage", "Reply" or "Forward"; a Draft pass saves
// each changed draft of "Draft" with "SaveMessage". Attachments the service
// does not hold yet are uploaded first, and nothing is sent until every
// attachment has an upload id or a part id. A failed send or save leaves the
// record where it is for the next pass; there is no retry counter.
//
// Upload ids are kept once the service has the file, so a draft saved again
// or sent names the same upload. A service may take an upload once only,
// though, and refuse any later request that names it (as it does after a
// send whose reply was lost). So when the service refuses a request that
// named uploads the message held before the attempt, those whose file is
// still here are forgotten, so the next pass uploads them afresh; when the
// refusal names one of them, the message is uploaded and sent once more at
// once.
//
// Each pass reads its folder from the store afresh, and a message goes only
// while the store still holds it unsent: a context that missed a save (the
// merge monitor is off in the background) can never send a message twice.
//
// Queues: Outbox passes, send results and the Outbox saver on the serial
// ".MessageSendQueue"; Draft passes, save results and the Draft saver on the
// serial ".SaveDraftQueue"; uploads on the concurrent ".AttachmentUploadQueue".
//
// A pass sends one request at a time, in its order, and takes the next
// message only once the reply to the last has been applied to the store: a
// process killed mid-pass has sent at most one message that its store does
// not know about. It never holds its queue or a store context while uploads
// run or a reply is awaited, though: each step is a block of its own on the
// pass's queue, so a saver queued there writes its message into the store at
// once, whatever the pass is doing. A pass asked for while one of its kind
// runs is remembered and run once that pass ends (several asks make one).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "DataModel/ContextAccess.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPBackgroundTask.h"
#include "NERIT/ZPNeritCallbackCreator.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Mutex.h"
#include "platform/foundation/Types.h"

namespace pellam {
class ZPAttachment;
class ZPMessage;
}  // namespace pellam

namespace pellam::mailprocessing {

inline constexpr const char* kZPMessageSendQueueSuffix = ".MessageSendQueue";
inline constexpr const char* kZPAttachmentUploadQueueSuffix = ".AttachmentUploadQueue";
inline constexpr const char* kZPSaveDraftQueueSuffix = ".SaveDraftQueue";
inline constexpr const char* kZPAttachmentUploadErrorDomain = "attachmentUpload";

// What the folder processor needs of the message list: which folder it
// shows, and a way to redraw its title (the Outbox count) after a send.
class ZPFolderProcessorMessageList {
  public:
    virtual ~ZPFolderProcessorMessageList() = default;
    // Main thread.
    virtual std::optional<std::string> currentFolderFid() = 0;
    virtual void setTitleForNavigationBar() = 0;
};

class ZPFolderProcessor {
  public:
    static ZPFolderProcessor& sharedInstance();
    static const dispatch::QueuePtr& messageSendQueue();
    static const dispatch::QueuePtr& attachmentUploadQueue();
    static const dispatch::QueuePtr& saveDraftQueue();

    // Both return at once; the pass runs on its queue.
    void processMessagesInOutboxForAccountObjectID(const store::ObjectID& account);
    void processMessagesInDraftFolderForAccountWithObjectID(const store::ObjectID& account);

    bool draftIsCurrentlyBeginSaved(const store::ObjectID& message) const;
    // Called by the Draft saver after it wrote the draft: when a save of it
    // is on its way, the changes came after what that save carries, so the
    // draft stays marked once the save is done and is saved again. True when
    // a save was on its way.
    bool noteDraftChangedWhileSaving(const store::ObjectID& message);

    // Null: no message list.
    void setMessageList(std::shared_ptr<ZPFolderProcessorMessageList> list);

    // ---- the steps -----------------------------------------------------
    // Uploads what the message's attachments need, blocking until every
    // upload has reported; never on a pass's queue, which must stay free.
    Result<void> uploadAttachmentsForMessage(const store::ObjectID& message);
    // The upload id of an upload reply: the text between the first "<id>"
    // and the first "</id>" after it; nothing when absent or empty.
    static std::optional<std::string> uploadIdFromResponse(const std::optional<std::string>& response);

  private:
    enum class PassKind { Outbox, Draft };
    // What a pass of one kind is doing; touched only on the pass's queue.
    struct PassState {
        explicit PassState(dispatch::QueuePtr q) : queue(q), affinity(std::move(q)) {}
        dispatch::QueuePtr queue;
        dispatch::QueueAffinity affinity;
        bool running = false;
        // Accounts whose pass was asked for while one ran, in asking order.
        std::vector<store::ObjectID> requested;
    };
    struct PassItem {
        store::ObjectID id;
        std::string mid;
        // The upload ids the message held before this attempt's uploads: a
        // send or save that named them may have been taken already, and a
        // service may take an upload once only.
        std::vector<std::string> heldUploadIds;
        // Sent again at once after a refusal that cost it its held uploads.
        bool retried = false;
    };
    struct Walk;  // one pass in progress
    // One request, ready to go.
    struct OutgoingRequest {
        store::ObjectID message;
        std::uint64_t type = 0;
        const char* action = "";
        nlohmann::json params;
    };

    ZPFolderProcessor();

    PassState& passState(PassKind kind);
    void requestPass(PassKind kind, const store::ObjectID& account);
    void startPass(PassKind kind, const store::ObjectID& account);
    void continueWalk(const std::shared_ptr<Walk>& walk);
    void finishPass(PassKind kind);
    // The messages a pass goes through, in order.
    std::vector<PassItem> outboxMessagesToSend(const store::ObjectID& account);
    std::vector<PassItem> draftsToSave(const store::ObjectID& account);
    void processMessage(const std::shared_ptr<Walk>& walk, const PassItem& item);
    void afterUploads(const std::shared_ptr<Walk>& walk, const PassItem& item,
                      ZPBackgroundTaskIdentifier task, const Result<void>& uploaded);
    // Checks in the store that the message still waits to go and marks it
    // on its way; an error says why it does not go.
    Result<OutgoingRequest> outboxRequest(const store::ObjectID& message);
    Result<OutgoingRequest> draftRequest(const store::ObjectID& message);
    void sendMessage(const std::shared_ptr<Walk>& walk, const PassItem& item, const OutgoingRequest& request,
                     ZPBackgroundTaskIdentifier task);
    struct ReplyOutcome;
    // Once the reply to a request has been applied (or dropped).
    void afterReply(const std::shared_ptr<Walk>& walk, const PassItem& item, const ReplyOutcome& outcome);
    // Takes the message up again next in the walk, uploading afresh; `task`
    // ends once that attempt has begun its own.
    void retryAtOnce(const std::shared_ptr<Walk>& walk, const PassItem& item,
                     ZPBackgroundTaskIdentifier task);
    // The upload ids the message's attachments hold now.
    std::vector<std::string> heldUploadIds(const store::ObjectID& message);
    // Forgets those of `ids` whose file is still here to upload again; true
    // when it forgot any.
    bool forgetUploadIds(const store::ObjectID& message, const std::vector<std::string>& ids);
    bool isStoredAsSent(const store::ObjectID& message);
    bool isStoredWithMid(const store::ObjectID& message, const std::string& mid);
    // Record the sends and draft saves the service took but the store could
    // not: false while the store still refuses.
    bool storeUnrecordedSends();
    bool storeUnrecordedDraftSaves();
    void uploadAttachment(const store::ObjectID& attachment,
                          const std::shared_ptr<dispatch::Semaphore>& semaphore);
    void repairSentMessages(const std::vector<store::ObjectID>& sent);
    // Through the syncer: marks the draft's saved copy deleted and pushes it.
    void deleteSavedCopyOfDraft(const std::string& mid, const store::ObjectID& account);

    nerit::ZPNeritResultHandler sendMessageNeritResultHandlerForMessage(const store::ObjectID& message,
                                                                        const store::ObjectID& account);
    nerit::ZPNeritResultHandler saveDraftApiResultHandlerForMessage(const store::ObjectID& message);
    nerit::ZPMailProcessingCallback messageSentMailProcessingCallbackForMessage(
        const store::ObjectID& message, ZPBackgroundTaskIdentifier task);
    nerit::ZPMailProcessingCallback draftSavingMailProcessingCallbackForMessage(
        const store::ObjectID& message, ZPBackgroundTaskIdentifier task);

    bool isBeingSent(const store::ObjectID& id) const;
    void setBeingSent(const store::ObjectID& id, bool on);
    // After a failed send: free for the next pass, unless the service took it.
    void releaseForResend(const store::ObjectID& id);
    void setDraftInSaving(const store::ObjectID& id, bool on);
    // Takes the changed-while-saving mark of a draft.
    bool takeDraftChangedWhileSaving(const store::ObjectID& id);
    bool isDraftChangedWhileSaving(const store::ObjectID& id) const;
    // After a failed save: free for the next pass, unless the service took it.
    void releaseDraftForResave(const store::ObjectID& id);
    // At the start of a pass, on its queue: once the process's store has
    // been replaced, the pass's in-flight ids name records of the old store,
    // and a record of the new one may have the same id (ids start again in a
    // new file). They are forgotten, as at a restart.
    void forgetIdsOfAReplacedStore(PassKind kind, const std::shared_ptr<ZPStoreStack>& store);

    struct DraftIds {
        std::string mid, imid;
        std::weak_ptr<ZPStoreStack> store;  // the draft's
    };
    mutable Mutex draftsMutex_;
    // The store whose records the draft sets below name.
    std::weak_ptr<ZPStoreStack> draftsStore_ GUARDED_BY(draftsMutex_);
    std::unordered_set<store::ObjectID> draftManagedObjectIDsInSaving_ GUARDED_BY(draftsMutex_);
    std::unordered_set<store::ObjectID> draftsChangedWhileSaving_ GUARDED_BY(draftsMutex_);
    // Saved on the service, with these ids, but not yet recorded in the
    // store; each stays in draftManagedObjectIDsInSaving_ too.
    std::unordered_map<store::ObjectID, DraftIds> unrecordedDraftSaves_ GUARDED_BY(draftsMutex_);
    dispatch::QueuePtr messageSendQueue_;
    dispatch::QueuePtr attachmentUploadQueue_;
    dispatch::QueuePtr saveDraftQueue_;
    mutable Mutex sendingMutex_;
    // The store whose records the sending sets below name.
    std::weak_ptr<ZPStoreStack> sendingStore_ GUARDED_BY(sendingMutex_);
    std::unordered_set<store::ObjectID> messageObjectIDsBeingSent_ GUARDED_BY(sendingMutex_);
    struct SentIds {
        std::optional<std::string> mid, imid;  // the service's, when its reply gave them
        std::weak_ptr<ZPStoreStack> store;     // the message's
    };
    // Sent, as far as the service is concerned, but not yet recorded in the
    // message's store (a full disk, say); each stays in
    // messageObjectIDsBeingSent_ too.
    std::unordered_map<store::ObjectID, SentIds> unrecordedSends_ GUARDED_BY(sendingMutex_);
    Mutex listMutex_;
    std::shared_ptr<ZPFolderProcessorMessageList> messageList_ GUARDED_BY(listMutex_);
    std::unique_ptr<PassState> outboxPass_;  // on messageSendQueue_
    std::unique_ptr<PassState> draftPass_;   // on saveDraftQueue_
};

}  // namespace pellam::mailprocessing
