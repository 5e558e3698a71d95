// The release record: how feed elements become records, which records are
// valid and equal, the texts they show, their archive form, the order of
// version strings, the URL encoding of query values and the checker's texts
// with and without its resource bundle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/TempHome.h"
#include "updatechecker/BWApp.h"

namespace pellam::updatechecker {
namespace {

using nlohmann::json;

// Turns the ordering into a word, so that a table can hold the expected result as text and a
// failure prints something readable. A strong_ordering can only be compared with a literal 0.
const char* orderName(std::strong_ordering order) {
    if (order < 0) return "lower";
    if (order > 0) return "higher";
    return "same";
}

TEST(VersionCompareTest, OrdersVersionStringsByNumberAndPutsPreReleasesBelowTheirRelease) {
    struct Case {
        const char* a;
        const char* b;
        const char* expected;  // a against b
    };
    // A suffix can pull either way: a letter after the number lowers a version ("2.0b1" below
    // "2.0"), while a further number raises it ("1.0.1" above "1.0"). Several pairs stand in both
    // directions, so the order has to agree with itself. The last pair has 30 digits where the
    // largest 64-bit value has 20.
    const Case cases[] = {
        {"1.10", "1.9", "higher"},  // digits by value, not by character
        {"1.9", "1.10", "lower"},
        {"2.0b1", "2.0", "lower"},  // a pre-release comes before its release
        {"2.0", "2.0b1", "higher"},
        {"2.0b1", "2.0b2", "lower"},  // two pre-releases of one release
        {"2.0a9", "2.0b1", "lower"},
        {"2.1b1", "2.0", "higher"},  // the numbers decide first
        {"1.0", "1.0", "same"},
        {"42", "42", "same"},
        {"1.0", "1.0.1", "lower"},
        {"b1", "1.0", "lower"},  // a leading letter leaves no number
        {"1.0", "b1", "higher"},
        {"123456789012345678901234567890", "123456789012345678901234567891", "lower"},  // no overflow
    };
    for (const Case& c : cases) {
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare
        // addresses.
        EXPECT_STREQ(orderName(versionCompare(c.a, c.b)), c.expected) << c.a << " against " << c.b;
    }
}

TEST(BWAppTest, FeedElementsBecomeRecordsThatAreValidOnlyWithNameVersionAndDate) {
    // 1e9 is a floating-point number in JSON, so this also shows that a timestamp need not be
    // written as an integer.
    const json full = {{"title", "Pellam"},   {"version", "34"},  {"shortversion", "1.2"},
                       {"notes", "<p>x</p>"}, {"timestamp", 1e9}, {"appsize", 1572864},
                       {"mandatory", true}};
    const BWApp app = BWApp::appFromDict(full);
    EXPECT_TRUE(app.isValid());
    EXPECT_EQ(app.name, "Pellam");
    EXPECT_EQ(app.version, "34");
    EXPECT_EQ(app.shortVersion, "1.2");
    EXPECT_EQ(app.notesOrEmptyString(), "<p>x</p>");
    ASSERT_TRUE(app.date);
    // The date counts from the Unix epoch, so the timestamp comes back as the same number of
    // seconds.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(app.date->time_since_epoch()).count(),
              1'000'000'000);
    // The flag is optional. Compared with true, an empty one is unequal, so this also proves that
    // the field was read.
    EXPECT_EQ(app.mandatory, true);

    struct Case {
        const char* what;
        json element;
        bool valid;
    };
    // Both helpers change a copy, so each row differs from the complete element in one key and a
    // row's verdict can be put down to that key.
    const auto without = [&full](const char* key) {
        json copy = full;
        copy.erase(key);
        return copy;
    };
    const auto with = [&full](const char* key, json value) {
        json copy = full;
        copy[key] = std::move(value);
        return copy;
    };
    // The limits fit a signed 64-bit count of nanoseconds from 1970, which ends near 9.22e9
    // seconds: 9.2e9 still fits, 9.3e9 does not, and the same holds below zero. A version given as
    // the number 34 is not turned into the text "34".
    const Case cases[] = {
        {"an array", json::array({full}), false},
        {"a string", "Pellam", false},
        {"no title", without("title"), false},
        {"an empty title", with("title", ""), false},
        {"no version", without("version"), false},
        {"a number as version", with("version", 34), false},
        {"timestamp 0", with("timestamp", 0), false},
        {"no timestamp", without("timestamp"), false},
        {"no short version, notes, size or flag", json{{"title", "P"}, {"version", "1"}, {"timestamp", 5}},
         true},
        // A date holds the years 1677 to 2262; a time beyond would overflow.
        {"timestamp in 2261", with("timestamp", 9.2e9), true},
        {"timestamp in 2263", with("timestamp", 9.3e9), false},
        {"timestamp 1e300", with("timestamp", 1e300), false},
        {"timestamp before 1677", with("timestamp", -9.3e9), false},
    };
    for (const Case& c : cases) {
        // Elements that are not even objects go through the same call. It hands back a record that
        // is not valid instead of throwing.
        EXPECT_EQ(BWApp::appFromDict(c.element).isValid(), c.valid) << c.what;
    }
    // The array holds a complete element, so this shows that nothing inside it is picked up by
    // accident.
    const BWApp fromArray = BWApp::appFromDict(json::array({full}));
    EXPECT_FALSE(fromArray.name || fromArray.version || fromArray.date || fromArray.size) << "stays empty";
    // Zero counts as no date at all and not as the first second of 1970.
    EXPECT_FALSE(BWApp::appFromDict(with("timestamp", 0)).date);
}

TEST(BWAppTest, TextsShowSizeVersionAndNotes) {
    struct SizeCase {
        // Kept as JSON, so that a row can give the size a wrong type.
        json appsize;
        const char* shown;
    };
    // The two forms of zero differ. "0 MB" stands for no usable size: zero, a string, null or a
    // negative number. "0.0 MB" is a real size too small to show, such as 10 bytes. A megabyte is
    // 1048576 bytes here, so 1572864 gives 1.5.
    const SizeCase sizes[] = {
        {0, "0 MB"},         {"1572864", "0 MB"}, {json(), "0 MB"}, {-5, "0 MB"},
        {1572864, "1.5 MB"}, {1048576, "1.0 MB"}, {10, "0.0 MB"},
    };
    for (const SizeCase& c : sizes) {
        // The element has nothing but a size, so the text works on a record that is not valid as
        // well.
        json element = {{"appsize", c.appsize}};
        EXPECT_EQ(BWApp::appFromDict(element).sizeInMB(), c.shown) << c.appsize.dump();
    }

    BWApp app;
    app.name = "Pellam";
    app.version = "34";
    app.shortVersion = "1.2";
    EXPECT_EQ(app.versionString(), "Version 1.2 (34)");
    EXPECT_EQ(app.nameAndVersionString(), "Pellam Version 1.2 (34)");
    app.shortVersion = "";
    EXPECT_EQ(app.versionString(), "Version 34");
    // Without a short version the version stands alone, with no brackets around it.
    app.shortVersion.reset();
    EXPECT_EQ(app.versionString(), "Version 34");
    EXPECT_EQ(app.notesOrEmptyString(), "");
    EXPECT_EQ(app.dateString(), "");
    app.setDateWithTimestamp(1e9);
    // Only the presence of a text is checked, not its wording.
    EXPECT_NE(app.dateString(), "");
    // A zero timestamp also removes a date that was set before; the old one does not stay.
    app.setDateWithTimestamp(0);
    EXPECT_FALSE(app.date);
}

TEST(BWAppTest, RecordsAreEqualOnlyWhenEveryFieldIs) {
    BWApp base = BWApp::appFromDict({{"title", "Pellam"},
                                     {"version", "34"},
                                     {"shortversion", "1.2"},
                                     {"notes", "n"},
                                     {"timestamp", 1e9},
                                     {"appsize", 100},
                                     {"mandatory", false}});
    EXPECT_EQ(base, base);
    EXPECT_EQ(base, BWApp(base));
    EXPECT_EQ(BWApp(), BWApp()) << "empty fields equal empty fields";

    // Each change touches one field of a fresh copy, so a field left out of the comparison fails
    // under its own name. The last row keeps a missing flag apart from false, which is what the
    // base record holds.
    const std::pair<const char*, std::function<void(BWApp&)>> changes[] = {
        {"name", [](BWApp& a) { a.name = "Other"; }},
        {"no name", [](BWApp& a) { a.name.reset(); }},
        {"version", [](BWApp& a) { a.version = "35"; }},
        {"short version", [](BWApp& a) { a.shortVersion.reset(); }},
        {"notes", [](BWApp& a) { a.notes = "m"; }},
        {"date", [](BWApp& a) { a.setDateWithTimestamp(1e9 + 1); }},
        {"size", [](BWApp& a) { a.size = 101; }},
        {"mandatory", [](BWApp& a) { a.mandatory = true; }},
        {"no mandatory", [](BWApp& a) { a.mandatory.reset(); }},
    };
    for (const auto& [field, change] : changes) {
        BWApp other = base;
        change(other);
        EXPECT_FALSE(base == other) << field;
        // Asked from both sides, because equality has to be symmetric.
        EXPECT_FALSE(other == base) << field;
    }
}

TEST(BWAppTest, ArchiveKeepsEveryFieldAndRefusesWhatIsNoRecord) {
    // The timestamp ends in a half second, which binary fractions hold exactly, so an archive that
    // kept whole seconds only would fail the comparison.
    BWApp full = BWApp::appFromDict({{"title", "Pellam"},
                                     {"version", "34"},
                                     {"shortversion", "1.2"},
                                     {"notes", "<b>n</b>"},
                                     {"timestamp", 1234567890.5},
                                     {"appsize", 1572864},
                                     {"mandatory", true}});
    // This record has no date and is therefore not valid, yet it has to survive archiving too: the
    // archive does not judge validity.
    BWApp sparse;
    sparse.name = "Pellam";
    sparse.version = "34";
    for (const BWApp& app : {full, sparse}) {
        const json archive = app.encodeWithCoder();
        // The key is written even when the field is empty, as in the sparse record. It is spelled
        // with a capital V, unlike the feed's "shortversion", so the archive and the feed element
        // are two different formats.
        EXPECT_TRUE(archive.contains("shortVersion")) << archive.dump();
        // Going through text, and not only through the JSON value, tests the archive as it would
        // be stored and read back.
        const auto back = BWApp::initWithCoder(json::parse(archive.dump()));
        ASSERT_TRUE(back) << archive.dump();
        EXPECT_EQ(*back, app) << archive.dump();
    }
    EXPECT_FALSE(BWApp::initWithCoder(json::array()));
    EXPECT_FALSE(BWApp::initWithCoder("Pellam"));
}

TEST(URLEncodingTest, EncodesEveryDelimiterSoAValueStaysOneValue) {
    EXPECT_EQ(bw_URLEncodedString("a/b&c"), "a%2Fb%26c");
    // A space becomes %20 and not "+". The é is two bytes in UTF-8, C3 and A9, and each byte is
    // encoded on its own.
    EXPECT_EQ(bw_URLEncodedString("!*'();:@&=+$,/?%#[] \"<>é"),
              "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20%22%3C%3E%C3%A9");
    // Letters, digits, hyphen, dot, underscore and tilde pass unchanged, so an ordinary bundle
    // identifier looks the same in a URL.
    EXPECT_EQ(bw_URLEncodedString("com.pellam.Pellam-2_x~"), "com.pellam.Pellam-2_x~");
    EXPECT_EQ(bw_URLDecodedString("a%2Fb%26c%C3%A9"), "a/b&cé");
    EXPECT_EQ(bw_URLDecodedString(bw_URLEncodedString("x&y=#z")), "x&y=#z");
    // "zz" is no hexadecimal pair, so there is no result, instead of a half-decoded text.
    EXPECT_FALSE(bw_URLDecodedString("%zz"));
}

class TolvekBundleTest : public ::testing::Test {
  protected:
    // Creates the folders down to the English table and so brings the bundle itself into being.
    // Until a test calls this, a lookup finds none.
    void writeTable(const json& table) {
        const auto folder = resources_ / kTolvekBundleName / "strings" / "en.lproj";
        std::filesystem::create_directories(folder);
        // The stream is a temporary that closes at the end of this statement, so the whole table
        // is on disk before the next lookup.
        std::ofstream(folder / "Tolvek.json") << table.dump();
    }
    test::TempHome home_;
    // Built from home_, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    std::filesystem::path resources_ = home_.path() / "resources";
};

TEST_F(TolvekBundleTest, TextsFallBackToTheirKeyNeverToABlank) {
    // The same object is used before and after the table is written. That is what shows that a
    // failed lookup is not remembered.
    BWTolvekBundle bundle(resources_);
    EXPECT_FALSE(bundle.path());
    EXPECT_EQ(bundle.localize("TolvekVersion"), "TolvekVersion") << "no bundle";

    // The bundle is looked for again while it is missing.
    writeTable({{"TolvekVersion", "Version"}, {"TolvekIgnore", ""}, {"TolvekOK", 5}});
    ASSERT_TRUE(bundle.path());
    EXPECT_EQ(*bundle.path(), resources_ / kTolvekBundleName);
    EXPECT_EQ(bundle.localize("TolvekVersion"), "Version");
    EXPECT_EQ(bundle.localize("TolvekShowUpdate"), "TolvekShowUpdate") << "a key the table lacks";
    EXPECT_EQ(bundle.localize("TolvekIgnore"), "TolvekIgnore") << "an empty text";
    EXPECT_EQ(bundle.localize("TolvekOK"), "TolvekOK") << "a text that is no string";
}

// Uses the process-wide bundle and no temporary folder, so it checks the resources that the test
// program really runs with.
TEST(TolvekBundleShippedTest, TheApplicationShipsEveryTextAndImageTheCheckerUses) {
    ASSERT_TRUE(tolvekBundle()) << "Tolvek.bundle is missing from the resources";
    for (const char* image : {"gear", "buttonHighlight", "IconGradient"}) {
        // Each image is needed twice, at normal size and as @2x for double resolution. The suffix
        // is a std::string so that image + suffix joins text; two char pointers cannot be added.
        for (const std::string suffix : {".png", "@2x.png"}) {
            EXPECT_TRUE(std::filesystem::is_regular_file(*tolvekBundle() / (image + suffix)))
                << image << suffix;
        }
    }
    std::ifstream in(*tolvekBundle() / "strings" / "en.lproj" / "Tolvek.json");
    // With exceptions off, a missing or broken file gives a discarded value. That is no object, so
    // the next line fails the test cleanly.
    const json table = json::parse(in, nullptr, false);
    ASSERT_TRUE(table.is_object());
    // A text missing from the table would not stop the checker, since localize() then returns the
    // key and the user would read that. This list is where such a gap shows, so a new key used by
    // the checker belongs here too.
    for (const char* key : {"TolvekError",
                            "OK",
                            "TolvekUpdateAvailable",
                            "TolvekUpdateAlertMandatoryTextWithAppVersion",
                            "TolvekUpdateAlertTextWithAppVersion",
                            "TolvekInstallUpdate",
                            "TolvekIgnore",
                            "TolvekShowUpdate",
                            "TolvekiOS3Message",
                            "TolvekWarning",
                            "TolvekOK",
                            "TolvekVersion",
                            "TolvekNoUpdateNeededMessage",
                            "TolvekNoUpdateNeededTitle",
                            "TolvekButtonOffline",
                            "TolvekButtonCheck",
                            "TolvekButtonSearching",
                            "TolvekButtonUpdate",
                            "TolvekButtonInstalling",
                            "TolvekInstalled",
                            "TolvekNoReleaseNotesAvailable",
                            "TolvekShowPreviousVersions",
                            "TolvekUpdateScreenTitle",
                            "TolvekSettingsTitle",
                            "TolvekSettingsUserData",
                            "TolvekSettingsUsageData",
                            "TolvekSettingsUserDataDescription",
                            "TolvekSettingsUsageDataDescription",
                            "TolvekSectionCheckTitle",
                            "TolvekSectionCheckStartup",
                            "TolvekSectionCheckDaily",
                            "TolvekSectionCheckManually"}) {
        // contains() has to come first: the table is const, and operator[] on a const object may
        // not be used with a key it lacks.
        EXPECT_TRUE(table.contains(key) && table[key].is_string() && table[key] != "") << key;
    }
}

}  // namespace
}  // namespace pellam::updatechecker
