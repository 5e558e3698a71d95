// The address book while other programs hold the same cards: a sync tool
// that rewrites a card while its person screen is open, an export without
// UIDs that another program changes between the load and the edit, a file
// written while an edit is being written, a card reached through a link,
// cards in another character set, damaged files. An edit lands on the person
// shown and applies what the user changed to the card as it is then; what
// it cannot apply so is refused, never written over another's change.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/device/CardFileTestSupport.h"
#include "platform/device/VCardFolderAddressBook.h"
#include "platform/device/VCardText.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PersonNameOrder.h"
#include "support/TempHome.h"

#include <libebook-contacts/libebook-contacts.h>

namespace pellam::device::test {
namespace {

namespace fs = std::filesystem;
std::string card30(const std::string& uid, const std::string& family, const std::string& given,
                   const std::string& rest) {
    std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Example Sync//EN\r\n";
    if (!uid.empty()) card += "UID:" + uid + "\r\n";
    return card + "N:" + family + ";" + given + ";;;\r\nFN:" + given + " " + family + "\r\n" + rest +
           "END:VCARD\r\n";
}

// Ada as a sync tool keeps her, and as it rewrites her while her screen is
// open: a new family name, a work phone, another e-mail address, a new REV.
const std::string kAda = card30("ada-1", "Ames", "Ada",
                                "TEL;TYPE=CELL:+44 7700 900001\r\nEMAIL;TYPE=HOME:ada@example.org\r\n"
                                "REV:2026-01-01T00:00:00Z\r\n");
const std::string kAdaSynced =
    card30("ada-1", "Ames-Lee", "Ada",
           "REV:2026-02-02T00:00:00Z\r\nTEL;TYPE=CELL:+44 7700 900001\r\nTEL;TYPE=WORK:+44 20 7946 0001\r\n"
           "EMAIL;TYPE=HOME:ada@ames-lee.example\r\n");

std::string ben(const std::string& phone = "555 0202") {
    return card30("", "Baker", "Ben", "TEL;TYPE=HOME:" + phone + "\r\n");
}
const std::string kAdaNoUid = card30("", "Ames", "Ada", "TEL;TYPE=CELL:555 0201\r\n");
const std::string kCyNoUid = card30("", "Cruz", "Cy", "TEL:555 0203\r\nNOTE:no UID\\, and a comma\r\n");
const std::string kDanNoUid = card30("", "Dunn", "Dan", "TEL:555 0204\r\n");

// The text of each card of a file, in file order.
std::vector<std::string> cardsOf(const std::string& bytes) {
    std::vector<std::string> cards;
    const auto file = vcard::cardsOfFile(bytes);
    for (std::size_t k = 0; k < file.cards.size(); ++k) cards.emplace_back(vcard::cardSource(file, k));
    return cards;
}

class VCardOutsideChangesTest : public CardFolderTest {
  protected:
    void TearDown() override {
        setFileFaultHook({});
        CardFolderTest::TearDown();
    }

    // No pass of its own meanwhile unless a test waits for one: what an edit
    // finds is what the file holds, not what a pass saw.
    VCardFolderAddressBook::Options options(
        std::chrono::milliseconds quiet = std::chrono::seconds(30)) const {
        return CardFolderTest::options(quiet);
    }
};

// A sync tool rewrites a card while its screen is open; the user's save
// then writes what the user changed and keeps what the sync tool changed,
// or, where both changed the same value, writes nothing and says so.
TEST_F(VCardOutsideChangesTest, AnEditAppliesWhatTheUserChangedToTheCardAsAnotherProgramLeftIt) {
    const auto adaWithCell = [](const std::string& family, const std::string& cell) {
        return card30(
            "ada-1", family, "Ada",
            "TEL;TYPE=CELL:" + cell + "\r\nEMAIL;TYPE=HOME:ada@example.org\r\nREV:2026-02-02T00:00:00Z\r\n");
    };
    const struct {
        const char* what;
        std::string outside;
        std::function<void(AddressBookPersonFields&)> edit;
        bool written;
        std::string name;
        Values phones, emails;
    } cases[] = {
        {"renamed, a work phone added and the e-mail changed elsewhere; the user changed the mobile",
         kAdaSynced, [](auto& f) { f.phoneNumbers[0].value = "+44 7700 900099"; }, true, "Ada Ames-Lee",
         Values{{label("CELL"), "+44 7700 900099"}, {label("WORK"), "+44 20 7946 0001"}},
         Values{{label("HOME"), "ada@ames-lee.example"}}},
        {"the user renamed her and added an address; elsewhere only the mobile changed",
         adaWithCell("Ames", "+44 7700 900002"),
         [](auto& f) {
             f.familyName = "Ames-Park";
             f.emailAddresses.push_back({label("other"), "ada@park.example"});
         },
         true, "Ada Ames-Park", Values{{label("CELL"), "+44 7700 900002"}},
         Values{{label("HOME"), "ada@example.org"}, {label("other"), "ada@park.example"}}},
        {"the mobile changed elsewhere too", adaWithCell("Ames", "+44 7700 900002"),
         [](auto& f) { f.phoneNumbers[0].value = "+44 7700 900099"; }, false, "Ada Ames",
         Values{{label("CELL"), "+44 7700 900002"}}, Values{{label("HOME"), "ada@example.org"}}},
        {"renamed elsewhere, and by the user otherwise", adaWithCell("Ames-Lee", "+44 7700 900001"),
         [](auto& f) { f.familyName = "Ames-Park"; }, false, "Ada Ames-Lee",
         Values{{label("CELL"), "+44 7700 900001"}}, Values{{label("HOME"), "ada@example.org"}}},
        {"the same number typed here and elsewhere", adaWithCell("Ames", "+44 7700 900099"),
         [](auto& f) { f.phoneNumbers[0].value = "+44 7700 900099"; }, true, "Ada Ames",
         Values{{label("CELL"), "+44 7700 900099"}}, Values{{label("HOME"), "ada@example.org"}}},
        {"a number the user removed was changed elsewhere: it stays", adaWithCell("Ames", "+44 7700 900002"),
         [](auto& f) { f.phoneNumbers.clear(); }, true, "Ada Ames",
         Values{{label("CELL"), "+44 7700 900002"}}, Values{{label("HOME"), "ada@example.org"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = onlyFile("sync", "ada-1.vcf", kAda);
        VCardFolderAddressBook book(options());
        const auto shown = named(book.allPeople(), "Ada Ames");
        ASSERT_TRUE(shown);
        writeBytes(path, c.outside);
        auto fields = fieldsOf(*shown);
        c.edit(fields);
        const auto written = book.updatePerson(shown->recordID, *shown, fields);
        ASSERT_EQ(written.ok(), c.written) << (written.ok() ? "" : written.error().description);
        if (!c.written) {
            EXPECT_EQ(written.error().code, kAddressBookChangedElsewhere);
            EXPECT_EQ(readBytes(path), c.outside) << "nothing written";
        }
        // What the book gives now is the card as it is, written or not.
        for (const auto& person :
             {book.personWithRecordID(shown->recordID), named(book.allPeople(), c.name)}) {
            ASSERT_TRUE(person);
            EXPECT_EQ(person->compositeName, c.name);
            EXPECT_EQ(person->phoneNumbers, c.phones);
            EXPECT_EQ(person->emailAddresses, c.emails);
        }
        if (c.written) {
            EXPECT_NE(readBytes(path).find("REV:2026-02-02T00:00:00Z"), std::string::npos)
                << "the sync's line kept";
        }
    }
}

// An export without UIDs that another program changed between the load and
// the edit: the edit lands on the person shown, every other card keeps its
// bytes, and after a pass every record id is still its person's.
TEST_F(VCardOutsideChangesTest, AnEditOfAnExportWithoutUidsLandsOnThePersonShownAndIdsStayWithTheirPeople) {
    const std::string loaded = kAdaNoUid + ben() + kCyNoUid;
    const struct {
        const char* what;
        std::string outside;
        bool written;
    } cases[] = {
        {"the first card deleted", ben() + kCyNoUid, true},
        {"a card inserted above", kDanNoUid + kAdaNoUid + ben() + kCyNoUid, true},
        {"re-sorted", kCyNoUid + ben() + kAdaNoUid, true},
        {"Ben's own card changed", kAdaNoUid + ben("555 0299") + kCyNoUid, false},
        {"Ben's card doubled and moved", kAdaNoUid + kCyNoUid + ben() + ben(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::remove(VCardFolderAddressBook::defaultRecordIDMapFile());
        const fs::path path = folder / "export" / "contacts.vcf";
        writeBytes(path, loaded);
        VCardFolderAddressBook book(options());
        std::map<std::string, std::int32_t> ids;
        for (const auto& person : book.allPeople()) ids[person.compositeName] = person.recordID;
        ASSERT_EQ(ids.size(), 3u);
        const auto shown = book.personWithRecordID(ids["Ben Baker"]);
        ASSERT_TRUE(shown);

        writeBytes(path, c.outside);
        auto fields = fieldsOf(*shown);
        fields.phoneNumbers[0].value = "555 0222";
        const auto written = book.updatePerson(shown->recordID, *shown, fields);
        ASSERT_EQ(written.ok(), c.written);
        const auto before = cardsOf(c.outside);
        const auto after = cardsOf(readBytes(path));
        if (!c.written) {
            EXPECT_EQ(written.error().code, kAddressBookChangedElsewhere);
            EXPECT_EQ(readBytes(path), c.outside);
            continue;
        }
        ASSERT_EQ(after.size(), before.size()) << "a card lost";
        for (std::size_t k = 0; k < before.size(); ++k) {
            if (before[k] == ben())
                EXPECT_EQ(after[k], ben("555 0222"));
            else
                EXPECT_EQ(after[k], before[k]) << "another person's card changed";
        }
        // A pass reads the file anew: each id is still its person's, a gone
        // person's id is nobody's, a new person's is new.
        std::map<std::string, std::int32_t> now;
        for (const auto& person : book.allPeople()) now[person.compositeName] = person.recordID;
        for (const auto& [name, id] : now) {
            if (ids.count(name))
                EXPECT_EQ(id, ids[name]) << name;
            else
                for (const auto& [was, old] : ids) EXPECT_NE(id, old) << name << " took " << was << "'s id";
        }
        EXPECT_EQ(book.personWithRecordID(ids["Ben Baker"])->phoneNumbers,
                  (Values{{label("HOME"), "555 0222"}}));
        if (!now.count("Ada Ames")) EXPECT_FALSE(book.personWithRecordID(ids["Ada Ames"]));
    }
}

// A desktop address book's export of 10,000 people without UIDs, one with a
// camera's 5 MiB photo; another program adds a person at the top before the
// user changes the photo's owner's phone: that line of that card changes,
// every other byte of the file stays.
TEST_F(VCardOutsideChangesTest, AnExportOfTenThousandWithAPhotoIsEditedWhereTheUserEditedIt) {
    constexpr int kCards = 10000;
    constexpr int kPhotoCard = 5000;
    std::string photo = "PHOTO;ENCODING=b;TYPE=JPEG:";
    const std::string chunk(72, 'Q');
    for (std::size_t written = 0; written < 5u * 1024 * 1024; written += chunk.size())
        photo += "\r\n " + chunk;
    photo += "\r\n";
    std::string everyone;
    for (int i = 0; i < kCards; ++i)
        everyone += card30(
            "", "Card", "Person " + std::to_string(i),
            "TEL;TYPE=CELL:555 " + std::to_string(10000 + i) + "\r\n" + (i == kPhotoCard ? photo : ""));
    const fs::path path = folder / "export" / "everyone.vcf";
    writeBytes(path, everyone);
    VCardFolderAddressBook book(options());
    const auto shown = named(book.allPeople(), "Person 5000 Card");
    ASSERT_TRUE(shown);
    const std::string outside = kDanNoUid + everyone;
    writeBytes(path, outside);
    auto fields = fieldsOf(*shown);
    fields.phoneNumbers[0].value = "555 0999";
    ASSERT_TRUE(book.updatePerson(shown->recordID, *shown, fields).ok());
    const std::string file = readBytes(path);
    const std::string was = "TEL;TYPE=CELL:555 15000\r\n", now = "TEL;TYPE=CELL:555 0999\r\n";
    const auto at = outside.find(was);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(file.size(), outside.size() - was.size() + now.size());
    EXPECT_EQ(file.compare(0, at, outside, 0, at), 0);
    EXPECT_EQ(file.compare(at, now.size(), now), 0);
    EXPECT_EQ(file.compare(at + now.size(), std::string::npos, outside, at + was.size(), std::string::npos),
              0);
}

// The main thread answers from the last pass and never reads a card: an
// outside change is read on the address book's queue, and the observers hear
// once the new card is what a look-up gives.
TEST_F(VCardOutsideChangesTest, LookUpsAnswerFromTheLastPassAndTheObserversHearOnceTheChangeIsRead) {
    const fs::path path = folder / "sync" / "ada-1.vcf";
    writeBytes(path, kAda);
    VCardFolderAddressBook book(options(std::chrono::milliseconds(300)));
    std::int32_t id = 0;
    {
        // Before any pass the main thread gets nobody and hears when the
        // first is done.
        int heard = 0;
        const auto token = book.addChangeObserver([&] { ++heard; });
        EXPECT_FALSE(book.personWithRecordID(1));
        ASSERT_TRUE(drainUntil([&] { return heard > 0; }));
        book.removeChangeObserver(token);
        const auto people = book.allPeople();
        ASSERT_EQ(people.size(), 1u);
        id = people[0].recordID;
        EXPECT_TRUE(book.personWithRecordID(id));
    }
    std::vector<std::string> heardNames;
    book.addChangeObserver([&] { heardNames.push_back(book.personWithRecordID(id)->compositeName); });
    writeBytes(path, kAdaSynced);
    EXPECT_EQ(book.personWithRecordID(id)->compositeName, "Ada Ames") << "read on the main thread";
    ASSERT_TRUE(drainUntil([&] { return !heardNames.empty(); }));
    EXPECT_EQ(heardNames.front(), "Ada Ames-Lee");
}

// An edited card in an 8-bit character set stays in it where every
// character fits; where one does not, the changed line says it is UTF-8
// (2.1), or the whole card becomes UTF-8 (3.0). Other programs then read
// each line right; the lines not changed keep their bytes.
TEST_F(VCardOutsideChangesTest, AChangedCardIsWrittenInTheCharacterSetItCameIn) {
    const std::string latin1 =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:M\xFCller;J\xFCrgen\r\nFN:J\xFC"
        "rgen M\xFCller\r\nNOTE:Gr\xFC\xDF"
        "e\r\nTEL;HOME:+49 89 555\r\nEND:VCARD\r\n";
    const std::string latin1Named =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1:M\xFCller;J\xFCrgen\r\n"
        "FN;CHARSET=ISO-8859-1:J\xFCrgen M\xFCller\r\nTEL;HOME:+49 89 555\r\nEND:VCARD\r\n";
    const std::string windows30 =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Dupr\xE9;Fran\xE7ois;;;\r\nFN:Fran\xE7ois Dupr\xE9\r\n"
        "NOTE:owes me 5\x80\r\nTEL;TYPE=work:+33 1 55 55 55 55\r\nEND:VCARD\r\n";
    const struct {
        const char* what;
        std::string card;
        std::string given;
        std::vector<std::string> lines;  // as the file holds them now
        bool othersKept;
    } cases[] = {
        {"2.1 Latin-1 without CHARSET, a name that fits",
         latin1,
         "J\xC3\xB6rg",
         {"N:M\xFCller;J\xF6rg;;;\r\n", "FN:J\xF6rg M\xFCller\r\n",
          "NOTE:Gr\xFC\xDF"
          "e\r\n"},
         true},
        {"2.1 Latin-1 without CHARSET, a name that does not fit",
         latin1,
         "\xC5\x81ukasz",
         {"N;CHARSET=UTF-8:M\xC3\xBCller;\xC5\x81ukasz;;;\r\n",
          "FN;CHARSET=UTF-8:\xC5\x81ukasz M\xC3\xBCller\r\n",
          "NOTE:Gr\xFC\xDF"
          "e\r\n"},
         true},
        {"2.1 Latin-1 with CHARSET",
         latin1Named,
         "J\xC3\xB6rg",
         {"N;CHARSET=ISO-8859-1:M\xFCller;J\xF6rg;;;\r\n", "FN;CHARSET=ISO-8859-1:J\xF6rg M\xFCller\r\n"},
         true},
        {"3.0 Windows-1252, a name that fits",
         windows30,
         "Fran\xC3\xA7oise",
         {"N:Dupr\xE9;Fran\xE7oise;;;\r\n", "NOTE:owes me 5\x80\r\n"},
         true},
        {"3.0 Windows-1252, a name that does not fit: the card in UTF-8",
         windows30,
         "Zo\xC3\xAB \xC5\x81\x6F\xC5\x9B",
         {"N:Dupr\xC3\xA9;Zo\xC3\xAB \xC5\x81o\xC5\x9B;;;\r\n", "NOTE:owes me 5\xE2\x82\xAC\r\n"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = onlyFile("c", "card.vcf", c.card);
        VCardFolderAddressBook book(options());
        const auto people = book.allPeople();
        ASSERT_EQ(people.size(), 1u);
        auto fields = fieldsOf(people[0]);
        fields.givenName = c.given;
        ASSERT_TRUE(book.updatePerson(people[0].recordID, people[0], fields).ok());
        const std::string bytes = readBytes(path);
        for (const auto& line : c.lines)
            EXPECT_NE(bytes.find(line), std::string::npos) << line << "\n" << bytes;
        if (c.othersKept) EXPECT_NE(bytes.find("TEL;"), std::string::npos);
        EXPECT_EQ(book.allPeople().front().givenName, c.given);
    }
}

// A 3.0 or 4.0 name whose line says how it is encoded keeps every part the
// user does not edit, lists included, when a name is changed.
TEST_F(VCardOutsideChangesTest, ANameThatSaysHowItIsEncodedKeepsItsOtherPartsOnANameEdit) {
    const struct {
        const char* what;
        std::string nLine;
        const char* version;
    } cases[] = {
        {"3.0 with CHARSET", "N;CHARSET=UTF-8:Ek;Bj\xC3\xB6rn;Erik,Olof;Dr.;\r\n", "3.0"},
        {"4.0 with CHARSET", "N;CHARSET=UTF-8:Ek;Bj\xC3\xB6rn;Erik,Olof;Dr.;\r\n", "4.0"},
        {"2.1 in quoted-printable",
         "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Ek;Bj=C3=B6rn;Erik Olof;Dr.;\r\n", "2.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = onlyFile("c", "card.vcf",
                                       std::string("BEGIN:VCARD\r\nVERSION:") + c.version + "\r\n" + c.nLine +
                                           "FN:Bj\xC3\xB6rn Ek\r\nTEL:555 0100\r\nEND:VCARD\r\n");
        VCardFolderAddressBook book(options());
        const auto people = book.allPeople();
        ASSERT_EQ(people.size(), 1u);
        auto fields = fieldsOf(people[0]);
        fields.givenName = "Bo";
        ASSERT_TRUE(book.updatePerson(people[0].recordID, people[0], fields).ok());
        EVCard* card = e_vcard_new_from_string(readBytes(path).c_str());
        std::vector<std::string> parts;
        if (auto* n = e_vcard_get_attribute(card, "N"))
            for (GList* v = e_vcard_attribute_get_values(n); v; v = v->next)
                parts.emplace_back(static_cast<const char*>(v->data));
        g_object_unref(card);
        const bool v21 = std::string(c.version) == "2.1";
        const std::string middle = v21 ? "Erik Olof" : "Erik,Olof";
        EXPECT_EQ(parts, (std::vector<std::string>{"Ek", "Bo", middle, "Dr.", ""})) << readBytes(path);
        EXPECT_NE(readBytes(path).find("N:Ek;Bo;" + middle + ";Dr.;\r\n"), std::string::npos)
            << readBytes(path);
        EXPECT_EQ(book.personWithRecordID(people[0].recordID)->compositeName, "Dr. Bo Erik Olof Ek");
    }
}

// A damaged file costs only what is damaged: a bad unit in a UTF-16 file is
// one character, a card that never ends is that card alone. An edit of such
// a file keeps it UTF-16 and every byte outside the card it changes.
TEST_F(VCardOutsideChangesTest, DamagedFilesLoseOnlyWhatIsDamaged) {
    // Ben's note holds a snowman (U+2603, 03 26 in UTF-16 LE), made a high
    // surrogate with no low one after it.
    const std::string utf16File =
        utf16(kAdaNoUid + card30("", "Baker", "Ben", "NOTE:\xE2\x98\x83\r\n") + kCyNoUid, true);
    std::string withBadUnit = utf16File;
    withBadUnit.replace(withBadUnit.find("\x03\x26"), 2, std::string("\x00\xD8", 2));
    const std::string agent =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Boss;Bea\r\nFN:Bea Boss\r\nAGENT:\r\n"
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Aide;Al\r\nFN:Al Aide\r\nEND:VCARD\r\n"
        "TEL:555 0300\r\nEND:VCARD\r\n";
    const std::string unterminated =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Cut;Carl;;;\r\nFN:Carl Cut\r\nTEL:555 0299\r\n";
    const struct {
        const char* what;
        std::string bytes;
        std::set<std::string> names;
        bool utf16File;
    } cases[] = {
        {"UTF-16 with a lone surrogate", withBadUnit, {"Ada Ames", "Ben Baker", "Cy Cruz"}, true},
        {"UTF-16 with a stray last byte", utf16File + "\x0A", {"Ada Ames", "Ben Baker", "Cy Cruz"}, true},
        {"a card without its END in the middle",
         kAdaNoUid + unterminated + kCyNoUid + kDanNoUid,
         {"Ada Ames", "Cy Cruz", "Dan Dunn"},
         false},
        {"a card without its END at the end", kAdaNoUid + unterminated, {"Ada Ames"}, false},
        {"a card holding an agent's card, then another", agent + kCyNoUid, {"Bea Boss", "Cy Cruz"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = onlyFile("c", "export.vcf", c.bytes);
        VCardFolderAddressBook book(options());
        const auto people = book.allPeople();
        std::set<std::string> names;
        for (const auto& person : people) names.insert(person.compositeName);
        EXPECT_EQ(names, c.names);
        const auto cy = named(people, c.names.count("Cy Cruz") ? "Cy Cruz" : "Ada Ames");
        ASSERT_TRUE(cy);
        auto fields = fieldsOf(*cy);
        fields.phoneNumbers[0].value = "555 0333";
        ASSERT_TRUE(book.updatePerson(cy->recordID, *cy, fields).ok());
        const std::string file = readBytes(path);
        EXPECT_EQ(named(book.allPeople(), cy->compositeName)->phoneNumbers[0].value, "555 0333");
        // Everything before the edited card's place is as it was; after it,
        // only Cy's card (the last but one or the last) changed.
        const std::string edited = vcard::cardsOfFile(file).text;
        EXPECT_NE(edited.find("555 0333"), std::string::npos);
        const auto changedAt = std::mismatch(file.begin(), file.end(), c.bytes.begin(), c.bytes.end()).first;
        const auto cardAt = c.utf16File ? c.bytes.find(utf16(kCyNoUid, true).substr(2))
                                        : c.bytes.find(c.names.count("Cy Cruz") ? kCyNoUid : kAdaNoUid);
        ASSERT_NE(cardAt, std::string::npos);
        EXPECT_GE(static_cast<std::size_t>(changedAt - file.begin()), cardAt);
        if (c.utf16File) {
            EXPECT_EQ(file.substr(0, 2), "\xFF\xFE");
            EXPECT_EQ(file.substr(file.size() - (c.bytes.size() - cardAt - utf16(kCyNoUid, true).size() + 2)),
                      c.bytes.substr(cardAt + utf16(kCyNoUid, true).size() - 2))
                << "the bytes after the card";
        }
    }
}

// Another program writes the file while an edit is being written: as the
// edit's bytes go out, or while they are flushed (seconds on slow media),
// one of them keeping the file's size and setting its time of change back
// as a copy that keeps times does. The edit is made again on what it wrote,
// and both changes are there.
TEST_F(VCardOutsideChangesTest, AWriteToTheFileWhileAnEditIsWrittenIsKept) {
    const struct {
        const char* what;
        FileStep step;
        bool keepsTimes;
    } cases[] = {
        {"as the edit's bytes go out", FileStep::Write, false},
        {"while they are flushed", FileStep::Sync, false},
        {"while they are flushed, the size kept and the time of change set back", FileStep::Sync, true},
    };
    const fs::path path = folder / "export" / "contacts.vcf";
    const std::string ada = card30("ada-1", "Ames", "Ada", "TEL;TYPE=CELL:555 0201\r\n");
    const std::string benWithUid = card30("ben-1", "Baker", "Ben", "TEL;TYPE=HOME:555 0202\r\n");
    const std::string benChanged = card30("ben-1", "Baker", "Ben", "TEL;TYPE=HOME:555 0299\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path, ada + benWithUid);
        VCardFolderAddressBook book(options());
        const auto shown = named(book.allPeople(), "Ada Ames");
        ASSERT_TRUE(shown);
        bool written = false;
        struct stat was {};
        struct stat now {};
        setFileFaultHook([&](FileStep step, const fs::path& target) {
            if (step != c.step || target != path || written) return 0;
            written = true;
            ::stat(path.c_str(), &was);
            // Written in place until the kernel's clock of change times,
            // which moves in ticks of a few milliseconds, has moved on.
            for (int tries = 0; tries < 1000; ++tries) {
                writeBytes(path, ada + benChanged);
                if (c.keepsTimes) {
                    const struct timespec times[2] = {was.st_atim, was.st_mtim};
                    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
                }
                ::stat(path.c_str(), &now);
                if (now.st_ctim.tv_sec != was.st_ctim.tv_sec || now.st_ctim.tv_nsec != was.st_ctim.tv_nsec)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return 0;
        });
        auto fields = fieldsOf(*shown);
        fields.phoneNumbers[0].value = "555 0222";
        ASSERT_TRUE(book.updatePerson(shown->recordID, *shown, fields).ok());
        setFileFaultHook({});
        ASSERT_TRUE(written);
        if (c.keepsTimes) {
            // Only the time of change tells the two files apart.
            EXPECT_EQ(now.st_ino, was.st_ino);
            EXPECT_EQ(now.st_size, was.st_size);
            EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
        }
        EXPECT_EQ(cardsOf(readBytes(path)),
                  (std::vector<std::string>{card30("ada-1", "Ames", "Ada", "TEL;TYPE=CELL:555 0222\r\n"),
                                            benChanged}));
    }
}

// A sync tool moves a card while its screen is open, before the folder has
// been quiet long enough for a pass: the edit lands on the card where it is
// now, and the place it was stays empty. Its file renamed or moved to
// another collection was refused as "no such person".
TEST_F(VCardOutsideChangesTest, AnEditFollowsACardAnotherProgramMoved) {
    const fs::path was = folder / "sync" / "ada-1.vcf";
    const struct {
        const char* what;
        fs::path now;
        // Put in another file, another card left in its own.
        bool intoAnotherFile;
    } cases[] = {
        {"its file renamed", folder / "sync" / "ada-renamed.vcf", false},
        {"its file moved to another collection", folder / "work" / "ada-1.vcf", false},
        {"its file moved to the top of the folder", folder / "ada-1.vcf", false},
        {"the card put in another file", folder / "sync" / "export.vcf", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::remove(VCardFolderAddressBook::defaultRecordIDMapFile());
        writeBytes(was, kAda);
        writeBytes(folder / "sync" / "ben.vcf", ben());
        VCardFolderAddressBook book(options());
        const auto shown = named(book.allPeople(), "Ada Ames");
        ASSERT_TRUE(shown);

        fs::create_directories(c.now.parent_path());
        if (c.intoAnotherFile) {
            writeBytes(c.now, kAda);
            writeBytes(was, kDanNoUid);
        } else {
            fs::rename(was, c.now);
        }
        auto fields = fieldsOf(*shown);
        fields.phoneNumbers[0].value = "+44 7700 900099";
        const auto written = book.updatePerson(shown->recordID, *shown, fields);
        ASSERT_TRUE(written.ok()) << written.error().description;
        EXPECT_NE(readBytes(c.now).find("TEL;TYPE=CELL:+44 7700 900099\r\n"), std::string::npos);
        if (!c.intoAnotherFile) EXPECT_FALSE(fs::exists(was)) << "the card written back where it was";
        const auto people = book.allPeople();
        EXPECT_EQ(people.size(), c.intoAnotherFile ? 3u : 2u);
        const auto after = named(people, "Ada Ames");
        ASSERT_TRUE(after);
        EXPECT_EQ(after->recordID, shown->recordID);
        EXPECT_EQ(after->phoneNumbers, (Values{{label("CELL"), "+44 7700 900099"}}));
    }
}

// A card file that is a link (a sync tool's copy) stays a link; the file it
// names gets the edit.
TEST_F(VCardOutsideChangesTest, ACardReachedThroughALinkIsWrittenThroughIt) {
    const fs::path target = home.path() / "sync-tool" / "ada-1.vcf";
    writeBytes(target, kAda);
    const fs::path link = folder / "sync" / "ada-1.vcf";
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
    VCardFolderAddressBook book(options());
    const auto shown = named(book.allPeople(), "Ada Ames");
    ASSERT_TRUE(shown);
    auto fields = fieldsOf(*shown);
    fields.phoneNumbers[0].value = "+44 7700 900099";
    ASSERT_TRUE(book.updatePerson(shown->recordID, *shown, fields).ok());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_NE(readBytes(target).find("TEL;TYPE=CELL:+44 7700 900099\r\n"), std::string::npos)
        << readBytes(target);
    EXPECT_EQ(std::distance(fs::directory_iterator(link.parent_path()), fs::directory_iterator()), 1)
        << "no file beside the link";
}

}  // namespace
}  // namespace pellam::device::test
