#include <gtest/gtest.h>

#include <atomic>

#include "platform/dispatch/Dispatch.h"

using namespace pellam::dispatch;
using namespace std::chrono_literals;

namespace {

class VirtualClock : public ::testing::Test {
  protected:
    void SetUp() override { Clock::useVirtual(); }
    void TearDown() override { Clock::useReal(); }
};

TEST_F(VirtualClock, AfterRunsOnlyOnceItsTimeHasCome) {
    auto q = Queue::createSerial("test.after");
    std::atomic<int> ran{0};
    q->after(10s, [&] { ran.fetch_add(1); });
    q->after(20s, [&] { ran.fetch_add(10); });
    Clock::advance(9s);
    q->sync([] {});  // anything due would have been queued before this
    EXPECT_EQ(ran.load(), 0);
    Clock::advance(1s);
    q->sync([] {});
    EXPECT_EQ(ran.load(), 1);
    Clock::advance(1h);
    q->sync([] {});
    EXPECT_EQ(ran.load(), 11);
}

TEST_F(VirtualClock, RepeatingTimerTicksEachIntervalUntilCancelled) {
    auto q = Queue::createSerial("test.timer");
    std::atomic<int> ticks{0};
    Timer timer(q, 120s, [&] { ticks.fetch_add(1); });
    timer.start();
    for (int i = 1; i <= 3; ++i) {
        Clock::advance(119s);
        q->sync([] {});
        EXPECT_EQ(ticks.load(), i - 1);
        Clock::advance(1s);
        // The tick re-arms itself from its own block; wait for it.
        ASSERT_TRUE(PlainLoop::runUntil([&] { return ticks.load() == i; }, 10s));
    }
    timer.cancel();
    Clock::advance(1h);
    q->sync([] {});
    q->sync([] {});
    EXPECT_EQ(ticks.load(), 3);
}

TEST_F(VirtualClock, WallTimeMovesWithTheVirtualClock) {
    const auto before = Clock::wallNow();
    Clock::advance(24h);
    EXPECT_GE(Clock::wallNow() - before, 24h);
}

TEST(RealClock, AfterFiresWithoutAnyoneAdvancing) {
    std::atomic<bool> ran{false};
    Queue::global()->after(5ms, [&] { ran = true; });
    EXPECT_TRUE(PlainLoop::runUntil([&] { return ran.load(); }, 10s));
}

TEST(RealClock, DestroyedTimerNeverTicks) {
    std::atomic<int> ticks{0};
    {
        Timer timer(Queue::global(), 1ms, [&] { ticks.fetch_add(1); });
        timer.start();
        timer.cancel();
    }
    // A loaded machine may let it tick before the cancel; none after it is
    // gone. Give a tick every chance to fire, measured by a later `after`.
    const int beforeItWent = ticks.load();
    std::atomic<bool> later{false};
    Queue::global()->after(30ms, [&] { later = true; });
    ASSERT_TRUE(PlainLoop::runUntil([&] { return later.load(); }, 10s));
    EXPECT_EQ(ticks.load(), beforeItWent);
}

// The timer thread waits for the first deadline on the real clock; a switch
// to the virtual clock that fires that entry must not leave the waiting
// thread reading the entry it waited for (a use after free, which the
// sanitizer builds report).
TEST(RealClock, SwitchingToTheVirtualClockUnderAWaitingTimerIsSafe) {
    auto q = Queue::createSerial("test.switch");
    std::atomic<int> ran{0};
    for (int round = 0; round < 200; ++round) {
        q->after(1h, [&] { ran.fetch_add(1); });
        Clock::useVirtual();
        Clock::advance(2h);
        Clock::useReal();
    }
    q->sync([] {});
    EXPECT_EQ(ran.load(), 200);
}

}  // namespace
