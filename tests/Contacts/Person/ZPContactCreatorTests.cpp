// The contact creator: which person screen a lozenge or a contact of the
// list gets and how it is filled, a tapped value (an address composes to
// it, a phone number does nothing, no address reaches the logs), and the
// screens' results coming back through the creator: an unknown person
// saved to a new or an existing card turns into the known-person screen,
// the new-contact screen completes once with the person or none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Contacts/Person/PersonScreenTestSupport.h"
#include "platform/device/VCardFolderAddressBook.h"
#include "platform/foundation/PersonNameOrder.h"
#include "platform/ui/AlertWindow.h"
#include "support/LogCapture.h"

namespace pellam::test {
namespace {

namespace fs = std::filesystem;
using device::AddressBookLabeledValue;
using Values = std::vector<AddressBookLabeledValue>;

// An address that came without a label, such as a lozenge's, is expected on a person screen or in
// a written card under this label. It is wrapped in an optional so that it can stand in the label
// place of a Values entry, as std::string("home") does further down.
const std::optional<std::string> kOther = std::string(device::kAddressBookOtherLabel);

// Adds nothing to the shared fixture: it gives these tests a suite name of their own and serves as
// the base of the vCard fixture below.
class ZPContactCreatorTest : public PersonScreenTest {};

TEST_F(ZPContactCreatorTest,
       ALozengeOpensItsCardWhenExactlyOneContactHoldsItsAddressElseAPrefilledUnknownPerson) {
    // The cards and the service contact have to be in place before contactsLoaded(), because a
    // lozenge's screen is made from the contacts already built. Cy and Dee share one address on
    // purpose, so that it has no single owner.
    inMemory->addCard(card("Ann", "Lee", {"ann@x.test"}, {"555 1234"}));
    inMemory->addCard(card("Cy", "", {"shared@x.test"}));
    inMemory->addCard(card("Dee", "", {"shared@x.test"}));
    auto service = serviceContact("Zed Service", {"zed@x.test"});
    auto list = serviceList({service});
    // Zed goes to the repository alone and gets no card in the address book, which is why his
    // address must lead to an unknown person although a contact holds it.
    repository.setZorvelContacts(std::move(list.contacts), std::move(list.byEmailAddress));
    contactsLoaded();

    // In the unknown cases shownName is the lozenge's own name, whole: "New Person" becomes the
    // given name with an empty family name, never split at the space. In the known case the
    // lozenge says "Someone" but "Ann Lee" is expected, so the card's name wins over the
    // lozenge's.
    const struct {
        const char* what;
        std::string email;
        std::optional<std::string> name;
        // Known: the card's composite name; unknown: the prefilled given name.
        bool known;
        std::string shownName;
    } cases[] = {
        {"a card's address, in other capitals", "ANN@x.test", "Someone", true, "Ann Lee"},
        {"a name of its own", "new@x.test", "New Person", false, "New Person"},
        // The lozenge's name repeats the address: no first name at all.
        {"a name equal to its address", "bare@x.test", std::nullopt, false, ""},
        {"an address two cards hold", "shared@x.test", "Cy", false, "Cy"},
        {"a service contact without a card", "zed@x.test", "Zed", false, "Zed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = creator->createViewControllerForLozenge(*lozenge(c.email, c.name));
        ASSERT_NE(screen, nullptr);
        if (c.known) {
            auto known = std::dynamic_pointer_cast<ZPPersonViewController>(screen);
            ASSERT_NE(known, nullptr) << screen->className();
            // Asserted rather than expected, since the next line dereferences the optional person.
            // A known-person screen may hold none, as the next test shows for a card that is gone.
            ASSERT_TRUE(known->displayedPerson());
            EXPECT_EQ(known->displayedPerson()->compositeName, c.shownName);
            EXPECT_TRUE(known->allowsEditing());
            EXPECT_TRUE(known->allowsActions());
            EXPECT_EQ(creator->abPersonViewController(), screen) << "kept as the last known-person screen";
        } else {
            auto unknown = std::dynamic_pointer_cast<ZPUnknownPersonViewController>(screen);
            ASSERT_NE(unknown, nullptr) << screen->className();
            EXPECT_EQ(unknown->displayedPerson().givenName, c.shownName);
            EXPECT_EQ(unknown->displayedPerson().familyName, "");
            // The address must keep the spelling the lozenge had; capitals are ignored only in
            // looking up the card.
            EXPECT_EQ(unknown->displayedPerson().emailAddresses, (Values{{kOther, c.email}}));
            EXPECT_TRUE(unknown->allowsAddingToAddressBook());
            EXPECT_TRUE(unknown->allowsActions());
        }
    }
}

TEST_F(ZPContactCreatorTest, AListContactOpensItsCardOnlyWhenItIsNothingButACard) {
    const auto ann = inMemory->addCard(card("Ann", "Lee", {"ann@x.test"}));
    const auto gone = inMemory->addCard(card("Eve", "", {"eve@x.test"}));
    // The card is removed but its record ID is kept, so the second case below has a contact that
    // points at a card the book can no longer find.
    inMemory->removeCard(gone);

    // A card that took in a service contact's address: what is shown is
    // the merged contact, which the address book does not hold as such.
    ZPContact absorbing(
        ZPContactRecordID(ann), false, true, "Ann", "Lee", "Ann Lee", {},
        {ZPContactEmailAddress("ann@x.test", "home"), ZPContactEmailAddress("ann@work.test")});
    // The first contact is built with the names "x" and no addresses, yet "Ann Lee" is expected:
    // the screen is filled from the address book by record ID, not from the contact. The absorbing
    // contact carries the same record ID but is expected as an unknown person with both addresses,
    // the unlabelled one under kOther.
    const struct {
        const char* what;
        ZPContact contact;
        bool known;
        std::optional<std::string> cardName;  // known: the card shown (none: no person)
        std::string given, family;            // unknown: the prefilled names
        Values addresses;
    } cases[] = {
        {"a card",
         ZPContact::nabContactWithRecordID(ZPContactRecordID(ann), "x", "", "x", {}, {}),
         true,
         "Ann Lee",
         "",
         "",
         {}},
        {"a card gone from the book",
         ZPContact::nabContactWithRecordID(ZPContactRecordID(gone), "Eve", "", "Eve", {},
                                           emails({"eve@x.test"}, "home")),
         true,
         std::nullopt,
         "",
         "",
         {}},
        {"a card that absorbed a service address", absorbing, false, std::nullopt, "Ann", "Lee",
         Values{{std::string("home"), "ann@x.test"}, {kOther, "ann@work.test"}}},
        // Neither name: the first address stands in as the first name.
        {"a service contact without names", *serviceContact("", {"first@s.test", "second@s.test"}), false,
         std::nullopt, "first@s.test", "", Values{{kOther, "first@s.test"}, {kOther, "second@s.test"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = creator->createViewControllerWithContact(c.contact);
        if (c.known) {
            auto known = std::dynamic_pointer_cast<ZPPersonViewController>(screen);
            ASSERT_NE(known, nullptr);
            // A missing person is turned into an empty optional, so one comparison covers both the
            // card that is found and the one that is gone.
            EXPECT_EQ(known->displayedPerson() ? std::optional(known->displayedPerson()->compositeName)
                                               : std::nullopt,
                      c.cardName);
            if (!c.cardName) {
                // The screen is put into a window first, as its rows and bar items are looked at
                // next. A missing person leaves a single row in section 0 saying so, and no Edit
                // button.
                show<ZPPersonViewController>(screen);
                EXPECT_EQ(rows(*known), std::vector<std::string>{"0 " + person::text(kPersonNotFound)});
                EXPECT_EQ(known->navigationItem().rightBarButtonItem(), nullptr) << "nothing to edit";
            }
        } else {
            auto unknown = std::dynamic_pointer_cast<ZPUnknownPersonViewController>(screen);
            ASSERT_NE(unknown, nullptr);
            EXPECT_EQ(unknown->displayedPerson().givenName, c.given);
            EXPECT_EQ(unknown->displayedPerson().familyName, c.family);
            EXPECT_EQ(unknown->displayedPerson().emailAddresses, c.addresses);
            // Here a contact's screen differs from a lozenge's, which does allow adding. The flag
            // alone would not prove the buttons are gone, so the rows are searched for both titles
            // as well.
            EXPECT_FALSE(unknown->allowsAddingToAddressBook());
            show<ZPUnknownPersonViewController>(screen);
            for (const auto& row : rows(*unknown)) {
                EXPECT_EQ(row.find(person::text(kPersonCreateNewContact)), std::string::npos) << row;
                EXPECT_EQ(row.find(person::text(kPersonAddToExistingContact)), std::string::npos) << row;
            }
        }
    }
}

// Row 0 of section 1 is the first phone number, section 2 the addresses.
TEST_F(ZPContactCreatorTest, ATappedAddressComposesToItAndATappedPhoneNumberDoesNothing) {
    inMemory->addCard(card("Ann", "Lee", {"ann@x.test", "ann@home.test"}, {"555 1234"}));
    inMemory->addCard(card("", "", {"noname@x.test"}));
    contactsLoaded();
    // Created before the first tap, because the log lines that the taps might write are what the
    // check further down counts.
    LogCapture logs;

    auto ann =
        show<ZPPersonViewController>(creator->createViewControllerForLozenge(*lozenge("ann@x.test", "A")));
    ASSERT_NE(ann, nullptr);
    tapRow(*ann, 1, 0);
    EXPECT_TRUE(recorder->composed.empty()) << "a phone number";
    tapRow(*ann, 2, 1);
    ASSERT_EQ(recorder->composed.size(), 1u);
    EXPECT_EQ(recorder->composed[0]->compositeName(), "Ann Lee");
    EXPECT_EQ(rowsOf(recorder->composed)[0].addresses, std::vector<std::string>{"ann@home.test"});
    EXPECT_FALSE(recorder->composed[0]->emailAddresses()[0].label()) << "the address goes without its label";
    // The composed contact takes over the card's name but not its record ID, so it stands for one
    // address and not for the card.
    EXPECT_FALSE(recorder->composed[0]->recordID());

    // A card without a name: the address names the contact.
    auto noName =
        show<ZPPersonViewController>(creator->createViewControllerForLozenge(*lozenge("noname@x.test", {})));
    // This card has no phone number, yet its address is still in section 2: a known person's
    // sections keep their numbers when one of them is empty. On the unknown-person screen below,
    // the address is in section 1.
    tapRow(*noName, 2, 0);
    ASSERT_EQ(recorder->composed.size(), 2u);
    EXPECT_EQ(recorder->composed[1]->compositeName(), "noname@x.test");

    // The unknown-person screen's addresses compose too.
    auto unknown = show<ZPUnknownPersonViewController>(
        creator->createViewControllerForLozenge(*lozenge("stranger@x.test", "Stranger")));
    tapRow(*unknown, 1, 0);
    ASSERT_EQ(recorder->composed.size(), 3u);
    EXPECT_EQ(recorder->composed[2]->compositeName(), "Stranger");

    // Addresses go out with problem reports' logs: none was written.
    for (const char* address : {"ann@home.test", "noname@x.test", "stranger@x.test"})
        EXPECT_EQ(logs.countContaining(address), 0u) << address << "\n" << logs.text();

    // No compose delegate: a tap does nothing.
    creator->setMessageComposeViewCreateDelegate(nullptr);
    // The screen was made while the delegate was still set, so this also shows that the delegate
    // is looked up at the time of the tap and not remembered by the screen. The count stays at 3.
    tapRow(*unknown, 1, 0);
    EXPECT_EQ(recorder->composed.size(), 3u);
}

TEST_F(ZPContactCreatorTest, ScreensOwnThePersonTheyShow) {
    const auto id = inMemory->addCard(card("Ann", "Lee", {"ann@x.test"}));
    contactsLoaded();
    auto screen = std::dynamic_pointer_cast<ZPPersonViewController>(
        creator->createViewControllerForLozenge(*lozenge("ann@x.test", "Ann")));
    ASSERT_NE(screen, nullptr);
    // The card is renamed and loses its address behind the open screen's back. The screen must go
    // on showing the name and address it was made with, so it cannot be reading through to the
    // address book's own record.
    ASSERT_TRUE(inMemory->updatePerson(id, {"Changed", "", {}, {}}).ok());
    EXPECT_EQ(screen->displayedPerson()->compositeName, "Ann Lee");
    EXPECT_EQ(screen->displayedPerson()->emailAddresses, (Values{{std::string("home"), "ann@x.test"}}));
}

// Swaps the in-memory book for one that keeps its cards as files in the test's temporary home, so
// that the tests can check what was really written. The creator needs no rebuilding, as it works
// through the repository, which setAddressBook() points at the new book.
class ZPContactCreatorVCardTest : public ZPContactCreatorTest {
  protected:
    // The name order is a static setting that outlives the fixture, so it is pinned here to keep
    // the expected names independent of the machine, and the destructor takes the override away
    // again.
    ZPContactCreatorVCardTest() {
        PersonNameOrder::setOverride(false);
        fs::create_directories(folder);
        setAddressBook(std::make_shared<device::VCardFolderAddressBook>(options()));
    }
    ~ZPContactCreatorVCardTest() override { PersonNameOrder::setOverride(std::nullopt); }

    // Shared by the book under test and the one in readBack(). Both use the same record ID file,
    // which is what lets a test compare the record ID of a card read back with that of the person
    // on screen.
    device::VCardFolderAddressBook::Options options() const {
        device::VCardFolderAddressBook::Options o;
        o.folder = folder;
        o.recordIDMapFile = home.path() / "record-ids.json";
        return o;
    }

    // The folder's cards as a second reader finds them.
    std::vector<device::AddressBookPerson> readBack() const {
        // A fresh book is made for each call, so the answer comes from the files on disk and not
        // from anything the book under test still holds in memory.
        return device::VCardFolderAddressBook(options()).allPeople();
    }

    fs::path folder = home.path() / "contacts";
};

TEST_F(ZPContactCreatorVCardTest, CreateNewContactWritesACardAndTurnsIntoItsKnownPersonScreen) {
    auto unknown = show<ZPUnknownPersonViewController>(
        creator->createViewControllerForLozenge(*lozenge("new@x.test", "New Person")));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(rows(*unknown), (std::vector<std::string>{"0 New Person", "1 other: new@x.test",
                                                        "2 " + person::text(kPersonCreateNewContact),
                                                        "2 " + person::text(kPersonAddToExistingContact)}));
    // Section 2, row 0 is "Create New Contact". With access already there the card is written
    // before the tap returns, so the file is read back at once; adding to an existing card needs a
    // wait.
    tapRow(*unknown, 2, 0);

    const auto cards = readBack();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].givenName, "New Person");
    EXPECT_EQ(cards[0].emailAddresses, (Values{{kOther, "new@x.test"}}));

    ASSERT_EQ(recorder->reloads.size(), 1u);
    auto known = std::dynamic_pointer_cast<ZPPersonViewController>(recorder->reloads[0]);
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(creator->abPersonViewController(), known);
    ASSERT_TRUE(known->displayedPerson());
    EXPECT_EQ(known->displayedPerson()->recordID, cards[0].recordID);
    EXPECT_TRUE(known->allowsEditing());
    // The saved address now names a known contact, once the address book's
    // notice has come round and the contacts were built again.
    EXPECT_TRUE(dispatch::PlainLoop::runUntil(
        [&] {
            driver.drain();
            return repository.existingContactNameWithEmailID("new@x.test") == "New Person";
        },
        std::chrono::seconds(5)));
}

// A user who never had an address book: the first card asks for access,
// which makes the folder, and is written once the answer came.
TEST_F(ZPContactCreatorVCardTest, TheFirstCardOfABookNotThereYetIsWrittenOnceAccessIsAsked) {
    // The fixture's constructor made the folder, so it is removed again and a new book is built
    // over the missing folder, which then reports that access was never asked for.
    fs::remove_all(folder);
    setAddressBook(std::make_shared<device::VCardFolderAddressBook>(options()));
    ASSERT_EQ(addressBook->authorizationStatus(), device::AddressBookAuthorizationStatus::NotDetermined);
    auto unknown = show<ZPUnknownPersonViewController>(
        creator->createViewControllerForLozenge(*lozenge("first@x.test", "First Card")));
    tapRow(*unknown, 2, 0);
    ASSERT_TRUE(dispatch::PlainLoop::runUntil(
        [&] {
            driver.drain();
            // An alert ends the wait too, so a failed write is noticed at once instead of after
            // five seconds. The empty alert title checked next tells the two outcomes apart.
            return !recorder->reloads.empty() || ui::AlertView::visibleAlert();
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(visibleAlertTitle(), "");
    ASSERT_EQ(readBack().size(), 1u);
    EXPECT_EQ(readBack()[0].emailAddresses, (Values{{kOther, "first@x.test"}}));
    EXPECT_EQ(recorder->reloads.size(), 1u);
}

TEST_F(ZPContactCreatorVCardTest, AddToExistingContactAddsTheAddressToThePickedCardAndKeepsTheRestOfIt) {
    fs::create_directories(folder / "personal");
    // Opened as binary so that the CRLF line ends reach the file unchanged. The unnamed stream
    // closes at the end of the statement, so the text is on disk before the new book is built over
    // the folder.
    std::ofstream(folder / "personal" / "ann.vcf", std::ios::binary)
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-1\r\nN:Lee;Ann;;;\r\nFN:Ann "
           "Lee\r\nEMAIL;TYPE=home:ann@x.test\r\n"
           "ADR;TYPE=home:;;1 Main St;Springfield;;12345;Land\r\nNOTE:keep me\r\nEND:VCARD\r\n";
    std::ofstream(folder / "personal" / "bo.vcf", std::ios::binary)
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bo-1\r\nN:Bo;;;;\r\nFN:Bo\r\nEND:VCARD\r\n";
    setAddressBook(std::make_shared<device::VCardFolderAddressBook>(options()));
    contactsLoaded();

    auto unknown = show<ZPUnknownPersonViewController>(
        creator->createViewControllerForLozenge(*lozenge("ANN@work.test", "Ann at work")));
    ASSERT_NE(unknown, nullptr);
    listPeopleToPick(*unknown);
    ASSERT_TRUE(unknown->isPickingExistingContact());
    // In the address book's order: by given name, and Bo has none.
    EXPECT_EQ(rows(*unknown), (std::vector<std::string>{"0 Bo", "0 Ann Lee"}));
    ASSERT_NE(unknown->navigationItem().leftBarButtonItem(), nullptr) << "the way back without picking";
    pickToAddTo(*unknown, 1);
    EXPECT_FALSE(unknown->isPickingExistingContact());

    std::stringstream text;
    text << std::ifstream(folder / "personal" / "ann.vcf", std::ios::binary).rdbuf();
    // The file is searched as text, because the postal address and the note must survive an edit
    // that merely adds an e-mail address.
    for (const char* kept :
         {"UID:ann-1", "1 Main St", "NOTE:keep me", "ann@x.test", "ANN@work.test", "FN:Ann Lee"})
        EXPECT_NE(text.str().find(kept), std::string::npos) << kept << "\n" << text.str();
    const auto cards = readBack();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[1].emailAddresses,
              (Values{{std::string("home"), "ann@x.test"}, {kOther, "ANN@work.test"}}));

    ASSERT_EQ(recorder->reloads.size(), 1u);
    auto known = std::dynamic_pointer_cast<ZPPersonViewController>(recorder->reloads[0]);
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->displayedPerson()->compositeName, "Ann Lee");
    EXPECT_EQ(known->displayedPerson()->emailAddresses.size(), 2u);

    // Shown without a bar (a tablet's popover), the list ends in a way back.
    auto bare = std::dynamic_pointer_cast<ZPUnknownPersonViewController>(
        creator->createViewControllerForLozenge(*lozenge("someone@x.test", "Someone")));
    // This screen never went through show(), so it has no navigation bar to put a cancel button
    // in. The list therefore gets a second section with one row for it, which is the row tapped
    // below.
    listPeopleToPick(*bare);
    ASSERT_TRUE(bare->isPickingExistingContact());
    EXPECT_EQ(rows(*bare),
              (std::vector<std::string>{"0 Bo", "0 Ann Lee", "1 " + person::text("kCancelButtonTitle")}));
    tapRow(*bare, 1, 0);
    EXPECT_FALSE(bare->isPickingExistingContact());

    // An address the card holds already, in other capitals, is not added
    // twice (from a screen opened before the contacts knew it).
    device::AddressBookPersonFields sameAddress;
    sameAddress.emailAddresses.push_back({kOther, "ann@WORK.test"});
    // Built directly, because the creator would now find Ann's card by this address and return the
    // known-person screen. Adding must then be allowed by hand, which the creator does for a
    // lozenge's screen.
    auto opened = std::make_shared<ZPUnknownPersonViewController>(addressBook, sameAddress);
    opened->setAllowsAddingToAddressBook(true);
    auto again = show<ZPUnknownPersonViewController>(opened);
    listPeopleToPick(*again);
    pickToAddTo(*again, 1);
    EXPECT_EQ(readBack()[1].emailAddresses.size(), 2u);
}

TEST_F(ZPContactCreatorVCardTest, EditingWritesTheFieldsAndKeepsTheRestOfTheCard) {
    fs::create_directories(folder / "personal");
    std::ofstream(folder / "personal" / "ann.vcf", std::ios::binary)
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-1\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nTEL;TYPE=cell:111\r\n"
           "EMAIL;TYPE=home:ann@x.test\r\nPHOTO;ENCODING=b;TYPE=JPEG:AAECAwQFBgc=\r\n"
           "ADR;TYPE=home:;;1 Main St;Springfield;;12345;Land\r\nEND:VCARD\r\n";
    setAddressBook(std::make_shared<device::VCardFolderAddressBook>(options()));
    contactsLoaded();
    auto screen =
        show<ZPPersonViewController>(creator->createViewControllerForLozenge(*lozenge("ann@x.test", "A")));
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->navigationItem().rightBarButtonItem(), nullptr);
    screen->navigationItem().rightBarButtonItem()->sendAction();  // Edit
    ASSERT_TRUE(screen->isEditing());
    ASSERT_EQ(screen->nameFields().size(), 2u);
    // Each list of values ends in an empty row for one more, so one stored number gives two
    // fields. Further down, index 0 is thus the stored value and index 1 a new one.
    ASSERT_EQ(screen->phoneFields().size(), 2u) << "the number and a row for another";
    ASSERT_EQ(screen->emailFields().size(), 2u);
    // The postal address shows, read only, while the rest is edited.
    const std::string address = "3 home: 1 Main St\nSpringfield 12345\nLand";
    EXPECT_EQ(rows(*screen).back(), address);

    screen->nameFields()[0]->textField().setText("Anne");
    // Clearing a field deletes its value, and a new value is trimmed: 111 goes and " 222 " is
    // stored as "222". It gets the label for other, not the cell label of the number that was
    // removed.
    screen->phoneFields()[0]->textField().setText("");  // removed
    screen->phoneFields()[1]->textField().setText(" 222 ");
    screen->emailFields()[1]->textField().setText("anne@new.test");
    screen->navigationItem().rightBarButtonItem()->sendAction();  // Done
    waitForWrite(*screen);
    EXPECT_FALSE(screen->isEditing());

    std::stringstream text;
    text << std::ifstream(folder / "personal" / "ann.vcf", std::ios::binary).rdbuf();
    for (const char* kept :
         {"UID:ann-1", "AAECAwQFBgc=", "1 Main St;Springfield", "Anne", "222", "anne@new.test", "ann@x.test"})
        EXPECT_NE(text.str().find(kept), std::string::npos) << kept << "\n" << text.str();
    EXPECT_EQ(text.str().find("111"), std::string::npos) << text.str();
    const auto cards = readBack();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].phoneNumbers, (Values{{kOther, "222"}}));
    EXPECT_EQ(cards[0].emailAddresses,
              (Values{{std::string("home"), "ann@x.test"}, {kOther, "anne@new.test"}}));
    EXPECT_EQ(screen->displayedPerson()->compositeName, "Anne Lee");
    EXPECT_EQ(cards[0].postalAddresses,
              (Values{{std::string("home"), "1 Main St\nSpringfield 12345\nLand"}}));
    // The same screen, not opened again, must show the saved card: the new name, the new number
    // and both addresses, with the postal address still last.
    EXPECT_EQ(rows(*screen), (std::vector<std::string>{"0 Anne Lee", "1 other: 222", "2 home: ann@x.test",
                                                       "2 other: anne@new.test", address}));

    // Cancel leaves the card as it was.
    screen->navigationItem().rightBarButtonItem()->sendAction();
    screen->nameFields()[0]->textField().setText("Not saved");
    ASSERT_NE(screen->navigationItem().leftBarButtonItem(), nullptr);
    screen->navigationItem().leftBarButtonItem()->sendAction();
    EXPECT_FALSE(screen->isEditing());
    EXPECT_EQ(readBack()[0].givenName, "Anne");
}

// A card whose name lives in its full name alone ("Mom"), as phones write
// them: a number added on its person screen, or an address added to it from
// a lozenge, leaves its name and its other lines as they were.
TEST_F(ZPContactCreatorVCardTest, ACardNamedOnlyByItsFullNameKeepsItsNameThroughEdits) {
    const fs::path path = folder / "personal" / "mom.vcf";
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:mom\r\nFN:Mom\r\nTEL:555 0100\r\n"
           "EMAIL;TYPE=INTERNET:mom@x.test\r\nEND:VCARD\r\n";
    setAddressBook(std::make_shared<device::VCardFolderAddressBook>(options()));
    contactsLoaded();
    auto screen =
        show<ZPPersonViewController>(creator->createViewControllerForLozenge(*lozenge("mom@x.test", "Mom")));
    ASSERT_NE(screen, nullptr);
    screen->navigationItem().rightBarButtonItem()->sendAction();  // Edit
    ASSERT_EQ(screen->phoneFields().size(), 2u);
    screen->phoneFields()[1]->textField().setText("555 0199");
    screen->navigationItem().rightBarButtonItem()->sendAction();  // Done
    waitForWrite(*screen);
    ASSERT_FALSE(screen->isEditing());
    // Opens the file anew on each call, since the text is compared once after the edit and once
    // more after the address was added.
    const auto read = [&] {
        std::stringstream text;
        text << std::ifstream(path, std::ios::binary).rdbuf();
        return text.str();
    };
    // The whole file is compared, so any rewriting of a line would show. The new number goes right
    // after the existing one, and no N line appears, although the card has its name in FN alone.
    EXPECT_EQ(read(),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:mom\r\nFN:Mom\r\nTEL:555 0100\r\nTEL;TYPE=other:555 0199\r\n"
              "EMAIL;TYPE=INTERNET:mom@x.test\r\nEND:VCARD\r\n");
    EXPECT_EQ(screen->displayedPerson()->compositeName, "Mom");

    // From a lozenge whose sender calls themselves something else.
    auto unknown = show<ZPUnknownPersonViewController>(
        creator->createViewControllerForLozenge(*lozenge("mother@work.test", "Margaret Smith")));
    ASSERT_NE(unknown, nullptr);
    listPeopleToPick(*unknown);
    ASSERT_EQ(rows(*unknown), (std::vector<std::string>{"0 Mom"}));
    pickToAddTo(*unknown, 0);
    const std::string text = read();
    EXPECT_NE(text.find("FN:Mom\r\n"), std::string::npos) << text;
    // The unknown person carries the name Margaret Smith, but adding to an existing card must take
    // over the address and nothing of the name.
    EXPECT_EQ(text.find("Margaret"), std::string::npos) << text;
    EXPECT_NE(text.find("EMAIL;TYPE=other:mother@work.test\r\n"), std::string::npos) << text;
    EXPECT_EQ(readBack()[0].compositeName, "Mom");
}

}  // namespace
}  // namespace pellam::test
