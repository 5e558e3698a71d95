// A context and its objects are used only inside the context: in its perform
// blocks, or on the main thread for a main-queue context. A debug build
// stops at the first use from anywhere else, naming the context and the
// operation, instead of letting two threads corrupt one graph.
#include <thread>

#include "StoreTestSupport.h"

namespace pellam::store::test {
namespace {

using namespace std::chrono_literals;

// A saved message in a folder, with one recipient in its ordered "to", as
// the context under test sees it.
struct Graph {
    ObjectPtr message, folder, recipient;
    Notification didSave;  // a save of another context of the same store
};

struct Operation {
    const char* name;  // what the abort message names
    std::function<void(Context&, Graph&)> run;
};

const std::vector<Operation>& operations() {
    static const std::vector<Operation> ops = {
        {"insert", [](Context& c, Graph&) { (void)c.insert("Message"); }},
        {"deleteObject", [](Context& c, Graph& g) { c.deleteObject(g.message); }},
        {"objectWithID", [](Context& c, Graph& g) { (void)c.objectWithID(g.message->objectID()); }},
        {"existingObjectWithID",
         [](Context& c, Graph& g) { (void)c.existingObjectWithID(g.message->objectID()); }},
        {"fetch", [](Context& c, Graph&) { (void)c.fetch(FetchRequest("Message")); }},
        {"fetchObjectIDs", [](Context& c, Graph&) { (void)c.fetchObjectIDs(FetchRequest("Message")); }},
        {"count", [](Context& c, Graph&) { (void)c.count(FetchRequest("Message")); }},
        {"execute", [](Context& c, Graph&) { (void)c.execute(FetchRequest("Message")); }},
        {"save", [](Context& c, Graph&) { (void)c.save(); }},
        {"rollback", [](Context& c, Graph&) { c.rollback(); }},
        {"reset", [](Context& c, Graph&) { c.reset(); }},
        {"refreshObject", [](Context& c, Graph& g) { c.refreshObject(g.message, true); }},
        {"processPendingChanges", [](Context& c, Graph&) { c.processPendingChanges(); }},
        {"mergeChangesFromContextDidSave",
         [](Context& c, Graph& g) { c.mergeChangesFromContextDidSave(g.didSave); }},
        {"value \"mid\"", [](Context&, Graph& g) { (void)g.message->stringValue("mid"); }},
        {"isValid", [](Context&, Graph& g) { (void)g.message->isValid(); }},
        {"toOne \"folder\"", [](Context&, Graph& g) { (void)g.message->toOne("folder"); }},
        {"toMany \"messages\"", [](Context&, Graph& g) { (void)g.folder->toMany("messages"); }},
        {"setValue \"isRead\"", [](Context&, Graph& g) { (void)g.message->setBool("isRead", true); }},
        {"setToOne \"folder\"", [](Context&, Graph& g) { (void)g.message->setToOne("folder", nullptr); }},
        {"addToMany \"messages\"",
         [](Context&, Graph& g) { (void)g.folder->addToMany("messages", g.message); }},
        {"removeFromMany \"messages\"",
         [](Context&, Graph& g) { (void)g.folder->removeFromMany("messages", g.message); }},
        {"setToMany \"to\"", [](Context&, Graph& g) { (void)g.message->setToMany("to", {}); }},
        {"insertIntoOrdered \"to\"",
         [](Context&, Graph& g) { (void)g.message->insertIntoOrdered("to", g.recipient, 0); }},
    };
    return ops;
}

class ConfinementDeathTest : public StoreTest {
  protected:
    // The graph as `c` sees it; `c` is entered the way its kind allows.
    Graph graph(const std::shared_ptr<Context>& c) {
        ObjectID messageID, folderID, recipientID;
        in(other, [&] {
            auto folder = insert(*other, "Folder");
            auto message = insert(*other, "Message");
            auto recipient = insert(*other, "Recipient");
            must(message->setString("mid", "m1"));
            must(message->setToOne("folder", folder));
            must(message->addToMany("to", recipient));
            saveOK(*other);
            messageID = message->objectID();
            folderID = folder->objectID();
            recipientID = recipient->objectID();
        });
        Graph g;
        g.didSave = Notification{kContextDidSaveNotification, other.get(),
                                 ContextDidSaveInfo{coordinator.get(), {}, {messageID}, {}, {}}};
        c->performAndWait([&] {
            g.message = c->objectWithID(messageID);
            g.folder = c->objectWithID(folderID);
            g.recipient = c->objectWithID(recipientID);
        });
        return g;
    }
    static std::string says(const Operation& op, const char* context) {
        return std::string(op.name) + ".* outside context \"" + context + "\"";
    }
};

TEST_F(ConfinementDeathTest, EveryOperationOnAPrivateContextFromOutsideItAborts) {
#ifdef NDEBUG
    GTEST_SKIP() << "a release build has no confinement check";
#endif
    for (const Operation& op : operations()) {
        SCOPED_TRACE(op.name);
        Graph g = graph(ctx);
        // From the test's own thread, which holds no context.
        EXPECT_DEATH(op.run(*ctx, g), says(op, "a"));
    }
}

TEST_F(ConfinementDeathTest, UseFromInsideAnotherContextOrAnotherThreadAborts) {
#ifdef NDEBUG
    GTEST_SKIP() << "a release build has no confinement check";
#endif
    // Holding one context is no licence for another.
    Graph g = graph(ctx);
    EXPECT_DEATH(other->performAndWait([&] { (void)g.message->stringValue("mid"); }),
                 "value \"mid\" of <Message p[0-9]+> outside context \"a\" \\(private-queue\\)");
    // A main-queue context off the main thread, and a private one from a
    // queue of its own.
    auto main = Context::create(ConcurrencyType::MainQueue, coordinator, "main");
    Graph mainGraph = graph(main);
    EXPECT_DEATH(std::thread([&] { (void)mainGraph.message->setBool("isRead", true); }).join(),
                 "setValue \"isRead\" of <Message p[0-9]+> outside context \"main\" \\(main-queue\\)");
    EXPECT_DEATH(
        {
            auto queue = dispatch::Queue::createSerial("com.pellam.tests.confinement");
            queue->sync([&] { (void)ctx->fetch(FetchRequest("Message")); });
        },
        "fetch outside context \"a\" \\(private-queue\\).*running queue \"com.pellam.tests.confinement\"");
}

TEST_F(ConfinementDeathTest, InsideItsPerformBlocksEveryOperationRuns) {
    for (const Operation& op : operations()) {
        SCOPED_TRACE(op.name);
        Graph g = graph(ctx);
        ctx->performAndWait([&] { op.run(*ctx, g); });
        // perform: on a pool thread, not the caller's.
        g = graph(ctx);
        dispatch::Semaphore done(0);
        ctx->perform([&] {
            op.run(*ctx, g);
            done.signal();
        });
        ASSERT_TRUE(done.wait(30s));
    }
}

TEST_F(ConfinementDeathTest, AMainQueueContextRunsEveryOperationOnTheMainThread) {
    ASSERT_TRUE(dispatch::isMainThread());
    auto main = Context::create(ConcurrencyType::MainQueue, coordinator, "main");
    for (const Operation& op : operations()) {
        SCOPED_TRACE(op.name);
        Graph g = graph(main);
        op.run(*main, g);
    }
}

}  // namespace
}  // namespace pellam::store::test
