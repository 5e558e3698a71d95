/*
 * Checks the time-limited dictionary and set by moving a virtual clock by hand, so no test has to
 * wait. The fixture switches the clock before a test body and back afterwards, and lifetimes are
 * given in whole seconds while the clock moves in milliseconds. Lookups come after the clock has
 * moved, because an entry lapses only when something looks at it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Common/ZPTimeSensitiveMutableDictionary.h"
#include "Common/ZPTimeSensitiveMutableSet.h"
#include "platform/dispatch/Dispatch.h"

using namespace pellam;
using namespace std::chrono_literals;
namespace Clock = pellam::dispatch::Clock;

namespace {

class TimeSensitive : public ::testing::Test {
  protected:
    // The clock is shared by the whole process, so TearDown has to put the real one back or later
    // tests would run on frozen time.
    void SetUp() override { Clock::useVirtual(); }
    void TearDown() override { Clock::useReal(); }
};

TEST_F(TimeSensitive, EntryLivesUpToItsExpiryAndNotAfter) {
    ZPTimeSensitiveMutableDictionary<std::string, int> d;
    d.setObject(1, "k", 10);
    // The three steps read the entry at 9.9 s, 10.0 s and 10.1 s of a 10 s lifetime.
    Clock::advance(9900ms);
    EXPECT_EQ(d.objectForKey("k"), 1);
    Clock::advance(100ms);  // exactly at the expiry: still alive
    EXPECT_EQ(d.objectForKey("k"), 1);
    Clock::advance(100ms);
    EXPECT_EQ(d.objectForKey("k"), std::nullopt);
}

TEST_F(TimeSensitive, LookUpOfALapsedEntryLetsGoOfItsValue) {
    ZPTimeSensitiveMutableDictionary<std::string, std::shared_ptr<int>> d;
    std::weak_ptr<int> watched;
    {
        auto value = std::make_shared<int>(7);
        watched = value;
        d.setObject(value, "k", 10);
    }
    Clock::advance(10100ms);
    EXPECT_FALSE(watched.expired());  // expiry is lazy: nothing has looked yet
    EXPECT_EQ(d.objectForKey("k"), std::nullopt);
    EXPECT_TRUE(watched.expired());
}

TEST_F(TimeSensitive, ZeroSecondsLeavesALiveEntryAsItWas) {
    ZPTimeSensitiveMutableDictionary<std::string, std::string> d;
    d.setObject("old", "k", 10);
    Clock::advance(5s);
    // Zero seconds neither replaces the live value nor ends it: "old" still lapses 10 s after it
    // was set, and the last read is at 10.1 s.
    d.setObject("new", "k", 0);
    EXPECT_EQ(d.objectForKey("k"), "old");
    Clock::advance(5100ms);  // the old expiry still holds
    EXPECT_EQ(d.objectForKey("k"), std::nullopt);

    d.setObject("never", "fresh", 0);
    EXPECT_EQ(d.objectForKey("fresh"), std::nullopt);
}

TEST_F(TimeSensitive, SettingAgainReplacesValueAndExpiry) {
    ZPTimeSensitiveMutableDictionary<int, std::string> d;
    d.setObject("first", 1, 10);
    Clock::advance(8s);
    // Set at 8 s, this moves the expiry from 10 s to 18 s; the read comes at 16 s.
    d.setObject("second", 1, 10);
    Clock::advance(8s);  // past the first expiry, within the second
    EXPECT_EQ(d.objectForKey(1), "second");
    d.removeObjectForKey(1);
    EXPECT_EQ(d.objectForKey(1), std::nullopt);
}

struct Widget {
    int size = 0;
    bool operator==(const Widget&) const = default;
};

TEST_F(TimeSensitive, SetMembersAreValuesOrSingleInstances) {
    auto set = ZPTimeSensitiveMutableSet<std::string>::timeSensitiveSetWithCapacity(4);
    const std::string a = "inbox";
    // Built from two parts, so only its text can match `a`.
    const std::string b = std::string("in") + "box";
    set.addObject(a, 10);
    EXPECT_TRUE(set.containsObject(b));
    set.removeObject(b);
    EXPECT_FALSE(set.containsObject(a));

    // Objects without value semantics go in by pointer: an equal twin is
    // another member.
    Widget w1{3}, w2{3};
    ZPTimeSensitiveMutableSet<const Widget*> widgets;
    widgets.addObject(&w1, 10);
    EXPECT_TRUE(widgets.containsObject(&w1));
    EXPECT_FALSE(widgets.containsObject(&w2));
}

TEST_F(TimeSensitive, SetMembershipLapses) {
    ZPTimeSensitiveMutableSet<long> set;
    set.addObject(42, 3);
    set.addObject(43, 0);
    EXPECT_TRUE(set.containsObject(42));
    EXPECT_FALSE(set.containsObject(43));
    Clock::advance(3001ms);
    EXPECT_FALSE(set.containsObject(42));
}

}  // namespace
