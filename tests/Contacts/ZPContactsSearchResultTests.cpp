// The alphabet's sections (which section each kind of name lands in) and a
// search over sections (what it keeps and how it maps the titles).
#include <gtest/gtest.h>

#include "Contacts/ContactTestSupport.h"
#include "Contacts/ZPContactsSearchResult.h"

namespace pellam::test {
namespace {

// Checks how names are sorted into the alphabet's sections and how a search cuts those sections
// down. A contact list becomes parallel lists of titles and contacts, joined by position, plus a
// map from title to position. A search takes such sections and returns sections again, so its
// result can be searched further. The contacts built here have no given name, which leaves the
// composite and family names to decide the section.
ZPContactPtr named(const std::string& composite, const std::string& family = "",
                   const std::vector<std::string>& addresses = {"x@x.test"}) {
    return std::make_shared<const ZPContact>(ZPContact::nabContactWithRecordID(
        ZPContactRecordID(1), "", family, composite, {}, emails(addresses)));
}

// The alphabet is one string of titles split at the delimiter. The family name decides only in the
// cases where the composite name is empty.
struct SectionCase {
    const char* name;
    const char* alphabet;
    const char* delimiter;
    std::string composite;
    std::string family;
    std::string title;  // of the section the contact lands in
};

// GoogleTest finds this by argument type and prints the case's name; without it a failure would
// show the struct as raw bytes.
void PrintTo(const SectionCase& c, std::ostream* out) {
    *out << c.name;
}

class AlphabetSectionTest : public ::testing::TestWithParam<SectionCase> {};

TEST_P(AlphabetSectionTest, PutsTheContactInItsSection) {
    const auto& c = GetParam();
    // The last argument names the section for whatever fits no letter. Where the alphabet lacks
    // it, the first section takes the contact: "7up" with "A,B" lands in A.
    const auto sections =
        ZPContactsSections::alphabetical({named(c.composite, c.family)}, c.alphabet, c.delimiter, "#");
    // Collecting the title of every section that isn't empty also catches a contact that lands in
    // two sections or in none.
    std::vector<std::string> landed;
    for (std::size_t i = 0; i < sections.contactsBySection.size(); ++i)
        if (!sections.contactsBySection[i].empty()) landed.push_back(sections.sectionIndexes[i]);
    EXPECT_EQ(landed, std::vector<std::string>{c.title});
    // The full list narrows no contact's addresses.
    for (const auto& section : sections.contactsBySection)
        for (const auto& hit : section) EXPECT_EQ(hit.uniqueEmailAddressFilter, "");
}

// Changing case has to reach beyond ASCII, since "äxel" belongs under "Ä". The number section is
// found by its title and not its place: in "#|A|B" it comes first. Bytes that are not valid UTF-8
// still land in a section.
INSTANTIATE_TEST_SUITE_P(
    Names, AlphabetSectionTest,
    ::testing::Values(SectionCase{"UpperCase", "A,B,C,#", ",", "Bob", "", "B"},
                      SectionCase{"LowerCase", "A,B,C,#", ",", "ann", "", "A"},
                      SectionCase{"Digit", "A,B,C,#", ",", "9 Lives", "", "#"},
                      SectionCase{"Symbol", "A,B,C,#", ",", "!bang", "", "#"},
                      SectionCase{"LetterOutsideTheAlphabet", "A,B,C,#", ",", "Zed", "", "#"},
                      SectionCase{"FamilyNameWithoutComposite", "A,B,C,#", ",", "", "cole", "C"},
                      SectionCase{"NoNameAtAll", "A,B,C,#", ",", "", "", "#"},
                      // A letter of more than one byte is still one character.
                      SectionCase{"AccentedLetterOfTheAlphabet", "A,Ä,B,#", ",", "äxel", "", "Ä"},
                      SectionCase{"AccentedCapitalOfTheAlphabet", "A,Ä,B,#", ",", "Ädel", "", "Ä"},
                      SectionCase{"AccentedLetterOutsideTheAlphabet", "A,B,C,#", ",", "Émile", "", "#"},
                      SectionCase{"NumberSectionFirst", "#|A|B", "|", "7up", "", "#"},
                      SectionCase{"NoNumberSectionTakesTheFirst", "A,B", ",", "7up", "", "A"},
                      SectionCase{"InvalidText", "A,B,#", ",", "\xff\xfe", "", "#"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZPContactsSectionsTest, RegistersEveryTitleInBothCasesAndKeepsTheListOrder) {
    const auto sections = ZPContactsSections::alphabetical(
        {named("bea"), named("Al"), named("Bo"), named("al")}, "A,Ä,B,#", ",", "#");
    EXPECT_EQ(sections.sectionIndexes, (std::vector<std::string>{"A", "Ä", "B", "#"}));
    // Both cases of a letter lead to one position; "#" has no other case and is there once, so
    // four titles give seven entries.
    EXPECT_EQ(sections.sectionByTitle,
              (std::unordered_map<std::string, int>{
                  {"a", 0}, {"A", 0}, {"ä", 1}, {"Ä", 1}, {"b", 2}, {"B", 2}, {"#", 3}}));
    // The input runs bea, Al, Bo, al, and each section keeps that order: no sorting happens within
    // a section.
    std::vector<std::string> a, b;
    for (const auto& hit : sections.contactsBySection[0]) a.push_back(hit.contact->compositeName());
    for (const auto& hit : sections.contactsBySection[2]) b.push_back(hit.contact->compositeName());
    EXPECT_EQ(a, (std::vector<std::string>{"Al", "al"}));
    EXPECT_EQ(b, (std::vector<std::string>{"bea", "Bo"}));

    // An empty alphabet still has to give one section, or the contact would have nowhere to go and
    // front() would be undefined.
    EXPECT_TRUE(
        ZPContactsSections::alphabetical({named("Al")}, "", ",", "#").contactsBySection.front().size() == 1);
}

TEST(ZPContactsSearchResultTest, KeepsTheSectionsWithAMatchAndWhereTheyWere) {
    // Al has one address that begins with "bo" and one that doesn't, and the contact named 9 is
    // found by its address alone. Nothing about Cy matches, so section C drops out.
    const auto sections = ZPContactsSections::alphabetical(
        {named("Al", "", {"al@x.test", "bo.al@x.test"}), named("Bo", "", {"bo@x.test"}),
         named("Cy", "", {"cy@x.test"}), named("9", "", {"bob@x.test"})},
        "A,B,C,#", ",", "#");
    const auto result = ZPContactsSearchResult::searchSections(sections, " BO ");
    // Blanks and capitals go before the text is matched or stored.
    EXPECT_EQ(result->searchText(), "bo");
    EXPECT_EQ(result->sectionIndexes(), (std::vector<std::string>{"A", "B", "#"}));
    // Positions refer to the sections searched, not to the result: "#" is third in the result but
    // maps to 3, where it stood before C was dropped.
    EXPECT_EQ(result->sectionByTitle(), (std::unordered_map<std::string, int>{{"A", 0}, {"B", 1}, {"#", 3}}));
    std::vector<std::string> offered;
    for (const auto& hit : result->contacts()) {
        std::string row = hit.contact->compositeName() + ":";
        for (const auto& address : hit.uniqueEmailAddresses()) row += " " + address.displayEmailAddress();
        offered.push_back(row);
    }
    EXPECT_EQ(offered, (std::vector<std::string>{"Al: bo.al@x.test", "Bo: bo@x.test", "9: bob@x.test"}));

    // A narrower search maps its titles to the sections it searched.
    const auto narrower = ZPContactsSearchResult::searchSections(result->sections(), "bob");
    // The sections searched this time are A, B and "#", so "#" is now at 2 and no longer at 3.
    EXPECT_EQ(narrower->sectionByTitle(), (std::unordered_map<std::string, int>{{"#", 2}}));

    // Searching no sections gives an empty result that still carries the normalized text, not a
    // null one.
    const auto none = ZPContactsSearchResult::searchSections(ZPContactsSections{}, "Bo");
    EXPECT_EQ(none->searchText(), "bo");
    EXPECT_TRUE(none->sectionIndexes().empty());
    EXPECT_TRUE(none->contacts().empty());
    EXPECT_EQ(ZPContactsSearchResult::emptySearchResultForSearchText("x")->searchText(), "x");
}

TEST(ZPContactsSearchResultTest, TrimsBlanksAndLineBreaksAtBothEnds) {
    // The no-break space at the end goes like the ASCII blanks, while the blank between the two
    // words stays.
    EXPECT_EQ(zp_trimmedSearchText(" \t\n ann lee\r\n\u00a0"), "ann lee");
    // A line separator and an ideographic space are blanks too, so text made only of such
    // characters counts as empty.
    EXPECT_EQ(zp_trimmedSearchText("\u2028 \u3000"), "");
    // In UTF-8 "é" can be the bytes C3 A9, and A9 also ends the paragraph separator U+2029.
    // Trimming byte by byte could cut the letter in half.
    EXPECT_EQ(zp_trimmedSearchText("é"), "é");
}

}  // namespace
}  // namespace pellam::test
