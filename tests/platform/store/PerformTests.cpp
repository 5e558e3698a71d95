// Running work in a context: order, re-entrance, no deadlock on busy pools,
// the main-queue kind, and many threads saving through several contexts.
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "StoreTestSupport.h"

namespace pellam::store::test {
namespace {

using namespace std::chrono_literals;
using dispatch::Queue;

// Queues blocks on store contexts from the test thread, plain threads and pool workers, then
// checks what the blocks recorded. A block handed to perform runs later, while performAndWait
// holds its caller until the block has run. The blocks write to locals captured by reference, so
// each test first joins its threads, waits on a group or semaphore, or runs the main loop, and
// then reads the results.
class PerformTest : public StoreTest {};

TEST_F(PerformTest, PerformAndWaitIsReentrantAndRunsAfterQueuedBlocks) {
    std::vector<int> order;
    std::mutex m;
    auto note = [&](int i) {
        std::lock_guard l(m);
        order.push_back(i);
    };
    dispatch::Semaphore gate(0);
    // Hold the context in a queued block until the test has queued more.
    ctx->perform([&] {
        gate.wait();
        note(1);
    });
    ctx->perform([&] { note(2); });
    // The waiter may reach the context before or after the gate opens. Blocks 1 and 2 were queued
    // before this thread started, so 3 has to follow them either way.
    std::thread waiter([&] {
        ctx->performAndWait([&] {
            note(3);
            EXPECT_TRUE(ctx->isInside());
            // Were this block queued instead, the outer block would wait for a block that cannot
            // start until the outer one ends.
            ctx->performAndWait([&] { note(4); });  // re-entrant: runs at once
            note(5);
        });
    });
    // Must come before the join: the waiter is stuck behind block 1, which is stuck on the gate.
    gate.signal();
    waiter.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(ctx->isInside());
}

TEST_F(PerformTest, ManyPoolWorkersWaitingOnOneContextDoNotDeadlock) {
    // Far more waiters than the context can serve at once, all on pool
    // threads, interleaved with queued blocks that need the same context.
    constexpr int kJobs = 64;
    std::atomic<int> ran{0};
    dispatch::Group group;
    for (int i = 0; i < kJobs; ++i) {
        group.async(Queue::global(), [&] {
            ctx->perform([&] { ran.fetch_add(1); });
            ctx->performAndWait([&] {
                ran.fetch_add(1);
                ctx->performAndWait([&] { ran.fetch_add(1); });
            });
        });
    }
    // The group tracks the jobs, not the blocks they queue with perform. The extra block queued
    // below lands behind those, so the count is final once it signals.
    ASSERT_TRUE(group.wait(60s));
    dispatch::Semaphore done(0);
    ctx->perform([&] { done.signal(); });
    ASSERT_TRUE(done.wait(60s));
    // Each job adds one from its queued block, one from the waited block and one from the nested
    // block: 3 * 64 = 192.
    EXPECT_EQ(ran.load(), 3 * kJobs);
}

TEST_F(PerformTest, MainQueueContextRunsItsBlocksOnTheMainThread) {
    auto main = Context::create(ConcurrencyType::MainQueue, coordinator, "main");
    bool ranOnMain = false, waitedOnMain = false;
    main->perform([&] { ranOnMain = dispatch::isMainThread() && main->isInside(); });
    std::atomic<bool> finished{false};
    std::thread t([&] {
        main->performAndWait([&] { waitedOnMain = dispatch::isMainThread(); });
        finished = true;
    });
    // The main thread has to run its loop before joining, because t stays blocked until the main
    // thread has run its block.
    EXPECT_TRUE(dispatch::PlainLoop::runUntil([&] { return finished.load(); }, 10000ms));
    t.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(waitedOnMain);
}

TEST_F(PerformTest, ManyThreadsSavingThroughSeveralContexts) {
    constexpr int kContexts = 4, kThreadsPerContext = 3, kSaves = 15;
    std::vector<std::shared_ptr<Context>> contexts;
    for (int i = 0; i < kContexts; ++i)
        contexts.push_back(
            Context::create(ConcurrencyType::PrivateQueue, coordinator, "c" + std::to_string(i)));
    ObjectID counterID;
    in(ctx, [&] {
        auto a = insert(*ctx, "Account");
        must(a->setString("email", "shared"));
        saveOK(*ctx);
        counterID = a->objectID();
    });
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kContexts; ++c)
        for (int t = 0; t < kThreadsPerContext; ++t)
            threads.emplace_back([&, c, t] {
                auto& context = contexts[c];
                for (int i = 0; i < kSaves; ++i) {
                    // Three threads share each context, so a folder is inserted, filled and saved
                    // within one block. Split up, another thread's save could catch it half
                    // filled.
                    context->performAndWait([&] {
                        auto f = context->insert("Folder");
                        if (!f.ok()) return failures.fetch_add(1), void();
                        auto acc = context->existingObjectWithID(counterID);
                        if (!acc || !(*f)->setToOne("account", acc).ok()) failures.fetch_add(1);
                        if (!(*f)->setString("fid", std::to_string(c) + "/" + std::to_string(t) + "/" +
                                                        std::to_string(i))
                                 .ok())
                            failures.fetch_add(1);
                        if (!context->save().ok()) failures.fetch_add(1);
                    });
                }
            });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    in(other, [&] {
        auto folders = all(*other, "Folder");
        // 4 contexts * 3 threads * 15 saves = 180 folders.
        EXPECT_EQ(folders.size(), static_cast<std::size_t>(kContexts * kThreadsPerContext * kSaves));
        std::set<std::string> fids;
        for (const auto& f : folders) fids.insert(f->stringValue("fid").value_or(""));
        // Each fid spells out context, thread and round, such as "3/2/14", so a lost or repeated
        // value makes the set smaller than the list.
        EXPECT_EQ(fids.size(), folders.size());
        EXPECT_EQ(other->existingObjectWithID(counterID)->toMany("folders").size(), folders.size());
    });
}

}  // namespace
}  // namespace pellam::store::test
