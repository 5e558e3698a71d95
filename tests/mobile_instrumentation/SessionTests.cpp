// Sessions: the 1800-second gap, the screen view logged again when an
// event opens a session, stops, and the counts that survive a restart. The
// events carry the times the cases need, so the clock's own movement while
// a test runs cannot shift a gap across its limit.
#include <gtest/gtest.h>

#include "mobile_instrumentation/ZI13NSessionManager.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TempHome.h"

namespace pellam::instrumentation {
namespace {

class SessionTest : public ::testing::Test {
  protected:
    // The path lies in the fixture's own temporary home, so each test starts without stored
    // counts, and a second UserDefaults on the same path plays the part of a restart.
    std::filesystem::path defaultsFile() const { return home_.path() / "session-defaults.json"; }

    static constexpr std::uint32_t kStart = 1700000000;

    static ZI13NEventPtr event(int type, std::uint32_t seconds) {
        return std::make_shared<ZI13NEventInternal>(5, type, ZI13NULTContext(), 3,
                                                    ZI13NEventTime{seconds, 0});
    }

    test::TempHome home_;
};

TEST_F(SessionTest, AFreshInstallOpensSessionOneOnItsFirstScreenView) {
    UserDefaults defaults(defaultsFile());
    ZI13NSessionManager manager(defaults);
    const auto tracked = manager.trackActivity(event(kZI13NEventTypePageView, kStart));
    EXPECT_EQ(tracked.context.numSessionsAllTime, 1u);
    ASSERT_TRUE(tracked.context.currentSessionID);
    EXPECT_EQ(tracked.context.proxyForJson()["sum_sess"], 1);
    // The first visit is taken from the event's time and not from the clock, which is why it can
    // be compared exactly.
    EXPECT_EQ(defaults.integerForKey(kZI13NFirstVisitKey), kStart);
    EXPECT_EQ(defaults.integerForKey(kZI13NTotalSessionsKey), 1);
    EXPECT_FALSE(tracked.relogScreenView);
}

TEST_F(SessionTest, AGapOfMoreThan1800SecondsOpensASessionAndBringsBackTheLastView) {
    UserDefaults defaults(defaultsFile());
    ZI13NSessionManager manager(defaults);
    const auto view = event(kZI13NEventTypePageView, kStart);
    const auto first = manager.trackActivity(view);
    // A gap of exactly 1800 seconds still belongs to the session; the limit has to be passed.
    const auto same = manager.trackActivity(event(kZI13NEventTypeEvent, kStart + 1800));
    EXPECT_EQ(same.context.currentSessionID, first.context.currentSessionID);
    EXPECT_EQ(same.context.numSessionsAllTime, 1u);
    EXPECT_FALSE(same.relogScreenView);

    // The gap counts from the latest event and not from the session's start: the last one came at
    // kStart + 1800, so this click is 1801 seconds later.
    const auto next = manager.trackActivity(event(kZI13NEventTypeClick, kStart + 1800 + 1801));
    EXPECT_EQ(next.context.numSessionsAllTime, 2u);
    // This compares pointers, so the manager has to hand back the very event it was given as the
    // last screen view.
    EXPECT_EQ(next.relogScreenView, view);
    EXPECT_EQ(defaults.integerForKey(kZI13NTotalSessionsKey), 2);

    // A screen view that opens a session is not preceded by another.
    const auto byView = manager.trackActivity(event(kZI13NEventTypePageView, kStart + 1800 + 1801 + 1801));
    EXPECT_EQ(byView.context.numSessionsAllTime, 3u);
    EXPECT_FALSE(byView.relogScreenView);
}

TEST_F(SessionTest, AfterASessionStopTheNextClickOpensASession) {
    UserDefaults defaults(defaultsFile());
    ZI13NSessionManager manager(defaults);
    manager.trackActivity(event(kZI13NEventTypePageView, kStart));
    manager.trackActivity(event(kZI13NEventTypeSessionStop, kStart + 1));
    // Only one second has passed since the stop, so it is the stop and not the gap that opens
    // session 2.
    EXPECT_EQ(manager.trackActivity(event(kZI13NEventTypeClick, kStart + 2)).context.numSessionsAllTime, 2u);
    // Exceptions and session starts count nothing, however late they come.
    EXPECT_EQ(
        manager.trackActivity(event(kZI13NEventTypeException, kStart + 9000)).context.numSessionsAllTime, 2u);
    EXPECT_EQ(
        manager.trackActivity(event(kZI13NEventTypeSessionStart, kStart + 9000)).context.numSessionsAllTime,
        2u);
}

TEST_F(SessionTest, CountsAndFirstVisitSurviveARestart) {
    {
        // The manager stores its counts in these defaults while tracking, so they are declared
        // first and outlive it. The block ends both before the file is read again.
        UserDefaults defaults(defaultsFile());
        ZI13NSessionManager manager(defaults);
        manager.trackActivity(event(kZI13NEventTypePageView, kStart));
        // The gap of 2000 seconds opens session 2, so the restart has a count above one to carry
        // over.
        manager.trackActivity(event(kZI13NEventTypeEvent, kStart + 2000));
    }
    UserDefaults reread(defaultsFile());  // a new process reads the file
    ZI13NSessionManager manager(reread);
    EXPECT_EQ(manager.numSessionsAllTime(), 2u);
    // Only 10 seconds separate this view from the last event, yet it opens session 3: the count
    // survives a restart, but the running session does not.
    EXPECT_EQ(manager.trackActivity(event(kZI13NEventTypePageView, kStart + 2010)).context.numSessionsAllTime,
              3u);
    EXPECT_EQ(reread.integerForKey(kZI13NFirstVisitKey), kStart);
}

TEST(SessionIdTest, IsTheSecondsFollowedByExactlyThreeDigitsOfMilliseconds) {
    // Without padding, 12 milliseconds would give "170000000012", one digit short. With it, each
    // id here has 13 digits and reads as the time in milliseconds.
    EXPECT_EQ(ZI13NSessionManager::sessionIDForTime({1700000000, 12}), "1700000000012");
    EXPECT_EQ(ZI13NSessionManager::sessionIDForTime({1700000000, 5}), "1700000000005");
    EXPECT_EQ(ZI13NSessionManager::sessionIDForTime({1700000000, 999}), "1700000000999");
    EXPECT_EQ(ZI13NSessionManager::sessionIDForTime({1700000001, 0}), "1700000001000");
}

}  // namespace
}  // namespace pellam::instrumentation
