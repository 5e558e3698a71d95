// The sidebar's texts: the user's language, the host's language override,
// and keys no table has.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ZorvelSidebar/ZorvelSidebarLocalization.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/TestDriver.h"
#include "support/ScopedEnv.h"

namespace pellam::sidebar::test {
namespace {

namespace fs = std::filesystem;

// A resources folder with an English and a German table; the German one
// lacks "Help".
class TextsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch_ =
            fs::temp_directory_path() / ("sidebar-texts-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        root_ = scratch_ / "resources";
        write("en", {{"Sign In", "Sign in here"}, {"Help", "Help me"}});
        write("de", {{"Sign In", "Anmelden"}});
        // Outside the resources: only a path would reach it.
        fs::create_directories(scratch_ / "escape.lproj");
        std::ofstream(scratch_ / "escape.lproj" / "ZorvelSidebarLocalizable.json")
            << R"({"Sign In": "from outside"})";
    }
    void TearDown() override { fs::remove_all(scratch_); }

    void write(const std::string& language, const nlohmann::json& table) {
        const auto folder = root_ / "strings" / (language + ".lproj");
        fs::create_directories(folder);
        std::ofstream(folder / "ZorvelSidebarLocalizable.json") << table.dump();
    }

    ui::TestDriver driver_;
    fs::path scratch_;
    fs::path root_;
};

struct TextCase {
    const char* what;
    std::optional<std::string> override;
    const char* lang;  // LANG; null: no language set at all
    const char* key;
    const char* expected;
};

TEST_F(TextsTest, textsFollowTheOverrideThenTheUsersLanguageAndFallBackToTheKey) {
    const std::vector<TextCase> cases = {
        {"user's language", std::nullopt, "de_DE.UTF-8", "Sign In", "Anmelden"},
        {"regional variant reads the language", std::nullopt, "de_CH.UTF-8", "Sign In", "Anmelden"},
        {"no language set reads English", std::nullopt, nullptr, "Sign In", "Sign in here"},
        {"language without a table reads English", std::nullopt, "fi_FI.UTF-8", "Sign In", "Sign in here"},
        {"override beats the user's language", std::string("de"), "en_GB.UTF-8", "Sign In", "Anmelden"},
        {"override without a folder", std::string("fr"), "de_DE.UTF-8", "Sign In", "Anmelden"},
        {"override lacks the key", std::string("de"), "en_GB.UTF-8", "Help", "Help"},
        {"user's language lacks the key", std::nullopt, "de_DE.UTF-8", "Help", "Help"},
        {"no table has the key", std::nullopt, "en_GB.UTF-8", "Nowhere", "Nowhere"},
        {"override is a path", std::string("../../escape"), "de_DE.UTF-8", "Sign In", "Anmelden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pellam::test::ScopedEnv language("LANGUAGE", nullptr), all("LC_ALL", nullptr),
            messages("LC_MESSAGES", nullptr), lang("LANG", c.lang);
        ZorvelSidebarLocalization texts(root_.string());
        texts.setLanguageKey(c.override);
        EXPECT_EQ(texts.localizedStringForKey(c.key), c.expected);
    }
}

TEST_F(TextsTest, theOverrideCanBeChangedAndCleared) {
    pellam::test::ScopedEnv language("LANGUAGE", nullptr), all("LC_ALL", nullptr),
        messages("LC_MESSAGES", nullptr), lang("LANG", "en_US.UTF-8");
    ZorvelSidebarLocalization texts(root_.string());
    const std::vector<std::pair<std::optional<std::string>, std::string>> steps = {
        {std::string("de"), "Anmelden"}, {std::nullopt, "Sign in here"}, {std::string("de"), "Anmelden"}};
    for (const auto& [override, expected] : steps) {
        texts.setLanguageKey(override);
        EXPECT_EQ(texts.localizedStringForKey("Sign In"), expected);
    }
}

TEST(ShippedTexts, everyTranslatedKeyIsAnEnglishKeyAndEveryTextIsFilled) {
    const auto strings = Bundle::main().resourcesPath() / "strings";
    auto read = [&](const char* language) {
        std::ifstream in(strings / (std::string(language) + ".lproj") / "ZorvelSidebarLocalizable.json");
        return nlohmann::json::parse(in);
    };
    const auto english = read("en");
    const auto german = read("de");
    for (const auto& [key, text] : german.items()) {
        EXPECT_TRUE(english.contains(key)) << key;
        EXPECT_FALSE(text.get<std::string>().empty()) << key;
    }
    for (const auto& [key, text] : english.items()) EXPECT_EQ(text, key);
}

TEST(ShippedTexts, theSharedTextsReadTheBundleWithTheOverride) {
    ui::TestDriver driver;
    auto& texts = ZorvelSidebarLocalization::sharedManager();
    texts.setLanguageKey("de");
    EXPECT_EQ(ZSLocalizedString("Rate This App"), "Diese App bewerten");
    texts.setLanguageKey(std::nullopt);
}

TEST(PreferredLanguage, comparesTheUsersFirstLanguage) {
    struct Case {
        const char* languageList;
        const char* code;
        bool preferred;
    };
    const std::vector<Case> cases = {
        {"de_DE.UTF-8:en", "de-DE", true}, {"de_DE.UTF-8:en", "en", false}, {nullptr, "en", false}};
    for (const auto& c : cases) {
        pellam::test::ScopedEnv language("LANGUAGE", c.languageList), all("LC_ALL", nullptr),
            messages("LC_MESSAGES", nullptr), lang("LANG", nullptr);
        EXPECT_EQ(ZorvelSidebarLocalization::isPreferredLanguage(c.code), c.preferred) << c.code;
    }
}

}  // namespace
}  // namespace pellam::sidebar::test
