/*
 * Exercises the blocking primitives of the dispatch layer: counting semaphores, their scope
 * guards, block groups, the pool's idle check and one-time calls. Work goes to a global or serial
 * queue, and the test thread holds it back or lets it go with a semaphore, so the order of events
 * does not rest on sleeps. Notifications sent to the main queue run only while the test drives
 * PlainLoop, which is why those tests drain it before they look at the result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dispatch/Dispatch.h"

using namespace pellam::dispatch;
using namespace std::chrono_literals;

namespace {

TEST(Semaphore, CountsAndTimesOut) {
    Semaphore s(2);
    EXPECT_TRUE(s.wait(0ms));
    EXPECT_TRUE(s.wait(0ms));
    EXPECT_FALSE(s.wait(10ms));
    s.signal();
    EXPECT_TRUE(s.wait(0ms));
}

TEST(Semaphore, WakesAWaiterOnAnotherThread) {
    Semaphore s(0);
    std::atomic<bool> woke{false};
    Group g;
    // The signal below may come before or after this block starts waiting. Both orders pass,
    // because the semaphore keeps the count until a waiter takes it.
    g.async(Queue::global(), [&] { woke = s.wait(10s); });
    s.signal();
    ASSERT_TRUE(g.wait(10s));
    EXPECT_TRUE(woke);
}

TEST(Semaphore, HoldReleasesOnEveryWayOut) {
    Semaphore gate(1);
    try {
        // The hold takes the only count, so the wait after the catch can succeed only if unwinding
        // gave it back.
        SemaphoreHold hold(gate);
        throw 1;
    } catch (int) {
    }
    EXPECT_TRUE(gate.wait(0ms));
}

TEST(Semaphore, SignalGuardSignalsOnceOnEveryWayOut) {
    struct Case {
        const char* what;
        std::function<void(SemaphoreSignal&)> body;
        long signals;  // how many the waiter may take afterwards
    };
    const std::vector<Case> cases = {
        {"plain exit", [](SemaphoreSignal&) {}, 1},
        {"exception", [](SemaphoreSignal&) { throw 1; }, 1},
        {"early signal, then the scope ends", [](SemaphoreSignal& g) { g.signal(); }, 1},
        {"signalled twice by hand", [](SemaphoreSignal& g) { g.signal(), g.signal(); }, 1},
        {"dismissed", [](SemaphoreSignal& g) { (void)g.dismiss(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = std::make_shared<Semaphore>(0);
        try {
            SemaphoreSignal guard(s);
            c.body(guard);
        } catch (int) {
        }
        for (long i = 0; i < c.signals; ++i) EXPECT_TRUE(s->wait(0ms));
        // One wait more than expected must fail, which makes the check exact. For "signalled twice
        // by hand" the first wait succeeds and this one finds nothing.
        EXPECT_FALSE(s->wait(0ms));
    }
}

TEST(Semaphore, SignalGuardMovedIntoACallbackSignalsWhenTheCallbackGoes) {
    auto s = std::make_shared<Semaphore>(0);
    std::function<void()> callback;
    {
        SemaphoreSignal guard(s);
        // std::function needs a copyable target, and holding the guard through a shared_ptr gives
        // it one. The guard left behind is destroyed at the end of this scope and must not signal.
        callback = [g = std::make_shared<SemaphoreSignal>(std::move(guard))] {};
    }
    EXPECT_FALSE(s->wait(0ms));
    callback = nullptr;
    EXPECT_TRUE(s->wait(0ms));
}

TEST(Pool, IsIdleOnlyWhenNoBlockRunsOrWaits) {
    // Blocks left by earlier tests could still be running, so the pool has to settle before its
    // state means anything here.
    ASSERT_TRUE(PlainLoop::runUntil([] { return poolIsIdle(); }, 10s));
    Semaphore release(0);
    auto serial = Queue::createSerial("test.idle");
    serial->async([&] { release.wait(); });
    // The second block waits behind the first on its serial queue.
    std::atomic<bool> secondRan{false};
    serial->async([&] { secondRan = true; });
    EXPECT_FALSE(poolIsIdle()) << "a block that waits was taken for idle";
    release.signal();
    EXPECT_TRUE(PlainLoop::runUntil([] { return poolIsIdle(); }, 10s));
    EXPECT_TRUE(secondRan) << "idle before a queued block ran";
}

TEST(Group, NotifiesOnceEmptyAndWaitTimesOut) {
    Group g;
    Semaphore release(0);
    g.async(Queue::global(), [&] { release.wait(); });
    EXPECT_FALSE(g.wait(10ms));
    std::atomic<bool> notified{false};
    g.notify(Queue::main(), [&] { notified = true; });
    // Gives a notification that was queued too early its chance to run, so the check below can
    // catch it.
    PlainLoop::drain();
    EXPECT_FALSE(notified);
    release.signal();
    EXPECT_TRUE(PlainLoop::runUntil([&] { return notified.load(); }, 10s));
    EXPECT_TRUE(g.wait(0ms));
}

TEST(Group, NotifyOnAnEmptyGroupRunsAtOnce) {
    Group g;
    bool ran = false;
    g.notify(Queue::main(), [&] { ran = true; });
    PlainLoop::drain();
    EXPECT_TRUE(ran);
}

TEST(Once, RunsOnceAcrossThreads) {
    OnceFlag flag;
    std::atomic<int> calls{0};
    Group g;
    for (int i = 0; i < 16; ++i) g.async(Queue::global(), [&] { once(flag, [&] { calls.fetch_add(1); }); });
    ASSERT_TRUE(g.wait(10s));
    EXPECT_EQ(calls.load(), 1);
}

}  // namespace
