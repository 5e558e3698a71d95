// Sessions on the virtual clock: the 1800-second gap, the screen view
// logged again when an event opens a session, stops, and the counts that
// survive a restart.
#include <gtest/gtest.h>

#include "mobile_instrumentation/ZI13NSessionManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TempHome.h"

namespace pellam::instrumentation {
namespace {

using namespace std::chrono_literals;

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override { dispatch::Clock::useVirtual(); }
    void TearDown() override { dispatch::Clock::useReal(); }

    std::filesystem::path defaultsFile() const { return home_.path() / "session-defaults.json"; }

    static ZI13NEventPtr event(int type) {
        return std::make_shared<ZI13NEventInternal>(5, type, ZI13NULTContext(), 3);
    }

    test::TempHome home_;
};

TEST_F(SessionTest, AFreshInstallOpensSessionOneOnItsFirstScreenView) {
    UserDefaults defaults(defaultsFile());
    ZI13NSessionManager manager(defaults);
    const auto view = event(kZI13NEventTypePageView);
    const auto tracked = manager.trackActivity(view);
    EXPECT_EQ(tracked.context.numSessionsAllTime, 1u);
    ASSERT_TRUE(tracked.context.currentSessionID);
    EXPECT_EQ(tracked.context.proxyForJson()["sum_sess"], 1);
    EXPECT_EQ(defaults.integerForKey(kZI13NFirstVisitKey), view->timestamp());
    EXPECT_EQ(defaults.integerForKey(kZI13NTotalSessionsKey), 1);
    EXPECT_FALSE(tracked.relogScreenView);
}

TEST_F(SessionTest, AGapOfMoreThan1800SecondsOpensASessionAndBringsBackTheLastView) {
    UserDefaults defaults(defaultsFile());
    ZI13NSessionManager manager(defaults);
    const auto view = event(kZI13NEventTypePageView);
    const auto first = manager.trackActivity(view);
    dispatch::Clock::advance(1800s);
    const auto same = manager.trackActivity(event(kZI13NEventTypeEvent));
    EXPECT_EQ(same.context.currentSessionID, first.context.currentSessionID);
    EXPECT_FALSE(same.relogScreenView);

    dispatch::Clock::advance(1801s);
    const auto next = manager.trackActivity(event(kZI13NEventTypeClick));
    EXPECT_EQ(next.context.numSessionsAllTime, 2u);
    EXPECT_NE(next.context.currentSessionID, first.context.currentSessionID);
    EXPECT_EQ(next.relogScreenView, view);

    // A screen view that opens a session is not preceded by another.
    dispatch::Clock::advance(1801s);
    const auto byView = manager.trackActivity(event(kZI13NEventTypePageView));
    EXPECT_EQ(byView.context.numSessionsAllTime, 3u);
    EXPECT_FALSE(byView.relogScreenView);
}

TEST_F(SessionTest, AfterASessionStopTheNextClickOpensASession) {
    UserDefaults defaults(defaultsFile());
    ZI13NSessionManager manager(defaults);
    manager.trackActivity(event(kZI13NEventTypePageView));
    manager.trackActivity(event(kZI13NEventTypeSessionStop));
    dispatch::Clock::advance(1s);
    EXPECT_EQ(manager.trackActivity(event(kZI13NEventTypeClick)).context.numSessionsAllTime, 2u);
    // Exceptions and session starts count nothing.
    dispatch::Clock::advance(4000s);
    EXPECT_EQ(manager.trackActivity(event(kZI13NEventTypeException)).context.numSessionsAllTime, 2u);
    EXPECT_EQ(manager.trackActivity(event(kZI13NEventTypeSessionStart)).context.numSessionsAllTime, 2u);
}

TEST_F(SessionTest, CountsAndFirstVisitSurviveARestart) {
    std::uint32_t firstVisit = 0;
    {
        UserDefaults defaults(defaultsFile());
        ZI13NSessionManager manager(defaults);
        manager.trackActivity(event(kZI13NEventTypePageView));
        dispatch::Clock::advance(2000s);
        manager.trackActivity(event(kZI13NEventTypeEvent));
        firstVisit = static_cast<std::uint32_t>(*defaults.integerForKey(kZI13NFirstVisitKey));
    }
    dispatch::Clock::advance(10s);
    UserDefaults reread(defaultsFile());  // a new process reads the file
    ZI13NSessionManager manager(reread);
    EXPECT_EQ(manager.numSessionsAllTime(), 2u);
    EXPECT_EQ(manager.trackActivity(event(kZI13NEventTypePageView)).context.numSessionsAllTime, 3u);
    EXPECT_EQ(reread.integerForKey(kZI13NFirstVisitKey), firstVisit);
}

TEST(SessionIdTest, IsTheSecondsFollowedByExactlyThreeDigitsOfMilliseconds) {
    EXPECT_EQ(ZI13NSessionManager::sessionIDForTime({1700000000, 12}), "1700000000012");
    EXPECT_EQ(ZI13NSessionManager::sessionIDForTime({1700000000, 5}), "1700000000005");
    EXPECT_EQ(ZI13NSessionManager::sessionIDForTime({1700000000, 999}), "1700000000999");
    EXPECT_EQ(ZI13NSessionManager::sessionIDForTime({1700000001, 0}), "1700000001000");
}

}  // namespace
}  // namespace pellam::instrumentation
