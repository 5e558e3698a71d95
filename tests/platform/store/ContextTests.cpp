// Contexts: fetches that see unsaved changes, the result forms, look-up by
// identifier of records that are gone, rollback, refresh, reset.
#include "StoreTestSupport.h"

namespace pellam::store::test {
namespace {

using testvalues::s;

// Fixture whose tests work with two contexts, ctx and other, over one store: what one saves the
// other must find in the file, while what is not saved stays with the context that made it. An
// ASSERT inside a block given to in() leaves only that block, not the whole test.
class ContextTest : public StoreTest {
  protected:
    // Messages m0..m{n-1} with received = i, saved.
    std::vector<ObjectID> seedMessages(int n) {
        // Identifiers are collected before the save and used after it, by either context; this
        // relies on an identifier staying the same when its object is saved.
        std::vector<ObjectID> ids;
        in(ctx, [&] {
            for (int i = 0; i < n; ++i)
                ids.push_back(insertMessage(*ctx, "m" + std::to_string(i), i)->objectID());
            saveOK(*ctx);
        });
        return ids;
    }
    // Zero stands for no limit: newest() on five messages returns all five.
    static FetchRequest newest(std::size_t limit = 0, std::size_t offset = 0) {
        FetchRequest r("Message");
        r.sortDescriptors = {{"received", false}};
        r.fetchLimit = limit;
        r.fetchOffset = offset;
        return r;
    }
    // A failed fetch is reported here and then yields an empty list, so that a test which expects
    // no rows cannot pass on an error.
    std::vector<std::string> mids(Context& c, const FetchRequest& r) {
        auto res = c.fetch(r);
        EXPECT_TRUE(res.ok());
        return res.ok() ? strings(*res, "mid") : std::vector<std::string>{};
    }
};

TEST_F(ContextTest, FetchSeesUnsavedInsertsChangesAndDeletesWithSortLimitAndOffset) {
    auto ids = seedMessages(5);  // received 0..4
    in(other, [&] {
        // 2.5 puts the new message between m2 (2) and m3 (3); with m3 deleted below and m4 sent to
        // -1, it becomes the newest.
        auto n = insertMessage(*other, "new", 2.5);
        must(other->objectWithID(ids[4])->setDouble("received", -1));  // m4 drops to the end
        other->deleteObject(other->objectWithID(ids[3]));

        // The sort must use the pending values: new 2.5, m2 2, m1 1, m0 0, m4 -1. The stored order
        // would still begin with m4.
        EXPECT_EQ(mids(*other, newest()), (std::vector<std::string>{"new", "m2", "m1", "m0", "m4"}));
        EXPECT_EQ(mids(*other, newest(2)), (std::vector<std::string>{"new", "m2"}));
        // Offset and limit count rows of the merged list: skipping new, m2 and m1 leaves m0 and
        // m4. Cutting the file's rows first and adding the changes afterwards would give other
        // rows.
        EXPECT_EQ(mids(*other, newest(2, 3)), (std::vector<std::string>{"m0", "m4"}));
        auto count = other->count(newest());
        ASSERT_TRUE(count.ok());
        // Five stored, less the deleted m3, plus the inserted one.
        EXPECT_EQ(*count, 5u);
        FetchRequest oldest("Message");
        oldest.sortDescriptors = {{"received", true}};
        auto got = other->fetchObjectIDs(oldest);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(*got, (std::vector<ObjectID>{ids[4], ids[0], ids[1], ids[2], n->objectID()}));
    });
    // The same context without its pending changes, and the other context,
    // see the file as it is.
    in(other, [&] {
        // The block above saved nothing, so the file still holds received 0 to 4, with m3 present
        // and m4 on top.
        auto r = newest();
        r.includesPendingChanges = false;
        EXPECT_EQ(mids(*other, r), (std::vector<std::string>{"m4", "m3", "m2", "m1", "m0"}));
    });
    in(ctx, [&] { EXPECT_EQ(mids(*ctx, newest(3)), (std::vector<std::string>{"m4", "m3", "m2"})); });
}

TEST_F(ContextTest, PredicateFetchesSeePendingChangesAndKeepNoValueApartFromNo) {
    std::vector<ObjectID> ids;
    in(ctx, [&] {
        auto account = insert(*ctx, "Account");
        must(account->setString("email", "me@example.com"));
        for (const char* fid : {"A", "B"}) {
            auto f = insert(*ctx, "Folder");
            must(f->setString("fid", fid));
            must(f->setToOne("account", account));
        }
        // The folders are not saved yet; the fetch finds them as pending inserts, and the sort
        // makes folders[0] A.
        auto folders = all(*ctx, "Folder", {{"fid", true}});
        // The three states of a flag, one per message and all in folder A: m0 has no value, m1
        // holds NO, m2 holds YES.
        const Value deleted[] = {NoValue{}, false, true};
        for (int i = 0; i < 3; ++i) {
            auto m = insertMessage(*ctx, "m" + std::to_string(i), i);
            must(m->setValue("locallyDeleted", deleted[i]));
            must(m->setToOne("folder", folders[0]));
            ids.push_back(m->objectID());
        }
        saveOK(*ctx);
    });
    // Binds the address to the first %@ and A to the second. If the text did not parse, the
    // request would go out without a predicate and match every message, hence the check.
    auto request = [](const char* format, bool pending = true) {
        auto p = Predicate::parse(format, {s("me@example.com"), s("A")});
        EXPECT_TRUE(p.ok()) << format;
        FetchRequest r("Message");
        if (p.ok()) r.predicate = *p;
        r.sortDescriptors = {{"received", true}};
        r.includesPendingChanges = pending;
        return r;
    };
    const char* listed = "folder.account.email = %@ and folder.fid = %@ and locallyDeleted = nil";
    const char* keptAsNo = "folder.account.email = %@ and folder.fid = %@ and locallyDeleted = NO";
    in(other, [&] {
        auto b = all(*other, "Folder", {{"fid", true}})[1];
        must(other->objectWithID(ids[0])->setToOne("folder", b));                  // leaves A
        must(other->objectWithID(ids[1])->setValue("locallyDeleted", NoValue{}));  // restored
        auto added = insertMessage(*other, "new", 9);
        must(added->setToOne("folder", other->objectWithID(ids[1])->toOne("folder")));

        // m0 left for B, m1 lost its NO, m2 is still YES, and new holds no value: m1 and new
        // remain.
        EXPECT_EQ(mids(*other, request(listed)), (std::vector<std::string>{"m1", "new"}));
        EXPECT_EQ(mids(*other, request(listed, false)), (std::vector<std::string>{"m0"}));
        // The one NO in A was taken away and not saved, so nothing matches; a look at the file
        // alone finds m1.
        EXPECT_EQ(mids(*other, request(keptAsNo)), std::vector<std::string>{});
        EXPECT_EQ(mids(*other, request(keptAsNo, false)), (std::vector<std::string>{"m1"}));
        // A relationship compared by key, and SELF: the unsaved object and
        // the changed one answer as their rows would.
        const ObjectID folderB = all(*other, "Folder", {{"fid", true}})[1]->objectID();
        // Relationships and SELF are compared with bare primary keys. m0 is the one message moved
        // to B; the key of the unsaved message already works in the IN list.
        for (const auto& [format, arg, expected] :
             std::vector<std::tuple<const char*, PredicateArgument, std::vector<std::string>>>{
                 {"folder = %@", Value(folderB.primaryKey()), {"m0"}},
                 {"folder != %@", Value(folderB.primaryKey()), {"m1", "m2", "new"}},
                 {"SELF IN %@",
                  std::vector<Value>{Value(ids[0].primaryKey()), Value(added->objectID().primaryKey())},
                  {"m0", "new"}}}) {
            FetchRequest r("Message");
            r.predicate = *Predicate::parse(format, {arg});
            r.sortDescriptors = {{"received", true}};
            EXPECT_EQ(mids(*other, r), expected) << format;
        }
        auto n = other->count(request(listed));
        ASSERT_TRUE(n.ok());
        EXPECT_EQ(*n, 2u);
        // A key path the model does not have is an error value.
        auto bad = Predicate::parse("folder.nope = %@", {s("x")});
        ASSERT_TRUE(bad.ok());
        FetchRequest r("Message");
        r.predicate = *bad;
        // Parsing does not know the model, so the bad key path passes there and comes to light
        // only when the fetch ties it to Message.
        EXPECT_FALSE(other->fetch(r).ok());
    });
}

TEST_F(ContextTest, IdentifiersAndDictionariesCarryThePendingState) {
    auto ids = seedMessages(3);
    in(other, [&] {
        must(other->objectWithID(ids[0])->setValue("isRead", true));
        FetchRequest r("Message");
        r.sortDescriptors = {{"received", true}};
        r.resultType = FetchResultType::Dictionaries;
        r.propertiesToFetch = {"mid", "isRead"};
        auto res = other->execute(r);
        ASSERT_TRUE(res.ok());
        ASSERT_EQ(res->dictionaries.size(), 3u);
        EXPECT_EQ(res->dictionaries[0], (Dictionary{{"mid", std::string("m0")}, {"isRead", true}}));
        // A property without a value still has its key in the dictionary, holding NoValue, so it
        // can be told from one that was not asked for.
        EXPECT_EQ(res->dictionaries[1], (Dictionary{{"mid", std::string("m1")}, {"isRead", NoValue{}}}));

        // The same as plain rows, in the order the properties were named.
        r.resultType = FetchResultType::Values;
        r.propertiesToFetch = {"isRead", "mid"};
        r.fetchOffset = 1;
        res = other->execute(r);
        ASSERT_TRUE(res.ok());
        EXPECT_EQ(res->values, (std::vector<std::vector<Value>>{{NoValue{}, std::string("m1")},
                                                                {NoValue{}, std::string("m2")}}));
        r.fetchOffset = 0;
        r.fetchLimit = 1;
        res = other->execute(r);
        ASSERT_TRUE(res.ok());
        EXPECT_EQ(res->values, (std::vector<std::vector<Value>>{{true, std::string("m0")}}))
            << "an unsaved change answers for itself";
        r.fetchLimit = 0;
        r.propertiesToFetch = {"mid", "isRead"};

        r.resultType = FetchResultType::ObjectIDs;
        res = other->execute(r);
        ASSERT_TRUE(res.ok());
        EXPECT_EQ(res->objectIDs, ids);
    });
}

TEST_F(ContextTest, BadRequestsAreErrorValues) {
    in(ctx, [&] {
        struct Case {
            const char* what;
            FetchRequest req;
        };
        FetchRequest unknownEntity("Nope");
        FetchRequest badSort("Message");
        badSort.sortDescriptors = {{"nope", true}};
        FetchRequest badProperty("Message");
        badProperty.resultType = FetchResultType::Dictionaries;
        badProperty.propertiesToFetch = {"nope"};
        const Case cases[] = {{"entity", unknownEntity}, {"sort", badSort}, {"property", badProperty}};
        for (const auto& c : cases) {
            auto r = ctx->execute(c.req);
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_FALSE(r.error().description.empty());
        }
        EXPECT_FALSE(ctx->insert("Nope").ok());
    });
}

TEST_F(ContextTest, BatchedFetchLoadsRowsAsTheyAreTouched) {
    seedMessages(7);
    in(other, [&] {
        FetchRequest r = newest();
        r.fetchBatchSize = 3;
        auto res = other->fetch(r);
        ASSERT_TRUE(res.ok());
        ASSERT_EQ(res->size(), 7u);
        // Checked before the names are read, since reading them loads the rows. With batches of
        // three, row 0 lies in the first batch and row 3 just beyond it.
        EXPECT_FALSE((*res)[0]->isFault());
        EXPECT_TRUE((*res)[3]->isFault());
        EXPECT_EQ(strings(*res, "mid"), (std::vector<std::string>{"m6", "m5", "m4", "m3", "m2", "m1", "m0"}));
    });
}

TEST_F(ContextTest, OneObjectPerRecordPerContext) {
    auto ids = seedMessages(2);
    in(other, [&] {
        auto byId = other->objectWithID(ids[1]);
        auto fetched = all(*other, "Message", {{"received", true}});
        ASSERT_EQ(fetched.size(), 2u);
        // The same object, not just equal values: a second object for the same record would carry
        // its own pending changes.
        EXPECT_EQ(fetched[1], byId);
        EXPECT_EQ(other->existingObjectWithID(ids[1]), byId);
    });
}

TEST_F(ContextTest, RecordDeletedElsewhereIsAbsentNotACrash) {
    auto ids = seedMessages(2);
    // Kept outside the blocks so that the fault lives on in other while ctx deletes its record.
    ObjectPtr held;
    in(other, [&] {
        held = other->objectWithID(ids[0]);  // a fault, not loaded yet
    });
    in(ctx, [&] {
        ctx->deleteObject(ctx->objectWithID(ids[0]));
        EXPECT_FALSE(ctx->existingObjectWithID(ids[0]));  // deleted here, not saved yet
        saveOK(*ctx);
        EXPECT_FALSE(ctx->existingObjectWithID(ids[0]));
    });
    in(other, [&] {
        EXPECT_FALSE(other->existingObjectWithID(ids[0]));
        // The fault has no row to load any more: reading gives no value and the object reports
        // itself invalid.
        EXPECT_EQ(held->value("mid"), Value(NoValue{}));
        EXPECT_FALSE(held->isValid());
        EXPECT_FALSE(other->existingObjectWithID(ObjectID(ids[0].entity(), 999999)));
        EXPECT_FALSE(other->objectWithID(ObjectID()));
        EXPECT_TRUE(other->existingObjectWithID(ids[1]));
    });
}

TEST_F(ContextTest, IdentifiersArePermanentFromInsertAndNeverReused) {
    ObjectID first;
    in(ctx, [&] {
        auto m = insert(*ctx, "Message");
        first = m->objectID();
        saveOK(*ctx);
        EXPECT_EQ(m->objectID(), first);
        // Deleting the only message leaves the table without a highest key to count on from; a
        // plain SQLite rowid would start at the same number again.
        ctx->deleteObject(m);
        saveOK(*ctx);
    });
    // Coordinator::open returns a coordinator that is still alive for the same file, so its
    // holders are dropped to make it read the file afresh.
    coordinator.reset();
    ctx.reset();
    other.reset();
    auto reopened = Coordinator::open(dir.file("Test.sqlite"), mailModel());
    ASSERT_TRUE(reopened.ok());
    auto c = Context::create(ConcurrencyType::PrivateQueue, *reopened);
    c->performAndWait([&] {
        auto m = insert(*c, "Message");
        EXPECT_GT(m->objectID().primaryKey(), first.primaryKey());
        EXPECT_NE(m->objectID().description(), first.description());
    });
}

TEST_F(ContextTest, RollbackForgetsEveryUnsavedChange) {
    auto ids = seedMessages(2);
    in(ctx, [&] {
        auto f = insert(*ctx, "Folder");
        // Saved first, so that the folder is not among the changes rolled back and its messages
        // can be looked at afterwards.
        saveOK(*ctx);
        auto m0 = ctx->objectWithID(ids[0]);
        auto m1 = ctx->objectWithID(ids[1]);
        must(m0->setString("mid", "changed"));
        must(m0->setToOne("folder", f));
        ctx->deleteObject(m1);
        auto added = insert(*ctx, "Message");
        EXPECT_TRUE(ctx->hasChanges());
        ctx->rollback();
        EXPECT_FALSE(ctx->hasChanges());
        EXPECT_EQ(m0->stringValue("mid"), "m0");
        EXPECT_FALSE(m0->toOne("folder"));
        EXPECT_TRUE(f->toMany("messages").empty());
        EXPECT_FALSE(m1->isDeleted());
        EXPECT_FALSE(added->isValid());
        EXPECT_EQ(all(*ctx, "Message").size(), 2u);
    });
}

TEST_F(ContextTest, SettingAValueBackToTheStoredOneLeavesNothingToSave) {
    auto ids = seedMessages(1);
    in(ctx, [&] {
        auto m = ctx->objectWithID(ids[0]);
        must(m->setString("mid", "x"));
        EXPECT_TRUE(ctx->hasChanges());
        EXPECT_EQ(m->changedKeys(), std::vector<std::string>{"mid"});
        // The change is measured against the stored value, so writing m0 again takes mid off the
        // changed keys.
        must(m->setString("mid", "m0"));
        EXPECT_FALSE(ctx->hasChanges());
    });
}

TEST_F(ContextTest, RefreshMergingKeepsOwnChangesAndWithoutDropsThem) {
    auto ids = seedMessages(1);
    in(ctx, [&] {
        auto m = ctx->objectWithID(ids[0]);
        must(m->setInteger("size", 1));
        // The other context saves while m has an unsaved size, so that size differs on both sides
        // and mid on theirs alone.
        in(other, [&] {
            auto o = other->objectWithID(ids[0]);
            must(o->setString("mid", "theirs"));
            must(o->setInteger("size", 2));
            saveOK(*other);
        });
        ctx->refreshObject(m, true);
        EXPECT_EQ(m->stringValue("mid"), "theirs");
        EXPECT_EQ(m->integerValue("size"), 1);
        EXPECT_TRUE(m->hasChanges());
        ctx->refreshObject(m, false);
        EXPECT_EQ(m->integerValue("size"), 2);
        EXPECT_FALSE(ctx->hasChanges());
    });
}

TEST_F(ContextTest, ResetForgetsObjectsAndChanges) {
    auto ids = seedMessages(1);
    in(ctx, [&] {
        auto m = ctx->objectWithID(ids[0]);
        must(m->setString("mid", "unsaved"));
        insert(*ctx, "Message");
        ctx->reset();
        EXPECT_FALSE(ctx->hasChanges());
        EXPECT_TRUE(ctx->registeredObjects().empty());
        auto again = all(*ctx, "Message");
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0]->stringValue("mid"), "m0");
    });
}

TEST_F(ContextTest, SaveWritesOnlyChangedColumnsSoBothContextsChangesSurvive) {
    auto ids = seedMessages(1);
    ObjectPtr mine, theirs;
    // Both contexts take the record before either changes it, so that other goes on with the
    // values from before isRead was set.
    in(ctx, [&] { mine = ctx->existingObjectWithID(ids[0]); });
    in(other, [&] { theirs = other->existingObjectWithID(ids[0]); });
    in(ctx, [&] {
        must(mine->setBool("isRead", true));
        saveOK(*ctx);
    });
    in(other, [&] {
        must(theirs->setInteger("size", 10));  // its isRead is stale: must not be written back
        saveOK(*other);
        // Reset makes the next look-up read the file; the object in hand would show only what this
        // context knew.
        other->reset();
        auto m = other->existingObjectWithID(ids[0]);
        EXPECT_EQ(m->boolValue("isRead"), true);
        EXPECT_EQ(m->integerValue("size"), 10);
    });
}

}  // namespace
}  // namespace pellam::store::test
