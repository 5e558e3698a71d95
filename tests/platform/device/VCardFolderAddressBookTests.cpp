// The address book on a folder of vCard files: cards as sync tools leave
// them (3.0 and 4.0, folded lines, labels, several collections), cards left
// out without their text reaching the logs, record ids across restarts,
// writes that keep what the screens do not show, access from the folder,
// and the quiet-period notice of outside changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "platform/device/CardFileTestSupport.h"
#include "platform/device/VCardFolderAddressBook.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PersonNameOrder.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"

namespace pellam::device::test {
namespace {

namespace fs = std::filesystem;
using Status = AddressBookAuthorizationStatus;

std::vector<fs::path> cardFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
}

class VCardFolderAddressBookTest : public CardFolderTest {
  protected:
    VCardFolderAddressBook::Options options(
        std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) const {
        return CardFolderTest::options(quiet);
    }
};

TEST_F(VCardFolderAddressBookTest, CardsReadAsSyncToolsWriteThem) {
    using Values = std::vector<AddressBookLabeledValue>;
    const struct {
        const char* what;
        bool familyFirst;
        std::string card;
        std::string given, family, composite;
        Values phones, emails;
    } cases[] = {
        {"3.0 card, labels as stored, Internet and preferred are no labels", false,
         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a1\r\nN:Lee;Ann;B.;Dr.;\r\nFN:Dr. Ann B. Lee\r\n"
         "TEL;TYPE=CELL:+1 555 0100\r\nTEL:555 0101\r\nEMAIL;TYPE=INTERNET,HOME;TYPE=pref:ann@example.com\r\n"
         "EMAIL;TYPE=INTERNET:ann@work.example\r\nEND:VCARD\r\n",
         "Ann", "Lee", "Dr. Ann B. Lee",
         Values{{std::string("CELL"), "+1 555 0100"}, {std::nullopt, "555 0101"}},
         Values{{std::string("HOME"), "ann@example.com"}, {std::nullopt, "ann@work.example"}}},
        {"4.0 card: quoted types, tel: URIs", false,
         "BEGIN:VCARD\nVERSION:4.0\nUID:urn:uuid:b2\nFN:Bo Ek\nN:Ek;Bo;;;\n"
         "TEL;VALUE=uri;TYPE=\"work,voice\";PREF=1:tel:+46-8-555-0100\nEMAIL;PREF=1:bo@example.se\nEND:"
         "VCARD\n",
         "Bo", "Ek", "Bo Ek", Values{{std::string("work,voice"), "+46-8-555-0100"}},
         Values{{std::nullopt, "bo@example.se"}}},
        {"folded lines", false,
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Carla Mon\r\n teverdi\r\nN:Monteverdi;Carla;;;\r\nEMAIL;TYP\r\n "
         "E=work:carla@exa\r\n "
         "mple.it\r\nEND:VCARD\r\n",
         "Carla", "Monteverdi", "Carla Monteverdi", Values{},
         Values{{std::string("work"), "carla@example.it"}}},
        {"no names at all", false, "BEGIN:VCARD\r\nVERSION:3.0\r\nEMAIL:x@example.com\r\nEND:VCARD\r\n", "",
         "", "", Values{}, Values{{std::nullopt, "x@example.com"}}},
        {"no FN: the N parts in the composite-name order", true,
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Nagy;Eva;;;\r\nTEL;TYPE=home:1\r\nEND:VCARD\r\n", "Eva", "Nagy",
         "Nagy Eva", Values{{std::string("home"), "1"}}, Values{}},
        {"neither phone nor address is still a person", false,
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Only Name\r\nN:Name;Only;;;\r\nEND:VCARD\r\n", "Only", "Name",
         "Only Name", Values{}, Values{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        onlyFile("personal", "card.vcf", c.card);
        PersonNameOrder::setOverride(c.familyFirst);
        VCardFolderAddressBook book(options());
        const auto people = book.allPeople();
        ASSERT_EQ(people.size(), 1u);
        EXPECT_EQ(people[0].givenName, c.given);
        EXPECT_EQ(people[0].familyName, c.family);
        EXPECT_EQ(people[0].compositeName, c.composite);
        EXPECT_EQ(people[0].phoneNumbers, c.phones);
        EXPECT_EQ(people[0].emailAddresses, c.emails);
    }
}

TEST_F(VCardFolderAddressBookTest, EveryCollectionIsReadAndACopiedUidIsItsOwnPerson) {
    const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:same\r\nFN:Twin\r\nEND:VCARD\r\n";
    writeBytes(folder / "work" / "a.vcf", card);
    writeBytes(folder / "home" / "b.vcf", card);
    writeBytes(folder / "home" / "c.VCF", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Other\r\nEND:VCARD\r\n");
    writeBytes(folder / "home" / "notes.txt", card);
    writeBytes(folder / ".hidden" / "d.vcf", card);
    VCardFolderAddressBook book(options());
    const auto people = book.allPeople();
    ASSERT_EQ(people.size(), 3u);
    std::set<std::int32_t> ids;
    for (const auto& p : people) ids.insert(p.recordID);
    EXPECT_EQ(ids.size(), 3u);
}

// Copies of one UID (a sync tool's duplicates, in the same file and in
// another) are known by what each says: each keeps its id across passes and
// a restart, and an edit of one lands on that copy alone.
TEST_F(VCardFolderAddressBookTest, CopiesOfAUidKeepTheirIdsAndTakeTheirOwnEdits) {
    const auto card = [](const std::string& name) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:same\r\nN:;" + name + ";;;\r\nFN:" + name +
               "\r\nEMAIL:" + name + "@example.test\r\nEND:VCARD\r\n";
    };
    writeBytes(folder / "c" / "1.vcf", card("Ann"));
    writeBytes(folder / "c" / "2.vcf", card("Bea") + card("Cid"));
    const auto idsByName = [](const VCardFolderAddressBook& book) {
        std::map<std::string, std::int32_t> ids;
        for (const auto& person : book.allPeople()) ids[person.compositeName] = person.recordID;
        return ids;
    };
    std::map<std::string, std::int32_t> first;
    {
        VCardFolderAddressBook book(options());
        first = idsByName(book);
        ASSERT_EQ(first.size(), 3u);
        EXPECT_EQ(std::set<std::int32_t>({first["Ann"], first["Bea"], first["Cid"]}).size(), 3u);
        EXPECT_EQ(idsByName(book), first);
        const auto shown = book.personWithRecordID(first["Cid"]);
        ASSERT_TRUE(shown);
        AddressBookPersonFields fields{
            shown->givenName, shown->familyName, {{"CELL", "555 0101"}}, shown->emailAddresses};
        ASSERT_TRUE(book.updatePerson(first["Cid"], *shown, fields).ok());
        EXPECT_EQ(readBytes(folder / "c" / "1.vcf"), card("Ann"));
        const auto written = readBytes(folder / "c" / "2.vcf");
        EXPECT_EQ(written.substr(0, card("Bea").size()), card("Bea"));
        EXPECT_NE(written.find("555 0101"), std::string::npos);
        // The edited copy keeps its id, now and at the next pass.
        const auto cid = book.personWithRecordID(first["Cid"]);
        ASSERT_TRUE(cid);
        EXPECT_EQ(cid->givenName, "Cid");
        EXPECT_EQ(cid->phoneNumbers.size(), 1u);
        EXPECT_EQ(idsByName(book), first);
    }
    VCardFolderAddressBook restarted(options());
    EXPECT_EQ(idsByName(restarted), first);
}

// A card too large to read whole is still the person it names, listed
// without its large values (never left out unsaid); one that cannot be
// read is left out alone. The warnings name them by position only.
TEST_F(VCardFolderAddressBookTest,
       BrokenCardsAreLeftOutAndOversizedOnesListedWithAWarningThatHoldsNoCardText) {
    writeBytes(folder / "c" / "good.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Kept Person\r\nEND:VCARD\r\n");
    writeBytes(folder / "c" / "Secret Garbage.vcf", "Secret Garbage secret@example.com\n");
    writeBytes(folder / "c" / "truncated.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Secret Truncated\r\n");
    const std::string huge =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Secret Giant\r\nEMAIL:giant@example.com\r\nPHOTO;"
        "ENCODING=b;TYPE=JPEG:" +
        std::string(VCardFolderAddressBook::kMaxCardBytes, 'x') + "\r\nEND:VCARD\r\n";
    writeBytes(folder / "c" / "huge.vcf", huge);
    // In a file of many, a card too large is read alone so.
    writeBytes(folder / "c" / "many.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Secret Giant Too\r\nNOTE:" +
                                              std::string(VCardFolderAddressBook::kMaxCardBytes, 'x') +
                                              "\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Kept Too\r\n"
                                              "END:VCARD\r\nBEGIN:VCARD\r\nFN:Secret Cut");
    pellam::test::LogCapture log;
    VCardFolderAddressBook book(options());
    const auto people = book.allPeople();
    std::set<std::string> names;
    for (const auto& person : people) names.insert(person.compositeName);
    EXPECT_EQ(names, (std::set<std::string>{"Kept Person", "Kept Too", "Secret Giant", "Secret Giant Too"}));
    for (const auto& person : people)
        if (person.compositeName == "Secret Giant") {
            EXPECT_EQ(person.emailAddresses,
                      (std::vector<AddressBookLabeledValue>{{std::nullopt, "giant@example.com"}}));
            // Not written: the whole card was never read.
            const auto written = book.updatePerson(person.recordID, {"", "", {}, {}});
            EXPECT_FALSE(written.ok());
            EXPECT_EQ(readBytes(folder / "c" / "huge.vcf"), huge);
        }
    EXPECT_EQ(log.countContaining("left out"), 3u) << log.text();
    EXPECT_EQ(log.countContaining("read without its large values"), 2u) << log.text();
    EXPECT_EQ(log.countContaining("cut short"), 2u);
    for (const char* secret : {"Secret", "secret", "Garbage", "Giant", "huge", "many", "truncated"})
        EXPECT_EQ(log.countContaining(secret), 0u) << secret;
    // Once per version of a file, not at every read.
    book.allPeople();
    EXPECT_EQ(log.countContaining("left out"), 3u);
}

// A card with more on a line, or more lines, than a card has (the vCard
// library's time grows with the square of a line's values, parameters and
// group names: one such card would hold the address book for minutes) is
// listed by the lines that say who the person is, each of a few parts, and
// is not edited; a large card a person may well have is read and edited as
// any other.
TEST_F(VCardFolderAddressBookTest, ACardOfMorePartsThanACardHasIsListedByItsNameAndNotEdited) {
    const auto repeated = [](const std::string& part, std::size_t times) {
        std::string out;
        out.reserve(part.size() * times);
        for (std::size_t i = 0; i < times; ++i) out += part;
        return out;
    };
    const auto card = [](const std::string& lines) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Hostile Card\r\nEMAIL:hostile@example.org\r\n" + lines +
               "TEL:555 0100\r\nEND:VCARD\r\n";
    };
    const struct {
        const char* what;
        std::string bytes;
        bool oversized;
    } cases[] = {
        {"300,000 commas in a list", card("CATEGORIES:" + repeated("a,", 300000) + "\r\n"), true},
        {"a plain N of 100,000 semicolons", card("N:" + repeated("a;", 100000) + "\r\n"), true},
        {"100,000 values of a parameter", card("X-A;TYPE=" + repeated("a,", 100000) + "a:x\r\n"), true},
        {"20,000 parameters of their own", card("X-A" + repeated(";P=a", 20000) + ":x\r\n"), true},
        {"100,000 groups in a name", card(repeated("g.", 100000) + "X-A:x\r\n"), true},
        {"a list folded over 5,000 lines", card("CATEGORIES:a" + repeated(",a\r\n ", 5000) + "\r\n"), true},
        {"a quoted-printable value running on over 5,000 lines",
         card("NOTE;ENCODING=QUOTED-PRINTABLE:" + repeated("a;a=\r\n", 5000) + "\r\n"), true},
        {"1,000 lines of 100 commas", card(repeated("CATEGORIES:" + repeated("a,", 100) + "\r\n", 1000)),
         true},
        // The library reads it as one value of 3,001 parts.
        {"a quoted-printable value run on over empty lines",
         card("NOTE;ENCODING=QUOTED-PRINTABLE:" + repeated(repeated("a;", 1000) + "==\r\r", 2) +
              repeated("a;", 1000) + "b\r\n"),
         true},
        {"30,000 lines", card(repeated("X-A:1\r\n", 30000)), true},
        // 6 MB that the library would be handed as 18 MB of UTF-8.
        {"a note in an 8-bit character set that is larger than a card as UTF-8",
         card("NOTE;CHARSET=WINDOWS-1252:" + repeated("\x80", 6 << 20) + "\r\n"), true},
        {"a note in an 8-bit character set of a megabyte",
         card("NOTE;CHARSET=WINDOWS-1252:" + repeated("\xE9", 1 << 20) + "\r\n"), false},
        {"a large card a person may have: a photo, 300 categories, a note of 1,500 commas, 500 lines",
         card("PHOTO;ENCODING=b;TYPE=JPEG:" + repeated("QUJDREVGR0g=\r\n ", 20000) +
              "\r\nCATEGORIES:" + repeated("a,", 300) + "a\r\nNOTE:" + repeated("a\\, ", 1500) + "\r\n" +
              repeated("X-NOTE:more\r\n", 500)),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = onlyFile("c", "card.vcf", c.bytes);
        pellam::test::LogCapture log;
        VCardFolderAddressBook book(options());
        const auto people = book.allPeople();
        ASSERT_EQ(people.size(), 1u);
        EXPECT_EQ(people[0].compositeName, "Hostile Card");
        EXPECT_EQ(people[0].emailAddresses,
                  (std::vector<AddressBookLabeledValue>{{std::nullopt, "hostile@example.org"}}));
        EXPECT_EQ(people[0].phoneNumbers, (std::vector<AddressBookLabeledValue>{{std::nullopt, "555 0100"}}));
        EXPECT_EQ(log.countContaining("read without its large values"), c.oversized ? 1u : 0u) << log.text();
        // Done without a change writes nothing and is no failure.
        EXPECT_TRUE(book.updatePerson(people[0].recordID, people[0], fieldsOf(people[0])).ok());
        EXPECT_EQ(readBytes(path), c.bytes);
        auto fields = fieldsOf(people[0]);
        fields.phoneNumbers[0].value = "555 0199";
        const auto written = book.updatePerson(people[0].recordID, people[0], fields);
        EXPECT_EQ(written.ok(), !c.oversized);
        if (c.oversized) {
            EXPECT_EQ(written.error().code, kAddressBookCardTooLarge);
            EXPECT_EQ(readBytes(path), c.bytes) << "nothing written";
        } else {
            EXPECT_EQ(book.personWithRecordID(people[0].recordID)->phoneNumbers[0].value, "555 0199");
        }
    }
}

// A 2.1 card may hold another (an AGENT's) as a value: the card's own
// person is listed, not the other card's values nor without its own after
// it, and an edit, which could not be read back as the card's own, is
// refused with nothing written.
TEST_F(VCardFolderAddressBookTest, ACardHoldingAnotherListsItsOwnPersonAndIsNotEdited) {
    // The file's other card stays as it is too.
    const std::string ann = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nEND:VCARD\r\n";
    const std::string agent =
        "AGENT:\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:Agent;Smith\r\nTEL:999\r\nEND:VCARD\r\n";
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"before the name",
         "BEGIN:VCARD\r\nVERSION:2.1\r\n" + agent +
             "N:Doe;Jane\r\nFN:Jane Doe\r\nTEL;CELL:555 0100\r\nEMAIL:jane@x.org\r\nEND:VCARD\r\n"},
        {"between a phone and an e-mail",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nFN:Jane Doe\r\nTEL;CELL:555 0100\r\n" + agent +
             "EMAIL:jane@x.org\r\nEND:VCARD\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = onlyFile("c", "card.vcf", c.bytes + ann);
        VCardFolderAddressBook book(options());
        const auto people = book.allPeople();
        ASSERT_EQ(people.size(), 2u);
        const auto jane =
            std::find_if(people.begin(), people.end(), [](const auto& p) { return p.familyName == "Doe"; });
        ASSERT_NE(jane, people.end());
        EXPECT_EQ(jane->givenName, "Jane");
        EXPECT_EQ(jane->phoneNumbers, (std::vector<AddressBookLabeledValue>{{"CELL", "555 0100"}}));
        EXPECT_EQ(jane->emailAddresses, (std::vector<AddressBookLabeledValue>{{std::nullopt, "jane@x.org"}}));
        for (const auto edit : {+[](AddressBookPersonFields& f) { f.givenName = "Anna"; },
                                +[](AddressBookPersonFields& f) { f.phoneNumbers.clear(); }}) {
            auto fields = fieldsOf(*jane);
            edit(fields);
            const auto written = book.updatePerson(jane->recordID, *jane, fields);
            ASSERT_FALSE(written.ok());
            EXPECT_EQ(written.error().code, kAddressBookEditRefused);
            EXPECT_EQ(readBytes(path), c.bytes + ann) << "nothing written";
        }
    }
}

TEST_F(VCardFolderAddressBookTest, AnAddedCardHasAGeneratedFileNameAndKeepsItsIdAcrossARestart) {
    std::int32_t first = 0, second = 0;
    {
        VCardFolderAddressBook book(options());
        const auto added = book.addPerson({"Al", "Gone", {}, {}});
        const auto kept =
            book.addPerson({"../../Evil", "Name/..", {}, {{std::string("other"), "e@example.com"}}});
        ASSERT_TRUE(added.ok());
        ASSERT_TRUE(kept.ok());
        first = added.value();
        second = kept.value();
    }
    auto files = cardFiles(folder);
    ASSERT_EQ(files.size(), 2u);
    for (const auto& file : files) {
        // Into a collection of its own when there is none, under its UID.
        EXPECT_EQ(file.parent_path(), folder / "default");
        const std::string stem = file.stem().string();
        EXPECT_EQ(file.extension(), ".vcf");
        EXPECT_EQ(stem.size(), 36u) << stem;
        EXPECT_EQ(stem.find_first_not_of("0123456789abcdef-"), std::string::npos) << stem;
        EXPECT_NE(readBytes(file).find("UID:" + stem), std::string::npos);
        if (readBytes(file).find("Gone") != std::string::npos) fs::remove(file);
    }

    VCardFolderAddressBook restarted(options());
    restarted.allPeople();
    EXPECT_FALSE(restarted.personWithRecordID(first));
    const auto person = restarted.personWithRecordID(second);
    ASSERT_TRUE(person);
    EXPECT_EQ(person->givenName, "../../Evil");
    EXPECT_EQ(person->familyName, "Name/..");
    EXPECT_EQ(person->emailAddresses,
              (std::vector<AddressBookLabeledValue>{{std::string("other"), "e@example.com"}}));

    // A gone card's id is never given to another, from outside or not.
    writeBytes(folder / "default" / "outside.vcf",
               "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:o\r\nFN:O\r\nEND:VCARD\r\n");
    const auto next = restarted.addPerson({"New", "One", {}, {}});
    ASSERT_TRUE(next.ok());
    std::set<std::int32_t> ids;
    for (const auto& p : restarted.allPeople()) ids.insert(p.recordID);
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_FALSE(ids.count(first));
}

TEST_F(VCardFolderAddressBookTest, ANewCardGoesIntoTheFirstCollection) {
    fs::create_directories(folder / "work");
    fs::create_directories(folder / "personal");
    VCardFolderAddressBook book(options());
    ASSERT_TRUE(book.addPerson({"A", "B", {}, {}}).ok());
    const auto files = cardFiles(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].parent_path(), folder / "personal");
}

TEST_F(VCardFolderAddressBookTest, AnEditedCardKeepsEverythingTheScreensDoNotShow) {
    const fs::path path = folder / "personal" / "ann.vcf";
    writeBytes(
        path,
        "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:ann-1\r\nN:Lee;Ann;Beth;Dr.;PhD\r\nFN:Dr. Ann Lee\r\n"
        "TEL;TYPE=cell:111\r\nEMAIL:old@example.com\r\nPHOTO;ENCODING=b;TYPE=JPEG:AAECAwQFBgc=\r\n"
        "ADR;TYPE=home:;;1 Main St;Springfield;;12345;Land\r\nNOTE:keep me\r\nX-CUSTOM;X-P=1:custom\r\n"
        "CATEGORIES:friends\r\nEND:VCARD\r\n");
    VCardFolderAddressBook book(options());
    const auto people = book.allPeople();
    ASSERT_EQ(people.size(), 1u);
    ASSERT_TRUE(
        book.updatePerson(
                people[0].recordID,
                {"Anne", "Lee-Ray", {{std::string("work"), "222"}}, {{std::nullopt, "new@example.com"}}})
            .ok());
    const std::string text = readBytes(path);
    for (const char* kept :
         {"VERSION:4.0", "UID:ann-1", "AAECAwQFBgc=", "1 Main St;Springfield;;12345;Land", "NOTE:keep me",
          "X-CUSTOM", "custom", "CATEGORIES:friends", "N:Lee-Ray;Anne;Beth;Dr.;PhD",
          "FN:Dr. Anne Beth Lee-Ray PhD", "new@example.com"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    for (const char* gone : {"old@example.com", "111", "Dr. Ann Lee"})
        EXPECT_EQ(text.find(gone), std::string::npos) << gone << "\n" << text;
    EXPECT_EQ(cardFiles(folder).size(), 1u);
    const auto edited = book.personWithRecordID(people[0].recordID);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->compositeName, "Dr. Anne Beth Lee-Ray PhD");
    EXPECT_EQ(edited->phoneNumbers, (std::vector<AddressBookLabeledValue>{{std::string("work"), "222"}}));
}

TEST_F(VCardFolderAddressBookTest, LineBreaksInWhatIsTypedCannotAddPropertiesToACard) {
    VCardFolderAddressBook book(options());
    book.allPeople();
    const auto id = book.addPerson({"Ann\r\nNOTE:given",
                                    "Lee\nNOTE:family",
                                    {{std::string("cell\r\nNOTE:label"), "1\r\nNOTE:value"}},
                                    {{std::string("home\nEMAIL:evil@example.com"), "ann@example.com"}}});
    ASSERT_TRUE(id.ok());
    const auto files = cardFiles(folder);
    ASSERT_EQ(files.size(), 1u);
    const std::string text = readBytes(files[0]);
    EXPECT_EQ(text.find("\nNOTE"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nEMAIL:evil"), std::string::npos) << text;
    const auto person = book.personWithRecordID(id.value());
    ASSERT_TRUE(person);
    EXPECT_EQ(person->givenName, "Ann\nNOTE:given");
    ASSERT_EQ(person->phoneNumbers.size(), 1u);
    EXPECT_EQ(person->phoneNumbers[0].label, "cell  NOTE:label");
    ASSERT_EQ(person->emailAddresses.size(), 1u);
    EXPECT_EQ(person->emailAddresses[0].value, "ann@example.com");
    EXPECT_EQ(person->emailAddresses[0].label, "home EMAIL:evil@example.com");
}

TEST_F(VCardFolderAddressBookTest, AccessFollowsTheFolder) {
    const fs::path missing = home.path() / "elsewhere" / "contacts";
    const fs::path file = home.path() / "a-file";
    writeBytes(file, "not a folder");
    const fs::path locked = home.path() / "locked";
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0);
    writeBytes(folder / "c" / "x.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:X\r\nEND:VCARD\r\n");
    const struct {
        const char* what;
        fs::path folder;
        bool restricted;
        Status status;
        bool granted;
        Status after;
    } cases[] = {
        {"missing: the request creates it", missing, false, Status::NotDetermined, true, Status::Authorized},
        {"not a folder", file, false, Status::Denied, false, Status::Denied},
        {"unreadable", locked, false, Status::Denied, false, Status::Denied},
        {"restricted by a setting", folder, true, Status::Restricted, false, Status::Restricted},
        {"readable", folder, false, Status::Authorized, true, Status::Authorized},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.folder == locked && ::geteuid() == 0) continue;  // the superuser reads anything
        auto o = options(std::chrono::milliseconds(50));
        o.folder = c.folder;
        o.restricted = c.restricted;
        VCardFolderAddressBook book(o);
        EXPECT_EQ(book.authorizationStatus(), c.status);
        EXPECT_EQ(book.allPeople().empty(), c.status != Status::Authorized);
        EXPECT_EQ(book.addPerson({"No", "Access", {}, {}}).ok(), c.status == Status::Authorized);
        std::atomic<int> answered{-1};
        book.requestAccess([&](bool granted) { answered = granted ? 1 : 0; });
        for (int i = 0; i < 500 && answered < 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(answered.load(), c.granted ? 1 : 0);
        EXPECT_EQ(book.authorizationStatus(), c.after);
        if (c.status == Status::NotDetermined) {
            EXPECT_TRUE(fs::is_directory(missing));
            // The folder made by the request is watched.
            int heard = 0;
            book.addChangeObserver([&] { ++heard; });
            writeBytes(missing / "c" / "y.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Y\r\nEND:VCARD\r\n");
            EXPECT_TRUE(drainUntil([&] { return heard >= 1; }));
            EXPECT_EQ(book.allPeople().size(), 1u);
        }
    }
    ::chmod(locked.c_str(), 0700);
}

TEST_F(VCardFolderAddressBookTest, ABurstOfOutsideChangesIsOneNoticeOnTheMainQueue) {
    const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Z\r\nEND:VCARD\r\n";
    fs::create_directories(folder / "c");
    VCardFolderAddressBook book(options(std::chrono::milliseconds(250)));
    int heard = 0;
    book.addChangeObserver([&] { ++heard; });
    // Each change comes well inside the quiet period after the one before.
    for (int i = 0; i < 10; ++i) {
        writeBytes(folder / "c" / (std::to_string(i) + ".vcf"), card);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fs::remove(folder / "c" / "3.vcf");
    ASSERT_TRUE(drainUntil([&] { return heard >= 1; }));
    drainFor(std::chrono::milliseconds(600));
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(book.allPeople().size(), 9u);

    // A collection made from outside is watched too.
    fs::create_directories(folder / "new");
    ASSERT_TRUE(drainUntil([&] { return heard >= 2; }));
    writeBytes(folder / "new" / "n.vcf", card);
    ASSERT_TRUE(drainUntil([&] { return heard >= 3; }));
    // A card's extension in capitals, as the book reads it.
    writeBytes(folder / "new" / "Bob.VCF", card);
    ASSERT_TRUE(drainUntil([&] { return heard >= 4; }));
    // Files that are not cards are no change.
    writeBytes(folder / "new" / "notes.txt", "x");
    writeBytes(folder / "new" / ".n.vcf.tmp-1", card);
    drainFor(std::chrono::milliseconds(600));
    EXPECT_EQ(heard, 4);
}

// The book tells of its own writes at once; the watcher seeing the same
// files change is no second notice (each notice starts a contacts sync).
// Another program's write to the same card still counts.
TEST_F(VCardFolderAddressBookTest, ItsOwnWritesAreOneNoticeEach) {
    fs::create_directories(folder / "c");
    VCardFolderAddressBook book(options(std::chrono::milliseconds(100)));
    book.allPeople();
    int heard = 0;
    book.addChangeObserver([&] { ++heard; });
    const auto added = book.addPerson({"Ann", "Lee", {}, {}});
    ASSERT_TRUE(added.ok());
    ASSERT_TRUE(drainUntil([&] { return heard >= 1; }));
    drainFor(std::chrono::milliseconds(400));
    EXPECT_EQ(heard, 1) << "an added card";
    ASSERT_TRUE(book.updatePerson(added.value(), {"Ann", "Lee-Park", {}, {}}).ok());
    drainFor(std::chrono::milliseconds(400));
    EXPECT_EQ(heard, 2) << "an edited card";

    const auto files = cardFiles(folder);
    ASSERT_EQ(files.size(), 1u);
    writeBytes(files.front(), "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:x\r\nFN:Other\r\nEND:VCARD\r\n");
    ASSERT_TRUE(drainUntil([&] { return heard >= 3; }));
    drainFor(std::chrono::milliseconds(300));
    EXPECT_EQ(heard, 3);
}

TEST_F(VCardFolderAddressBookTest, AFolderAnotherProgramMakesLaterIsWatchedOnceItIsThere) {
    const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Z\r\nEND:VCARD\r\n";
    fs::remove_all(folder);
    VCardFolderAddressBook book(options(std::chrono::milliseconds(100)));
    int heard = 0;
    book.addChangeObserver([&] { ++heard; });
    EXPECT_EQ(book.authorizationStatus(), Status::NotDetermined);
    // Something else in the parent folder is no change.
    writeBytes(folder.parent_path() / "unrelated" / "a.vcf", card);
    writeBytes(folder / "synced" / "a.vcf", card);
    ASSERT_TRUE(drainUntil([&] { return heard >= 1; }));
    EXPECT_EQ(book.authorizationStatus(), Status::Authorized);
    drainFor(std::chrono::milliseconds(300));
    const int seen = heard;
    writeBytes(folder / "synced" / "b.vcf", card);
    ASSERT_TRUE(drainUntil([&] { return heard > seen; }));
    EXPECT_EQ(book.allPeople().size(), 2u);

    // Removed and made again, it is still watched.
    fs::remove_all(folder);
    ASSERT_TRUE(drainUntil([&] { return heard > seen + 1; }));
    drainFor(std::chrono::milliseconds(300));
    const int afterRemoval = heard;
    fs::create_directories(folder);
    ASSERT_TRUE(drainUntil([&] { return heard > afterRemoval; }));
    drainFor(std::chrono::milliseconds(300));
    const int afterMade = heard;
    writeBytes(folder / "c.vcf", card);
    ASSERT_TRUE(drainUntil([&] { return heard > afterMade; }));
    EXPECT_EQ(book.allPeople().size(), 1u);
}

TEST_F(VCardFolderAddressBookTest, NoNoticeAfterTheAddressBookIsGone) {
    std::atomic<int> heard{0};
    {
        VCardFolderAddressBook book(options(std::chrono::milliseconds(50)));
        book.addChangeObserver([&] { ++heard; });
        writeBytes(folder / "c" / "a.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nEND:VCARD\r\n");
    }
    drainFor(std::chrono::milliseconds(200));
    EXPECT_EQ(heard.load(), 0);
}

// The folder watch's descriptor is closed off the destroying thread; it must
// still be closed, not left open for the life of the process.
TEST_F(VCardFolderAddressBookTest, ItsFolderWatchIsLetGoOnceItIsGone) {
    const auto inotifyDescriptors = [] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (fs::read_symlink(entry.path(), ec).string() == "anon_inode:inotify") ++count;
        }
        return count;
    };
    const int before = inotifyDescriptors();
    {
        VCardFolderAddressBook book(options());
        EXPECT_EQ(inotifyDescriptors(), before + 1);
    }
    EXPECT_TRUE(drainUntil([&] { return inotifyDescriptors() == before; }));
}

TEST_F(VCardFolderAddressBookTest, ReadsWritesAndOutsideChangesAtOnce) {
    VCardFolderAddressBook book(options(std::chrono::milliseconds(20)));
    std::atomic<int> heard{0};
    book.addChangeObserver([&] { ++heard; });
    const auto first = book.addPerson({"Start", "Card", {}, {}});
    ASSERT_TRUE(first.ok());
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(book.addPerson({"P" + std::to_string(i), "", {}, {}}).ok());
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) {
            const auto updated = book.updatePerson(first.value(), {"E" + std::to_string(i), "", {}, {}});
            ASSERT_TRUE(updated.ok()) << "edit " << i << ": " << updated.error().description;
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) {
            book.allPeople();
            book.personWithRecordID(first.value());
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i)
            writeBytes(folder / "outside" / (std::to_string(i) + ".vcf"),
                       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:O\r\nEND:VCARD\r\n");
    });
    for (auto& t : threads) t.join();
    EXPECT_EQ(book.allPeople().size(), 41u);
    EXPECT_EQ(book.personWithRecordID(first.value())->givenName, "E19");
    EXPECT_TRUE(drainUntil([&] { return heard >= 41; }));
}

// People added while passes read a large folder: each is found, and can be
// edited, once both are done. A pass that had listed the folder before the
// new card's file went in took its index for the whole folder and dropped
// the card, which stayed unknown ("no such person") until an outside change
// brought another pass.
TEST_F(VCardFolderAddressBookTest, APersonAddedWhileAPassReadsTheFolderIsKept) {
    for (int i = 0; i < 2000; ++i)
        writeBytes(folder / "sync" / (std::to_string(i) + ".vcf"),
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:s" + std::to_string(i) + "\r\nFN:Synced " +
                       std::to_string(i) + "\r\nEMAIL:s" + std::to_string(i) +
                       "@example.test\r\nEND:VCARD\r\n");
    VCardFolderAddressBook book(options());
    ASSERT_EQ(book.allPeople().size(), 2000u);
    // The add comes later into each pass; the next round's pass finds the
    // card in any case, so each is looked for before it.
    for (int round = 0; round < 12; ++round) {
        // Each pass reads every file again, as after a sync tool's pass
        // over the folder: their times changed.
        for (const auto& file : fs::directory_iterator(folder / "sync"))
            fs::last_write_time(file.path(),
                                fs::file_time_type::clock::now() - std::chrono::hours(round + 1));
        std::thread pass([&] { book.allPeople(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 2));
        const auto id = book.addPerson({"Added", std::to_string(round), {}, {}});
        pass.join();
        ASSERT_TRUE(id.ok()) << id.error().description;
        const auto person = book.personWithRecordID(id.value());
        ASSERT_TRUE(person) << "the person added in round " << round << " is unknown";
        const auto edited = book.updatePerson(id.value(), *person, {"Edited", std::to_string(round), {}, {}});
        EXPECT_TRUE(edited.ok()) << "round " << round << ": " << edited.error().description;
    }
    EXPECT_EQ(book.allPeople().size(), 2012u);
}

// A folder large enough to be read on several threads: every card once, in
// the order of names, each with the id it had, on a first pass, on a pass
// that reads only what changed, and after a restart.
TEST_F(VCardFolderAddressBookTest, ALargeFolderIsReadWholeOnEveryPass) {
    constexpr int kCards = 700;
    const auto name = [](int i, const std::string& mark = "") {
        return "Given" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i) + mark;
    };
    const auto cardFile = [&](int i) {
        return folder / (i % 2 ? "odd" : "even") / (std::to_string(i) + ".vcf");
    };
    const auto write = [&](int i, const std::string& given) {
        // Every tenth card has no UID: it is known by its file and what it says.
        writeBytes(cardFile(i), "BEGIN:VCARD\r\nVERSION:3.0\r\n" +
                                    (i % 10 ? "UID:u" + std::to_string(i) + "\r\n" : std::string()) +
                                    "N:Fam;" + given + ";;;\r\nFN:" + given + " Fam\r\nEMAIL:p" +
                                    std::to_string(i) + "@example.test\r\nEND:VCARD\r\n");
    };
    for (int i = 0; i < kCards; ++i) write(i, name(i));
    writeBytes(folder / "odd" / "broken.vcf", "not a card");
    // Each person's given name and id by address, checking the order on the way.
    const auto read = [](const VCardFolderAddressBook& book) {
        std::map<std::string, std::pair<std::string, std::int32_t>> byAddress;
        const auto people = book.allPeople();
        for (std::size_t k = 0; k < people.size(); ++k) {
            if (k > 0) EXPECT_LT(people[k - 1].givenName, people[k].givenName);
            EXPECT_EQ(people[k].emailAddresses.size(), 1u);
            if (people[k].emailAddresses.empty()) continue;
            byAddress[people[k].emailAddresses[0].value] = {people[k].givenName, people[k].recordID};
        }
        EXPECT_EQ(byAddress.size(), people.size()) << "each card once";
        return byAddress;
    };
    const auto address = [](int i) { return "p" + std::to_string(i) + "@example.test"; };

    std::map<std::string, std::pair<std::string, std::int32_t>> first, second;
    {
        VCardFolderAddressBook book(options());
        first = read(book);
        ASSERT_EQ(first.size(), static_cast<std::size_t>(kCards));
        for (int i = 0; i < kCards; ++i) EXPECT_EQ(first.at(address(i)).first, name(i));
        std::set<std::int32_t> ids;
        for (const auto& [key, person] : first) ids.insert(person.second);
        EXPECT_EQ(ids.size(), first.size());

        // Changed elsewhere: three cards renamed (one without a UID), one gone.
        for (const int i : {5, 350, 690}) write(i, name(i, "-renamed"));
        fs::remove(cardFile(123));
        second = read(book);
        ASSERT_EQ(second.size(), static_cast<std::size_t>(kCards - 1));
        EXPECT_EQ(second.count(address(123)), 0u);
        for (int i = 0; i < kCards; ++i) {
            if (i == 123) continue;
            const bool renamed = i == 5 || i == 350 || i == 690;
            EXPECT_EQ(second.at(address(i)).first, renamed ? name(i, "-renamed") : name(i));
            // A card without a UID that says something else is another card.
            if (!(renamed && i % 10 == 0))
                EXPECT_EQ(second.at(address(i)).second, first.at(address(i)).second);
        }
    }
    VCardFolderAddressBook restarted(options());
    const auto third = read(restarted);
    ASSERT_EQ(third.size(), static_cast<std::size_t>(kCards - 1));
    EXPECT_EQ(third, second);
}

TEST(VCardFolderAddressBookDefaults, TheFolderIsUnderTheXdgDataFolder) {
    pellam::test::TempHome scratch;  // for the folders the default makes
    AppHome::setRoot({});
    pellam::test::ScopedEnv noHome("PELLAM_HOME", nullptr);
    pellam::test::ScopedEnv data("XDG_DATA_HOME", (scratch.path() / "data").c_str());
    EXPECT_EQ(VCardFolderAddressBook::defaultFolder(), scratch.path() / "data" / "pellam" / "contacts");
    pellam::test::ScopedEnv noData("XDG_DATA_HOME", nullptr);
    pellam::test::ScopedEnv userHome("HOME", scratch.path().c_str());
    EXPECT_EQ(VCardFolderAddressBook::defaultFolder(),
              scratch.path() / ".local" / "share" / "pellam" / "contacts");
}

}  // namespace
}  // namespace pellam::device::test
