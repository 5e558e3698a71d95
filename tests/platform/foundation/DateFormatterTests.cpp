/*
 * Tests how instants become text and how they fall into calendar days. Most checks start from one
 * fixed instant and view it through an explicit locale and time zone, so the settings of the
 * machine play no part. The calendar half covers days that are not 24 hours long, where arithmetic
 * on elapsed seconds gives the wrong day. It takes the start of a local day as its anchor and
 * steps from there by durations.
 */
#include "platform/foundation/DateFormatter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace pellam {
namespace {

using namespace std::chrono_literals;

// Negative values are allowed and give instants before 1970.
Date utc(std::int64_t secondsSince1970) {
    return Date(std::chrono::seconds(secondsSince1970));
}

// 2024-03-05 14:07:09 UTC, a Tuesday; 09:07 in New York, 23:07 in Tokyo and
// already Wednesday 04:07 on Kiritimati (UTC+14).
const Date kTuesday = utc(1709647629);

struct PatternCase {
    const char* pattern;
    const char* locale;
    const char* zone;
    Date date;
    const char* expected;
};

TEST(DateFormatter, PatternsInALocaleAndTimeZone) {
    // The pattern fixes the order of the fields and the locale only supplies the words, hence
    // "mars 5" in French. 4102444800 does not fit in a signed 32-bit count of seconds, and -1 lies
    // just before the epoch. Quoted letters are copied as they stand, so 'at' is not read as
    // fields.
    const PatternCase cases[] = {
        {"EEEE", "en_US", "America/New_York", kTuesday, "Tuesday"},
        {"MMM d", "en_US", "America/New_York", kTuesday, "Mar 5"},
        {"h:mm a", "en_US", "America/New_York", kTuesday, "9:07 AM"},
        {"EEE h a", "en_US", "America/New_York", kTuesday, "Tue 9 AM"},
        {"h:mm a", "en_US", "Asia/Tokyo", kTuesday, "11:07 PM"},
        {"EEEE", "en_US", "Pacific/Kiritimati", kTuesday, "Wednesday"},
        {"EEEE", "de_DE", "Europe/Berlin", kTuesday, "Dienstag"},
        {"MMM d", "fr_FR", "Europe/Paris", kTuesday, "mars 5"},
        {"yyyy-MM-dd HH:mm", "en_US", "UTC", utc(4'102'444'800), "2100-01-01 00:00"},
        {"yyyy-MM-dd HH:mm:ss", "en_US", "UTC", utc(-1), "1969-12-31 23:59:59"},
        {"'at' h", "en_US", "UTC", kTuesday, "at 2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateFormatter(c.pattern, c.locale, c.zone).format(c.date), c.expected)
            << c.pattern << " " << c.locale << " " << c.zone;
}

TEST(DateFormatter, StylesFollowTheLocale) {
    // DateStyle::None leaves its half out: the first style is for the date, the second for the
    // time.
    const auto usDate =
        DateFormatter::withStyles(DateStyle::Short, DateStyle::None, "en_US", "America/New_York");
    const auto deDate =
        DateFormatter::withStyles(DateStyle::Short, DateStyle::None, "de_DE", "Europe/Berlin");
    const auto usTime =
        DateFormatter::withStyles(DateStyle::None, DateStyle::Short, "en_US", "America/New_York");
    const auto usBoth =
        DateFormatter::withStyles(DateStyle::Short, DateStyle::Short, "en_US", "America/New_York");
    EXPECT_EQ(usDate.format(kTuesday), "3/5/24");
    EXPECT_EQ(deDate.format(kTuesday), "05.03.24");
    // Recent locale data puts a narrow no-break space before the day period.
    const auto time = usTime.format(kTuesday);
    // Accepts either kind of space, so the test passes with older and newer locale data.
    EXPECT_TRUE(time == "9:07 AM" || time ==
                                         "9:07\u202F"
                                         "AM")
        << time;
    const auto both = usBoth.format(kTuesday);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It stops before the space that varies.
    EXPECT_EQ(both.rfind("3/5/24, 9:07", 0), 0u) << both;
}

TEST(DateFormatter, OneFormatterServesManyThreads) {
    const DateFormatter formatter("yyyy-MM-dd", "en_US", "UTC");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has a day of its own, so a formatter that mixed up state between calls
            // would show another thread's date.
            const Date day = utc(86'400LL * (19'000 + t));
            const auto expected = formatter.format(day);
            for (int i = 0; i < 200; ++i) EXPECT_EQ(formatter.format(day), expected);
        });
    }
    for (auto& thread : threads) thread.join();
    // The threads compare the formatter only with itself, so this checks it against a known date:
    // day 19000 after the epoch is 8 January 2022.
    EXPECT_EQ(formatter.format(utc(86'400LL * 19'000)), "2022-01-08");
}

TEST(Calendar, DaysBeginAtLocalMidnight) {
    const Calendar newYork("America/New_York");
    const Calendar tokyo("Asia/Tokyo");
    EXPECT_EQ(newYork.startOfDay(kTuesday), utc(1709614800));      // 2024-03-05 05:00 UTC
    // The instant is 23:07 on 5 March in Tokyo, nine hours ahead of UTC. That day began at 15:00
    // UTC on 4 March, which is the constant less 24 hours.
    EXPECT_EQ(tokyo.startOfDay(kTuesday), utc(1709650800) - 24h);  // 2024-03-05 15:00 UTC
    EXPECT_EQ(newYork.startOfDay(2024, 3, 5), newYork.startOfDay(kTuesday));
    // The day clocks spring forward lasts 23 hours.
    EXPECT_EQ(newYork.startOfDay(2024, 3, 11) - newYork.startOfDay(2024, 3, 10), 23h);
    // The day clocks fall back lasts 25 hours.
    EXPECT_EQ(newYork.startOfDay(2024, 11, 4) - newYork.startOfDay(2024, 11, 3), 25h);
    // One second before the epoch belongs to 31 December 1969. Division that rounds towards zero
    // would give 0 instead of -86400.
    EXPECT_EQ(Calendar("UTC").startOfDay(utc(-1)), utc(-86'400));
}

struct DayCase {
    const char* label;
    Date date;
    Date now;
    // Midnights crossed from date to now: positive for the past, negative for the future.
    long days;
};

TEST(Calendar, YesterdayAndDayCountsGoByTheCalendar) {
    const Calendar newYork("America/New_York");
    const Date halfPastMidnight = newYork.startOfDay(2024, 3, 6) + 30min;
    // 23 hours before this is 00:30 on 10 March, because that day was an hour short. The count
    // must be 1, though fewer than 24 hours have passed.
    const Date afterSpringForward = newYork.startOfDay(2024, 3, 11) + 30min;
    const DayCase cases[] = {
        {"an hour ago, before midnight", halfPastMidnight - 1h, halfPastMidnight, 1},
        {"25 hours ago", halfPastMidnight - 25h, halfPastMidnight, 2},
        {"forty minutes ago", halfPastMidnight - 40min, halfPastMidnight, 1},
        {"same day", halfPastMidnight - 20min, halfPastMidnight, 0},
        {"tomorrow", halfPastMidnight + 24h, halfPastMidnight, -1},
        {"across the short day", afterSpringForward - 23h, afterSpringForward, 1},
        {"a week", halfPastMidnight - 7 * 24h, halfPastMidnight, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(newYork.daysBetween(c.date, c.now), c.days) << c.label;
        // Both questions must agree with the day count, so a date in the future, at -1, is neither
        // yesterday nor the same day.
        EXPECT_EQ(newYork.isYesterday(c.date, c.now), c.days == 1) << c.label;
        EXPECT_EQ(newYork.isSameDay(c.date, c.now), c.days == 0) << c.label;
    }
    // The same instants are one day apart in New York and the same day in Tokyo.
    EXPECT_TRUE(Calendar("Asia/Tokyo").isSameDay(halfPastMidnight - 1h, halfPastMidnight));
}

}  // namespace
}  // namespace pellam
