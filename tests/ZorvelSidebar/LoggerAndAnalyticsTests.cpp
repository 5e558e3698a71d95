// The component's log filter and line form, and the analytics adapter's
// refusals and the page parameters it sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZorvelSidebar/ZSLogger.h"
#include "ZorvelSidebar/ZorvelSidebarAnalytics.h"
#include "mobile_instrumentation/ZI13N.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace pellam::sidebar {
namespace {

// The log level is shared by the whole process, so a test that changes it holds one of these. The
// destructor puts the old level back however the test ends, including an early return from a
// failed ASSERT, so later tests see the level they started with.
class LevelGuard {
  public:
    LevelGuard() : saved_(ZSLogger::currentLogLevel()) {}
    ~LevelGuard() { ZSLogger::setLogLevel(saved_); }

  private:
    unsigned saved_;
};

TEST(ZSLoggerTest, LevelFilterAndLineForm) {
    LevelGuard guard;
    struct Case {
        unsigned level;
        const char* word;
        bool prints;
    };
    // Level 0 prints every word, 1 drops Debug, and 2 and above drop Warn as well. Error still
    // prints at 5, so no level in the table silences it. A word the filter doesn't know, "Info",
    // prints at 2 where Warn does not.
    const std::vector<Case> cases{
        {0, kZSLogDebug, true}, {0, kZSLogWarn, true},  {0, kZSLogError, true},  {1, kZSLogDebug, false},
        {1, kZSLogWarn, true},  {1, kZSLogError, true}, {2, kZSLogDebug, false}, {2, kZSLogWarn, false},
        {2, kZSLogError, true}, {5, kZSLogWarn, false}, {5, kZSLogError, true},  {2, "Info", true},
    };
    for (const Case& c : cases) {
        ZSLogger::setLogLevel(c.level);
        // A new capture for each case, so that a line printed by an earlier case can't satisfy the
        // search below.
        test::LogCapture log;
        // The macro's result and the captured text are checked apart: a call must report what it
        // really did.
        EXPECT_EQ(ZS_LOG(c.word, "value {}", 7), c.prints) << c.level << " " << c.word;
        const std::string expected = std::string("ZSidebar ") + c.word + ": value 7";
        EXPECT_EQ(log.text().find(expected) != std::string::npos, c.prints)
            << c.level << " " << c.word << "\n"
            << log.text();
    }
    ZSLogger::setLogLevel(0);
    EXPECT_TRUE(ZSLogger::isDebugLogLevel());
    ZSLogger::setLogLevel(1);
    EXPECT_FALSE(ZSLogger::isDebugLogLevel());
}

// A value the content service answered (a row's name) may be as long as
// its reply: a line keeps its start, whole characters, and says how long
// it was.
TEST(ZSLoggerTest, ALongValueIsCutShortWithItsSize) {
    LevelGuard guard;
    ZSLogger::setLogLevel(0);
    // "icon of " and 1,015 letters: the line's 1,024th byte is the first of
    // a two-byte letter.
    const std::string name = std::string(1015, 'n') + "\u00e9" + std::string(1 << 20, 'x') + "-end";
    test::LogCapture log;
    ZS_LOG_DEBUG("icon of {} failed", name);
    const std::string text = log.text();
    // About 1,023 bytes of the message survive, plus the prefix and the size note; the limit
    // leaves room for those but not for the megabyte of x.
    EXPECT_LT(text.size(), 2000u);
    EXPECT_EQ(text.find("-end"), std::string::npos);
    // The 15 is the text around the name: 8 bytes of "icon of " and 7 of " failed". The size
    // counts bytes, so the accented letter adds 2. The cut falls before that letter, leaving 8 +
    // 1,015 = 1,023 bytes rather than half a character.
    EXPECT_NE(text.find("icon of " + std::string(1015, 'n') + "… (" + std::to_string(name.size() + 15) +
                        " bytes in all)"),
              std::string::npos)
        << text.substr(0, 1200);
    // A short line is as it was.
    test::LogCapture shortLog;
    ZS_LOG_DEBUG("icon of {} failed", "Mail");
    EXPECT_NE(shortLog.text().find("ZSidebar Debug: icon of Mail failed"), std::string::npos);
}

// A tracker that keeps what it is sent, in order. Its fields are public so that a test can stop it
// or change its configuration while the adapter holds the same object.
class RecordingTracker : public ZSAnalyticsTracker {
  public:
    bool startCalled() const override { return started; }
    nlohmann::json configOption(const std::string& key) const override {
        // The contains check must come first: on a const json object, operator[] with a missing
        // key is undefined behaviour. A missing option therefore reads as null.
        return config.contains(key) ? config[key] : nlohmann::json();
    }
    void logEventWithSpaceid(std::uint32_t spaceid, const std::string& name,
                             const nlohmann::json& pageParams) override {
        events.push_back({spaceid, name, pageParams});
    }
    struct Event {
        std::uint32_t spaceid;
        std::string name;
        nlohmann::json params;
    };
    bool started = true;
    nlohmann::json config = {{"appspaceid", "954006174"}};
    std::vector<Event> events;
};

TEST(ZorvelSidebarAnalyticsTest, RefusesMissingOrStoppedTrackersAndSaysWhy) {
    test::LogCapture log;
    // The typed empty pointer picks the overload for shared trackers; the raw ZI13N pointer has
    // its own null case at the end.
    EXPECT_EQ(ZorvelSidebarAnalytics::initWithAnalytics(std::shared_ptr<ZSAnalyticsTracker>{}), nullptr);
    EXPECT_NE(log.text().find("ZSidebar Error: The passed in instance of ZI13N is nil."), std::string::npos);

    auto stopped = std::make_shared<RecordingTracker>();
    stopped->started = false;
    EXPECT_EQ(ZorvelSidebarAnalytics::initWithAnalytics(stopped), nullptr);
    EXPECT_NE(log.text().find("ZSidebar Error: Can't log ZI13N events since ZI13N has not been started"),
              std::string::npos);

    // The real facade, never started.
    test::TempHome home;
    // Declared after the temporary home, so it is destroyed before the home is.
    instrumentation::ZI13N facade;
    EXPECT_EQ(ZorvelSidebarAnalytics::initWithAnalytics(&facade), nullptr);
    EXPECT_EQ(ZorvelSidebarAnalytics::initWithAnalytics(static_cast<instrumentation::ZI13N*>(nullptr)),
              nullptr);
}

TEST(ZorvelSidebarAnalyticsTest, SendsTheActionAsTheEventWithSectionAndOutcomeWinning) {
    auto tracker = std::make_shared<RecordingTracker>();
    auto analytics = ZorvelSidebarAnalytics::initWithAnalytics(tracker);
    ASSERT_NE(analytics, nullptr);
    // The configuration holds the id as text, and the adapter gives it back as a number.
    EXPECT_EQ(analytics->appSpaceId(), 954006174u);

    // The caller's "sec" and "outcm" lose to the section and outcome arguments, while its "_inc"
    // replaces the default "sb" and "k" passes through untouched. The second call gives no
    // parameters and so shows the default.
    analytics->logEventWithSection(SidebarMenu, ZI13NActionTap, SidebarDismissed,
                                   {{"sec", "caller"}, {"outcm", "caller"}, {"_inc", "host"}, {"k", 1}});
    analytics->logEventWithSection(SidebarTools, ZI13NActionAuto, SidebarRate);
    ASSERT_EQ(tracker->events.size(), 2u);
    EXPECT_EQ(tracker->events[0].spaceid, 954006174u);
    EXPECT_EQ(tracker->events[0].name, "tap");
    EXPECT_EQ(tracker->events[0].params,
              (nlohmann::json{
                  {"_inc", "host"}, {"sec", "sidebar_menu"}, {"outcm", "sidebar_dismissed"}, {"k", 1}}));
    EXPECT_EQ(tracker->events[1].params,
              (nlohmann::json{{"_inc", "sb"}, {"sec", "sidebar_tools"}, {"outcm", "sidebar_rate"}}));

    // A tracker stopped after the adapter took it: nothing is sent.
    tracker->started = false;
    test::LogCapture log;
    // Whether the tracker runs is checked again at each send, not just when the adapter is made,
    // so the count stays at 2 and the reason is logged.
    analytics->logEventWithSpaceID(1, SidebarMenu, ZI13NActionTap, SidebarDismissed, nullptr);
    EXPECT_EQ(tracker->events.size(), 2u);
    EXPECT_NE(log.text().find("has not been started"), std::string::npos);
}

TEST(ZorvelSidebarAnalyticsTest, SpaceIdFromNumberOrText) {
    struct Case {
        nlohmann::json value;
        std::uint32_t expected;
    };
    // Text gives its leading digits, so "12abc" is 12; text without any, and null, give 0. An id
    // of 0 is no reason to refuse the tracker: the adapter is still made, and the loop calls it
    // directly.
    for (const Case& c : std::vector<Case>{{"11", 11}, {"12abc", 12}, {42, 42}, {"none", 0}, {nullptr, 0}}) {
        auto tracker = std::make_shared<RecordingTracker>();
        tracker->config = {{"appspaceid", c.value}};
        EXPECT_EQ(ZorvelSidebarAnalytics::initWithAnalytics(tracker)->appSpaceId(), c.expected) << c.value;
    }
}

}  // namespace
}  // namespace pellam::sidebar
