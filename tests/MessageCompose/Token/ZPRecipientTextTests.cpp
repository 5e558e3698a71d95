// Lists of recipients as mail clients, address books and spreadsheets copy
// them, read into the addresses and names the field makes lozenges of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessageCompose/Token/ZPRecipientText.h"

namespace pellam {
namespace {

using R = ZPWrittenRecipient;

TEST(RecipientText, SplitsListsOutsideQuotesAndBracketsAndKeepsEveryone) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<R> recipients;
    };
    const Case cases[] = {
        {"blank", " \n ", {}},
        {"one address", "ann@example.com", {{"ann@example.com", {}}}},
        {"a mail client's copy",
         "Ann Lee <ann@example.com>, bob@example.com; \"Lee, C\" <c@example.com>",
         {{"ann@example.com", "Ann Lee"}, {"bob@example.com", {}}, {"c@example.com", "Lee, C"}}},
        {"escaped quotes in a name",
         R"("Ann \"the boss\" Lee" <ann@example.com>)",
         {{"ann@example.com", "Ann \"the boss\" Lee"}}},
        {"a semicolon inside brackets",
         "<odd;one@example.com>, ann@example.com",
         {{"odd;one@example.com", {}}, {"ann@example.com", {}}}},
        {"a spreadsheet column, one per line",
         "ann@example.com\r\nbob@example.com\n\ncy@example.com",
         {{"ann@example.com", {}}, {"bob@example.com", {}}, {"cy@example.com", {}}}},
        {"a name and an address without brackets",
         "Ann Lee\tann@example.com",
         {{"ann@example.com", "Ann Lee"}}},
        {"addresses separated by blanks, a no-break space among them",
         "ann@example.com bob@example.com\u00A0cy@example.com",
         {{"ann@example.com", {}}, {"bob@example.com", {}}, {"cy@example.com", {}}}},
        {"a typo among addresses keeps its place", "ann@example.com x", {{"ann@example.com", {}}, {"x", {}}}},
        {"an address written wrong stays whole", "bo at example dot com", {{"bo at example dot com", {}}}},
        {"empty brackets are taken as written", "Ann <>", {{"Ann <>", {}}}},
        {"an unclosed bracket", "Ann <ann@example.com", {{"ann@example.com", "Ann"}}},
        {"no name before the brackets", "<ann@example.com>", {{"ann@example.com", {}}}},
        {"bracketed addresses one after another",
         "<ann@example.com> <bob@example.com>",
         {{"ann@example.com", {}}, {"bob@example.com", {}}}},
        {"an address after a bracketed one",
         "Ann <ann@example.com> bob@example.com",
         {{"ann@example.com", "Ann"}, {"bob@example.com", {}}}},
        {"names and brackets one after another",
         "Ann <ann@example.com> Bob <bob@example.com>",
         {{"ann@example.com", "Ann"}, {"bob@example.com", "Bob"}}},
        {"a name and an address after a bracketed one",
         "<ann@example.com> Bob Lee\tbob@example.com",
         {{"ann@example.com", {}}, {"bob@example.com", "Bob Lee"}}},
        {"a word after the brackets", "Ann <ann@example.com> x", {{"ann@example.com", "Ann"}, {"x", {}}}},
        // Marks nobody sees, copied with the text from a page or a document.
        {"invisible marks at either end",
         "\u200Eann@example.com\u200E, \uFEFFBob\u200F <bob@example.com\u200B>",
         {{"ann@example.com", {}}, {"bob@example.com", "Bob"}}},
        {"an invisible mark inside stays", "ann@exa\u200Dmple.com", {{"ann@exa\u200Dmple.com", {}}}},
        {"empty pieces", ",, ;ann@example.com;,", {{"ann@example.com", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(recipientsInText(c.text), c.recipients);
    }
}

TEST(RecipientText, TellsASeparatorFromACommaInsideANameOrAddress) {
    EXPECT_TRUE(endsInsideQuoteOrAngle("\"Lee"));
    EXPECT_TRUE(endsInsideQuoteOrAngle("\"Lee, C\" <c@exa"));
    EXPECT_TRUE(endsInsideQuoteOrAngle(R"("Lee \")"));
    EXPECT_FALSE(endsInsideQuoteOrAngle("\"Lee, C\" <c@example.com>"));
    EXPECT_FALSE(endsInsideQuoteOrAngle("ann@example.com"));
    EXPECT_TRUE(holdsRecipientSeparator("a@b.com, c@d.com"));
    EXPECT_FALSE(holdsRecipientSeparator("\"Lee, C\" <c@example.com>"));
}

}  // namespace
}  // namespace pellam
