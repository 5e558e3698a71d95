// One release of this application as the update server's feed lists it, the
// comparison of version strings that decides whether a release is newer than
// the running build, the URL encoding of every value the checker puts into a
// query, and the checker's own resources ("Tolvek.bundle": its images and
// its "Tolvek" string table).
#pragma once

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/dispatch/Mutex.h"
#include "platform/foundation/KeyedArchive.h"

namespace pellam::updatechecker {

// ---- the feed's keys (what the server sends) -------------------------------
inline constexpr const char* kBWAppFeedTitleKey = "title";
inline constexpr const char* kBWAppFeedVersionKey = "version";
inline constexpr const char* kBWAppFeedShortVersionKey = "shortversion";
inline constexpr const char* kBWAppFeedNotesKey = "notes";
inline constexpr const char* kBWAppFeedTimestampKey = "timestamp";
inline constexpr const char* kBWAppFeedSizeKey = "appsize";
inline constexpr const char* kBWAppFeedMandatoryKey = "mandatory";

// ---- the archive's keys (what the cached feed keeps) -----------------------
inline constexpr const char* kBWAppArchiveNameKey = "name";
inline constexpr const char* kBWAppArchiveVersionKey = "version";
inline constexpr const char* kBWAppArchiveShortVersionKey = "shortVersion";
inline constexpr const char* kBWAppArchiveNotesKey = "notes";
inline constexpr const char* kBWAppArchiveDateKey = "date";
inline constexpr const char* kBWAppArchiveSizeKey = "size";
inline constexpr const char* kBWAppArchiveMandatoryKey = "mandatory";

// The string-table key of the word before a version ("Version").
inline constexpr const char* kTolvekVersionKey = "TolvekVersion";

class BWApp {
  public:
    // A record from one element of the feed. Anything but a JSON object gives
    // an empty record (which is not valid); keys the object lacks, or whose
    // values are of another kind than the field holds, leave their field
    // empty. A "timestamp" of 0 leaves the date empty.
    static BWApp appFromDict(const nlohmann::json& dict);

    // 0 clears the date; any other value is that many seconds after
    // 1 January 1970 UTC, when that is a time a date can hold (between the
    // years 1677 and 2262); a time outside clears the date too.
    void setDateWithTimestamp(double timestamp);

    // A name, a version (both non-empty) and a date.
    bool isValid() const;

    // Field by field: name, version, short version, notes, date, size,
    // mandatory; an empty field equals only an empty one.
    bool isEqualToBWApp(const BWApp& other) const;
    friend bool operator==(const BWApp& a, const BWApp& b) { return a.isEqualToBWApp(b); }

    // "Version 1.2 (34)" with the short version, "Version 34" without.
    std::string versionString() const;
    // The name, a blank and versionString().
    std::string nameAndVersionString() const;
    // The date in the device's medium date style; empty without a date.
    std::string dateString() const;
    // "1.5 MB" (one decimal) for a size above zero; "0 MB" otherwise.
    std::string sizeInMB() const;
    const std::string& notesOrEmptyString() const;

    // The seven fields under the archive keys, as a keyed archive's JSON
    // (an empty field is kept as null).
    nlohmann::json encodeWithCoder() const;
    // Nothing when `archive` is not a keyed archive of a record.
    static std::optional<BWApp> initWithCoder(const nlohmann::json& archive);

    // ---- the fields ------------------------------------------------------
    std::optional<std::string> name;
    std::optional<std::string> version;       // the build number
    std::optional<std::string> shortVersion;  // the marketing version
    std::optional<std::string> notes;         // release notes, HTML from the server
    std::optional<Date> date;
    std::optional<double> size;  // bytes
    std::optional<bool> mandatory;
};

// ---- strings ------------------------------------------------------------------

// Percent-escapes every byte that is not an ASCII letter, digit, "-", "_",
// "." or "~": whatever may not stand in a URL, and each of
// "!*'();:@&=+$,/?%#[]", so that a value can never end its parameter or add
// one.
std::string bw_URLEncodedString(std::string_view text);
// Every escape replaced, as UTF-8; nothing when an escape is malformed or
// the result is not UTF-8.
std::optional<std::string> bw_URLDecodedString(std::string_view text);

// Orders two version strings: runs of digits compare by value (1.10 is above
// 1.9), the rest character by character. A letter ends the numeric part:
// when the parts before the first letter are the same, a release without a
// letter suffix ranks above one with it (2.0b1 below 2.0), and two suffixed
// ones compare as whole strings (2.0b1 below 2.0b2).
std::strong_ordering versionCompare(std::string_view a, std::string_view b);

// ---- the resource bundle ---------------------------------------------------

inline constexpr const char* kTolvekBundleName = "Tolvek.bundle";
inline constexpr const char* kTolvekStringTable = "Tolvek";

// "Tolvek.bundle" inside a bundle's resources folder: images at its top
// ("gear.png", "gear@2x.png", ...), the string table as
// strings/<language>.lproj/Tolvek.json, as the application's own tables.
class BWTolvekBundle {
  public:
    // The one of the application's bundle (Bundle::main()).
    static BWTolvekBundle& shared();

    explicit BWTolvekBundle(std::filesystem::path resourcesPath);
    BWTolvekBundle(const BWTolvekBundle&) = delete;
    BWTolvekBundle& operator=(const BWTolvekBundle&) = delete;

    // The bundle's folder: found once and kept; while missing, looked for
    // again on every call.
    std::optional<std::filesystem::path> path();

    // The key's text in the user's language, else in English. A key the
    // table lacks, or a missing bundle or table, gives the key itself,
    // never a blank.
    std::string localize(const std::string& key);

  private:
    const std::filesystem::path resourcesPath_;
    Mutex mutex_;
    std::optional<std::filesystem::path> path_ GUARDED_BY(mutex_);
    std::optional<nlohmann::json> table_ GUARDED_BY(mutex_);
};

// The shared bundle's folder, or nothing when the application ships none.
std::optional<std::filesystem::path> tolvekBundle();
// The shared bundle's text for a key (the key itself when there is none).
std::string BWTolvekLocalize(const std::string& key);

}  // namespace pellam::updatechecker
