// Dates as the user reads them, in a locale and a time zone. Both default to
// the process's current ones; tests name them so that results do not depend
// on the machine.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace pellam {

using Date = std::chrono::system_clock::time_point;

enum class DateStyle { None, Short, Medium, Long, Full };

class DateFormatter {
  public:
    // A fixed pattern such as "EEEE", "MMM d" or "h:mm a" (letters as in
    // Unicode date patterns; quoted text stays as it is).
    explicit DateFormatter(const std::string& pattern, const std::string& locale = "",
                           const std::string& timeZone = "");
    // The locale's own form for the given date and time styles.
    static DateFormatter withStyles(DateStyle date, DateStyle time, const std::string& locale = "",
                                    const std::string& timeZone = "");

    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;
    ~DateFormatter();

    std::string format(Date date) const;

  private:
    struct Impl;
    explicit DateFormatter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Day arithmetic of the Gregorian calendar in one time zone (the current one
// by default): days begin at local midnight, so a day may last 23 or 25 hours.
class Calendar {
  public:
    explicit Calendar(const std::string& timeZone = "");
    Calendar(Calendar&&) noexcept;
    Calendar& operator=(Calendar&&) noexcept;
    ~Calendar();

    Date startOfDay(Date date) const;
    // The start of the given day (month 1 to 12).
    Date startOfDay(int year, int month, int day) const;
    bool isSameDay(Date a, Date b) const;
    // Whether `date` falls on the calendar day before the day of `now`.
    bool isYesterday(Date date, Date now) const;
    // Calendar days from the day of `from` to the day of `to`; negative when
    // `to` lies on an earlier day.
    long daysBetween(Date from, Date to) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pellam
