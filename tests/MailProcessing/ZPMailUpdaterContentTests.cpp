// Full-message content and the updates the engine makes to local messages.
#include "DataModel/ContextAccess.h"
#include "MailProcessing/ZPAttachmentFetcher.h"
#include "MailUpdaterTestSupport.h"
#include "support/DiskFaults.h"

namespace pellam::test {
namespace {

using mailprocessing::ZPAttachmentFetcher;

// Each recipient becomes "email/name", with "-" for a field that is unset, so one string
// comparison covers both fields and the order. A recipient with only a name reads "-/Only name".
std::vector<std::string> emailsOf(const std::vector<std::shared_ptr<ZPRecipient>>& recipients) {
    std::vector<std::string> out;
    for (const auto& r : recipients) out.push_back(r->email().value_or("-") + "/" + r->name().value_or("-"));
    return out;
}

// The ids keep the order of attachments(), and an attachment without a compose id still takes a
// place as "-", so comparing the lists also checks position and count.
std::vector<std::string> composeIdsOf(const std::shared_ptr<ZPMessage>& m) {
    std::vector<std::string> out;
    for (const auto& a : m->attachments()) out.push_back(a->composeId().value_or("-"));
    return out;
}

// Each test of this fixture starts from a retrieved message that was already filled from the full
// container and saved. What a test applies is therefore a second update on top of existing
// content.
class MessageContent : public MailUpdaterTest {
  protected:
    MessageContent() {
        message = makeMessage(inbox, "m1");
        // The container is declared further down, but member initializers run before the
        // constructor body, so it is complete here. EXPECT is used because the fatal ASSERT macros
        // cannot be used in a constructor.
        EXPECT_TRUE(ZPMailUpdater::updateMessage(message, full).ok());
        save();
    }

    // The container mixes good and bad entries on purpose. Of four "attach" entries only parts 2
    // and 4 are objects with an "origLink"; of four "to" entries only two carry an email or a
    // name. Tests below rely on these counts: 2 attachments, 2 to, 1 cc. The innermost extra brace
    // level makes a list of objects rather than a single object.
    const json full = {
        {"mid", "m1"},
        {"content-type", "text/html"},
        {"body", "<p>Hi</p>"},
        {"attach",
         {{{"pid", "2"},
           {"name", "a.png"},
           {"origLink", "/dl/2"},
           {"size", 2048},
           {"type", "image"},
           {"subtype", "png"},
           {"thumbLink", "http://t/2?x=1"}},
          {{"pid", "3"}, {"name", "no link"}},
          "not an object",
          {{"pid", "4"}, {"origLink", "/dl/4"}, {"subtype", "pdf"}}}},
        {"header",
         {{"subject", "Re: plans"},
          {"to", {{{"email", "a@x"}, {"name", "A"}}, {{"name", "Only name"}}, {{"other", 1}}, 5}},
          {"cc", {{{"email", "c@x"}}}},
          {"bcc", {{{"email", "b@x"}}}},
          {"replyto", {{{"email", "r@x"}}}},
          {"from", {{{"email", "ignored@x"}}}}}}};
    std::shared_ptr<ZPMessage> message;
};

TEST_F(MessageContent, ContainerFillsBodyRecipientsAndAttachments) {
    EXPECT_EQ(message->bodyContentType(), "text/html");
    EXPECT_EQ(message->body(), "<p>Hi</p>");
    EXPECT_EQ(message->subject(), "Re: plans");
    // An email or a name is enough to make a recipient. The entry with neither and the bare number
    // 5 are dropped without failing the update.
    EXPECT_EQ(emailsOf(message->to()), (std::vector<std::string>{"a@x/A", "-/Only name"}));
    EXPECT_EQ(emailsOf(message->cc()), (std::vector<std::string>{"c@x/-"}));
    EXPECT_EQ(emailsOf(message->bcc()), (std::vector<std::string>{"b@x/-"}));
    EXPECT_EQ(emailsOf(message->replyTo()), (std::vector<std::string>{"r@x/-"}));
    EXPECT_EQ(message->sender(), nullptr);  // never taken from the header
    auto attachments = message->attachments();
    ASSERT_EQ(attachments.size(), 2u);  // without "origLink", or not an object: skipped
    EXPECT_EQ(attachments[0]->partId(), "2");
    EXPECT_EQ(attachments[0]->name(), "a.png");
    EXPECT_EQ(attachments[0]->downloadUri(), "/dl/2");
    EXPECT_EQ(attachments[0]->size(), 2048);
    // The MIME type is joined from two members, "image" and "png", with a slash between them.
    EXPECT_EQ(attachments[0]->mimeType(), "image/png");
    EXPECT_EQ(attachments[0]->thumbnailUrl(), "http://t/2?x=1");
    EXPECT_EQ(attachments[1]->partId(), "4");
    EXPECT_EQ(attachments[1]->mimeType(), std::nullopt);  // no "type"
}

// A missing member does not mean the same at both levels. At the top level, a missing "attach",
// "header" or "body" leaves the old value. Inside a header that is an object, a missing list
// empties that list, while a list of the wrong kind leaves the old one.
TEST_F(MessageContent, PresentMembersReplaceMissingOnesEmptyOrKeep) {
    // The three numbers are the sizes expected after the container is applied over the full one,
    // which gives 2, 2 and 1. In the second case "attach" is absent, so 2 stay; "to" is replaced
    // by one entry; "cc" is absent from the header, so it drops to 0.
    struct Case {
        const char* name;
        json container;
        std::size_t attachments, to, cc;
    };
    const Case cases[] = {
        {"attach [] empties the attachments", {{"attach", json::array()}}, 0, 2, 1},
        {"no attach keeps them; a header without cc empties cc",
         {{"header", {{"to", {{{"email", "n@x"}}}}}}},
         2,
         1,
         0},
        {"a header that is no object changes no recipient", {{"header", "text"}}, 2, 2, 1},
        {"a member of the wrong kind is skipped",
         {{"attach", "text"}, {"header", {{"to", 5}, {"cc", {{{"email", "c2@x"}}}}}}},
         2,
         2,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Applying the full container again undoes the previous case, so the cases do not depend
        // on their order. It also shows that lists are replaced and not appended to, since the
        // sizes would otherwise grow with each round.
        EXPECT_TRUE(ZPMailUpdater::updateMessage(message, full).ok());
        EXPECT_TRUE(ZPMailUpdater::updateMessage(message, c.container).ok());
        EXPECT_EQ(message->attachments().size(), c.attachments);
        EXPECT_EQ(message->to().size(), c.to);
        EXPECT_EQ(message->cc().size(), c.cc);
        EXPECT_EQ(message->body(), "<p>Hi</p>");  // no "body": unchanged
    }
}

// The link alone decides whether an attachment is created. Any other member of the wrong type
// leaves just its own property unset, and the update still reports success.
TEST_F(MessageContent, WrongTypedAttachmentMembersAreSkipped) {
    // The capture has to exist before the update runs, because the log lines checked at the end
    // are written during it.
    LogCapture log;
    EXPECT_TRUE(ZPMailUpdater::updateMessage(message, {{"attach",
                                                        {{{"pid", 7},
                                                          {"origLink", "/dl/7"},
                                                          {"name", json::array()},
                                                          {"size", "big"},
                                                          {"type", 3},
                                                          {"thumbLink", false}}}}})
                    .ok());
    ASSERT_EQ(message->attachments().size(), 1u);
    auto a = message->attachments()[0];
    EXPECT_EQ(a->partId(), std::nullopt);
    EXPECT_EQ(a->downloadUri(), "/dl/7");
    EXPECT_EQ(a->name(), std::nullopt);
    EXPECT_EQ(a->size(), std::nullopt);
    EXPECT_EQ(a->mimeType(), std::nullopt);
    EXPECT_EQ(a->thumbnailUrl(), std::nullopt);
    // The log names the record's property, partId, and not the key "pid" of the container.
    EXPECT_NE(log.text().find("Skip updating NSManagedObject's NSString property: partId"),
              std::string::npos);
    EXPECT_NE(log.text().find("Skip updating NSManagedObject's NSNumber property: size"), std::string::npos);
}

// Entries are matched by "mid" to messages already in the folder and applied in array order, so
// the later of two entries for m1 wins. Entries that match nothing or are malformed are passed
// over, and the call still succeeds.
TEST_F(MessageContent, GetMessageReplyFillsOnlyRetrievedMessagesOfTheFolder) {
    auto placeholder = makeMessage(inbox, "p1", /*retrieved=*/false);
    save();
    EXPECT_TRUE(ZPMailUpdater::updateMessages(json::array({{{"mid", "m1"}, {"body", "first"}},
                                                           {{"mid", "m1"}, {"body", "second"}},
                                                           {{"mid", "p1"}, {"body", "x"}},
                                                           {{"mid", "unknown"}, {"body", "x"}},
                                                           {{"body", "no mid"}},
                                                           "not an object"}),
                                              account, inbox)
                    .ok());
    EXPECT_EQ(message->body(), "second");
    EXPECT_EQ(placeholder->body(), std::nullopt);
    // The two are m1 and the placeholder; the entry with an unknown mid did not create a message.
    EXPECT_EQ(inbox->messages().size(), 2u);
}

// A row can carry a whole message container in its cell at index 11, and the new message gets its
// body and attachments from it in the same insert.
TEST_F(MessageContent, MessageCellOfANewRowIsApplied) {
    json row = messageRow("m2");
    row[11] = {{"body", "from the row"}, {"attach", {{{"pid", "1"}, {"origLink", "/1"}}}}};
    EXPECT_TRUE(
        ZPMailUpdater::insertMessages(json::array({row}), account, inbox, kMessageMeta, kFlagBits).ok());
    auto m2 = inbox->zp_messageWithID("m2");
    ASSERT_TRUE(m2);
    EXPECT_EQ(m2->body(), "from the row");
    EXPECT_EQ(m2->attachments().size(), 1u);
}

// The calls under test are given a folder name, or no folder at all, so the target folders have to
// exist in the account beforehand. The constructor leaves them unsaved.
class LocalUpdates : public MailUpdaterTest {
  protected:
    LocalUpdates() {
        trash = makeFolder(account, "Trash");
        sent = makeFolder(account, "Sent");
        outbox = makeFolder(account, "zp__Outbox");
    }
    std::shared_ptr<ZPFolder> trash, sent, outbox;
};

TEST_F(LocalUpdates, MoveChangesFolderAndFidOnlyToAFolderOfTheAccount) {
    auto m = makeMessage(inbox, "m1");
    // This also saves the folders made by the fixture. Without it the context would have changes
    // from the start, and the hasChanges() checks below would fail.
    save();
    ZPMailUpdater::moveMessage(m, "Inbox");
    // Moving to the folder the message is already in must not even mark the record as changed, so
    // no needless save follows.
    EXPECT_FALSE(context->hasChanges());
    ZPMailUpdater::moveMessage(m, "Nowhere");
    EXPECT_EQ(m->folder(), inbox);
    EXPECT_FALSE(context->hasChanges());
    // The folder relation and the fid string hold the same fact twice and have to change together.
    // The old folder's list follows as well.
    ZPMailUpdater::moveMessage(m, "Trash");
    EXPECT_EQ(m->folder(), trash);
    EXPECT_EQ(m->fid(), "Trash");
    EXPECT_EQ(midsIn(inbox), std::vector<std::string>{});
}

TEST_F(LocalUpdates, SentMessageBecomesRetrievedSentAndGoesToSent) {
    auto m = makeMessage(outbox, "local", /*retrieved=*/false);
    // Both flags start out false, so the checks below can only pass if the call sets them.
    m->setSent(false);
    ZPMailUpdater::updateSentMessage(m);
    EXPECT_EQ(m->retrieved(), true);
    EXPECT_EQ(m->sent(), true);
    EXPECT_EQ(m->folder(), sent);
    EXPECT_EQ(m->fid(), "Sent");
}

// The draft starts with three saved attachments, each with a cached file whose content is its own
// compose id. Tests can then follow the records and the files separately.
class ComposedMessage : public LocalUpdates {
  protected:
    ComposedMessage() {
        draft = makeMessage(outbox, "d1", /*retrieved=*/false);
        draft->setAttachment(true);
        for (const char* id : {"one_100", "two_200", "three_300"}) {
            auto a = ZPAttachmentFetcher::newAttachmentForMessage(draft, id, std::string(id) + ".txt");
            EXPECT_TRUE(a->cacheDataLocally(bytes(id)));
        }
        save();
    }
    static Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
    // The data may be left empty for an item whose compose id the draft already has, as its file
    // is in the cache already.
    static ZPAttachmentInCompose item(const std::string& name, const std::string& data = "") {
        return ZPAttachmentInCompose::attachmentWithFilename(name, "", bytes(data));
    }
    // The compose id is also the name of the cached file, which ties a record to its data on disk.
    static bool cached(const std::string& composeId) {
        return std::filesystem::exists(ZPAttachment::attachmentCacheDirectoryPath() / composeId);
    }
    std::shared_ptr<ZPMessage> draft;
};

// The keys of the map are compared with the draft's compose ids: a match keeps the record, a draft
// id without a key is deleted along with its file, and a key without a record becomes a new
// attachment.
TEST_F(ComposedMessage, KeepsListedAttachmentsDeletesOthersAndAppendsNewOnesOldestFirst) {
    // Both records are fetched before the update, because afterwards index 0 holds the kept
    // attachment and the former first one is no longer in the list.
    auto second = draft->attachments()[1];
    auto first = draft->attachments()[0];
    auto to = {makeRecipient(context, "to@x")};
    ZPMailUpdater::updateMessage(draft, to, {}, {makeRecipient(context, "bcc@x")}, "Subject", "Body",
                                 {{"two_200", item("two.txt")},
                                  {"new_900", item("late.txt", "late")},
                                  {"new_400", item("early.txt", "early")}});
    // The kept attachment leads although the map sorts "two_200" after both new keys. The new ones
    // follow with 400 before 900, the reverse of how they are written above.
    EXPECT_EQ(composeIdsOf(draft), (std::vector<std::string>{"two_200", "new_400", "new_900"}));
    // This compares pointers: the kept attachment is the same record, not a new one with the same
    // id.
    EXPECT_EQ(draft->attachments()[0], second);
    // A deleted record may be reported as deleted or, once the deletion is saved, as no longer
    // valid, so either is accepted.
    EXPECT_TRUE(first->isDeleted() || !first->isValid());
    EXPECT_FALSE(cached("one_100"));
    EXPECT_TRUE(cached("two_200"));
    EXPECT_FALSE(cached("three_300"));
    EXPECT_EQ(draft->attachments()[1]->dataCachedLocally(), bytes("early"));
    EXPECT_EQ(draft->attachments()[1]->name(), "early.txt");
    // An added file has its size, as in a new message (the tiles show it).
    EXPECT_EQ(draft->attachments()[1]->size(), 5);
    EXPECT_EQ(draft->attachments()[2]->size(), 4);
    EXPECT_EQ(draft->attachment(), true);
    EXPECT_EQ(emailsOf(draft->to()), (std::vector<std::string>{"to@x/-"}));
    EXPECT_TRUE(draft->cc().empty());
    EXPECT_EQ(emailsOf(draft->bcc()), (std::vector<std::string>{"bcc@x/-"}));
    EXPECT_EQ(draft->subject(), "Subject");
    EXPECT_EQ(draft->body(), "Body");
    EXPECT_GT(draft->received().value_or(0), 1.7e9);
    EXPECT_FALSE(context->hasChanges());  // it saves
}

// An empty map takes a different path from a partial one: the files go and the relation is
// emptied, but the attachment records themselves are not deleted.
TEST_F(ComposedMessage, NoAttachmentDataEmptiesTheRelationAndTheFilesButKeepsRecords) {
    auto kept = draft->attachments();
    ZPMailUpdater::updateMessage(draft, {}, {}, {}, "S", "B", {});
    EXPECT_TRUE(draft->attachments().empty());
    EXPECT_EQ(draft->attachment(), false);
    for (const char* id : {"one_100", "two_200", "three_300"}) EXPECT_FALSE(cached(id)) << id;
    for (const auto& a : kept) EXPECT_FALSE(a->isDeleted());
    EXPECT_FALSE(context->hasChanges());
}

// Made before the fixture's store opens, so the store goes through the
// failing disk.
struct FailingDiskInstalled {
    FailingDiskInstalled() { DiskFaults::install(); }
};

// Base classes are constructed in the order listed, so the disk hook is in place before the
// fixture opens its store. Swapping the two bases would open the store on the ordinary disk.
class ComposedMessageOnAFailingDisk : private FailingDiskInstalled, public ComposedMessage {
  protected:
    // The compose ids of the draft's attachments as the store file holds them.
    std::vector<std::string> storedComposeIds() {
        // A separate context is needed because the draft's own context would show its pending
        // changes instead of what was saved.
        auto reader =
            stack->zorvel_createManagedObjectContextWithConcurrencyType(store::ConcurrencyType::PrivateQueue);
        std::vector<std::string> ids;
        reader->performAndWait([&] {
            if (auto m = recordCast<ZPMessage>(reader->existingObjectWithID(draft->objectID())))
                ids = composeIdsOf(m);
        });
        return ids;
    }
};

// Files may be removed only once the save has succeeded. Removing them first would leave stored
// records pointing at missing files whenever the save fails.
TEST_F(ComposedMessageOnAFailingDisk, ARefusedSaveKeepsTheFilesItsRecordsStillName) {
    const std::vector<std::string> all = {"one_100", "two_200", "three_300"};
    struct Case {
        const char* what;
        std::map<std::string, ZPAttachmentInCompose> data;
    };
    // One case deletes records and the other only empties the relation, so both ways of dropping
    // attachments are tried against a failing save.
    const Case cases[] = {
        {"two of three dropped", {{"two_200", item("two.txt")}}},
        {"no attachment data", {}},
    };
    ASSERT_EQ(storedComposeIds(), all);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            DiskFaultScope scope;
            DiskFaults::fillStore();
            ZPMailUpdater::updateMessage(draft, {}, {}, {}, "S", "B", c.data);
            // Without this check the test could pass for the wrong reason: if no save were
            // attempted, the store and the files would be unchanged too.
            ASSERT_GT(DiskFaults::storeFailures(), 0) << "the save never reached the disk";
        }
        EXPECT_EQ(storedComposeIds(), all);
        for (const auto& id : all)
            EXPECT_TRUE(cached(id)) << id << ": the store still names a file that is gone";
        // The attempt is given up, as the saver gives it up.
        context->rollback();
    }
    // On a sound disk the files of the dropped attachments go with the save.
    ZPMailUpdater::updateMessage(draft, {}, {}, {}, "S", "B", cases[0].data);
    EXPECT_EQ(storedComposeIds(), std::vector<std::string>{"two_200"});
    // Only the file of the one listed attachment may remain, so "one_100" and "three_300" must be
    // gone and "two_200" must still exist.
    for (const auto& id : all) EXPECT_EQ(cached(id), id == "two_200") << id;
}

TEST_F(ComposedMessage, UploadAndComposeIDsAreWrittenInTheGivenContext) {
    auto attachment = draft->attachments()[0];
    auto other = sharedContext();
    // The attachment is passed by object id, which lets the other context look up its own copy of
    // the record.
    ZPMailUpdater::updateUploadedAttachmentObjectID(attachment->objectID(), "up-1", other);
    other->performAndWait([&] {
        auto seen = recordCast<ZPAttachment>(other->existingObjectWithID(attachment->objectID()));
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->uploadId(), "up-1");
    });
    EXPECT_EQ(attachment->uploadId(), std::nullopt);  // not saved, not seen here

    // The compose id goes through the calling thread's context: the shared
    // one on a background thread.
    ZPStoreStack::installSharedStack(stack);
    // The join keeps the shared stack installed until the update is done, and makes the result
    // ready to read below.
    std::thread([&] { ZPMailUpdater::updateAttachmentObjectID(attachment->objectID(), "renamed_5"); }).join();
    // The shared stack is global state, so it is cleared before the test ends and does not carry
    // this fixture's store into later tests.
    ZPStoreStack::resetSharedStack();
    other->performAndWait([&] {
        auto seen = recordCast<ZPAttachment>(other->existingObjectWithID(attachment->objectID()));
        EXPECT_EQ(seen->composeId(), "renamed_5");
    });
    // The rename is visible only in the shared context; the record in this one keeps its old id.
    EXPECT_EQ(attachment->composeId(), "one_100");
}

}  // namespace
}  // namespace pellam::test
