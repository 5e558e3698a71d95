/*
 * Checks the client state built for check-mail and list-messages requests against records seeded
 * in a store. A build started through the shared manager runs on its own queue and hands its JSON
 * and message count to a callback; the fixture's helpers block on that callback, so a test seeds,
 * saves, builds and then compares. The check-mail state holds folder ids under "fids" and a map
 * from message id to flags under "mids", while the list state is such a map alone. Seeds are saved
 * before a build, since it reads the store from its own queue.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>

#include <string>
#include <utility>
#include <vector>

#include "FetcherTestSupport.h"
#include "MailProcessing/ZPClientStateManager.h"
#include "platform/foundation/Bundle.h"

namespace pellam::mailprocessing {
namespace {

using nlohmann::json;
using test::MessageSeed;

// What one callback delivered, plus the label of the queue it ran on.
struct Built {
    json state;
    std::size_t count = 0;
    std::string queueLabel;
};

class ZPClientStateManagerTest : public test::EngineServiceTest {
  protected:
    Built checkMailState(const std::shared_ptr<ZPFolder>& f, std::size_t n,
                         const std::shared_ptr<ZPAccount>& account = nullptr) {
        return build([&](ZPClientStateCallback cb) {
            ZPClientStateManager::sharedInstance().executeWithCheckMailClientStateForAccount(
                account ? account : account_, f, n, std::move(cb));
        });
    }
    Built listState(const std::shared_ptr<ZPFolder>& f, std::size_t start, std::size_t n) {
        return build([&](ZPClientStateCallback cb) {
            ZPClientStateManager::sharedInstance().executeWithListMessagesClientStateForAccount(
                account_, f, start, n, std::move(cb));
        });
    }

    // The state's "mids" keys in the newest-first order of the seeds.
    static std::vector<std::string> midsOf(const json& mids, const std::vector<std::string>& order) {
        // A JSON object does not keep the order of the window, so the keys are read back in the
        // order of the seeds. A key missing from `order` goes unnoticed here, which is why callers
        // also compare a size or count.
        std::vector<std::string> out;
        for (const auto& mid : order)
            if (mids.contains(mid)) out.push_back(mid);
        return out;
    }

  private:
    template <typename Start>
    Built build(Start start) {
        // The box is shared by the waiting test and the callback, so a callback that comes after
        // the wait has given up still writes to live memory. The state is copied into it, because
        // the reference need not outlive the call.
        auto box = std::make_shared<test::Handoff<Built>>();
        start([box](const json& state, std::size_t count) {
            // Off any queue there is no current one; the label then stays empty and fails the
            // comparison with the ClientStateQueue label.
            auto* queue = dispatch::Queue::current();
            box->put(Built{state, count, queue ? queue->label() : ""});
        });
        auto built = box->wait();
        if (!built) {
            ADD_FAILURE() << "no state";
            return {};
        }
        return *built;
    }
};

TEST_F(ZPClientStateManagerTest, CheckMailStateNamesServiceFoldersAndTheNewestRetrievedMessages) {
    // Folders whose local mark is NO or unset are the service's; a folder of
    // another account with the same id never shows.
    addFolder("Old%20Stuff", false);
    addFolder("Unmarked", std::nullopt);
    addFolder("Device only", true);
    auto other = ZPAccount::zp_insertNewAccountInManagedObjectContext(main_);
    other->setEmail(std::string("sam@pellam.test"));
    auto othersInbox = addFolder("Inbox", false, other);
    addFolder("Sams", false, other);

    auto inbox = folder("Inbox");
    // After mid, date and the retrieved mark come five flags. Set flags add up to the number in
    // "mids": the first gives 1 ("oldest"), the third 4 ("read"), all five 31, and one that is
    // false or unset adds nothing.
    addMessage(inbox, {"all", 500, true, true, true, true, true, true});
    addMessage(inbox, {"none", 400, true, false, false, false, false, false});
    addMessage(inbox, {"unset", 300});
    addMessage(inbox, {"read", 200, true, std::nullopt, std::nullopt, true});
    addMessage(inbox, {"placeholder", 600, false});
    addMessage(inbox, {"unconfirmed", 700, std::nullopt});
    addMessage(inbox, {"oldest", 100, true, true});
    addMessage(othersInbox, {"sams", 800});
    addMessage(folder("Draft"), {"draft", 900});
    save();

    struct Case {
        const char* what;
        std::shared_ptr<ZPFolder> folder;
        std::size_t n;
        json mids;
    };
    const json all = {{"all", 31}, {"none", 0}, {"unset", 0}, {"read", 4}, {"oldest", 1}};
    // With n = 2 the answer is "all" (500) and "none" (400), although "placeholder" (600) and
    // "unconfirmed" (700) are newer: messages not marked as retrieved are left out before the
    // limit applies, not after it.
    const Case cases[] = {
        {"inbox", inbox, 10, all},
        {"a missing folder is the inbox", nullptr, 10, all},
        {"the n newest", inbox, 2, {{"all", 31}, {"none", 0}}},
        {"another folder", folder("Draft"), 10, {{"draft", 0}}},
        {"a folder without messages", folder("Trash"), 10, json::object()},
    };
    const std::vector<std::string> serviceFolders = {"Inbox", "Draft",       "Sent",    "%40B%40Bulk",
                                                     "Trash", "Old%20Stuff", "Unmarked"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Built built = checkMailState(c.folder, c.n);
        ASSERT_EQ(built.state.size(), 2u) << built.state;
        EXPECT_EQ(built.state["mids"], c.mids);
        EXPECT_EQ(built.count, c.mids.size());
        // The order of the ids is not fixed, so both sides are sorted. Comparing whole lists also
        // shows that the other account's Inbox adds no second entry and that "Device only" and
        // "Sams" are absent.
        auto fids = built.state["fids"].get<std::vector<std::string>>();
        std::sort(fids.begin(), fids.end());
        auto expected = serviceFolders;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(fids, expected);
        EXPECT_EQ(built.queueLabel, Bundle::identifier() + ".ClientStateQueue");
    }
}

TEST_F(ZPClientStateManagerTest, WithoutAnAccountTheFoldersOwnerIsDescribed) {
    addMessage(folder("Inbox"), {"m", 10});
    save();
    auto box = std::make_shared<test::Handoff<json>>();
    // With a null account the folder's own account is used, so both parts are filled as if it had
    // been passed.
    ZPClientStateManager::sharedInstance().executeWithCheckMailClientStateForAccount(
        nullptr, folder("Inbox"), 5, [box](const json& state, std::size_t) { box->put(state); });
    auto state = box->wait();
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["mids"], (json{{"m", 0}}));
    EXPECT_FALSE((*state)["fids"].empty());
}

TEST_F(ZPClientStateManagerTest, AnAccountWithOnlyLocalFoldersAndNoMessagesHasAnEmptyState) {
    auto lonely = ZPAccount::zp_insertNewAccountInManagedObjectContext(main_);
    lonely->setEmail(std::string("lonely@pellam.test"));
    addFolder("Outbox", true, lonely);
    save();
    // No folder is passed and this account has no Inbox to fall back on. Both parts must still be
    // there as [] and {}, not null or missing.
    const Built built = checkMailState(nullptr, 100, lonely);
    EXPECT_EQ(built.state, (json{{"fids", json::array()}, {"mids", json::object()}}));
    EXPECT_EQ(built.count, 0u);
}

TEST_F(ZPClientStateManagerTest, ListStateCoversOneNewestFirstWindowOfRetrievedMessages) {
    auto inbox = folder("Inbox");
    std::vector<std::string> newestFirst;
    // Dates fall by one per message, from 10000 for m0 to 9801 for m199, so the index is also the
    // rank. If the 20 placeholders counted, a start of 100 would land near m90 instead of m100.
    for (int i = 0; i < 200; ++i) {
        // Numbered by appending: g++ 12's optimiser takes "m" + to_string(i)
        // for an overlapping copy.
        std::string mid = "m", placeholder = "p";
        mid += std::to_string(i);
        placeholder += std::to_string(i);
        newestFirst.push_back(mid);
        addMessage(inbox, {mid, 10000.0 - i});
        // Placeholders between them take no place in the window.
        if (i % 10 == 0) addMessage(inbox, {placeholder, 10000.0 - i, false});
    }
    save();
    struct Case {
        std::size_t start, n, first, count;
    };
    // `start` and `n` are what is asked for, `first` and `count` what should come back: 190 + 50
    // is cut at 200 and leaves 10, and n = 0 means all 200 rather than none.
    const Case cases[] = {
        {100, 50, 100, 50},                      // the 101st to the 150th newest
        {0, 30, 0, 30},     {190, 50, 190, 10},  // the window runs past the end
        {250, 10, 0, 0},    {0, 0, 0, 200},      // no bound
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.n));
        const Built built = listState(inbox, c.start, c.n);
        ASSERT_TRUE(built.state.is_object());
        EXPECT_FALSE(built.state.contains("fids"));
        const std::vector<std::string> expected(
            newestFirst.begin() + static_cast<std::ptrdiff_t>(c.first),
            newestFirst.begin() + static_cast<std::ptrdiff_t>(c.first + c.count));
        EXPECT_EQ(midsOf(built.state, newestFirst), expected);
        // midsOf looks only for known mids, so the size is what shows that no placeholder slipped
        // in.
        EXPECT_EQ(built.state.size(), c.count);
        EXPECT_EQ(built.count, c.count);
    }
}

// Until duplicates are removed, the account's folders with the same id
// are one folder to the state: a window runs newest first across all of
// them, and a folder of another account with that id stays out.
TEST_F(ZPClientStateManagerTest, ListStateWindowSpansFoldersThatShareTheID) {
    auto inbox = folder("Inbox");
    auto duplicate = addFolder("Inbox", false);
    auto other = ZPAccount::zp_insertNewAccountInManagedObjectContext(main_);
    other->setEmail(std::string("other@pellam.test"));
    auto othersInbox = addFolder("Inbox", false, other);
    const std::vector<std::string> newestFirst = {"a", "b", "c", "d", "e", "f"};
    // Dates run from 100 for "a" to 95 for "f", alternating between the two folders. Four messages
    // from position 1 are b, c, d and e; if "x" at 99.5 took part, it would push "e" out.
    for (std::size_t i = 0; i < newestFirst.size(); ++i)
        addMessage(i % 2 ? duplicate : inbox, {newestFirst[i], 100.0 - static_cast<double>(i)});
    addMessage(othersInbox, {"x", 99.5});
    save();
    const Built built = listState(inbox, 1, 4);
    EXPECT_EQ(midsOf(built.state, {"a", "b", "x", "c", "d", "e", "f"}),
              (std::vector<std::string>{"b", "c", "d", "e"}));
    EXPECT_EQ(built.count, 4u);
}

// A query that fails must not turn into a malformed parameter: its part of
// the state goes out in its empty form.
TEST_F(ZPClientStateManagerTest, AFailedQueryLeavesItsPartEmpty) {
    addMessage(folder("Inbox"), {"m", 10});
    save();
    {
        // The table is dropped over a second connection, so the message query fails while the
        // folder table is still there.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((home_->path() / kStoreFileName).c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, "DROP TABLE \"Message\"", nullptr, nullptr, &error), SQLITE_OK) << error;
        // sqlite3_exec allocates the text on failure and the caller frees it; on success the
        // pointer is null, which sqlite3_free accepts.
        sqlite3_free(error);
        sqlite3_close(db);
    }
    const Built built = checkMailState(folder("Inbox"), 10);
    EXPECT_EQ(built.state["mids"], json::object());
    EXPECT_EQ(built.count, 0u);
    EXPECT_TRUE(built.state["fids"].is_array());
    EXPECT_FALSE(built.state["fids"].empty()) << "the folder query still worked";

    const Built list = listState(folder("Inbox"), 0, 10);
    // The list state has no "mids" key around its map, so its empty form is a bare {}.
    EXPECT_EQ(list.state, json::object());
}

TEST_F(ZPClientStateManagerTest, NoStoreGivesTheEmptyState) {
    // The process's store is now a file that cannot be opened.
    const auto junk = home_->path() / "junk.sqlite";
    std::ofstream(junk) << "not a store";
    // The process's monitor outlives it; a store that cannot be opened
    // registers no context with it anyway.
    ZPStoreStack::installSharedStack(
        std::make_shared<ZPStoreStack>(junk, ZPManagedObjectContextMonitor::sharedInstance()));
    // The account and folder passed in still come from the fixture's own store, so the empty lists
    // show that ids are read from the installed stack and not from these objects.
    const Built built = checkMailState(folder("Inbox"), 10);
    EXPECT_EQ(built.state, (json{{"fids", json::array()}, {"mids", json::object()}}));
}

TEST_F(ZPClientStateManagerTest, DuplicateFoldersAreRemovedBeforeTheNextStateIsBuilt) {
    auto second = addFolder("Inbox", false);
    addMessage(second, {"dup", 10});
    addFolder("Trash", false);
    save();
    // Only "Inbox" is named, yet the second Trash must go as well: the removal covers the whole
    // account.
    ZPClientStateManager::removeDuplicateFolderForAccount(account_, "Inbox");
    // Queued after the removal, the build waits for it.
    const Built built = checkMailState(folder("Inbox"), 10);
    auto fids = built.state["fids"].get<std::vector<std::string>>();
    EXPECT_EQ(std::count(fids.begin(), fids.end(), "Inbox"), 1);
    EXPECT_EQ(std::count(fids.begin(), fids.end(), "Trash"), 1);

    // The main context learns of the removal later, so its loop has to run until the account lists
    // one Inbox.
    ASSERT_TRUE(runMainUntil([&] {
        std::size_t inboxes = 0;
        for (const auto& f : account_->folders()) inboxes += f->fid() == "Inbox" ? 1 : 0;
        return inboxes == 1;
    })) << "the main context hears of the removal";
}

}  // namespace
}  // namespace pellam::mailprocessing
