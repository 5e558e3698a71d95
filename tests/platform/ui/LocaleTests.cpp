/*
 * Checks how the current locale is derived from environment variables, and how an override set in
 * code replaces it and is announced. The first test sets the variables row by row and reads the
 * locale back. The override tests run in a fixture that pins the environment to de_AT, then set
 * and clear the override; one of them does so while a recorder listens for the change
 * notification. The override is shared state that outlives a test, so the fixture clears it at the
 * end.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Locale.h"
#include "support/ScopedEnv.h"

namespace pellam::ui {

// gtest finds this through argument-dependent lookup, so it must stay outside the unnamed
// namespace; failed comparisons then print a locale as de_AT.
void PrintTo(const LocaleInfo& l, std::ostream* os) {
    *os << l.language << "_" << l.country;
}

namespace {

using pellam::test::ScopedEnv;

// A null pointer stands for a variable that isn't set, which the table keeps apart from one set to
// an empty string.
struct EnvCase {
    const char* what;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    LocaleInfo expected;
};

TEST(Locale, comesFromTheEnvironmentTheWayPosixReadsIt) {
    // The first non-empty variable in the order LC_ALL, LC_MESSAGES, LANG decides alone. If its
    // value names no usable locale the answer is en_US, not what the next variable says: LC_ALL=C
    // with LANG=de_DE.UTF-8 gives en_US.
    const EnvCase cases[] = {
        {"nothing set", nullptr, nullptr, nullptr, {"en", "US"}},
        {"codeset and modifier", nullptr, nullptr, "de_AT.UTF-8@euro", {"de", "AT"}},
        {"LC_MESSAGES over LANG", nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", {"fr", "FR"}},
        {"LC_ALL over both", "ja_JP.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", {"ja", "JP"}},
        {"empty counts as unset", "", "", "pt_BR.UTF-8", {"pt", "BR"}},
        {"C", nullptr, nullptr, "C", {"en", "US"}},
        {"C with a codeset", nullptr, nullptr, "C.UTF-8", {"en", "US"}},
        {"POSIX", nullptr, nullptr, "POSIX", {"en", "US"}},
        {"C in LC_ALL hides LANG", "C", nullptr, "de_DE.UTF-8", {"en", "US"}},
        {"language only", nullptr, nullptr, "fr", {"fr", ""}},
        {"numeric area", nullptr, nullptr, "es_419.UTF-8", {"es", "419"}},
        {"modifier only", nullptr, nullptr, "sr_RS@latin", {"sr", "RS"}},
        {"case is normalised", nullptr, nullptr, "EN_gb.utf8", {"en", "GB"}},
        {"three-letter language", nullptr, nullptr, "ast_ES.UTF-8", {"ast", "ES"}},
        {"a path", nullptr, nullptr, "../../etc/passwd", {"en", "US"}},
        {"a word", nullptr, nullptr, "english", {"en", "US"}},
        {"two territories", nullptr, nullptr, "de_AT_CH", {"en", "US"}},
        {"empty territory", nullptr, nullptr, "de_.UTF-8", {"en", "US"}},
        {"unusable LC_ALL hides LANG", "xx-yy-zz", nullptr, "de_DE.UTF-8", {"en", "US"}},
    };
    // LANGUAGE orders translations for gettext; it says nothing of the
    // country and is not read here.
    ScopedEnv language("LANGUAGE", "it:en");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv all("LC_ALL", c.lcAll), messages("LC_MESSAGES", c.lcMessages), lang("LANG", c.lang);
        const LocaleInfo locale = Locale::current();
        EXPECT_EQ(locale.language, c.expected.language);
        EXPECT_EQ(locale.country, c.expected.country);
    }
}

// Each notice with the locale an observer reads when it arrives.
class NoticeRecorder {
  public:
    NoticeRecorder() {
        // The callback holds this, so the recorder can't be copied and has to unsubscribe when it
        // is destroyed. thread_ is already set here, since member initialisers run before the
        // constructor body.
        token_ = NotificationCenter::defaultCenter().addObserver(
            kCurrentLocaleDidChangeNotification, nullptr, [this](const Notification&) {
                seen.push_back(Locale::current());
                onPostingThread = onPostingThread && std::this_thread::get_id() == thread_;
            });
    }
    ~NoticeRecorder() { NotificationCenter::defaultCenter().removeObserver(token_); }
    NoticeRecorder(const NoticeRecorder&) = delete;
    NoticeRecorder& operator=(const NoticeRecorder&) = delete;

    std::vector<LocaleInfo> seen;
    // Stays true when no notice comes; a single notice on another thread turns it false for good.
    bool onPostingThread = true;

  private:
    NotificationCenter::Token token_ = 0;
    std::thread::id thread_ = std::this_thread::get_id();
};

class LocaleOverride : public ::testing::Test {
  protected:
    // Runs before the members below are destroyed, so the override is cleared while the pinned
    // variables still hold.
    void TearDown() override { Locale::setCurrent(std::nullopt); }

    // LC_ALL and LC_MESSAGES would win over LANG, so values from the host machine must be kept
    // out.
    ScopedEnv all_{"LC_ALL", nullptr};
    ScopedEnv messages_{"LC_MESSAGES", nullptr};
    ScopedEnv lang_{"LANG", "de_AT.UTF-8"};
};

TEST_F(LocaleOverride, takesTheEnvironmentsPlaceAndTellsOfEachChange) {
    const LocaleInfo fromEnv{"de", "AT"};
    const LocaleInfo canada{"fr", "CA"};
    const LocaleInfo swiss{"fr", "CH"};
    struct Step {
        const char* what;
        std::optional<LocaleInfo> set;
        LocaleInfo current;
        bool notice;
    };
    // The override carries over from step to step, so the order of the rows matters. A notice is
    // due when the effective locale changes, not when the override does: setting de_AT over an
    // environment that already says de_AT is silent, and so is clearing it again.
    const Step steps[] = {
        {"the environment's own value", fromEnv, fromEnv, false},
        {"cleared while it changes nothing", std::nullopt, fromEnv, false},
        {"another locale", canada, canada, true},
        {"the same again", canada, canada, false},
        {"another country only", swiss, swiss, true},
        {"cleared", std::nullopt, fromEnv, true},
        {"cleared again", std::nullopt, fromEnv, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Subscribed before the change and new for each step, so seen holds this step's notices
        // alone.
        NoticeRecorder notices;
        Locale::setCurrent(step.set);
        EXPECT_EQ(Locale::current(), step.current);
        const std::vector<LocaleInfo> expected =
            step.notice ? std::vector<LocaleInfo>{step.current} : std::vector<LocaleInfo>{};
        EXPECT_EQ(notices.seen, expected) << "one notice per change, read after the change";
        EXPECT_TRUE(notices.onPostingThread);
    }
}

TEST_F(LocaleOverride, holdsWhateverTheEnvironmentSaysUntilCleared) {
    Locale::setCurrent(LocaleInfo{"fr", "CA"});
    {
        ScopedEnv all("LC_ALL", "ja_JP.UTF-8");
        EXPECT_EQ(Locale::current(), (LocaleInfo{"fr", "CA"}));
        // With no override left, the environment is read afresh: ja_JP while LC_ALL is set, then
        // de_AT from LANG once this scope has ended.
        Locale::setCurrent(std::nullopt);
        EXPECT_EQ(Locale::current(), (LocaleInfo{"ja", "JP"}));
    }
    EXPECT_EQ(Locale::current(), (LocaleInfo{"de", "AT"}));
}

}  // namespace
}  // namespace pellam::ui
