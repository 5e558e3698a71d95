/*
 * Turns dates into display strings, choosing among formatters built once in the constructor. The
 * relative and absolute forms compare the date with now_() and give nothing unless it lies
 * strictly in the past; the timestamp and short style forms skip that test and format future dates
 * too. Days are measured in two ways: isYesterday combines elapsed time with calendar days, while
 * formatAbsoluteDateToString counts elapsed time alone.
 */
#include "Common/ZPDateFormatter.h"

#include <chrono>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"

namespace pellam {

namespace {

constexpr std::chrono::seconds kOneDay{86400};

bool isInThePast(Date date, Date now) {
    return now - date > Date::duration::zero();
}

}  // namespace

// An empty now is replaced here because calling an empty std::function throws, and the methods
// call now_ without a check. The calendar gets the same time zone as the formatters.
ZPDateFormatter::ZPDateFormatter(const std::string& locale, const std::string& timeZone, NowFunction now)
    : now_(now ? std::move(now) : NowFunction([] { return dispatch::Clock::wallNow(); })),
      calendar_(timeZone),
      shortStyleDateFormatter_(
          DateFormatter::withStyles(DateStyle::Short, DateStyle::Short, locale, timeZone)),
      shortTimeFormatter_(DateFormatter::withStyles(DateStyle::None, DateStyle::Short, locale, timeZone)),
      shortDateFormatter_(DateFormatter::withStyles(DateStyle::Short, DateStyle::None, locale, timeZone)),
      dayHourFormatter_("EEE h a", locale, timeZone),
      monthDayFormatter_("MMM d", locale, timeZone),
      dayOfWeekFormatter_("EEEE", locale, timeZone),
      dateFormatterForTimeStamp_("h:mm a", locale, timeZone) {}

Date ZPDateFormatter::beginingOfDay(Date date) const {
    return calendar_.startOfDay(date);
}

bool ZPDateFormatter::isYesterday(Date date) const {
    const Date now = now_();
    if (date < now - kOneDay) return false;
    // The cutoff above leaves dates from today and the later part of yesterday; this drops
    // today's. At 15:00, 16:00 yesterday passes both tests, while 10:00 yesterday has already
    // failed the first.
    return beginingOfDay(date) == beginingOfDay(now - kOneDay);
}

std::optional<std::string> ZPDateFormatter::formatRelativeDateToString(std::optional<Date> date) const {
    if (!date || !isInThePast(*date, now_())) return std::nullopt;
    if (isYesterday(*date)) return Bundle::main().localizedString("kYesterday");
    return shortDateFormatter_.format(*date);
}

std::optional<std::string> ZPDateFormatter::formatAbsoluteDateToString(std::optional<Date> date) const {
    if (!date) return std::nullopt;
    const auto elapsed = now_() - *date;
    if (elapsed <= Date::duration::zero()) return std::nullopt;
    // The division truncates to whole 86,400-second days, whatever the calendar says: 23 hours
    // gives 0 and shows a time even if midnight has passed, 6 days 23 hours gives 6 and shows the
    // weekday, and exactly 7 days shows the short date.
    const auto days = std::chrono::duration_cast<std::chrono::seconds>(elapsed) / kOneDay;
    if (days < 1) return shortTimeFormatter_.format(*date);
    if (days < 7) return dayOfWeekFormatter_.format(*date);
    return shortDateFormatter_.format(*date);
}

std::optional<std::string> ZPDateFormatter::formatAbsoluteDateForTimeStamp(std::optional<Date> date) const {
    if (!date) return std::nullopt;
    return dayOfWeekFormatter_.format(*date) + ", " + monthDayFormatter_.format(*date) + " " +
           Bundle::main().localizedString("kAtTitleForTimestamp") + " " +
           dateFormatterForTimeStamp_.format(*date);
}

std::optional<std::string> ZPDateFormatter::shortStyleStringFromDate(std::optional<Date> date) const {
    if (!date) return std::nullopt;
    return shortStyleDateFormatter_.format(*date);
}

}  // namespace pellam
