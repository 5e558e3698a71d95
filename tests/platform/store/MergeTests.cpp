// Merging one context's save into another: refreshed values, own changes
// kept property by property, deleted objects dropped, inserted members shown.
#include "StoreTestSupport.h"

namespace pellam::store::test {
namespace {

// Records the saves of ctx as they are posted, so that a test can merge them into another context
// at a moment it chooses.
class MergeTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The observer is tied to ctx; saves made by other contexts are not recorded.
        token_ = NotificationCenter::defaultCenter().addObserver(
            kContextDidSaveNotification, ctx.get(), [this](const Notification& n) {
                // Holds the latest save only, while saves_ gathers them all until the next
                // mergeInto.
                lastSave_ = std::any_cast<ContextDidSaveInfo>(n.userInfo);
                saves_.push_back(n);
            });
    }
    // The observer captures this, so it must be gone before the fixture is destroyed.
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(token_); }
    // Merges every save of ctx seen so far into `into`, inside it.
    void mergeInto(Context& into) {
        // Some tests call this from a block already running in the same context, so performAndWait
        // has to allow nesting.
        into.performAndWait([&] {
            for (const auto& n : saves_) into.mergeChangesFromContextDidSave(n);
        });
        // Each save is merged once; a second merge would bring old deletions and updates back into
        // a later check.
        saves_.clear();
    }

    NotificationCenter::Token token_ = 0;
    std::vector<Notification> saves_;
    ContextDidSaveInfo lastSave_;
};

TEST_F(MergeTest, DidSaveNamesInsertedUpdatedAndDeletedAfterCommit) {
    ObjectID kept, gone;
    in(ctx, [&] {
        auto a = insert(*ctx, "Message");
        auto b = insert(*ctx, "Message");
        saveOK(*ctx);
        // The checks follow the save directly in the same block, so the notification must have
        // arrived before save returns.
        EXPECT_EQ(lastSave_.inserted.size(), 2u);
        EXPECT_EQ(lastSave_.store, coordinator.get());
        kept = a->objectID();
        gone = b->objectID();
        must(a->setString("mid", "x"));
        ctx->deleteObject(b);
        saveOK(*ctx);
        // Exact lists, not just membership: the deleted message must not be named as updated too.
        EXPECT_EQ(lastSave_.updated, std::vector<ObjectID>{kept});
        EXPECT_EQ(lastSave_.deleted, std::vector<ObjectID>{gone});
        // The two inserts of the first save must not show up again, since each notification
        // describes one save.
        EXPECT_TRUE(lastSave_.inserted.empty());
    });
    // Posted after the commit: a reader on another connection sees it.
    in(other, [&] { EXPECT_EQ(other->existingObjectWithID(kept)->stringValue("mid"), "x"); });
}

// One message is changed in both contexts. Size goes from 1 to 50 here without a save and to 2 in
// the saved context; the merge keeps 50 and takes over the other two properties.
TEST_F(MergeTest, ConflictingChangesKeepTheReceiversOwnPropertiesAndNoValue) {
    ObjectID id;
    in(ctx, [&] {
        auto m = insert(*ctx, "Message");
        must(m->setBool("isRead", false));
        must(m->setBool("locallyDeleted", true));
        must(m->setInteger("size", 1));
        saveOK(*ctx);
        id = m->objectID();
    });
    // Clears the recorded insert as well, so the later merge carries only the conflicting save.
    mergeInto(*other);
    ObjectPtr theirs;
    in(other, [&] {
        theirs = other->existingObjectWithID(id);
        must(theirs->setInteger("size", 50));  // changed here, not saved
    });
    in(ctx, [&] {
        auto m = ctx->objectWithID(id);
        must(m->setBool("isRead", true));
        must(m->setValue("locallyDeleted", NoValue{}));  // restored: no value, not NO
        must(m->setInteger("size", 2));
        saveOK(*ctx);
    });
    in(other, [&] {
        mergeInto(*other);
        EXPECT_EQ(theirs->value("isRead"), Value(true));
        // The stored YES has to give way to no value, which a merge that skips empty values would
        // miss.
        EXPECT_EQ(theirs->value("locallyDeleted"), Value(NoValue{}));
        EXPECT_EQ(theirs->integerValue("size"), 50);
        // Merged values must not count as own changes; otherwise the next save would write them
        // back as if they had been set here.
        EXPECT_EQ(theirs->changedKeys(), std::vector<std::string>{"size"});
        saveOK(*other);
    });
    in(ctx, [&] {
        // ctx still holds size 2 from its own save. After the reset the values come from the
        // store, where the 50 saved by the other context has won.
        ctx->reset();
        auto m = ctx->existingObjectWithID(id);
        EXPECT_EQ(m->value("isRead"), Value(true));
        EXPECT_EQ(m->value("locallyDeleted"), Value(NoValue{}));
        EXPECT_EQ(m->integerValue("size"), 50);
    });
}

TEST_F(MergeTest, DeletedObjectsDropAndInsertedOnesJoinRelationships) {
    ObjectID folderID, doomedID;
    in(ctx, [&] {
        auto f = insert(*ctx, "Folder");
        auto m = insert(*ctx, "Message");
        must(m->setToOne("folder", f));
        saveOK(*ctx);
        folderID = f->objectID();
        doomedID = m->objectID();
    });
    mergeInto(*other);
    ObjectPtr folder, doomed;
    in(other, [&] {
        folder = other->existingObjectWithID(folderID);
        doomed = other->existingObjectWithID(doomedID);
        // Also reads the collection once before the merge, so the merge has to correct members
        // that were already looked up.
        ASSERT_EQ(folder->toMany("messages").size(), 1u);
    });
    in(ctx, [&] {
        auto f = ctx->objectWithID(folderID);
        // One save carries a deletion and two inserts for the same folder.
        ctx->deleteObject(ctx->objectWithID(doomedID));
        for (const char* mid : {"n1", "n2"}) {
            auto m = insert(*ctx, "Message");
            must(m->setString("mid", mid));
            must(m->setToOne("folder", f));
        }
        saveOK(*ctx);
    });
    in(other, [&] {
        auto pending = insert(*other, "Message");  // own unsaved member stays too
        must(pending->setString("mid", "mine"));
        must(pending->setToOne("folder", folder));
        mergeInto(*other);
        EXPECT_FALSE(doomed->isValid());
        EXPECT_FALSE(other->existingObjectWithID(doomedID));
        auto mids = strings(folder->toMany("messages"), "mid");
        // The relationship is unordered, so the names are sorted before comparing. The deleted
        // message had no mid and would appear as a fourth entry.
        std::sort(mids.begin(), mids.end());
        EXPECT_EQ(mids, (std::vector<std::string>{"mine", "n1", "n2"}));
    });
}

TEST_F(MergeTest, ObserversHearWhatAMergeChanged) {
    ObjectID id;
    in(ctx, [&] {
        auto m = insert(*ctx, "Message");
        saveOK(*ctx);
        id = m->objectID();
    });
    // Forgets the save that inserted the message; the merge below is then about the update alone.
    saves_.clear();
    ObjectPtr held;
    // Keeping the object in a variable gives the merge a live object to refresh.
    in(other, [&] { held = other->existingObjectWithID(id); });
    in(ctx, [&] {
        must(ctx->objectWithID(id)->setString("mid", "changed"));
        saveOK(*ctx);
    });
    std::vector<ObjectsDidChangeInfo> heard;
    // Added only after the save, and bound to the receiving context. The callback writes to a
    // local vector, so the token is removed before the test ends.
    auto token = NotificationCenter::defaultCenter().addObserver(
        kContextObjectsDidChangeNotification, other.get(),
        [&](const Notification& n) { heard.push_back(std::any_cast<ObjectsDidChangeInfo>(n.userInfo)); });
    in(other, [&] { mergeInto(*other); });
    NotificationCenter::defaultCenter().removeObserver(token);
    // One merged save makes one notification, not one for each property or object.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].updated, std::vector<ObjectID>{id});
    in(other, [&] { EXPECT_EQ(held->stringValue("mid"), "changed"); });
}

TEST_F(MergeTest, SavesOfAnotherStoreOrOfItselfAreIgnored) {
    TempDir elsewhere;
    auto foreign = Coordinator::open(elsewhere.file("Other.sqlite"), mailModel());
    ASSERT_TRUE(foreign.ok());
    auto foreignCtx = Context::create(ConcurrencyType::PrivateQueue, *foreign);
    ContextDidSaveInfo info;
    // The store pointer is what marks this save as foreign; the identifier put in below is a valid
    // one of ctx.
    info.store = foreign->get();
    ObjectID id;
    in(ctx, [&] {
        auto m = insert(*ctx, "Message");
        must(m->setString("mid", "ours"));
        saveOK(*ctx);
        id = m->objectID();
        info.deleted = {id};  // the same key in another file
        // Built by hand, as though the other store's context had deleted that key. If the merge
        // went by identifiers alone, it would drop our message.
        ctx->mergeChangesFromContextDidSave(
            Notification{kContextDidSaveNotification, foreignCtx.get(), info});
        EXPECT_TRUE(m->isValid());
        EXPECT_EQ(m->stringValue("mid"), "ours");
    });
}

}  // namespace
}  // namespace pellam::store::test
