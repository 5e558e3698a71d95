// Cards as the address books and sync tools in use write them: vCard 2.1
// with quoted-printable and CHARSET, Latin-1 and UTF-16 files, 3.0 with
// grouped labels, 4.0 with URI values and PREF, files of many cards, cards
// named only by FN or by their organisation, a card with a large photo,
// postal addresses. Each is read as its writer meant it, and an edit of one
// phone number changes that phone and nothing else: the card's properties
// before and after, parsed, differ in that one value, and the file's other
// cards keep every byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "platform/device/CardFileTestSupport.h"
#include "platform/device/VCardFolderAddressBook.h"
#include "platform/device/VCardPerson.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PersonNameOrder.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <libebook-contacts/libebook-contacts.h>

namespace pellam::device::test {
namespace {

namespace fs = std::filesystem;
// A card's properties as the vCard library reads them: group, name, the
// parameters (without the ones that only say how a value was encoded) and
// the values, in card order.
using Property = std::tuple<std::string, std::string, std::map<std::string, std::set<std::string>>,
                            std::vector<std::string>>;

// With a charset given, the bytes are first turned into UTF-8; without one they go to the parser
// as they are. The result is made for comparing two cards with ==: property names, parameter names
// and parameter values are upper-cased, so type=cell equals TYPE=CELL, while groups and property
// values keep their case and the order of the lines counts.
std::vector<Property> propertiesOf(const std::string& bytes, const char* charset = nullptr) {
    std::string cardText = bytes;
    if (charset) {
        // g_convert reports the length of its result here, and the text is copied by that length
        // because it can differ from the input's. The FC byte of M\xFCller becomes the two bytes
        // C3 BC, and the 80 byte in the note of kWindows1252 becomes the three bytes of the euro
        // sign.
        gsize written = 0;
        gchar* out = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", charset, nullptr,
                               &written, nullptr);
        cardText.assign(out, written);
        g_free(out);
        // The bytes are UTF-8 now, whatever the card said they were.
        cardText = std::regex_replace(cardText, std::regex(";CHARSET=[^;:]*", std::regex::icase), "");
    }
    // The card owns the attribute, parameter and value lists walked below. Whatever is kept is
    // copied into a std::string before the unref at the end, so the returned properties outlive
    // the card.
    EVCard* card = e_vcard_new_from_string(cardText.c_str());
    std::vector<Property> properties;
    for (GList* a = e_vcard_get_attributes(card); a; a = a->next) {
        auto* attribute = static_cast<EVCardAttribute*>(a->data);
        // A map of sets makes the order of parameters on a line, and a repeated value, irrelevant
        // to the comparison: two TYPE values that swap places still give equal properties.
        std::map<std::string, std::set<std::string>> parameters;
        for (GList* p = e_vcard_attribute_get_params(attribute); p; p = p->next) {
            auto* parameter = static_cast<EVCardAttributeParam*>(p->data);
            std::string name = e_vcard_attribute_param_get_name(parameter);
            std::transform(name.begin(), name.end(), name.begin(), ::toupper);
            // If these stayed in, a value rewritten in another encoding would count as changed
            // even where it decodes to the same text.
            if (name == "ENCODING" || name == "CHARSET") continue;
            for (GList* v = e_vcard_attribute_param_get_values(parameter); v; v = v->next) {
                std::string value = static_cast<const char*>(v->data);
                std::transform(value.begin(), value.end(), value.begin(), ::toupper);
                parameters[name].insert(value);
            }
        }
        std::vector<std::string> values;
        // Empty components are kept as empty strings, so the position of each component survives.
        // N:Lens;Petra;;; gives five values, the last three empty, and is not equal to an N of
        // two.
        for (GList* v = e_vcard_attribute_get_values(attribute); v; v = v->next)
            values.emplace_back(v->data ? static_cast<const char*>(v->data) : "");
        // The library gives a null group for a line such as TEL:..., which becomes an empty string
        // here. A line that gained or lost its item1 prefix therefore compares as different.
        const char* group = e_vcard_attribute_get_group(attribute);
        std::string name = e_vcard_attribute_get_name(attribute);
        std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        properties.emplace_back(group ? group : "", name, std::move(parameters), std::move(values));
    }
    g_object_unref(card);
    return properties;
}

// The text of each card of a file (UTF-8 or UTF-16 with its mark).
std::vector<std::string> cardsIn(std::string bytes) {
    // The first byte alone tells the two marks apart: FF starts FF FE, little-endian, and FE
    // starts FE FF, big-endian. The mark itself is skipped before converting, so it does not end
    // up in the text. The other fixtures start with the B of BEGIN and pass through unconverted,
    // whatever character set they use.
    if (bytes.size() >= 2 && (bytes[0] == '\xFF' || bytes[0] == '\xFE')) {
        gsize written = 0;
        gchar* out = g_convert(bytes.data() + 2, static_cast<gssize>(bytes.size() - 2), "UTF-8",
                               bytes[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE", nullptr, &written, nullptr);
        bytes.assign(out, written);
        g_free(out);
    }
    // Cards are cut from BEGIN:VCARD up to and including END:VCARD, without the line end after it.
    // For kExport that gives three cards, and the blank line between the second and the third
    // belongs to none of them. The search takes the first END after a BEGIN, so the input must
    // hold complete cards with no card inside another.
    std::vector<std::string> cards;
    std::size_t at = 0;
    for (;;) {
        const auto begin = bytes.find("BEGIN:VCARD", at);
        if (begin == std::string::npos) break;
        const auto end = bytes.find("END:VCARD", begin);
        // 9 is the length of "END:VCARD", so the cut ends right behind it and the next search
        // starts there.
        cards.push_back(bytes.substr(begin, end + 9 - begin));
        at = end + 9;
    }
    return cards;
}

// ---- the fixtures -----------------------------------------------------------------------------

// A phone's 2.1 export: quoted-printable Latin-1 names, bare types, a
// soft line break in a note.
const std::string kPhone21 =
    "BEGIN:VCARD\r\nVERSION:2.1\r\n"
    "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FCrgen;;;\r\n"
    "FN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:J=FCrgen M=FCller\r\n"
    "TEL;CELL;VOICE:+49 170 1234567\r\n"
    "TEL;WORK;FAX:+49 30 1234\r\n"
    "EMAIL;PREF;INTERNET:juergen@example.de\r\n"
    "ADR;HOME;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:;;Hauptstra=DFe 1;M=FCnchen;;80331;Deutschland\r\n"
    "NOTE;ENCODING=QUOTED-PRINTABLE:Erste Zeile=0D=0A=\r\nZweite Zeile\r\n"
    "END:VCARD\r\n";

// A desktop mail program's 2.1 card in Latin-1 bytes with CHARSET.
const std::string kLatin1Charset =
    "BEGIN:VCARD\r\nVERSION:2.1\r\n"
    "N;CHARSET=ISO-8859-1:M\xFCller;J\xFCrgen\r\n"
    "FN;CHARSET=ISO-8859-1:J\xFCrgen M\xFCller\r\n"
    "TEL;HOME:+49 89 555\r\n"
    "END:VCARD\r\n";

// A 3.0 card in Windows-1252 bytes that names no character set.
const std::string kWindows1252 =
    "BEGIN:VCARD\r\nVERSION:3.0\r\n"
    "N:Dupr\xE9;Fran\xE7ois;;;\r\nFN:Fran\xE7ois Dupr\xE9\r\n"
    "NOTE:owes me 5\x80\r\n"
    "TEL;TYPE=work:+33 1 55 55 55 55\r\n"
    "EMAIL:francois@example.fr\r\n"
    "END:VCARD\r\n";

// A phone's 3.0 card: grouped values with their labels, a photo.
const std::string kGroupedLabels30 =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Example Phone//EN\r\n"
    "N:Haddad;Noor;;;\r\nFN:Noor Haddad\r\nORG:Orchard Co.;\r\n"
    "item1.EMAIL;type=INTERNET;type=pref:noor@example.com\r\n"
    "item1.X-ABLabel:_$!<Other>!$_\r\n"
    "item2.TEL;type=pref:+1 (212) 555-0100\r\n"
    "item2.X-ABLabel:Work Fax\r\n"
    "TEL;type=CELL;type=VOICE:+1 (212) 555-0101\r\n"
    "item3.URL;type=pref:https://example.com\r\n"
    "item3.X-ABLabel:_$!<HomePage>!$_\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/"
    "2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0a\r\n"
    " HBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA/8QAFAABAAAAAAAA\r\n"
    "END:VCARD\r\n";

// A 4.0 card: URI values, PREF, quoted multi-types, lists.
const std::string kCard40 =
    "BEGIN:VCARD\nVERSION:4.0\nUID:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1\n"
    "FN:Bj\xC3\xB6rn Ek\nN:Ek;Bj\xC3\xB6rn;Erik,Olof;;\n"
    "TEL;VALUE=uri;TYPE=\"voice,cell\";PREF=1:tel:+46-70-555-0100\n"
    "TEL;VALUE=uri;TYPE=work:tel:+46-8-555-0101;ext=12\n"
    "EMAIL;TYPE=work;PREF=1:bjorn@example.se\n"
    "PHOTO:data:image/jpeg;base64,/9j/4AAQSkZJRg==\n"
    "GEO:geo:59.3293,18.0686\n"
    "NICKNAME:Bj\xC3\xB6sse,Ekis\nCATEGORIES:friends,work\n"
    "END:VCARD\n";

// A phone's 3.0 card with its addresses: grouped with their labels (one
// of the address book's own, one the user named, one with no label but its
// types), and the country code the phone adds.
const std::string kAddresses30 =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Harbour;Hana;;;\r\nFN:Hana Harbour\r\n"
    "TEL;type=CELL:555 0177\r\n"
    "item1.ADR;type=HOME;type=pref:;;12 Linden Row;Millbrook;NY;12545;United States\r\n"
    "item1.X-ABADR:us\r\n"
    "item1.X-ABLabel:_$!<Home>!$_\r\n"
    "item2.ADR:;;Pier 3;Oslo;;0150;Norway\r\nitem2.X-ABLabel:Boat\r\n"
    "ADR;type=WORK:;;Unit 7\\nHarbour Estate;Portsmouth;;PO1 2AB;\r\n"
    "ADR;type=OTHER:;;;;;;\r\n"
    "END:VCARD\r\n";

// A 4.0 card's address: a post office box and an extended address, the
// formatted label as a parameter.
const std::string kAddress40 =
    "BEGIN:VCARD\nVERSION:4.0\nFN:Sven Dahl\nN:Dahl;Sven;;;\nTEL;TYPE=cell:tel:+46-70-555-0110\n"
    "ADR;TYPE=work;LABEL=\"Box 12\\nSuite 4\\nDrottninggatan 1\\n111 51 Stockholm\":"
    "Box 12;Suite 4;Drottninggatan 1;Stockholm;;111 51;Sweden\n"
    "END:VCARD\n";

// N is there but its five parts are empty, so the given and family names must come out empty while
// the shown name comes from FN. Giving this person a name later has to replace both lines.
const std::string kOnlyFN =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:mom\r\nFN:Mom\r\nN:;;;;\r\nTEL;TYPE=CELL:555 0100\r\nEND:VCARD\r\n";
// There is no N at all, and ORG has a second component. The name expected from this card is "Acme
// Plumbing", the FN text, without "Service".
const std::string kCompany =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:acme\r\nFN:Acme Plumbing\r\nORG:Acme Plumbing;Service\r\n"
    "TEL;TYPE=WORK:555 0111\r\nEND:VCARD\r\n";
// With neither N nor FN, the organisation is what is left to name the card by. Its TEL has no
// type, which is how a phone with no label (std::nullopt) comes into the tests.
const std::string kCompanyWithoutFN =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:globex\r\nORG:Globex\r\nTEL:555 0122\r\nEND:VCARD\r\n";
// The five parts of N are family, given, additional, prefix and suffix, while FN writes them as
// prefix, given, additional, family, suffix. With every part filled, a rebuilt FN that dropped or
// misplaced one shows at once.
const std::string kFullName =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:doe\r\nN:Doe;John;1;Mr.;Sr.\r\nFN:Mr. John 1 Doe Sr.\r\n"
    "TEL;TYPE=HOME:555 0133\r\nEND:VCARD\r\n";

// The card is built in code because of its size. Its other properties are short and plain, so the
// photo is what a reader or writer has to carry along without touching.
std::string largePhotoCard() {
    // A camera's picture: 5 MiB of base64, folded as 3.0 folds it.
    std::string card =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:photo\r\nN:Lens;Petra;;;\r\nFN:Petra Lens\r\n"
        "TEL;TYPE=CELL:555 0144\r\nPHOTO;ENCODING=b;TYPE=JPEG:";
    // The chunk is 72 characters, a multiple of four with no padding, so any number of copies in a
    // row is still well-formed base64.
    const std::string chunk = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAx";
    // Only base64 characters are counted, not the line break and the blank that start each folded
    // line. The loop runs until at least 5,242,880 are written, which takes 72,818 chunks and ends
    // at 5,242,896. The blank marks a continuation line and is not part of the value once the line
    // is unfolded.
    for (std::size_t written = 0; written < 5u * 1024 * 1024; written += chunk.size())
        card += "\r\n " + chunk;
    card += "\r\nEND:VCARD\r\n";
    return card;
}

// A desktop address book's export of several people in one file.
const std::string kExport =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:exp-1\r\nN:Ames;Ada;;;\r\nFN:Ada Ames\r\nTEL;TYPE=CELL:555 0201\r\n"
    "EMAIL;TYPE=INTERNET:ada@example.org\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:exp-2\r\nN:Baker;Ben;;;\r\nFN:Ben Baker\r\nTEL;TYPE=HOME:555 0202\r\n"
    "END:VCARD\r\n"
    "\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Cruz;Cy;;;\r\nFN:Cy Cruz\r\nTEL:555 0203\r\nNOTE:no UID\\, and a "
    "comma\r\n"
    "END:VCARD\r\n";

// Shared by the tests that need a card folder on disk; the comparison of the two card readers uses
// a plain TEST because it works on strings alone.
class VCardRealCardsTest : public CardFolderTest {
  protected:
    // This overload without arguments hides the one of the base class, so the call inside has to
    // be qualified. Unqualified, it would find only this method, which takes no duration.
    VCardFolderAddressBook::Options options() const {
        return CardFolderTest::options(std::chrono::milliseconds(50));
    }

    // Files of several cards give several people in an order the tests do not rely on, so a person
    // is picked by name. The result is empty when nobody has that name, and callers assert on it
    // before using it.
    std::optional<AddressBookPerson> personNamed(const VCardFolderAddressBook& book,
                                                 const std::string& name) {
        return named(book.allPeople(), name);
    }
};

// Each case is one file holding one card, read by a new address book. The expected values also fix
// how labels are made: types are joined with commas in card order, PREF and INTERNET are left out,
// and a grouped X-ABLabel wins over the types. So EMAIL;PREF;INTERNET has no label, while
// item2.TEL;type=pref is "Work Fax". A tel: prefix is dropped, but what follows the number, such
// as ;ext=12, stays.
TEST_F(VCardRealCardsTest, CardsFromOtherProgramsAreReadAsTheirWritersMeantThem) {
    const struct {
        const char* what;
        std::string bytes;
        std::string composite, given, family;
        // Each value is a pair of an optional label and the text. std::nullopt stands for a card
        // line that gives no label, which is not the same as an empty label.
        Values phones, emails;
    } cases[] = {
        {"2.1, quoted-printable Latin-1", kPhone21, "J\xC3\xBCrgen M\xC3\xBCller", "J\xC3\xBCrgen",
         "M\xC3\xBCller",
         Values{{label("CELL,VOICE"), "+49 170 1234567"}, {label("WORK,FAX"), "+49 30 1234"}},
         Values{{std::nullopt, "juergen@example.de"}}},
        {"2.1, Latin-1 bytes with CHARSET", kLatin1Charset, "J\xC3\xBCrgen M\xC3\xBCller", "J\xC3\xBCrgen",
         "M\xC3\xBCller", Values{{label("HOME"), "+49 89 555"}}, Values{}},
        {"3.0, Windows-1252 bytes without CHARSET", kWindows1252, "Fran\xC3\xA7ois Dupr\xC3\xA9",
         "Fran\xC3\xA7ois", "Dupr\xC3\xA9", Values{{label("work"), "+33 1 55 55 55 55"}},
         Values{{std::nullopt, "francois@example.fr"}}},
        {"UTF-16 LE with its mark", utf16(kCard40, true), "Bj\xC3\xB6rn Ek", "Bj\xC3\xB6rn", "Ek",
         Values{{label("voice,cell"), "+46-70-555-0100"}, {label("work"), "+46-8-555-0101;ext=12"}},
         Values{{label("work"), "bjorn@example.se"}}},
        {"UTF-16 BE with its mark", utf16(kOnlyFN, false), "Mom", "", "", Values{{label("CELL"), "555 0100"}},
         Values{}},
        {"3.0, grouped labels", kGroupedLabels30, "Noor Haddad", "Noor", "Haddad",
         Values{{label("Work Fax"), "+1 (212) 555-0100"}, {label("CELL,VOICE"), "+1 (212) 555-0101"}},
         Values{{label("Other"), "noor@example.com"}}},
        {"named only by FN", kOnlyFN, "Mom", "", "", Values{{label("CELL"), "555 0100"}}, Values{}},
        {"a company", kCompany, "Acme Plumbing", "", "", Values{{label("WORK"), "555 0111"}}, Values{}},
        {"a company without FN", kCompanyWithoutFN, "Globex", "", "", Values{{std::nullopt, "555 0122"}},
         Values{}},
        {"a card with a 5 MiB photo", largePhotoCard(), "Petra Lens", "Petra", "Lens",
         Values{{label("CELL"), "555 0144"}}, Values{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The bytes are written before the address book is made, so the book meets the case's file
        // on its first reading.
        onlyFile("c", "card.vcf", c.bytes);
        VCardFolderAddressBook book(options());
        const auto people = book.allPeople();
        // This has to be an ASSERT, since the lines below index people[0]. A failure ends the
        // whole test, so the cases after it do not run.
        ASSERT_EQ(people.size(), 1u);
        EXPECT_EQ(people[0].compositeName, c.composite);
        EXPECT_EQ(people[0].givenName, c.given);
        EXPECT_EQ(people[0].familyName, c.family);
        EXPECT_EQ(people[0].phoneNumbers, c.phones);
        EXPECT_EQ(people[0].emailAddresses, c.emails);
    }
}

// Most cards are read without the library, when every line is written
// plainly; such a card must read exactly as the library reads it, and any
// other card is left to the library whole.
TEST(VCardPlainCards, APlainCardReadsAsTheLibraryReadsItAndAnyOtherIsTheLibrarys) {
    // Each card states whether the plain reader must take it. The cards marked false each hold
    // something that needs more than splitting lines, such as folding, escapes, quoted parameters,
    // bytes that are not UTF-8, a tab, a blank line or a nested card. A card that is merely
    // unusual, like FN:Odd;Name or repeated types, must still be taken.
    const struct {
        const char* what;
        std::string text;
        bool plain;
    } cases[] = {
        {"a sync tool's 3.0 card", kOnlyFN, true},
        {"a company", kCompany, true},
        {"a company without FN", kCompanyWithoutFN, true},
        {"every name part", kFullName, true},
        {"types listed with commas, a postal address with commas in it",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:card-7\r\nN:Brown;Ada;;;\r\nFN:Ada Brown\r\n"
         "TEL;TYPE=CELL:+1 555 1000007\r\nEMAIL;TYPE=INTERNET,HOME:person7@example.test\r\n"
         "EMAIL;TYPE=INTERNET,WORK:A7@work.example\r\n"
         "ADR;TYPE=HOME:;;7 Main Street, Flat 2;Springfield;;10007;Land\r\nREV:2026-01-01T00:00:00Z\r\n"
         "END:VCARD\r\n",
         true},
        {"2.1 bare types, some repeated",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Ames;Ada\r\nTEL;CELL;VOICE:+1 555 0101\r\n"
         "TEL;WORK;TYPE=FAX:+1 555 0102\r\nTEL;WORK;VOICE;work;TYPE=FAX,Voice,fax:+1 555 0103\r\n"
         "TEL;TYPE=HOME,HOME;TYPE=home:+1 555 0104\r\nEMAIL;PREF;INTERNET:ada@example.org\r\nEND:VCARD\r\n",
         true},
        {"grouped labels without a photo",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Haddad;Noor;;;\r\nFN:Noor Haddad\r\nORG:Orchard Co.;\r\n"
         "item1.EMAIL;type=INTERNET;type=pref:noor@example.com\r\nItem1.X-ABLabel:_$!<Other>!$_\r\n"
         "item2.TEL;type=pref:+1 (212) 555-0100\r\nitem2.X-ABLabel:Work Fax\r\n"
         "item3.TEL:+1 555 0103\r\nitem3.X-ABLabel:\r\nEND:VCARD\r\n",
         true},
        {"4.0 with line feeds only, tel: URIs and PREF",
         "BEGIN:VCARD\nVERSION:4.0\nUID:urn:uuid:4fbe8971\nFN:Bj\xC3\xB6rn Ek\nN:Ek;Bj\xC3\xB6rn;;;\n"
         "TEL;VALUE=uri;TYPE=cell;PREF=1:tel:+46-70-555-0100\nemail;type=work:bjorn@example.se\n"
         "TEL;TYPE=B\xC3\xBCro:  +46 8 555 0101 \nEND:VCARD",
         true},
        {"values with semicolons and colons",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Odd;Name\r\nN::;Colon;;\r\nEMAIL:a:b@example.org;x\r\n"
         "ORG:;First\r\nTEL:\r\nEND:VCARD\r\n",
         true},
        {"quoted-printable", kPhone21, false},
        {"Latin-1 bytes", kLatin1Charset, false},
        {"a folded photo", kGroupedLabels30, false},
        {"quoted parameters", kCard40, false},
        {"escapes", kAddresses30, false},
        {"a quoted label with escapes", kAddress40, false},
        {"CHARSET", "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8:Ames;Ada\r\nEND:VCARD\r\n", false},
        {"a folded name", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada\r\n  Ames\r\nEND:VCARD\r\n", false},
        {"a blank line", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada\r\n\r\nTEL:1\r\nEND:VCARD\r\n", false},
        {"a mark before BEGIN",
         "\xEF\xBB\xBF"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada\r\nEND:VCARD\r\n",
         false},
        {"a card inside",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Ada\r\nAGENT:\r\nBEGIN:VCARD\r\nFN:Ben\r\n"
         "END:VCARD\r\nTEL:1\r\nEND:VCARD\r\n",
         false},
        {"a name the library will not take",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada\r\nX_NOTE:x\r\n"
         "END:VCARD\r\n",
         false},
        {"a tab", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada\tAmes\r\nEND:VCARD\r\n", false},
        {"an empty parameter", "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL;;TYPE=x:1\r\nEND:VCARD\r\n", false},
        {"no END", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The library's reading is the standard for both checks below, so the expected contents of
        // these cards need not be spelled out by hand.
        const auto library = vcard::readCardThroughLibrary(c.text);
        const auto plain = vcard::readPlainCard(c.text);
        // Whether the plain reader took the card is checked apart from what it read. Without this,
        // a reader that declined every card would pass, since readCard would then agree with the
        // library each time.
        EXPECT_EQ(plain.has_value(), c.plain);
        if (plain) EXPECT_EQ(plain, library);
        // This holds for both kinds of card: a plain one must come out the same by the short way,
        // and a declined one must really be handed on to the library.
        EXPECT_EQ(vcard::readCard(c.text), library);
    }
}

// The expected text is put together from the parts of ADR: box, extended address and street on
// lines of their own, then the town line, then the country. With a region the town line is
// "Millbrook, NY 12545", without one "Oslo 0150". In kAddress40 the LABEL parameter says "111 51
// Stockholm", but "Stockholm 111 51" is expected, so the parts are used and not the parameter's
// text. An address whose parts are all empty is left out, which is why the four ADR lines of
// kAddresses30 give three values.
TEST_F(VCardRealCardsTest, PostalAddressesAreReadWithTheirLabelsAsTheirWritersMeantThem) {
    const struct {
        const char* what;
        std::string bytes;
        Values addresses;
    } cases[] = {
        {"2.1, quoted-printable Latin-1", kPhone21,
         Values{{label("HOME"),
                 "Hauptstra\xC3\x9F"
                 "e 1\nM\xC3\xBCnchen 80331\nDeutschland"}}},
        {"3.0, grouped labels, a street of two lines, an empty address left out", kAddresses30,
         Values{{label("Home"), "12 Linden Row\nMillbrook, NY 12545\nUnited States"},
                {label("Boat"), "Pier 3\nOslo 0150\nNorway"},
                {label("WORK"), "Unit 7\nHarbour Estate\nPortsmouth PO1 2AB"}}},
        {"4.0, a box and an extended address", kAddress40,
         Values{{label("work"), "Box 12\nSuite 4\nDrottninggatan 1\nStockholm 111 51\nSweden"}}},
        {"a card without one", kCompany, Values{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        onlyFile("c", "card.vcf", c.bytes);
        VCardFolderAddressBook book(options());
        const auto people = book.allPeople();
        ASSERT_EQ(people.size(), 1u);
        EXPECT_EQ(people[0].postalAddresses, c.addresses);
    }
}

// Two files, one of three cards and one of two in UTF-16, are read by two address books one after
// the other. The record IDs the first one gave must be found again by the second.
TEST_F(VCardRealCardsTest, EveryCardOfAFileIsAPersonWithAnIdThatSurvivesARestart) {
    writeBytes(folder / "c" / "export.vcf", kExport);
    writeBytes(folder / "c" / "utf16.vcf", utf16(kOnlyFN + kCompany, true));
    std::map<std::string, std::int32_t> ids;
    {
        // The inner block ends the first address book before the second is made, so what the
        // second knows comes from what the first left behind and not from an object still in
        // memory.
        VCardFolderAddressBook book(options());
        for (const auto& person : book.allPeople()) ids[person.compositeName] = person.recordID;
    }
    // Three cards from the export and two from the UTF-16 file. The map is keyed by name, so two
    // people under one name would fall together and the count would be short.
    EXPECT_EQ(ids.size(), 5u);
    for (const char* name : {"Ada Ames", "Ben Baker", "Cy Cruz", "Mom", "Acme Plumbing"})
        EXPECT_TRUE(ids.count(name)) << name;
    VCardFolderAddressBook restarted(options());
    // Looking up an unknown name with [] adds it with 0, so a person who appears only after the
    // restart is compared with 0 and not passed over.
    for (const auto& person : restarted.allPeople()) EXPECT_EQ(ids[person.compositeName], person.recordID);
    // Cy Cruz is the card without a UID, so its ID cannot have been kept by UID. Looking up the
    // phone as well shows that the ID leads to the right card of the file and not just to some
    // card.
    ASSERT_TRUE(restarted.personWithRecordID(ids["Cy Cruz"]));
    EXPECT_EQ(restarted.personWithRecordID(ids["Cy Cruz"])->phoneNumbers,
              (Values{{std::nullopt, "555 0203"}}));
}

// The user changes one phone number on a person screen: that value changes,
// every other property of the card stays as it was, and so does every other
// card of the file.
TEST_F(VCardRealCardsTest, AnEditedPhoneIsTheOnlyChange) {
    // Built once and kept for the whole test, because making it means tens of thousands of
    // appends.
    const std::string photo = largePhotoCard();
    const struct {
        const char* what;
        std::string fileBytes;
        std::string person;
        // Set for the one case whose bytes have to be turned to UTF-16 and back when they are
        // compared; the cards themselves are compared as UTF-8 in either case.
        bool utf16File;
        // The card's bytes are in this character set (the vCard library
        // reads them right only once they are UTF-8).
        const char* charset = nullptr;
    } cases[] = {
        {"2.1 quoted-printable", kPhone21, "J\xC3\xBCrgen M\xC3\xBCller", false},
        {"3.0 grouped addresses", kAddresses30, "Hana Harbour", false},
        {"4.0 an address with its label", kAddress40, "Sven Dahl", false},
        {"2.1 Latin-1 bytes", kLatin1Charset, "J\xC3\xBCrgen M\xC3\xBCller", false, "ISO-8859-1"},
        {"Windows-1252 bytes", kWindows1252, "Fran\xC3\xA7ois Dupr\xC3\xA9", false, "WINDOWS-1252"},
        {"3.0 grouped labels", kGroupedLabels30, "Noor Haddad", false},
        {"4.0 URIs", kCard40, "Bj\xC3\xB6rn Ek", false},
        {"named only by FN", kOnlyFN, "Mom", false},
        {"a company", kCompany, "Acme Plumbing", false},
        {"a company without FN", kCompanyWithoutFN, "Globex", false},
        {"every part of a name", kFullName, "Mr. John 1 Doe Sr.", false},
        {"a 5 MiB photo", photo, "Petra Lens", false},
        {"the middle card of an export", kExport, "Ben Baker", false},
        {"the last card of an export, without a UID", kExport, "Cy Cruz", false},
        {"a card of a UTF-16 file", utf16(kCompany + kCard40 + kOnlyFN, true), "Bj\xC3\xB6rn Ek", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = onlyFile("c", "cards.vcf", c.fileBytes);
        // Taken from the fixture and not from the file on disk, so the comparison starts from
        // bytes the address book has had no chance to touch.
        const auto before = cardsIn(c.fileBytes);
        VCardFolderAddressBook book(options());
        const auto person = personNamed(book, c.person);
        ASSERT_TRUE(person);
        ASSERT_FALSE(person->phoneNumbers.empty());
        // The fields start as a copy of what was read and one phone is changed in them, as a
        // person screen would hand them back. A field that does not survive being read and written
        // again would show up below as a second difference.
        auto fields = fieldsOf(*person);
        // Kept before it is overwritten, for the check at the end that the old number is gone from
        // the file.
        const std::string oldNumber = fields.phoneNumbers[0].value;
        // The number is written with hyphens because one fixture holds tel: URIs, where blanks
        // would come back as hyphens. In this form it reads back as typed from every fixture.
        fields.phoneNumbers[0].value = "+1-555-0199";
        {
            auto w = book.updatePerson(person->recordID, fields);
            ASSERT_TRUE(w.ok()) << w.error().code << " " << w.error().description;
        }

        const auto after = cardsIn(readBytes(path));
        ASSERT_EQ(after.size(), before.size());
        // before.size() means that no changed card has been found yet, as no index can have that
        // value. The loop expects it to be still in place at each difference, which catches a
        // second changed card, and the assertion after the loop catches none at all.
        std::size_t edited = before.size();
        for (std::size_t k = 0; k < before.size(); ++k) {
            if (before[k] == after[k]) continue;
            EXPECT_EQ(edited, before.size()) << "a second card changed";
            edited = k;
        }
        ASSERT_LT(edited, before.size()) << "no card changed";
        // Parsed, the two differ in the one phone's value alone. A card in
        // another character set stays in it.
        const auto was = propertiesOf(before[edited], c.charset);
        const auto now = propertiesOf(after[edited], c.charset);
        // The loop below goes through both lists by the same index, so an added or lost property
        // has to stop the test here. Past this point a difference can only be a property that
        // changed in its place.
        ASSERT_EQ(was.size(), now.size()) << after[edited];
        int differing = 0;
        for (std::size_t i = 0; i < was.size(); ++i) {
            if (was[i] == now[i]) continue;
            ++differing;
            // Checking name, group and parameters separately leaves the value as the one thing
            // that may differ, and says in the failure which part went wrong.
            EXPECT_EQ(std::get<1>(now[i]), "TEL") << after[edited];
            EXPECT_EQ(std::get<0>(now[i]), std::get<0>(was[i]));
            EXPECT_EQ(std::get<2>(now[i]), std::get<2>(was[i])) << "the phone's parameters";
        }
        EXPECT_EQ(differing, 1) << after[edited];
        // The same record ID has to lead to the person after the edit, with the old composite
        // name. For cards without a UID, such as that of Cy Cruz, this shows that a changed phone
        // does not turn the card into someone else.
        const auto reread = book.personWithRecordID(person->recordID);
        ASSERT_TRUE(reread);
        EXPECT_EQ(reread->compositeName, c.person);
        EXPECT_EQ(reread->phoneNumbers, fields.phoneNumbers);
        EXPECT_EQ(reread->emailAddresses, person->emailAddresses);
        EXPECT_EQ(reread->postalAddresses, person->postalAddresses);
        // The file keeps every byte outside the edited card, in UTF-16 too.
        const std::string file = readBytes(path);
        // The card was compared as UTF-8, so for a UTF-16 file it is turned back to find it among
        // the file's bytes. utf16 puts a mark in front, two bytes that stand only at the start of
        // a file, and they are dropped before searching.
        const std::string card = c.utf16File ? utf16(before[edited], true).substr(2) : before[edited];
        const auto at = c.fileBytes.find(card);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(file.substr(0, at), c.fileBytes.substr(0, at));
        // The number of bytes after the edited card. The new number can be shorter or longer than
        // the old one, so what follows the card is measured from the end of each file and not by
        // one offset. For Ben Baker in kExport it covers the line end after his card, the blank
        // line and the whole card of Cy Cruz.
        const auto tail = c.fileBytes.size() - at - card.size();
        EXPECT_EQ(file.substr(file.size() - tail), c.fileBytes.substr(c.fileBytes.size() - tail));
        // A UTF-16 file is turned to text first, since the number as typed here would not be found
        // among its two-byte units.
        const auto text = c.utf16File ? utf16Text(file) : file;
        EXPECT_NE(text.find("+1-555-0199"), std::string::npos);
        EXPECT_EQ(text.find(oldNumber), std::string::npos);
    }
}

// The properties a card of a file has, as a pass reads the file (its
// first card, split and converted as every pass does it).
std::vector<Property> propertiesAsAPassReads(const std::string& fileBytes) {
    const auto file = vcard::cardsOfFile(fileBytes);
    // If a save breaks the file so that it no longer splits into exactly one card, the result is
    // empty and differences() reports the card's properties as lost. The text is passed on without
    // a charset because splitting has already converted it.
    if (file.cards.size() != 1) return {};
    return propertiesOf(file.cards[0].text);
}

// Gives the short form the expected lists are written in, such as TEL:555 9999 or N:Doe;Jane;;;.
// Group and parameters are left out, so a property that differs only in those shows the same text
// on both sides, once as gone and once as come.
std::string shortly(const Property& property) {
    std::string text = std::get<1>(property) + ":";
    for (std::size_t i = 0; i < std::get<3>(property).size(); ++i)
        text += (i > 0 ? ";" : "") + std::get<3>(property)[i];
    return text;
}

// What differs between two cards' properties, each side's in card order:
// all but a longest run that both hold in the same order.
std::pair<std::vector<std::string>, std::vector<std::string>> differences(const std::vector<Property>& was,
                                                                          const std::vector<Property>& now) {
    // common[i][j] is the length of the longest sequence of equal properties, in order but not
    // necessarily adjacent, between was from i on and now from j on. The extra row and column stay
    // 0 and stand for a side that is used up. The table is filled from the back because each entry
    // needs the ones after it.
    std::vector<std::vector<std::size_t>> common(was.size() + 1, std::vector<std::size_t>(now.size() + 1));
    for (std::size_t i = was.size(); i-- > 0;)
        for (std::size_t j = now.size(); j-- > 0;)
            common[i][j] =
                was[i] == now[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    std::vector<std::string> gone, come;
    std::size_t i = 0, j = 0;
    // Walks both lists from the front, stepping over what they share and taking the side whose
    // loss keeps the longer common rest. For N, TEL:1, NOTE against N, TEL:2, NOTE, N matches,
    // then dropping TEL:1 and dropping TEL:2 both leave 1. The tie goes to the old side, so TEL:1
    // is gone, then TEL:2 has come, and NOTE matches. A property that only moved is reported on
    // both sides.
    while (i < was.size() || j < now.size()) {
        if (i < was.size() && j < now.size() && was[i] == now[j]) {
            ++i, ++j;
        } else if (j == now.size() || (i < was.size() && common[i + 1][j] >= common[i][j + 1])) {
            // The order of the tests keeps the indexes in range: with now used up the loop
            // condition guarantees something is left in was, and the table is consulted only while
            // both sides still have entries.
            gone.push_back(shortly(was[i++]));
        } else {
            come.push_back(shortly(now[j++]));
        }
    }
    return {gone, come};
}

// Cards shaped as some writers shape them, edited: a value added, changed or
// removed, or the name changed. Saved, the card read back as a pass reads it
// differs from what it was in exactly what the user changed (every other
// property the same, in the same order), and holds the user's values; where
// that cannot be, nothing is written and the refusal says why without a
// word of the card's.
TEST_F(VCardRealCardsTest, EditsOfCardsShapedAsSomeWritersShapeThemChangeWhatTheUserChangedOrNothing) {
    using Edit = std::function<void(AddressBookPersonFields&)>;
    const Edit addEmail = [](auto& f) { f.emailAddresses.push_back({label("other"), "new@example.org"}); };
    // at() throws when the card was read without a phone, so a wrongly read card fails its case
    // here. The two removals below rely on there being a first value.
    const Edit changePhone = [](auto& f) { f.phoneNumbers.at(0).value = "555 9999"; };
    const Edit removePhone = [](auto& f) { f.phoneNumbers.erase(f.phoneNumbers.begin()); };
    const Edit removeEmail = [](auto& f) { f.emailAddresses.erase(f.emailAddresses.begin()); };
    // The = at the end of the note asks for the next line to be joined to it, and the next line is
    // END:VCARD. The edits must still find the end of the card there, and a line that is added
    // must come before it without running into the note.
    const std::string softBreakBeforeEnd =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Fair;Fay\r\nFN:Fay Fair\r\nTEL;CELL:555 1111\r\n"
        "NOTE;ENCODING=QUOTED-PRINTABLE:met at the fair=\r\nEND:VCARD\r\n";
    // One CR with no line feed stands between TEL and NOTE while the other lines end in CR LF.
    // Removing or changing the phone must stop at that CR; taking the line up to the next CR LF
    // would take the note with it.
    const std::string bareCR =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Cole;Cy;;;\r\nFN:Cy Cole\r\nTEL:555 1111\rNOTE:keep this note\r\n"
        "EMAIL:cy@example.org\r\nEND:VCARD\r\n";
    // TYPE=QUOTED-PRINTABLE names a type and not an encoding, so the = at the end of the address
    // is part of the value and NOTE is a property of its own. Removing the e-mail must take one
    // line and not two.
    const std::string typeNamedQuotedPrintable =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Cruz;Cy\r\nEMAIL;TYPE=QUOTED-PRINTABLE:cy@example.org=\r\n"
        "NOTE:keep this note\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:/9j/4AAQSkZJRg==\r\nTEL:555 "
        "2222\r\nEND:VCARD\r\n";
    // The reverse of the card above: here the bare word is an encoding, though in lower case, so
    // the = does join "second line" to the note. That line has no name or colon and must stay with
    // the note when its neighbours are edited.
    const std::string bareQuotedPrintable =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Dunn;Di\r\nNOTE;quoted-printable:first line=\r\nsecond line\r\n"
        "TEL:555 3333\r\nEMAIL:di@example.org\r\nEND:VCARD\r\n";
    // Greek in ISO-8859-7, named only on the e-mail's line: every other
    // line is read in it because of that one.
    const std::string greek =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Papas;Eleni\r\nEMAIL;CHARSET=ISO-8859-7:eleni@example.gr\r\n"
        "NOTE:\xE3\xE5\xE9\xDC \xF3\xEF\xF5\r\nTEL:555 4444\r\nEND:VCARD\r\n";
    // The inner card has its own N, FN and END. An editor that took the first END for the end of
    // the outer card, or the inner N for the person's, would damage it, so edits of this card are
    // expected to be refused.
    const std::string agent =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Boss;Bea\r\nFN:Bea Boss\r\nTEL:555 0301\r\nAGENT:\r\n"
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Aide;Al\r\nFN:Al Aide\r\nEND:VCARD\r\nEND:VCARD\r\n";
    // Both N lines carry ALTID=1 and are two forms of one name. A changed given name is expected
    // in the first N and in FN, while the Japanese form stays and so appears in neither list.
    const std::string alternateName =
        "BEGIN:VCARD\nVERSION:4.0\nN;ALTID=1;LANGUAGE=en:Yamada;Taro;;;\n"
        "N;ALTID=1;LANGUAGE=ja:\xE5\xB1\xB1\xE7\x94\xB0;\xE5\xA4\xAA\xE9\x83\x8E;;;\nFN:Taro Yamada\n"
        "TEL:555 5555\nEND:VCARD\n";
    // An old Mac's export: CRs alone end its lines.
    const std::string crAlone =
        "BEGIN:VCARD\rVERSION:3.0\rN:Mac;Mo;;;\rFN:Mo Mac\rTEL:555 6666\rNOTE:kept\rEND:VCARD\r";
    // A quoted-printable escape that takes the line end for its second byte:
    // the library reads the note on to the card's end.
    const std::string escapeTakesLineEnd =
        "BEGIN:VCARD\nVERSION:2.1\nN:Quinn;Quill\nTEL:555 7777\n"
        "NOTE;ENCODING=QUOTED-PRINTABLE:x=4\nEND:VCARD\n";
    // An old phone's name in quoted-printable Latin-1 that names no character
    // set.
    const std::string latin1WithoutCharset =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE:M=FCller;Jane\r\n"
        "TEL:555 8888\r\nEND:VCARD\r\n";
    // Lines the library reads otherwise than a card means them: it cannot be
    // edited, but what changes nothing is no edit.
    const std::string blankBeforeColon =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\nX-SPACE :v\r\n"
        "TEL:555 0100\r\nEND:VCARD\r\n";
    // Only this odd line has two groups, and the edits made here touch other lines, so they are
    // expected to go through. Compare the card above, where a blank before the colon makes a real
    // edit refused.
    const std::string twoGroups =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\na.b.X-DOTS:v\r\nTEL:555 0100\r\n"
        "END:VCARD\r\n";
    // Soft line breaks in a name and an address, which the library keeps in
    // the values it reads.
    const std::string softBreaksInValues =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE:M=C3=BCll=\r\ner;Jane;;;\r\n"
        "EMAIL;ENCODING=QUOTED-PRINTABLE:jane.doe@exa=\r\nmple.org\r\nTEL:555 0100\r\nEND:VCARD\r\n";
    // UTF-8 folded inside a character, as some writers fold at 75 bytes.
    const std::string foldedInsideACharacter =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Garc\xC3\r\n \xAD"
        "a;Luis;;;\r\nFN:Luis Garc\xC3\xAD"
        "a\r\nTEL:555 0100\r\nNOTE:Lu\xC3\r\n \xAD"
        "s, too\r\nEND:VCARD\r\n";
    // Windows-1252, its character set named on a head folded before its colon.
    const std::string headFoldedBeforeItsColon =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN;CHARSET=WINDOWS-1252\r\n :\xD8ster;J\xF6rg;;;\r\n"
        "FN:J\xF6rg \xD8ster\r\nTEL:555 0100\r\nEND:VCARD\r\n";
    // An agent's card after an AGENT of two groups.
    const std::string agentOfTwoGroups =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nTEL:555 0100\r\na.b.AGENT:\r\nBEGIN:VCARD\r\n"
        "VERSION:2.1\r\nN:Agent;Smith\r\nEND:VCARD\r\nEMAIL:j@x.org\r\nEND:VCARD\r\n";
    using Lines = std::vector<std::string>;
    // The lists hold whole properties in the form shortly() gives them. A changed given name on a
    // card with an FN costs two lines and brings two, since FN follows N; a card without an FN
    // gains one, as the Latin-1 case shows with one line gone and two come.
    const struct {
        const char* what;
        std::string card;
        Edit edit;
        // What the card loses and gains, in card order; nothing written when
        // `saved` is false.
        Lines gone, come;
        // With false the edit must be refused and the file left byte for byte. An edit that
        // changes nothing is a different thing: it succeeds with both lists empty, as in the case
        // of the blank before a colon.
        bool saved = true;
        // Bytes of the card the edit did not touch, as they were.
        std::string kept = {};
    } cases[] = {
        {"CRs alone end the lines: the phone changed",
         crAlone,
         changePhone,
         {"TEL:555 6666"},
         {"TEL:555 9999"}},
        {"CRs alone end the lines: an e-mail added", crAlone, addEmail, {}, {"EMAIL:new@example.org"}},
        {"an escape takes the line end: an e-mail added",
         escapeTakesLineEnd,
         addEmail,
         {},
         {"EMAIL:new@example.org"}},
        {"a Latin-1 name naming no character set: the name changed",
         latin1WithoutCharset,
         [](auto& f) { f.givenName = "Janet"; },
         {"N:M\xFCller;Jane"},
         {"FN:Janet M\xC3\xBCller", "N:M\xC3\xBCller;Janet;;;"}},
        {"a blank before a colon: nothing changed", blankBeforeColon, [](auto&) {}, {}, {}},
        {"a blank before a colon: the phone changed", blankBeforeColon, changePhone, {}, {}, false},
        {"a name of two groups: the phone changed",
         twoGroups,
         changePhone,
         {"TEL:555 0100"},
         {"TEL:555 9999"}},
        {"what was typed, with blanks and a line break at its ends: an e-mail added",
         twoGroups,
         [](auto& f) {
             // The expected line has the address without the blank before it or the blank and line
             // break after it. A line break written as typed would end the property early and
             // leave a stray line in the card.
             f.emailAddresses.push_back({label("other"), " new@example.org \n"});
         },
         {},
         {"EMAIL:new@example.org"}},
        {"soft line breaks in a name and an address: the name changed",
         softBreaksInValues,
         [](auto& f) { f.givenName = "Janet"; },
         {"N:M\xC3\xBCll=\r\ner;Jane;;;"},
         {"FN:Janet M\xC3\xBCller", "N:M\xC3\xBCller;Janet;;;"}},
        {"UTF-8 folded inside a character: the name changed",
         foldedInsideACharacter,
         [](auto& f) { f.givenName = "Ana"; },
         {"N:Garc\xC3\xAD"
          "a;Luis;;;",
          "FN:Luis Garc\xC3\xAD"
          "a"},
         {"N:Garc\xC3\xAD"
          "a;Ana;;;",
          "FN:Ana Garc\xC3\xAD"
          "a"},
         true,
         "NOTE:Lu\xC3\r\n \xAD"
         "s, too\r\n"},
        {"a head folded before its colon: the name changed",
         headFoldedBeforeItsColon,
         [](auto& f) { f.givenName = "Anna"; },
         {"N:\xC3\x98ster;J\xC3\xB6rg;;;", "FN:J\xC3\xB6rg \xC3\x98ster"},
         {"N:\xC3\x98ster;Anna;;;", "FN:Anna \xC3\x98ster"}},
        // A card that holds another is not edited: the vCard library reads
        // the other card's values as its own.
        {"an agent's card after an AGENT of two groups: the phone changed",
         agentOfTwoGroups,
         changePhone,
         {},
         {},
         false},
        {"a soft line break before END: an e-mail added",
         softBreakBeforeEnd,
         addEmail,
         {},
         {"EMAIL:new@example.org"}},
        {"a soft line break before END: the phone changed",
         softBreakBeforeEnd,
         changePhone,
         {"TEL:555 1111"},
         {"TEL:555 9999"}},
        {"a soft line break before END: the phone removed",
         softBreakBeforeEnd,
         removePhone,
         {"TEL:555 1111"},
         {}},
        {"a bare CR ends a line: the phone removed", bareCR, removePhone, {"TEL:555 1111"}, {}},
        {"a bare CR ends a line: the phone changed", bareCR, changePhone, {"TEL:555 1111"}, {"TEL:555 9999"}},
        {"a bare CR ends a line: an e-mail added", bareCR, addEmail, {}, {"EMAIL:new@example.org"}},
        {"a TYPE named QUOTED-PRINTABLE is a type: the e-mail removed",
         typeNamedQuotedPrintable,
         removeEmail,
         {"EMAIL:cy@example.org="},
         {}},
        {"a TYPE named QUOTED-PRINTABLE is a type: the phone changed",
         typeNamedQuotedPrintable,
         changePhone,
         {"TEL:555 2222"},
         {"TEL:555 9999"}},
        {"a bare quoted-printable in lower case runs on: the phone removed",
         bareQuotedPrintable,
         removePhone,
         {"TEL:555 3333"},
         {}},
        {"a bare quoted-printable in lower case runs on: an e-mail added",
         bareQuotedPrintable,
         addEmail,
         {},
         {"EMAIL:new@example.org"}},
        {"the only line naming the character set removed: refused", greek, removeEmail, {}, {}, false},
        {"the only line naming the character set kept: the phone changed",
         greek,
         changePhone,
         {"TEL:555 4444"},
         {"TEL:555 9999"}},
        {"the only line naming the character set kept: an e-mail added",
         greek,
         addEmail,
         {},
         {"EMAIL:new@example.org"}},
        {"an agent's card inside: the name changed",
         agent,
         [](auto& f) { f.givenName = "Beatrice"; },
         {},
         {},
         false},
        {"an agent's card inside: an e-mail added", agent, addEmail, {}, {}, false},
        {"an alternate name: the first changed",
         alternateName,
         [](auto& f) { f.givenName = "Tar\xC5\x8D"; },
         {"N:Yamada;Taro;;;", "FN:Taro Yamada"},
         {"N:Yamada;Tar\xC5\x8D;;;", "FN:Tar\xC5\x8D Yamada"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = onlyFile("c", "card.vcf", c.card);
        VCardFolderAddressBook book(options());
        const auto people = book.allPeople();
        ASSERT_EQ(people.size(), 1u);
        const auto& shown = people[0];
        auto fields = fieldsOf(shown);
        c.edit(fields);
        // Started after the card has been read, so that what is counted below comes from the edit
        // and not from the reading.
        pellam::test::LogCapture log;
        // The person as it was read goes in beside the new fields, which gives the update both
        // sides of what the user did.
        const auto written = book.updatePerson(shown.recordID, shown, fields);
        const std::string file = readBytes(path);
        // When the outcome is not the expected one, the message shows the written file after a
        // wrongful success and the error's description after a wrongful refusal. error() is asked
        // for only when there is one.
        EXPECT_EQ(written.ok(), c.saved) << (written.ok() ? file : written.error().description);
        // The checks below assume the expected outcome, so a case that came out otherwise is left
        // after its one failure and the next case goes on.
        if (written.ok() != c.saved) continue;
        if (!c.saved) {
            EXPECT_EQ(written.error().code, kAddressBookEditRefused) << written.error().description;
            EXPECT_EQ(file, c.card) << "nothing written";
            // A refusal has to be logged once, neither silently dropped nor repeated. The words
            // looked for next are pieces of the refused cards; "555" is in the phone numbers of
            // all of them and in the new number of the phone edits, so neither old nor typed
            // numbers may reach the log.
            EXPECT_EQ(log.countContaining("was refused"), 1u) << log.text();
            for (const char* secret : {"Eleni", "Papas", "eleni@", "555"})
                EXPECT_EQ(log.countContaining(secret), 0u) << secret;
            continue;
        }
        // Both sides go through the same splitting and conversion, so a card kept in its own
        // character set is compared as text. A letter that changed only in its bytes on disk does
        // not count as a difference.
        const auto [gone, come] = differences(propertiesAsAPassReads(c.card), propertiesAsAPassReads(file));
        // The parsed lists cannot show that an untouched line was folded anew or re-encoded, so
        // the raw bytes are looked for as well. In the case folded inside a character, the note
        // must still be broken between C3 and AD.
        EXPECT_NE(file.find(c.kept), std::string::npos) << file;
        EXPECT_EQ(gone, c.gone) << file;
        EXPECT_EQ(come, c.come) << file;
        const auto reread = book.personWithRecordID(shown.recordID);
        ASSERT_TRUE(reread);
        // What was typed, as a card gives it back: without blanks at its ends.
        for (auto* values : {&fields.phoneNumbers, &fields.emailAddresses})
            for (auto& value : *values)
                value.value = value.value.substr(0, value.value.find_last_not_of(" \n") + 1)
                                  .substr(value.value.find_first_not_of(' '));
        EXPECT_EQ(reread->givenName, fields.givenName);
        EXPECT_EQ(reread->familyName, fields.familyName);
        EXPECT_EQ(reread->phoneNumbers, fields.phoneNumbers);
        EXPECT_EQ(reread->emailAddresses, fields.emailAddresses);
        // reread came from the address book that made the edit and could reflect what it holds in
        // memory. A second one reads the same folder anew, and the whole person must be equal, ID
        // included.
        VCardFolderAddressBook restarted(options());
        ASSERT_EQ(restarted.allPeople().size(), 1u);
        EXPECT_EQ(restarted.allPeople()[0], *reread) << "as the next pass reads it";
    }
}

// What the user changes is written as the card's own version writes it.
TEST_F(VCardRealCardsTest, ChangedNamesAndValuesAreWrittenAsTheCardsVersionWritesThem) {
    // present and absent are pieces of raw file text, not parsed values, since the subject here is
    // how a value is spelled: escaping, the order of parameters, line ends and character set
    // marks. A piece that spans a line end also pins down where a line stands, for example an
    // added TEL right after the last one.
    const struct {
        const char* what;
        std::string card;
        std::string given, family;
        Values phones, emails;
        std::vector<std::string> present, absent;
        // The phones as the card gives them back, where not as typed.
        std::optional<Values> phonesReadBack = std::nullopt;
    } cases[] = {
        {"a new given name: FN from every part of N, lists kept",
         kFullName,
         "Jon",
         "Doe",
         Values{{label("HOME"), "555 0133"}},
         Values{},
         {"N:Doe;Jon;1;Mr.;Sr.\r\n", "FN:Mr. Jon 1 Doe Sr.\r\n", "TEL;TYPE=HOME:555 0133\r\n"},
         {"John"}},
        {"4.0: URIs and lists untouched, a changed name escaped",
         kCard40,
         "Bj\xC3\xB6rn, Jr",
         "Ek",
         Values{{label("voice,cell"), "+46-70-555-0100"}, {label("work"), "+46-8-555-0101;ext=12"}},
         Values{{label("work"), "bjorn@example.se"}},
         {"N:Ek;Bj\xC3\xB6rn\\, Jr;Erik,Olof;;\n", "FN:Bj\xC3\xB6rn\\, Jr Erik Olof Ek\n",
          "PHOTO:data:image/jpeg;base64,/9j/4AAQSkZJRg==\n", "GEO:geo:59.3293,18.0686\n",
          "TEL;VALUE=uri;TYPE=\"voice,cell\";PREF=1:tel:+46-70-555-0100\n", "VERSION:4.0\n"},
         {"\r\n"}},
        {"a name given to a card named only by FN",
         kOnlyFN,
         "Anna",
         "Berg",
         Values{{label("CELL"), "555 0100"}},
         Values{},
         {"N:Berg;Anna;;;\r\n", "FN:Anna Berg\r\n"},
         {"Mom"}},
        {"2.1: a changed name in UTF-8, marked so",
         kPhone21,
         "J\xC3\xB6rg",
         "M\xC3\xBCller",
         Values{{label("CELL,VOICE"), "+49 170 1234567"}, {label("WORK,FAX"), "+49 30 1234"}},
         Values{{std::nullopt, "juergen@example.de"}},
         {"N;CHARSET=UTF-8:M\xC3\xBCller;J\xC3\xB6rg;;;\r\n",
          "FN;CHARSET=UTF-8:J\xC3\xB6rg M\xC3\xBCller\r\n", "TEL;CELL;VOICE:+49 170 1234567\r\n",
          "NOTE;ENCODING=QUOTED-PRINTABLE:Erste Zeile=0D=0A=\r\nZweite"},
         {}},
        {"a removed grouped value takes its label; an added one gets types, unquoted",
         kGroupedLabels30,
         "Noor",
         "Haddad",
         Values{{label("CELL,VOICE"), "+1 (212) 555-0101"}, {label("other"), "555 0155"}},
         Values{{label("Other"), "noor@example.com"}, {label("HOME"), "j@home.example"}},
         {"TEL;type=CELL;type=VOICE:+1 (212) 555-0101\r\nTEL;TYPE=other:555 0155\r\n",
          "item1.X-ABLabel:_$!<Other>!$_\r\nEMAIL;TYPE=HOME:j@home.example\r\n", "item3.X-ABLabel"},
         {"Work Fax", "item2", "555-0100"}},
        {"a value without a label stays without one",
         kCompanyWithoutFN,
         "",
         "",
         Values{{std::nullopt, "555 0122"}, {label("CELL,VOICE"), "555 0166"}},
         Values{},
         {"TEL:555 0122\r\nTEL;TYPE=CELL,VOICE:555 0166\r\n"},
         {"TYPE=other", "\"CELL"}},
        {"a 4.0 tel: URI typed over stays one, blanks as its separator",
         kCard40,
         "Bj\xC3\xB6rn",
         "Ek",
         Values{{label("voice,cell"), "+46 70 555 0199"}, {label("work"), "+46-8-555-0101;ext=12"}},
         Values{{label("work"), "bjorn@example.se"}},
         {"TEL;VALUE=uri;TYPE=\"voice,cell\";PREF=1:tel:+46-70-555-0199\n"},
         {"+46 70"},
         Values{{label("voice,cell"), "+46-70-555-0199"}, {label("work"), "+46-8-555-0101;ext=12"}}},
        {"a line break typed into a number over a tel: URI is where it is split, as a blank is",
         kCard40,
         "Bj\xC3\xB6rn",
         "Ek",
         Values{{label("voice,cell"), "+46 70\n555\t0199"}, {label("work"), "+46-8-555-0101;ext=12"}},
         Values{{label("work"), "bjorn@example.se"}},
         {"TEL;VALUE=uri;TYPE=\"voice,cell\";PREF=1:tel:+46-70-555-0199\n"},
         {"%0A"},
         Values{{label("voice,cell"), "+46-70-555-0199"}, {label("work"), "+46-8-555-0101;ext=12"}}},
        {"a number with what a URI cannot hold typed over a tel: URI reads back as typed",
         kCard40,
         "Bj\xC3\xB6rn",
         "Ek",
         Values{{label("voice,cell"), "+46-70-555-0199,,12#"}, {label("work"), "+46-8-555-0101;ext=12"}},
         Values{{label("work"), "bjorn@example.se"}},
         {"TEL;VALUE=uri;TYPE=\"voice,cell\";PREF=1:tel:+46-70-555-0199%2C%2C12#\n"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = onlyFile("c", "card.vcf", c.card);
        VCardFolderAddressBook book(options());
        const auto people = book.allPeople();
        ASSERT_EQ(people.size(), 1u);
        // The fields replace the person's lists as a whole, so a case has to repeat the values it
        // wants kept. The grouped case leaves out the Work Fax number, and that is what removes it
        // together with its label.
        ASSERT_TRUE(book.updatePerson(people[0].recordID, {c.given, c.family, c.phones, c.emails}).ok());
        const std::string text = readBytes(path);
        for (const auto& line : c.present)
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        // Absent pieces catch what a parsed comparison would miss: a CR LF in a card that used
        // line feeds alone, the label of a removed value, or a default type added to a value that
        // had none.
        for (const auto& gone : c.absent)
            EXPECT_EQ(text.find(gone), std::string::npos) << gone << "\n" << text;
        const auto reread = book.personWithRecordID(people[0].recordID);
        ASSERT_TRUE(reread);
        EXPECT_EQ(reread->givenName, c.given);
        EXPECT_EQ(reread->familyName, c.family);
        // A tel: URI cannot hold blanks, so "+46 70 555 0199" is stored with hyphens and comes
        // back as "+46-70-555-0199"; such cases give the expected form separately. Commas need no
        // such entry: they are written as %2C and come back as typed.
        EXPECT_EQ(reread->phoneNumbers, c.phonesReadBack.value_or(c.phones));
        EXPECT_EQ(reread->emailAddresses, c.emails);
    }
}

// The file holds three cards and one of them is edited, so a half-finished write could cost the
// other two as well. Both the file and what the address book goes on to show must stay as before.
TEST_F(VCardRealCardsTest, AWriteThatFailsLeavesTheWholeFileAsItWas) {
    const fs::path path = folder / "c" / "export.vcf";
    writeBytes(path, kExport);
    VCardFolderAddressBook book(options());
    const auto person = personNamed(book, "Ada Ames");
    ASSERT_TRUE(person);
    // The hook is asked at each step of a file operation and returns an errno value, 0 meaning go
    // on. The earlier steps succeed and Rename alone fails as if the disk were full, so the
    // failure comes as late as the new contents being ready to take the file's place.
    setFileFaultHook([](FileStep step, const fs::path&) { return step == FileStep::Rename ? ENOSPC : 0; });
    // The empty third field removes Ada's phone. It is a real change, so the update cannot succeed
    // by finding nothing to write.
    const auto written = book.updatePerson(person->recordID, {"Ada", "Ames", {}, person->emailAddresses});
    // The hook is set outside the address book and would go on failing renames in whatever runs
    // next. It is cleared before the first check, so that no failing check can leave it in place.
    setFileFaultHook({});
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(readBytes(path), kExport);
    // The address book must not show the edit it could not save: the phone that was to be removed
    // is still listed.
    EXPECT_EQ(book.personWithRecordID(person->recordID)->phoneNumbers, person->phoneNumbers);
}

}  // namespace
}  // namespace pellam::device::test
