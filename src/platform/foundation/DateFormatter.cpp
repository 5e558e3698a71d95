/*
 * Formats instants as text and does day arithmetic, both on top of ICU. Every call turns the
 * clock's time point into ICU's milliseconds since 1970, and calendar results are turned back the
 * same way. DateFormatter and Calendar each keep their ICU object in a heap-allocated Impl
 * together with the mutex that guards it. Locale and zone names are resolved once, at
 * construction, where an empty name takes the process default of that moment.
 */
#include "platform/foundation/DateFormatter.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "platform/dispatch/Mutex.h"
#include "platform/foundation/Log.h"

namespace pellam {
namespace {

icu::Locale localeNamed(const std::string& name) {
    return name.empty() ? icu::Locale::getDefault() : icu::Locale::createFromName(name.c_str());
}

std::unique_ptr<icu::TimeZone> zoneNamed(const std::string& name) {
    if (name.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
    // ICU returns a zone object even for a name it doesn't know, one that behaves as GMT, so the
    // only way to notice is to compare with the unknown zone.
    if (*zone == icu::TimeZone::getUnknown()) LOG_WARN("Unknown time zone \"{}\"; using GMT", name);
    return zone;
}

UDate toUDate(Date date) {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch());
    return static_cast<UDate>(ms.count());
}

Date fromUDate(UDate udate) {
    return Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::milliseconds(static_cast<std::int64_t>(udate))));
}

icu::DateFormat::EStyle icuStyle(DateStyle style) {
    switch (style) {
        case DateStyle::None:
            return icu::DateFormat::kNone;
        case DateStyle::Short:
            return icu::DateFormat::kShort;
        case DateStyle::Medium:
            return icu::DateFormat::kMedium;
        case DateStyle::Long:
            return icu::DateFormat::kLong;
        case DateStyle::Full:
            return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

}  // namespace

// ICU formatters and calendars change their inner calendar while they work,
// so each one is used under its own lock.
struct DateFormatter::Impl {
    Mutex mutex;
    // The guard covers the ICU object, not the pointer, so each use of the object needs the lock.
    std::unique_ptr<icu::DateFormat> format PT_GUARDED_BY(mutex);
};

DateFormatter::DateFormatter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DateFormatter::DateFormatter(const std::string& pattern, const std::string& locale,
                             const std::string& timeZone)
    : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                          localeNamed(locale), status);
    if (U_FAILURE(status)) {
        LOG_ERROR("Bad date pattern \"{}\": {}", pattern, u_errorName(status));
        // ICU calls do nothing when handed a status that already failed, so it is reset before the
        // second try. The empty pattern formats every date as empty text.
        status = U_ZERO_ERROR;
        format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), localeNamed(locale), status);
    }
    // The format takes ownership of the zone, hence the release().
    format->adoptTimeZone(zoneNamed(timeZone).release());
    impl_->format = std::move(format);
}

DateFormatter DateFormatter::withStyles(DateStyle date, DateStyle time, const std::string& locale,
                                        const std::string& timeZone) {
    auto impl = std::make_unique<Impl>();
    {
        // No other thread can know this Impl yet; the lock meets the guard declared on the format.
        MutexLock lock(impl->mutex);
        impl->format.reset(
            icu::DateFormat::createDateTimeInstance(icuStyle(date), icuStyle(time), localeNamed(locale)));
        impl->format->adoptTimeZone(zoneNamed(timeZone).release());
    }
    return DateFormatter(std::move(impl));
}

// Defaulted here, where Impl is complete, because unique_ptr must be able to delete it. A
// moved-from object has no Impl and may only be assigned to or destroyed.
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;
DateFormatter::~DateFormatter() = default;

std::string DateFormatter::format(Date date) const {
    icu::UnicodeString text;
    {
        MutexLock lock(impl_->mutex);
        impl_->format->format(toUDate(date), text);
    }
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The calendar holds a single current time that each helper overwrites, so a caller keeps the lock
// from setting the time until it has read the last field.
struct Calendar::Impl {
    Mutex mutex;
    std::unique_ptr<icu::GregorianCalendar> calendar PT_GUARDED_BY(mutex);

    void setTime(Date date) REQUIRES(mutex) {
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(toUDate(date), status);
    }
    std::int32_t field(UCalendarDateFields f) REQUIRES(mutex) {
        UErrorCode status = U_ZERO_ERROR;
        return calendar->get(f, status);
    }
    Date startOfDay(int year, int month, int day) REQUIRES(mutex) {
        // Clearing drops the time of day left by earlier calls, so the fields set next mean local
        // midnight. ICU counts months from 0, so March (3) is passed as 2.
        calendar->clear();
        calendar->set(year, month - 1, day);
        UErrorCode status = U_ZERO_ERROR;
        return fromUDate(calendar->getTime(status));
    }
    std::int32_t julianDay(Date date) REQUIRES(mutex) {
        setTime(date);
        return field(UCAL_JULIAN_DAY);
    }
};

Calendar::Calendar(const std::string& timeZone) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    impl_->calendar = std::make_unique<icu::GregorianCalendar>(zoneNamed(timeZone).release(), status);
    if (U_FAILURE(status)) LOG_ERROR("No Gregorian calendar: {}", u_errorName(status));
}

Calendar::Calendar(Calendar&&) noexcept = default;
Calendar& Calendar::operator=(Calendar&&) noexcept = default;
Calendar::~Calendar() = default;

// Splits the instant into local year, month and day, then rebuilds a time from these alone. All
// three are read before clear(), which would wipe them.
Date Calendar::startOfDay(Date date) const {
    MutexLock lock(impl_->mutex);
    impl_->setTime(date);
    // Years before the common era count backwards in ICU; the extended year does not.
    const int year = impl_->field(UCAL_EXTENDED_YEAR);
    const int month = impl_->field(UCAL_MONTH) + 1;
    const int day = impl_->field(UCAL_DATE);
    impl_->calendar->clear();
    impl_->calendar->set(UCAL_EXTENDED_YEAR, year);
    impl_->calendar->set(UCAL_MONTH, month - 1);
    impl_->calendar->set(UCAL_DATE, day);
    UErrorCode status = U_ZERO_ERROR;
    return fromUDate(impl_->calendar->getTime(status));
}

Date Calendar::startOfDay(int year, int month, int day) const {
    MutexLock lock(impl_->mutex);
    return impl_->startOfDay(year, month, day);
}

long Calendar::daysBetween(Date from, Date to) const {
    MutexLock lock(impl_->mutex);
    // ICU's Julian day number changes at local midnight, so the difference counts dates, not
    // hours: from 23:30 to 00:30 the next morning is 1.
    return static_cast<long>(impl_->julianDay(to)) - impl_->julianDay(from);
}

bool Calendar::isSameDay(Date a, Date b) const {
    return daysBetween(a, b) == 0;
}
bool Calendar::isYesterday(Date date, Date now) const {
    // The order of arguments matters: the earlier day comes first to give +1, while a date of
    // tomorrow gives -1.
    return daysBetween(date, now) == 1;
}

}  // namespace pellam
