#include "DataModel/PellamModel.h"

#include "DataModel/ZPAccount.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPDisposableEmail.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPLocallyModifiedMessage.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "DataModel/ZPZorvelContact.h"
#include "DataModel/ZPZorvelContactEmail.h"

namespace pellam::datamodel {

using store::AttributeType;
using store::DeleteRule;

namespace {

// Raise the version whenever an entity, attribute, relationship, index or kept
// count is added: opening an older store file then adds what is new.
constexpr int kModelVersion = 4;

void declareAccount(store::Model& m) {
    m.entity(kEntityAccount)
        .string("email")
        .indexed()
        .string("user")
        .string("name")
        .string("firstName")
        .string("lastName")
        .string("preferredName")
        .string("signature")
        .boolean("enableSig")
        .integer("serverSig")
        .integer("snippetLines")
        .boolean("confirmDelete")
        .boolean("confirmMarkAsSpam")
        .string("attachmentServer")
        .string("attachmentFarm")
        .string("attachmentIntl")
        .boolean("hasBrellix")
        .boolean("enableDebuggingLog")
        .uint64("featureFlags")
        .uint64("featureFlagCueShown")
        .integer("neritSystemError")
        .string("enableNot")
        .string("enableNotificationSound")
        .string("enableNotificationStatusBar")
        .string("enableNBotificationVibrate")
        .string("enableContactSync")
        .toMany("folders", kEntityFolder, "account")
        .toMany("disposableEmails", kEntityDisposableEmail, "account", DeleteRule::Cascade)
        .toMany("locallyModifiedMessages", kEntityLocallyModifiedMessage, "account", DeleteRule::Cascade)
        .toMany("zorvelContacts", kEntityZorvelContact, "account", DeleteRule::Cascade);
}

void declareFolder(store::Model& m) {
    m.entity(kEntityFolder)
        .string("fid")
        .indexed()
        .string("name")
        .integer("total")
        .integer("unread")
        .integer("size")
        .boolean("system")
        .boolean("visible")
        .boolean("isLocalFolder")
        .attribute("displayOrder", AttributeType::Integer, kDefaultFolderDisplayOrder)
        .boolean("locallyDeleted")
        .boolean("dirty")
        .boolean("isNew")
        .boolean("renamed")
        .integer("last_update_time_millis")
        .toOne("account", kEntityAccount, "folders")
        // Taking a message out of its folder detaches it; it is not deleted.
        .toMany("messages", kEntityMessage, "folder");
}

void declareMessage(store::Model& m) {
    m.entity(kEntityMessage)
        .string("mid")
        .indexed()
        .string("imid")
        .string("fid")
        .indexed()
        .string("srcFid")
        .string("fromFid")
        .string("refMid")
        .string("refFid")
        .string("subject")
        .string("snippet")
        .string("body")
        .string("bodyContentType")
        .string("apparentlyTo")
        .real("received")
        .indexed()
        .integer("size")
        .boolean("isRead")
        .boolean("flagged")
        .boolean("replied")
        .boolean("forwarded")
        .boolean("attachment")
        .boolean("draft")
        .boolean("sent")
        // A placeholder reads NO, so that "retrieved = NO" finds it.
        .attribute("retrieved", AttributeType::Boolean, false)
        .indexed()
        .boolean("locallyDeleted")
        .boolean("moved")
        .boolean("readModified")
        .boolean("flagModified")
        .uint64("msgType")
        .integer("new")
        .integer("erased")
        .integer("addressbook")
        .integer("parent")
        .integer("sendRetryCount")
        .string("subject_no_html")
        .string("snippet_no_html")
        .string("from_no_html")
        .string("to_no_html")
        .toOne("folder", kEntityFolder, "messages")
        // Recipients and attachments belong to one message each and go with it.
        .toOne("sender", kEntityRecipient, "sender", DeleteRule::Cascade)
        .orderedToMany("to", kEntityRecipient, "to", DeleteRule::Cascade)
        .orderedToMany("cc", kEntityRecipient, "cc", DeleteRule::Cascade)
        .orderedToMany("bcc", kEntityRecipient, "bcc", DeleteRule::Cascade)
        .orderedToMany("replyTo", kEntityRecipient, "replyTo", DeleteRule::Cascade)
        .orderedToMany("attachments", kEntityAttachment, "message", DeleteRule::Cascade)
        // A page of a folder's messages, newest first, as the client state and
        // the message list read them: off this index rather than sorted whole.
        .index("folder_newest", {{"folder"}, {"retrieved"}, {"received", true}})
        // The message list's own query (retrieved, not deleted here) reads
        // its first screen off this index alone, without a look at the rows,
        .index("folder_list", {{"folder"}, {"retrieved"}, {"locallyDeleted"}, {"received", true}})
        // and its count from a count the store keeps per folder and flags
        // (the keys the list compares), without walking the folder's
        // entries in the index.
        .keptCount("folder_list", {"folder", "retrieved", "locallyDeleted"});
}

void declareRecipient(store::Model& m) {
    m.entity(kEntityRecipient)
        .string("email")
        .string("name")
        .toOne("sender", kEntityMessage, "sender")
        .toOne("to", kEntityMessage, "to")
        .toOne("cc", kEntityMessage, "cc")
        .toOne("bcc", kEntityMessage, "bcc")
        .toOne("replyTo", kEntityMessage, "replyTo");
}

void declareAttachment(store::Model& m) {
    m.entity(kEntityAttachment)
        .string("name")
        .string("mimeType")
        .integer("size")
        .string("partId")
        .string("downloadUri")
        .string("thumbnailUrl")
        .string("composeId")
        .string("uploadId")
        .string("data")
        .binary("thumbnailBlob")
        .boolean("dirty")
        .boolean("isInline")
        .boolean("active")
        .boolean("done")
        .integer("pctComplete")
        .integer("parent")
        .toOne("message", kEntityMessage, "attachments");
}

void declareSmallRecords(store::Model& m) {
    m.entity(kEntityDisposableEmail)
        .string("email")
        .string("fromName")
        .string("replyTo")
        .toOne("account", kEntityAccount, "disposableEmails");

    m.entity(kEntityLocallyModifiedMessage)
        .string("mid")
        .indexed()
        .string("fid")
        .string("srcFid")
        .boolean("moved")
        .boolean("isRead")
        .boolean("readModified")
        .boolean("flagged")
        .boolean("flagModified")
        .boolean("locallyDeleted")
        .integer("ttl")
        .toOne("account", kEntityAccount, "locallyModifiedMessages");

    m.entity(kEntityZorvelContact)
        .integer("contactID")
        .string("displayName")
        .string("givenName")
        .string("middleName")
        .string("familyName")
        .string("givenNameSound")
        .string("familyNameSound")
        .string("namePrefix")
        .string("nameSuffix")
        .orderedToMany("emails", kEntityZorvelContactEmail, "contact", DeleteRule::Cascade)
        .toOne("account", kEntityAccount, "zorvelContacts");

    m.entity(kEntityZorvelContactEmail).string("email").toOne("contact", kEntityZorvelContact, "emails");
}

store::Model makeModel() {
    store::Model m(kModelName, kModelVersion);
    declareAccount(m);
    declareFolder(m);
    declareMessage(m);
    declareRecipient(m);
    declareAttachment(m);
    declareSmallRecords(m);
    m.finalize();
    return m;
}

// Every context makes the record class of an entity for its objects.
void registerRecordClasses(const store::Model& m) {
    store::registerObjectClass<ZPAccount>(*m.find(kEntityAccount));
    store::registerObjectClass<ZPFolder>(*m.find(kEntityFolder));
    store::registerObjectClass<ZPMessage>(*m.find(kEntityMessage));
    store::registerObjectClass<ZPRecipient>(*m.find(kEntityRecipient));
    store::registerObjectClass<ZPAttachment>(*m.find(kEntityAttachment));
    store::registerObjectClass<ZPDisposableEmail>(*m.find(kEntityDisposableEmail));
    store::registerObjectClass<ZPLocallyModifiedMessage>(*m.find(kEntityLocallyModifiedMessage));
    store::registerObjectClass<ZPZorvelContact>(*m.find(kEntityZorvelContact));
    store::registerObjectClass<ZPZorvelContactEmail>(*m.find(kEntityZorvelContactEmail));
}

const store::Model& registeredModel() {
    // Never destroyed: a pool thread may still read the model (a fetch of a
    // pass under way) while the process exits and runs the destructors of
    // statics.
    static const store::Model* model = new store::Model(makeModel());
    registerRecordClasses(*model);
    return *model;
}

}  // namespace

const store::Model& pellamModel() {
    // The classes are registered before anyone can open a store with the model.
    static const store::Model& model = registeredModel();
    return model;
}

}  // namespace pellam::datamodel
