/*
 * Tests lookups in a resource folder: texts from strings/en.json, property lists from config and
 * pictures from images, along with the process-wide values of the main bundle. The fixture gives
 * each test an empty temporary home, and the tests write just the files they need before they make
 * a Bundle on it. A failed text lookup answers with the key itself and logs a warning, while the
 * other lookups report failure through their result. The last tests use the real main bundle, so
 * they depend on the process environment and on the shipped string table.
 */
#include "platform/foundation/Bundle.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <optional>
#include <string>

#include "platform/foundation/Files.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"

namespace pellam {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, because the atomic write does not create them. A failed
// assertion here leaves only this helper; the calling test carries on.
void put(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(writeFileAtomically(file, text).ok());
}

class BundleTest : public ::testing::Test {
  protected:
    test::TempHome home;
    // Built from home, so it must stay declared after it. The folder does not exist until a test
    // puts a file in it.
    fs::path resources = home.path() / "resources";
};

TEST_F(BundleTest, MissingKeysGiveTheKeyAndOneWarning) {
    put(resources / "strings" / "en.json", R"({"kOK": "OK", "kNumber": 3})");
    Bundle bundle(resources);
    test::LogCapture log;
    EXPECT_EQ(bundle.localizedString("kOK"), "OK");
    EXPECT_EQ(bundle.localizedString("kMissing"), "kMissing");
    EXPECT_EQ(bundle.localizedString("kMissing"), "kMissing");
    EXPECT_EQ(bundle.localizedString("kNumber"), "kNumber") << "only texts are texts";
    EXPECT_EQ(log.countContaining("kMissing"), 1u);
    // Two in all: one for kMissing, though it was looked up twice, and one for kNumber, whose
    // value is not a string.
    EXPECT_EQ(log.countContaining("warning"), 2u);
}

TEST_F(BundleTest, NoStringTableStillAnswersWithKeys) {
    for (const char* table : {"", "not json", "[\"kOK\"]"}) {
        // Clears the table of the previous round. An entry with no characters then writes no file,
        // "not json" fails to parse, and the last is valid JSON but an array where an object is
        // needed.
        fs::remove_all(resources);
        if (*table) put(resources / "strings" / "en.json", table);
        Bundle bundle(resources);
        EXPECT_EQ(bundle.localizedString("kOK"), "kOK") << table;
    }
}

TEST_F(BundleTest, PropertyListsComeFromTheConfigFolderOnly) {
    put(resources / "config" / "services.json", R"({"host": "mail.test"})");
    put(resources / "config" / "broken.json", "{");
    put(home.path() / "outside.json", "{}");
    Bundle bundle(resources);
    auto services = bundle.propertyList("services");
    ASSERT_TRUE(services.ok()) << services.error().description;
    EXPECT_EQ((*services)["host"], "mail.test");
    for (const char* bad : {"missing", "broken", "../outside", ""})
        EXPECT_FALSE(bundle.propertyList(bad).ok()) << bad;
}

TEST_F(BundleTest, ImagesAreFoundWithOrWithoutTheirExtension) {
    put(resources / "images" / "icn-cancel.png", "png");
    put(resources / "images" / "main-bg.jpg", "jpg");
    put(home.path() / "secret.png", "png");
    Bundle bundle(resources);
    // The name without an extension finds both .png and .jpg files, and a name that already has
    // its extension must not get a second one.
    EXPECT_EQ(bundle.imagePath("icn-cancel"), resources / "images" / "icn-cancel.png");
    EXPECT_EQ(bundle.imagePath("icn-cancel.png"), resources / "images" / "icn-cancel.png");
    EXPECT_EQ(bundle.imagePath("main-bg"), resources / "images" / "main-bg.jpg");
    EXPECT_EQ(bundle.imagePath("missing"), std::nullopt);
    EXPECT_EQ(bundle.imagePath("../secret"), std::nullopt);
}

TEST(MainBundle, ResourcesComeFromTheEnvironmentWhenNamed) {
    // The main bundle is made once per process, so it is made in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("PELLAM_RESOURCES", "/opt/pellam/resources", 1);
        ::_exit(Bundle::main().resourcesPath() == "/opt/pellam/resources" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS means something only after a normal exit, so a child killed by a signal fails at
    // the first half.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Callers put the language into string-table folder names and URLs.
TEST(MainBundle, ThePreferredLanguageIsALocaleNameOrEnglish) {
    struct Case {
        const char* language;
        const char* lang;
        std::optional<std::string> expected;
    };
    // LANGUAGE goes before LANG and gives its first entry, so "pt_BR:pt" becomes pt-BR. The
    // encoding and the modifier are cut off, as de_AT.UTF-8@euro becomes de-AT. A malformed
    // LANGUAGE gives English and does not fall back to LANG, and with nothing set there is no
    // answer at all.
    const Case cases[] = {
        {nullptr, nullptr, std::nullopt},     {nullptr, "de_AT.UTF-8@euro", "de-AT"},
        {"pt_BR:pt", "de_AT.UTF-8", "pt-BR"}, {nullptr, "fr", "fr"},
        {nullptr, "C.UTF-8", "en"},           {nullptr, "../../escape", "en"},
        {"x y&z=1", "de_AT.UTF-8", "en"},
    };
    for (const auto& c : cases) {
        // LC_ALL and LC_MESSAGES are unset too, so that the locale of the machine running the test
        // cannot decide the outcome.
        test::ScopedEnv language("LANGUAGE", c.language), all("LC_ALL", nullptr),
            messages("LC_MESSAGES", nullptr), lang("LANG", c.lang);
        EXPECT_EQ(Bundle::preferredLanguage(), c.expected)
            << (c.language ? c.language : "-") << " " << (c.lang ? c.lang : "-");
    }
}

TEST(MainBundle, InfoValues) {
    EXPECT_EQ(Bundle::identifier(), "com.pellam.Pellam");
    const auto version = Bundle::shortVersion();
    EXPECT_FALSE(version.empty());
    EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
    const auto hash = Bundle::commitHash();
    // A build either knows its commit, as 40 lower-case hexadecimal digits, or says "unknown"; a
    // shortened hash fails.
    const bool isHash = hash.size() == 40 && hash.find_first_not_of("0123456789abcdef") == std::string::npos;
    EXPECT_TRUE(isHash || hash == "unknown") << hash;
    EXPECT_FALSE(Bundle::buildVersion().empty());
}

TEST(MainBundle, ShippedStringTableKeepsTheFormatsCallersFill) {
    auto& bundle = Bundle::main();
    test::LogCapture log;
    // Formats filled with one count.
    for (const char* key : {"kMoreParticipantTitle", "kAddMoreTextForMultipleSelection",
                            "kBulkTrashActionAlertViewTitleFormat", "kMessagesDeletedCompletionTitle"}) {
        const auto text = bundle.localizedString(key);
        EXPECT_NE(text.find("%d"), std::string::npos) << key;
        // The first and the last percent sign must be the same one. A second placeholder, or even
        // an escaped %%, would put them at different positions.
        EXPECT_EQ(text.find('%'), text.rfind('%')) << key << " has one placeholder";
    }
    // The captcha page gets "&iosapp=1" appended, so its address already has a query.
    EXPECT_NE(bundle.localizedString("kZPWebCaptchaURL").find('?'), std::string::npos);
    EXPECT_EQ(bundle.localizedString("kYesterday"), "Yesterday");
    // A missing key logs a warning, so silence shows that the keys above are really in the table.
    EXPECT_EQ(log.countContaining("warning"), 0u);
}

}  // namespace
}  // namespace pellam
