// Objects: tri-state values through save and fetch, type rules of setValue,
// relationships with their inverses, ordered members, detach and delete rules.
#include "StoreTestSupport.h"

namespace pellam::store::test {
namespace {

using testvalues::describe;

class ObjectTest : public StoreTest {};

TEST_F(ObjectTest, NoValueNoAndZeroStayDifferentThroughSaveAndFetch) {
    struct Case {
        const char* key;
        Value value;
    };
    // Pairs that are easily run together: no value against NO, 0 and the empty string. The msgType
    // value is beyond the signed 64-bit range in which SQLite keeps integers, so it must survive
    // the way there and back.
    const Case cases[] = {
        {"isRead", NoValue{}},     {"isRead", false},
        {"isRead", true},          {"size", NoValue{}},
        {"size", std::int64_t{0}}, {"size", std::int64_t{-7}},
        {"mid", NoValue{}},        {"mid", std::string()},
        {"received", 0.0},         {"msgType", std::uint64_t{0xFFFFFFFFFFFFFFFFull}},
        {"blob", Bytes{}},         {"blob", Bytes{0, 1, 2}},
    };
    std::vector<ObjectID> ids;
    in(ctx, [&] {
        for (const auto& c : cases) {
            auto m = insert(*ctx, "Message");
            ASSERT_TRUE(m->setValue(c.key, c.value).ok()) << c.key << " = " << describe(c.value);
            // Position i in ids belongs to case i; the reading loop depends on it.
            ids.push_back(m->objectID());
        }
        saveOK(*ctx);
    });
    // A context that never saw the objects reads them from the file.
    in(other, [&] {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            SCOPED_TRACE(std::string(cases[i].key) + " = " + describe(cases[i].value));
            auto m = other->existingObjectWithID(ids[i]);
            ASSERT_TRUE(m);
            const Value read = m->value(cases[i].key);
            // Value is a variant, so equality also compares the type held: NO does not equal the
            // integer 0, nor no value.
            EXPECT_EQ(read, cases[i].value) << "read back " << describe(read);
        }
    });
}

TEST_F(ObjectTest, DefaultsApplyAtInsertAndUnsetAttributesHoldNoValue) {
    in(ctx, [&] {
        auto f = insert(*ctx, "Folder");
        // displayOrder has a default in the model and name has none, so the two show both outcomes
        // on one new object.
        EXPECT_EQ(f->integerValue("displayOrder"), 99);
        EXPECT_EQ(f->value("name"), Value(NoValue{}));
    });
}

TEST_F(ObjectTest, ADefaultClearedToNoValueStaysNoValueThroughSave) {
    ObjectID cleared, kept;
    in(ctx, [&] {
        auto f = insert(*ctx, "Folder");
        // Cleared before the first save. The default must not be filled in again on writing or on
        // reading, or the choice of no value would be lost.
        ASSERT_TRUE(f->setValue("displayOrder", NoValue{}).ok());
        cleared = f->objectID();
        // The control: an untouched folder saved along with it still reads 99.
        kept = insert(*ctx, "Folder")->objectID();
        saveOK(*ctx);
    });
    in(other, [&] {
        EXPECT_EQ(other->existingObjectWithID(cleared)->value("displayOrder"), Value(NoValue{}));
        EXPECT_EQ(other->existingObjectWithID(kept)->integerValue("displayOrder"), 99);
    });
}

TEST_F(ObjectTest, SetValueConvertsOnlyWherePlainAndRefusesTheRest) {
    struct Case {
        const char* key;
        Value given;
        std::optional<Value> stored;  // nullopt: refused
    };
    // Numbers convert when nothing is lost: 3.0 becomes 3, while 3.5 is refused and not rounded.
    // To a flag, 2 counts as YES. Values outside the target's range are refused, such as -1 for
    // the unsigned msgType or the largest unsigned number for size. Text is neither parsed nor
    // produced, so "YES" is no flag and 5 is no mid.
    const Case cases[] = {
        {"isRead", std::int64_t{2}, Value(true)},
        {"isRead", std::int64_t{0}, Value(false)},
        {"isRead", 0.0, Value(false)},
        {"size", true, Value(std::int64_t{1})},
        {"size", 3.0, Value(std::int64_t{3})},
        {"size", 3.5, std::nullopt},
        {"size", std::uint64_t{0xFFFFFFFFFFFFFFFFull}, std::nullopt},
        {"msgType", std::int64_t{8}, Value(std::uint64_t{8})},
        {"msgType", std::int64_t{-1}, std::nullopt},
        {"received", std::int64_t{5}, Value(5.0)},
        {"mid", std::int64_t{5}, std::nullopt},
        {"isRead", std::string("YES"), std::nullopt},
        {"blob", std::string("x"), std::nullopt},
        {"noSuchKey", std::int64_t{1}, std::nullopt},
    };
    in(ctx, [&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.key) + " given " + describe(c.given));
            // A new message for each case, so a refused value cannot hide behind one stored by an
            // earlier case.
            auto m = insert(*ctx, "Message");
            auto r = m->setValue(c.key, c.given);
            EXPECT_EQ(r.ok(), c.stored.has_value())
                << (r.ok() ? "taken" : "refused: " + r.error().description);
            const Value held = m->value(c.key);
            // After a refusal the attribute still holds no value. An unknown key reads the same
            // way, without an error.
            EXPECT_EQ(held, c.stored.value_or(NoValue{})) << "holds " << describe(held);
        }
    });
}

TEST_F(ObjectTest, MovingToAnotherOwnerLeavesTheOldCollectionBeforeAndAfterSave) {
    ObjectID mid;
    in(ctx, [&] {
        auto a = insert(*ctx, "Folder");
        auto b = insert(*ctx, "Folder");
        must(a->setString("fid", "A"));
        must(b->setString("fid", "B"));
        auto m = insert(*ctx, "Message");
        mid = m->objectID();
        // Set from the collection's side here and from the message's side next; each must update
        // the other at once, without a save.
        ASSERT_TRUE(a->addToMany("messages", m).ok());
        EXPECT_EQ(m->toOne("folder"), a);
        ASSERT_TRUE(m->setToOne("folder", b).ok());
        EXPECT_TRUE(a->toMany("messages").empty());
        EXPECT_EQ(b->toMany("messages"), std::vector<ObjectPtr>{m});
        saveOK(*ctx);
        // Moved back after the save: the stored membership changes too.
        ASSERT_TRUE(a->addToMany("messages", m).ok());
        EXPECT_TRUE(b->toMany("messages").empty());
        EXPECT_EQ(a->toMany("messages"), std::vector<ObjectPtr>{m});
        saveOK(*ctx);
    });
    in(other, [&] {
        auto m = other->existingObjectWithID(mid);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->toOne("folder")->stringValue("fid"), "A");
        // Read from the file by a context that saw none of the moves: the message is in A once,
        // and B holds nothing.
        for (const auto& f : all(*other, "Folder"))
            EXPECT_EQ(f->toMany("messages").size(), f->stringValue("fid") == "A" ? 1u : 0u);
    });
}

TEST_F(ObjectTest, DetachedRecordStaysReachableByIdentifier) {
    ObjectID mid;
    in(ctx, [&] {
        auto f = insert(*ctx, "Folder");
        auto m = insert(*ctx, "Message");
        must(m->setString("mid", "draft"));
        must(f->addToMany("messages", m));
        saveOK(*ctx);
        mid = m->objectID();
        // Taking a message out of a folder clears its folder but does not delete it. It can then
        // be found only by its identifier or by a fetch.
        ASSERT_TRUE(f->removeFromMany("messages", m).ok());
        EXPECT_TRUE(f->toMany("messages").empty());
        EXPECT_FALSE(m->toOne("folder"));
        EXPECT_FALSE(m->isDeleted());
        saveOK(*ctx);
    });
    in(other, [&] {
        auto m = other->existingObjectWithID(mid);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->stringValue("mid"), "draft");
        EXPECT_FALSE(m->toOne("folder"));
        // A detached record can still be changed and saved, from another context too.
        ASSERT_TRUE(m->setString("mid", "updated").ok());
        saveOK(*other);
    });
}

TEST_F(ObjectTest, OrderedMembersKeepTheirOrderThroughSaveAndFetch) {
    ObjectID mid;
    auto emails = [](const std::vector<ObjectPtr>& v) { return strings(v, "email"); };
    in(ctx, [&] {
        auto m = insert(*ctx, "Message");
        mid = m->objectID();
        std::vector<ObjectPtr> rs;
        for (const char* e : {"c", "a", "b"}) {
            auto r = insert(*ctx, "Recipient");
            must(r->setString("email", e));
            ASSERT_TRUE(m->addToMany("to", r).ok());
            rs.push_back(r);
        }
        EXPECT_EQ(emails(m->toMany("to")), (std::vector<std::string>{"c", "a", "b"}));
        saveOK(*ctx);
        // Inserting in the middle and moving within the set, on stored rows.
        auto d = insert(*ctx, "Recipient");
        must(d->setString("email", "d"));
        // Position 1 puts d after c, giving c, d, a, b.
        ASSERT_TRUE(m->insertIntoOrdered("to", d, 1).ok());
        // rs[2] is b, already a member, so this moves it to the front and does not add it twice:
        // b, c, d, a.
        ASSERT_TRUE(m->insertIntoOrdered("to", rs[2], 0).ok());
        EXPECT_EQ(emails(m->toMany("to")), (std::vector<std::string>{"b", "c", "d", "a"}));
        saveOK(*ctx);
    });
    in(other, [&] {
        auto m = other->existingObjectWithID(mid);
        EXPECT_EQ(emails(m->toMany("to")), (std::vector<std::string>{"b", "c", "d", "a"}));
        // Replacing the set detaches the members left out.
        auto members = m->toMany("to");
        // members is b, c, d, a, so the new set is a, b. This reverses their order and leaves out
        // c and d in a single call.
        ASSERT_TRUE(m->setToMany("to", {members[3], members[0]}).ok());
        EXPECT_EQ(emails(m->toMany("to")), (std::vector<std::string>{"a", "b"}));
        // members[1] is c. The inverse on Recipient is also called "to" and has to be cleared.
        EXPECT_FALSE(members[1]->toOne("to"));
        EXPECT_FALSE(members[1]->isDeleted());
        saveOK(*other);
    });
    in(ctx, [&] {
        // ctx still knows the old four members; the reset makes it read the set that the other
        // context saved.
        ctx->reset();
        auto m = ctx->existingObjectWithID(mid);
        EXPECT_EQ(emails(m->toMany("to")), (std::vector<std::string>{"a", "b"}));
        // All four recipients still exist, since being left out of the set detaches and does not
        // delete.
        EXPECT_EQ(all(*ctx, "Recipient").size(), 4u);
    });
}

// Both ends of this relationship are called "sender". Giving the recipient to a second message has
// to take it from the first, whichever end is set.
TEST_F(ObjectTest, OneToOneHasOneHolderOnEitherSide) {
    in(ctx, [&] {
        auto m1 = insert(*ctx, "Message");
        auto m2 = insert(*ctx, "Message");
        auto r = insert(*ctx, "Recipient");
        ASSERT_TRUE(m1->setToOne("sender", r).ok());
        EXPECT_EQ(r->toOne("sender"), m1);
        // Set from the side that does not hold the key.
        ASSERT_TRUE(r->setToOne("sender", m2).ok());
        EXPECT_EQ(m2->toOne("sender"), r);
        // Nobody touched m1: its end was cleared because r moved on to m2.
        EXPECT_FALSE(m1->toOne("sender"));
        saveOK(*ctx);
        // And from the holder's side, after a save.
        ASSERT_TRUE(m1->setToOne("sender", r).ok());
        // The same must hold when the previous holder's link has already been stored.
        EXPECT_FALSE(m2->toOne("sender"));
        EXPECT_EQ(r->toOne("sender"), m1);
    });
}

TEST_F(ObjectTest, RelationshipMisuseIsAnErrorValue) {
    ObjectPtr foreign;
    // Created in the other context's own block and only handed to ctx, where linking to it has to
    // be refused.
    in(other, [&] { foreign = insert(*other, "Folder"); });
    in(ctx, [&] {
        auto m = insert(*ctx, "Message");
        auto f = insert(*ctx, "Folder");
        EXPECT_FALSE(m->setToOne("folder", m).ok());        // wrong entity
        EXPECT_FALSE(m->setToOne("folder", foreign).ok());  // another context
        EXPECT_FALSE(m->setToOne("nope", f).ok());
        EXPECT_FALSE(m->setToOne("to", f).ok());                    // a to-many
        EXPECT_FALSE(f->insertIntoOrdered("messages", m, 0).ok());  // unordered
        // None of the refused calls left a partial link behind.
        EXPECT_FALSE(m->toOne("folder"));
    });
}

TEST_F(ObjectTest, DeleteRulesCascadeOrDetach) {
    ObjectID folderID, messageID;
    std::vector<ObjectID> recipientIDs;
    in(ctx, [&] {
        auto f = insert(*ctx, "Folder");
        auto note = insert(*ctx, "Note");
        must(note->setToOne("folder", f));
        auto m = insert(*ctx, "Message");
        must(m->setToOne("folder", f));
        for (int i = 0; i < 2; ++i) {
            auto r = insert(*ctx, "Recipient");
            must(m->addToMany("to", r));
            recipientIDs.push_back(r->objectID());
        }
        // Saved first, so the deletes below have to remove stored rows and not merely drop pending
        // inserts.
        saveOK(*ctx);
        folderID = f->objectID();
        messageID = m->objectID();
        // The rules take effect at the call, not at the save: the note is marked deleted and the
        // message loses its folder before anything is written. The message survives its folder,
        // which is why it is deleted by a call of its own.
        ctx->deleteObject(f);  // notes cascade, messages are detached
        ctx->deleteObject(m);  // its "to" recipients cascade
        EXPECT_TRUE(note->isDeleted());
        EXPECT_FALSE(m->toOne("folder"));
        saveOK(*ctx);
    });
    in(other, [&] {
        EXPECT_FALSE(other->existingObjectWithID(folderID));
        EXPECT_FALSE(other->existingObjectWithID(messageID));
        // The recipients were never deleted by name; they can only have gone with their message.
        for (const auto& id : recipientIDs) EXPECT_FALSE(other->existingObjectWithID(id));
        EXPECT_TRUE(all(*other, "Note").empty());
    });
}

TEST_F(ObjectTest, ObjectsOfAResetContextFailSoft) {
    in(ctx, [&] {
        auto m = insert(*ctx, "Message");
        must(m->setString("mid", "x"));
        saveOK(*ctx);
        // Never saved, so the reset has to discard it, and hasChanges must be false afterwards.
        auto f = insert(*ctx, "Folder");
        ctx->reset();
        EXPECT_FALSE(m->isValid());
        EXPECT_FALSE(m->managedObjectContext());
        // No value, although "x" was saved: the object no longer reads the store. Reads come back
        // empty and writes return an error.
        EXPECT_EQ(m->value("mid"), Value(NoValue{}));
        EXPECT_FALSE(m->setString("mid", "y").ok());
        EXPECT_FALSE(m->setToOne("folder", f).ok());
        EXPECT_TRUE(m->toMany("to").empty());
        EXPECT_FALSE(ctx->hasChanges());
        // The record itself is untouched and a new object reads it.
        auto again = ctx->existingObjectWithID(m->objectID());
        ASSERT_TRUE(again);
        // The old object is not revived; code that kept it across a reset has to look the record
        // up again.
        EXPECT_NE(again, m);
        EXPECT_EQ(again->stringValue("mid"), "x");
    });
}

}  // namespace
}  // namespace pellam::store::test
