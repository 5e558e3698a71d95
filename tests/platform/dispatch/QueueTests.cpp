/*
 * Exercises the dispatch library's serial, concurrent, global and main queues, its groups,
 * semaphores and affinity checks, and the parallel apply and sort built beside them. A typical
 * test queues blocks that record what they saw in counters, flags or vectors, waits for them with
 * a time limit, and only then asserts on the record. Test bodies run on the main thread, so blocks
 * meant for the main queue advance while a test drives the loop through eventually. Tests of
 * failing blocks and of affinity checks come in two forms chosen by NDEBUG: a checked build must
 * abort with a given message, a release build must carry on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/dispatch/Apply.h"
#include "platform/dispatch/Dispatch.h"

using namespace pellam::dispatch;
using namespace std::chrono_literals;

namespace {

// Waits (really, on another thread's progress) until `done` holds.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    // The wait runs the loop on the calling thread, so blocks queued on the main queue get their
    // turn here; a test whose condition depends on such a block would otherwise block its own
    // progress.
    return PlainLoop::runUntil(done, timeout);
}

TEST(SerialQueue, RunsBlocksOneAtATimeInOrder) {
    auto q = Queue::createSerial("test.serial");
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    Group group;
    for (int i = 0; i < 500; ++i) {
        group.async(q, [&, i] {
            // fetch_add returns the value before the addition, so anything but 0 means another
            // block is still between its add and its subtract.
            if (running.fetch_add(1) != 0) overlapped = true;
            order.push_back(i);  // unguarded on purpose: the queue is the guard
            running.fetch_sub(1);
        });
    }
    ASSERT_TRUE(group.wait(10s));
    EXPECT_FALSE(overlapped);
    // Stops the test on a wrong size, because the loop below indexes up to 499.
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(order[i], i);
}

TEST(ConcurrentQueue, RunsBlocksAtTheSameTime) {
    auto q = Queue::createConcurrent("test.concurrent");
    constexpr int kBlocks = 4;
    Semaphore allStarted(0);
    std::atomic<int> started{0};
    Group group;
    for (int i = 0; i < kBlocks; ++i) {
        // With four blocks, the last to start gets 3 back from fetch_add, reaches 4 and signals
        // four times, one permit for each block including itself. A queue running them one by one
        // would leave the first block waiting until its 10s ran out.
        group.async(q, [&] {
            // Each block waits for all of them: only true concurrency finishes.
            if (started.fetch_add(1) + 1 == kBlocks) {
                for (int j = 0; j < kBlocks; ++j) allStarted.signal();
            }
            EXPECT_TRUE(allStarted.wait(10s));
        });
    }
    // Longer than the 10s inside the blocks, so that blocks which time out can still finish before
    // the locals they refer to go away.
    EXPECT_TRUE(group.wait(15s));
}

TEST(ConcurrentQueue, BarrierFencesEarlierAndLaterWork) {
    for (bool syncBarrier : {false, true}) {
        SCOPED_TRACE(syncBarrier ? "barrierSync" : "barrierAsync");
        auto q = Queue::createConcurrent("test.barrier");
        std::atomic<int> before{0}, after{0};
        std::atomic<bool> barrierRan{false}, barrierSawAllBefore{false}, barrierSawNoneAfter{false};
        std::atomic<bool> afterSawBarrier{true};
        Group group;
        for (int i = 0; i < 20; ++i) {
            group.async(q, [&] {
                std::this_thread::yield();
                before.fetch_add(1);
            });
        }
        // Runs between two batches of 20: it must find before at 20 and after at 0. The later
        // batch checks the other side, clearing afterSawBarrier if any of its blocks starts before
        // barrierRan is set.
        auto barrier = [&] {
            barrierSawAllBefore = before.load() == 20;
            barrierSawNoneAfter = after.load() == 0;
            barrierRan = true;
        };
        if (syncBarrier) {
            q->barrierSync(barrier);
        } else {
            // The barrier is not part of the group. Waiting for the group still covers it, since
            // the 20 blocks queued after it may not start until it has run.
            q->barrierAsync(barrier);
        }
        for (int i = 0; i < 20; ++i) {
            group.async(q, [&] {
                if (!barrierRan) afterSawBarrier = false;
                after.fetch_add(1);
            });
        }
        ASSERT_TRUE(group.wait(10s));
        EXPECT_TRUE(barrierRan);
        EXPECT_TRUE(barrierSawAllBefore);
        EXPECT_TRUE(barrierSawNoneAfter);
        EXPECT_TRUE(afterSawBarrier);
    }
}

TEST(SerialQueue, SyncWaitsForEarlierBlocksAndReturnsAfterItsOwn) {
    auto q = Queue::createSerial("test.sync");
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) q->async([&, i] { order.push_back(i); });
    // Starts at a value no vector size can give, so a sync that returned before running its block
    // would show up as -1 rather than as a plausible count.
    int seen = -1;
    q->sync([&] { seen = static_cast<int>(order.size()); });
    EXPECT_EQ(seen, 100);
}

TEST(Queues, SyncFromInsideAnotherQueue) {
    auto a = Queue::createSerial("test.a");
    auto b = Queue::createConcurrent("test.b");
    std::atomic<bool> done{false};
    std::string innerLabel, outerLabelAfter;
    a->async([&] {
        b->sync([&] { innerLabel = Queue::current()->label(); });
        // Read after the nested sync has returned: the current queue must switch to test.b for the
        // inner block and then go back to test.a, not stay changed or be cleared.
        outerLabelAfter = Queue::current()->label();
        // Set last, so that a test thread that sees it true may read the two plain strings written
        // before it.
        done = true;
    });
    ASSERT_TRUE(eventually([&] { return done.load(); }));
    EXPECT_EQ(innerLabel, "test.b");
    EXPECT_EQ(outerLabelAfter, "test.a");
}

TEST(Queues, ReentrantSyncDoesNotDeadlock) {
    auto a = Queue::createSerial("test.reentrant.a");
    auto b = Queue::createSerial("test.reentrant.b");
    auto c = Queue::createConcurrent("test.reentrant.c");
    std::atomic<int> depth{0};
    std::atomic<bool> done{false};
    // Each level writes a higher depth, and done follows only once all the nested calls have
    // returned. A final depth of 3 with done set therefore shows that every level both ran and
    // unwound.
    a->async([&] {
        a->sync([&] {  // onto itself
            depth = 1;
            b->sync([&] {  // onto another serial queue
                depth = 2;
                a->sync([&] {  // back onto the first, which this thread holds
                    c->barrierSync([&] { depth = 3; });
                });
            });
        });
        done = true;
    });
    ASSERT_TRUE(eventually([&] { return done.load(); }));
    EXPECT_EQ(depth.load(), 3);
}

TEST(Queues, SyncBlockIsExclusiveOnSerialQueue) {
    // A sync block runs on the caller's thread but still holds the queue.
    auto q = Queue::createSerial("test.sync.exclusive");
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    // Shared by both ways onto the queue: 200 blocks queued directly and 200 run through sync from
    // global workers. The yield between add and subtract gives a second body a chance to slip in
    // if the queue were not held.
    auto body = [&] {
        if (running.fetch_add(1) != 0) overlapped = true;
        std::this_thread::yield();
        running.fetch_sub(1);
    };
    Group group;
    for (int i = 0; i < 200; ++i) {
        group.async(q, body);
        group.async(Queue::global(), [&] { q->sync(body); });
    }
    ASSERT_TRUE(group.wait(20s));
    EXPECT_FALSE(overlapped);
}

TEST(Pool, GrowsWhileWorkersAreBlocked) {
    // 50 jobs wait on a semaphore that only the 51st job signals.
    Semaphore gate(0);
    std::atomic<int> released{0};
    Group group;
    for (int i = 0; i < 50; ++i) {
        group.async(Queue::global(), [&] {
            gate.wait();
            released.fetch_add(1);
        });
    }
    // This job comes last and at low priority, so it runs only if the pool finds it a worker while
    // the 50 waiting jobs keep theirs. A pool held to 50 threads could never finish.
    group.async(Queue::global(Priority::Low), [&] {
        for (int i = 0; i < 50; ++i) gate.signal();
    });
    ASSERT_TRUE(group.wait(20s));
    EXPECT_EQ(released.load(), 50);
}

TEST(Pool, BlockedGlobalWorkDoesNotStarveASerialQueue) {
    Semaphore gate(0);
    // Kept apart from the group for the serial work, so that work.wait does not also wait for the
    // 60 jobs that are meant to stay blocked.
    Group blocked;
    for (int i = 0; i < 60; ++i) blocked.async(Queue::global(), [&] { gate.wait(); });
    auto serial = Queue::createSerial("test.starve");
    std::atomic<int> ran{0};
    Group work;
    for (int i = 0; i < 10; ++i) work.async(serial, [&] { ran.fetch_add(1); });
    // An expectation rather than an assertion, so that a failure still goes on to the signals
    // below; returning here would destroy the semaphore while jobs wait on it.
    EXPECT_TRUE(work.wait(10s));
    EXPECT_EQ(ran.load(), 10);
    for (int i = 0; i < 60; ++i) gate.signal();
    EXPECT_TRUE(blocked.wait(10s));
}

TEST(Queues, SyncHandsAThrowToTheCallerAndReleasesTheQueue) {
    auto q = Queue::createSerial("test.throw");
    EXPECT_THROW(q->sync([] { throw std::runtime_error("to the caller"); }), std::runtime_error);
    bool after = false;
    // A queue still held after the throw would keep this sync from running; the async block after
    // it checks the same for queued work.
    q->sync([&] { after = true; });
    EXPECT_TRUE(after);
    std::atomic<bool> ran{false};
    q->async([&] { ran = true; });
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

#ifdef NDEBUG
TEST(Queues, AReleaseBuildLogsAnAsyncThrowAndServesTheQueueOn) {
    auto q = Queue::createSerial("test.throw.release");
    q->async([] { throw std::runtime_error("boom"); });
    std::atomic<bool> ran{false};
    // On a serial queue this block can start only after the throwing one has ended, so its running
    // shows that the queue was let go.
    q->async([&] { ran = true; });
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
}
#else
// Nobody can catch what a queued block throws; whatever waited for its work
// would wait on, so a checked build stops at once, naming the queue.
TEST(QueuesDeathTest, AThrowingQueuedBlockStopsACheckedBuild) {
    struct Case {
        const char* name;
        // A function rather than a queue, so that the queue is obtained inside the death
        // statement, in the child process that is expected to abort.
        std::function<QueuePtr()> queue;
        std::string label;
    };
    const std::vector<Case> cases{
        {"serial", [] { return Queue::createSerial("test.throw.serial"); }, "test.throw.serial"},
        {"concurrent", [] { return Queue::createConcurrent("test.throw.concurrent"); },
         "test.throw.concurrent"},
        {"global", [] { return Queue::global(Priority::Low); }, "global.low"},
        {"main", [] { return Queue::main(); }, "main"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                c.queue()->async([] { throw std::runtime_error("boom"); });
                // Only the abort ends this; the loop runs the main queue's block.
                PlainLoop::runUntil([] { return false; }, 10s);
            },
            "block on " + c.label + " threw: boom");
    }
    // An int does not derive from std::exception and has no what() text, so the message must fall
    // back to its unknown form while still naming the queue.
    EXPECT_DEATH(
        {
            Queue::global()->async([] { throw 42; });
            PlainLoop::runUntil([] { return false; }, 10s);
        },
        "block on global.default threw an unknown exception");
}
#endif

TEST(CurrentQueue, TellsWhichQueueRunsTheCode) {
    auto serial = Queue::createSerial("test.current.serial");
    auto concurrent = Queue::createConcurrent("test.current.concurrent");
    struct Case {
        QueuePtr queue;
        std::string label;
    };
    const std::vector<Case> cases{
        {serial, "test.current.serial"},
        {concurrent, "test.current.concurrent"},
        {Queue::global(Priority::High), "global.high"},
        {Queue::global(Priority::Background), "global.background"},
        {Queue::main(), "main"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string label;
        // Each flag starts at the opposite of what a queue's own block should report, except main,
        // whose expected value depends on the case.
        bool isCurrent = false, main = false, otherIsCurrent = true;
        std::atomic<bool> done{false};
        c.queue->async([&] {
            label = Queue::current() ? Queue::current()->label() : "";
            isCurrent = c.queue->isCurrent();
            // Picks a queue that is surely a different one: the concurrent queue when the serial
            // one is under test, the serial queue for every other case.
            otherIsCurrent = (c.queue == serial ? concurrent : serial)->isCurrent();
            main = isMainThread();
            done = true;
        });
        ASSERT_TRUE(eventually([&] { return done.load(); }));
        EXPECT_EQ(label, c.label);
        EXPECT_TRUE(isCurrent);
        EXPECT_FALSE(otherIsCurrent);
        EXPECT_EQ(main, c.queue == Queue::main());
    }
    EXPECT_TRUE(isMainThread());
    // The main thread counts as being on the main queue even outside any block, which is also why
    // the affinity death test expects "used on main" when called directly from its body.
    EXPECT_EQ(Queue::current(), Queue::main().get());
}

TEST(CurrentQueue, AffinityCheckPassesOnItsQueue) {
    auto q = Queue::createSerial("test.affinity");
    QueueAffinity affinity(q);
    bool onQueue = false;
    q->sync([&] {
        onQueue = affinity.isOnQueue();
        PELLAM_CHECK_ON_QUEUE(affinity, "the test object");
    });
    EXPECT_TRUE(onQueue);
    // The same thread that passed the check inside sync is off the queue again once sync has
    // returned.
    EXPECT_FALSE(affinity.isOnQueue());
}

#ifndef NDEBUG
TEST(CurrentQueueDeathTest, AffinityCheckAbortsOffItsQueue) {
    auto q = Queue::createSerial("test.affinity.death");
    auto other = Queue::createSerial("test.affinity.other");
    QueueAffinity affinity(q);
    EXPECT_DEATH(PELLAM_CHECK_ON_QUEUE(affinity, "the test object"),
                 "the test object used on main, but it belongs to test.affinity.death");
    // Judged by the queue whose block is running, not by the thread: this is called from the main
    // thread, yet the message must name test.affinity.other.
    EXPECT_DEATH(other->sync([&] { PELLAM_CHECK_ON_QUEUE(affinity, "the test object"); }),
                 "the test object used on test.affinity.other, but it belongs to test.affinity.death");
    // A bare std::thread runs no queue's block, which gives the third wording. The join keeps the
    // statement from ending before the check has fired.
    EXPECT_DEATH(std::thread([&] { PELLAM_CHECK_ON_QUEUE(affinity, "the test object"); }).join(),
                 "the test object used on a thread of no queue, but it belongs to test.affinity.death");
}
#else
TEST(CurrentQueue, AffinityCheckIsCompiledAwayInARelease) {
    auto q = Queue::createSerial("test.affinity.release");
    QueueAffinity affinity(q);
    // Called off the queue on purpose: a checked build would abort here. isOnQueue below still
    // answers, since only the macro goes away.
    PELLAM_CHECK_ON_QUEUE(affinity, "the test object");
    EXPECT_FALSE(affinity.isOnQueue());
}
#endif

TEST(MainQueue, BlocksFromOtherThreadsRunOnTheMainThreadInOrder) {
    std::vector<int> order;
    std::atomic<bool> allOnMain{true};
    Group queued;
    queued.async(Queue::global(), [&] {
        for (int i = 0; i < 100; ++i) {
            Queue::main()->async([&, i] {
                if (!isMainThread()) allOnMain = false;
                order.push_back(i);
            });
        }
    });
    // Waits only until the worker has queued its 100 blocks; the loop driven on the next line is
    // what runs them.
    ASSERT_TRUE(queued.wait(10s));
    // The vector needs no lock, because both the blocks that fill it and this condition run on the
    // main thread.
    ASSERT_TRUE(eventually([&] { return order.size() == 100; }));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(MainQueue, SyncFromAWorkerWaitsForTheMainLoop) {
    std::atomic<bool> workerDone{false};
    bool ranOnMain = false;
    Queue::global()->async([&] {
        // The worker stays in sync until the main thread, busy in eventually below, runs the
        // block, so workerDone cannot turn true before ranOnMain is written.
        Queue::main()->sync([&] { ranOnMain = isMainThread(); });
        workerDone = true;
    });
    ASSERT_TRUE(eventually([&] { return workerDone.load(); }));
    EXPECT_TRUE(ranOnMain);
    // From the main thread itself it runs at once.
    bool inline_ = false;
    Queue::main()->sync([&] { inline_ = true; });
    EXPECT_TRUE(inline_);
}

TEST(MainQueue, APluggedLoopIsWokenForEveryBlock) {
    struct CountingDriver : MainLoopDriver {
        std::atomic<int> wakes{0};
        void wakeUp() override { wakes.fetch_add(1); }
    } counting;
    setMainLoopDriver(&counting);
    Queue::main()->async([] {});
    Queue::main()->async([] {});
    // One wake for each block: the second async must wake the loop again although the first block
    // has not been run yet.
    EXPECT_EQ(counting.wakes.load(), 2);
    // The driver is a local of this test, so it is unplugged before it goes out of scope.
    setMainLoopDriver(nullptr);
    EXPECT_EQ(drainMainQueue(), 2u);
}

TEST(PlainLoop, RunUntilGivesUpAtTheTimeout) {
    EXPECT_FALSE(PlainLoop::runUntil([] { return false; }, 20ms));
}

}  // namespace

namespace {

// Each item's count of runs and the threads that ran any, after an apply.
struct Applied {
    // Sized once by the constructor, because atomics can be neither copied nor moved and the
    // vector could not grow later.
    std::vector<std::atomic<int>> runs;
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    explicit Applied(std::size_t count) : runs(count) {}
    void run(std::size_t i) {
        // A little work each, so that the other threads get to take items.
        std::this_thread::sleep_for(20us);
        runs[i].fetch_add(1);
        // Guards only the list of threads; the counts are atomic and need no lock.
        std::lock_guard lock(mutex);
        if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) == threads.end())
            threads.push_back(std::this_thread::get_id());
    }
    bool eachOnce() const {
        return std::all_of(runs.begin(), runs.end(), [](const auto& n) { return n.load() == 1; });
    }
};

TEST(Apply, DoesEachItemOnceAndSharesOnlyWhatIsWorthSharing) {
    struct Case {
        std::size_t count, threads, perThread;
        bool onTheCallerAlone;
    };
    // The caller works alone when there is nothing or one item to do, when 255 items fall short of
    // the 256 worth a thread, or when only one thread is allowed. The 2003 items do not divide
    // evenly by 8 threads (8 times 250 leaves 3), so a lost or doubled remainder would show in the
    // counts.
    for (const auto& c : {Case{0, 4, 256, true}, Case{1, 4, 256, true}, Case{255, 4, 256, true},
                          Case{1000, 1, 256, true}, Case{2000, 4, 256, false}, Case{2003, 8, 16, false}}) {
        SCOPED_TRACE(testing::Message() << c.count << " items on up to " << c.threads << " threads");
        Applied applied(c.count);
        apply(
            c.count, c.threads, [&](std::size_t i) { applied.run(i); }, c.perThread);
        EXPECT_TRUE(applied.eachOnce());
        EXPECT_LE(applied.threads.size(), c.threads);
        // With no items no thread is recorded at all, hence the allowance for an empty list.
        if (c.onTheCallerAlone)
            EXPECT_TRUE(applied.threads.empty() ||
                        (applied.threads.size() == 1 && applied.threads[0] == std::this_thread::get_id()));
    }
}

TEST(Apply, SortsAsStdSortDoesOnSeveralThreadsWhenThereAreManyItems) {
    // A fixed seed gives the same shuffles on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const std::size_t count : {0u, 1u, 100u, 4095u, 4096u, 10000u, 20011u}) {
        for (const std::size_t threads : {1u, 3u, 8u}) {
            SCOPED_TRACE(testing::Message() << count << " items on up to " << threads << " threads");
            std::vector<std::uint32_t> items(count);
            // Distinct values leave just one sorted order, so comparing with std::sort does not
            // depend on how either sort treats equal items.
            std::iota(items.begin(), items.end(), 0u);
            std::shuffle(items.begin(), items.end(), random);
            auto expected = items;
            std::sort(expected.begin(), expected.end());
            // The threads that compared any items in this sort.
            static std::atomic<int> sorts{0};
            // Numbers the sorts from 1 up, so that none matches the 0 a fresh thread starts with.
            const int sort = ++sorts;
            std::mutex mutex;
            std::set<std::thread::id> sorters;
            pellam::dispatch::sort(
                items.begin(), items.end(),
                [&](std::uint32_t a, std::uint32_t b) {
                    // Remembers per thread the last sort it was recorded in, so the lock is taken
                    // once per thread and sort instead of on each comparison. A thread that serves
                    // several sorts sees a new number and records itself again.
                    thread_local int seenIn = 0;
                    if (seenIn != sort) {
                        seenIn = sort;
                        std::lock_guard lock(mutex);
                        sorters.insert(std::this_thread::get_id());
                    }
                    return a < b;
                },
                threads);
            EXPECT_EQ(items, expected);
            // Sharing is required from 4096 items on, so 4096 with 3 threads must use more than
            // one, while 4095 is checked only for its order.
            if (count >= 2 * 2048 && threads > 1) EXPECT_GT(sorters.size(), 1u);
        }
    }
}

}  // namespace
