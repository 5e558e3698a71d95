// The mail engine against raw SQLite in the same run: applying a check-mail
// reply of new rows (parse, result handler, save, merge into the main
// context), and building the client state of a large folder.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchSupport.h"
#include "DataModel/PellamModel.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "MailProcessing/ZPClientStateManager.h"
#include "MailProcessing/ZPMailFetcher.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/Context.h"

using namespace pellam;
using namespace pellam::bench;
using namespace pellam::store;
using nlohmann::json;

namespace {

const Model& model() {
    return datamodel::pellamModel();
}

constexpr const char* kEmail = "me@example.com";

// ---- a check-mail reply of n new Inbox rows -----------------------------------

const json& messageMeta() {
    // Each name's value is its position in a message row. The rows checkMailReply builds are plain
    // arrays in this same order, so a column added or moved here must be added or moved there too.
    static const json meta = {{"mid", 0},          {"imid", 1},          {"fromEmail", 2},    {"fromName", 3},
                              {"toEmail", 4},      {"subject", 5},       {"receivedDate", 6}, {"flags", 7},
                              {"sourceFolder", 8}, {"xapparentlyto", 9}, {"snippet", 10}};
    return meta;
}

std::string checkMailReply(int n) {
    const json folderMeta = {{"fid", 0}, {"fname", 1}, {"unread", 2}, {"total", 3}, {"size", 4}, {"core", 5}};
    json folders = json::array();
    // Each folder row follows folderMeta by position: fid, fname, unread, total, size, core.
    for (const char* fid : {"Inbox", "Draft", "Sent", "%40B%40Bulk", "Trash"})
        folders.push_back({fid, fid, 0, 0, 0, 1});
    // The empty lists of this reply are spelled json::array() because empty braces would not give
    // an empty JSON array.
    json rows = json::array();
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        // Row 0 is the newest and each later one is a minute older. The flags number carries the
        // bits that flagBits below places: isRead is at position 2, so 4 (1 << 2) marks rows 0, 3,
        // 6 and so on as read.
        rows.push_back({"1_" + k + "_AB+c/x", "i" + k, "sender" + k + "@example.test", "Sender " + k, kEmail,
                        "Subject of message " + k, 1.7e9 - 60.0 * i, (i % 3 == 0) ? 4 : 0, "Inbox", kEmail,
                        json{{"snippet", "A short preview of message " + k + " as the list shows it"}}});
    }
    // In these braces a list made up only of pairs that start with a string becomes a JSON object,
    // and other lists become arrays. That is why "info" comes out as a positional row, read
    // through folderMeta.
    json data = {
        {"folderList",
         {{"meta", folderMeta}, {"folders", folders}, {"new", json::array()}, {"del", json::array()}}},
        {"msgList",
         {{"folder", {{"meta", folderMeta}, {"info", {"Inbox", "Inbox", n / 3, n, 1000 * n, 1}}}},
          {"minfos",
           {{"meta", messageMeta()},
            {"minfo", {{"new", rows}, {"mod", json::array()}, {"del", json::array()}}}}},
          {"flagBits",
           {{"isReplied", 0}, {"isFlagged", 1}, {"isRead", 2}, {"isForwarded", 3}, {"hasAttachment", 4}}}}}};
    // Returned as text rather than as a json value, so that both sides of the comparison start
    // from the same bytes and pay for the parse.
    return json{{"errorCode", 0}, {"wssid", "w"}, {"data", data}}.dump();
}

// A store holding the account and its service folders, a background
// context that applies replies and a stand-in for the main-queue context
// that hears every save. It stays open across runs, as the application's
// does, so both sides are measured with warm statement caches.
struct ApplyStore {
    // Declared first and so destroyed last, after the coordinator and the contexts that work on
    // the file inside it.
    BenchDir dir{"pellam-mp-bench"};
    std::shared_ptr<Coordinator> coordinator;
    std::shared_ptr<Context> main, background;
    // Both objects belong to the background context; the reply handler that is given them runs on
    // that context's queue.
    std::shared_ptr<ZPAccount> account;
    std::shared_ptr<ZPFolder> inbox;
    ApplyStore() {
        auto c = Coordinator::open(dir.file("Apply.sqlite"), model());
        check(c.ok(), "open apply store");
        coordinator = *c;
        background = Context::create(ConcurrencyType::PrivateQueue, coordinator, "background");
        // Also a private-queue context, so the benchmark can run the merge through performAndWait
        // without a main loop.
        main = Context::create(ConcurrencyType::PrivateQueue, coordinator, "main");
        background->performAndWait([&] {
            account = ZPAccount::zp_insertNewAccountInManagedObjectContext(background);
            account->setEmail(std::string(kEmail));
            // The same five ids that checkMailReply lists, so each folder a reply names is already
            // in the store before the first run.
            for (const char* fid : {"Inbox", "Draft", "Sent", "%40B%40Bulk", "Trash"}) {
                auto f = ZPFolder::zp_insertNewFolderInManagedObjectContext(background);
                f->setFid(std::string(fid));
                f->setName(std::string(fid));
                f->setIsLocalFolder(false);
                account->addFoldersObject(f);
                if (f->fid() == "Inbox") inbox = f;
            }
            check(background->save().ok(), "seed apply store");
        });
    }
    // Takes out what the last run wrote, so every run applies new rows.
    void clear(std::size_t expected) {
        // Filled by the observer below when the deletions are saved, then handed to the main
        // context.
        Notification saved;
        auto token = NotificationCenter::defaultCenter().addObserver(
            kContextDidSaveNotification, background.get(), [&](const Notification& note) { saved = note; });
        background->performAndWait([&] {
            // Counted before anything is deleted: a run that wrote fewer or more rows than the
            // reply holds fails here instead of giving a misleading time.
            auto count = background->count(FetchRequest(datamodel::kEntityMessage));
            check(count.ok() && *count == expected, "applied rows");
            // Only messages and their recipients go. The account and folders stay, since the
            // handler made before the timed loop still refers to them.
            for (const char* entity : {datamodel::kEntityMessage, datamodel::kEntityRecipient}) {
                auto all = background->fetch(FetchRequest(entity));
                check(all.ok(), "clear fetch");
                for (const auto& o : *all) background->deleteObject(o);
            }
            check(background->save().ok(), "clear save");
        });
        // The observer writes to a local variable by reference, so it must be gone before this
        // method returns.
        NotificationCenter::defaultCenter().removeObserver(token);
        // The main context has to hear of the deletions just as it heard of the inserts, or it
        // would fall out of step with the store from run to run.
        main->performAndWait([&] { main->mergeChangesFromContextDidSave(saved); });
    }
};

void applyCheckMail(benchmark::State& state, int n) {
    const std::string reply = checkMailReply(n);
    ApplyStore store;
    // Made once, outside the timed loop, and used for every iteration.
    auto handler =
        mailprocessing::ZPMailFetcher::checkMailResultHandlerForAccount(store.account, store.inbox);
    for (auto _ : state) {
        // The save further down posts the notification that fills this. The merge reads it
        // straight afterwards, so it relies on the observer having run by the time performAndWait
        // returns.
        Notification saved;
        auto token = NotificationCenter::defaultCenter().addObserver(
            kContextDidSaveNotification, store.background.get(),
            [&](const Notification& note) { saved = note; });

        // Parsed inside the timed part, as the raw side does too.
        const json result = json::parse(reply);
        store.background->performAndWait([&] {
            check(handler(result, *store.background), "handler");
            check(store.background->save().ok(), "save");
        });
        store.main->performAndWait([&] { store.main->mergeChangesFromContextDidSave(saved); });

        state.PauseTiming();
        // Removed before clear(), whose own save would otherwise be written to this run's
        // notification as well.
        NotificationCenter::defaultCenter().removeObserver(token);
        store.clear(static_cast<std::size_t>(n));
        state.ResumeTiming();
    }
}

// The same reply parsed and its rows written by hand: one prepared statement
// per table, one transaction, on a connection that stays open.
void rawApplyCheckMail(benchmark::State& state, int n) {
    const std::string reply = checkMailReply(n);
    BenchDir dir("pellam-mp-bench");
    RawStore raw(dir.file("Raw.sqlite"));
    // Built on the open connection before the loop, so its setup is not timed. It is declared
    // after the store and therefore destroyed before the connection it uses.
    RawMessageListWriter writer(raw.db(), kEmail, "Inbox");
    for (auto _ : state) {
        check(writer.apply(json::parse(reply)) == static_cast<std::size_t>(n), "raw rows");

        state.PauseTiming();
        // Emptied outside the timing, so every run inserts the same message ids into empty tables,
        // as on the engine's side.
        exec(raw.db(), "DELETE FROM \"Message\"");
        exec(raw.db(), "DELETE FROM \"Recipient\"");
        state.ResumeTiming();
    }
}

void BM_CheckMailApply100(benchmark::State& state) {
    applyCheckMail(state, 100);
}
void BM_RawCheckMailApply100(benchmark::State& state) {
    rawApplyCheckMail(state, 100);
}
void BM_CheckMailApply1000(benchmark::State& state) {
    applyCheckMail(state, 1000);
}
void BM_RawCheckMailApply1000(benchmark::State& state) {
    rawApplyCheckMail(state, 1000);
}
// Wall time is measured because the benchmark thread's CPU time would leave out work done on
// another thread while it waits. The larger reply gets a longer minimum time.
BENCHMARK(BM_CheckMailApply100)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_RawCheckMailApply100)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_CheckMailApply1000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RawCheckMailApply1000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The names must match the registered ones exactly, and the library appends the options to them:
// MinTime(1.0) adds "/min_time:1.000" and UseRealTime() adds "/real_time". Changing an option
// above means changing its name here.
PELLAM_RATIO("checkmail_apply_100", "BM_CheckMailApply100/min_time:1.000/real_time",
             "BM_RawCheckMailApply100/min_time:1.000/real_time");
PELLAM_RATIO("checkmail_apply_1000", "BM_CheckMailApply1000/min_time:2.000/real_time",
             "BM_RawCheckMailApply1000/min_time:2.000/real_time");

// ---- the client state of a folder with 10,000 retrieved messages ---------------

constexpr int kStateMessages = 10000;

// The account's Inbox with 10,000 retrieved messages (and other folders'
// messages beside them), flags spread over the five bits.
struct StateStore {
    BenchDir dir{"pellam-mp-bench"};
    std::shared_ptr<Coordinator> coordinator;
    StateStore() {
        auto c = Coordinator::open(dir.file("State.sqlite"), model());
        check(c.ok(), "open state store");
        coordinator = *c;
        // Used only for seeding; the benchmarks open a context or connection of their own on the
        // finished store.
        auto ctx = Context::create(ConcurrencyType::PrivateQueue, coordinator);
        ctx->performAndWait([&] {
            auto account = *ctx->insert(datamodel::kEntityAccount);
            (void)account->setString("email", kEmail);
            // Both folders get 10,000 messages, 20,000 in all, so a query that ignored the folder
            // would return too many candidates.
            for (const char* fid : {"Inbox", "Archive"}) {
                auto folder = *ctx->insert(datamodel::kEntityFolder);
                (void)folder->setString("fid", fid);
                (void)folder->setToOne("account", account);
                for (int i = 0; i < kStateMessages; ++i) {
                    // 7919 shares no factor with 10,000, so i * 7919 % 10,000 takes each value
                    // from 0 to 9,999 once: 0, 7919, 5838 and so on. Within a folder the dates are
                    // thus all different and not in insertion order, which leaves real work for
                    // sorting by date.
                    auto m = *ctx->insert(datamodel::kEntityMessage);
                    (void)m->setString("mid", std::string(fid) + "-" + std::to_string(i));
                    (void)m->setDouble("received", 1.7e9 - 60.0 * ((i * 7919) % kStateMessages));
                    (void)m->setBool("retrieved", true);
                    (void)m->setBool("isRead", (i & 1) != 0);
                    (void)m->setBool("flagged", (i % 5) == 0);
                    if (i % 7 == 0) (void)m->setBool("replied", true);
                    (void)m->setToOne("folder", folder);
                }
            }
            check(ctx->save().ok(), "save state store");
        });
    }
    // Seeded on first use and then shared, so either benchmark can run alone and both read the
    // same rows.
    static StateStore& shared() {
        static StateStore s;
        return s;
    }
};

void BM_ClientState10k(benchmark::State& state) {
    auto& store = StateStore::shared();
    // One context serves all iterations of a run; creating it is not timed.
    auto ctx = Context::create(ConcurrencyType::PrivateQueue, store.coordinator);
    auto& manager = mailprocessing::ZPClientStateManager::sharedInstance();
    std::size_t got = 0;
    for (auto _ : state) {
        ctx->performAndWait([&] {
            auto mids = manager.clientStateForMessagesWithEmail(kEmail, "Inbox", 0, kStateMessages, *ctx);
            check(mids && mids->size() == kStateMessages, "client state");
            got += mids->size();
        });
    }
    benchmark::DoNotOptimize(got);
}
BENCHMARK(BM_ClientState10k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same rows by hand: the query the store's indexes serve, each row's
// bits computed as it is read.
void BM_RawClientState10k(benchmark::State& state) {
    auto& store = StateStore::shared();
    sqlite3* db = nullptr;
    // A second connection to the file the coordinator has open. Without the create flag, a wrong
    // path fails here instead of yielding an empty database.
    check(sqlite3_open_v2(store.dir.file("State.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
              SQLITE_OK,
          "open raw");
    sqlite3_stmt* st = nullptr;
    // The loop below reads by column number: mid is 0 and the five flags are 1 to 5, so their
    // order here decides which bit each one gets.
    const char* sql =
        "SELECT m.\"mid\", m.\"replied\", m.\"flagged\", m.\"isRead\", m.\"forwarded\", m.\"attachment\" "
        "FROM \"Message\" m JOIN \"Folder\" f ON f.\"Z_PK\" = m.\"folder_pk\" JOIN \"Account\" a ON "
        "a.\"Z_PK\" = f.\"account_pk\" WHERE f.\"fid\" = ? AND a.\"email\" = ? AND m.\"retrieved\" = 1 "
        "ORDER BY m.\"received\" DESC LIMIT ?";
    check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK, "prepare raw");
    std::vector<std::pair<std::string, unsigned>> rows;
    for (auto _ : state) {
        // Keeps the vector's capacity, so later iterations do not pay for growing it again.
        rows.clear();
        // SQLITE_STATIC makes SQLite keep the pointer without copying, which holds because both
        // strings are constants that outlive the statement.
        sqlite3_bind_text(st, 1, "Inbox", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, kEmail, -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 3, kStateMessages);
        while (sqlite3_step(st) == SQLITE_ROW) {
            unsigned bits = 0;
            // Column i sets bit i - 1: replied 1, flagged 2, isRead 4, forwarded 8, attachment 16.
            // Message 35 is odd and divisible by 5 and 7, so it gets 4 + 2 + 1 = 7. A NULL column
            // reads as 0 and leaves its bit clear.
            for (int i = 1; i <= 5; ++i) bits |= sqlite3_column_int64(st, i) ? (1u << (i - 1)) : 0u;
            // The id is copied into the vector, because SQLite's text pointer is valid only until
            // the next step.
            rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), bits);
        }
        check(rows.size() == kStateMessages, "raw rows");
        // The statement must be reset before the next iteration binds to it again; SQLite refuses
        // to bind while it is still in progress.
        sqlite3_reset(st);
    }
    benchmark::DoNotOptimize(rows.data());
    // Finalized first, since sqlite3_close refuses to close a connection that still has a
    // statement.
    sqlite3_finalize(st);
    sqlite3_close(db);
}
BENCHMARK(BM_RawClientState10k)->Unit(benchmark::kMillisecond)->UseRealTime();

PELLAM_RATIO("clientstate_10k", "BM_ClientState10k/real_time", "BM_RawClientState10k/real_time");

}  // namespace
