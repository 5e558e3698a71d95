// The new-contact screen (Done only once something is typed, Done saves
// and completes with the person, Cancel with none) and every person
// screen's write that does not go through: a full disk or a card gone
// shows an alert and leaves the screen as it was, never reported as saved.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "Contacts/Person/PersonScreenTestSupport.h"
#include "platform/device/VCardFolderAddressBook.h"
#include "platform/foundation/PersonNameOrder.h"
#include "platform/ui/AlertWindow.h"
#include "support/DiskFaults.h"

namespace pellam::test {
namespace {

namespace fs = std::filesystem;
using Values = std::vector<device::AddressBookLabeledValue>;

const std::optional<std::string> kOther = std::string(device::kAddressBookOtherLabel);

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
    EXPECT_EQ(person.emailAddresses, (Values{{kOther, "ann@x.test"}, {kOther, "ann@work.test"}}));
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
        PersonNameOrder::setOverride(std::nullopt);
    }

    void useVCardFolder() {
        device::VCardFolderAddressBook::Options o;
        o.folder = home.path() / "contacts";
        o.recordIDMapFile = home.path() / "record-ids.json";
        fs::create_directories(o.folder);
        setAddressBook(std::make_shared<device::VCardFolderAddressBook>(o));
    }
    static void fillDisk() { DiskFaults::failFiles(DiskFaults::Op::Write, 1, ENOSPC, true); }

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
    tapRow(*unknown, 0, 0);
    expectAlert("add to existing on a full disk");
    EXPECT_TRUE(unknown->isPickingExistingContact()) << "the list stays for another try";
    EXPECT_TRUE(recorder->reloads.empty());
    EXPECT_TRUE(addressBook->personWithRecordID(id.value())->emailAddresses.empty());
}

TEST_F(FailedWriteTest, EditingACardThatWentKeepsTheFieldsAndStaysInEditing) {
    const auto id = inMemory->addCard(card("Ann", "Lee", {"ann@x.test"}));
    contactsLoaded();
    auto screen =
        show<ZPPersonViewController>(creator->createViewControllerForLozenge(*lozenge("ann@x.test", "Ann")));
    ASSERT_NE(screen, nullptr);
    screen->setEditing(true, false);
    screen->nameFields()[0]->textField().setText("Anne");
    inMemory->removeCard(id);
    screen->setEditing(false, false);
    expectAlert("card gone");
    EXPECT_TRUE(screen->isEditing());
    EXPECT_EQ(screen->editButtonItem()->title(), std::optional<std::string>("Done"));
    EXPECT_EQ(screen->nameFields()[0]->textField().text(), "Anne");
    EXPECT_EQ(screen->displayedPerson()->givenName, "Ann") << "not shown as saved";
}

}  // namespace
}  // namespace pellam::test
