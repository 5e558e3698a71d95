/*
 * Checks how a set of protocol rules is read from text or from an environment variable and written
 * back as text and JSON. The text is a comma-separated list in which a preset such as "strictest"
 * sets the whole and a later item overrides what came before. Bad items raise an exception that
 * names them.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "ProtocolRules.h"

namespace pellam::testservice {
namespace {

TEST(ProtocolRulesTest, TextRoundTripsAndLaterItemsWin) {
    for (const auto& rules : {ProtocolRules::lenient(), ProtocolRules::strictest()})
        EXPECT_EQ(ProtocolRules::parse(rules.toString()), rules) << rules.toString();

    // The blanks around "strictest" are ignored. The preset comes first, so the two items after it
    // change their own rules and leave the rest as the preset set them.
    auto r = ProtocolRules::parse(" strictest , deletions=issued,cookies-in-body=yes ");
    EXPECT_EQ(r.deletions, ProtocolRules::Deletions::Issued);
    EXPECT_TRUE(r.cookiesInBody);
    EXPECT_TRUE(r.retireCookiesOnRefresh);  // from "strictest"
    // A later preset replaces the earlier one entirely.
    EXPECT_EQ(ProtocolRules::parse("strictest,lenient"), ProtocolRules::lenient());
    EXPECT_EQ(r.toJson()["deletions"], "issued");
}

TEST(ProtocolRulesTest, UnknownNamesAndValuesAreRefusedByName) {
    // The text given, and the word the refusal must name.
    const std::pair<const char*, const char*> cases[] = {{"deletion=all", "deletion"},
                                                         {"deletions=some", "some"},
                                                         {"deletions", "deletions"},
                                                         {"single-use-uploads=true", "true"}};
    for (const auto& [bad, named] : cases) {
        try {
            ProtocolRules::parse(bad);
            // Reached when parse took the text without throwing.
            ADD_FAILURE() << bad << " was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
        }
    }
}

TEST(ProtocolRulesTest, TheEnvironmentOverridesTheBase) {
    ::setenv("PELLAM_TEST_RULES_PROBE", "search-reply-folder=searched", 1);
    auto r = ProtocolRules::fromEnvironment(ProtocolRules::strictest(), "PELLAM_TEST_RULES_PROBE");
    EXPECT_EQ(r.searchReplyFolder, ProtocolRules::SearchReplyFolder::Searched);
    // Not named in the variable, so it keeps the value of the base.
    EXPECT_EQ(r.deletions, ProtocolRules::Deletions::Window);
    ::unsetenv("PELLAM_TEST_RULES_PROBE");
    // With the variable unset the base comes back unchanged.
    EXPECT_EQ(ProtocolRules::fromEnvironment(ProtocolRules::lenient(), "PELLAM_TEST_RULES_PROBE"),
              ProtocolRules::lenient());
}

}  // namespace
}  // namespace pellam::testservice
