// The count the store keeps per group of messages (folder, retrieved,
// locallyDeleted) against the rows themselves: after generated changes made
// through contexts and by plain SQL, inside a transaction and after its
// rollback, after a save that fails half-way, and on files that predate the
// count or lost a piece of it; which predicates a list counts with it, and
// that the look-up is one row.
#include <sqlite3.h>

#include <functional>
#include <random>

#include "StoreTestSupport.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/KeptCount.h"

namespace pellam::store::test {
namespace {

// A plain connection to the store file beside the store's own: it reads the
// kept count and the rows as SQL sees them, and writes as a program that
// knows nothing of contexts would.
class RawDb {
  public:
    // The flags leave out SQLITE_OPEN_CREATE, so the store file must already exist; a wrong path
    // is not turned into a new empty database.
    explicit RawDb(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        // Wait up to ten seconds for a lock the store's own connection holds, instead of failing
        // at once with SQLITE_BUSY.
        sqlite3_busy_timeout(db_, 10000);
    }
    ~RawDb() { sqlite3_close(db_); }
    // The destructor closes the handle, so a copy would close the same connection twice.
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // A failing statement is recorded as a non-fatal failure and the test goes on, so callers that
    // depend on the effect compare the tables afterwards. The message is allocated by SQLite and
    // has to go back through sqlite3_free, which accepts null.
    void exec(const std::string& sql) const {
        char* err = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
        EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (err ? err : "");
        sqlite3_free(err);
    }
    // Each row as its columns' texts joined by " ".
    std::vector<std::string> rows(const std::string& sql, const std::vector<Value>& bindings = {}) const {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        // When the statement does not compile, st stays null: the loop below is skipped,
        // sqlite3_finalize does nothing, and the caller gets an empty vector beside the recorded
        // failure.
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
            << sql << ": " << sqlite3_errmsg(db_);
        for (std::size_t i = 0; i < bindings.size(); ++i) {
            // SQLite numbers statement parameters from 1, the vector from 0.
            const int at = static_cast<int>(i + 1);
            // Only integers and strings are bound. Another type fails the test instead of leaving
            // the parameter unbound, which SQLite would read as NULL and so quietly change the
            // query.
            if (const auto* n = std::get_if<std::int64_t>(&bindings[i]))
                sqlite3_bind_int64(st, at, *n);
            else if (const auto* s = std::get_if<std::string>(&bindings[i]))
                sqlite3_bind_text(st, at, s->c_str(), -1, SQLITE_TRANSIENT);
            else
                ADD_FAILURE() << "a binding of another type";
        }
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                // The text is null for an SQL NULL and belongs to the statement only until the
                // next step, so it is copied into the row here.
                const auto* t = sqlite3_column_text(st, i);
                row += (i ? " " : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(st);
        return out;
    }

  private:
    sqlite3* db_ = nullptr;
};

// The names carry their own double quotes, so they can be joined into SQL as they are.
const char* const kKeptTable = "\"Z_COUNT_Message_listed\"";
// quote() gives a NULL key the text NULL, so a group without a value shows up like the others and
// sorts by a definite text. Both queries below share this list and the same ORDER BY, which lets
// their results be compared element by element.
const char* const kGroup = "quote(\"folder_pk\"), quote(\"retrieved\"), quote(\"locallyDeleted\")";

// Group by group, "folder retrieved locallyDeleted count", NULL as NULL.
std::vector<std::string> keptCounts(const RawDb& db) {
    // No filter on the count: a group whose last row has left must vanish from the table too. A
    // row left behind with 0 would have no partner in rowCounts and fail the comparison.
    return db.rows(std::string("SELECT ") + kGroup + ", \"Z_COUNT\" FROM " + kKeptTable +
                   " ORDER BY 1, 2, 3");
}
std::vector<std::string> rowCounts(const RawDb& db) {
    // The reference: the same four columns worked out from the Message rows, without touching the
    // kept table.
    return db.rows(std::string("SELECT ") + kGroup +
                   ", count(*) FROM \"Message\" GROUP BY 1, 2, 3 ORDER BY 1, 2, 3");
}

// The values each grouped key takes in these tests, no value among them.
std::optional<bool> pickFlag(std::mt19937_64& rng) {
    // Yes, no and no value come up about equally often, so groups with a NULL key get as much
    // traffic as the others.
    switch (rng() % 3) {
        case 0:
            return true;
        case 1:
            return false;
        default:
            return std::nullopt;
    }
}

// Adds to the store fixture three saved folders and a second, plain SQL connection to the same
// file. Tests change rows through either side and then compare the kept table with the rows
// through raw.
class KeptCountTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Folders are saved before the tests start, so a message can point at a stored folder and
        // raw can see it. The identifiers are collected before the save and used after it.
        in(ctx, [&] {
            for (int i = 0; i < 3; ++i) {
                auto f = insert(*ctx, "Folder");
                must(f->setString("fid", "folder " + std::to_string(i)));
                folders.push_back(f->objectID());
            }
            saveOK(*ctx);
        });
        raw = std::make_unique<RawDb>(dir.file("Test.sqlite"));
    }
    ObjectPtr pickFolder(Context& c, std::mt19937_64& rng) const {
        // One outcome more than there are folders: with three folders the draw is 0 to 3, and 3
        // means no folder.
        const std::size_t at = rng() % (folders.size() + 1);
        return at == folders.size() ? nullptr : c.objectWithID(folders[at]);
    }
    // Sets all three grouped keys at once, so a single save may carry a row across several keys in
    // one update.
    void placeRandomly(Context& c, ManagedObject& m, std::mt19937_64& rng) const {
        must(m.setToOne("folder", pickFolder(c, rng)));
        must(m.setBool("retrieved", pickFlag(rng)));
        must(m.setBool("locallyDeleted", pickFlag(rng)));
    }
    // A predicate that does not parse leaves the request without one, which would match every
    // message; the caller therefore asserts that it is set. The batch size of 4 is far below the
    // sizes of the larger groups, so a list has more rows than one batch holds.
    FetchRequest listRequest(const char* format, std::vector<PredicateArgument> args) const {
        FetchRequest r("Message");
        auto p = Predicate::parse(format, std::move(args));
        EXPECT_TRUE(p.ok()) << format;
        if (p.ok()) r.predicate = *p;
        r.sortDescriptors = {{"received", false}};
        r.fetchBatchSize = 4;
        return r;
    }

    std::vector<ObjectID> folders;
    std::unique_ptr<RawDb> raw;
};

// Runs up to 200 random steps, about one in five as plain SQL that is rolled back, the rest
// through the context, and compares count and rows after each. The loop stops at the first
// failure, since later steps would only repeat it.
TEST_F(KeptCountTest, KeptCountEqualsTheRowsAfterGeneratedChangesCommittedOrRolledBack) {
    const auto seed = testSeed();
    // Puts the seed into every failure message, so that a failing sequence can be run again.
    SCOPED_TRACE(seedTrace(seed));
    std::mt19937_64 rng(seed);
    std::int64_t rawKey = 1'000'000;  // beyond any key the contexts hand out here
    for (int step = 0; step < 200 && !HasFailure(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        if (rng() % 5 == 0) {
            // Plain SQL in a transaction: the count moves with the rows inside
            // it, and a rollback takes both back.
            raw->exec("BEGIN IMMEDIATE");
            // Folder keys are written as the plain numbers 1 to 3, flags as 0, 1 or NULL. The
            // count has to follow the column values alone, as no context takes part in these
            // inserts.
            for (int k = 0; k < 3; ++k)
                raw->exec(
                    "INSERT INTO \"Message\" (\"Z_PK\", \"folder_pk\", \"retrieved\", \"locallyDeleted\") "
                    "VALUES (" +
                    std::to_string(++rawKey) + ", " + std::to_string(1 + rng() % 3) + ", " +
                    std::to_string(rng() % 2) + ", " + (rng() % 2 ? "NULL" : "1") + ")");
            // Picks rows by the remainder of their key, so roughly a fifth of them, old and just
            // inserted alike.
            const std::string some = " WHERE \"Z_PK\" % 5 = " + std::to_string(rng() % 5);
            // NOT NULL is NULL in SQL, so rows without a retrieved value are updated yet stay in
            // their group; the others change sides. Both must leave the count right.
            raw->exec("UPDATE \"Message\" SET \"retrieved\" = NOT \"retrieved\"" + some);
            // Changes two grouped keys in one statement, and gathers rows from different groups
            // into those that have no folder.
            raw->exec("UPDATE \"Message\" SET \"folder_pk\" = NULL, \"locallyDeleted\" = 0" +
                      std::string(" WHERE \"Z_PK\" % 7 = ") + std::to_string(rng() % 7));
            // May take the last row of a group, in which case the group's line in the kept table
            // has to go as well.
            raw->exec("DELETE FROM \"Message\" WHERE \"Z_PK\" % 11 = " + std::to_string(rng() % 11));
            // Read over the same connection that made the changes, which is why the uncommitted
            // rows are visible here.
            ASSERT_EQ(keptCounts(*raw), rowCounts(*raw)) << "inside the transaction";
            raw->exec("ROLLBACK");
            ASSERT_EQ(keptCounts(*raw), rowCounts(*raw)) << "after the rollback";
            continue;
        }
        in(ctx, [&] {
            // Fetched anew at each step, so the list starts with what is stored and then grows by
            // this step's inserts.
            auto messages = all(*ctx, "Message");
            // One to six changes share a save, so a message can be inserted and moved, or moved
            // and deleted, before anything is written. The count must reflect only the end result.
            const int changes = 1 + static_cast<int>(rng() % 6);
            for (int k = 0; k < changes; ++k) {
                const auto kind = rng() % 10;
                // Kinds 0 to 2 insert, and so does any kind while there is nothing to change; the
                // modulo by messages.size() below relies on the list not being empty.
                if (kind < 3 || messages.empty()) {
                    auto m = insert(*ctx, "Message");
                    placeRandomly(*ctx, *m, rng);
                    messages.push_back(m);
                    continue;
                }
                auto& m = messages[rng() % messages.size()];
                // A message deleted earlier in this step is still in the list and can be drawn
                // again.
                if (m->isDeleted()) continue;
                switch (kind) {
                    case 3:
                        ctx->deleteObject(m);
                        break;
                    case 4:
                    case 5:  // a move between folders, or out of every folder
                        must(m->setToOne("folder", pickFolder(*ctx, rng)));
                        break;
                    case 6:
                        must(m->setBool("retrieved", pickFlag(rng)));
                        break;
                    case 7:
                        must(m->setBool("locallyDeleted", pickFlag(rng)));
                        break;
                    case 8:  // not a grouped key: the row stays in its group
                        must(m->setBool("isRead", rng() % 2 == 0));
                        break;
                    default:
                        placeRandomly(*ctx, *m, rng);
                }
            }
            // About a quarter of the steps throw their changes away.
            if (rng() % 4 == 0)
                ctx->rollback();  // unsaved changes never reach the count
            else
                saveOK(*ctx);
        });
        // raw reads outside any transaction of its own, so it sees exactly what the context has
        // committed.
        ASSERT_EQ(keptCounts(*raw), rowCounts(*raw));
        // Steps 49, 99, 149 and 199 come here, except when such a step was a plain SQL one, which
        // has already continued the loop.
        if (step % 50 == 49) {
            // A folder goes: its messages are left in no folder.
            in(ctx, [&] {
                // One delete regroups all messages of the folder at once, none of which this test
                // touches itself.
                auto f = ctx->objectWithID(folders.back());
                ctx->deleteObject(f);
                saveOK(*ctx);
                // The replacement keeps three live folders in the list, so pickFolder does not
                // hand out the deleted one in later steps.
                auto replacement = insert(*ctx, "Folder");
                saveOK(*ctx);
                folders.back() = replacement->objectID();
            });
            ASSERT_EQ(keptCounts(*raw), rowCounts(*raw)) << "after a folder was deleted";
        }
    }
    // Guards against a hollow pass: two empty tables would also have been equal at every step.
    EXPECT_GT(keptCounts(*raw).size(), 1u) << "the messages fell into several groups";
}

// Three messages are stored, then a save of three more breaks on a key already taken. The rows
// written before the break are undone, and the count has to go back with them.
TEST_F(KeptCountTest, ASaveThatFailsHalfWayLeavesTheCountAsItWas) {
    in(ctx, [&] {
        auto inbox = ctx->objectWithID(folders[0]);
        for (int i = 0; i < 3; ++i) {
            auto m = insert(*ctx, "Message");
            must(m->setToOne("folder", inbox));
            must(m->setBool("retrieved", true));
        }
        saveOK(*ctx);
    });
    const auto before = keptCounts(*raw);
    in(ctx, [&] {
        // Another writer takes the key the third new message will get: the
        // first two rows are written, then the save fails and rolls back.
        const auto* layout = coordinator->layout("Message");
        // The maximum is read before the new messages are inserted, because the sum assumes none
        // of them has a key yet: with a maximum of 3 they would get 4, 5 and 6, and this row takes
        // 6. Outside a transaction the insert commits at once, so it outlives the failed save.
        raw->exec("INSERT INTO \"Message\" (\"Z_PK\") VALUES (" +
                  std::to_string(coordinator->reservedMaximum(*layout) + 3) + ")");
        auto inbox = ctx->objectWithID(folders[0]);
        for (int i = 0; i < 3; ++i) {
            auto m = insert(*ctx, "Message");
            must(m->setToOne("folder", inbox));
            must(m->setBool("retrieved", true));
        }
        EXPECT_FALSE(ctx->save().ok());
        // The failed save leaves the three messages pending in the context; this drops them.
        ctx->rollback();
    });
    const auto after = keptCounts(*raw);
    EXPECT_EQ(after, rowCounts(*raw));
    // Folder 1, retrieved, no locallyDeleted value, three messages: the first save alone. A count
    // of 5 would mean that the two rows written before the failure were still counted.
    EXPECT_NE(std::find(after.begin(), after.end(), "1 1 NULL 3"), after.end())
        << ::testing::PrintToString(after);
    // Shows that the other writer's row did arrive; without it the save would have had no reason
    // to fail. It names no folder, so it cannot add to the inbox's group.
    EXPECT_NE(before, after) << "the other writer's row counts in its own group";
}

// Each predicate is checked twice: whether keptCountQuery accepts it, and whether the list gives
// the right number either way. Being refused is no error, it only means counting the rows.
TEST_F(KeptCountTest, AListCountsWithTheKeptCountOnlyWhenItComparesExactlyTheGroupsKeys) {
    in(ctx, [&] {
        // Every group, read and unread in each.
        for (int i = 0; i < 120; ++i) {
            auto m = insertMessage(*ctx, "m" + std::to_string(i), i);
            // Folder, retrieved and locallyDeleted depend on i modulo 2, 3 and 5, so all eight
            // combinations occur within any 30 messages in a row. Message 15, for example, is in
            // the second folder, not retrieved and locally deleted.
            must(m->setToOne("folder", ctx->objectWithID(folders[static_cast<std::size_t>(i) % 2])));
            must(m->setBool("retrieved", i % 3 != 0));
            // Set to YES or left without a value, never to NO.
            must(m->setBool("locallyDeleted", i % 5 == 0 ? std::optional<bool>(true) : std::nullopt));
            must(m->setBool("isRead", i % 4 == 0));
        }
        saveOK(*ctx);
    });
    const Value inbox{folders[0].primaryKey()};
    const Value other{folders[1].primaryKey()};
    struct Case {
        const char* predicate;
        std::vector<PredicateArgument> args;
        bool kept;
    };
    // Accepted forms may differ in order, in the side the key stands on and in brackets. The first
    // case matches 32 of the 120 messages, the second 4 (15, 45, 75 and 105). No message lacks a
    // folder, so the fourth asks for a group with no line in the kept table and must still come to
    // 0. Among the refused, the one with OR matches the same 32 rows as the first: the form
    // decides, not the result.
    const std::vector<Case> cases = {
        {"folder = %@ AND retrieved = YES AND locallyDeleted = nil", {inbox}, true},
        {"locallyDeleted = YES AND %@ = folder AND retrieved = NO", {other}, true},
        {"(folder = %@ AND retrieved = YES) AND locallyDeleted = nil", {other}, true},
        {"folder = nil AND retrieved = YES AND locallyDeleted = nil", {}, true},
        // Anything more, less or else counts by a query over the rows.
        {"folder = %@ AND retrieved = YES AND locallyDeleted = nil AND isRead = NO", {inbox}, false},
        {"folder = %@ AND retrieved = YES", {inbox}, false},
        {"folder = %@ AND retrieved = YES AND (locallyDeleted = nil OR locallyDeleted = NO)", {inbox}, false},
        {"folder = %@ AND retrieved != NO AND locallyDeleted = nil", {inbox}, false},
        {"folder = %@ AND NOT retrieved = NO AND locallyDeleted = nil", {inbox}, false},
        {"folder = %@ AND retrieved IN {1} AND locallyDeleted = nil", {inbox}, false},
        {"folder = %@ AND retrieved = YES AND locallyDeleted = nil AND folder = %@", {inbox, other}, false},
        {"folder.fid = 'folder 0' AND retrieved = YES AND locallyDeleted = nil", {}, false},
        {"folder = %@ AND retrieved = isRead AND locallyDeleted = nil", {inbox}, false},
    };
    const Model& model = coordinator->model();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.predicate);
        const FetchRequest request = listRequest(c.predicate, c.args);
        ASSERT_TRUE(request.predicate);
        // Called directly, because a correct number from the list alone would not tell which way
        // it was counted.
        auto query = keptCountQuery(model, *model.find("Message"), *request.predicate);
        EXPECT_EQ(query.has_value(), c.kept);
        if (query) {
            // One row, found through the index on the keys.
            const auto plan = raw->rows("EXPLAIN QUERY PLAN " + query->sql, query->bindings);
            // A single plan step means one table and no sort; the text below then shows that it is
            // a search and not a scan.
            ASSERT_EQ(plan.size(), 1u) << ::testing::PrintToString(plan);
            EXPECT_NE(plan[0].find("SEARCH c USING INDEX"), std::string::npos) << plan[0];
            // All three keys must take part. A search on fewer of them could pass over several
            // groups.
            for (const char* key : {"folder_pk=?", "retrieved=?", "locallyDeleted=?"})
                EXPECT_NE(plan[0].find(key), std::string::npos) << plan[0];
        }
        in(ctx, [&] {
            // The context's own count of the same request serves as the reference for both kinds
            // of predicate.
            auto truth = ctx->count(request);
            ASSERT_TRUE(truth.ok());
            FetchedResultsController frc(ctx, request);
            ASSERT_TRUE(frc.performFetch().ok());
            // Asked before fetchedObjects, so the number is checked before the list is read whole.
            EXPECT_EQ(frc.numberOfObjects(0), *truth);
            // The list read whole holds as many.
            EXPECT_EQ(frc.fetchedObjects().size(), *truth);
        });
    }
}

// Opens the store at `path` with `model`, runs `fn` in a context of it, and
// closes the store again.
void withStore(const std::string& path, const Model& model, const std::function<void(Context&)>& fn) {
    // A failed ASSERT returns only from this function, so callers check HasFatalFailure. The
    // context is declared after the coordinator and therefore released first; performAndWait has
    // finished fn by then.
    auto c = Coordinator::open(path, model);
    ASSERT_TRUE(c.ok()) << c.error().description;
    auto ctx = Context::create(ConcurrencyType::PrivateQueue, *c);
    ctx->performAndWait([&] { fn(*ctx); });
}

// The same seed gives the same flags and placing each time. Every call adds a folder of its own.
void addMessages(Context& ctx, int count, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto folder = *ctx.insert("Folder");
    for (int i = 0; i < count; ++i) {
        auto m = *ctx.insert("Message");
        // About three in four messages go into the folder, the rest into none, so the NULL folder
        // group is filled as well.
        EXPECT_TRUE(m->setToOne("folder", rng() % 4 ? folder : nullptr).ok());
        EXPECT_TRUE(m->setBool("retrieved", pickFlag(rng)).ok());
        EXPECT_TRUE(m->setBool("locallyDeleted", pickFlag(rng)).ok());
    }
    EXPECT_TRUE(ctx.save().ok());
}

// Each case leaves a file whose kept count is missing or stale. Opening it with mailModel(3), the
// model that declares the count, has to bring it back in line with the rows.
TEST(KeptCountFile, AFileOpenedAgainCountsRightHoweverItWasLeft) {
    struct Case {
        const char* how;
        std::function<void(const std::string& path)> leave;
    };
    const std::vector<Case> cases = {
        {"written before the count was declared",
         [](const std::string& path) {
             withStore(path, mailModel(2), [](Context& c) { addMessages(c, 60, 1); });
         }},
        {"written with the count, then by a build that knows nothing of it",
         [](const std::string& path) {
             withStore(path, mailModel(3), [](Context& c) { addMessages(c, 40, 2); });
             // The second model changes the file in all three ways. Of the 80 messages, those at
             // 0, 3, 6 and so on are deleted and those at 1, 4, 7 and so on are changed; the two
             // sets do not overlap, so no deleted object is written to.
             withStore(path, mailModel(2), [](Context& c) {
                 addMessages(c, 40, 3);
                 auto some = c.fetch(FetchRequest("Message"));
                 ASSERT_TRUE(some.ok());
                 for (std::size_t i = 0; i < some->size(); i += 3) c.deleteObject((*some)[i]);
                 for (std::size_t i = 1; i < some->size(); i += 3)
                     EXPECT_TRUE((*some)[i]->setBool("retrieved", i % 2 == 0).ok());
                 EXPECT_TRUE(c.save().ok());
             });
         }},
        {"with a trigger lost while rows changed",
         [](const std::string& path) {
             withStore(path, mailModel(3), [](Context& c) { addMessages(c, 40, 4); });
             RawDb db(path);
             // Dropped before the rows go, so the deletes are not counted and the kept numbers end
             // up too high.
             db.exec("DROP TRIGGER \"Z_COUNT_Message_listed_DELETE\"");
             db.exec("DELETE FROM \"Message\" WHERE \"Z_PK\" % 2 = 0");
         }},
        {"with its table lost", [](const std::string& path) {
             withStore(path, mailModel(3), [](Context& c) { addMessages(c, 40, 5); });
             // DROP TABLE removes the triggers attached to that table, not those on Message that
             // write into it. The temporary connection closes at the end of the statement, before
             // the store is opened again.
             RawDb(path).exec(std::string("DROP TABLE ") + kKeptTable);
         }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // A fresh directory for each case, so no case inherits the file of another.
        TempDir dir;
        const std::string path = dir.file("Store.sqlite");
        c.leave(path);
        // An ASSERT that fails inside leave ends only the inner function; without this check the
        // test would go on with a half-made file.
        ASSERT_FALSE(HasFatalFailure());
        withStore(path, mailModel(3), [&](Context& ctx) {
            RawDb db(path);
            // Compared before this context writes anything, so opening the store must have been
            // enough to set the count right.
            EXPECT_EQ(keptCounts(db), rowCounts(db));
            EXPECT_GT(keptCounts(db).size(), 1u);
            // And it keeps counting from there.
            addMessages(ctx, 20, 6);
            // Fetched after addMessages has saved, so deletes fall on old and new messages alike.
            // Inserts and deletes must both be counted again, even where the trigger or the table
            // was lost.
            auto messages = ctx.fetch(FetchRequest("Message"));
            ASSERT_TRUE(messages.ok());
            for (std::size_t i = 0; i < messages->size(); i += 4) ctx.deleteObject((*messages)[i]);
            EXPECT_TRUE(ctx.save().ok());
            EXPECT_EQ(keptCounts(db), rowCounts(db));
        });
    }
}

}  // namespace
}  // namespace pellam::store::test
