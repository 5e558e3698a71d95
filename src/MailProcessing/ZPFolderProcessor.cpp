#include "MailProcessing/ZPFolderProcessor.h"

#include <algorithm>

#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPAttachmentUploader.h"
#include "MailProcessing/ZPEmailSenderParamBuilder.h"
#include "MailProcessing/ZPMailSyncer.h"
#include "MailProcessing/ZPMailUpdater.h"
#include "NERIT/ZPNeritApiCall.h"
#include "NERIT/ZPNeritResultParser.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/net/ServiceHosts.h"

namespace pellam::mailprocessing {

using nlohmann::json;

namespace {

// Longer than a call can take: its timeout, a cookie refresh and the resend.
constexpr std::chrono::milliseconds kReplyWaitLimit{180'000};

bool nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

bool isYes(const std::optional<bool>& flag) {
    return flag.value_or(false);
}

ContextPtr sendContext() {
    return zorvel_managedObjectContextWithTag(contextTag(kMessageSendQueueMocTagSuffix));
}

ContextPtr uploadContext() {
    return zorvel_managedObjectContextWithTag(contextTag(kAttachmentUploadQueueMocTagSuffix));
}

template <typename T>
std::shared_ptr<T> existing(store::Context& context, const store::ObjectID& id) {
    return recordCast<T>(context.existingObjectWithID(id));
}

// Oldest first; records made in the same instant keep the order they were
// made in.
void sortByReceived(std::vector<std::shared_ptr<ZPMessage>>& messages) {
    std::stable_sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) {
        const double ra = a->received().value_or(0), rb = b->received().value_or(0);
        if (ra != rb) return ra < rb;
        return a->objectID().primaryKey() < b->objectID().primaryKey();
    });
}

bool isInFolder(const ZPMessage& message, const char* fid) {
    auto folder = message.folder();
    return folder && folder->fid() == fid;
}

// A task whose expiry handler logs `what` and ends the task.
ZPBackgroundTaskIdentifier beginTask(std::string what) {
    auto holder = std::make_shared<std::atomic<ZPBackgroundTaskIdentifier>>(kZPBackgroundTaskInvalid);
    const auto id = ZPBackgroundTasks::shared().beginBackgroundTaskWithExpirationHandler([holder, what] {
        LOG_ERROR("{}", what);
        ZPBackgroundTasks::shared().endBackgroundTask(holder->load());
    });
    holder->store(id);
    return id;
}

void endTask(ZPBackgroundTaskIdentifier task) {
    if (task != kZPBackgroundTaskInvalid) ZPBackgroundTasks::shared().endBackgroundTask(task);
}

std::optional<std::string> textOf(const json& value) {
    if (value.is_string() && !value.get<std::string>().empty()) return value.get<std::string>();
    return std::nullopt;
}

}  // namespace

ZPFolderProcessor& ZPFolderProcessor::sharedInstance() {
    // Never destroyed: its queues serve the process to its end.
    static auto* instance = new ZPFolderProcessor();
    return *instance;
}

const dispatch::QueuePtr& ZPFolderProcessor::messageSendQueue() {
    return sharedInstance().messageSendQueue_;
}

const dispatch::QueuePtr& ZPFolderProcessor::attachmentUploadQueue() {
    return sharedInstance().attachmentUploadQueue_;
}

const dispatch::QueuePtr& ZPFolderProcessor::saveDraftQueue() {
    return sharedInstance().saveDraftQueue_;
}

ZPFolderProcessor::ZPFolderProcessor() {
    const std::string id = Bundle::identifier();
    messageSendQueue_ = dispatch::Queue::createSerial(id + kZPMessageSendQueueSuffix);
    zorvel_associateSingleManagedObjectContextWithQueue(messageSendQueue_);
    attachmentUploadQueue_ = dispatch::Queue::createConcurrent(id + kZPAttachmentUploadQueueSuffix);
    zorvel_associateSingleManagedObjectContextWithQueue(attachmentUploadQueue_);
    saveDraftQueue_ = dispatch::Queue::createSerial(id + kZPSaveDraftQueueSuffix);
    zorvel_associateSingleManagedObjectContextWithQueue(saveDraftQueue_);
}

void ZPFolderProcessor::setMessageList(std::shared_ptr<ZPFolderProcessorMessageList> list) {
    MutexLock lock(listMutex_);
    messageList_ = std::move(list);
}

// ---- in-flight sets ---------------------------------------------------------

bool ZPFolderProcessor::isBeingSent(const store::ObjectID& id) const {
    MutexLock lock(sendingMutex_);
    return messageObjectIDsBeingSent_.count(id) != 0;
}

void ZPFolderProcessor::setBeingSent(const store::ObjectID& id, bool on) {
    MutexLock lock(sendingMutex_);
    if (on)
        messageObjectIDsBeingSent_.insert(id);
    else
        messageObjectIDsBeingSent_.erase(id);
}

bool ZPFolderProcessor::draftIsCurrentlyBeginSaved(const store::ObjectID& message) const {
    MutexLock lock(draftsMutex_);
    return draftManagedObjectIDsInSaving_.count(message) != 0;
}

void ZPFolderProcessor::setDraftInSaving(const store::ObjectID& id, bool on) {
    MutexLock lock(draftsMutex_);
    if (on) {
        draftManagedObjectIDsInSaving_.insert(id);
        draftsChangedWhileSaving_.erase(id);
    } else {
        draftManagedObjectIDsInSaving_.erase(id);
    }
}

bool ZPFolderProcessor::noteDraftChangedWhileSaving(const store::ObjectID& message) {
    MutexLock lock(draftsMutex_);
    if (draftManagedObjectIDsInSaving_.count(message) == 0) return false;
    draftsChangedWhileSaving_.insert(message);
    return true;
}

bool ZPFolderProcessor::takeDraftChangedWhileSaving(const store::ObjectID& id) {
    MutexLock lock(draftsMutex_);
    return draftsChangedWhileSaving_.erase(id) != 0;
}

// ---- Outbox
// ---------------------------------------------------------------------

void ZPFolderProcessor::processMessagesInOutboxForAccountObjectID(const store::ObjectID& account) {
    messageSendQueue_->async([this, account] { outboxPass(account); });
}

void ZPFolderProcessor::outboxPass(const store::ObjectID& accountID) {
    auto context = sendContext();
    if (!context) return;
    std::vector<store::ObjectID> sent;
    context->performAndWait([&] {
        // Saves made while the merge monitor is off never reach this
        // context; what it remembers may be stale. Start from the store.
        context->reset();
        auto account = existing<ZPAccount>(*context, accountID);
        if (!account) return;
        auto folder = account->zp_folderWithID(kOutboxFolderID);
        if (!folder) return;
        auto messages = account->zp_messagesInFolder(folder);
        if (messages.empty()) return;
        sortByReceived(messages);
        for (const auto& message : messages) {
            if (isYes(message->sent())) {
                sent.push_back(message->objectID());
            } else if (isBeingSent(message->objectID())) {
                LOG_WARN(
                    "Message is alrealdy being sent, will not send it again.\n\tobject ID: {}\n\timid: {}",
                    message->objectID().description(), message->imid().value_or(""));
            } else {
                processMessage(message, context, accountID);
            }
        }
    });
    if (!sent.empty()) messageSendQueue_->async([this, sent = std::move(sent)] { repairSentMessages(sent); });
}

void ZPFolderProcessor::repairSentMessages(std::vector<store::ObjectID> sent) {
    auto context = sendContext();
    if (!context) return;
    context->performAndWait([&] {
        for (const auto& id : sent) {
            auto message = existing<ZPMessage>(*context, id);
            if (!message) continue;
            ZPMailUpdater::moveMessage(message, message->fid().value_or(kSentFolderID));
        }
        if (!context->hasChanges()) return;
        if (auto saved = context->save(); !saved)
            LOG_ERROR("Failed to save data, error:\n{}\n", saved.error().description);
    });
}

void ZPFolderProcessor::processMessage(const std::shared_ptr<ZPMessage>& message, const ContextPtr& context,
                                       const store::ObjectID& account) {
    const std::string mid = message->mid().value_or("");
    const auto task = beginTask("Outbox processor takes too long to process the message with mid " + mid +
                                " in background");
    if (auto uploaded = uploadAttachmentsForMessage(message); !uploaded) {
        LOG_ERROR(
            "One or more attachment uploadIds are missing, do not send the message, wait for retry.\nMessage "
            "ID:\n{}\n, Error: {}\n",
            mid, uploaded.error().description);
        endTask(task);
        return;
    }
    // The uploads took a while: ask the store once more whether the message
    // still waits here unsent.
    context->refreshObject(message, false);
    if (!context->existingObjectWithID(message->objectID()) || isYes(message->sent()) ||
        !isInFolder(*message, kOutboxFolderID)) {
        LOG_INFO("Message {} left the Outbox or was sent meanwhile; not sending it", mid);
        endTask(task);
        return;
    }
    setBeingSent(message->objectID(), true);
    sendMessage(message, message->msgType().value_or(0) & ~kZPMessageTypeDraftSave, task, account);
}

// ---- Draft
// ----------------------------------------------------------------------

void ZPFolderProcessor::processMessagesInDraftFolderForAccountWithObjectID(const store::ObjectID& account) {
    saveDraftQueue_->async([this, account] { draftPass(account); });
}

void ZPFolderProcessor::draftPass(const store::ObjectID& accountID) {
    auto context = sendContext();
    if (!context) return;
    context->performAndWait([&] {
        context->reset();
        auto account = existing<ZPAccount>(*context, accountID);
        if (!account) return;
        auto folder = account->zp_folderWithID(kDraftFolderID);
        if (!folder) return;
        auto messages = account->zp_messagesInFolder(folder);
        std::erase_if(messages, [](const auto& m) {
            return (m->msgType().value_or(0) & kZPMessageTypeDraftSave) != kZPMessageTypeDraftSave;
        });
        sortByReceived(messages);
        for (const auto& message : messages) {
            if (isYes(message->sent())) {
                LOG_ERROR("A sent message is in the draft folder.\n{}\n", message->mid().value_or(""));
                continue;
            }
            if (draftIsCurrentlyBeginSaved(message->objectID())) continue;
            processDraft(message, accountID);
        }
    });
}

void ZPFolderProcessor::processDraft(const std::shared_ptr<ZPMessage>& message,
                                     const store::ObjectID& account) {
    const std::string mid = message->mid().value_or("");
    const auto task = beginTask("Draft processor takes too long to process the draft with mid: " + mid);
    if (auto uploaded = uploadAttachmentsForMessage(message); !uploaded) {
        LOG_WARN(
            "One or more attachment uploadIds are missing, do not send the message, wait for retry.\n{}\n",
            mid);
        endTask(task);
        return;
    }
    auto context = message->managedObjectContext();
    context->refreshObject(message, false);
    if (!context->existingObjectWithID(message->objectID()) || !isInFolder(*message, kDraftFolderID) ||
        (message->msgType().value_or(0) & kZPMessageTypeDraftSave) == 0) {
        LOG_INFO("Draft {} left the Draft folder or was saved meanwhile; not saving it", mid);
        endTask(task);
        return;
    }
    setDraftInSaving(message->objectID(), true);
    sendMessage(message, kZPMessageTypeDraftSave, task, account);
}

// ---- the request ------------------------------------------------------------

void ZPFolderProcessor::sendMessage(const std::shared_ptr<ZPMessage>& message, std::uint64_t type,
                                    ZPBackgroundTaskIdentifier task, const store::ObjectID& account) {
    struct Kind {
        const char* action;
        const char* letter;
        bool draft;
    };
    Kind kind{};
    switch (type) {
        case kZPMessageTypeNew:
            kind = {"SendMessage", kZPSendTypeNew, false};
            break;
        case kZPMessageTypeReply:
            kind = {"Reply", kZPSendTypeReply, false};
            break;
        case kZPMessageTypeForward:
            kind = {"Forward", kZPSendTypeForward, false};
            break;
        case kZPMessageTypeDraftSave:
            kind = {"SaveMessage", kZPSendTypeSave, true};
            break;
        default:
            LOG_WARN("Message sending/saving type not recognized");
            endTask(task);
            return;
    }
    const store::ObjectID id = message->objectID();
    nerit::ZPNeritApiCallback callback =
        kind.draft ? nerit::ZPNeritCallbackCreator::neritApiCallbackWithMailProcessingCallback(
                         draftSavingMailProcessingCallbackForMessage(id, task, account),
                         saveDraftApiResultHandlerForMessage(id))
                   : nerit::ZPNeritCallbackCreator::neritApiCallbackWithMailProcessingCallback(
                         messageSentMailProcessingCallbackForMessage(id, task),
                         sendMessageNeritResultHandlerForMessage(id, account));
    const json params = ZPEmailSenderParamBuilder::jsonParamForMessage(
        *message, kind.letter, kind.draft ? message->mid() : std::nullopt, type != kZPMessageTypeNew);
    if (params.is_null()) {
        // Goes the way of any failed request, so the record waits for the
        // next pass.
        LOG_ERROR("Message {} has no sender; not sent", message->mid().value_or(""));
        callback(nerit::ZPNeritApiCall::clientFailure("The message has no sender"));
        return;
    }
    // The reply is applied to the store as soon as it arrives, and the pass
    // goes on only after that, still holding its queue (so the result is
    // handled on the queue's behalf, before any later pass or saver runs).
    // Requests thus reach the service one at a time and in the pass's order,
    // and should the process die, at most one message has been sent without
    // the store knowing.
    auto replied = std::make_shared<dispatch::Semaphore>(0);
    nerit::ZPNeritApiCall::createApiCall()->invokeAction(
        kind.action, params,
        [callback = std::move(callback), replied](const json& reply) {
            callback(reply);
            replied->signal();
        },
        true);
    // A call whose cookie refresh fails never answers; the pass must not
    // wait for it for ever.
    if (!replied->wait(kReplyWaitLimit))
        LOG_WARN("No reply to {} within {} s; going on with the pass", kind.action,
                 kReplyWaitLimit.count() / 1000);
}

nerit::ZPNeritResultHandler ZPFolderProcessor::sendMessageNeritResultHandlerForMessage(
    const store::ObjectID& messageID, const store::ObjectID& account) {
    return [this, messageID, account](const json& result, store::Context& context) {
        if (auto message = existing<ZPMessage>(context, messageID)) {
            context.refreshObject(message, true);
            const auto mid = message->mid();
            if ((isYes(message->draft()) || message->refFid() == kDraftFolderID) && nonEmpty(mid)) {
                // A reopened draft went out: the service's saved copy goes,
                // now that the send has succeeded.
                messageSendQueue_->async(
                    [this, mid = *mid, account] { deleteSavedCopyOfDraft(mid, account); });
            }
            LOG_INFO("Callback from Nerit API:\n{}\n", result.dump());
            ZPMailUpdater::updateSentMessage(message);
        } else {
            LOG_WARN("A sent message is no longer in the store: {}", messageID.description());
        }
        setBeingSent(messageID, false);
        return true;
    };
}

void ZPFolderProcessor::deleteSavedCopyOfDraft(const std::string& mid, const store::ObjectID& accountID) {
    auto context = sendContext();
    if (!context) return;
    context->performAndWait([&] {
        auto account = existing<ZPAccount>(*context, accountID);
        if (!account) return;
        auto& syncer = ZPMailSyncer::sharedInstance();
        syncer.markMessagesAsDeleted({mid}, account, kDraftFolderID);
        syncer.syncLocallyDeletedMessagesForAccount(account, account->zp_folderWithID(kDraftFolderID));
    });
}

nerit::ZPMailProcessingCallback ZPFolderProcessor::messageSentMailProcessingCallbackForMessage(
    const store::ObjectID& messageID, ZPBackgroundTaskIdentifier task) {
    return [this, messageID, task](bool success) {
        endTask(task);
        if (success) {
            std::shared_ptr<ZPFolderProcessorMessageList> list;
            {
                MutexLock lock(listMutex_);
                list = messageList_;
            }
            if (list && list->currentFolderFid() == kOutboxFolderID) list->setTitleForNavigationBar();
            return;
        }
        messageSendQueue_->async([this, messageID] {
            auto release = [this, messageID] {
                LOG_WARN(
                    "NERIT response contains error. Remove message from messageObjectIDsBeingSent so it can "
                    "be resent.\n\tObject ID:{}",
                    messageID.description());
                setBeingSent(messageID, false);
            };
            if (auto context = sendContext())
                context->performAndWait(release);
            else
                release();
        });
    };
}

nerit::ZPNeritResultHandler ZPFolderProcessor::saveDraftApiResultHandlerForMessage(
    const store::ObjectID& messageID) {
    return [this, messageID](const json& result, store::Context& context) {
        LOG_INFO("Result of Save Draft API Callback:\n\t{}\n", result.dump());
        const auto imid = textOf(nerit::ZPNeritResultParser::immutableMidFromResult(result));
        const auto mid = textOf(nerit::ZPNeritResultParser::midFromResult(result));
        auto message = existing<ZPMessage>(context, messageID);
        if (!message) {
            LOG_ERROR(
                "Cannot find a draft object with \n\tmid: {}\n\tObjectID: {}\n\tSo cannot update any draft "
                "from the NERIT API result.",
                mid.value_or(""), messageID.description());
            return false;
        }
        // Without the service's ids the draft would be left with none; the
        // save counts as failed and the draft waits for the next pass.
        if (!mid || !imid) {
            LOG_ERROR("The reply to saving draft {} carries no mid and imid; it stays for the next pass",
                      messageID.description());
            return false;
        }
        context.refreshObject(message, true);
        message->setImid(*imid);
        message->setMid(*mid);
        message->setRetrieved(true);
        std::uint64_t type = message->msgType().value_or(0);
        if (takeDraftChangedWhileSaving(messageID)) {
            LOG_INFO("Draft {} changed while it was being saved; it is saved again", *mid);
            type |= kZPMessageTypeDraftSave;
        } else {
            type &= ~kZPMessageTypeDraftSave;
        }
        message->setMsgType(type);
        setDraftInSaving(messageID, false);
        return true;
    };
}

nerit::ZPMailProcessingCallback ZPFolderProcessor::draftSavingMailProcessingCallbackForMessage(
    const store::ObjectID& messageID, ZPBackgroundTaskIdentifier task, const store::ObjectID& account) {
    return [this, messageID, task, account](bool success) {
        endTask(task);
        if (success) {
            // A draft changed during its save is still marked; its next save
            // need not wait for another trigger.
            processMessagesInDraftFolderForAccountWithObjectID(account);
            return;
        }
        saveDraftQueue_->async([this, messageID] {
            auto release = [this, messageID] {
                LOG_WARN(
                    "NERIT response contains error. Remove draft message from draftManagedObjectIDsInSaving "
                    "so it can be re-saved.\n\tObject ID:{}",
                    messageID.description());
                setDraftInSaving(messageID, false);
                takeDraftChangedWhileSaving(messageID);
            };
            if (auto context = sharedBackgroundContext())
                context->performAndWait(release);
            else
                release();
        });
    };
}

// ---- uploads
// --------------------------------------------------------------------

std::optional<std::string> ZPFolderProcessor::uploadIdFromResponse(
    const std::optional<std::string>& response) {
    if (!response) return std::nullopt;
    const auto begin = response->find("<id>");
    if (begin == std::string::npos) return std::nullopt;
    const auto start = begin + 4;
    const auto end = response->find("</id>", start);
    if (end == std::string::npos || end == start) return std::nullopt;
    return response->substr(start, end - start);
}

Result<void> ZPFolderProcessor::uploadAttachmentsForMessage(const std::shared_ptr<ZPMessage>& message) {
    if (!isYes(message->attachment())) return {};
    const auto attachments = message->attachments();
    auto semaphore = std::make_shared<dispatch::Semaphore>(0);
    for (const auto& attachment : attachments) {
        attachmentUploadQueue_->async(
            [this, id = attachment->objectID(), semaphore] { uploadAttachment(id, semaphore); });
    }
    for (std::size_t i = 0; i < attachments.size(); ++i) semaphore->wait();

    auto context = message->managedObjectContext();
    for (const auto& attachment : attachments) {
        context->refreshObject(attachment, true);
        if (!nonEmpty(attachment->uploadId()) && !nonEmpty(attachment->partId())) {
            LOG_ERROR("No attachment upload or part id, message not sent: {}", message->mid().value_or(""));
            return Error{kZPAttachmentUploadErrorDomain, 1, ""};
        }
    }
    return {};
}

void ZPFolderProcessor::uploadAttachment(const store::ObjectID& attachmentID,
                                         const std::shared_ptr<dispatch::Semaphore>& semaphore) {
    auto context = uploadContext();
    if (!context) {
        semaphore->signal();
        return;
    }
    bool needed = false;
    std::optional<Bytes> data;
    std::string name, composeId;
    context->performAndWait([&] {
        auto attachment = existing<ZPAttachment>(*context, attachmentID);
        if (!attachment) return;
        context->refreshObject(attachment, true);
        if (nonEmpty(attachment->uploadId()) || nonEmpty(attachment->partId())) return;
        needed = true;
        data = attachment->dataCachedLocally();
        name = attachment->name().value_or("");
        composeId = attachment->composeId().value_or("");
    });
    if (!needed) {
        semaphore->signal();
        return;
    }
    if (!data) {
        LOG_ERROR("Unable to retrieve attachment from disk");
        semaphore->signal();
        return;
    }
    ZPAttachmentUploader::create()->uploadAttachmentData(
        std::move(*data), net::ServiceHosts::current().mailWebBaseURL(), name,
        [this, attachmentID, composeId, semaphore](bool success, const std::optional<std::string>& response) {
            if (!success) {
                LOG_ERROR("attachment upload failed.\nCompose ID: {}\n", composeId);
                semaphore->signal();
                return;
            }
            const auto uploadId = uploadIdFromResponse(response);
            if (!uploadId) {
                LOG_ERROR("No attachmentID in the upload callback.\n{}\n", response.value_or(""));
                semaphore->signal();
                return;
            }
            attachmentUploadQueue_->async([attachmentID, uploadId, semaphore] {
                if (auto context = uploadContext()) {
                    context->performAndWait([&] {
                        ZPMailUpdater::updateUploadedAttachmentObjectID(attachmentID, *uploadId, context);
                        if (auto saved = context->save(); !saved)
                            LOG_ERROR("Failed to save data, error: {}", saved.error().description);
                    });
                }
                semaphore->signal();
            });
        });
}

}  // namespace pellam::mailprocessing
