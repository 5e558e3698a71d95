// The records as stored: three-state attributes, the account's defaults and
// the relationships with their order.
#include <limits>

#include "DataModel/ZPDisposableEmail.h"
#include "DataModel/ZPLocallyModifiedMessage.h"
#include "RecordsTestSupport.h"
#include "platform/store/StoreTestValues.h"

namespace pellam::test {
namespace {

using Records = RecordsTest;

// Writes through the typed setters, saves, and reads back in a context that
// has never seen the record, so the values come from the file.
template <typename Record, typename T>
struct AttributeCase {
    // Member pointers, so one helper can drive any typed attribute. In value, nullopt stands for
    // an attribute with no value, apart from false, 0 or empty.
    void (Record::*set)(std::optional<T>);
    std::optional<T> (Record::*get)() const;
    std::optional<T> value;
};

// All cases are written and saved together, then read back one by one by id. The caller names
// Record and T, since the braced case lists give nothing to deduce them from.
template <typename Record, typename T>
void expectRoundTrip(RecordsTest& t, const char* entity, const std::vector<AttributeCase<Record, T>>& cases) {
    auto writer = t.mainContext();
    std::vector<store::ObjectID> ids;
    for (const auto& c : cases) {
        // A new record per case, so that cases using the same setter do not overwrite one another.
        auto inserted = writer->insert(entity);
        ASSERT_TRUE(inserted);
        auto record = recordCast<Record>(*inserted);
        ASSERT_TRUE(record);
        ((*record).*c.set)(c.value);
        // Taken before the save and used after it, so an id has to keep finding its record across
        // the save.
        ids.push_back(record->objectID());
    }
    ASSERT_TRUE(writer->save());

    auto reader =
        t.stack->zorvel_createManagedObjectContextWithConcurrencyType(store::ConcurrencyType::PrivateQueue);
    // Runs on the reader's own queue and waits, so the captured cases and ids outlive the block. A
    // failed ASSERT in it leaves the block, not the whole test.
    reader->performAndWait([&] {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            auto record = zorvel_safeObjectWithID<Record>(reader, ids[i]);
            ASSERT_TRUE(record);
            EXPECT_EQ(((*record).*cases[i].get)(), cases[i].value) << entity << " case " << i;
        }
    });
}

TEST_F(Records, NoValueNoAndZeroStayDistinctThroughTheStore) {
    expectRoundTrip<ZPMessage, bool>(
        *this, "Message",
        {{&ZPMessage::setLocallyDeleted, &ZPMessage::locallyDeleted, std::nullopt},
         {&ZPMessage::setLocallyDeleted, &ZPMessage::locallyDeleted, false},
         {&ZPMessage::setLocallyDeleted, &ZPMessage::locallyDeleted, true},
         {&ZPMessage::setMoved, &ZPMessage::moved, std::nullopt},
         {&ZPMessage::setMoved, &ZPMessage::moved, false}});
    // The count is signed: -3 has to come back as -3, not be clamped to 0.
    expectRoundTrip<ZPFolder, std::int64_t>(*this, "Folder",
                                            {{&ZPFolder::setUnread, &ZPFolder::unread, std::nullopt},
                                             {&ZPFolder::setUnread, &ZPFolder::unread, 0},
                                             {&ZPFolder::setUnread, &ZPFolder::unread, -3}});
    // The largest value, 18446744073709551615, does not fit a signed 64-bit integer, so this shows
    // that no bit of the flags is lost on the way.
    expectRoundTrip<ZPAccount, std::uint64_t>(
        *this, "Account",
        {{&ZPAccount::setFeatureFlags, &ZPAccount::featureFlags, std::nullopt},
         {&ZPAccount::setFeatureFlags, &ZPAccount::featureFlags, 0},
         {&ZPAccount::setFeatureFlags, &ZPAccount::featureFlags, std::numeric_limits<std::uint64_t>::max()}});
    // The fraction .25 is exact in binary, so comparing doubles for equality is sound here.
    expectRoundTrip<ZPMessage, double>(*this, "Message",
                                       {{&ZPMessage::setReceived, &ZPMessage::received, std::nullopt},
                                        {&ZPMessage::setReceived, &ZPMessage::received, 0.0},
                                        {&ZPMessage::setReceived, &ZPMessage::received, 1700000000.25}});
    // Empty text must not turn into no value, and "Zoë" checks that a letter outside ASCII
    // survives.
    expectRoundTrip<ZPRecipient, std::string>(*this, "Recipient",
                                              {{&ZPRecipient::setName, &ZPRecipient::name, std::nullopt},
                                               {&ZPRecipient::setName, &ZPRecipient::name, ""},
                                               {&ZPRecipient::setName, &ZPRecipient::name, "Zoë"}});
    // An empty blob stays apart from a missing one, and the leading 0 byte shows that the length
    // is kept rather than the bytes being read as terminated text.
    expectRoundTrip<ZPAttachment, Bytes>(
        *this, "Attachment",
        {{&ZPAttachment::setThumbnailBlob, &ZPAttachment::thumbnailBlob, std::nullopt},
         {&ZPAttachment::setThumbnailBlob, &ZPAttachment::thumbnailBlob, Bytes{}},
         {&ZPAttachment::setThumbnailBlob, &ZPAttachment::thumbnailBlob, Bytes{0, 255, 7}}});
    // The attribute named "data" is text, apart from the record's bytes.
    expectRoundTrip<ZPAttachment, std::string>(
        *this, "Attachment", {{&ZPAttachment::setData, &ZPAttachment::data, std::string("text")}});
}

TEST_F(Records, ClearingAFlagToNoValueIsStoredAsNoValue) {
    auto context = mainContext();
    auto account = makeAccount(context, "a@example.com");
    auto message = makeMessage(makeFolder(account, "Inbox"), "m1");
    // Saved as true first, so clearing it has to overwrite a stored value instead of leaving a
    // fresh one alone.
    message->setLocallyDeleted(true);
    ASSERT_TRUE(context->save());
    message->setLocallyDeleted(std::nullopt);  // restoring a message
    ASSERT_TRUE(context->save());

    auto reader =
        stack->zorvel_createManagedObjectContextWithConcurrencyType(store::ConcurrencyType::PrivateQueue);
    reader->performAndWait([&] {
        store::FetchRequest request("Message");
        // The condition is met by no value alone; a stored false would not match. Had the clearing
        // been saved as false, the message would stay hidden and the count below would be 0. The
        // path also goes through two relationships, folder and then account.
        request.predicate = *store::Predicate::parse("folder.account.email = %@ and locallyDeleted = nil",
                                                     {store::testvalues::s("a@example.com")});
        auto shown = reader->fetch(request);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->size(), 1u);
    });
}

TEST_F(Records, ANewAccountAsksNoConfirmationAndHasDebugLogsOn) {
    auto account = ZPAccount::zp_insertNewAccountInManagedObjectContext(mainContext());
    ASSERT_TRUE(account);
    EXPECT_EQ(account->confirmDelete(), false);
    EXPECT_EQ(account->confirmMarkAsSpam(), false);
    // The flag itself has no value, yet the logs read as enabled: missing counts as on, and an
    // explicit false is needed to turn them off.
    EXPECT_EQ(account->enableDebuggingLog(), std::nullopt);
    EXPECT_TRUE(account->getEnabledLogs());
    account->setEnableDebuggingLog(false);
    EXPECT_FALSE(account->getEnabledLogs());
}

TEST_F(Records, APlaceholderReadsNotRetrievedAndAFolderHasADisplayOrder) {
    auto context = mainContext();
    auto message = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
    auto folder = ZPFolder::zp_insertNewFolderInManagedObjectContext(context);
    // No setter was called, so this false is a default given on insert, distinct from no value.
    EXPECT_EQ(message->retrieved(), false);
    EXPECT_TRUE(folder->displayOrder().has_value());
}

TEST_F(Records, OrderedRecipientsAndAttachmentsKeepTheirOrderInTheStore) {
    auto context = mainContext();
    auto account = makeAccount(context, "a@example.com");
    auto message = makeMessage(makeFolder(account, "Inbox"), "m1");
    // Added in an order that is not alphabetical, so a store that sorted them would be noticed.
    for (const char* address : {"c@x", "a@x", "b@x"}) message->addToObject(makeRecipient(context, address));
    // Inserting at 0 moves the others back by one: c, a, b becomes first, c, a, b.
    message->insertObjectInToAtIndex(makeRecipient(context, "first@x"), 0);
    for (const char* name : {"z.pdf", "a.png"}) {
        auto attachment = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(context);
        attachment->setName(std::string(name));
        message->addAttachmentsObject(attachment);
    }
    ASSERT_TRUE(context->save());

    // A separate context, so the order is not simply the one the writer still holds in memory.
    auto reader =
        stack->zorvel_createManagedObjectContextWithConcurrencyType(store::ConcurrencyType::PrivateQueue);
    reader->performAndWait([&] {
        auto copy = zorvel_safeObjectWithID<ZPMessage>(reader, message->objectID());
        std::vector<std::string> to, names;
        for (const auto& r : copy->to()) to.push_back(r->email().value_or("?"));
        for (const auto& a : copy->attachments()) names.push_back(a->name().value_or("?"));
        EXPECT_EQ(to, (std::vector<std::string>{"first@x", "c@x", "a@x", "b@x"}));
        EXPECT_EQ(names, (std::vector<std::string>{"z.pdf", "a.png"}));
    });
}

TEST_F(Records, MovingAMessageTakesItOutOfItsFormerFolder) {
    auto context = mainContext();
    auto account = makeAccount(context, "a@example.com");
    auto inbox = makeFolder(account, "Inbox");
    auto trash = makeFolder(account, "Trash");
    auto message = makeMessage(inbox, "m1");
    // The message is not removed from the Inbox first. It has one folder, so adding it here
    // changes that folder and the Inbox's set follows, without a save.
    trash->addMessagesObject(message);
    EXPECT_TRUE(inbox->messages().empty());
    ASSERT_EQ(trash->messages().size(), 1u);
    EXPECT_EQ(message->folder(), trash);
}

TEST_F(Records, OneAddressAsSenderOfTwoMessagesIsTwoRecipientRecords) {
    auto context = mainContext();
    auto folder = makeFolder(makeAccount(context, "a@example.com"), "Inbox");
    auto first = makeMessage(folder, "m1");
    auto second = makeMessage(folder, "m2");
    first->setSender(makeRecipient(context, "s@x"));
    // The same address makes a second record. A recipient points back to a single message as its
    // sender, so a shared record could not belong to both.
    second->setSender(makeRecipient(context, "s@x"));
    ASSERT_TRUE(first->sender() && second->sender());
    EXPECT_NE(first->sender()->objectID(), second->sender()->objectID());
    // The first message still owns its sender after the second one got its own.
    EXPECT_EQ(first->sender()->sender(), first);
}

TEST_F(Records, EveryKindOfRecordIsMadeAsItsClass) {
    auto context = mainContext();
    auto account = makeAccount(context, "a@example.com");
    auto lmm = ZPLocallyModifiedMessage::zp_createLocallyModifiedMessageInManagedObjectContext(context);
    auto from = ZPDisposableEmail::zp_insertNewDisposableEmailInManagedObjectContext(context);
    ASSERT_TRUE(lmm && from);
    account->addLocallyModifiedMessagesObject(lmm);
    account->addDisposableEmailsObject(from);
    // Either pointer is null if its record was not made as the expected class, so both are checked
    // before use.
    auto [contact, address] = makeContact(account);
    ASSERT_TRUE(contact && address);
    // Only the account's side was set above; these read the opposite side, which has to be filled
    // in along with it.
    EXPECT_EQ(lmm->account(), account);
    EXPECT_EQ(from->account(), account);
    EXPECT_EQ(address->contact(), contact);
    EXPECT_EQ(contact->account(), account);
}

}  // namespace
}  // namespace pellam::test
