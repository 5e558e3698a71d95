// Moves composed mail from the local store to the mail web service. An
// Outbox pass sends each waiting message of the account's "zp__Outbox",
// oldest first, with "SendMessage", "Reply" or "Forward"; a Draft pass saves
// each changed draft of "Draft" with "SaveMessage". Attachments the service
// does not hold yet are uploaded first, and nothing is sent until every
// attachment has an upload id or a part id. A failed send or save leaves the
// record where it is for the next pass; there is no retry counter.
//
// Each pass reads its folder from the store afresh, and a message goes only
// while the store still holds it unsent: a context that missed a save (the
// merge monitor is off in the background) can never send a message twice.
//
// Queues: Outbox passes, send results and the Outbox saver on the serial
// ".MessageSendQueue"; Draft passes, save results and the Draft saver on the
// serial ".SaveDraftQueue"; uploads on the concurrent ".AttachmentUploadQueue".
// A pass blocks its queue while one message's uploads run and until the
// reply to its request has been applied to the store, so requests leave one
// at a time in the pass's order, and a process killed mid-pass has sent at
// most one message that its store does not know about.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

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
    // Uploads what the message's attachments need; inside the message's
    // context, blocking until every upload has reported.
    Result<void> uploadAttachmentsForMessage(const std::shared_ptr<ZPMessage>& message);
    // The upload id of an upload reply: the text between the first "<id>"
    // and the first "</id>" after it; nothing when absent or empty.
    static std::optional<std::string> uploadIdFromResponse(const std::optional<std::string>& response);

  private:
    ZPFolderProcessor();

    void outboxPass(const store::ObjectID& account);
    void draftPass(const store::ObjectID& account);
    void processMessage(const std::shared_ptr<ZPMessage>& message, const ContextPtr& context,
                        const store::ObjectID& account);
    void processDraft(const std::shared_ptr<ZPMessage>& message, const store::ObjectID& account);
    void sendMessage(const std::shared_ptr<ZPMessage>& message, std::uint64_t type,
                     ZPBackgroundTaskIdentifier task, const store::ObjectID& account);
    void uploadAttachment(const store::ObjectID& attachment,
                          const std::shared_ptr<dispatch::Semaphore>& semaphore);
    void repairSentMessages(std::vector<store::ObjectID> sent);
    // Through the syncer: marks the draft's saved copy deleted and pushes it.
    void deleteSavedCopyOfDraft(const std::string& mid, const store::ObjectID& account);

    nerit::ZPNeritResultHandler sendMessageNeritResultHandlerForMessage(const store::ObjectID& message,
                                                                        const store::ObjectID& account);
    nerit::ZPNeritResultHandler saveDraftApiResultHandlerForMessage(const store::ObjectID& message);
    nerit::ZPMailProcessingCallback messageSentMailProcessingCallbackForMessage(
        const store::ObjectID& message, ZPBackgroundTaskIdentifier task);
    nerit::ZPMailProcessingCallback draftSavingMailProcessingCallbackForMessage(
        const store::ObjectID& message, ZPBackgroundTaskIdentifier task, const store::ObjectID& account);

    bool isBeingSent(const store::ObjectID& id) const;
    void setBeingSent(const store::ObjectID& id, bool on);
    void setDraftInSaving(const store::ObjectID& id, bool on);
    // Takes the changed-while-saving mark of a draft.
    bool takeDraftChangedWhileSaving(const store::ObjectID& id);

    mutable Mutex draftsMutex_;
    std::unordered_set<store::ObjectID> draftManagedObjectIDsInSaving_ GUARDED_BY(draftsMutex_);
    std::unordered_set<store::ObjectID> draftsChangedWhileSaving_ GUARDED_BY(draftsMutex_);
    dispatch::QueuePtr messageSendQueue_;
    dispatch::QueuePtr attachmentUploadQueue_;
    dispatch::QueuePtr saveDraftQueue_;
    mutable Mutex sendingMutex_;
    std::unordered_set<store::ObjectID> messageObjectIDsBeingSent_ GUARDED_BY(sendingMutex_);
    Mutex listMutex_;
    std::shared_ptr<ZPFolderProcessorMessageList> messageList_ GUARDED_BY(listMutex_);
};

}  // namespace pellam::mailprocessing
