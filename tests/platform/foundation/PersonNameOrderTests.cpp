// Which languages put the family name first, read from the environment the
// way the rest of the process reads the user's language, and the override.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/foundation/PersonNameOrder.h"

namespace pellam {
namespace {

TEST(PersonNameOrder, TheLanguagesFirstSubtagDecides) {
    struct Case {
        const char* language;
        bool familyFirst;
    };
    for (const Case c : {Case{"ja", true}, Case{"ja-JP", true}, Case{"zh_Hant_TW", true}, Case{"KO", true},
                         Case{"hu-HU", true}, Case{"vi", true}, Case{"en-US", false}, Case{"de", false},
                         Case{"jam", false}, Case{"", false}}) {
        EXPECT_EQ(PersonNameOrder::familyNameFirstForLanguage(c.language), c.familyFirst) << c.language;
    }
}

// The environment is the process's: each case sets what it reads and puts
// it back.
TEST(PersonNameOrder, TheUsersLanguageDecidesUnlessOverridden) {
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    Saved saved[] = {{"LANGUAGE", {}}, {"LC_ALL", {}}, {"LC_MESSAGES", {}}, {"LANG", {}}};
    for (Saved& s : saved) {
        if (const char* v = std::getenv(s.name)) s.value = v;
        unsetenv(s.name);
    }
    EXPECT_FALSE(PersonNameOrder::familyNameFirst()) << "no language: given name first";
    setenv("LANG", "ja_JP.UTF-8", 1);
    EXPECT_TRUE(PersonNameOrder::familyNameFirst());
    PersonNameOrder::setOverride(false);
    EXPECT_FALSE(PersonNameOrder::familyNameFirst());
    setenv("LANG", "en_GB.UTF-8", 1);
    PersonNameOrder::setOverride(true);
    EXPECT_TRUE(PersonNameOrder::familyNameFirst());
    PersonNameOrder::setOverride(std::nullopt);
    EXPECT_FALSE(PersonNameOrder::familyNameFirst());
    for (const Saved& s : saved) {
        if (s.value)
            setenv(s.name, s.value->c_str(), 1);
        else
            unsetenv(s.name);
    }
}

}  // namespace
}  // namespace pellam
