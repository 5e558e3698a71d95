// Look-ups, removal and the small forms of the records. Every query must
// answer with records of the account it was asked for and no other.

#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPDisposableEmail.h"
#include "RecordsTestSupport.h"
#include "platform/foundation/Bundle.h"
#include "support/LogCapture.h"

namespace pellam::test {
namespace {

// Its answers are plain public fields, so a test that holds the object can change user or pad
// after it is installed. It starts with no user and not as a pad.
class FixedEnvironment : public RecordsEnvironment {
  public:
    std::optional<std::string> user;
    bool pad = false;
    std::optional<std::string> currentUserID() override { return user; }
    bool isPadIdiom() override { return pad; }
};

class Queries : public RecordsTest {
  protected:
    // The body runs once the base has opened the store and the member declared below exists, so a
    // live object is handed over.
    Queries() { setRecordsEnvironment(environment); }
    // Takes the environment out again before the members and the base's store are destroyed, so
    // the next test does not find this one's answers.
    ~Queries() override { setRecordsEnvironment(nullptr); }

    // Shared with the installed environment: a test writes through this pointer and the code under
    // test reads the new value.
    std::shared_ptr<FixedEnvironment> environment = std::make_shared<FixedEnvironment>();
};

// Sorted so that a comparison does not depend on the order the query gives. A message without a
// mid shows up as "?" instead of vanishing from the list.
std::vector<std::string> midsOf(const std::vector<std::shared_ptr<ZPMessage>>& messages) {
    std::vector<std::string> mids;
    for (const auto& m : messages) mids.push_back(m->mid().value_or("?"));
    std::sort(mids.begin(), mids.end());
    return mids;
}

// The ids alone cannot tell the accounts apart here, so a leak shows in the account pointer or in
// the subject, which holds the owner's address.
TEST_F(Queries, EveryLookUpStaysWithinItsAccount) {
    auto context = mainContext();
    // Two accounts with the same folder ids, message ids and senders; the
    // second account's records carry a subject that marks them.
    std::map<std::string, std::shared_ptr<ZPFolder>> inbox;
    for (const char* email : {"mine@example.com", "other@example.com"}) {
        auto account = makeAccount(context, email);
        auto folder = makeFolder(account, "Inbox");
        makeFolder(account, "Sent");
        for (const char* mid : {"m1", "m2"}) {
            auto message = makeMessage(folder, mid);
            message->setSubject(std::string(email));
            message->setSender(makeRecipient(context, "s@x"));
        }
        // The Inbox is enough to keep, as the account is reached through it.
        inbox[email] = folder;
    }
    // Saved first, so these look-ups run over stored rows; the next test covers unsaved ones.
    ASSERT_TRUE(context->save());
    auto mine = inbox["mine@example.com"];
    auto account = mine->account();

    auto folder = account->zp_folderWithID("Inbox");
    ASSERT_TRUE(folder);
    // Both accounts have an "Inbox", so a record that is not null proves little until its owner is
    // compared.
    EXPECT_EQ(folder->account(), account);

    auto folders = account->zp_foldersWithIDs({"Inbox", "Sent"});
    ASSERT_TRUE(folders);
    // Four stored folders match these two ids, two in each account; a query not bound to the
    // account would give 4.
    EXPECT_EQ(folders->size(), 2u);
    for (const auto& f : *folders) EXPECT_EQ(f->account(), account);

    auto byID = mine->zp_messageWithID("m1");
    ASSERT_TRUE(byID);
    EXPECT_EQ(byID->subject(), "mine@example.com");

    auto bySender = mine->zp_messagesWithSender("s@x");
    // Four messages have a sender "s@x". The exact list of two also catches a duplicate, which
    // would make it longer.
    EXPECT_EQ(midsOf(bySender), (std::vector<std::string>{"m1", "m2"}));
    for (const auto& m : bySender) EXPECT_EQ(m->subject(), "mine@example.com");

    // "m3" exists in neither account. An unknown id is left out of the map, not mapped to null,
    // hence 2 entries for 3 ids.
    auto grouped = mine->zp_messagesWithIDsByID({"m1", "m2", "m3"});
    ASSERT_TRUE(grouped);
    ASSERT_EQ(grouped->size(), 2u);
    for (const auto& [mid, m] : *grouped) EXPECT_EQ(m->subject(), "mine@example.com") << mid;
}

// Nothing is saved in this test, so the look-ups have to see the context's pending records and
// still apply their conditions to them.
TEST_F(Queries, MessageLookUpsSkipPlaceholdersAndOtherFolders) {
    auto context = mainContext();
    auto account = makeAccount(context, "a@example.com");
    auto inbox = makeFolder(account, "Inbox");
    auto sent = makeFolder(account, "Sent");
    makeMessage(inbox, "placeholder", false);
    makeMessage(sent, "elsewhere");
    // Unsaved records take part as well.
    EXPECT_EQ(inbox->zp_messageWithID("placeholder"), nullptr);
    // This message is retrieved, so its folder is the one thing that keeps it out.
    EXPECT_EQ(inbox->zp_messageWithID("elsewhere"), nullptr);
    // No match gives an empty map, not a missing one; the dereference relies on that.
    EXPECT_TRUE(inbox->zp_messagesWithIDsByID({"placeholder", "elsewhere"})->empty());
    // The counter-check: the same id is found from its own folder, so the nulls above are not just
    // unsaved records going unseen.
    EXPECT_NE(sent->zp_messageWithID("elsewhere"), nullptr);
}

// Upper and lower case count as different, although the two addresses here differ in a single
// letter.
TEST_F(Queries, SenderMatchIsExact) {
    auto context = mainContext();
    auto inbox = makeFolder(makeAccount(context, "a@example.com"), "Inbox");
    makeMessage(inbox, "m1")->setSender(makeRecipient(context, "Bob@x"));
    EXPECT_TRUE(inbox->zp_messagesWithSender("bob@x").empty());
    EXPECT_EQ(inbox->zp_messagesWithSender("Bob@x").size(), 1u);
}

TEST_F(Queries, MissingFolderIsNullAndLogged) {
    // Has to exist before the look-up, since the line is written during that call.
    LogCapture log;
    auto account = makeAccount(mainContext(), "a@example.com");
    EXPECT_EQ(account->zp_folderWithID("Nope"), nullptr);
    EXPECT_NE(log.text().find("info No folder in the store has fid: Nope"), std::string::npos) << log.text();
    // Asking for several ids reports a miss differently from asking for one: an empty collection
    // instead of null.
    EXPECT_TRUE(account->zp_foldersWithIDs({"Nope"})->empty());
}

TEST_F(Queries, AccountFetchIsExactAndTakesTheFirstOfSeveral) {
    auto context = mainContext();
    makeAccount(context, "a@example.com");
    ASSERT_TRUE(context->save());
    {
        LogCapture log;
        // The stored address starts with a small "a", so the capital one finds nothing and the
        // miss is logged as a warning.
        EXPECT_EQ(ZPAccount::zp_fetchAccountWithEmailAddress("A@example.com", context), nullptr);
        EXPECT_NE(log.text().find("warning Account matching email address: A@example.com does not exist"),
                  std::string::npos)
            << log.text();
    }
    // A second account with the same address can be inserted and saved, so the fetch has to cope
    // with duplicates.
    makeAccount(context, "a@example.com");
    ASSERT_TRUE(context->save());
    LogCapture log;
    // From a background thread: the fetch runs inside the (main-queue)
    // context, so the main loop runs it.
    std::shared_ptr<ZPAccount> found;
    // Atomic because the caller thread writes it while the main thread polls it.
    std::atomic<bool> done = false;
    std::thread caller([&] {
        found = ZPAccount::zp_fetchAccountWithEmailAddress("a@example.com", context);
        done = true;
    });
    // The main loop has to turn before the join: joining at once would block the very thread the
    // fetch is waiting for.
    EXPECT_TRUE(runMainUntil([&] { return done.load(); }));
    caller.join();
    // Read after the join, so the caller's write to the pointer is complete.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->email(), "a@example.com");
    EXPECT_NE(log.text().find("error Expected 0 or 1 accounts matching email address a@example.com, however, "
                              "there are 2"),
              std::string::npos)
        << log.text();
}

TEST_F(Queries, RemovalDetachesWithoutDeleting) {
    auto context = mainContext();
    auto account = makeAccount(context, "a@example.com");
    auto message = makeMessage(makeFolder(account, "Inbox"), "m1");
    auto from = ZPDisposableEmail::zp_insertNewDisposableEmailInManagedObjectContext(context);
    account->addDisposableEmailsObject(from);
    // Saved while still attached, so the removal has stored relationships to undo.
    ASSERT_TRUE(context->save());

    account->zp_removeAllMessages();
    account->zp_removeAllDisposableEmails();
    ASSERT_TRUE(context->save());
    // The relationship is checked from both ends: the folder and account list nothing, and the
    // message and address point to no owner.
    EXPECT_TRUE(account->zp_folderWithID("Inbox")->messages().empty());
    EXPECT_TRUE(account->disposableEmails().empty());
    EXPECT_EQ(message->folder(), nullptr);
    EXPECT_EQ(from->account(), nullptr);
    // Still there, found by identifier.
    EXPECT_NE(context->existingObjectWithID(message->objectID()), nullptr);
    EXPECT_NE(context->existingObjectWithID(from->objectID()), nullptr);
}

TEST_F(Queries, MessagesByIDInFolderCoverEveryGrade) {
    auto context = mainContext();
    auto account = makeAccount(context, "a@example.com");
    auto inbox = makeFolder(account, "Inbox");
    makeMessage(inbox, "placeholder", false);
    makeMessage(inbox, "full");
    auto byID = account->zp_messagesByIDInFolder(inbox);
    // The placeholder counts here, unlike in the folder's own look-ups by id, which skip messages
    // not yet retrieved.
    EXPECT_EQ(byID.size(), 2u);
    EXPECT_TRUE(byID.count("placeholder"));
    EXPECT_EQ(account->zp_foldersByID().at("Inbox"), inbox);
}

// Needs no store, so it is a plain test without the fixture.
TEST(InvalidMid, OnlyMissingNonTextOrInvalidIsInvalid) {
    struct Case {
        store::Value value;
        bool invalid;
    } cases[] = {
        {store::NoValue{}, true},         {std::int64_t{42}, true}, {std::string("invalid"), true},
        {std::string("invalid2"), false}, {std::string(""), false}, {std::string("1_234"), false},
    };
    // The whole text has to equal "invalid": "invalid2" passes as a usable id, and so does the
    // empty text. The number 42 fails for not being text.
    for (const auto& c : cases) EXPECT_EQ(ZPMessage::isInvalidMid(c.value), c.invalid);
    // An optional without a value is treated like the store's missing value.
    EXPECT_TRUE(ZPMessage::isInvalidMid(std::optional<std::string>()));
}

TEST_F(Queries, RecipientDictionaryHasANameOnlyWhenOneIsStored) {
    auto context = mainContext();
    EXPECT_EQ(makeRecipient(context, "a@x")->toDictionary(), nlohmann::json({{"email", "a@x"}}));
    // An empty name is still a stored value, so the key appears with empty text; in the case above
    // no name was stored and the key is absent.
    EXPECT_EQ(makeRecipient(context, "a@x", "")->toDictionary(),
              nlohmann::json({{"email", "a@x"}, {"name", ""}}));
    auto info = ZPRecipient::zp_createRecipientWithRecipientInfo(ZPRecipientInfo("Ann", "ann@x"), context);
    EXPECT_EQ(info->toDictionary(), nlohmann::json({{"email", "ann@x"}, {"name", "Ann"}}));
    // Reading the info back from the record gives an equal value, so name and address survive the
    // trip in both directions.
    EXPECT_EQ(ZPRecipientInfo::initWithRecipient(*info), ZPRecipientInfo("Ann", "ann@x"));
}

TEST_F(Queries, DigestIsHexAndDiffersPerRecord) {
    auto context = mainContext();
    auto first = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
    auto second = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
    const std::string digest = first->zp_md5();
    // An MD5 digest is 16 bytes, which makes 32 hex digits.
    EXPECT_EQ(digest.size(), 32u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
    // Neither record has had an attribute set, so the difference has to come from the record's
    // identity, not its content.
    EXPECT_NE(first->zp_md5(), second->zp_md5());
    // The id it makes stays the record's after the save.
    const auto before = first->zp_md5();
    ASSERT_TRUE(context->save());
    EXPECT_EQ(first->zp_md5(), before);
}

TEST_F(Queries, SignatureFallsBackToTheDevicesDefaultOnlyWithoutAValue) {
    auto account = makeAccount(mainContext(), "a@example.com");
    EXPECT_EQ(account->getAccountSignature(), Bundle::main().localizedString("kDefaultSignaturePhone"));
    // Changes the environment already installed; the next read follows it, so the default is
    // worked out per call and not kept in the account.
    environment->pad = true;
    EXPECT_EQ(account->getAccountSignature(), Bundle::main().localizedString("kDefaultSignaturePad"));
    // An empty signature is a value the user may have chosen, so it is returned as it is and the
    // default stays away.
    account->setSignature(std::string());
    EXPECT_EQ(account->getAccountSignature(), "");
    account->setSignature(std::string("Cheers"));
    EXPECT_EQ(account->getAccountSignature(), "Cheers");
}

TEST_F(Queries, RecipientsOtherThanTheUserLeaveOutOnlyTheLowerCasedUserID) {
    auto context = mainContext();
    auto message = makeMessage(makeFolder(makeAccount(context, "me@x.com"), "Inbox"), "m1");
    environment->user = "Me@X.com";
    EXPECT_TRUE(message->zp_recipientsOtherThanCurrentUser().empty());

    message->addToObject(makeRecipient(context, "me@x.com"));
    message->addToObject(makeRecipient(context, "b@x"));
    message->addCcObject(makeRecipient(context, "ME@x.com"));  // stored with capitals: kept
    message->addBccObject(makeRecipient(context, "c@x"));      // Bcc is not looked at
    std::vector<std::string> others;
    for (const auto& r : message->zp_recipientsOtherThanCurrentUser()) others.push_back(*r->email());
    // Not sorted before comparing: To recipients come first, then Cc.
    EXPECT_EQ(others, (std::vector<std::string>{"b@x", "ME@x.com"}));
}

}  // namespace
}  // namespace pellam::test
