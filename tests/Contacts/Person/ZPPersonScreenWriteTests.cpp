// The new-contact screen (Done only once something is typed, Done saves
// and completes with the person, Cancel with none), the known person's
// write (on the address book's queue, the screen showing its work; a card
// another program changed meanwhile, or one it rewrote so that it can no
// longer be found, or whose file it kept writing), and every person
// screen's write that does not go through: a full disk or a card gone shows
// an alert and leaves the screen as it was, never reported as saved.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Contacts/Person/PersonScreenTestSupport.h"
#include "platform/device/VCardFolderAddressBook.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PersonNameOrder.h"
#include "platform/ui/AlertWindow.h"
#include "support/DiskFaults.h"

namespace pellam::test {
namespace {

namespace fs = std::filesystem;
using Values = std::vector<device::AddressBookLabeledValue>;

const std::optional<std::string> kOtherLabel = std::string(device::kAddressBookOtherLabel);

class NewPersonScreenTest : public PersonScreenTest {};

TEST_F(NewPersonScreenTest, DoneWaitsForSomethingTypedThenSavesAndCompletesWithThePerson) {
    auto screen = show<ZPNewPersonViewController>(creator->createNewContactViewController());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(creator->abNewPersonViewController(), screen);
    ASSERT_NE(screen->doneItem(), nullptr);
    EXPECT_FALSE(screen->doneItem()->isEnabled());

    typeInto(screen->nameFields()[1]->textField(), " ");
    EXPECT_FALSE(screen->doneItem()->isEnabled()) << "spaces are nothing typed";
    screen->doneItem()->sendAction();
    EXPECT_TRUE(recorder->finished.empty());

    typeInto(screen->emailFields()[0]->textField(), "ann@x.test");
    EXPECT_TRUE(screen->doneItem()->isEnabled());
    screen->addEmailAddressRow();
    ASSERT_EQ(screen->emailFields().size(), 2u);
    typeInto(screen->emailFields()[1]->textField(), "ann@work.test");
    typeInto(screen->nameFields()[0]->textField(), "Ann");
    screen->doneItem()->sendAction();

    ASSERT_EQ(recorder->finished.size(), 1u);
    ASSERT_TRUE(recorder->finished[0]);
    const auto& person = *recorder->finished[0];
    EXPECT_EQ(person.compositeName, "Ann");
    EXPECT_EQ(person.emailAddresses, (Values{{kOtherLabel, "ann@x.test"}, {kOtherLabel, "ann@work.test"}}));
    const auto cards = inMemory->allPeople();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].recordID, person.recordID);
    EXPECT_EQ(creator->abNewPersonViewController(), nullptr) << "dropped once it reported";

    // A second tap while the owner dismisses it reports nothing more.
    screen->doneItem()->sendAction();
    screen->cancelItem()->sendAction();
    EXPECT_EQ(recorder->finished.size(), 1u);
    EXPECT_EQ(inMemory->allPeople().size(), 1u);
}

TEST_F(NewPersonScreenTest, CancelCompletesWithNoneAndWithoutADelegateNothingHappens) {
    auto screen = show<ZPNewPersonViewController>(creator->createNewContactViewController());
    typeInto(screen->nameFields()[0]->textField(), "Ann");
    screen->cancelItem()->sendAction();
    ASSERT_EQ(recorder->finished.size(), 1u);
    EXPECT_FALSE(recorder->finished[0]);
    EXPECT_TRUE(inMemory->allPeople().empty());

    creator->setDelegate(nullptr);
    auto unheard = show<ZPNewPersonViewController>(creator->createNewContactViewController());
    unheard->cancelItem()->sendAction();
    EXPECT_EQ(recorder->finished.size(), 1u);
    EXPECT_EQ(creator->abNewPersonViewController(), unheard) << "kept until it reports to someone";
}

class FailedWriteTest : public PersonScreenTest {
  protected:
    FailedWriteTest() {
        DiskFaults::install();
        PersonNameOrder::setOverride(false);
    }
    ~FailedWriteTest() override {
        DiskFaults::clear();
        // The disk's own hook back, should a test have set one of its own.
        DiskFaults::install();
        PersonNameOrder::setOverride(std::nullopt);
    }

    // No pass of the folder's own while a test runs: what a write finds is
    // what the test left in the file, not what a pass made of it.
    void useVCardFolder() {
        device::VCardFolderAddressBook::Options o;
        o.folder = home.path() / "contacts";
        o.recordIDMapFile = home.path() / "record-ids.json";
        o.quietPeriod = std::chrono::seconds(30);
        fs::create_directories(o.folder);
        setAddressBook(std::make_shared<device::VCardFolderAddressBook>(o));
    }
    static void fillDisk() { DiskFaults::failFiles(DiskFaults::Op::Write, 1, ENOSPC, true); }

    // Ann's screen from her lozenge, in editing, her given name typed over.
    std::shared_ptr<ZPPersonViewController> annRenamedAnne() {
        contactsLoaded();
        auto screen = show<ZPPersonViewController>(
            creator->createViewControllerForLozenge(*lozenge("ann@x.test", "Ann")));
        if (!screen) return nullptr;
        screen->setEditing(true, false);
        screen->nameFields()[0]->textField().setText("Anne");
        return screen;
    }

    // The screen of the person with this e-mail, in editing, from a folder
    // holding only this file (written with these bytes) and no record IDs.
    std::shared_ptr<ZPPersonViewController> editingFromOnlyFile(const fs::path& path,
                                                                const std::string& bytes,
                                                                const std::string& email,
                                                                const std::string& name) {
        fs::remove_all(home.path() / "contacts");
        fs::remove(home.path() / "record-ids.json");
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        useVCardFolder();
        contactsLoaded();
        auto screen =
            show<ZPPersonViewController>(creator->createViewControllerForLozenge(*lozenge(email, name)));
        if (screen) screen->setEditing(true, false);
        return screen;
    }

    // What the editing rows hold: each row's label and its field's text.
    static std::vector<std::string> fieldTexts(const ZPPersonViewController& screen) {
        std::vector<std::string> texts;
        for (const auto* cells : {&screen.nameFields(), &screen.phoneFields(), &screen.emailFields()})
            for (const auto& cell : *cells)
                texts.push_back(cell->textLabel().text() + ": " + cell->textField().text());
        return texts;
    }
    static std::string visibleAlertMessage() {
        auto alert = ui::AlertView::visibleAlert();
        return alert ? alert->message() : "";
    }
    static std::string fileText(const fs::path& path) {
        std::stringstream file;
        file << std::ifstream(path, std::ios::binary).rdbuf();
        return file.str();
    }
    // Another program's write: a new file put in the old one's place.
    static void replaceFile(const fs::path& path, const std::string& text) {
        const fs::path next = path.string() + ".new";
        std::ofstream(next, std::ios::binary) << text;
        fs::rename(next, path);
    }

    void expectAlert(const char* what) {
        driver.drain();
        EXPECT_EQ(visibleAlertTitle(), person::text(kPersonSaveFailedTitle)) << what;
        ui::discardAlertsAndActionSheets();
    }
};

TEST_F(FailedWriteTest, ANewContactOnAFullDiskStaysOnScreenWithWhatWasTyped) {
    useVCardFolder();
    auto screen = show<ZPNewPersonViewController>(creator->createNewContactViewController());
    typeInto(screen->nameFields()[0]->textField(), "Ann");
    fillDisk();
    screen->doneItem()->sendAction();
    expectAlert("full disk");
    EXPECT_TRUE(recorder->finished.empty()) << "never reported as saved";
    EXPECT_EQ(screen->nameFields()[0]->textField().text(), "Ann");
    EXPECT_TRUE(addressBook->allPeople().empty());

    // Room again: the same Done saves.
    DiskFaults::clear();
    screen->doneItem()->sendAction();
    ASSERT_EQ(recorder->finished.size(), 1u);
    EXPECT_TRUE(recorder->finished[0]);
}

TEST_F(FailedWriteTest, AnUnknownPersonThatCannotBeSavedStaysUnknown) {
    useVCardFolder();
    auto unknown = show<ZPUnknownPersonViewController>(
        creator->createViewControllerForLozenge(*lozenge("new@x.test", "New Person")));
    fillDisk();
    tapRow(*unknown, 2, 0);
    expectAlert("create on a full disk");
    EXPECT_TRUE(recorder->reloads.empty());

    DiskFaults::clear();
    const auto id = addressBook->addPerson({"Ann", "", {}, {}});
    ASSERT_TRUE(id.ok());
    fillDisk();
    listPeopleToPick(*unknown);
    ASSERT_TRUE(unknown->isPickingExistingContact());
    pickToAddTo(*unknown, 0);
    expectAlert("add to existing on a full disk");
    EXPECT_TRUE(unknown->isPickingExistingContact()) << "the list stays for another try";
    EXPECT_TRUE(recorder->reloads.empty());
    EXPECT_TRUE(addressBook->personWithRecordID(id.value())->emailAddresses.empty());
}

TEST_F(FailedWriteTest, EditingACardThatWentKeepsTheFieldsAndStaysInEditing) {
    const auto id = inMemory->addCard(card("Ann", "Lee", {"ann@x.test"}));
    const auto screen = annRenamedAnne();
    ASSERT_NE(screen, nullptr);
    inMemory->removeCard(id);
    screen->setEditing(false, false);
    waitForWrite(*screen);
    expectAlert("card gone");
    EXPECT_TRUE(screen->isEditing());
    EXPECT_EQ(screen->editButtonItem()->title(), std::optional<std::string>("Done"));
    EXPECT_EQ(screen->nameFields()[0]->textField().text(), "Anne");
    EXPECT_EQ(screen->displayedPerson()->givenName, "Ann") << "not shown as saved";
}

class PersonScreenSaveTest : public FailedWriteTest {};

TEST_F(PersonScreenSaveTest, TheWriteRunsOnTheAddressBooksQueueWhileTheSpinnerTurns) {
    const auto id = inMemory->addCard(card("Ann", "Lee", {"ann@x.test"}));
    const auto screen = annRenamedAnne();
    ASSERT_NE(screen, nullptr);
    // The address book's queue is busy (a sync's pass, say): Done waits for it.
    auto busy = std::make_shared<dispatch::Semaphore>();
    inMemory->queue()->async([busy] { busy->wait(); });
    screen->editButtonItem()->sendAction();
    driver.drain();
    EXPECT_TRUE(screen->isSaving());
    EXPECT_TRUE(screen->isEditing());
    ASSERT_NE(screen->savingSpinner(), nullptr);
    EXPECT_TRUE(screen->savingSpinner()->isAnimating());
    const auto& items = screen->navigationItem().rightBarButtonItems();
    EXPECT_TRUE(std::any_of(items.begin(), items.end(),
                            [&](const auto& item) { return item->customView() == screen->savingSpinner(); }));
    EXPECT_FALSE(screen->editButtonItem()->isEnabled());
    EXPECT_FALSE(screen->navigationItem().leftBarButtonItem()->isEnabled()) << "Cancel";
    EXPECT_FALSE(screen->nameFields()[0]->textField().isEnabled());
    EXPECT_EQ(inMemory->personWithRecordID(id)->givenName, "Ann") << "not yet written";
    // A second Done meanwhile writes nothing more.
    screen->setEditing(false, false);

    busy->signal();
    waitForWrite(*screen);
    EXPECT_FALSE(screen->isEditing());
    EXPECT_FALSE(screen->savingSpinner()->isAnimating());
    EXPECT_TRUE(screen->editButtonItem()->isEnabled());
    EXPECT_EQ(screen->displayedPerson()->compositeName, "Anne Lee");
    EXPECT_EQ(inMemory->personWithRecordID(id)->givenName, "Anne");
    EXPECT_TRUE(visibleAlertTitle().empty());
}

// A sync tool rewrites the card while its screen is open: what the user
// changed is written onto the card as the sync tool left it, and the screen
// shows both. Where both changed the same value nothing is written: editing
// goes on from the card as it is now with the user's changes on it, the
// alert names the change that met one made elsewhere, and one more Done
// writes it beside the sync tool's.
TEST_F(PersonScreenSaveTest, ACardAnotherProgramChangedWhileItsScreenIsOpen) {
    const auto cardText = [](const std::string& family, const std::string& cell, const std::string& more) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ada-1\r\nN:" + family + ";Ada;;;\r\nFN:Ada " + family +
               "\r\nTEL;TYPE=CELL:" + cell + "\r\n" + more + "EMAIL;TYPE=HOME:ada@x.test\r\nEND:VCARD\r\n";
    };
    const struct {
        const char* what;
        std::string synced;
        // The fields once the write was refused; none when it went through.
        std::vector<std::string> kept;
        std::vector<std::string> shown;
    } cases[] = {
        {"renamed and a work phone added elsewhere",
         cardText("Ames-Lee", "555 0101", "TEL;TYPE=WORK:555 0900\r\n"),
         {},
         {"0 Ada Ames-Lee", "1 CELL: 555 0199", "1 WORK: 555 0900", "2 HOME: ada@home.test"}},
        {"the mobile changed elsewhere too",
         cardText("Ames-Lee", "555 0102", ""),
         {"First: Ada", "Last: Ames-Lee", "CELL: 555 0102", "CELL: 555 0199",
          "other: ", "HOME: ada@home.test", "other: "},
         {"0 Ada Ames-Lee", "1 CELL: 555 0102", "1 CELL: 555 0199", "2 HOME: ada@home.test"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = home.path() / "contacts" / "sync" / "ada-1.vcf";
        auto screen = editingFromOnlyFile(path, cardText("Ames", "555 0101", ""), "ada@x.test", "Ada");
        ASSERT_NE(screen, nullptr);
        screen->phoneFields()[0]->textField().setText("555 0199");
        screen->emailFields()[0]->textField().setText("ada@home.test");
        std::ofstream(path, std::ios::binary) << c.synced;
        screen->setEditing(false, false);
        waitForWrite(*screen);
        if (!c.kept.empty()) {
            EXPECT_TRUE(screen->isEditing());
            EXPECT_EQ(fieldTexts(*screen), c.kept);
            EXPECT_EQ(screen->displayedPerson()->compositeName, "Ada Ames-Lee") << "the card as it is now";
            EXPECT_EQ(visibleAlertTitle(), person::text(kPersonChangedElsewhereTitle));
            EXPECT_THAT(visibleAlertMessage(), ::testing::HasSubstr("\nCELL: 555 0199"));
            EXPECT_THAT(visibleAlertMessage(), ::testing::Not(::testing::HasSubstr("ada@home.test")))
                << "only what conflicted is named";
            EXPECT_EQ(fileText(path), c.synced) << "nothing written";
            ui::discardAlertsAndActionSheets();
            screen->setEditing(false, false);
            waitForWrite(*screen);
        }
        EXPECT_FALSE(screen->isEditing());
        EXPECT_EQ(rows(*screen), c.shown);
        EXPECT_TRUE(visibleAlertTitle().empty());
        const std::string file = fileText(path);
        EXPECT_NE(file.find("TEL;TYPE=CELL:555 0199\r\n"), std::string::npos) << file;
        EXPECT_NE(file.find("EMAIL;TYPE=HOME:ada@home.test\r\n"), std::string::npos) << file;
        ui::discardAlertsAndActionSheets();
    }
}

// A card without a UID in an export of several, rewritten by another
// program so that it can no longer be told from a copy of it: which card to
// write cannot be known, and what the user typed stays in the fields to be
// copied, never replaced by "not found".
TEST_F(PersonScreenSaveTest, ACardThatCanNoLongerBeFoundKeepsWhatWasTyped) {
    const auto cardText = [](const std::string& given, const std::string& family) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + family + ";" + given + ";;;\r\nFN:" + given + " " +
               family + "\r\nEMAIL;TYPE=HOME:" + given + "@x.test\r\nEND:VCARD\r\n";
    };
    const std::string ada = cardText("ada", "Ames"), ben = cardText("ben", "Baker"),
                      cy = cardText("cy", "Cruz");
    const fs::path path = home.path() / "contacts" / "export" / "contacts.vcf";
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << ada + ben + cy;
    useVCardFolder();
    contactsLoaded();
    auto screen =
        show<ZPPersonViewController>(creator->createViewControllerForLozenge(*lozenge("ben@x.test", "Ben")));
    ASSERT_NE(screen, nullptr);
    const auto shown = screen->displayedPerson();
    ASSERT_TRUE(shown);
    screen->setEditing(true, false);
    screen->nameFields()[1]->textField().setText("Baker-Lee");
    screen->emailFields()[0]->textField().setText("ben@home.test");
    const auto typed = fieldTexts(*screen);
    // Ben's card twice, and moved.
    const std::string rewritten = ada + cy + ben + ben;
    std::ofstream(path, std::ios::binary) << rewritten;
    screen->setEditing(false, false);
    waitForWrite(*screen);

    EXPECT_TRUE(screen->isEditing());
    EXPECT_EQ(fieldTexts(*screen), typed);
    EXPECT_EQ(screen->displayedPerson(), shown);
    EXPECT_EQ(visibleAlertTitle(), person::text(kPersonChangedElsewhereTitle));
    EXPECT_EQ(visibleAlertMessage(), person::text(kPersonChangedElsewhereNotFoundMessage));
    EXPECT_EQ(fileText(path), rewritten) << "nothing written";
}

// A card that cannot be written with only the user's change (one of more
// values on a line than a card has, or one whose other lines would read
// otherwise) is left as it is: the alert says so rather than asking for
// another try, and the fields stay as typed.
TEST_F(PersonScreenSaveTest, ACardThatCannotBeChangedHereSaysSoAndKeepsTheFields) {
    std::string commas;
    for (int i = 0; i < 3100; ++i) commas += "a,";
    const struct {
        const char* what;
        std::string card;
    } cases[] = {
        {"a list of 3,100 values",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ames;Ada;;;\r\nFN:Ada Ames\r\nEMAIL;TYPE=HOME:ada@x.test\r\n"
         "CATEGORIES:" +
             commas + "a\r\nEND:VCARD\r\n"},
        // Its only line that names the character set the note is read in.
        {"an e-mail that names the card's character set",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Ames;Ada\r\nEMAIL;CHARSET=ISO-8859-7:ada@x.test\r\n"
         "NOTE:\xE3\xE5\xE9\xDC\r\nEND:VCARD\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = home.path() / "contacts" / "sync" / "ada.vcf";
        auto screen = editingFromOnlyFile(path, c.card, "ada@x.test", "Ada");
        ASSERT_NE(screen, nullptr);
        screen->emailFields()[0]->textField().setText("");
        screen->nameFields()[0]->textField().setText("Adah");
        const auto typed = fieldTexts(*screen);
        screen->setEditing(false, false);
        waitForWrite(*screen);
        EXPECT_TRUE(screen->isEditing());
        EXPECT_EQ(fieldTexts(*screen), typed);
        EXPECT_EQ(visibleAlertTitle(), person::text(kPersonSaveFailedTitle));
        EXPECT_EQ(visibleAlertMessage(), person::text(kPersonCannotBeChangedMessage));
        EXPECT_EQ(fileText(path), c.card) << "nothing written";
        ui::discardAlertsAndActionSheets();
    }
}

// Another program writes the card's file each time the edit is about to be
// written: nothing conflicted and nothing was written, so the fields stay
// as typed and the same Done, tried again, saves them.
TEST_F(PersonScreenSaveTest, ACardWhoseFileKeptChangingKeepsTheFieldsForAnotherTry) {
    const auto cardText = [](int rewrites) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ada-1\r\nN:Ames;Ada;;;\r\nFN:Ada Ames\r\nTEL;TYPE=CELL:555 "
               "0101\r\nEMAIL;TYPE=HOME:ada@x.test\r\nNOTE:rewritten " +
               std::to_string(rewrites) + " times\r\nEND:VCARD\r\n";
    };
    const fs::path path = home.path() / "contacts" / "sync" / "ada-1.vcf";
    auto screen = editingFromOnlyFile(path, cardText(0), "ada@x.test", "Ada");
    ASSERT_NE(screen, nullptr);
    screen->phoneFields()[0]->textField().setText("555 0199");
    const auto typed = fieldTexts(*screen);
    std::atomic<int> rewrites{0};
    setFileFaultHook([&](FileStep step, const fs::path& target) {
        if (step == FileStep::Write && target.filename() == path.filename())
            replaceFile(path, cardText(++rewrites));
        return 0;
    });
    screen->setEditing(false, false);
    waitForWrite(*screen);
    DiskFaults::install();

    EXPECT_GT(rewrites.load(), 1) << "tried again on each new file";
    EXPECT_TRUE(screen->isEditing());
    EXPECT_EQ(fieldTexts(*screen), typed);
    EXPECT_EQ(visibleAlertTitle(), person::text(kPersonSaveFailedTitle));
    EXPECT_EQ(visibleAlertMessage(), person::text(kPersonSaveFailedMessage)) << "worth another try";
    EXPECT_EQ(fileText(path), cardText(rewrites.load())) << "nothing written";

    ui::discardAlertsAndActionSheets();
    screen->setEditing(false, false);
    waitForWrite(*screen);
    EXPECT_FALSE(screen->isEditing());
    EXPECT_TRUE(visibleAlertTitle().empty());
    const std::string file = fileText(path);
    EXPECT_NE(file.find("TEL;TYPE=CELL:555 0199\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("NOTE:rewritten " + std::to_string(rewrites.load()) + " times"), std::string::npos)
        << "the other program's last write kept";
}

}  // namespace
}  // namespace pellam::test
