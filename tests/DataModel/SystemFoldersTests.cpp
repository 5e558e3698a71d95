// The folders every account gets, their fixed order, sidebar titles and kinds.
#include "RecordsTestSupport.h"
#include "platform/foundation/Bundle.h"

namespace pellam::test {
namespace {

using SystemFolders = RecordsTest;

// One row of what a folder must look like once stored. The id is the key the checks look it up by,
// and the other fields are compared with the record one by one.
struct Expected {
    const char* fid;
    const char* name;
    bool visible;
    bool local;
    std::int64_t order;
};

// The number of rows also counts: the tests take it as the exact number of folders an account ends
// up with, so a new known folder needs a row here. The position of a row means nothing, since each
// is looked up by id. Starred comes last yet has order 1, between Inbox at 0 and Draft at 2. The
// three hidden folders share order 99, behind every visible one.
const Expected kExpected[] = {
    {"Inbox", "Inbox", true, false, 0},
    {"Draft", "Draft", true, false, 2},
    {"zp__Outbox", "Outbox", true, true, 3},
    {"Sent", "Sent", true, false, 4},
    {"%40B%40Bulk", "Spam", true, false, 5},
    {"Trash", "Trash", true, false, 6},
    {"zp__Contacts", "Contacts", true, true, 7},
    {"zp__Conversations", "Conversations", false, true, 99},
    {"%40C%40Chats", "%40C%40Chats", false, true, 99},
    {"%40S%40Search", "%40S%40Search", false, true, 99},
    {"zp__Starred", "Starred", true, true, 1},
};

TEST_F(SystemFolders, AnEmptyAccountGetsEveryKnownFolderSavedAndOrdered) {
    auto context = mainContext();
    auto account = makeAccount(context, "a@example.com");
    ASSERT_TRUE(account->zp_insertKnownSystemFolders());
    // Nothing is left to save, so the insert has saved its own work. Without this the read below
    // could not find the folders, because it goes through another context.
    EXPECT_FALSE(context->hasChanges());

    // Read back from the file.
    auto reader =
        stack->zorvel_createManagedObjectContextWithConcurrencyType(store::ConcurrencyType::PrivateQueue);
    // The block runs on the reader's own queue and the call returns only after it, so the locals
    // it captures by reference stay valid.
    reader->performAndWait([&] {
        auto stored = ZPAccount::zp_fetchAccountWithEmailAddress("a@example.com", reader);
        ASSERT_TRUE(stored);
        auto byID = stored->zp_foldersByID();
        // The loop below only proves that no expected folder is missing. Comparing the sizes first
        // catches a surplus one as well.
        EXPECT_EQ(byID.size(), std::size(kExpected));
        for (const auto& e : kExpected) {
            SCOPED_TRACE(e.fid);
            // Checked before the lookup because at() throws on a missing key. A failed ASSERT
            // leaves only this lambda, not the whole test.
            ASSERT_TRUE(byID.count(e.fid));
            const auto& f = byID.at(e.fid);
            EXPECT_EQ(f->name(), e.name);
            EXPECT_EQ(f->system(), true);
            EXPECT_EQ(f->visible(), e.visible);
            EXPECT_EQ(f->isLocalFolder(), e.local);
            EXPECT_EQ(f->displayOrder(), e.order);
        }
    });
}

TEST_F(SystemFolders, ASecondRunInsertsNothing) {
    auto context = mainContext();
    auto account = makeAccount(context, "a@example.com");
    ASSERT_TRUE(account->zp_insertKnownSystemFolders());
    ASSERT_TRUE(account->zp_insertKnownSystemFolders());
    ASSERT_TRUE(account->zp_correctSystemFolderSortOrder());
    EXPECT_FALSE(context->hasChanges());
    // Two counts, because the first sees the folders tied to this account, while the fetch below
    // counts the Folder records whoever they belong to. A duplicate without an account would show
    // up only there.
    EXPECT_EQ(account->folders().size(), std::size(kExpected));
    store::FetchRequest all("Folder");
    EXPECT_EQ(*context->count(all), std::size(kExpected));
}

TEST_F(SystemFolders, ExistingFoldersKeepTheirNamesAndOnlySystemOnesAreReordered) {
    auto context = mainContext();
    auto account = makeAccount(context, "a@example.com");
    // Name, visibility and order all differ from the table's row for Inbox, so the checks can tell
    // which of them the insert overwrites. Only the order may go back to 0.
    auto inbox = makeFolder(account, "Inbox", true);  // listed by the service
    inbox->setName(std::string("Mail"));
    inbox->setVisible(false);
    inbox->setDisplayOrder(42);
    auto user = makeFolder(account, "Trash", false);  // a user folder with a known id
    user->setDisplayOrder(42);
    // A system folder outside the table and without an order. It must stay without one, whereas
    // Archive below has an order and is moved from 3 to 99.
    auto unordered = makeFolder(account, "Projects", true);
    unordered->setDisplayOrder(std::nullopt);
    auto unknown = makeFolder(account, "Archive", true);
    unknown->setDisplayOrder(3);
    ASSERT_TRUE(context->save());

    // Inbox and Trash already exist under known ids, so nine of the eleven rows are inserted. With
    // Projects and Archive that makes 13 folders.
    ASSERT_TRUE(account->zp_insertKnownSystemFolders());
    EXPECT_EQ(inbox->name(), "Mail");
    EXPECT_EQ(inbox->visible(), false);
    EXPECT_EQ(inbox->displayOrder(), 0);
    EXPECT_EQ(user->displayOrder(), 42);
    EXPECT_EQ(user->system(), false);
    EXPECT_EQ(unordered->displayOrder(), std::nullopt);
    EXPECT_EQ(unknown->displayOrder(), 99);
    // The Trash that existed is not inserted again.
    EXPECT_EQ(account->folders().size(), std::size(kExpected) + 2);
}

TEST_F(SystemFolders, CorrectingTheOrderSavesOnlyAChange) {
    auto context = mainContext();
    auto account = makeAccount(context, "a@example.com");
    ASSERT_TRUE(account->zp_insertKnownSystemFolders());
    auto sent = account->zp_folderWithID("Sent");
    // Puts Sent level with Inbox and saves it, so that the wrong order is in the store and the
    // correction has to write a real change.
    sent->setDisplayOrder(0);
    ASSERT_TRUE(context->save());
    EXPECT_EQ(sent->displayOrder(), 0);

    ASSERT_TRUE(account->zp_correctSystemFolderSortOrder());
    EXPECT_FALSE(context->hasChanges());
    auto reader =
        stack->zorvel_createManagedObjectContextWithConcurrencyType(store::ConcurrencyType::PrivateQueue);
    // Reads the record by its id in a second context, so the 4 comes from what was saved and not
    // from the object changed above.
    reader->performAndWait(
        [&] { EXPECT_EQ(zorvel_safeObjectWithID<ZPFolder>(reader, sent->objectID())->displayOrder(), 4); });
}

TEST_F(SystemFolders, SidebarTitlesAndKinds) {
    auto context = mainContext();
    auto account = makeAccount(context, "a@example.com");
    // The same id occurs with system set, cleared and absent: only a folder marked true gets the
    // localized title, and an absent mark counts like false.
    struct Case {
        const char* fid;
        std::optional<bool> system;
        std::string title;
    } cases[] = {
        {"Draft", true, Bundle::main().localizedString("kDraftsSideBarTitle")},
        {"zp__Starred", true, Bundle::main().localizedString("kStarredFolderTitle")},
        {"Draft", false, "Draft"},  // a user folder keeps its name
        {"Draft", std::nullopt, "Draft"},
        {"%40C%40Chats", true, "%40C%40Chats"},  // a system folder without a title
    };
    for (const auto& c : cases) {
        auto folder = makeFolder(account, c.fid, c.system);
        EXPECT_EQ(folder->displayNameOnSidebar(), c.title) << c.fid;
    }

    // Each id may answer to one kind at most. The lower-case "sent" row shows that the match is
    // case-sensitive, and Inbox that a system folder can be none of these kinds.
    struct Kind {
        const char* fid;
        bool sent, draft, outbox, search, starred;
    } kinds[] = {
        {"Sent", true, false, false, false, false},
        {"sent", false, false, false, false, false},
        {"Draft", false, true, false, false, false},
        {"zp__Outbox", false, false, true, false, false},
        {"%40S%40Search", false, false, false, true, false},
        {"zp__Starred", false, false, false, false, true},
        {"Inbox", false, false, false, false, false},
    };
    for (const auto& k : kinds) {
        auto folder = makeFolder(account, k.fid);
        EXPECT_EQ(folder->isSentFolder(), k.sent) << k.fid;
        EXPECT_EQ(folder->isDraftFolder(), k.draft) << k.fid;
        EXPECT_EQ(folder->isOutboxFolder(), k.outbox) << k.fid;
        EXPECT_EQ(folder->isSearchFolder(), k.search) << k.fid;
        EXPECT_EQ(folder->isStarredFolder(), k.starred) << k.fid;
    }
}

}  // namespace
}  // namespace pellam::test
