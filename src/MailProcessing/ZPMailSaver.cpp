#include "MailProcessing/ZPMailSaver.h"

#include <chrono>
#include <set>

#include "Common/AttachmentLocalCache.h"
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

enum : long {
    kNoStoreToSaveIn = 1,
    kNoAccount = 2,
    kNoFolder = 3,
    kNoCarriedFile = kZPMailSaverNoCarriedFileError,
};

Result<void> saveChanges(const ContextPtr& context) {
    if (!context->hasChanges()) return {};
    auto saved = context->save();
    if (!saved) LOG_ERROR("Failed to save data, error:\n{}\n", saved.error().description);
    return saved;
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

void ZPMailSaver::saveMail() {
    messageSaverQueue_->async([self = shared_from_this()] { self->save(); });
}

void ZPMailSaver::save() {
    Result<store::ObjectID> saved =
        Error{kZPMailSaverErrorDomain, kNoStoreToSaveIn, "No store context to save the message in"};
    if (auto context = zorvel_managedObjectContextWithTag(contextTag(kMessageSaverQueueMocTagSuffix))) {
        context->performAndWait([&] {
            saved = writeMail(context);
            if (saved) {
                for (const auto& composeId : droppedFiles_)
                    AttachmentLocalCache::deleteLocallyCachedFile(composeId);
                return;
            }
            // Nothing of a failed save stays behind: not in this context,
            // whose next save would carry it along, nor as kept files.
            context->rollback();
            for (const auto& composeId : writtenFiles_)
                AttachmentLocalCache::deleteLocallyCachedFile(composeId);
        });
    }
    if (!saved) LOG_ERROR("The message was not saved: {}", saved.error().description);
    if (mail_.callback) mail_.callback(saved);
    if (saved) beginProcessing();
}

Result<store::ObjectID> ZPMailSaver::writeMail(const ContextPtr& context) {
    PELLAM_TRY_ASSIGN(auto folder, targetFolder(context));
    std::shared_ptr<ZPMessage> edited;
    if (mail_.messageManagedObjectID) {
        edited = recordCast<ZPMessage>(context->existingObjectWithID(mail_.messageManagedObjectID));
        // The edited record went meanwhile (a sync removed the draft, say):
        // what the user wrote is kept as a new message.
        if (!edited)
            LOG_WARN("The message to update is no longer in the store: {}; saving it as a new one",
                     mail_.messageManagedObjectID.description());
    }
    PELLAM_TRY_ASSIGN(auto message, edited ? updateMailInManagedObjectContext(edited, context)
                                           : createNewMailInManagedObjectContext(context, folder));
    PELLAM_TRY(saveChanges(context));
    if (edited)
        LOG_INFO("Updated message object with\n\tMid: {}\n\tObjectID: {}\n\tin managedObjectContext: {}\n",
                 message->mid().value_or(""), message->objectID().description(), context->name());
    else
        LOG_INFO("Created new message object with\n\tMid: {}\n\tObjectID: {}\n", message->mid().value_or(""),
                 message->objectID().description());
    return message->objectID();
}

Result<std::shared_ptr<ZPFolder>> ZPMailSaver::targetFolder(const ContextPtr& context) {
    auto account = recordCast<ZPAccount>(context->existingObjectWithID(mail_.accountObjectID));
    if (!account)
        return Error{kZPMailSaverErrorDomain, kNoAccount,
                     "The account to save the message for is not in the store: " +
                         mail_.accountObjectID.description()};
    if (auto folder = account->zp_folderWithID(folderToSaveIn_)) return folder;
    // The folder is one the system-folder preparation makes for every
    // account; make it now rather than store a message no pass would find.
    LOG_WARN("The account has no folder {}; preparing its system folders", folderToSaveIn_);
    PELLAM_TRY(account->zp_insertKnownSystemFolders());
    auto folder = account->zp_folderWithID(folderToSaveIn_);
    if (!folder)
        return Error{kZPMailSaverErrorDomain, kNoFolder, "The account has no folder " + folderToSaveIn_};
    return folder;
}

Result<std::shared_ptr<ZPMessage>> ZPMailSaver::createNewMailInManagedObjectContext(
    const ContextPtr& context, const std::shared_ptr<ZPFolder>& folder) {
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
    PELLAM_TRY(insertAttachmentsForMessage(message));
    folder->addMessagesObject(message);
    includeAdditionalMarkingsOnMessage(message);
    finishedSaveWithMessage(message);
    return message;
}

Result<std::shared_ptr<ZPMessage>> ZPMailSaver::updateMailInManagedObjectContext(
    const std::shared_ptr<ZPMessage>& message, const ContextPtr& context) {
    // Start from what the store holds: the service may have given the draft
    // its ids since this context last looked.
    context->refreshObject(message, false);
    if (mail_.refFid.empty() && isReplyOrForward(mail_.messageType)) {
        mail_.refFid = message->fid().value_or("");
        mail_.refMid = message->mid().value_or("");
    }
    PELLAM_TRY(prepareAttachmentsOfUpdate(message, context));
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
    ZPMailUpdater::moveMessage(message, folderToSaveIn_);
    finishedSaveWithMessage(message);
    // Writes the composed content and saves it together with all of the
    // above, so no save leaves the record half edited.
    ZPMailUpdater::updateMessage(message, recipientsFromRecipientInfos(mail_.toRecipientInfos, context),
                                 recipientsFromRecipientInfos(mail_.ccRecipientInfos, context),
                                 recipientsFromRecipientInfos(mail_.bccRecipientInfos, context),
                                 mail_.subject, mail_.body, mail_.attachmentData);
    return message;
}

Result<void> ZPMailSaver::prepareAttachmentsOfUpdate(const std::shared_ptr<ZPMessage>& message,
                                                     const ContextPtr& context) {
    // Dropped attachments go from the record here, their files only once the
    // save is through; the files of added ones are written before anything
    // is saved. A failed save thus leaves the record and its files as they
    // were.
    std::set<std::string> kept;
    std::vector<std::shared_ptr<ZPAttachment>> remaining;
    for (const auto& attachment : message->attachments()) {
        const auto composeId = attachment->composeId();
        if (composeId && mail_.attachmentData.count(*composeId)) {
            kept.insert(*composeId);
            remaining.push_back(attachment);
            continue;
        }
        if (composeId) droppedFiles_.push_back(*composeId);
        context->deleteObject(attachment);
    }
    message->setAttachments(remaining);
    for (const auto& [composeId, item] : mail_.attachmentData) {
        if (kept.count(composeId) || !item.partID().empty()) continue;
        PELLAM_TRY(keepFileOfAttachment(composeId, item));
    }
    return {};
}

Result<void> ZPMailSaver::insertAttachmentsForMessage(const std::shared_ptr<ZPMessage>& message) {
    if (mail_.attachmentData.empty()) return {};
    message->setAttachment(true);
    std::vector<std::string> composeIds;
    for (const auto& entry : mail_.attachmentData) composeIds.push_back(entry.first);
    std::vector<std::shared_ptr<ZPAttachment>> attachments;
    for (const auto& composeId : ZPAttachmentFetcher::sortedAttachmentComposeIdsFromArray(composeIds)) {
        const auto& item = mail_.attachmentData.at(composeId);
        auto attachment = ZPAttachmentFetcher::newAttachmentForMessage(message, composeId, item.filename());
        attachment->setPartId(item.partID());
        if (item.partID().empty()) {
            // A file added here, or carried from a message the service
            // holds no part of: the only copy is the one kept for upload.
            PELLAM_TRY_ASSIGN(const auto size, keepFileOfAttachment(composeId, item));
            attachment->setSize(size);
        }
        attachments.push_back(std::move(attachment));
    }
    message->setAttachments(attachments);
    return {};
}

Result<std::int64_t> ZPMailSaver::keepFileOfAttachment(const std::string& composeId,
                                                       const ZPAttachmentInCompose& item) {
    const std::string& source = item.sourceComposeID();
    if (source.empty()) {
        PELLAM_TRY(keepFileForUpload(composeId, item.data()));
        return static_cast<std::int64_t>(item.data().size());
    }
    // Carried: its bytes are the stored message's kept file, read whole
    // before this save writes any file, so no write can stand in for them.
    // Compose gives a carried file a compose id of its own; only a draft
    // saved anew (its record went meanwhile) keeps its file where it is.
    auto bytes = AttachmentLocalCache::dataCachedLocally(source);
    if (!bytes)
        return Error{kZPMailSaverErrorDomain, kNoCarriedFile,
                     "The file of attachment " + item.filename() + " is no longer on this device"};
    if (source != composeId) PELLAM_TRY(keepFileForUpload(composeId, *bytes));
    return static_cast<std::int64_t>(bytes->size());
}

Result<void> ZPMailSaver::keepFileForUpload(const std::string& composeId, const Bytes& data) {
    PELLAM_TRY(AttachmentLocalCache::cacheDataLocally(composeId, data));
    writtenFiles_.push_back(composeId);
    return {};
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
