// Making new records. Each runs inside the context's perform-and-wait, so it
// may be called from any thread; nothing is saved.
#include "DataModel/PellamModel.h"
#include "DataModel/RecordInsertion.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPDisposableEmail.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPLocallyModifiedMessage.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "platform/foundation/Log.h"

namespace pellam {

// The model gives these two flags no default, so without this they would read as no value instead
// of NO.
void ZPAccount::awakeFromInsert() {
    setConfirmDelete(false);
    setConfirmMarkAsSpam(false);
}

// The class and the entity name must be a pair registered in PellamModel.cpp. With a mismatch the
// cast in insertRecord answers null although a record was inserted.
std::shared_ptr<ZPAccount> ZPAccount::zp_insertNewAccountInManagedObjectContext(
    const std::shared_ptr<store::Context>& context) {
    return insertRecord<ZPAccount>(context, datamodel::kEntityAccount);
}

// Starts with display order 99 from the model and no account. If it is saved that way, the purge
// at the next opening of the store deletes it.
std::shared_ptr<ZPFolder> ZPFolder::zp_insertNewFolderInManagedObjectContext(
    const std::shared_ptr<store::Context>& context) {
    return insertRecord<ZPFolder>(context, datamodel::kEntityFolder);
}

// Reads as a placeholder (retrieved is NO) until the caller says otherwise, and needs a folder to
// outlast the next purge.
std::shared_ptr<ZPMessage> ZPMessage::zp_insertNewMessageInManagedObjectContext(
    const std::shared_ptr<store::Context>& context) {
    return insertRecord<ZPMessage>(context, datamodel::kEntityMessage);
}

std::shared_ptr<ZPAttachment> ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(
    const std::shared_ptr<store::Context>& context) {
    return insertRecord<ZPAttachment>(context, datamodel::kEntityAttachment);
}

std::shared_ptr<ZPDisposableEmail> ZPDisposableEmail::zp_insertNewDisposableEmailInManagedObjectContext(
    const std::shared_ptr<store::Context>& context) {
    return insertRecord<ZPDisposableEmail>(context, datamodel::kEntityDisposableEmail);
}

std::shared_ptr<ZPLocallyModifiedMessage>
ZPLocallyModifiedMessage::zp_createLocallyModifiedMessageInManagedObjectContext(
    const std::shared_ptr<store::Context>& context) {
    return insertRecord<ZPLocallyModifiedMessage>(context, datamodel::kEntityLocallyModifiedMessage);
}

// The values are set in the same blocking block as the insert, so the captured references stay
// valid. The caller still has to give the recipient a role, such as sender or to.
std::shared_ptr<ZPRecipient> ZPRecipient::zp_createRecipientWithEmail(
    const std::optional<std::string>& email, const std::optional<std::string>& name,
    const std::shared_ptr<store::Context>& context) {
    return insertRecord<ZPRecipient>(context, datamodel::kEntityRecipient, [&](ZPRecipient& r) {
        r.setEmail(email);
        r.setName(name);
    });
}

std::shared_ptr<ZPRecipient> ZPRecipient::zp_createRecipientWithRecipientInfo(
    const ZPRecipientInfo& info, const std::shared_ptr<store::Context>& context) {
    return zp_createRecipientWithEmail(info.email, info.name, context);
}

// Reads the record directly, without entering its context's queue as the creators above do, so
// call it where the record may be read. A missing email becomes an empty string.
ZPRecipientInfo ZPRecipientInfo::initWithRecipient(const ZPRecipient& recipient) {
    return ZPRecipientInfo(recipient.name(), recipient.email().value_or(""));
}

}  // namespace pellam
