#include "MailProcessing/ZPMailSaver.h"

#include <chrono>
#include <stdexcept>

#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "MailProcessing/ZPAttachmentFetcher.h"
#include "MailProcessing/ZPFolderProcessor.h"
#include "MailProcessing/ZPMailUpdater.h"
#include "platform/foundation/Log.h"

namespace pellam::mailprocessing {

namespace {

[[noreturn]] void expectedSubclass() {
    throw std::logic_error("unexpected invocation: Expected subclass to implement");
}

void saveIfChanged(const ContextPtr& context) {
    if (!context->hasChanges()) return;
    if (auto saved = context->save(); !saved)
        LOG_ERROR("Failed to save data, error:\n{}\n", saved.error().description);
}

double nowInSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool isReplyOrForward(ZPMessageType type) {
    return type == kZPMessageTypeReply || type == kZPMessageTypeForward;
}

}  // namespace

// ---- the template
// ---------------------------------------------------------------

void ZPMailSaver::setupForInit() {
    expectedSubclass();
}
void ZPMailSaver::finishedSaveWithMessage(const std::shared_ptr<ZPMessage>&) {
    expectedSubclass();
}
void ZPMailSaver::includeAdditionalMarkingsOnMessage(const std::shared_ptr<ZPMessage>&) {
    expectedSubclass();
}
void ZPMailSaver::beginProcessing() {
    expectedSubclass();
}

void ZPMailSaver::saveMail() {
    messageSaverQueue_->async([self = shared_from_this()] { self->save(); });
}

void ZPMailSaver::save() {
    auto context = zorvel_managedObjectContextWithTag(contextTag(kMessageSaverQueueMocTagSuffix));
    if (!context) {
        LOG_ERROR("No store context to save the message in; nothing saved");
        return;
    }
    store::ObjectID saved;
    context->performAndWait([&] {
        auto message = mail_.messageManagedObjectID ? updateMailInManagedObjectContext(context)
                                                    : createNewMailInManagedObjectContext(context);
        if (!message) return;
        finishedSaveWithMessage(message);
        // The marks of the step above reach the store now rather than with
        // some later save of this context.
        saveIfChanged(context);
        saved = message->objectID();
    });
    if (!saved) return;
    if (mail_.callback) mail_.callback(saved);
    beginProcessing();
}

std::shared_ptr<ZPFolder> ZPMailSaver::targetFolder(const ContextPtr& context) {
    auto account = recordCast<ZPAccount>(context->existingObjectWithID(mail_.accountObjectID));
    if (!account) {
        LOG_ERROR("The account to save the message for is not in the store: {}",
                  mail_.accountObjectID.description());
        return nullptr;
    }
    if (auto folder = account->zp_folderWithID(folderToSaveIn_)) return folder;
    // The folder is one the system-folder preparation makes for every
    // account; make it now rather than store a message no pass would find.
    LOG_WARN("The account has no folder {}; preparing its system folders", folderToSaveIn_);
    (void)account->zp_insertKnownSystemFolders();
    auto folder = account->zp_folderWithID(folderToSaveIn_);
    if (!folder) LOG_ERROR("Cannot save the message: the account has no folder {}", folderToSaveIn_);
    return folder;
}

std::shared_ptr<ZPMessage> ZPMailSaver::createNewMailInManagedObjectContext(const ContextPtr& context) {
    auto folder = targetFolder(context);
    if (!folder) return nullptr;
    auto message = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
    auto sender = ZPRecipient::zp_createRecipientWithEmail(mail_.fromEmail, std::string(), context);
    message->setFid(folderToSaveIn_);
    message->setRefFid(mail_.refFid);
    message->setRefMid(mail_.refMid);
    message->setRetrieved(false);
    message->setSender(sender);
    message->setTo(recipientsFromRecipientInfos(mail_.toRecipientInfos, context));
    message->setCc(recipientsFromRecipientInfos(mail_.ccRecipientInfos, context));
    message->setBcc(recipientsFromRecipientInfos(mail_.bccRecipientInfos, context));
    message->setSubject(mail_.subject);
    message->setBody(mail_.body);
    message->setReceived(nowInSeconds());
    // A local id until the service gives the saved draft its own.
    message->setMid(message->zp_md5());
    message->setIsRead(true);
    message->setMsgType(mail_.messageType);
    insertAttachmentsForMessage(message);
    folder->addMessagesObject(message);
    includeAdditionalMarkingsOnMessage(message);
    saveIfChanged(context);
    LOG_INFO("Created new message object with\n\tMid: {}\n\tObjectID: {}\n", message->mid().value_or(""),
             message->objectID().description());
    return message;
}

std::shared_ptr<ZPMessage> ZPMailSaver::updateMailInManagedObjectContext(const ContextPtr& context) {
    auto message = recordCast<ZPMessage>(context->existingObjectWithID(mail_.messageManagedObjectID));
    if (!message) {
        // The edited record went meanwhile (a sync removed the draft, say):
        // what the user wrote is kept as a new message.
        LOG_WARN("The message to update is no longer in the store: {}; saving it as a new one",
                 mail_.messageManagedObjectID.description());
        return createNewMailInManagedObjectContext(context);
    }
    // Start from what the store holds: the service may have given the draft
    // its ids since this context last looked.
    context->refreshObject(message, false);
    if (mail_.refFid.empty() && isReplyOrForward(mail_.messageType)) {
        mail_.refFid = message->fid().value_or("");
        mail_.refMid = message->mid().value_or("");
    }
    ZPMailUpdater::updateMessage(message, recipientsFromRecipientInfos(mail_.toRecipientInfos, context),
                                 recipientsFromRecipientInfos(mail_.ccRecipientInfos, context),
                                 recipientsFromRecipientInfos(mail_.bccRecipientInfos, context),
                                 mail_.subject, mail_.body, mail_.attachmentData);
    // The sending address is the one compose shows now: the user may have
    // picked another, and a draft saved elsewhere may have come without one.
    if (!mail_.fromEmail.empty()) {
        auto sender = message->sender();
        if (!sender || sender->email() != mail_.fromEmail)
            message->setSender(
                ZPRecipient::zp_createRecipientWithEmail(mail_.fromEmail, std::string(), context));
    }
    message->setRefFid(mail_.refFid);
    message->setRefMid(mail_.refMid);
    message->setMsgType(mail_.messageType);
    includeAdditionalMarkingsOnMessage(message);
    saveIfChanged(context);
    LOG_INFO("Updated message object with\n\tMid: {}\n\tObjectID: {}\n\tin managedObjectContext: {}\n",
             message->mid().value_or(""), message->objectID().description(), context->name());
    auto folder = targetFolder(context);
    if (!folder) return nullptr;
    ZPMailUpdater::moveMessage(message, folderToSaveIn_);
    saveIfChanged(context);
    return message;
}

void ZPMailSaver::insertAttachmentsForMessage(const std::shared_ptr<ZPMessage>& message) {
    if (mail_.attachmentData.empty()) return;
    message->setAttachment(true);
    std::vector<std::string> composeIds;
    for (const auto& [composeId, item] : mail_.attachmentData) composeIds.push_back(composeId);
    std::vector<std::shared_ptr<ZPAttachment>> attachments;
    for (const auto& composeId : ZPAttachmentFetcher::sortedAttachmentComposeIdsFromArray(composeIds)) {
        const auto& item = mail_.attachmentData.at(composeId);
        auto attachment = ZPAttachmentFetcher::newAttachmentForMessage(message, composeId, item.filename());
        attachment->setPartId(item.partID());
        if (item.partID().empty()) {
            // A file added here: the only copy is the one kept for upload.
            if (auto cached = attachment->cacheDataLocally(item.data()); !cached)
                LOG_ERROR("Cannot keep attachment {} for upload: {}", composeId, cached.error().description);
            attachment->setSize(static_cast<std::int64_t>(item.data().size()));
        }
        attachments.push_back(std::move(attachment));
    }
    message->setAttachments(attachments);
}

std::vector<std::shared_ptr<ZPRecipient>> ZPMailSaver::recipientsFromRecipientInfos(
    const std::vector<ZPRecipientInfo>& infos, const ContextPtr& context) {
    std::vector<std::shared_ptr<ZPRecipient>> recipients;
    recipients.reserve(infos.size());
    for (const auto& info : infos)
        recipients.push_back(ZPRecipient::zp_createRecipientWithRecipientInfo(info, context));
    return recipients;
}

// ---- Outbox
// ---------------------------------------------------------------------

void ZPOutboxSaver::setupForInit() {
    folderToSaveIn_ = kOutboxFolderID;
    messageSaverQueue_ = ZPFolderProcessor::messageSendQueue();
}

void ZPOutboxSaver::includeAdditionalMarkingsOnMessage(const std::shared_ptr<ZPMessage>& message) {
    message->setSent(false);
    // A record leaving "Draft" for the Outbox is a reopened draft, wherever
    // it was saved: one that came from the service carries no draft flag, and
    // without it the service's saved copy would outlive the send and come
    // back with the next look at "Draft".
    if (auto folder = message->folder(); folder && folder->fid() == kDraftFolderID) message->setDraft(true);
}

void ZPOutboxSaver::finishedSaveWithMessage(const std::shared_ptr<ZPMessage>& message) {
    const auto type = mail().messageType;
    if (!isReplyOrForward(type)) return;
    auto context = message->managedObjectContext();
    auto account = recordCast<ZPAccount>(context->existingObjectWithID(mail().accountObjectID));
    if (!account) return;
    auto folder = account->zp_folderWithID(message->refFid().value_or(""));
    if (!folder) return;
    auto original = folder->zp_messageWithID(message->refMid().value_or(""));
    if (!original) return;
    if (type == kZPMessageTypeForward)
        original->setForwarded(true);
    else
        original->setReplied(true);
}

void ZPOutboxSaver::beginProcessing() {
    ZPFolderProcessor::sharedInstance().processMessagesInOutboxForAccountObjectID(mail().accountObjectID);
}

// ---- Draft
// ----------------------------------------------------------------------

void ZPDraftSaver::setupForInit() {
    folderToSaveIn_ = kDraftFolderID;
    messageSaverQueue_ = ZPFolderProcessor::saveDraftQueue();
}

void ZPDraftSaver::includeAdditionalMarkingsOnMessage(const std::shared_ptr<ZPMessage>& message) {
    message->setDraft(true);
    // Always marked for saving. A save of this draft may be on its way with
    // the text from before this edit: the processor then keeps the mark when
    // that save is done, so this edit is saved too.
    message->setMsgType(mail().messageType | kZPMessageTypeDraftSave);
    ZPFolderProcessor::sharedInstance().noteDraftChangedWhileSaving(message->objectID());
}

void ZPDraftSaver::finishedSaveWithMessage(const std::shared_ptr<ZPMessage>&) {}

void ZPDraftSaver::beginProcessing() {
    ZPFolderProcessor::sharedInstance().processMessagesInDraftFolderForAccountWithObjectID(
        mail().accountObjectID);
}

}  // namespace pellam::mailprocessing
