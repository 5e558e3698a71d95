/*
 * Turns one element of the update feed into a release record, archives and restores such records,
 * ranks version strings and looks up the checker's own texts. Reading is lenient: a value of the
 * wrong kind leaves its field empty, and isValid then tells whether the record is usable. Encoding
 * and decoding share one set of archive keys, which differs from the feed's. A version comparison
 * settles the parts before the first letter, then lets the suffix decide a tie. The resource
 * bundle guards its folder and string table with one mutex, so the folder must be fetched before
 * the table is locked.
 */
#include "updatechecker/BWApp.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"

namespace pellam::updatechecker {
namespace {

// A value of another JSON kind counts as absent: a bare number 34 under "version" leaves the field
// empty, where get would throw.
std::optional<std::string> stringValue(const nlohmann::json& dict, const char* key) {
    const auto found = dict.find(key);
    if (found == dict.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// The server writes flags as JSON booleans, numbers or words ("true",
// "YES", "1"), which all read as the platform reads a value's truth.
std::optional<bool> boolValue(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        const auto start = text.find_first_not_of(" \t\n");
        if (start == std::string::npos) return false;
        const char c = text[start];
        if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
        // Signs and zeros are skipped together and the next character decides: "007" stops at 7
        // and is true, "-0" finds nothing and is false, "0.5" stops at the point and is false,
        // "no" stops at its first letter and is false.
        const auto digit = text.find_first_not_of("+-0", start);
        return digit != std::string::npos && text[digit] >= '1' && text[digit] <= '9';
    }
    // Null, a list or an object is neither true nor false, so the caller's field stays empty.
    return std::nullopt;
}

// The cast does no range check; setDateWithTimestamp tests the limit before it calls this.
Date dateFromSeconds(double seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

// Whether the code point is a letter (or a mark that belongs to one).
bool isLetter(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

// The part of a version before its first letter.
std::string_view beforeFirstLetter(std::string_view text) {
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        // U8_NEXT moves i past the code point, so its first byte is remembered here: the cut must
        // fall before the letter, as in "2.0b1", which gives "2.0".
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(text.data(), i, length, c);
        // Ill-formed UTF-8 comes back as a negative c; such bytes are no letters and the scan goes
        // on.
        if (c >= 0 && isLetter(c)) return text.substr(0, static_cast<std::size_t>(start));
    }
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Runs of digits compare by their value, everything else byte by byte; a
// string that runs out first is lower.
std::strong_ordering numericCompare(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            std::size_t endB = j;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            // By value, without reading the run into a number that could
            // overflow: leading zeros go, then the longer run is larger.
            std::string_view runA = a.substr(i, endA - i);
            std::string_view runB = b.substr(j, endB - j);
            // A run of zeros alone has no other digit to find, so the count is capped at the run's
            // size and the run becomes empty: "0" and "000" are equal. "010" against "9" becomes
            // "10" against "9", and the longer one is larger.
            runA.remove_prefix(std::min(runA.find_first_not_of('0'), runA.size()));
            runB.remove_prefix(std::min(runB.find_first_not_of('0'), runB.size()));
            if (runA.size() != runB.size()) return runA.size() <=> runB.size();
            if (const int order = runA.compare(runB); order != 0) return order <=> 0;
            // Runs of equal value can differ in length ("01" and "1"), so the two positions move
            // separately.
            i = endA;
            j = endB;
            continue;
        }
        // As unsigned bytes, non-ASCII text sorts above ASCII whether or not the platform's char
        // is signed.
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (ca != cb) return ca <=> cb;
        ++i;
        ++j;
    }
    // At least one string is used up here, so what remains decides: "1.2" is below "1.2.1", and
    // "1" below "1.0".
    return (a.size() - i) <=> (b.size() - j);
}

}  // namespace

// ---- BWApp ------------------------------------------------------------------

BWApp BWApp::appFromDict(const nlohmann::json& dict) {
    BWApp app;
    if (!dict.is_object()) return app;
    app.name = stringValue(dict, kBWAppFeedTitleKey);
    app.version = stringValue(dict, kBWAppFeedVersionKey);
    app.shortVersion = stringValue(dict, kBWAppFeedShortVersionKey);
    app.notes = stringValue(dict, kBWAppFeedNotesKey);
    // A missing or non-numeric timestamp stays 0, which gives no date and so a record that isValid
    // refuses.
    double timestamp = 0;
    if (const auto found = dict.find(kBWAppFeedTimestampKey); found != dict.end() && found->is_number()) {
        timestamp = found->get<double>();
    }
    app.setDateWithTimestamp(timestamp);
    if (const auto found = dict.find(kBWAppFeedSizeKey); found != dict.end() && found->is_number()) {
        app.size = found->get<double>();
    }
    // An absent or unreadable flag stays empty, which hasNewerMandatoryVersion in the manager
    // reads as not mandatory.
    if (const auto found = dict.find(kBWAppFeedMandatoryKey); found != dict.end()) {
        app.mandatory = boolValue(*found);
    }
    return app;
}

void BWApp::setDateWithTimestamp(double timestamp) {
    // A date is held in nanoseconds since 1970, which reach from 1677 to
    // 2262: a time outside that would overflow the conversion, so it is no
    // date at all (and the release not valid).
    constexpr double kLimit =
        static_cast<double>(std::numeric_limits<Date::rep>::max() / Date::period::den) - 1;
    // With nanosecond ticks the limit is 9223372036 - 1 = 9223372035 seconds. The finite test is
    // needed on its own: NaN compares false with the limit and would otherwise reach the cast.
    if (timestamp == 0 || !std::isfinite(timestamp) || std::abs(timestamp) > kLimit) {
        date.reset();
        return;
    }
    date = dateFromSeconds(timestamp);
}

bool BWApp::isValid() const {
    return name && !name->empty() && version && !version->empty() && date.has_value();
}

bool BWApp::isEqualToBWApp(const BWApp& other) const {
    if (this == &other) return true;
    // The manager compares whole lists with this to leave its list alone when a feed brings
    // nothing new, so a field added to the record belongs here too.
    return name == other.name && version == other.version && shortVersion == other.shortVersion &&
           notes == other.notes && date == other.date && size == other.size && mandatory == other.mandatory;
}

std::string BWApp::versionString() const {
    const std::string shortPart = shortVersion && !shortVersion->empty() ? *shortVersion : std::string();
    const std::string build = version.value_or("");
    // The parentheses set the build number apart from a short version before it; a build number
    // standing alone goes without them.
    const std::string buildPart = shortPart.empty() ? build : " (" + build + ")";
    return BWTolvekLocalize(kTolvekVersionKey) + " " + shortPart + buildPart;
}

std::string BWApp::nameAndVersionString() const {
    return name.value_or("") + " " + versionString();
}

std::string BWApp::dateString() const {
    if (!date) return {};
    return DateFormatter::withStyles(DateStyle::Medium, DateStyle::None).format(*date);
}

std::string BWApp::sizeInMB() const {
    // Written as "not above zero" so that NaN ends here as well.
    if (!size || !(*size > 0)) return "0 MB";
    char text[64];
    // A megabyte is 1024 * 1024 bytes here: 1572864 bytes give "1.5 MB".
    std::snprintf(text, sizeof text, "%.1f MB", *size / 1048576.0);
    return text;
}

const std::string& BWApp::notesOrEmptyString() const {
    // Static, so that the returned reference stays valid when there are no notes. Otherwise it
    // points into this record and lasts no longer than its notes do.
    static const std::string empty;
    return notes ? *notes : empty;
}

nlohmann::json BWApp::encodeWithCoder() const {
    KeyedArchive archive;
    // An empty field is written as null rather than left out, so an archive holds the same seven
    // keys whatever the record lacks.
    const auto put = [&archive](const char* key, auto&& field) {
        if (field) {
            archive.set(key, *field);
        } else {
            archive.set(key, nullptr);
        }
    };
    put(kBWAppArchiveNameKey, name);
    put(kBWAppArchiveVersionKey, version);
    put(kBWAppArchiveShortVersionKey, shortVersion);
    put(kBWAppArchiveNotesKey, notes);
    put(kBWAppArchiveDateKey, date);
    put(kBWAppArchiveSizeKey, size);
    put(kBWAppArchiveMandatoryKey, mandatory);
    return archive.toJson();
}

std::optional<BWApp> BWApp::initWithCoder(const nlohmann::json& json) {
    auto archive = KeyedArchive::fromJson(json);
    // The manager takes this as an unreadable entry and gives up its whole cache, while a field
    // missing from a good archive merely stays empty.
    if (!archive) return std::nullopt;
    BWApp app;
    app.name = archive->get<std::string>(kBWAppArchiveNameKey);
    app.version = archive->get<std::string>(kBWAppArchiveVersionKey);
    app.shortVersion = archive->get<std::string>(kBWAppArchiveShortVersionKey);
    app.notes = archive->get<std::string>(kBWAppArchiveNotesKey);
    app.date = archive->get<Date>(kBWAppArchiveDateKey);
    app.size = archive->get<double>(kBWAppArchiveSizeKey);
    // A second try for a size archived as a whole number: it is read as an integer and widened, so
    // that it is not lost.
    if (!app.size) {
        if (auto whole = archive->get<std::int64_t>(kBWAppArchiveSizeKey))
            app.size = static_cast<double>(*whole);
    }
    app.mandatory = archive->get<bool>(kBWAppArchiveMandatoryKey);
    return app;
}

// ---- strings ------------------------------------------------------------------

std::string bw_URLEncodedString(std::string_view text) {
    // The parameter encoding escapes all but the unreserved characters,
    // which covers both what a URL may not hold and its delimiters.
    return percentEncode(text);
}

std::optional<std::string> bw_URLDecodedString(std::string_view text) {
    return percentDecode(text);
}

std::strong_ordering versionCompare(std::string_view a, std::string_view b) {
    // The numeric parts decide first, so "2.1b1" ranks above "2.0" although it is a pre-release.
    const std::string_view numericA = beforeFirstLetter(a);
    const std::string_view numericB = beforeFirstLetter(b);
    if (const auto order = numericCompare(numericA, numericB); order != 0) return order;
    // The same release number: a pre-release (a letter suffix, "2.0b1")
    // comes before the release itself ("2.0").
    const bool suffixA = numericA.size() != a.size();
    const bool suffixB = numericB.size() != b.size();
    // "2.0b1" against "2.0": both numeric parts are "2.0", only the first has a suffix, so it is
    // less.
    if (suffixA != suffixB) return suffixA ? std::strong_ordering::less : std::strong_ordering::greater;
    // Both have a suffix or neither has. With suffixes the whole strings decide, "2.0b10" above
    // "2.0b9"; without, this repeats the tie and gives equal.
    return numericCompare(a, b);
}

// ---- the resource bundle ---------------------------------------------------

namespace {

constexpr const char* kDevelopmentLanguage = "en";

}  // namespace

BWTolvekBundle& BWTolvekBundle::shared() {
    // Built on first use, once even when several threads ask together.
    static BWTolvekBundle bundle(Bundle::main().resourcesPath());
    return bundle;
}

BWTolvekBundle::BWTolvekBundle(std::filesystem::path resourcesPath)
    : resourcesPath_(std::move(resourcesPath)) {}

std::optional<std::filesystem::path> BWTolvekBundle::path() {
    MutexLock lock(mutex_);
    if (!path_) {
        const auto folder = resourcesPath_ / kTolvekBundleName;
        std::error_code ec;
        // Only a folder that was found is kept. The error code keeps an unreadable path from
        // throwing; it counts as missing.
        if (std::filesystem::is_directory(folder, ec)) path_ = folder;
    }
    return path_;
}

std::string BWTolvekBundle::localize(const std::string& key) {
    // path() takes the mutex itself, so it has to return before the lock below: under that lock,
    // one thread would take the same mutex twice.
    const auto folder = path();
    if (!folder) return key;
    MutexLock lock(mutex_);
    // Loaded once and kept, so a language changed later does not reach a table already read.
    if (!table_) {
        if (auto preferred = Bundle::preferredLanguage()) {
            // "de-CH" reads the Swiss table when there is one, else the German.
            for (const auto& language : {*preferred, preferred->substr(0, preferred->find('-'))}) {
                // A language without a hyphen is simply tried twice, as find gives npos and substr
                // the whole text.
                if ((table_ = Bundle::stringTable(*folder, language, kTolvekStringTable))) break;
            }
        }
        if (!table_) table_ = Bundle::stringTable(*folder, kDevelopmentLanguage, kTolvekStringTable);
        if (!table_) {
            LOG_WARN("Tolvek.bundle has no \"{}\" string table", kTolvekStringTable);
            // Storing an empty table stops later calls from searching again and from repeating the
            // warning.
            table_ = nlohmann::json::object();
        }
    }
    const auto found = table_->find(key);
    // A missing or empty text shows its key: the keys say what they mean,
    // a blank says nothing.
    if (found != table_->end() && found->is_string() && !found->get<std::string>().empty()) {
        return found->get<std::string>();
    }
    return key;
}

std::optional<std::filesystem::path> tolvekBundle() {
    return BWTolvekBundle::shared().path();
}

std::string BWTolvekLocalize(const std::string& key) {
    return BWTolvekBundle::shared().localize(key);
}

}  // namespace pellam::updatechecker
