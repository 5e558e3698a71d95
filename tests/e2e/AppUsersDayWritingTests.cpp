// A user's day, writing: a new message written with a typed recipient, one
// picked from the contacts and a picture from the pictures folder, kept as a
// draft in a process that is then killed outright, found whole by the next
// start and sent while the network is down; and the drawer's Contacts, the
// address book on this computer merged with the account's contacts, from
// the list to a message and to a new card on disk.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Contacts/Person/ZPNewPersonViewController.h"
#include "Contacts/Person/ZPPersonViewController.h"
#include "Contacts/ZPContactRepository.h"
#include "Contacts/ZPContactsListViewController.h"
#include "Mailbox.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "e2e/AppScenario.h"
#include "e2e/ContactsScenario.h"
#include "platform/device/VCardFolderAddressBook.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/TableView.h"

namespace pellam::test {
namespace {

namespace fs = std::filesystem;
using messagecompose::ZPMessageComposeViewController;
using Lines = std::vector<std::string>;

// The address book on this computer: a folder of vCards, one collection.
void writeCard(const std::string& file, const std::string& lines) {
    const fs::path folder = AppHome::root() / "contacts" / "personal";
    fs::create_directories(folder);
    std::ofstream(folder / file) << "BEGIN:VCARD\r\nVERSION:3.0\r\n" << lines << "END:VCARD\r\n";
}

// Every card file under the address-book folder whose text holds `text`.
std::vector<fs::path> cardFilesHolding(const std::string& text) {
    std::vector<fs::path> found;
    const fs::path folder = AppHome::root() / "contacts";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file() || it->path().extension() != ".vcf") continue;
        std::ifstream in(it->path());
        const std::string card((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (card.find(text) != std::string::npos) found.push_back(it->path());
    }
    return found;
}

// The names a contacts table shows, section after section.
Lines namesIn(const std::vector<std::vector<ZPContactSearchHit>>& sections) {
    Lines names;
    for (const auto& section : sections)
        for (const auto& hit : section) names.push_back(hit.contact->compositeName());
    return names;
}

Lines addressesOf(const ZPContact& contact) {
    Lines out;
    for (const auto& a : contact.emailAddresses()) out.push_back(a.displayEmailAddress());
    return out;
}

using AppUsersDayTest = AppScenarioTest;

// ---- 6. contacts ------------------------------------------------------------------------

TEST_F(AppUsersDayTest, Contacts) {
    // As in a new process: the repository knows nobody yet.
    ZPContactRepository::sharedInstance().clear();
    // On the service: Uma (an address her card has too, and one it has not)
    // and Tess with three addresses.
    service_->withMailbox([](testservice::Mailbox& mailbox) {
        mailbox.account(kEmail)->contacts = nlohmann::json::array(
            {serviceContact(1, "Uma Single", {"uma@pellam.test", "uma@work.test"}),
             serviceContact(2, "Tess Triple", {"tess@pellam.test", "tess.work@example.test", "t@example.test"})});
        return 0;
    });
    // On this computer: Ann's card, Uma's card, and a card with no address,
    // which no mail list offers.
    writeCard("ann-lee.vcf",
              "UID:ann-lee\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\nEMAIL;TYPE=home:ann@home.test\r\n"
              "EMAIL;TYPE=work:lee@work.test\r\n");
    writeCard("uma-single.vcf", "UID:uma-single\r\nFN:Uma Single\r\nN:Single;Uma;;;\r\n"
                                "EMAIL;TYPE=home:uma@pellam.test\r\n");
    writeCard("bo-phone.vcf", "UID:bo-phone\r\nFN:Bo Phone\r\nN:Phone;Bo;;;\r\nTEL;TYPE=cell:+44 20 7946 0000\r\n");

    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn());
    ASSERT_TRUE(waitUntil([] {
        return ZPContactRepository::sharedInstance().existingContactNameWithEmailID("tess@pellam.test").has_value();
    })) << "the service's contacts never came";

    // The drawer's Contacts: one list of both, Uma once with her addresses
    // from both sides.
    ASSERT_TRUE(tapDrawerRow(localized("kContactsSideBarTitle")));
    std::shared_ptr<ZPContactsListViewController> contacts;
    const auto listed = [&] {
        contacts = coordinator().contactsListViewController();
        return contacts && contacts->dataSource() && !contacts->dataSource()->contacts().empty() &&
               contacts->appearState() == ui::ViewController::AppearState::Appeared && !contacts->overlayView();
    };
    ASSERT_TRUE(waitUntil(listed)) << "the contacts list did not come";
    EXPECT_FALSE(contacts->isPickMode());
    EXPECT_EQ(namesIn(contacts->dataSource()->contactsBySection()),
              (Lines{"Ann Lee", "Tess Triple", "Uma Single"}));
    for (const auto& hit : contacts->dataSource()->contactsBySection().at(0))
        if (hit.contact->compositeName() == "Uma Single") {
            EXPECT_EQ(addressesOf(*hit.contact), (Lines{"uma@pellam.test", "uma@work.test"}));
        }
    for (const char* name : {"Ann Lee", "Tess Triple", "Uma Single"})
        EXPECT_TRUE(showsText(name)) << name << " is not on screen";
    EXPECT_FALSE(showsText("Bo Phone")) << "a card without an address is listed";
    checkpoint("the merged contacts");

    // A search narrows the list to Tess.
    driver_->tap(contacts->searchBar()->searchField());
    driver_->drain();
    ASSERT_TRUE(waitUntil([&] { return contacts->searchDisplay()->isActive(); })) << "no search began";
    ASSERT_TRUE(driver_->type("tes"));
    ASSERT_TRUE(waitUntil([&] {
        Lines found;
        for (const auto& hit : contacts->dataSource()->contactsMatchingSearchText())
            found.push_back(hit.contact->compositeName());
        return found == Lines{"Tess Triple"} && contacts->searchDisplay()->isShowingSearchResults();
    })) << "the search did not narrow to Tess";
    EXPECT_EQ(contacts->searchDisplay()->searchResultsTableView().numberOfRowsInSection(0), 1);
    checkpoint("contacts searched");

    // Her person screen, with her three addresses; one tapped composes to it.
    ASSERT_TRUE(tapText("Tess Triple")) << "the search shows no Tess Triple";
    std::shared_ptr<ui::ViewController> person;
    ASSERT_TRUE(waitUntil([&] {
        person = contacts->abPersonViewController();
        return person && person->appearState() == ui::ViewController::AppearState::Appeared;
    })) << "the person screen did not show";
    EXPECT_EQ(contacts->navigationController()->topViewController(), person.get());
    for (const char* address : {"tess@pellam.test", "tess.work@example.test", "t@example.test"})
        EXPECT_TRUE(showsText(address)) << address << " is not on the person screen";
    checkpoint("Tess's person screen");
    ASSERT_TRUE(tapText("tess.work@example.test"));
    auto c = waitForCompose();
    ASSERT_TRUE(c);
    const auto to = c->toTokenView().tokens();
    ASSERT_TRUE(to);
    ASSERT_EQ(to->size(), 1u);
    EXPECT_EQ(to->front().email, "tess.work@example.test");
    EXPECT_EQ(c->composeSpaceID(), messagecompose::kZPSpaceIDComposeToContact);
    checkpoint("compose to Tess's work address");
    // Cancelled: the recipient is something to lose, so the sheet asks; not
    // kept, nothing reaches Drafts.
    tapBarItem(c->navigationItem().leftBarButtonItem());
    ASSERT_TRUE(c->draftActionSheet()) << "no sheet for a message with a recipient";
    ASSERT_TRUE(tapText(localized("kDoNotSaveButtonTitle")));
    c.reset();
    ASSERT_TRUE(waitForComposeClosed());
    settleEngine();
    EXPECT_EQ(service_->requestCount("SaveMessage"), 0u) << "a message not kept was saved";
    EXPECT_TRUE(storeRows(kDraftFolderID).empty());

    // Back through the person screen and out of the search.
    auto* back = contacts->navigationController()->navigationBar().backButton();
    ASSERT_TRUE(back) << "the person screen has no back button";
    driver_->tap(*back);
    ASSERT_TRUE(waitUntil([&] { return contacts->navigationController()->topViewController() == contacts.get(); }))
        << "back did not reach the list";
    contacts->searchDisplay()->setActive(false, false);
    ASSERT_TRUE(waitUntil([&] { return !contacts->searchDisplay()->isActive(); }));
    driver_->drain();

    // A new contact: written as a card in the folder, and read back from it.
    tapBarItem(contacts->navigationItem().rightBarButtonItem());
    std::shared_ptr<ZPNewPersonViewController> card;
    ASSERT_TRUE(waitUntil([&] {
        auto navigation =
            std::dynamic_pointer_cast<ui::NavigationController>(contacts->newContactNavigationController());
        card = navigation && !navigation->viewControllers().empty()
                   ? std::dynamic_pointer_cast<ZPNewPersonViewController>(navigation->viewControllers().front())
                   : nullptr;
        return card && card->appearState() == ui::ViewController::AppearState::Appeared;
    })) << "the new-contact screen did not show";
    ASSERT_GE(card->nameFields().size(), 2u);
    ASSERT_GE(card->emailFields().size(), 1u);
    EXPECT_FALSE(card->doneItem()->isEnabled()) << "Done before anything is typed";
    const auto typeIntoCell = [&](person::ZPPersonFieldCell& cell, const std::string& text) {
        driver_->tap(cell.textField());
        driver_->drain();
        ASSERT_TRUE(cell.textField().isFirstResponder());
        ASSERT_TRUE(driver_->type(text));
        driver_->drain();
    };
    ASSERT_NO_FATAL_FAILURE(typeIntoCell(*card->nameFields()[0], "Cleo"));
    ASSERT_NO_FATAL_FAILURE(typeIntoCell(*card->nameFields()[1], "Dunn"));
    ASSERT_NO_FATAL_FAILURE(typeIntoCell(*card->emailFields()[0], "cleo@dunn.test"));
    ASSERT_TRUE(card->doneItem()->isEnabled());
    checkpoint("a new contact typed");
    // Done is the system's item, drawn by the bar.
    auto done = card->doneItem()->viewForBar();
    ASSERT_TRUE(done && done->window()) << "Done does not show in the bar";
    driver_->tap(*done);
    driver_->drain();
    card.reset();
    ASSERT_TRUE(waitUntil([&] { return !contacts->newContactNavigationController() && listed(); }))
        << "the new-contact screen stayed";
    ASSERT_TRUE(waitUntil([&] {
        const auto names = namesIn(contacts->dataSource()->contactsBySection());
        return std::find(names.begin(), names.end(), "Cleo Dunn") != names.end();
    })) << "the list does not show the new contact";
    EXPECT_EQ(namesIn(contacts->dataSource()->contactsBySection()),
              (Lines{"Ann Lee", "Cleo Dunn", "Tess Triple", "Uma Single"}));
    EXPECT_TRUE(showsText("Cleo Dunn"));

    // One card file holds it, and an address book opened afresh on the
    // folder reads it back as typed.
    const auto files = cardFilesHolding("cleo@dunn.test");
    ASSERT_EQ(files.size(), 1u) << "the new contact is not one card in the folder";
    device::VCardFolderAddressBook::Options options;
    options.folder = AppHome::root() / "contacts";
    options.recordIDMapFile = AppHome::root() / "read-back-ids.json";
    device::VCardFolderAddressBook readBack(options);
    std::optional<device::AddressBookPerson> cleo;
    for (const auto& p : readBack.allPeople())
        if (p.givenName == "Cleo") cleo = p;
    ASSERT_TRUE(cleo) << "the card in the folder does not read back";
    EXPECT_EQ(cleo->familyName, "Dunn");
    EXPECT_EQ(cleo->compositeName, "Cleo Dunn");
    ASSERT_EQ(cleo->emailAddresses.size(), 1u);
    EXPECT_EQ(cleo->emailAddresses[0].value, "cleo@dunn.test");
    EXPECT_EQ(readBack.allPeople().size(), 4u) << "the other cards changed";

    // And the list opens it as the card says.
    ASSERT_TRUE(tapText("Cleo Dunn"));
    ASSERT_TRUE(waitUntil([&] {
        auto shown = std::dynamic_pointer_cast<ZPPersonViewController>(contacts->abPersonViewController());
        return shown && shown->appearState() == ui::ViewController::AppearState::Appeared &&
               shown->displayedPerson() && shown->displayedPerson()->compositeName == "Cleo Dunn";
    })) << "the new contact's person screen did not show: "
        << (contacts->abPersonViewController() ? contacts->abPersonViewController()->className() : "none")
        << " top " << contacts->navigationController()->topViewController()->className();
    EXPECT_TRUE(showsText("cleo@dunn.test"));
    checkpoint("the new contact opened");
    // The list's last check for mail ends while the drawer is still there.
    settleEngine();
    driver_->drain();
}

}  // namespace
}  // namespace pellam::test
