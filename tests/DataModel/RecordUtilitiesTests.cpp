// The shared utilities reached through the records: participant texts read
// from a stored message and an attachment's local copy.
#include "DataModel/RecordTextFormatting.h"
#include "DataModel/RecordsEnvironment.h"
#include "RecordsTestSupport.h"

namespace pellam::test {
namespace {

class UserEnvironment : public RecordsEnvironment {
  public:
    std::optional<std::string> currentUserID() override { return "Me@x.com"; }
};

class RecordUtilities : public RecordsTest {
  protected:
    RecordUtilities() { setRecordsEnvironment(std::make_shared<UserEnvironment>()); }
    // Uninstalls the environment so that it does not reach the next test.
    ~RecordUtilities() override { setRecordsEnvironment(nullptr); }
};

TEST_F(RecordUtilities, ParticipantTextsReadTheMessagesFolderAndRoles) {
    auto context = mainContext();
    auto account = makeAccount(context, "me@x.com");
    auto sent = makeMessage(makeFolder(account, "Sent"), "s1");
    sent->setSender(makeRecipient(context, "me@x.com"));
    sent->addToObject(makeRecipient(context, "a@x", "Ann"));
    sent->addCcObject(makeRecipient(context, "b@x"));
    // In the Sent folder the text names the recipients: the first by name, the others as a number.
    // Ann and b@x make "Ann and 1 more".
    EXPECT_EQ(senderTextOfMessage(*sent), "Ann and 1 more");

    auto received = makeMessage(makeFolder(account, "Inbox"), "r1");
    received->setSender(makeRecipient(context, "me@x.com"));
    received->addToObject(makeRecipient(context, "me@x.com"));
    // In the Inbox the sender is shown, by address as no name is stored.
    EXPECT_EQ(senderTextOfMessage(*received), "me@x.com");
    // Both sides are the user and read "me". The space at the end is part of the text.
    EXPECT_EQ(recipientsStringForMessage(*received), "From me to me ");
}

TEST_F(RecordUtilities, AnAttachmentsLocalCopyIsNamedByItsComposeId) {
    auto context = mainContext();
    auto attachment = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(context);
    const Bytes bytes{'p', 'd', 'f'};
    EXPECT_FALSE(attachment->localCacheExists());
    // The compose id is the file's name, so without one there is nowhere to write.
    EXPECT_FALSE(attachment->cacheDataLocally(bytes));  // no compose id yet

    attachment->setComposeId(std::string("report_1700000000.5"));
    ASSERT_TRUE(attachment->cacheDataLocally(bytes));
    EXPECT_TRUE(attachment->localCacheExists());
    EXPECT_EQ(attachment->dataCachedLocally(), bytes);
    EXPECT_EQ(attachment->fileURLOfLocalCache(),
              ZPAttachment::attachmentCacheDirectoryPath() / "report_1700000000.5");
    // Another record with the same compose id sees the same file.
    auto copy = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(context);
    copy->setComposeId(std::string("report_1700000000.5"));
    EXPECT_EQ(copy->dataCachedLocally(), bytes);

    EXPECT_TRUE(attachment->deleteLocallyCachedFile());
    // The file is shared by name, so deleting it through one record removes it for the other.
    EXPECT_FALSE(copy->localCacheExists());

    // An empty id names no file, just like a missing one.
    attachment->setComposeId(std::string(""));
    EXPECT_FALSE(attachment->localCacheExists());
    // An id that would lead out of the cache directory is refused, and the check below confirms
    // nothing was written beside it.
    attachment->setComposeId(std::string("../escape"));
    EXPECT_FALSE(attachment->cacheDataLocally(bytes));
    EXPECT_FALSE(
        std::filesystem::exists(ZPAttachment::attachmentCacheDirectoryPath().parent_path() / "escape"));
}

}  // namespace
}  // namespace pellam::test
