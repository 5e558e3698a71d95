// Records left detached by one run are purged when the store is opened next;
// everything an account still reaches stays, with its local files.
#include "Common/AttachmentLocalCache.h"
#include "DataModel/ZPDisposableEmail.h"
#include "DataModel/ZPLocallyModifiedMessage.h"
#include "RecordsTestSupport.h"

namespace pellam::test {
namespace {

class DetachedRecordPurge : public RecordsTest {
  protected:
    // Opens the same file again, as the next run of the application would.
    void reopen() {
        stack.reset();
        openStack();
    }

    bool exists(const store::ObjectID& id) {
        auto context =
            stack->zorvel_createManagedObjectContextWithConcurrencyType(store::ConcurrencyType::PrivateQueue);
        bool found = false;
        context->performAndWait([&] { found = context->existingObjectWithID(id) != nullptr; });
        return found;
    }

    std::shared_ptr<ZPAttachment> attachmentWithFile(const ContextPtr& context,
                                                     const std::string& composeId) {
        auto attachment = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(context);
        attachment->setComposeId(composeId);
        const Bytes bytes{1, 2, 3};
        EXPECT_TRUE(attachment->cacheDataLocally(bytes));
        return attachment;
    }
};

TEST_F(DetachedRecordPurge, OnlyWhatNoAccountReachesIsPurged) {
    auto context = mainContext();
    auto account = makeAccount(context, "a@example.com");
    auto inbox = makeFolder(account, "Inbox");

    // Reachable: a message with every kind of recipient and an attachment,
    // a placeholder, the account's small records.
    auto kept = makeMessage(inbox, "kept");
    kept->setSender(makeRecipient(context, "from@x"));
    kept->addToObject(makeRecipient(context, "to@x"));
    kept->addCcObject(makeRecipient(context, "cc@x"));
    kept->addBccObject(makeRecipient(context, "bcc@x"));
    kept->addReplyToObject(makeRecipient(context, "reply@x"));
    kept->addAttachmentsObject(attachmentWithFile(context, "kept_1"));
    auto placeholder = makeMessage(inbox, "placeholder", false);
    auto from = ZPDisposableEmail::zp_insertNewDisposableEmailInManagedObjectContext(context);
    account->addDisposableEmailsObject(from);
    auto pending = ZPLocallyModifiedMessage::zp_createLocallyModifiedMessageInManagedObjectContext(context);
    account->addLocallyModifiedMessagesObject(pending);
    auto [contact, contactEmail] = makeContact(account);

    // Detached: a message taken out of its folder with its recipient and
    // attachment; a replaced recipient; a duplicate folder with a message;
    // a dropped pending change; an attachment whose file a kept one shares.
    auto gone = makeMessage(inbox, "gone");
    auto goneSender = makeRecipient(context, "gone@x");
    gone->setSender(goneSender);
    auto goneAttachment = attachmentWithFile(context, "gone_1");
    gone->addAttachmentsObject(goneAttachment);
    auto shared = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(context);
    shared->setComposeId(std::string("kept_1"));
    gone->addAttachmentsObject(shared);
    auto replaced = makeRecipient(context, "old@x");
    kept->addToObject(replaced);
    auto duplicate = makeFolder(account, "Inbox");
    auto inDuplicate = makeMessage(duplicate, "dup");
    auto dropped = ZPLocallyModifiedMessage::zp_createLocallyModifiedMessageInManagedObjectContext(context);
    account->addLocallyModifiedMessagesObject(dropped);
    ASSERT_TRUE(context->save());

    inbox->removeMessagesObject(gone);
    kept->removeToObject(replaced);
    account->removeFoldersObject(duplicate);
    account->removeLocallyModifiedMessagesObject(dropped);
    ASSERT_TRUE(context->save());
    // Within the run, detached records stay reachable by identifier.
    ASSERT_NE(context->existingObjectWithID(gone->objectID()), nullptr);

    const std::vector<store::ObjectID> reachable = {account->objectID(),
                                                    inbox->objectID(),
                                                    kept->objectID(),
                                                    placeholder->objectID(),
                                                    from->objectID(),
                                                    pending->objectID(),
                                                    contact->objectID(),
                                                    contactEmail->objectID(),
                                                    kept->sender()->objectID(),
                                                    kept->to()[0]->objectID(),
                                                    kept->cc()[0]->objectID(),
                                                    kept->bcc()[0]->objectID(),
                                                    kept->replyTo()[0]->objectID(),
                                                    kept->attachments()[0]->objectID()};
    const std::vector<store::ObjectID> detached = {
        gone->objectID(),     goneSender->objectID(), goneAttachment->objectID(), shared->objectID(),
        replaced->objectID(), duplicate->objectID(),  inDuplicate->objectID(),    dropped->objectID()};

    reopen();
    ASSERT_TRUE(mainContext());
    for (const auto& id : reachable) EXPECT_TRUE(exists(id)) << id.description();
    for (const auto& id : detached) EXPECT_FALSE(exists(id)) << id.description();
    EXPECT_TRUE(AttachmentLocalCache::localCacheExists(std::string("kept_1")));
    EXPECT_FALSE(AttachmentLocalCache::localCacheExists(std::string("gone_1")));
}

}  // namespace
}  // namespace pellam::test
