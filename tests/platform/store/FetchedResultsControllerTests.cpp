// Live fetches: what the delegate hears for inserts, deletes, moves, updates
// and sections, from the context's own changes and from merges.
#include "platform/store/FetchedResultsController.h"

#include <sqlite3.h>

#include <sstream>

#include "StoreTestSupport.h"

namespace pellam::store::test {
namespace {

// Writes section and item with a dot between, so item 2 of section 0 is 0.2; a side that does not
// apply, such as the old place of an insert, becomes a dash.
std::string path(const std::optional<IndexPath>& p) {
    return p ? std::to_string(p->section) + "." + std::to_string(p->item) : "-";
}

// Writes every call down as one line, e.g. "move m1 0.2>0.0".
class Recorder : public FetchedResultsControllerDelegate {
  public:
    std::vector<std::string> calls;
    void controllerWillChangeContent(FetchedResultsController&) override { calls.push_back("will"); }
    void controllerDidChangeSection(FetchedResultsController&, const SectionInfo& s, std::size_t i,
                                    ChangeType t) override {
        calls.push_back(std::string(t == ChangeType::Insert ? "section+ " : "section- ") + s.name + " " +
                        std::to_string(i));
    }
    void controllerDidChangeObject(FetchedResultsController&, const ObjectPtr& o,
                                   std::optional<IndexPath> from, ChangeType t,
                                   std::optional<IndexPath> to) override {
        // Indexed by the number of the ChangeType, so the names must stand in the order of that
        // enum.
        static const char* names[] = {"insert", "delete", "move", "update"};
        calls.push_back(std::string(names[static_cast<int>(t)]) + " " + o->stringValue("mid").value_or("?") +
                        " " + path(from) + ">" + path(to));
    }
    void controllerDidChangeContent(FetchedResultsController&) override { calls.push_back("did"); }
    // Hands over the lines and leaves the list empty, so that each step is compared with its own
    // calls only.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

class FetchedResultsTest : public StoreTest {
  protected:
    // Inserts a message without saving it. With a folder id it also links the message to the
    // folder of that id, which is made on first use and shared by later calls; folders_ keeps
    // objects of the context they were made in, so one test must stay with one context for them.
    ObjectPtr message(Context& c, const std::string& mid, double received,
                      const std::string& sectionFid = "") {
        auto m = insertMessage(c, mid, received);
        if (!sectionFid.empty()) {
            // The look-up adds an empty entry for a new id and f is a copy of it, hence the
            // assignment back into the map once the folder exists.
            auto f = folders_[sectionFid];
            if (!f) {
                f = insert(c, "Folder");
                must(f->setString("fid", sectionFid));
                folders_[sectionFid] = f;
            }
            must(m->setToOne("folder", f));
        }
        return m;
    }
    static FetchRequest newestFirst() {
        FetchRequest r("Message");
        r.sortDescriptors = {{"received", false}};
        return r;
    }
    std::map<std::string, ObjectPtr> folders_;
};

TEST_F(FetchedResultsTest, ReportsInsertDeleteMoveAndUpdateOfOwnChanges) {
    in(ctx, [&] {
        auto m1 = message(*ctx, "m1", 1);
        auto m2 = message(*ctx, "m2", 2);
        auto m3 = message(*ctx, "m3", 3);
        saveOK(*ctx);
        FetchedResultsController frc(ctx, newestFirst());
        Recorder rec;
        frc.setDelegate(&rec);
        ASSERT_TRUE(frc.performFetch().ok());
        EXPECT_EQ(strings(frc.fetchedObjects(), "mid"), (std::vector<std::string>{"m3", "m2", "m1"}));

        struct Step {
            const char* what;
            std::function<void()> change;
            std::vector<std::string> heard;
        };
        ObjectPtr m4;
        // The steps build on each other: each expected place starts from the list the step before
        // left. From m3, m2, m1 the insert at 2.5 gives m3, m4, m2, m1; raising m1 to 9 gives m1,
        // m3, m4, m2; deleting m3 leaves m1, m4, m2.
        const Step steps[] = {
            {"insert", [&] { m4 = message(*ctx, "m4", 2.5); }, {"will", "insert m4 ->0.1", "did"}},
            {"update in place",
             [&] { must(m2->setBool("isRead", true)); },
             {"will", "update m2 0.2>0.2", "did"}},
            {"move to the top",
             [&] { must(m1->setDouble("received", 9)); },
             {"will", "move m1 0.3>0.0", "did"}},
            {"delete", [&] { ctx->deleteObject(m3); }, {"will", "delete m3 0.1>-", "did"}},
            {"save alone changes nothing shown", [&] { saveOK(*ctx); }, {}},
            {"rollback of an insert",
             [&] {
                 message(*ctx, "gone", 0);
                 // Lets the controller take in the insert and throws that report away, so that
                 // what the step is compared with is the rollback alone.
                 ctx->processPendingChanges();
                 rec.take();
                 ctx->rollback();
             },
             // The object handed over is invalid by then: it holds no values.
             {"will", "delete ? 0.3>-", "did"}},
        };
        for (const auto& s : steps) {
            s.change();
            // Changes are gathered until this call, which makes the controller report them before
            // the calls are taken.
            ctx->processPendingChanges();
            EXPECT_EQ(rec.take(), s.heard) << s.what;
        }
        EXPECT_EQ(strings(frc.fetchedObjects(), "mid"), (std::vector<std::string>{"m1", "m4", "m2"}));
        EXPECT_EQ(frc.indexPathForObject(m4), (IndexPath{0, 1}));
        EXPECT_EQ(frc.objectAtIndexPath(IndexPath{0, 2}), m2);
    });
}

TEST_F(FetchedResultsTest, SectionsFollowTheKeyPathAndAppearAndVanish) {
    in(ctx, [&] {
        message(*ctx, "a1", 1, "A");
        auto b1 = message(*ctx, "b1", 2, "B");
        saveOK(*ctx);
        FetchRequest r("Message");
        r.sortDescriptors = {{"received", true}};
        // The section name is read through the message's folder. The rows are sorted by received
        // alone, which works because a1 in A comes before b1 in B.
        FetchedResultsController frc(ctx, r, "folder.fid");
        Recorder rec;
        frc.setDelegate(&rec);
        ASSERT_TRUE(frc.performFetch().ok());
        ASSERT_EQ(frc.sections().size(), 2u);
        EXPECT_EQ(frc.sections()[1].name, "B");

        // b1 moves into A: section B empties, the object moves between sections.
        must(b1->setToOne("folder", folders_["A"]));
        ctx->processPendingChanges();
        // Old places count in the list before the change and new ones in the list after it: b1 was
        // alone in section 1 and becomes the second row of section 0. Sections are told before the
        // objects.
        EXPECT_EQ(rec.take(), (std::vector<std::string>{"will", "section- B 1", "move b1 1.0>0.1", "did"}));
        message(*ctx, "c1", 3, "C");
        ctx->processPendingChanges();
        EXPECT_EQ(rec.take(), (std::vector<std::string>{"will", "section+ C 1", "insert c1 ->1.0", "did"}));
    });
}

// A list of unread messages that loads two rows at a time: what each change
// tells the table, worked out from the changed objects alone.
TEST_F(FetchedResultsTest, BatchedListReportsFromTheChangedObjects) {
    in(ctx, [&] {
        // Index 0 stays empty, so that m[i] is the message received at i.
        ObjectPtr m[4];
        for (int i = 1; i <= 3; ++i) {
            m[i] = message(*ctx, "m" + std::to_string(i), i);
            // NO has to be set: a message without a value does not match isRead = NO.
            must(m[i]->setBool("isRead", false));
        }
        saveOK(*ctx);
        FetchRequest r = newestFirst();
        r.predicate = *Predicate::parse("isRead = NO");
        r.fetchBatchSize = 2;
        FetchedResultsController frc(ctx, r);
        Recorder rec;
        frc.setDelegate(&rec);
        ASSERT_TRUE(frc.performFetch().ok());

        // Declared outside the steps because one step creates it and two later ones change and
        // delete it.
        ObjectPtr late;
        struct Step {
            const char* what;
            std::function<void()> change;
            std::vector<std::string> heard;
        };
        const Step steps[] = {
            {"read: leaves the list",
             [&] { must(m[2]->setBool("isRead", true)); },
             {"will", "delete m2 0.1>-", "did"}},
            {"unread again: comes back",
             [&] { must(m[2]->setBool("isRead", false)); },
             {"will", "insert m2 ->0.1", "did"}},
            {"a read message changes: nothing shown changes",
             [&] {
                 // Inserted and marked read within one step. The controller sees only the outcome,
                 // a message the predicate leaves out, and stays silent.
                 auto read = message(*ctx, "read", 5);
                 must(read->setBool("isRead", true));
             },
             {}},
            {"delete and insert at the same place",
             [&] {
                 // The delete is placed in the old list and the insert in the new one, so both are
                 // 0.1 although they are different objects.
                 ctx->deleteObject(m[2]);
                 must(message(*ctx, "m2b", 2)->setBool("isRead", false));
             },
             {"will", "delete m2 0.1>-", "insert m2b ->0.1", "did"}},
            {"move to the top",
             [&] { must(m[1]->setDouble("received", 9)); },
             {"will", "move m1 0.2>0.0", "did"}},
            {"a new message at the bottom",
             [&] {
                 late = message(*ctx, "late", 0);
                 must(late->setBool("isRead", false));
             },
             {"will", "insert late ->0.3", "did"}},
            // Not saved yet, and already heard of: the change must still be told.
            {"the unsaved one changes again",
             [&] { must(late->setDouble("received", 10)); },
             {"will", "move late 0.3>0.0", "did"}},
            {"the unsaved one is deleted again",
             [&] { ctx->deleteObject(late); },
             {"will", "delete ? 0.0>-", "did"}},
        };
        for (const auto& s : steps) {
            s.change();
            ctx->processPendingChanges();
            EXPECT_EQ(rec.take(), s.heard) << s.what;
        }
        // late was deleted before it was ever saved, which is why its report shows no name, while
        // m2, a saved object, still gave its own when deleted.
        EXPECT_EQ(strings(frc.fetchedObjects(), "mid"), (std::vector<std::string>{"m1", "m3", "m2b"}));
        EXPECT_EQ(frc.indexPathForObject(m[3]), (IndexPath{0, 1}));
    });
}

// Sections by a sort key, with a batch size: a section empties and goes, a
// new one comes, and an object moves between sections.
TEST_F(FetchedResultsTest, BatchedSectionsByASortKeyAppearAndVanish) {
    in(ctx, [&] {
        auto a1 = message(*ctx, "a1", 1);
        auto b1 = message(*ctx, "b1", 2);
        must(a1->setUInt64("msgType", 1));
        must(b1->setUInt64("msgType", 2));
        saveOK(*ctx);
        FetchRequest r("Message");
        // msgType is both the first sort key and the section key, so the rows of a section lie
        // together and the sections run in ascending order.
        r.sortDescriptors = {{"msgType", true}, {"received", true}};
        r.fetchBatchSize = 1;
        FetchedResultsController frc(ctx, r, "msgType");
        Recorder rec;
        frc.setDelegate(&rec);
        ASSERT_TRUE(frc.performFetch().ok());
        ASSERT_EQ(frc.numberOfSections(), 2u);
        EXPECT_EQ(frc.sections()[1].name, "2");

        must(b1->setUInt64("msgType", 1));
        ctx->processPendingChanges();
        EXPECT_EQ(rec.take(), (std::vector<std::string>{"will", "section- 2 1", "move b1 1.0>0.1", "did"}));
        auto c1 = message(*ctx, "c1", 0);
        // Zero sorts before 1, so the new section takes index 0 and moves the one named 1 to index
        // 1, where b1 is looked for below.
        must(c1->setUInt64("msgType", 0));
        ctx->processPendingChanges();
        EXPECT_EQ(rec.take(), (std::vector<std::string>{"will", "section+ 0 0", "insert c1 ->0.0", "did"}));
        EXPECT_EQ(frc.objectAtIndexPath({1, 1}), b1);
    });
}

TEST_F(FetchedResultsTest, ChangesArrivingByMergeAreReported) {
    auto main = Context::create(ConcurrencyType::MainQueue, coordinator, "main");
    std::vector<Notification> saves;
    auto token = NotificationCenter::defaultCenter().addObserver(
        kContextDidSaveNotification, ctx.get(), [&](const Notification& n) { saves.push_back(n); });
    ObjectPtr m1;
    in(ctx, [&] {
        m1 = message(*ctx, "m1", 1);
        message(*ctx, "m2", 2);
        saveOK(*ctx);
    });
    FetchedResultsController frc(main, newestFirst());
    Recorder rec;
    frc.setDelegate(&rec);
    ASSERT_TRUE(frc.performFetch().ok());
    saves.clear();
    in(ctx, [&] {
        message(*ctx, "m3", 3);
        must(m1->setString("mid", "m1*"));
        saveOK(*ctx);
    });
    // The merge runs on the main context's own queue, as a merge monitor
    // would schedule it.
    ASSERT_EQ(saves.size(), 1u);
    // perform only queues the merge, so the loop has to be run until the delegate has heard
    // something, for ten seconds at the most.
    main->perform([&] { main->mergeChangesFromContextDidSave(saves[0]); });
    EXPECT_TRUE(dispatch::PlainLoop::runUntil([&] { return !rec.calls.empty(); }, std::chrono::seconds(10)));
    // m1 stood at 0.1 below m2 and is pushed to 0.2 by m3. Its order among the others is the same,
    // so it is an update and not a move.
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"will", "insert m3 ->0.0", "update m1* 0.1>0.2", "did"}));
    // The observer writes into the local saves, so it must be gone before the test returns.
    NotificationCenter::defaultCenter().removeObserver(token);
}

// A list whose predicate reads through to-ones (a message's folder and its
// account) hears of a saved change of those objects when the change touches
// what it reads, and is left alone by other changes of them and by new
// objects of other kinds, which it need not read again for.
TEST_F(FetchedResultsTest, ChangesOfTheObjectsAListReadsThroughReachItOnlyWhenTheyMatter) {
    auto main = Context::create(ConcurrencyType::MainQueue, coordinator, "main");
    std::vector<Notification> saves;
    auto token = NotificationCenter::defaultCenter().addObserver(
        kContextDidSaveNotification, ctx.get(), [&](const Notification& n) { saves.push_back(n); });
    ObjectPtr account, inbox;
    in(ctx, [&] {
        account = insert(*ctx, "Account");
        must(account->setString("email", "a@x.org"));
        inbox = insert(*ctx, "Folder");
        must(inbox->setString("fid", "Inbox"));
        must(inbox->setToOne("account", account));
        for (const char* mid : {"m1", "m2"})
            must(message(*ctx, mid, mid[1] - '0')->setToOne("folder", inbox));
        saveOK(*ctx);
    });
    FetchRequest request = newestFirst();
    request.predicate = *Predicate::parse("folder.account.email = %@ and folder.fid = %@",
                                          {Value(std::string("a@x.org")), Value(std::string("Inbox"))});
    request.fetchBatchSize = 1;
    FetchedResultsController frc(main, request);
    Recorder rec;
    frc.setDelegate(&rec);
    Result<void> fetched;
    main->performAndWait([&] { fetched = frc.performFetch(); });
    ASSERT_TRUE(fetched.ok());

    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> heard;
    };
    // Each step is one save in ctx and one merge into main. A list without a section key path has
    // a single section with no name, which goes with the last row and returns with the first; the
    // empty name is why two spaces stand in the expected text.
    const Step steps[] = {
        {"the folder's name and a new sender: nothing the list reads",
         [&] {
             must(inbox->setString("name", "Post"));
             must(insert(*ctx, "Recipient")->setString("email", "b@x.org"));
         },
         {}},
        {"a sender gone: a kind the list never reads",
         [&] {
             FetchRequest senders("Recipient");
             auto found = ctx->fetch(senders);
             ASSERT_TRUE(found.ok() && !found->empty());
             ctx->deleteObject(found->front());
         },
         {}},
        {"a new message of the folder",
         [&] { must(message(*ctx, "m3", 3)->setToOne("folder", inbox)); },
         {"will", "insert m3 ->0.0", "did"}},
        {"the account's address",
         [&] { must(account->setString("email", "c@x.org")); },
         {"will", "section-  0", "delete m3 0.0>-", "delete m2 0.1>-", "delete m1 0.2>-", "did"}},
        {"back, then the folder's id",
         [&] {
             // The address matches again, but the folder's id changes in the same save, so no
             // message meets the predicate and the empty list has nothing to tell.
             must(account->setString("email", "a@x.org"));
             must(inbox->setString("fid", "Old"));
         },
         {}},
        {"the folder's id back",
         [&] { must(inbox->setString("fid", "Inbox")); },
         {"will", "section+  0", "insert m3 ->0.0", "insert m2 ->0.1", "insert m1 ->0.2", "did"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        saves.clear();
        in(ctx, [&] {
            step.change();
            saveOK(*ctx);
        });
        ASSERT_EQ(saves.size(), 1u);
        main->performAndWait([&] { main->mergeChangesFromContextDidSave(saves[0]); });
        EXPECT_EQ(rec.take(), step.heard);
    }
    NotificationCenter::defaultCenter().removeObserver(token);
}

// A list read a first batch at a time answers as the same list read whole:
// before and after the end of its first batch, with ties in the sort key
// (broken by the record), and for objects it does not hold.
TEST_F(FetchedResultsTest, ListReadInPartAnswersAsTheListReadWhole) {
    struct Case {
        const char* what;
        const char* predicate;
        std::size_t batchSize;
    };
    const Case cases[] = {
        {"one row at a time", "isRead = NO", 1},
        {"a first batch ending inside a run of ties", "isRead = NO", 4},
        {"a first batch of all but one", "isRead = NO", 11},
        {"a first batch that holds everything", "isRead = NO", 12},
        {"no predicate, a bigger list", "", 5},
        {"a predicate no index serves", "size >= 2", 3},
    };
    std::vector<ObjectPtr> messages;
    in(ctx, [&] {
        // Three messages received at each time: ties everywhere.
        for (int i = 0; i < 16; ++i) {
            // Whole-number division: i = 0, 1, 2 give 0, and so on up to i = 15, which stands
            // alone at 5.
            auto m = message(*ctx, "m" + std::to_string(i), i / 3);
            // i = 3, 7, 11 and 15 are read, which leaves 12 unread ones; the batch sizes 11 and 12
            // go by that. Newest first, the unread begin with three at time 4 and then two at time
            // 3, so a batch of 4 ends between two equal times.
            must(m->setBool("isRead", i % 4 == 3));
            // Remainders 2, 3 and 4 pass size >= 2: nine messages, three batches of 3.
            must(m->setInteger("size", i % 5));
            messages.push_back(m);
        }
        saveOK(*ctx);
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        in(ctx, [&] {
            FetchRequest r = newestFirst();
            if (*c.predicate) r.predicate = *Predicate::parse(c.predicate);
            // Has no batch size and serves as the yardstick for the answers of part.
            FetchedResultsController whole(ctx, r);
            ASSERT_TRUE(whole.performFetch().ok());
            r.fetchBatchSize = c.batchSize;
            FetchedResultsController part(ctx, r);
            ASSERT_TRUE(part.performFetch().ok());

            ASSERT_EQ(part.numberOfSections(), whole.numberOfSections());
            ASSERT_EQ(part.numberOfObjects(0), whole.numberOfObjects(0));
            // Objects it does not hold, then the first batch's, then the rest.
            for (const auto& m : messages) {
                // Asked first, while part may still have read no more than its first batch; the
                // loop over all rows further down needs the rest, and after it this question would
                // no longer be put to a list read in part.
                if (!whole.indexPathForObject(m)) {
                    EXPECT_FALSE(part.indexPathForObject(m)) << m->stringValue("mid").value_or("");
                }
            }
            // Goes no further than the first batch, so these look-ups give no reason to read on.
            for (std::size_t i = 0; i < std::min(c.batchSize, whole.numberOfObjects(0)); ++i)
                EXPECT_EQ(part.indexPathForObject(whole.objectAtIndexPath({0, i})), (IndexPath{0, i}));
            for (std::size_t i = 0; i < whole.numberOfObjects(0); ++i)
                EXPECT_EQ(part.objectAtIndexPath({0, i}), whole.objectAtIndexPath({0, i})) << "row " << i;
            EXPECT_EQ(part.numberOfObjects(0), whole.numberOfObjects(0));
            // One past the last row is answered with null, not with an error.
            EXPECT_FALSE(part.objectAtIndexPath({0, whole.numberOfObjects(0)}));
            EXPECT_EQ(strings(part.fetchedObjects(), "mid"), strings(whole.fetchedObjects(), "mid"));
            ASSERT_EQ(part.sections().size(), whole.sections().size());
        });
    }
}

// An object beyond the first batch is found where it is, before any row
// beyond it has been asked for.
TEST_F(FetchedResultsTest, ListReadInPartFindsAnObjectBeyondItsFirstBatch) {
    in(ctx, [&] {
        std::vector<ObjectPtr> m;
        for (int i = 0; i < 10; ++i) m.push_back(message(*ctx, "m" + std::to_string(i), i));
        saveOK(*ctx);
        FetchRequest r = newestFirst();
        r.fetchBatchSize = 3;
        FetchedResultsController frc(ctx, r);
        ASSERT_TRUE(frc.performFetch().ok());
        // Newest first puts m[i] at row 9 - i, so m[2] is at row 7, while the first batch covers
        // rows 0 to 2.
        EXPECT_EQ(frc.indexPathForObject(m[2]), (IndexPath{0, 7}));
        EXPECT_EQ(frc.indexPathForObject(m[9]), (IndexPath{0, 0}));
    });
}

// A list that reads in part keeps a read open, which keeps the store's log
// from being written back and started again; after a run of saves it reads
// the rest and lets go, or the log would grow for as long as the list shows.
TEST_F(FetchedResultsTest, ListReadInPartLetsTheStoresLogBeReusedAfterARunOfSaves) {
    // Tells whether a truncating checkpoint goes through, from a connection of its own. SQLite
    // answers busy when another connection still reads from the log, and with no busy timeout set
    // here it does so at once.
    auto logReusable = [&] {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(dir.file("Test.sqlite").c_str(), &db), SQLITE_OK);
        // A connection knows the file's log once it has read from it.
        EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        sqlite3_close(db);
        return rc == SQLITE_OK;
    };
    in(ctx, [&] {
        for (int i = 0; i < 10; ++i) message(*ctx, "m" + std::to_string(i), i);
        saveOK(*ctx);
        FetchRequest r = newestFirst();
        r.fetchBatchSize = 3;
        FetchedResultsController frc(ctx, r);
        ASSERT_TRUE(frc.performFetch().ok());
        int saves = 0;
        // saves counts the round that succeeds too, so a log free after the first save ends at 1
        // and fails the check for more than 1; 200 is where the test gives up. The folders saved
        // do not belong to the list, so its rows stay the same throughout.
        for (bool reusable = false; !reusable && saves < 200; ++saves) {
            must(insert(*ctx, "Folder")->setString("fid", "f" + std::to_string(saves)));
            saveOK(*ctx);
            reusable = logReusable();
        }
        EXPECT_GT(saves, 1) << "the list's open read keeps the log";
        EXPECT_LT(saves, 200);
        EXPECT_EQ(strings(frc.fetchedObjects(), "mid").front(), "m9");
    });
}

}  // namespace
}  // namespace pellam::store::test
