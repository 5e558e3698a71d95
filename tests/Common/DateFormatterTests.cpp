/*
 * Tests how dates are turned into list and detail texts, with the clock, time zone and locale all
 * fixed so that results do not depend on the machine. A formatter gets a function returning a
 * chosen "now", and the timestamp formatter wraps such a formatter. Where a short style is
 * expected, the text comes from DateFormatter itself, so these tests check which style is picked
 * rather than how it is spelled.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "Common/ZPDateFormatter.h"
#include "Common/ZPTimestampFormatter.h"

using namespace pellam;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kFriday13March2026At1500Utc = 1773414000;
constexpr std::int64_t kFriday13March2026At0030Utc = 1773361800;
// Larger than 2147483647, the last second a signed 32-bit count can hold.
constexpr std::int64_t kFriday1June2040At1200Utc = 2222164800;

Date at(std::int64_t secondsSince1970) {
    return Date(std::chrono::seconds(secondsSince1970));
}

// The lambda copies the date, so the clock stands still and stays valid after this function
// returns.
ZPDateFormatter formatterAt(Date now, const std::string& zone = "UTC") {
    return ZPDateFormatter("en_US", zone, [now] { return now; });
}

std::string shortTime(Date d) {
    return DateFormatter::withStyles(DateStyle::None, DateStyle::Short, "en_US", "UTC").format(d);
}
std::string shortDate(Date d) {
    return DateFormatter::withStyles(DateStyle::Short, DateStyle::None, "en_US", "UTC").format(d);
}

TEST(TimestampFormatter, PicksTimeYesterdayWeekdayOrDate) {
    const Date now = at(kFriday13March2026At1500Utc);
    const Date justAfterMidnight = at(kFriday13March2026At0030Utc);
    struct Case {
        const char* label;
        Date now;
        // Subtracted from now, so a negative value puts the date in the future.
        Date::duration ago;
        std::optional<std::string> timestamp;  // formatTimestampToString
        std::optional<std::string> absolute;   // formatAbsoluteDateToString
    };
    // "Yesterday" needs both the previous calendar day and less than 24 hours. With now at Friday
    // 15:00, 16 hours ago is Thursday 23:00 and qualifies; 25 hours ago is Thursday 14:00 and gets
    // its weekday instead. The absolute form has no "Yesterday" and shows the time for both recent
    // cases. Weekdays run to six days back; at seven the name would repeat today's, so the date is
    // used. A date not strictly before now gives no text.
    const Case cases[] = {
        {"an hour ago", now, 1h, shortTime(now - 1h), shortTime(now - 1h)},
        {"early today", now, 14h, shortTime(now - 14h), shortTime(now - 14h)},
        {"late yesterday", now, 16h, "Yesterday", shortTime(now - 16h)},
        {"23 hours ago, previous day", now, 23h, "Yesterday", shortTime(now - 23h)},
        {"25 hours ago is never yesterday", now, 25h, "Thursday", "Thursday"},
        {"six days ago", now, 6 * 24h, "Saturday", "Saturday"},
        {"seven days ago", now, 7 * 24h, shortDate(now - 7 * 24h), shortDate(now - 7 * 24h)},
        {"an hour ago across midnight", justAfterMidnight, 1h, "Yesterday",
         shortTime(justAfterMidnight - 1h)},
        {"exactly now", now, 0s, std::nullopt, std::nullopt},
        {"half a second ahead", now, -500ms, std::nullopt, std::nullopt},
        {"two seconds ahead", now, -2s, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const ZPTimestampFormatter timestamps(formatterAt(c.now));
        const Date date = c.now - c.ago;
        EXPECT_EQ(timestamps.formatTimestampToString(date), c.timestamp) << c.label;
        EXPECT_EQ(timestamps.dateFormatter().formatAbsoluteDateToString(date), c.absolute) << c.label;
    }
    EXPECT_EQ(ZPTimestampFormatter(formatterAt(now)).formatTimestampToString(std::nullopt), std::nullopt);
}

TEST(TimestampFormatter, ReceivedTimesAfter2038KeepTheirDate) {
    const Date now = at(kFriday1June2040At1200Utc);
    const ZPTimestampFormatter timestamps(formatterAt(now));
    // Two hours before a 2040 "now": its seconds do not fit 32 bits.
    const double received = static_cast<double>(kFriday1June2040At1200Utc - 7200) + 0.75;
    // 7200 seconds before noon is 10:00; the extra 0.75 second does not show in a short time.
    EXPECT_EQ(timestamps.formatTimestampToStringWithTimeReceived(received), shortTime(now - 2h));

    const ZPTimestampFormatter today(formatterAt(at(kFriday13March2026At1500Utc)));
    EXPECT_EQ(
        today.formatTimestampToStringWithTimeReceived(static_cast<double>(kFriday13March2026At1500Utc - 60)),
        shortTime(at(kFriday13March2026At1500Utc) - 60s));
    // Neither value can be turned into a date: converting NaN or 1e300 to an integer is undefined
    // in C++, so they must be caught before any such conversion.
    EXPECT_EQ(today.formatTimestampToStringWithTimeReceived(std::nan("")), std::nullopt);
    EXPECT_EQ(today.formatTimestampToStringWithTimeReceived(1e300), std::nullopt);
}

TEST(ListDateFormatter, YesterdayFollowsTheTimeZonesCalendar) {
    const Date now = at(kFriday13March2026At1500Utc);  // 11:00 in New York
    const Date date = now - 12h;                       // 03:00 UTC, 23:00 the day before in New York
    EXPECT_FALSE(formatterAt(now, "UTC").isYesterday(date));
    EXPECT_TRUE(formatterAt(now, "America/New_York").isYesterday(date));
    // Midnight in New York on 12 March is 04:00 UTC, daylight time being in force. From 15:00 UTC
    // on the 13th, 15 hours lead back to midnight UTC and 20 more to that moment.
    EXPECT_EQ(formatterAt(now, "America/New_York").beginingOfDay(date),
              at(kFriday13March2026At1500Utc - 15 * 3600 - 20 * 3600));
}

TEST(ListDateFormatter, RelativeTimestampAndShortStyleTexts) {
    const Date now = at(kFriday13March2026At1500Utc);
    const auto f = formatterAt(now);
    EXPECT_EQ(f.formatRelativeDateToString(now - 16h), "Yesterday");
    // Unlike the list timestamp, the relative form gives a date even for an hour ago; now falls on
    // the same day, so it serves as the expected value.
    EXPECT_EQ(f.formatRelativeDateToString(now - 1h), shortDate(now));
    EXPECT_EQ(f.formatRelativeDateToString(now - 3 * 24h), shortDate(now - 3 * 24h));
    EXPECT_EQ(f.formatRelativeDateToString(now), std::nullopt);
    EXPECT_EQ(f.formatRelativeDateToString(std::nullopt), std::nullopt);

    EXPECT_EQ(f.formatAbsoluteDateForTimeStamp(now - 1h), "Friday, Mar 13 at 2:00 PM");
    EXPECT_EQ(f.formatAbsoluteDateForTimeStamp(now + 24h), "Saturday, Mar 14 at 3:00 PM");  // the future too
    EXPECT_EQ(f.formatAbsoluteDateForTimeStamp(std::nullopt), std::nullopt);

    EXPECT_EQ(f.shortStyleStringFromDate(now),
              DateFormatter::withStyles(DateStyle::Short, DateStyle::Short, "en_US", "UTC").format(now));
    EXPECT_EQ(f.shortStyleStringFromDate(std::nullopt), std::nullopt);
}

}  // namespace
