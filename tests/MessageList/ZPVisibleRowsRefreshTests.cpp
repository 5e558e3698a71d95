// The refresh of the rows on screen: the window around the visible rows,
// each message at most once per 30 seconds and only after a refresh that
// worked, one request at a time with the newest window first, and the rest
// timer that starts it.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "MailProcessing/TriageTestSupport.h"
#include "MessageList/ZPVisibleRowsRefresh.h"
#include "platform/dispatch/Dispatch.h"

namespace pellam {
namespace {

using namespace std::chrono_literals;
using testservice::Fault;

std::vector<ui::IndexPath> rows(int first, int last, int section = 0) {
    std::vector<ui::IndexPath> paths;
    for (int row = first; row <= last; ++row) paths.push_back({section, row});
    return paths;
}

TEST(ZPVisibleRowsRefreshWindow, GrowsAroundTheVisibleRowsWithinTheSection) {
    struct Case {
        const char* what;
        int first, last;
        std::size_t by, count;
        int from, to;
    };
    const Case cases[] = {
        {"room on both sides", 50, 59, 40, 200, 30, 79},
        {"past the end: the overflow goes before", 50, 59, 40, 65, 15, 64},
        {"at the top: the shortfall goes after", 0, 9, 40, 200, 0, 49},
        {"near the end of the rows", 190, 199, 40, 200, 150, 199},
        {"short at both ends", 0, 9, 40, 20, 0, 19},
        {"an odd number: the odd row after", 50, 59, 5, 200, 48, 62},
        {"nothing to add", 50, 59, 0, 200, 50, 59},
        {"every row visible", 0, 9, 40, 10, 0, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(widenWindowRepresentedByIndexPaths(rows(c.first, c.last, 2), c.by, c.count),
                  rows(c.from, c.to, 2));
    }
    // A list without rows: the visible rows come back as they were given.
    EXPECT_EQ(widenWindowRepresentedByIndexPaths(rows(3, 4), 40, 0), rows(3, 4));
    EXPECT_TRUE(widenWindowRepresentedByIndexPaths({}, 40, 200).empty());
}

class ZPVisibleRowsRefreshTimerTest : public ::testing::Test {
  protected:
    void SetUp() override { dispatch::Clock::useVirtual(); }
    void TearDown() override { dispatch::Clock::useReal(); }
    void advance(dispatch::Duration by) {
        dispatch::Clock::advance(by);
        dispatch::PlainLoop::drain();
    }
};

TEST_F(ZPVisibleRowsRefreshTimerTest, RunsOnceAfterHalfASecondOfRestAndNotWhenScrollingGoesOn) {
    ZPVisibleRowsRefresh refresh;
    int runs = 0;
    refresh.scheduleAfterRest([&] { ++runs; });
    EXPECT_TRUE(refresh.isTimerScheduled());
    advance(400ms);
    EXPECT_EQ(runs, 0);
    advance(100ms);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(refresh.isTimerScheduled());
    advance(5s);
    EXPECT_EQ(runs, 1) << "one-shot";

    // A scroll invalidates the timer: its block never runs.
    refresh.scheduleAfterRest([&] { ++runs; });
    advance(300ms);
    refresh.invalidateTimer();
    EXPECT_FALSE(refresh.isTimerScheduled());
    advance(5s);
    EXPECT_EQ(runs, 1);

    // A new rest starts the half second again; the earlier one is void.
    refresh.scheduleAfterRest([&] { ++runs; });
    advance(300ms);
    refresh.scheduleAfterRest([&] { ++runs; });
    advance(300ms);
    EXPECT_EQ(runs, 1);
    advance(200ms);
    EXPECT_EQ(runs, 2);
    advance(5s);
    EXPECT_EQ(runs, 2);
}

TEST_F(ZPVisibleRowsRefreshTimerTest, ATimerOfARefreshThatWentNeverRuns) {
    int runs = 0;
    {
        ZPVisibleRowsRefresh refresh;
        refresh.scheduleAfterRest([&] { ++runs; });
    }
    advance(1s);
    EXPECT_EQ(runs, 0);
}

// The window requests go out through the real engine to the test service;
// the list's rows are 200 seeded messages, row i holding message i.
class ZPVisibleRowsRefreshTest : public test::TriageServiceTest {
  protected:
    void SetUp() override {
        TriageServiceTest::SetUp();
        messages_ = seed("Inbox", 200, {});
        // The 30 seconds are counted on a clock the test moves.
        dispatch::Clock::useVirtual();
    }
    void TearDown() override {
        refresh_.reset();
        messages_.clear();
        TriageServiceTest::TearDown();
        dispatch::Clock::useReal();
    }

    // The list tells the refresh which rows show, of `count` rows.
    void show(int first, int last, std::size_t count = 200, bool withAccount = true) {
        refresh_->refreshVisibleMessages(
            rows(first, last), count, [this](std::size_t row) { return messages_.at(row); },
            withAccount ? account_ : nullptr, folder("Inbox"));
    }
    // Waits until no window is on its way and the engine has applied the
    // last reply.
    bool waitUntilIdle() {
        const bool idle = waitFor([&] { return !refresh_->refreshMessagesRequestInProgress(); });
        settleEngine();
        return idle;
    }
    // The windows sent so far: first row and number of rows.
    std::vector<std::pair<int, int>> sent() {
        std::vector<std::pair<int, int>> windows;
        for (const auto& r : service_->requests("ListMessages"))
            windows.emplace_back(r.params["startInfo"].get<int>(), r.params["numInfo"].get<int>());
        return windows;
    }
    using Windows = std::vector<std::pair<int, int>>;

    std::unique_ptr<ZPVisibleRowsRefresh> refresh_ = std::make_unique<ZPVisibleRowsRefresh>();
    mailprocessing::ZPMessageList messages_;
};

TEST_F(ZPVisibleRowsRefreshTest, AMessageIsRefreshedAtMostOnceIn30Seconds) {
    show(50, 59);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(sent(), (Windows{{30, 50}}));

    // Every visible message was just refreshed: nothing goes, even though
    // rows 80 and on, around them, were not.
    show(50, 59);
    show(70, 79);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(sent().size(), 1u);

    // A window that begins with rows refreshed lately asks for the rows
    // that need it, from the first of them.
    show(80, 89);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(sent(), (Windows{{30, 50}, {80, 30}}));

    dispatch::Clock::advance(29s);
    show(50, 59);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(sent().size(), 2u);
    dispatch::Clock::advance(2s);
    show(50, 59);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(sent(), (Windows{{30, 50}, {80, 30}, {30, 50}}));
}

TEST_F(ZPVisibleRowsRefreshTest, TheWindowStaysInsideAShortList) {
    show(50, 59, 65);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(sent(), (Windows{{15, 50}}));
}

TEST_F(ZPVisibleRowsRefreshTest, AFailedWindowIsAskedForAgainAndTheQueueGoesOn) {
    service_->injectFault("ListMessages", Fault::errorCode(2));
    show(50, 59);
    ASSERT_TRUE(waitUntilIdle());
    show(50, 59);
    ASSERT_TRUE(waitUntilIdle());
    show(50, 59);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(sent(), (Windows{{30, 50}, {30, 50}}));
}

TEST_F(ZPVisibleRowsRefreshTest, OneWindowAtATimeTheNewestFirstAndAWaitingWindowOnlyOnce) {
    service_->injectFault("ListMessages", Fault::held());
    show(50, 59);  // rows 30 to 79
    ASSERT_TRUE(service_->waitForRequests("ListMessages", 1, 30s));
    EXPECT_TRUE(refresh_->refreshMessagesRequestInProgress());
    show(100, 109);  // rows 80 to 129
    show(150, 159);  // rows 130 to 179
    show(180, 189);  // rows 150 to 199
    show(100, 109);  // waiting already: to the top
    EXPECT_TRUE(refresh_->refreshMessagesRequestInProgress());

    service_->releaseHeld();
    ASSERT_TRUE(waitFor([&] { return sent().size() == 4; }));
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(sent(), (Windows{{30, 50}, {80, 50}, {150, 50}, {130, 50}}));
    EXPECT_LE(service_->maxConcurrency("ListMessages"), 1);
}

TEST_F(ZPVisibleRowsRefreshTest, WaitingWindowsGoAtSignOut) {
    service_->injectFault("ListMessages", Fault::held());
    show(50, 59);
    ASSERT_TRUE(service_->waitForRequests("ListMessages", 1, 30s));
    show(100, 109);
    refresh_->cancelPendingRefreshMessageCalls();
    service_->releaseHeld();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(sent(), (Windows{{30, 50}}));
}

TEST_F(ZPVisibleRowsRefreshTest, AWindowWithNothingToSendEndsAtOnceAndTheNextGoes) {
    // No account (signed out meanwhile): nothing can be sent, and nothing
    // may hold the queue.
    show(50, 59, 200, false);
    EXPECT_FALSE(refresh_->refreshMessagesRequestInProgress());
    show(50, 59);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(sent(), (Windows{{30, 50}})) << "the failed window's messages were not taken as refreshed";

    // The same behind a window on its way: when that one ends, the empty
    // one on top ends at once and the one under it goes.
    service_->injectFault("ListMessages", Fault::held());
    show(100, 109);
    ASSERT_TRUE(service_->waitForRequests("ListMessages", 2, 30s));
    show(150, 159);
    show(180, 189, 200, false);
    service_->releaseHeld();
    ASSERT_TRUE(waitFor([&] { return sent().size() == 3; }));
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(sent(), (Windows{{30, 50}, {80, 50}, {130, 50}}));
}

}  // namespace
}  // namespace pellam
