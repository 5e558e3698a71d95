// Saves reaching the other registered contexts while the monitor monitors,
// and not otherwise.
#include <latch>

#include "RecordsTestSupport.h"
#include "support/LogCapture.h"

namespace pellam::test {
namespace {

using MergeMonitor = RecordsTest;

// The subject of the message as the context sees it.
std::optional<std::string> subjectIn(const ContextPtr& context, const store::ObjectID& id) {
    // Stays empty when the context does not find the message, so a comparison with a text fails
    // instead of dereferencing null.
    std::optional<std::string> subject;
    context->performAndWait([&] {
        if (auto m = zorvel_safeObjectWithID<ZPMessage>(context, id)) subject = m->subject();
    });
    return subject;
}

TEST_F(MergeMonitor, ASaveReachesTheMainAndTaggedContextsWhileMonitoring) {
    monitor.startMonitoring();
    auto main = mainContext();
    auto shared = sharedContext();
    auto tagged = stack->zorvel_managedObjectContextWithTag(contextTag(kMessageSaverQueueMocTagSuffix));

    auto account = makeAccount(main, "a@example.com");
    auto message = makeMessage(makeFolder(account, "Inbox"), "m1");
    message->setSubject(std::string("first"));
    ASSERT_TRUE(main->save());
    // Taken after the save, when the record is in the store and the other contexts can look it up
    // by this identifier.
    const auto id = message->objectID();
    // The tagged context holds the record loaded, so the merge must refresh it.
    ASSERT_EQ(subjectIn(tagged, id), "first");

    // The shared context is the one that saves here, so the change has to travel to both the main
    // and the tagged context.
    shared->performAndWait([&] {
        zorvel_safeObjectWithID<ZPMessage>(shared, id)->setSubject(std::string("second"));
        ASSERT_TRUE(shared->save());
    });
    // The main context takes in changes on the main thread, which this test occupies, so the main
    // queue has to be run until the new subject shows. The check reads the object created above,
    // which must change in place.
    EXPECT_TRUE(runMainUntil([&] { return message->subject() == "second"; }));
    settle(tagged);
    EXPECT_EQ(subjectIn(tagged, id), "second");
}

TEST_F(MergeMonitor, AfterStopMonitoringASaveIsNotMerged) {
    monitor.startMonitoring();
    auto main = mainContext();
    auto shared = sharedContext();
    auto account = makeAccount(main, "a@example.com");
    auto message = makeMessage(makeFolder(account, "Inbox"), "m1");
    message->setSubject(std::string("first"));
    ASSERT_TRUE(main->save());
    // Held, and so loaded, in the shared context: only a merge changes it.
    std::shared_ptr<ZPMessage> there;
    std::thread([&] { there = objectForMoc(message, shared); }).join();
    // Reads the held object instead of looking the message up again, so that a fresh load cannot
    // be mistaken for a merge.
    auto subjectThere = [&] {
        std::optional<std::string> s;
        shared->performAndWait([&] { s = there->subject(); });
        return s;
    };
    ASSERT_EQ(subjectThere(), "first");

    monitor.stopMonitoring();
    EXPECT_FALSE(monitor.isMonitoring());
    message->setSubject(std::string("second"));
    ASSERT_TRUE(main->save());
    // Lets work already queued for the shared context finish; otherwise an unchanged subject could
    // just mean that a merge was still on its way.
    settle(shared);
    EXPECT_EQ(subjectThere(), "first");

    // Nor later, when monitoring starts again.
    monitor.startMonitoring();
    // The save missed while monitoring was stopped is not delivered afterwards, so the held object
    // keeps the old subject.
    settle(shared);
    EXPECT_EQ(subjectThere(), "first");

    // A save while monitoring is merged again.
    message->setSubject(std::string("third"));
    // The held subject goes from "first" straight to "third"; the shared context never shows
    // "second".
    ASSERT_TRUE(main->save());
    settle(shared);
    EXPECT_EQ(subjectThere(), "third");
}

TEST_F(MergeMonitor, RegisteringTwiceKeepsOneHandlerAndWarnsOnce) {
    monitor.startMonitoring();
    auto main = mainContext();
    auto shared = sharedContext();
    // Created after both contexts were obtained, so that only the explicit registration below can
    // write to this capture.
    LogCapture log;
    // The shared context was registered when the stack handed it out, so this is its second
    // registration: it has to warn and add nothing.
    monitor.mergeChangesFromOtherManagedObjectContextsIntoManagedObjectContext(shared);
    const std::string text = log.text();
    const auto first = text.find(kMergeHandlerAlreadyAssociatedMessage);
    ASSERT_NE(first, std::string::npos) << text;
    // The search resumes one character after the first hit, so finding nothing means the warning
    // was written exactly once.
    EXPECT_EQ(text.find(kMergeHandlerAlreadyAssociatedMessage, first + 1), std::string::npos);

    // One handler: the save is merged once, so the shared context reports
    // one change for it.
    int merges = 0;
    // Filtered to the shared context, so changes in the main context are not counted. The callback
    // refers to a local counter and therefore has to be removed before the test ends.
    auto token = NotificationCenter::defaultCenter().addObserver(
        store::kContextObjectsDidChangeNotification, shared.get(), [&](const Notification&) { ++merges; });
    auto account = makeAccount(main, "a@example.com");
    ASSERT_TRUE(main->save());
    // Waits for the merge to be applied before the observer is removed; removed earlier, it could
    // miss the change and leave the count at 0. A second handler would make it 2.
    settle(shared);
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(merges, 1);
}

// The main thread, the shared context's thread and a tagged context's thread
// save at once; every context ends up seeing every message.
TEST_F(MergeMonitor, ConcurrentSavesOnThreeThreadsReachEveryContext) {
    monitor.startMonitoring();
    auto main = mainContext();
    auto shared = sharedContext();
    auto tagged = stack->zorvel_managedObjectContextWithTag(contextTag(kMessageSendQueueMocTagSuffix));
    auto account = makeAccount(main, "a@example.com");
    auto folder = makeFolder(account, "Inbox");
    // The folder must be in the store before the writers start, because each of them finds it by
    // identifier in its own context.
    ASSERT_TRUE(main->save());
    const auto folderID = folder->objectID();
    settle(shared);
    settle(tagged);

    constexpr int kRounds = 5;
    constexpr int kPerRound = 4;
    // Three writers times 5 rounds times 4 messages gives 60. Each context creates 20 itself and
    // must receive the other 40 through merges.
    constexpr std::size_t kTotal = 3 * kRounds * kPerRound;
    // Counts the two threads started below and the main thread, so that all three begin saving
    // together.
    std::latch start(3);
    auto writeFrom = [&](const ContextPtr& context, const std::string& prefix) {
        start.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round) {
            context->performAndWait([&] {
                // Looked up by identifier in the writer's own context, since a record object
                // belongs to one context and the main context's folder cannot be used here.
                auto f = zorvel_safeObjectWithID<ZPFolder>(context, folderID);
                for (int i = 0; i < kPerRound; ++i)
                    makeMessage(f, prefix + std::to_string(round) + "_" + std::to_string(i));
                // Saving inside every round gives 15 separate saves, so merges arrive while the
                // receiving contexts are themselves writing.
                ASSERT_TRUE(context->save());
            });
        }
    };
    std::thread a([&] { writeFrom(shared, "s"); });
    std::thread b([&] { writeFrom(tagged, "t"); });
    // The main context is written from the test's own thread, which is the main thread; only the
    // other two writers need threads.
    writeFrom(main, "m");
    a.join();
    b.join();

    auto countIn = [&](const ContextPtr& context) {
        std::size_t n = 0;
        context->performAndWait(
            [&] { n = zorvel_safeObjectWithID<ZPFolder>(context, folderID)->messages().size(); });
        return n;
    };
    // Merges from the other two writers wait for the main queue, so it is run until the count
    // reaches 60. On a timeout the count reached is printed.
    EXPECT_TRUE(runMainUntil([&] { return countIn(main) == kTotal; })) << countIn(main);
    settle(shared);
    settle(tagged);
    EXPECT_EQ(countIn(shared), kTotal);
    EXPECT_EQ(countIn(tagged), kTotal);
}

// Monitoring is not started here: the reset reaches contexts because they are registered, whether
// or not saves are being merged.
TEST_F(MergeMonitor, ResetForgetsTheObjectsOfEveryRegisteredContext) {
    auto main = mainContext();
    auto shared = sharedContext();
    auto account = makeAccount(main, "a@example.com");
    // Without this save the reset would discard the account for good, and the fetch at the end
    // would find nothing.
    ASSERT_TRUE(main->save());
    std::shared_ptr<ZPAccount> there;
    std::thread([&] { there = objectForMoc(account, shared); }).join();
    shared->performAndWait([&] { ASSERT_TRUE(there->isValid()); });

    monitor.resetAllManagedObjectContexts();
    // The pointer still holds the object, but its record is forgotten. Code that keeps records
    // across a reset must check isValid or fetch them again.
    EXPECT_FALSE(account->isValid());
    shared->performAndWait([&] { EXPECT_FALSE(there->isValid()); });
    // The store keeps the records; the contexts find them again.
    EXPECT_NE(ZPAccount::zp_fetchAccountWithEmailAddress("a@example.com", main), nullptr);
}

}  // namespace
}  // namespace pellam::test
