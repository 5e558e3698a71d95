// Writes a composed message into a local folder of the account, hands its
// record's object id to the compose screen, and asks the folder processor to
// work through that folder. ZPOutboxSaver writes into "zp__Outbox" for
// sending, ZPDraftSaver into "Draft" for saving on the service; both share
// the work of ZPMailSaver and fill in four steps of their own.
//
// A saver lives for one save: made with create(...), started with saveMail(),
// kept alive by its queued block. Saves run on the saver's queue (the folder
// processor's send queue or save-draft queue), inside the one tagged saver
// context. A save is all or nothing: the message, its marks and the files kept
// for upload reach the store together, or the store and the files stay as
// they were and the callback hears why (compose still holds the message).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAttachmentInCompose.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipientInfo.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Types.h"

namespace pellam {
class ZPMessage;
class ZPRecipient;
class ZPFolder;
}  // namespace pellam

namespace pellam::mailprocessing {

// What compose hands over.
struct ZPComposedMail {
    store::ObjectID accountObjectID;
    // The record to overwrite (a draft being edited); null for a new message.
    store::ObjectID messageManagedObjectID;
    ZPMessageType messageType = kZPMessageTypeNew;  // new, reply or forward
    std::string refFid, refMid;
    std::string fromEmail;
    std::vector<ZPRecipientInfo> toRecipientInfos, ccRecipientInfos, bccRecipientInfos;
    std::string subject, body;
    // compose id -> attachment
    std::map<std::string, ZPAttachmentInCompose> attachmentData;
    // Called on the saver's queue with the saved record's object id, or with
    // why nothing was saved.
    std::function<void(const Result<store::ObjectID>&)> callback;
};

inline constexpr const char* kZPMailSaverErrorDomain = "mailSaver";
// The save failed because the kept file of an attachment carried from a
// stored message (a forward's, a draft's) is no longer on this device.
inline constexpr long kZPMailSaverNoCarriedFileError = 4;

class ZPMailSaver : public std::enable_shared_from_this<ZPMailSaver> {
  public:
    virtual ~ZPMailSaver() = default;
    ZPMailSaver(const ZPMailSaver&) = delete;
    ZPMailSaver& operator=(const ZPMailSaver&) = delete;

    // Returns at once; the save runs on the saver's queue.
    void saveMail();

    const std::string& folderToSaveIn() const { return folderToSaveIn_; }
    const dispatch::QueuePtr& messageSaverQueue() const { return messageSaverQueue_; }

  protected:
    explicit ZPMailSaver(ZPComposedMail mail) : mail_(std::move(mail)) {}

    template <typename Saver>
    static std::shared_ptr<Saver> make(ZPComposedMail mail) {
        std::shared_ptr<Saver> saver(new Saver(std::move(mail)));
        saver->setupForInit();
        return saver;
    }

    // ---- the steps a saver provides -------------------------------------
    // Sets the folder and the queue.
    virtual void setupForInit() = 0;
    // The record is written but not yet saved; inside the saver's context.
    // What it changes is saved with the record.
    virtual void finishedSaveWithMessage(const std::shared_ptr<ZPMessage>& message) = 0;
    virtual void includeAdditionalMarkingsOnMessage(const std::shared_ptr<ZPMessage>& message) = 0;
    virtual void beginProcessing() = 0;

    const ZPComposedMail& mail() const { return mail_; }

    std::string folderToSaveIn_;
    dispatch::QueuePtr messageSaverQueue_;

  private:
    void save();
    // Writes the message and saves the context.
    Result<store::ObjectID> writeMail(const ContextPtr& context);
    Result<std::shared_ptr<ZPMessage>> updateMailInManagedObjectContext(
        const std::shared_ptr<ZPMessage>& message, const ContextPtr& context);
    Result<std::shared_ptr<ZPMessage>> createNewMailInManagedObjectContext(
        const ContextPtr& context, const std::shared_ptr<ZPFolder>& folder);
    Result<void> insertAttachmentsForMessage(const std::shared_ptr<ZPMessage>& message);
    // Of an edited message: drops the attachments compose no longer has and
    // keeps the files of the added ones.
    Result<void> prepareAttachmentsOfUpdate(const std::shared_ptr<ZPMessage>& message,
                                            const ContextPtr& context);
    // The file an attachment without a part id is uploaded from: the bytes
    // compose handed over, or those of the stored message it was carried
    // from. Gives their size.
    Result<std::int64_t> keepFileOfAttachment(const std::string& composeId,
                                              const ZPAttachmentInCompose& item);
    // Writes the file an attachment is uploaded from.
    Result<void> keepFileForUpload(const std::string& composeId, const Bytes& data);
    std::vector<std::shared_ptr<ZPRecipient>> recipientsFromRecipientInfos(
        const std::vector<ZPRecipientInfo>& infos, const ContextPtr& context);
    // The account's folder to save in; a missing system folder is made.
    Result<std::shared_ptr<ZPFolder>> targetFolder(const ContextPtr& context);

    ZPComposedMail mail_;
    // Compose ids of the files this save wrote (removed again when the save
    // fails) and of those it no longer needs (removed once it is through).
    std::vector<std::string> writtenFiles_;
    std::vector<std::string> droppedFiles_;
};

class ZPOutboxSaver : public ZPMailSaver {
  public:
    static std::shared_ptr<ZPOutboxSaver> create(ZPComposedMail mail) {
        return make<ZPOutboxSaver>(std::move(mail));
    }

  protected:
    using ZPMailSaver::ZPMailSaver;
    friend class ZPMailSaver;
    void setupForInit() override;
    void finishedSaveWithMessage(const std::shared_ptr<ZPMessage>& message) override;
    void includeAdditionalMarkingsOnMessage(const std::shared_ptr<ZPMessage>& message) override;
    void beginProcessing() override;
};

class ZPDraftSaver : public ZPMailSaver {
  public:
    static std::shared_ptr<ZPDraftSaver> create(ZPComposedMail mail) {
        return make<ZPDraftSaver>(std::move(mail));
    }

  protected:
    using ZPMailSaver::ZPMailSaver;
    friend class ZPMailSaver;
    void setupForInit() override;
    void finishedSaveWithMessage(const std::shared_ptr<ZPMessage>& message) override;
    void includeAdditionalMarkingsOnMessage(const std::shared_ptr<ZPMessage>& message) override;
    void beginProcessing() override;
};

}  // namespace pellam::mailprocessing
