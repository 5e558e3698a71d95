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
#include "platform/foundation/JSONReader.h"
#include "platform/foundation/Log.h"
#include "platform/net/ServiceHosts.h"

namespace pellam::mailprocessing {

using nlohmann::json;

namespace {

constexpr const char* kZPFolderProcessorErrorDomain = "folderProcessor";
// Why a message a pass took up does not go.
enum : long {
    kNotWaiting = 1,   // it left its folder, was sent or saved meanwhile
    kUnknownType = 2,  // its message type names no request
    kNoSender = 3,
    kNoStore = 4,
};

bool hasText(const std::optional<std::string>& text) {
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

// The service's ids of a saved draft, and its mark: kept when the draft
// changed while it was being saved, so that change is saved too.
// A search's copy of a draft stands for the draft under the id it had when
// the search ran. Once a save gives the draft another id that copy names a
// draft the service no longer holds, and the end of the search would put it
// back into Draft beside the saved one: it goes instead.
void dropSearchCopiesOfReplacedDraft(ZPMessage& message, const std::string& replacedMid) {
    const auto folder = message.folder();
    const auto account = folder ? folder->account() : nullptr;
    const auto search = account ? account->zp_folderWithID(kSearchFolderID) : nullptr;
    const auto context = message.managedObjectContext();
    if (!search || !context) return;
    for (const auto& hit : search->messages()) {
        if (hit->mid() != replacedMid || hit->srcFid().value_or("") != kDraftFolderID) continue;
        LOG_INFO("The search's copy of draft {} goes: the draft was saved as {}", replacedMid,
                 message.mid().value_or(""));
        search->removeMessagesObject(hit);
        context->deleteObject(hit);
    }
}

// A check of Draft that ran while the save's reply was on its way may have
// brought the saved copy's row already, as a record of its own. The draft
// kept here is that copy, and the one the screens hold: the row's record
// goes rather than be a second record of one id.
void dropListedCopyOfSavedDraft(ZPMessage& message, const std::string& mid) {
    const auto folder = message.folder();
    const auto context = message.managedObjectContext();
    if (!folder || !context) return;
    const auto held = folder->zp_messagesWithIDsByID({mid});
    if (!held || !held->count(mid)) return;
    const auto listed = held->at(mid);
    if (!listed || listed->objectID() == message.objectID()) return;
    LOG_INFO("{} already holds saved draft {}; the row a check brought leaves it", folder->fid().value_or(""),
             mid);
    folder->removeMessagesObject(listed);
    context->deleteObject(listed);
}

void applySavedDraftIds(ZPMessage& message, const std::string& mid, const std::string& imid,
                        bool changedWhileSaving) {
    const auto replacedMid = message.mid();
    dropListedCopyOfSavedDraft(message, mid);
    message.setImid(imid);
    message.setMid(mid);
    message.setRetrieved(true);
    std::uint64_t type = message.msgType().value_or(0);
    if (changedWhileSaving)
        type |= kZPMessageTypeDraftSave;
    else
        type &= ~std::uint64_t{kZPMessageTypeDraftSave};
    message.setMsgType(type);
    if (replacedMid && *replacedMid != mid) dropSearchCopiesOfReplacedDraft(message, *replacedMid);
}

// Records a send the service took. The copy in "Sent" takes the service's
// ids, as a saved draft does: the next check of Sent then finds it under the
// id the service lists it by, whatever that service names as deleted (one
// that names only ids it issued would leave a copy under the local id beside
// its own for good). A reply without the ids leaves the copy unconfirmed,
// so the next check of Sent takes it out and the service's row comes in its
// place.
void recordSentMessage(const std::shared_ptr<ZPMessage>& message, const std::optional<std::string>& mid,
                       const std::optional<std::string>& imid) {
    ZPMailUpdater::updateSentMessage(message);
    if (mid && imid) {
        // A check of Sent that ran while the reply was on its way may have
        // brought the service's row already: that row is this message, and
        // the copy steps aside rather than be a second record of one id.
        if (auto folder = message->folder()) {
            auto held = folder->zp_messagesWithIDsByID({*mid});
            if (held && held->count(*mid) && held->at(*mid) != message) {
                LOG_INFO("{} already holds sent message {}; the local copy leaves it",
                         folder->fid().value_or(""), *mid);
                folder->removeMessagesObject(message);
            }
        }
        message->setMid(*mid);
        message->setImid(*imid);
        return;
    }
    LOG_WARN("The reply to sending {} carries no mid and imid; the next check of Sent replaces the copy",
             message->mid().value_or(""));
    message->setRetrieved(false);
}

struct RequestKind {
    const char* action;
    const char* letter;
};

std::optional<RequestKind> requestKind(std::uint64_t type) {
    switch (type) {
        case kZPMessageTypeNew:
            return RequestKind{"SendMessage", kZPSendTypeNew};
        case kZPMessageTypeReply:
            return RequestKind{"Reply", kZPSendTypeReply};
        case kZPMessageTypeForward:
            return RequestKind{"Forward", kZPSendTypeForward};
        case kZPMessageTypeDraftSave:
            return RequestKind{"SaveMessage", kZPSendTypeSave};
        default:
            return std::nullopt;
    }
}

Result<json> requestParameters(const ZPMessage& message, std::uint64_t type, const RequestKind& kind) {
    const bool draft = type == kZPMessageTypeDraftSave;
    json params = ZPEmailSenderParamBuilder::jsonParamForMessage(
        message, kind.letter, draft ? message.mid() : std::nullopt, type != kZPMessageTypeNew);
    if (params.is_null()) return Error{kZPFolderProcessorErrorDomain, kNoSender, "The message has no sender"};
    return params;
}

// The message as the store holds it now, while it still waits in `fid`:
// uploads take a while, and a saver or a result may have moved it meanwhile.
Result<std::shared_ptr<ZPMessage>> waitingMessage(store::Context& context, const store::ObjectID& id,
                                                  const char* fid) {
    auto message = existing<ZPMessage>(context, id);
    if (message) context.refreshObject(message, false);
    if (!message || !context.existingObjectWithID(id) || isYes(message->sent()) || !isInFolder(*message, fid))
        return Error{kZPFolderProcessorErrorDomain, kNotWaiting, "it left its folder or was sent meanwhile"};
    // The upload ids were stored through another context.
    for (const auto& attachment : message->attachments()) context.refreshObject(attachment, false);
    return message;
}

// Whether a refusal's text names one of the uploads, as "upload://<id>" or
// the id alone.
bool refusalNamesAnUpload(const json& reply, const std::vector<std::string>& uploadIds) {
    if (!reply.is_object()) return false;
    const auto text = reply.find("errorString");
    if (text == reply.end() || !text->is_string()) return false;
    const auto& said = text->get_ref<const std::string&>();
    return std::any_of(uploadIds.begin(), uploadIds.end(),
                       [&](const std::string& id) { return said.find(id) != std::string::npos; });
}

// Hears the reply to one request of a pass exactly once, then lets the pass
// go on. A call whose cookie refresh fails signs the user out and drops its
// reply without calling back, and the pass would wait for ever: when the
// last copy of the call's callback goes unanswered, the request counts as
// failed (the message waits for the next pass) and the pass goes on.
class ReplyWatch {
  public:
    ReplyWatch(nerit::ZPMailProcessingCallback failed, std::function<void()> next)
        : failed_(std::move(failed)), next_(std::move(next)) {}
    ReplyWatch(const ReplyWatch&) = delete;
    ReplyWatch& operator=(const ReplyWatch&) = delete;
    ~ReplyWatch() {
        if (answered_.exchange(true)) return;
        LOG_WARN("The call dropped its reply; the request counts as failed");
        dispatch::Queue::main()->async([failed = std::move(failed_)] { failed(false); });
        next_();
    }
    void answered() {
        if (!answered_.exchange(true)) next_();
    }

  private:
    std::atomic<bool> answered_ = false;
    nerit::ZPMailProcessingCallback failed_;
    std::function<void()> next_;
};

}  // namespace

struct ZPFolderProcessor::ReplyOutcome {
    // The result handler ran: the service took the request.
    std::atomic<bool> accepted = false;
    // The service answered with an error of its own.
    std::atomic<bool> refused = false;
    // Of a refusal that names an upload the message held before the
    // attempt, so that it goes again at once: the task that keeps the
    // process up from the reply until that attempt begins its own. Set
    // before the reply is handed on, read once the pass has heard it.
    ZPBackgroundTaskIdentifier retryTask = kZPBackgroundTaskInvalid;
    // The service's ids of the sent or saved message; of a draft save also
    // whether the draft changed while it was being saved.
    std::optional<std::string> mid, imid;
    bool changedWhileSaving = false;
};

struct ZPFolderProcessor::Walk {
    PassKind kind = PassKind::Outbox;
    store::ObjectID account;
    std::vector<PassItem> items;
    std::size_t next = 0;
    // The store the pass began on. Once it is replaced (a sign-out), the
    // identifiers name records of another store.
    std::weak_ptr<ZPStoreStack> store;
};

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
    outboxPass_ = std::make_unique<PassState>(messageSendQueue_);
    draftPass_ = std::make_unique<PassState>(saveDraftQueue_);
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

namespace {

// Whether both name the same store, also once it is gone.
bool sameStore(const std::weak_ptr<ZPStoreStack>& a, const std::weak_ptr<ZPStoreStack>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

void ZPFolderProcessor::releaseForResend(const store::ObjectID& id) {
    MutexLock lock(sendingMutex_);
    if (unrecordedSends_.count(id) == 0) messageObjectIDsBeingSent_.erase(id);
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

bool ZPFolderProcessor::isDraftChangedWhileSaving(const store::ObjectID& id) const {
    MutexLock lock(draftsMutex_);
    return draftsChangedWhileSaving_.count(id) != 0;
}

void ZPFolderProcessor::releaseDraftForResave(const store::ObjectID& id) {
    MutexLock lock(draftsMutex_);
    if (unrecordedDraftSaves_.count(id) != 0) return;
    draftManagedObjectIDsInSaving_.erase(id);
    draftsChangedWhileSaving_.erase(id);
}

void ZPFolderProcessor::forgetIdsOfAReplacedStore(PassKind kind, const std::shared_ptr<ZPStoreStack>& store) {
    PELLAM_CHECK_ON_QUEUE(passState(kind).affinity, "a folder processor pass");
    const std::weak_ptr<ZPStoreStack> current = store;
    if (kind == PassKind::Outbox) {
        MutexLock lock(sendingMutex_);
        if (sameStore(sendingStore_, current)) return;
        if (!messageObjectIDsBeingSent_.empty())
            LOG_INFO("The store was replaced; {} message(s) of the old one no longer count as on their way",
                     messageObjectIDsBeingSent_.size());
        sendingStore_ = current;
        messageObjectIDsBeingSent_.clear();
        unrecordedSends_.clear();
        return;
    }
    MutexLock lock(draftsMutex_);
    if (sameStore(draftsStore_, current)) return;
    if (!draftManagedObjectIDsInSaving_.empty())
        LOG_INFO("The store was replaced; {} draft(s) of the old one no longer count as being saved",
                 draftManagedObjectIDsInSaving_.size());
    draftsStore_ = current;
    draftManagedObjectIDsInSaving_.clear();
    draftsChangedWhileSaving_.clear();
    unrecordedDraftSaves_.clear();
}

// ---- passes -----------------------------------------------------------------

ZPFolderProcessor::PassState& ZPFolderProcessor::passState(PassKind kind) {
    return kind == PassKind::Outbox ? *outboxPass_ : *draftPass_;
}

void ZPFolderProcessor::processMessagesInOutboxForAccountObjectID(const store::ObjectID& account) {
    messageSendQueue_->async([this, account] { requestPass(PassKind::Outbox, account); });
}

void ZPFolderProcessor::processMessagesInDraftFolderForAccountWithObjectID(const store::ObjectID& account) {
    saveDraftQueue_->async([this, account] { requestPass(PassKind::Draft, account); });
}

void ZPFolderProcessor::requestPass(PassKind kind, const store::ObjectID& account) {
    auto& state = passState(kind);
    PELLAM_CHECK_ON_QUEUE(state.affinity, "a folder processor pass");
    if (!state.running) {
        startPass(kind, account);
        return;
    }
    // The running pass may have read its folder before the change that asks
    // for this one: one more pass once it ends.
    if (std::find(state.requested.begin(), state.requested.end(), account) == state.requested.end())
        state.requested.push_back(account);
}

void ZPFolderProcessor::startPass(PassKind kind, const store::ObjectID& account) {
    passState(kind).running = true;
    auto walk = std::make_shared<Walk>();
    walk->kind = kind;
    walk->account = account;
    const auto store = ZPStoreStack::sharedStack();
    walk->store = store;
    forgetIdsOfAReplacedStore(kind, store);
    if (kind == PassKind::Draft ? storeUnrecordedDraftSaves() : storeUnrecordedSends())
        walk->items = kind == PassKind::Draft ? draftsToSave(account) : outboxMessagesToSend(account);
    else
        LOG_WARN("The store still cannot record what the service took; nothing goes until it can");
    continueWalk(walk);
}

void ZPFolderProcessor::continueWalk(const std::shared_ptr<Walk>& walk) {
    PELLAM_CHECK_ON_QUEUE(passState(walk->kind).affinity, "a folder processor pass");
    const auto store = walk->store.lock();
    if (!store || store != ZPStoreStack::sharedStack()) {
        LOG_INFO("The store was replaced during a pass; the pass ends");
        finishPass(walk->kind);
        return;
    }
    if (walk->next == walk->items.size()) {
        finishPass(walk->kind);
        return;
    }
    const PassItem item = walk->items[walk->next++];
    processMessage(walk, item);
}

void ZPFolderProcessor::finishPass(PassKind kind) {
    auto& state = passState(kind);
    state.running = false;
    if (state.requested.empty()) return;
    const store::ObjectID account = state.requested.front();
    state.requested.erase(state.requested.begin());
    startPass(kind, account);
}

std::vector<ZPFolderProcessor::PassItem> ZPFolderProcessor::outboxMessagesToSend(
    const store::ObjectID& accountID) {
    auto context = sendContext();
    if (!context) return {};
    std::vector<PassItem> items;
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
        sortByReceived(messages);
        for (const auto& message : messages) {
            if (isYes(message->sent())) {
                sent.push_back(message->objectID());
            } else if (isBeingSent(message->objectID())) {
                LOG_WARN(
                    "Message is alrealdy being sent, will not send it again.\n\tobject ID: {}\n\timid: {}",
                    message->objectID().description(), message->imid().value_or(""));
            } else {
                items.push_back({message->objectID(), message->mid().value_or(""), {}, false});
            }
        }
    });
    if (!sent.empty()) repairSentMessages(sent);
    return items;
}

void ZPFolderProcessor::repairSentMessages(const std::vector<store::ObjectID>& sent) {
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

std::vector<ZPFolderProcessor::PassItem> ZPFolderProcessor::draftsToSave(const store::ObjectID& accountID) {
    auto context = sendContext();
    if (!context) return {};
    std::vector<PassItem> items;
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
            items.push_back({message->objectID(), message->mid().value_or(""), {}, false});
        }
    });
    return items;
}

void ZPFolderProcessor::processMessage(const std::shared_ptr<Walk>& walk, const PassItem& item) {
    const auto task = beginTask(
        walk->kind == PassKind::Outbox
            ? "Outbox processor takes too long to process the message with mid " + item.mid + " in background"
            : "Draft processor takes too long to process the draft with mid: " + item.mid);
    // The uploads block their thread until every file has reported, so they
    // wait off the pass's queue, which the savers need.
    dispatch::Queue::global()->async([this, walk, item, task] {
        PassItem attempt = item;
        attempt.heldUploadIds = heldUploadIds(item.id);
        auto uploaded = uploadAttachmentsForMessage(item.id);
        passState(walk->kind)
            .queue->async([this, walk, attempt = std::move(attempt), task, uploaded = std::move(uploaded)] {
                afterUploads(walk, attempt, task, uploaded);
            });
    });
}

void ZPFolderProcessor::afterUploads(const std::shared_ptr<Walk>& walk, const PassItem& item,
                                     ZPBackgroundTaskIdentifier task, const Result<void>& uploaded) {
    const bool outbox = walk->kind == PassKind::Outbox;
    if (!uploaded) {
        if (outbox)
            LOG_ERROR(
                "One or more attachment uploadIds are missing, do not send the message, wait for retry.\n"
                "Message ID:\n{}\n, Error: {}\n",
                item.mid, uploaded.error().description);
        else
            LOG_WARN(
                "One or more attachment uploadIds are missing, do not send the message, wait for "
                "retry.\n{}\n",
                item.mid);
        endTask(task);
        continueWalk(walk);
        return;
    }
    auto request = outbox ? outboxRequest(item.id) : draftRequest(item.id);
    if (!request) {
        if (request.error().code == kNotWaiting)
            LOG_INFO("Not sending {}: {}", item.mid, request.error().description);
        else
            LOG_WARN("{} ({})", request.error().description, item.mid);
        endTask(task);
        continueWalk(walk);
        return;
    }
    sendMessage(walk, item, *request, task);
}

// ---- the request ------------------------------------------------------------

Result<ZPFolderProcessor::OutgoingRequest> ZPFolderProcessor::outboxRequest(const store::ObjectID& id) {
    auto context = sendContext();
    if (!context) return Error{kZPFolderProcessorErrorDomain, kNoStore, "No store context to send from"};
    Result<OutgoingRequest> request = Error{};
    context->performAndWait([&] {
        request = [&]() -> Result<OutgoingRequest> {
            PELLAM_TRY_ASSIGN(auto message, waitingMessage(*context, id, kOutboxFolderID));
            const std::uint64_t type =
                message->msgType().value_or(0) & ~std::uint64_t{kZPMessageTypeDraftSave};
            const auto kind = requestKind(type);
            // Not marked as on its way: like a send that failed, it waits in
            // the Outbox for the next pass, which looks at it again.
            if (!kind)
                return Error{kZPFolderProcessorErrorDomain, kUnknownType,
                             "Message sending/saving type not recognized"};
            PELLAM_TRY_ASSIGN(json params, requestParameters(*message, type, *kind));
            setBeingSent(id, true);
            return OutgoingRequest{id, type, kind->action, std::move(params)};
        }();
    });
    return request;
}

Result<ZPFolderProcessor::OutgoingRequest> ZPFolderProcessor::draftRequest(const store::ObjectID& id) {
    auto context = sendContext();
    if (!context) return Error{kZPFolderProcessorErrorDomain, kNoStore, "No store context to save from"};
    Result<OutgoingRequest> request = Error{};
    context->performAndWait([&] {
        request = [&]() -> Result<OutgoingRequest> {
            PELLAM_TRY_ASSIGN(auto message, waitingMessage(*context, id, kDraftFolderID));
            if ((message->msgType().value_or(0) & kZPMessageTypeDraftSave) == 0)
                return Error{kZPFolderProcessorErrorDomain, kNotWaiting, "it was saved meanwhile"};
            const std::uint64_t type = kZPMessageTypeDraftSave;
            PELLAM_TRY_ASSIGN(json params, requestParameters(*message, type, *requestKind(type)));
            setDraftInSaving(id, true);
            return OutgoingRequest{id, type, "SaveMessage", std::move(params)};
        }();
    });
    return request;
}

void ZPFolderProcessor::sendMessage(const std::shared_ptr<Walk>& walk, const PassItem& item,
                                    const OutgoingRequest& request, ZPBackgroundTaskIdentifier task) {
    const bool draft = request.type == kZPMessageTypeDraftSave;
    const auto& queue = passState(walk->kind).queue;
    const auto processing = draft ? draftSavingMailProcessingCallbackForMessage(request.message, task)
                                  : messageSentMailProcessingCallbackForMessage(request.message, task);
    // The handler runs only for a reply without error: the service took it.
    auto outcome = std::make_shared<ReplyOutcome>();
    auto handler = draft ? saveDraftApiResultHandlerForMessage(request.message)
                         : sendMessageNeritResultHandlerForMessage(request.message, walk->account);
    auto callback = nerit::ZPNeritCallbackCreator::neritApiCallbackWithMailProcessingCallback(
        processing,
        [this, handler = std::move(handler), outcome, draft, id = request.message](const json& result,
                                                                                   store::Context& context) {
            outcome->accepted = true;
            outcome->mid = textOf(nerit::ZPNeritResultParser::midFromResult(result));
            outcome->imid = textOf(nerit::ZPNeritResultParser::immutableMidFromResult(result));
            if (draft) outcome->changedWhileSaving = isDraftChangedWhileSaving(id);
            return handler(result, context);
        },
        queue);
    // The result is applied in a block on the pass's queue, and the pass's
    // next step is queued behind it: the next request leaves only once the
    // store knows how this one went, so should the process die, at most one
    // message has been sent without the store knowing.
    auto watch = std::make_shared<ReplyWatch>(processing, [this, walk, queue, item, outcome] {
        queue->async([this, walk, item, outcome] { afterReply(walk, item, *outcome); });
    });
    nerit::ZPNeritApiCall::createApiCall()->invokeAction(
        request.action, request.params,
        [callback = std::move(callback), watch, outcome, item](const json& reply) {
            const int code = nerit::ZPNeritResultParser::errorCodeForResult(reply);
            outcome->refused = code != 0 && code != nerit::kZPNeritClientErrorCode;
            // Begun before the callback ends the request's own task.
            if (outcome->refused && !item.retried && refusalNamesAnUpload(reply, item.heldUploadIds))
                outcome->retryTask =
                    beginTask("The folder processor takes too long to try " + item.mid + " again");
            callback(reply);
            watch->answered();
        },
        true);
}

void ZPFolderProcessor::afterReply(const std::shared_ptr<Walk>& walk, const PassItem& item,
                                   const ReplyOutcome& outcome) {
    const store::ObjectID& message = item.id;
    // The service took the request, but the store could not record it (a
    // full disk, say). Sent again, the message would reach its recipients
    // twice; saved again with its old id, the draft would be on the service
    // twice. It stays taken for on its way until a pass has recorded it, and
    // nothing further goes while the store cannot record what the service
    // took.
    if (outcome.accepted && walk->kind == PassKind::Outbox && !isStoredAsSent(message)) {
        LOG_ERROR(
            "Message {} was sent, but the store could not record it; it is recorded before anything else "
            "goes",
            message.description());
        MutexLock lock(sendingMutex_);
        unrecordedSends_[message] = SentIds{outcome.mid, outcome.imid, walk->store};
        messageObjectIDsBeingSent_.insert(message);
    } else if (outcome.accepted && walk->kind == PassKind::Draft && outcome.mid && outcome.imid &&
               !isStoredWithMid(message, *outcome.mid)) {
        LOG_ERROR(
            "Draft {} was saved, but the store could not record its new ids; they are recorded before any "
            "draft is "
            "saved again",
            message.description());
        MutexLock lock(draftsMutex_);
        unrecordedDraftSaves_[message] = DraftIds{*outcome.mid, *outcome.imid, walk->store};
        draftManagedObjectIDsInSaving_.insert(message);
        if (outcome.changedWhileSaving) draftsChangedWhileSaving_.insert(message);
    } else {
        // A service may take an upload once only: a send or save whose reply
        // was lost, or a draft saved before, has used up the uploads the
        // message still names, and the service refuses it for as long as it
        // names them. Refused, the message forgets the uploads it held
        // before this attempt whose files are still here, so the next pass
        // uploads them afresh; where the refusal names one of them, it goes
        // again at once (once per pass). Any other refusal waits for the
        // next pass, as it always has.
        const bool forgot = outcome.refused && forgetUploadIds(message, item.heldUploadIds);
        if (forgot && outcome.retryTask != kZPBackgroundTaskInvalid) {
            LOG_INFO("The service refused {} for an upload it took before; it is uploaded and sent again",
                     item.mid);
            retryAtOnce(walk, item, outcome.retryTask);
            return;
        }
        endTask(outcome.retryTask);
        continueWalk(walk);
        return;
    }
    finishPass(walk->kind);
}

void ZPFolderProcessor::retryAtOnce(const std::shared_ptr<Walk>& walk, const PassItem& item,
                                    ZPBackgroundTaskIdentifier task) {
    PELLAM_CHECK_ON_QUEUE(passState(walk->kind).affinity, "a folder processor pass");
    walk->items.insert(walk->items.begin() + static_cast<std::ptrdiff_t>(walk->next),
                       PassItem{item.id, item.mid, {}, true});
    // Through the main queue: the refusal's release of the message from the
    // in-flight set is queued on the pass's queue from there, and must come
    // before the new attempt marks it again.
    const auto& queue = passState(walk->kind).queue;
    dispatch::Queue::main()->async([this, walk, queue, task] {
        queue->async([this, walk, task] {
            continueWalk(walk);
            endTask(task);
        });
    });
}

std::vector<std::string> ZPFolderProcessor::heldUploadIds(const store::ObjectID& messageID) {
    auto context = uploadContext();
    if (!context) return {};
    std::vector<std::string> ids;
    context->performAndWait([&] {
        auto message = existing<ZPMessage>(*context, messageID);
        if (!message) return;
        context->refreshObject(message, false);
        for (const auto& attachment : message->attachments()) {
            context->refreshObject(attachment, true);
            if (auto id = attachment->uploadId(); hasText(id)) ids.push_back(*id);
        }
    });
    return ids;
}

bool ZPFolderProcessor::forgetUploadIds(const store::ObjectID& messageID,
                                        const std::vector<std::string>& ids) {
    if (ids.empty()) return false;
    auto context = sendContext();
    if (!context) return false;
    bool forgot = false;
    context->performAndWait([&] {
        auto message = existing<ZPMessage>(*context, messageID);
        if (!message) return;
        context->refreshObject(message, false);
        for (const auto& attachment : message->attachments()) {
            context->refreshObject(attachment, false);
            const auto id = attachment->uploadId();
            // Without its file the attachment keeps its id: there is nothing
            // to upload in its place.
            if (!hasText(id) || std::find(ids.begin(), ids.end(), *id) == ids.end() ||
                !attachment->localCacheExists())
                continue;
            attachment->setUploadId(std::nullopt);
            forgot = true;
        }
        if (!forgot) return;
        if (auto saved = context->save(); !saved) {
            LOG_ERROR("Failed to save data, error:\n{}\n", saved.error().description);
            context->rollback();
            forgot = false;
        }
    });
    return forgot;
}

bool ZPFolderProcessor::isStoredAsSent(const store::ObjectID& id) {
    auto context = sendContext();
    if (!context) return false;
    bool sent = true;
    context->performAndWait([&] {
        auto message = existing<ZPMessage>(*context, id);
        if (!message) return;  // gone: nothing to record
        context->refreshObject(message, false);
        sent = context->existingObjectWithID(id) == nullptr || isYes(message->sent());
    });
    return sent;
}

bool ZPFolderProcessor::isStoredWithMid(const store::ObjectID& id, const std::string& mid) {
    auto context = sendContext();
    if (!context) return false;
    bool stored = true;
    context->performAndWait([&] {
        auto message = existing<ZPMessage>(*context, id);
        if (!message) return;  // gone: nothing to record
        context->refreshObject(message, false);
        stored = context->existingObjectWithID(id) == nullptr || message->mid() == mid;
    });
    return stored;
}

// An entry of a store that has since been replaced (a sign-out) names a
// record of another store now: it is forgotten, not applied.
bool ZPFolderProcessor::storeUnrecordedDraftSaves() {
    const auto store = ZPStoreStack::sharedStack();
    std::vector<std::pair<store::ObjectID, DraftIds>> unrecorded;
    {
        MutexLock lock(draftsMutex_);
        for (auto it = unrecordedDraftSaves_.begin(); it != unrecordedDraftSaves_.end();) {
            if (store && it->second.store.lock() == store) {
                unrecorded.emplace_back(*it++);
                continue;
            }
            draftManagedObjectIDsInSaving_.erase(it->first);
            draftsChangedWhileSaving_.erase(it->first);
            it = unrecordedDraftSaves_.erase(it);
        }
    }
    if (unrecorded.empty()) return true;
    auto context = sendContext();
    if (!context) return false;
    bool stored = false;
    context->performAndWait([&] {
        for (const auto& [id, ids] : unrecorded) {
            auto message = existing<ZPMessage>(*context, id);
            if (!message) continue;
            context->refreshObject(message, false);
            applySavedDraftIds(*message, ids.mid, ids.imid, isDraftChangedWhileSaving(id));
        }
        if (auto saved = context->hasChanges() ? context->save() : Result<void>(); !saved) {
            LOG_ERROR("Failed to save data, error:\n{}\n", saved.error().description);
            context->rollback();
            return;
        }
        stored = true;
    });
    if (!stored) return false;
    MutexLock lock(draftsMutex_);
    for (const auto& entry : unrecorded) {
        unrecordedDraftSaves_.erase(entry.first);
        draftManagedObjectIDsInSaving_.erase(entry.first);
        draftsChangedWhileSaving_.erase(entry.first);
    }
    return true;
}

bool ZPFolderProcessor::storeUnrecordedSends() {
    const auto store = ZPStoreStack::sharedStack();
    std::vector<std::pair<store::ObjectID, SentIds>> unrecorded;
    {
        MutexLock lock(sendingMutex_);
        for (auto it = unrecordedSends_.begin(); it != unrecordedSends_.end();) {
            if (store && it->second.store.lock() == store) {
                unrecorded.emplace_back(*it++);
                continue;
            }
            messageObjectIDsBeingSent_.erase(it->first);
            it = unrecordedSends_.erase(it);
        }
    }
    if (unrecorded.empty()) return true;
    auto context = sendContext();
    if (!context) return false;
    bool stored = false;
    context->performAndWait([&] {
        for (const auto& [id, ids] : unrecorded) {
            auto message = existing<ZPMessage>(*context, id);
            if (!message) continue;
            context->refreshObject(message, false);
            if (!isYes(message->sent())) recordSentMessage(message, ids.mid, ids.imid);
        }
        if (auto saved = context->hasChanges() ? context->save() : Result<void>(); !saved) {
            LOG_ERROR("Failed to save data, error:\n{}\n", saved.error().description);
            context->rollback();
            return;
        }
        stored = true;
    });
    if (!stored) return false;
    MutexLock lock(sendingMutex_);
    for (const auto& entry : unrecorded) {
        unrecordedSends_.erase(entry.first);
        messageObjectIDsBeingSent_.erase(entry.first);
    }
    return true;
}

nerit::ZPNeritResultHandler ZPFolderProcessor::sendMessageNeritResultHandlerForMessage(
    const store::ObjectID& messageID, const store::ObjectID& account) {
    return [this, messageID, account](const json& result, store::Context& context) {
        if (auto message = existing<ZPMessage>(context, messageID)) {
            context.refreshObject(message, true);
            const auto mid = message->mid();
            if ((isYes(message->draft()) || message->refFid() == kDraftFolderID) && hasText(mid)) {
                // A reopened draft went out: the service's saved copy goes,
                // now that the send has succeeded.
                messageSendQueue_->async(
                    [this, mid = *mid, account] { deleteSavedCopyOfDraft(mid, account); });
            }
            // What the reply held, not the reply: it may be as large and as
            // deep as a broken or hostile server makes it.
            LOG_DEBUG("Callback from Nerit API: {}", jsonSummary(result));
            recordSentMessage(message, textOf(nerit::ZPNeritResultParser::midFromResult(result)),
                              textOf(nerit::ZPNeritResultParser::immutableMidFromResult(result)));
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
                releaseForResend(messageID);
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
        LOG_DEBUG("Result of Save Draft API Callback: {}", jsonSummary(result));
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
        const bool changed = takeDraftChangedWhileSaving(messageID);
        if (changed) LOG_INFO("Draft {} changed while it was being saved; it is saved again", *mid);
        applySavedDraftIds(*message, *mid, *imid, changed);
        setDraftInSaving(messageID, false);
        return true;
    };
}

nerit::ZPMailProcessingCallback ZPFolderProcessor::draftSavingMailProcessingCallbackForMessage(
    const store::ObjectID& messageID, ZPBackgroundTaskIdentifier task) {
    return [this, messageID, task](bool success) {
        endTask(task);
        if (success) return;
        saveDraftQueue_->async([this, messageID] {
            auto release = [this, messageID] {
                LOG_WARN(
                    "NERIT response contains error. Remove draft message from draftManagedObjectIDsInSaving "
                    "so it can be re-saved.\n\tObject ID:{}",
                    messageID.description());
                releaseDraftForResave(messageID);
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

Result<void> ZPFolderProcessor::uploadAttachmentsForMessage(const store::ObjectID& messageID) {
    auto context = uploadContext();
    if (!context) return Error{kZPAttachmentUploadErrorDomain, 2, "No store context for the uploads"};
    std::string mid;
    std::vector<store::ObjectID> attachments;
    context->performAndWait([&] {
        auto message = existing<ZPMessage>(*context, messageID);
        if (!message) return;
        context->refreshObject(message, false);
        if (!isYes(message->attachment())) return;
        mid = message->mid().value_or("");
        for (const auto& attachment : message->attachments()) attachments.push_back(attachment->objectID());
    });
    if (attachments.empty()) return {};

    auto semaphore = std::make_shared<dispatch::Semaphore>(0);
    for (const auto& id : attachments)
        attachmentUploadQueue_->async([this, id, semaphore] { uploadAttachment(id, semaphore); });
    for (std::size_t i = 0; i < attachments.size(); ++i) semaphore->wait();

    Result<void> result;
    context->performAndWait([&] {
        for (const auto& id : attachments) {
            auto attachment = existing<ZPAttachment>(*context, id);
            if (attachment) context->refreshObject(attachment, true);
            if (!attachment || (!hasText(attachment->uploadId()) && !hasText(attachment->partId()))) {
                LOG_ERROR("No attachment upload or part id, message not sent: {}", mid);
                result = Error{kZPAttachmentUploadErrorDomain, 1, ""};
                return;
            }
        }
    });
    return result;
}

void ZPFolderProcessor::uploadAttachment(const store::ObjectID& attachmentID,
                                         const std::shared_ptr<dispatch::Semaphore>& semaphore) {
    // The message's uploads wait for this one without a time limit: the
    // waiter is signalled once the last copy of this goes, whichever way the
    // upload ends and on whichever queue.
    auto done = std::make_shared<dispatch::SemaphoreSignal>(semaphore);
    auto context = uploadContext();
    if (!context) return;
    bool needed = false;
    std::optional<Bytes> data;
    std::string name, composeId;
    context->performAndWait([&] {
        auto attachment = existing<ZPAttachment>(*context, attachmentID);
        if (!attachment) return;
        context->refreshObject(attachment, true);
        if (hasText(attachment->uploadId()) || hasText(attachment->partId())) return;
        needed = true;
        data = attachment->dataCachedLocally();
        name = attachment->name().value_or("");
        composeId = attachment->composeId().value_or("");
    });
    if (!needed) return;
    if (!data) {
        LOG_ERROR("Unable to retrieve attachment from disk");
        return;
    }
    ZPAttachmentUploader::create()->uploadAttachmentData(
        std::move(*data), net::ServiceHosts::current().mailWebBaseURL(), name,
        [this, attachmentID, composeId, done](bool success, const std::optional<std::string>& response) {
            if (!success) {
                LOG_ERROR("attachment upload failed; compose id {}", composeId);
                return;
            }
            const auto uploadId = uploadIdFromResponse(response);
            if (!uploadId) {
                // The reply's size, not its text: it is the server's, of any
                // length, and may quote the file.
                LOG_ERROR("No attachment id in the upload's reply ({} bytes); compose id {}",
                          response ? response->size() : 0, composeId);
                return;
            }
            attachmentUploadQueue_->async([attachmentID, uploadId, done] {
                auto context = uploadContext();
                if (!context) return;
                context->performAndWait([&] {
                    ZPMailUpdater::updateUploadedAttachmentObjectID(attachmentID, *uploadId, context);
                    if (auto saved = context->save(); !saved) {
                        LOG_ERROR("Failed to save data, error: {}", saved.error().description);
                        // Kept here unsaved, the id would pass the check
                        // of the message's uploads while the request, built
                        // from the store, went without the file.
                        context->rollback();
                    }
                });
            });
        });
}

}  // namespace pellam::mailprocessing
