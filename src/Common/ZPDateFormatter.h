// Dates as the message list and the message screen show them: a time for
// today, "Yesterday", a weekday within the week, else a short date.
//
// Locale and time zone default to the current ones; tests name them, and
// give the formatter a fixed "now".
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/DateFormatter.h"

namespace pellam {

class ZPDateFormatter {
  public:
    using NowFunction = std::function<Date()>;

    // `now` defaults to the dispatch clock's wall time.
    explicit ZPDateFormatter(const std::string& locale = "", const std::string& timeZone = "",
                             NowFunction now = {});

    // The start of the date's calendar day.
    Date beginingOfDay(Date date) const;

    // No date more than a day (86,400 s) old counts; otherwise the date counts
    // when it falls on the calendar day of the moment one day ago.
    bool isYesterday(Date date) const;

    // Nothing for no date or one not in the past; "Yesterday", else the short
    // date.
    std::optional<std::string> formatRelativeDateToString(std::optional<Date> date) const;

    // Nothing for no date or one not in the past; then by whole days elapsed:
    // under 1 the short time, under 7 the weekday, else the short date.
    std::optional<std::string> formatAbsoluteDateToString(std::optional<Date> date) const;

    // "<weekday>, <month> <day> at <time>".
    std::optional<std::string> formatAbsoluteDateForTimeStamp(std::optional<Date> date) const;

    // The short date and time.
    std::optional<std::string> shortStyleStringFromDate(std::optional<Date> date) const;

    Date now() const { return now_(); }

  private:
    NowFunction now_;
    Calendar calendar_;
    DateFormatter shortStyleDateFormatter_;
    DateFormatter shortTimeFormatter_;
    DateFormatter shortDateFormatter_;
    DateFormatter dayHourFormatter_;
    DateFormatter monthDayFormatter_;
    DateFormatter dayOfWeekFormatter_;
    DateFormatter dateFormatterForTimeStamp_;
};

}  // namespace pellam
