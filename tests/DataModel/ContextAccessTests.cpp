// Choosing a context, crossing contexts, and a store that cannot be opened.
#include <fstream>
#include <functional>
#include <latch>

#include "RecordsTestSupport.h"
#include "platform/foundation/AppHome.h"
#include "support/LogCapture.h"

namespace pellam::test {
namespace {

using ContextAccess = RecordsTest;

TEST_F(ContextAccess, MainThreadGetsTheMainContextEveryOtherThreadTheSharedOne) {
    auto main = mainContext();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->concurrencyType(), store::ConcurrencyType::MainQueue);
    EXPECT_EQ(mainContext(), main);

    ContextPtr fromQueueA, fromQueueB;
    // Both blocks signal this one semaphore after storing their result, so the stored pointers are
    // visible to the test once both signals are in.
    dispatch::Semaphore done;
    dispatch::Queue::createSerial("test.a")->async([&] {
        fromQueueA = stack->zorvel_managedObjectContext();
        done.signal();
    });
    dispatch::Queue::global(dispatch::Priority::Low)->async([&] {
        fromQueueB = stack->zorvel_managedObjectContext();
        done.signal();
    });
    // Two blocks signal, so two waits are needed. After a single wait the other variable could
    // still be unset or in the middle of being written.
    ASSERT_TRUE(done.wait(std::chrono::seconds(10)) && done.wait(std::chrono::seconds(10)));
    ASSERT_TRUE(fromQueueA);
    EXPECT_EQ(fromQueueA, fromQueueB);
    EXPECT_NE(fromQueueA, main);
    EXPECT_EQ(fromQueueA->concurrencyType(), store::ConcurrencyType::PrivateQueue);
    // Named from the main thread, the shared context is the background one.
    EXPECT_EQ(stack->sharedBackgroundContext(), fromQueueA);
}

TEST_F(ContextAccess, OneTagIsOneContextRegisteredOnceEvenWhenAskedAtOnce) {
    LogCapture log;
    const std::string tag = contextTag(kMessageSendQueueMocTagSuffix);
    constexpr int kThreads = 8;
    // Sized before the threads start, so that each thread writes only its own element and no lock
    // is needed.
    std::vector<ContextPtr> got(kThreads);
    // Holds every thread until all eight have arrived, so that the requests for the tag really
    // overlap. Without it the first thread could be done before the last one had started.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            got[i] = stack->zorvel_managedObjectContextWithTag(tag);
        });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(got[0]);
    for (const auto& c : got) EXPECT_EQ(c, got[0]);
    // A different suffix has to give a different context; equality here would mean that the tag
    // was ignored.
    EXPECT_NE(stack->zorvel_managedObjectContextWithTag(contextTag(kMessageSaverQueueMocTagSuffix)), got[0]);
    // The monitor logs this message when a context is registered a second time, so its absence
    // shows that eight simultaneous requests led to one registration.
    EXPECT_EQ(log.text().find(kMergeHandlerAlreadyAssociatedMessage), std::string::npos) << log.text();
    // Compares the end of the tag only: the expected suffix has 21 characters, so substr starts 21
    // before the end and whatever precedes them is left open.
    EXPECT_EQ(tag.substr(tag.size() - std::string(".MessageSendQueue.Moc").size()), ".MessageSendQueue.Moc");
}

TEST_F(ContextAccess, CrossingContextsByIdentifier) {
    auto main = mainContext();
    auto account = makeAccount(main, "a@example.com");
    // Saved before crossing, so that the record is in the store, where another context can find
    // it.
    ASSERT_TRUE(main->save());

    EXPECT_EQ(objectForMoc(account, main), account);  // its own context: itself
    // An empty identifier is answered with null.
    EXPECT_EQ(zorvel_safeObjectWithID(main, store::ObjectID()), nullptr);

    auto shared = sharedContext();
    std::shared_ptr<ZPAccount> there;
    // The crossing is made on a background thread, the kind that is handed the shared context. The
    // join makes the result readable afterwards.
    std::thread([&] { there = objectForMoc(account, shared); }).join();
    ASSERT_TRUE(there);
    EXPECT_NE(there, account);
    EXPECT_EQ(there->objectID(), account->objectID());
    EXPECT_EQ(there->managedObjectContext(), shared);
    // The shared context has a private queue, so its objects' attributes are read inside
    // performAndWait and not directly on the main thread.
    shared->performAndWait([&] { EXPECT_EQ(there->email(), "a@example.com"); });
}

TEST_F(ContextAccess, RecordsAreCreatedFromAnyThreadInsideTheirContext) {
    auto shared = sharedContext();
    std::shared_ptr<ZPAccount> account;
    dispatch::Semaphore done;
    dispatch::Queue::global()->async([&] {
        // Called from a queue thread with no performAndWait around it: the caller does not have to
        // enter the context to create a record.
        account = ZPAccount::zp_insertNewAccountInManagedObjectContext(stack->zorvel_managedObjectContext());
        done.signal();
    });
    ASSERT_TRUE(done.wait(std::chrono::seconds(10)));
    ASSERT_TRUE(account);
    // The block asked for its context on a background thread, so the account must belong to the
    // same shared context that the main thread got by name.
    EXPECT_EQ(account->managedObjectContext(), shared);
    shared->performAndWait([&] { EXPECT_EQ(account->confirmDelete(), false); });
}

TEST_F(ContextAccess, OpeningTheStoreIsTimed) {
    // Capturing starts before the context is requested, so that the line written while the store
    // is opened is caught.
    LogCapture log;
    ASSERT_TRUE(mainContext());
    EXPECT_NE(log.text().find("Stopwatch[Perf_ SQLITE SETUP]"), std::string::npos) << log.text();
}

TEST_F(ContextAccess, AStoreThatCannotBeOpenedIsReportedNotRunEmpty) {
    {
        // The inner block closes the stream, so the text is completely on disk before the stack
        // first touches the path.
        std::ofstream junk(storePath());
        junk << "this is not a store, and it must stay as it is";
    }
    LogCapture log;
    // No context has been requested yet, so asking for the error must itself make the stack try
    // the file.
    auto error = stack->storeOpenError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kStoreErrorDomain);
    EXPECT_NE(error->description.find(storePath().string()), std::string::npos);
    EXPECT_NE(log.text().find("error The mail store"), std::string::npos) << log.text();

    // After the failed open each kind of request answers null, instead of a context over an empty
    // store that would look like a mailbox without mail.
    EXPECT_EQ(mainContext(), nullptr);
    EXPECT_EQ(sharedContext(), nullptr);
    EXPECT_EQ(stack->zorvel_managedObjectContextWithTag("t"), nullptr);
    // The record functions take that null context and answer null, so a caller may pass on what it
    // was given.
    EXPECT_EQ(ZPAccount::zp_insertNewAccountInManagedObjectContext(nullptr), nullptr);
    EXPECT_EQ(ZPAccount::zp_fetchAccountWithEmailAddress("a@example.com", nullptr), nullptr);

    // Read back to show that the failed open neither replaced nor rewrote the file. The text has
    // no line break, so one getline returns all of it.
    std::ifstream kept(storePath());
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "this is not a store, and it must stay as it is");
}

TEST_F(ContextAccess, AnOpenStoreReportsNoError) {
    // This request opens the store, which is why the file is expected to exist on the next line.
    EXPECT_EQ(stack->storeOpenError(), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(storePath()));
}

// Every way of asking the process's store for a context answers from the
// stack installed at the moment of asking.
TEST_F(ContextAccess, TheInstalledStackAnswersEveryRequestUntilItIsReplaced) {
    struct Way {
        const char* name;
        std::function<ContextPtr()> ask;
    };
    const Way ways[] = {
        {"main thread", [] { return zorvel_managedObjectContext(); }},
        {"background thread",
         [] {
             ContextPtr c;
             std::thread([&] { c = zorvel_managedObjectContext(); }).join();
             return c;
         }},
        {"shared background context named on the main thread", [] { return sharedBackgroundContext(); }},
        {"tagged",
         [] { return zorvel_managedObjectContextWithTag(contextTag(kMessageSendQueueMocTagSuffix)); }},
        {"new context",
         [] {
             return zorvel_createManagedObjectContextWithConcurrencyType(
                 store::ConcurrencyType::PrivateQueue);
         }},
    };
    ZPManagedObjectContextMonitor otherMonitor;  // outlives `other`
    // The second stack has its own file, so the path of a context's coordinator tells which stack
    // answered.
    auto other = std::make_shared<ZPStoreStack>(home.path() / "Other.sqlite", otherMonitor);
    // A destructor does the reset because a failing ASSERT returns from the test early. Declared
    // after the other stack, it runs before that stack's local pointer is released.
    struct ResetAtEnd {
        ~ResetAtEnd() { ZPStoreStack::resetSharedStack(); }
    } resetAtEnd;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Installed again for each way, since the previous pass ended with the other stack in
        // place.
        ZPStoreStack::installSharedStack(stack);
        auto before = way.ask();
        ASSERT_TRUE(before);
        EXPECT_EQ(before->coordinator()->path(), storePath().string());

        // Replaced without a reset in between, so a way that remembered its earlier answer would
        // still return the first path and fail.
        ZPStoreStack::installSharedStack(other);
        auto after = way.ask();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->coordinator()->path(), (home.path() / "Other.sqlite").string());
        EXPECT_EQ(storeOpenError(), std::nullopt);
    }
}

// Without an installed stack the process's store is Pellam.sqlite in the
// Documents folder of the home in use when it is first asked for after a
// reset.
TEST(ProcessStore, IsPellamSqliteInDocuments) {
    // The second round has a new home; it would fail if the path worked out in round 0 were kept
    // across the reset.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TempHome home;
        // Drops whatever stack is in place, including the one from the previous round's home, so
        // that the next request locates the store anew.
        ZPStoreStack::resetSharedStack();
        auto main = zorvel_managedObjectContext();
        ASSERT_TRUE(main);
        EXPECT_EQ(storeOpenError(), std::nullopt);
        EXPECT_EQ(main->coordinator()->path(), (AppHome::documents() / "Pellam.sqlite").string());
        EXPECT_EQ(zorvel_managedObjectContextWithTag("x"), zorvel_managedObjectContextWithTag("x"));
    }
    // The last round's home is out of scope by now, so later tests must not inherit a stack that
    // points into it.
    ZPStoreStack::resetSharedStack();
}

}  // namespace
}  // namespace pellam::test
