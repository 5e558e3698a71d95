// The object store against raw SQLite on the same schema, in the same run:
// a big insert in one save, the message list's newest-first page, and a
// merge of a big save into another context.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <random>
#include <string>

#include "BenchSupport.h"
#include "DataModel/PellamModel.h"
#include "platform/store/Context.h"
#include "platform/store/Schema.h"

using namespace pellam;
using namespace pellam::bench;
using namespace pellam::store;

namespace {

// The stores opened below and the column list of the raw fetch both take their schema from here,
// so the two sides of a comparison can't drift apart on it.
const Model& model() {
    return datamodel::pellamModel();
}

// Joins prefix and number, so numbered("mid-", 7) gives "mid-7". Both insert benchmarks build
// their strings inside the timed part with it, so that cost falls on both sides of the ratio.
std::string numbered(const char* prefix, int n) {
    std::string s(prefix);
    s += std::to_string(n);
    return s;
}

// ---- insert 10,000 messages, each with a sender and one To recipient ----------

constexpr int kInsertCount = 10000;

// The timed part is the building of the objects, the setting of their relationships and the one
// save that writes them. Every pass gets a fresh directory and database, so no pass inserts into a
// table grown by the one before.
void BM_StoreInsert10k(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<BenchDir>();
        auto coordinator = Coordinator::open(dir->file("Bench.sqlite"), model());
        check(coordinator.ok(), "open");
        auto ctx = Context::create(ConcurrencyType::PrivateQueue, *coordinator);
        ObjectPtr folder;
        // The lambda fills the outer folder by reference, which works because performAndWait
        // returns only after the block has run. The folder is saved here, untimed, so the timed
        // save has 10,000 messages and 20,000 recipients as its new objects.
        ctx->performAndWait([&] {
            folder = *ctx->insert("Folder");
            (void)folder->setString("fid", "Inbox");
            check(ctx->save().ok(), "folder");
        });
        state.ResumeTiming();
        ctx->performAndWait([&] {
            for (int i = 0; i < kInsertCount; ++i) {
                auto m = *ctx->insert("Message");
                (void)m->setString("mid", numbered("mid-", i));
                (void)m->setString("subject", numbered("Subject of message ", i));
                (void)m->setDouble("received", 1.7e9 + i);
                (void)m->setBool("isRead", (i & 1) != 0);
                (void)m->setBool("retrieved", true);
                (void)m->setToOne("folder", folder);
                auto sender = *ctx->insert("Recipient");
                (void)sender->setString("email", numbered("sender", i) + "@example.com");
                (void)sender->setString("name", "Sender");
                (void)m->setToOne("sender", sender);
                auto to = *ctx->insert("Recipient");
                (void)to->setString("email", "me@example.com");
                (void)to->setString("name", "Me");
                (void)m->addToMany("to", to);
            }
            check(ctx->save().ok(), "save");
        });
        // Teardown stays off the clock. The context goes first, then the reference to the
        // coordinator, and last the directory that holds their file.
        state.PauseTiming();
        ctx.reset();
        // The arrow reaches through the result to the shared pointer inside it: this drops the
        // pointer and is not a call on the coordinator itself.
        coordinator->reset();
        dir.reset();
        // The timer has to be running again when the pass ends, since the next one opens with
        // PauseTiming.
        state.ResumeTiming();
    }
}
// Wall time is what counts here: the calling thread's CPU time would leave out any work that
// performAndWait had done on another thread.
BENCHMARK(BM_StoreInsert10k)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The same rows through prepared statements in one transaction.
void BM_RawSqliteInsert10k(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<BenchDir>();
        auto raw = std::make_unique<RawStore>(dir->file("Raw.sqlite"));
        sqlite3* db = raw->db();
        // The folder gets key 1, which every message row below binds as its folder_pk.
        exec(db, "INSERT INTO \"Folder\" (\"Z_PK\", \"fid\") VALUES (1, 'Inbox')");
        state.ResumeTiming();
        // Preparing the two statements is inside the timed part, once a pass; the 30,000 rows then
        // reuse them.
        sqlite3_stmt *msg = nullptr, *rcp = nullptr;
        check(sqlite3_prepare_v2(
                  db,
                  "INSERT INTO \"Message\" (\"Z_PK\", \"mid\", \"subject\", \"received\", \"isRead\", "
                  "\"retrieved\", \"folder_pk\", \"sender_pk\") VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                  -1, &msg, nullptr) == SQLITE_OK,
              "prepare message");
        check(sqlite3_prepare_v2(
                  db,
                  "INSERT INTO \"Recipient\" (\"Z_PK\", \"email\", \"name\", \"to_pk\", \"to_order\") "
                  "VALUES (?, ?, ?, ?, ?)",
                  -1, &rcp, nullptr) == SQLITE_OK,
              "prepare recipient");
        // Without an explicit transaction SQLite commits after each INSERT, which would make
        // 30,000 commits to set against the store's single save.
        exec(db, "BEGIN");
        for (int i = 0; i < kInsertCount; ++i) {
            // Keys are worked out instead of read back. Message i takes i + 1, and its two
            // recipients take an odd and an even key: i = 0 gives 1, 1 and 2; i = 1 gives 2, 3 and
            // 4; the last, i = 9999, gives 10000, 19999 and 20000. No recipient key repeats.
            std::int64_t mpk = i + 1, spk = 2 * i + 1, tpk = 2 * i + 2;
            std::string mid = numbered("mid-", i), subject = numbered("Subject of message ", i);
            std::string email = numbered("sender", i) + "@example.com";
            sqlite3_bind_int64(rcp, 1, spk);
            // SQLITE_TRANSIENT makes SQLite copy the text, because the string dies at the end of
            // this pass while the binding stays on the statement. The literals can be
            // SQLITE_STATIC, as they live as long as the program.
            sqlite3_bind_text(rcp, 2, email.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(rcp, 3, "Sender", -1, SQLITE_STATIC);
            // A sender belongs to no message's To list, so both list columns are null. They must
            // be bound explicitly: sqlite3_reset keeps old bindings, and the values of the
            // previous message's To recipient would otherwise be written again.
            sqlite3_bind_null(rcp, 4);
            sqlite3_bind_null(rcp, 5);
            sqlite3_step(rcp);
            sqlite3_reset(rcp);
            sqlite3_bind_int64(rcp, 1, tpk);
            sqlite3_bind_text(rcp, 2, "me@example.com", -1, SQLITE_STATIC);
            sqlite3_bind_text(rcp, 3, "Me", -1, SQLITE_STATIC);
            // The To recipient points back at its message, whose row is inserted just after it.
            // With one recipient a message, its place in the list is 0.
            sqlite3_bind_int64(rcp, 4, mpk);
            sqlite3_bind_int64(rcp, 5, 0);
            sqlite3_step(rcp);
            sqlite3_reset(rcp);
            sqlite3_bind_int64(msg, 1, mpk);
            sqlite3_bind_text(msg, 2, mid.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(msg, 3, subject.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(msg, 4, 1.7e9 + i);
            sqlite3_bind_int64(msg, 5, i & 1);
            sqlite3_bind_int64(msg, 6, 1);
            sqlite3_bind_int64(msg, 7, 1);
            sqlite3_bind_int64(msg, 8, spk);
            sqlite3_step(msg);
            sqlite3_reset(msg);
        }
        exec(db, "COMMIT");
        sqlite3_finalize(msg);
        sqlite3_finalize(rcp);
        state.PauseTiming();
        raw.reset();
        dir.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RawSqliteInsert10k)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The names must match what the library reports, suffixes included: changing MinTime or
// UseRealTime on either benchmark changes its name, and these strings must follow.
PELLAM_RATIO("store_insert_10k", "BM_StoreInsert10k/min_time:2.000/real_time",
             "BM_RawSqliteInsert10k/min_time:2.000/real_time");

// ---- newest 100 retrieved messages of one folder out of 100,000 ---------------

constexpr int kFolders = 10, kMessagesPerFolder = 10000;

// One store shared by the fetch benchmarks: an account, 10 folders of
// 10,000 retrieved messages with random received times.
struct ListStore {
    // Declared before the coordinator, so destroyed after it: the store's own reference to the
    // database is gone before the directory object is.
    BenchDir dir;
    std::shared_ptr<Coordinator> coordinator;
    ListStore() {
        auto c = Coordinator::open(dir.file("List.sqlite"), model());
        check(c.ok(), "open list store");
        coordinator = *c;
        auto ctx = Context::create(ConcurrencyType::PrivateQueue, coordinator);
        // The fixed seed gives the same received times on each run with the same library. Random
        // times keep insertion order from being the sorted order, so the newest 100 are scattered
        // through the folder's rows.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> when(1.6e9, 1.7e9);
        ctx->performAndWait([&] {
            auto account = *ctx->insert("Account");
            (void)account->setString("email", "me@example.com");
            for (int f = 0; f < kFolders; ++f) {
                auto folder = *ctx->insert("Folder");
                (void)folder->setString("fid", numbered("folder", f));
                (void)folder->setToOne("account", account);
                for (int i = 0; i < kMessagesPerFolder; ++i) {
                    auto m = *ctx->insert("Message");
                    // The folder number keeps ids distinct across folders, since i starts again at
                    // 0 in each: message 17 of folder 3 is "3-17".
                    std::string mid = std::to_string(f);
                    mid += '-';
                    mid += std::to_string(i);
                    (void)m->setString("mid", mid);
                    (void)m->setString("fid", numbered("folder", f));
                    (void)m->setString("subject", numbered("Subject ", i));
                    (void)m->setString("snippet", "A short preview of the message body");
                    (void)m->setDouble("received", when(rng));
                    (void)m->setBool("retrieved", true);
                    (void)m->setToOne("folder", folder);
                }
            }
            check(ctx->save().ok(), "save list store");
        });
    }
    // Built on the first call and kept for the process. The library may call a benchmark function
    // several times while it settles on an iteration count, and 100,000 messages should not be
    // written again each time. Callers ask for it before their loop, so the build is not timed.
    static ListStore& shared() {
        static ListStore s;
        return s;
    }
};

void BM_StoreFetchNewest100(benchmark::State& state) {
    auto& store = ListStore::shared();
    auto ctx = Context::create(ConcurrencyType::PrivateQueue, store.coordinator);
    // The conditions go through the folder and its account, although each message also carries a
    // fid, so the store has to cross the same two relationships that the raw query joins. They
    // match 10,000 of the 100,000 messages, and the limit cuts that to 100.
    auto predicate = Predicate::parse("folder.fid = %@ and folder.account.email = %@ and retrieved = YES",
                                      {Value(std::string("folder3")), Value(std::string("me@example.com"))});
    check(predicate.ok(), "predicate");
    FetchRequest req("Message");
    req.predicate = *predicate;
    // False means descending, newest first, as the raw query's ORDER BY has it.
    req.sortDescriptors = {{"received", false}};
    req.fetchLimit = 100;
    std::size_t got = 0;
    for (auto _ : state) {
        ctx->performAndWait([&] {
            auto r = ctx->fetch(req);
            check(r.ok() && r->size() == 100, "fetch");
            got += r->size();
        });
    }
    benchmark::DoNotOptimize(got);
}
BENCHMARK(BM_StoreFetchNewest100)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The hand-written query the same index serves, reading every column.
void BM_RawSqliteFetchNewest100(benchmark::State& state) {
    auto& store = ListStore::shared();
    sqlite3* db = nullptr;
    // A second connection to the file the store has already written. Without SQLITE_OPEN_CREATE a
    // missing file is an error, not a new empty database.
    check(sqlite3_open_v2(store.dir.file("List.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
              SQLITE_OK,
          "open raw");
    const EntityDesc* message = model().find("Message");
    std::string columns = "m.\"Z_PK\"";
    for (const auto& c : entityColumns(model(), *message)) columns += ", m." + quoteIdentifier(c.name);
    sqlite3_stmt* st = nullptr;
    std::string sql =
        "SELECT " + columns +
        " FROM \"Message\" m JOIN \"Folder\" f ON f.\"Z_PK\" = m.\"folder_pk\" JOIN \"Account\" a ON "
        "a.\"Z_PK\" = f.\"account_pk\" WHERE f.\"fid\" = ? AND a.\"email\" = ? AND m.\"retrieved\" = 1 "
        "ORDER BY m.\"received\" DESC LIMIT 100";
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK, "prepare raw");
    std::size_t bytes = 0;
    for (auto _ : state) {
        sqlite3_bind_text(st, 1, "folder3", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, "me@example.com", -1, SQLITE_STATIC);
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            // Each column's value is read, and a little of it added to the total, so that the loop
            // pays for fetching the values and not just for stepping over rows.
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                if (sqlite3_column_type(st, i) == SQLITE_TEXT)
                    bytes += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))).size();
                else
                    bytes += static_cast<std::size_t>(sqlite3_column_int64(st, i) & 1);
            }
        }
        check(rows == 100, "raw rows");
        // A statement that has been stepped must be reset before it accepts new bindings, which
        // the next pass makes at its top.
        sqlite3_reset(st);
    }
    benchmark::DoNotOptimize(bytes);
    // The statement goes before the connection: sqlite3_close refuses to close while a statement
    // is still open.
    sqlite3_finalize(st);
    sqlite3_close(db);
}
BENCHMARK(BM_RawSqliteFetchNewest100)->Unit(benchmark::kMicrosecond)->UseRealTime();

PELLAM_RATIO("store_fetch_newest100", "BM_StoreFetchNewest100/real_time",
             "BM_RawSqliteFetchNewest100/real_time");

// ---- merge of a save of 1,000 updated messages ------------------------------

constexpr int kMergeCount = 1000;

// Two contexts over one coordinator: the background one creates and updates the messages, the main
// one holds its own objects for the same rows and takes in the changes. Both object lists are
// kept, so the objects stay alive between rounds and no round has to fetch them first.
struct MergeStore {
    BenchDir dir;
    std::shared_ptr<Coordinator> coordinator;
    std::shared_ptr<Context> main, background;
    std::vector<ObjectPtr> mainObjects;  // registered in the main context
    std::vector<ObjectPtr> backgroundObjects;
    MergeStore() {
        auto c = Coordinator::open(dir.file("Merge.sqlite"), model());
        check(c.ok(), "open merge store");
        coordinator = *c;
        main = Context::create(ConcurrencyType::PrivateQueue, coordinator, "main");
        background = Context::create(ConcurrencyType::PrivateQueue, coordinator, "background");
        background->performAndWait([&] {
            for (int i = 0; i < kMergeCount; ++i) {
                auto m = *background->insert("Message");
                (void)m->setString("mid", std::to_string(i));
                (void)m->setString("subject", numbered("Subject ", i));
                (void)m->setDouble("received", 1.7e9 + i);
                (void)m->setBool("retrieved", true);
                backgroundObjects.push_back(m);
            }
            check(background->save().ok(), "seed");
        });
        // This must follow the background save, as the fetch finds only what has been written; the
        // check on the count would stop the setup otherwise.
        main->performAndWait([&] {
            auto r = main->fetch(FetchRequest("Message"));
            check(r.ok() && r->size() == kMergeCount, "main fetch");
            mainObjects = *r;
        });
    }
    // A save that updates every message; returns its notification.
    Notification updateAll(int round) {
        Notification saved;
        // Only the background context's saves are observed. The notification is copied out because
        // the merge needs it after this method has returned.
        auto token = NotificationCenter::defaultCenter().addObserver(
            kContextDidSaveNotification, background.get(), [&](const Notification& n) { saved = n; });
        background->performAndWait([&] {
            // The round's parity is the value written: rounds 1, 2 and 3 write true, false and
            // true, so each save in a run of rounds changes what the one before it wrote.
            for (auto& m : backgroundObjects) (void)m->setBool("isRead", (round & 1) != 0);
            check(background->save().ok(), "update");
        });
        // The observer holds a reference to the local variable, so it must be gone before the
        // method returns; a later save would otherwise write to a dead object.
        NotificationCenter::defaultCenter().removeObserver(token);
        return saved;
    }
    static MergeStore& shared() {
        static MergeStore s;
        return s;
    }
};

void BM_StoreMerge1k(benchmark::State& state) {
    auto& store = MergeStore::shared();
    int round = 0;
    for (auto _ : state) {
        // The update and its save are preparation and stay off the clock; only the merge into the
        // main context is timed. Each merge gets a new notification.
        state.PauseTiming();
        Notification n = store.updateAll(++round);
        state.ResumeTiming();
        store.main->performAndWait([&] { store.main->mergeChangesFromContextDidSave(n); });
    }
    state.SetItemsProcessed(state.iterations() * kMergeCount);
}
BENCHMARK(BM_StoreMerge1k)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A plain fetch of the same 1,000 objects into the same context.
void BM_StoreFetch1k(benchmark::State& state) {
    // Uses the store and main context of the merge benchmark, so both sides of the ratio handle
    // the same 1,000 messages. The request has no predicate or limit and so returns them all,
    // which the check confirms.
    auto& store = MergeStore::shared();
    for (auto _ : state) {
        store.main->performAndWait([&] {
            auto r = store.main->fetch(FetchRequest("Message"));
            check(r.ok() && r->size() == kMergeCount, "fetch");
        });
    }
    state.SetItemsProcessed(state.iterations() * kMergeCount);
}
BENCHMARK(BM_StoreFetch1k)->Unit(benchmark::kMicrosecond)->UseRealTime();

PELLAM_RATIO("store_merge_1k", "BM_StoreMerge1k/real_time", "BM_StoreFetch1k/real_time");

}  // namespace
