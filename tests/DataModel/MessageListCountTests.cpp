// The message list's count: the model has the store keep one by the keys
// the list compares, so a list over a big folder counts with one look-up;
// and a store file written by the model before the count opens with it
// counted from its rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "DataModel/PellamModel.h"
#include "platform/store/Context.h"
#include "platform/store/Coordinator.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/KeptCount.h"
#include "support/TempHome.h"

namespace pellam::test {
namespace {

using store::Value;

// The list's own query: a folder's retrieved messages not deleted here.
store::FetchRequest messageList(std::int64_t folderKey) {
    store::FetchRequest r(datamodel::kEntityMessage);
    r.predicate = *store::Predicate::parse("folder = %@ AND retrieved = YES AND locallyDeleted = nil",
                                           {Value{folderKey}});
    r.sortDescriptors = {{"received", false}};
    r.fetchBatchSize = 10;
    return r;
}

std::vector<std::string> sql(const std::string& path, const std::string& statement) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, statement.c_str(), -1, &st, nullptr), SQLITE_OK)
        << statement << ": " << sqlite3_errmsg(db);
    int rc = SQLITE_ROW;
    while (st && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const auto* t = sqlite3_column_text(st, i);
            row += (i ? " " : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
        }
        out.push_back(std::move(row));
    }
    EXPECT_EQ(rc, SQLITE_DONE) << statement << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// Opens the store, runs `fn` in a context of it and closes it again.
void withStore(const std::string& path, const std::function<void(store::Context&)>& fn) {
    auto c = store::Coordinator::open(path, datamodel::pellamModel());
    ASSERT_TRUE(c.ok()) << c.error().description;
    auto ctx = store::Context::create(store::ConcurrencyType::PrivateQueue, *c);
    ctx->performAndWait([&] { fn(*ctx); });
}

// Two folders of messages in every state the list tells apart.
std::int64_t fillTwoFolders(store::Context& ctx) {
    auto inbox = *ctx.insert(datamodel::kEntityFolder);
    auto other = *ctx.insert(datamodel::kEntityFolder);
    for (int i = 0; i < 90; ++i) {
        auto m = *ctx.insert(datamodel::kEntityMessage);
        EXPECT_TRUE(m->setDouble("received", 1.7e9 + i).ok());
        EXPECT_TRUE(m->setToOne("folder", i % 3 ? inbox : other).ok());
        if (i % 4) {
            EXPECT_TRUE(m->setBool("retrieved", true).ok());  // a placeholder otherwise
        }
        if (i % 5 == 0) {
            EXPECT_TRUE(m->setBool("locallyDeleted", i % 2 == 0).ok());
        }
    }
    EXPECT_TRUE(ctx.save().ok());
    return inbox->objectID().primaryKey();
}

// What the list shows: its count, and the rows it holds when read whole.
void expectListAgreesWithTheRows(store::Context& ctx, std::int64_t folderKey) {
    auto truth = ctx.count(messageList(folderKey));
    ASSERT_TRUE(truth.ok());
    EXPECT_GT(*truth, 10u);
    store::FetchedResultsController list(ctx.shared_from_this(), messageList(folderKey));
    ASSERT_TRUE(list.performFetch().ok());
    EXPECT_EQ(list.numberOfObjects(0), *truth);
    EXPECT_EQ(list.fetchedObjects().size(), *truth);
}

// Per group of the kept count's keys, what `counted` gives.
std::string groups(const std::string& counted) {
    return "SELECT quote(folder_pk), quote(retrieved), quote(locallyDeleted), " + counted +
           " GROUP BY 1, 2, 3 ORDER BY 1, 2, 3";
}

TEST(MessageListCount, TheListIsCountedFromTheCountTheStoreKeeps) {
    const store::Model& model = datamodel::pellamModel();
    const auto request = messageList(1);
    EXPECT_TRUE(keptCountQuery(model, *model.find(datamodel::kEntityMessage), *request.predicate))
        << "the model keeps no count by the keys the message list compares";

    TempHome home;
    const std::string path = (home.path() / "List.sqlite").string();
    withStore(path, [&](store::Context& ctx) {
        const auto inbox = fillTwoFolders(ctx);
        expectListAgreesWithTheRows(ctx, inbox);
    });
}

TEST(MessageListCount, AStoreOfThePreviousModelVersionOpensWithItsListsCounted) {
    TempHome home;
    const std::string path = (home.path() / "Older.sqlite").string();
    std::int64_t inbox = 0;
    withStore(path, [&](store::Context& ctx) { inbox = fillTwoFolders(ctx); });
    // The previous version of the model is this one without the kept count:
    // its files are this one without the count's table and triggers.
    sql(path, "DROP TABLE \"Z_COUNT_Message_folder_list\"");
    for (const char* t : {"INSERT", "DELETE", "UPDATE"})
        sql(path, std::string("DROP TRIGGER \"Z_COUNT_Message_folder_list_") + t + "\"");
    sql(path, "PRAGMA user_version=3");

    withStore(path, [&](store::Context& ctx) {
        EXPECT_EQ(sql(path, "PRAGMA user_version"), std::vector<std::string>{"4"});
        EXPECT_EQ(sql(path, groups("sum(\"Z_COUNT\") FROM \"Z_COUNT_Message_folder_list\"")),
                  sql(path, groups("count(*) FROM \"Message\"")));
        expectListAgreesWithTheRows(ctx, inbox);
    });
}

}  // namespace
}  // namespace pellam::test
