// Lists of recipients as mail clients, address books and spreadsheets copy
// them, read into the addresses and names the field makes lozenges of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessageCompose/Token/ZPRecipientText.h"

namespace pellam {
namespace {

using R = ZPWrittenRecipient;

// Each row's text goes through recipientsInText and the whole result is compared, so a lost,
// merged, reordered or invented recipient fails the row. The rows show two levels of splitting:
// commas, semicolons and line ends outside quotes and brackets cut the text into pieces, and
// within a piece blanks separate recipients only where there is an address to separate.
TEST(RecipientText, SplitsListsOutsideQuotesAndBracketsAndKeepsEveryone) {
    struct Case {
        const char* what;
        std::string text;
        // Each entry is the address, then the name, with {} where the text gives none. Text that
        // is no address still comes back in the address place, so what was mistyped is kept: "x"
        // and "bo at example dot com" are both listed that way.
        std::vector<R> recipients;
    };
    // In the mail client's row the comma after the first bracket and the semicolon split, while
    // the comma in "Lee, C" is inside quotes, which gives three recipients and not four. The
    // quotes around a name are dropped and an escaped quote inside it becomes a plain one. Empty
    // pieces give nothing, so the row of stray commas and semicolons has one recipient.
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
        // A failure in any row is reported at the same source line, so the label in the trace is
        // what tells the rows apart. EXPECT_EQ lets the rows after a failed one run as well.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(recipientsInText(c.text), c.recipients);
    }
}

// What other mail clients, word processors, phones and web pages put in a
// list: comments, groups, quotes and commas of other shapes. Each reads as
// the recipients a person sees in it; nothing in it passes for an address.
TEST(RecipientText, ReadsCommentsGroupsAndTheQuotesAndCommasOfOtherScripts) {
    struct Case {
        const char* what;
        // The mark that closes a quote depends on the one that opened it: U+201E closes at U+201C,
        // which in other rows opens a quote, and U+201D may stand on both sides. Quotes in the
        // middle of a name are kept as part of it. The escapes make marks that look alike readable
        // in the source.
        std::string text;
        std::vector<R> recipients;
    };
    // A comment in parentheses becomes the name when there is no other, losing only its outer
    // pair: "(Ann (work))" gives "Ann (work)". After a name it is added in its parentheses, so
    // "Ann Lee" and "(work)" give "Ann Lee (work)". A group's label is dropped up to the colon and
    // its semicolon ends the group, so "Team:" with two members gives two addresses and
    // "undisclosed-recipients:;" none.
    const Case cases[] = {
        // Unquoted, an address before brackets is one more address, as
        // blanks separate addresses: no name may hold an "@" unquoted.
        {"an address before an address in brackets",
         "boss@company.example <other@evil.example>",
         {{"boss@company.example", {}}, {"other@evil.example", {}}}},
        // Quoted, it is a name: the lozenge shows the address in brackets
        // instead (see the token view's tests).
        {"a quoted name that is another address",
         "\"boss@company.example\" <other@evil.example>",
         {{"other@evil.example", "boss@company.example"}}},
        {"a quoted name that is another address without brackets",
         "\u201Cboss@company.example\u201D other@evil.example",
         {{"other@evil.example", "boss@company.example"}}},
        {"a name with a full-width at sign",
         "boss\uFF20company.example <other@evil.example>",
         {{"other@evil.example", "boss\uFF20company.example"}}},
        {"a comment after the address is its name",
         "ann@x.example (Ann Lee)",
         {{"ann@x.example", "Ann Lee"}}},
        {"a comment before the address", "(Ann Lee) ann@x.example", {{"ann@x.example", "Ann Lee"}}},
        {"a comment without a blank", "ann@x.example(Ann Lee)", {{"ann@x.example", "Ann Lee"}}},
        {"a comma inside a comment",
         "ann@x.example (Lee, Ann), bob@x.example (Bob)",
         {{"ann@x.example", "Lee, Ann"}, {"bob@x.example", "Bob"}}},
        {"a comment inside a comment", "ann@x.example (Ann (work))", {{"ann@x.example", "Ann (work)"}}},
        {"a comment after brackets", "<ann@x.example> (Ann Lee)", {{"ann@x.example", "Ann Lee"}}},
        {"a comment after a name and brackets",
         "Ann Lee <ann@x.example> (work), bob@x.example",
         {{"ann@x.example", "Ann Lee (work)"}, {"bob@x.example", {}}}},
        {"comments among addresses separated by blanks",
         "ann@x.example (Ann) bob@x.example (Bob)",
         {{"ann@x.example", "Ann"}, {"bob@x.example", "Bob"}}},
        {"a name and a comment", "Ann Lee ann@x.example (work)", {{"ann@x.example", "Ann Lee (work)"}}},
        {"a lone comment is kept as written", "(Ann Lee)", {{"(Ann Lee)", {}}}},
        {"a group", "Team: a@x.example, b@x.example;", {{"a@x.example", {}}, {"b@x.example", {}}}},
        {"a group with named members among others",
         "Ann <ann@x.example>, \"The Team\": Bob <b@x.example>, c@x.example; dee@x.example",
         {{"ann@x.example", "Ann"}, {"b@x.example", "Bob"}, {"c@x.example", {}}, {"dee@x.example", {}}}},
        {"an empty group", "undisclosed-recipients:;", {}},
        {"an empty group among addresses",
         "ann@x.example, undisclosed-recipients:;, bob@x.example",
         {{"ann@x.example", {}}, {"bob@x.example", {}}}},
        {"a colon after an address is no label", "ann@x.example:", {{"ann@x.example:", {}}}},
        {"curly quotes",
         "\u201CLee, C\u201D <c@x.example>, ann@x.example",
         {{"c@x.example", "Lee, C"}, {"ann@x.example", {}}}},
        {"low and high quotes", "\u201ELee, C\u201C <c@x.example>", {{"c@x.example", "Lee, C"}}},
        {"guillemets", "\u00ABLee, C\u00BB <c@x.example>", {{"c@x.example", "Lee, C"}}},
        {"right quotes on both sides", "\u201DLee, C\u201D <c@x.example>", {{"c@x.example", "Lee, C"}}},
        {"full-width quotes", "\uFF02Lee, C\uFF02 <c@x.example>", {{"c@x.example", "Lee, C"}}},
        {"curly quotes inside a name stay",
         "Dwayne \u201CThe Rock\u201D Johnson <d@x.example>",
         {{"d@x.example", "Dwayne \u201CThe Rock\u201D Johnson"}}},
        {"full-width, ideographic and halfwidth commas, a full-width semicolon",
         "a@x.example\uFF0Cb@x.example\u3001c@x.example\uFF1Bd@x.example\uFF64e@x.example",
         {{"a@x.example", {}},
          {"b@x.example", {}},
          {"c@x.example", {}},
          {"d@x.example", {}},
          {"e@x.example", {}}}},
        {"a Japanese list",
         "\u5C71\u7530 <yamada@x.example>\u3001\u7530\u4E2D <tanaka@x.example>",
         {{"yamada@x.example", "\u5C71\u7530"}, {"tanaka@x.example", "\u7530\u4E2D"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(recipientsInText(c.text), c.recipients);
    }
}

// Lists as they come from the places people copy them: another client's To
// line, a spreadsheet's rows, a web page with its invisible marks and
// no-break spaces.
TEST(RecipientText, ReadsListsCopiedFromOtherProgramsWhole) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<R> recipients;
    };
    // In the first row "Board:" is dropped, the semicolon that ends the group and the comma after
    // it leave an empty piece that adds nothing, and the encoded name comes back as written, not
    // decoded. In the spreadsheet row the tab parts name from address and the line end parts the
    // rows. In the web page row the marks at the ends go, but the no-break space between Ann and
    // Lee is inside the name and stays.
    const Case cases[] = {
        {"a To line with a group, comments, quoted commas and an encoded name",
         "\"Lee, Ann\" <ann@x.example>, Board: \"O'Neil, B.\" <b@x.example>, c@x.example (Cy);, "
         "=?UTF-8?B?w4lsaXNl?= <elise@x.example>, undisclosed-recipients:;",
         {{"ann@x.example", "Lee, Ann"},
          {"b@x.example", "O'Neil, B."},
          {"c@x.example", "Cy"},
          {"elise@x.example", "=?UTF-8?B?w4lsaXNl?="}}},
        {"spreadsheet rows, name and address in tab-separated cells",
         "Ann Lee\tann@x.example\r\n\"Cy, Jr\"\tcy@x.example\r\n\u201CDee\u201D\tdee@x.example\r\n",
         {{"ann@x.example", "Ann Lee"}, {"cy@x.example", "Cy, Jr"}, {"dee@x.example", "Dee"}}},
        {"a web page's list",
         "\u200E\u201CAnn\u00A0Lee\u201D\u00A0<ann@x.example>\u200F\u3001\u200Bbob@x.example\u00A0(Bob)"
         "\uFEFF",
         {{"ann@x.example", "Ann\u00A0Lee"}, {"bob@x.example", "Bob"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(recipientsInText(c.text), c.recipients);
    }
}

// The recipient field has one line: the line ends of a pasted list reach
// it as blanks. Each row still gives its recipient, none the name of the
// next.
TEST(RecipientText, ReadsRowsWhoseLineEndsBecameBlanks) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<R> recipients;
    };
    // Without line ends the addresses are what marks off the rows: plain words go with the address
    // after them, a comment with the address before it. So Bob Lee, standing between two
    // addresses, names the second, and "(work)" after Cy's brackets joins Cy's name. A group label
    // reaches back only to the previous address, so "Team:" is dropped and the address before it
    // is kept.
    const Case cases[] = {
        {"an address, then a name and an address in brackets",
         "ann@x.example Bob <bob@x.example>",
         {{"ann@x.example", {}}, {"bob@x.example", "Bob"}}},
        {"spreadsheet rows",
         "Ann Lee ann@x.example Bob Lee bob@x.example Cy cy@x.example",
         {{"ann@x.example", "Ann Lee"}, {"bob@x.example", "Bob Lee"}, {"cy@x.example", "Cy"}}},
        {"rows with comments",
         "ann@x.example (Ann) bob@x.example (Bob) Cy <cy@x.example> (work)",
         {{"ann@x.example", "Ann"}, {"bob@x.example", "Bob"}, {"cy@x.example", "Cy (work)"}}},
        {"a group after an address",
         "ann@x.example Team: Bob bob@x.example, <cy@x.example> \"The, Team\": dee@x.example;",
         {{"ann@x.example", {}}, {"bob@x.example", "Bob"}, {"cy@x.example", {}}, {"dee@x.example", {}}}},
        {"an empty group after an address",
         "Ann <ann@x.example> undisclosed-recipients:;",
         {{"ann@x.example", "Ann"}}},
        {"an invisible mark before a quoted name after an address",
         "ann@x.example\u200B \u200E\u201Eboss@company.example\u201C<b@x.example>",
         {{"ann@x.example", {}}, {"b@x.example", "boss@company.example"}}},
        {"addresses before a name in brackets",
         "ann@x.example bob@x.example (Bob) \"Lee, C\" <c@x.example>",
         {{"ann@x.example", {}}, {"bob@x.example", "Bob"}, {"c@x.example", "Lee, C"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(recipientsInText(c.text), c.recipients);
    }
}

// endsInsideQuoteOrAngle tells whether the text stops with a quote, bracket or comment still open,
// holdsRecipientSeparator whether a separator stands outside all of them. Both must follow the
// quoting rules of recipientsInText, or a comma would split in one place and belong to a name in
// the other.
TEST(RecipientText, TellsASeparatorFromACommaInsideANameOrAddress) {
    EXPECT_TRUE(endsInsideQuoteOrAngle("\"Lee"));
    // The quotes around the name are closed here; the angle bracket, still open at the end, makes
    // the answer true.
    EXPECT_TRUE(endsInsideQuoteOrAngle("\"Lee, C\" <c@exa"));
    // The raw string has a backslash before its last quote, so that quote is part of the name and
    // the opening one is still unclosed.
    EXPECT_TRUE(endsInsideQuoteOrAngle(R"("Lee \")"));
    EXPECT_FALSE(endsInsideQuoteOrAngle("\"Lee, C\" <c@example.com>"));
    EXPECT_FALSE(endsInsideQuoteOrAngle("ann@example.com"));
    EXPECT_TRUE(holdsRecipientSeparator("a@b.com, c@d.com"));
    EXPECT_FALSE(holdsRecipientSeparator("\"Lee, C\" <c@example.com>"));
    EXPECT_TRUE(endsInsideQuoteOrAngle("\u201CLee"));
    // An open parenthesis counts too, although the function's name speaks only of quotes and
    // angles: a comma coming next would belong to the comment.
    EXPECT_TRUE(endsInsideQuoteOrAngle("ann@x.example (Lee"));
    EXPECT_FALSE(endsInsideQuoteOrAngle("\u201CLee, C\u201D"));
    EXPECT_TRUE(holdsRecipientSeparator("a@b.com\u3001c@d.com"));
    EXPECT_FALSE(holdsRecipientSeparator("\u00ABLee, C\u00BB <c@example.com>"));
    EXPECT_FALSE(holdsRecipientSeparator("a@b.com (Lee, C)"));
}

}  // namespace
}  // namespace pellam
