// Recipients completed as they are typed in the real compose screen, on a
// phone (the action sheet of addresses) and a tablet (the popover), from a
// card of the address-book folder and the account's service contacts: one
// address at once, several through the picker, the typed text itself when
// nothing matches, and the lozenges sent as they show.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Contacts/ZPContactRepository.h"
#include "Contacts/ZPContactTypeAheadResultsViewController.h"
#include "Mailbox.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "e2e/AppScenario.h"
#include "e2e/ContactsScenario.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableViewCell.h"

namespace pellam::test {
namespace {

using messagecompose::ZPMessageComposeViewController;
using Lines = std::vector<std::string>;

// Adds one contact card to the application's home and drives a recipient from typed text to
// lozenge: complete() types, polls resultRow() until the list offers the wanted row, taps it, and
// answers the address picker if one is expected. Each call needs the compose screen already shown
// and adds exactly one lozenge.
class AppTypeAheadTest : public AppContactsScenarioTest {
  protected:
    void SetUp() override {
        AppContactsScenarioTest::SetUp();
        const auto folder = AppHome::root() / "contacts";
        std::filesystem::create_directories(folder);
        // The card has to be on disk before the test starts the application. Its two EMAIL lines
        // are why choosing Ann Lee leads to the picker. The temporary stream closes at the end of
        // the statement, so the file is complete when SetUp returns.
        std::ofstream(folder / "ann-lee.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-lee\r\nFN:Ann Lee\r\n"
                                                 "N:Lee;Ann;;;\r\nEMAIL;TYPE=home:ann@home.test\r\n"
                                                 "EMAIL;TYPE=work:lee@work.test\r\nEND:VCARD\r\n";
    }

    // The shown result row whose name (or, for the no-result row, mirrored
    // text) is `shown`.
    static ZPContactTypeAheadResultCell* resultRow(ZPMessageComposeViewController& c,
                                                   const std::string& shown) {
        // Cells left in a hidden list must not count as results. Null means "not there yet" to the
        // polling caller.
        if (c.contactTypeAheadContainer().isHidden()) return nullptr;
        for (auto* cell : c.contactsTypeAheadResultsTableView().visibleCells())
            if (auto* row = dynamic_cast<ZPContactTypeAheadResultCell*>(cell)) {
                // The match is exact, so for an unmatched entry the caller passes the typed text
                // itself as `shown`.
                const auto& text = row->isNoResultCell() ? row->userInputMirrorLabel().text()
                                                         : row->contactNameLabel().text();
                if (text == shown) return row;
            }
        return nullptr;
    }

    // Types `text` into the To field, taps the row showing `row`, and, when
    // given, picks `address` in the picker that asks.
    void complete(ZPMessageComposeViewController& c, const std::string& text, const std::string& row,
                  const std::string& address = "") {
        auto& field = c.toTokenView();
        // Earlier recipients stay in the field, so the wait below is for one more than this: the
        // third call starts at 2 and waits for 3.
        const auto before = field.lozenges().size();
        if (!field.inputTextField().isFirstResponder()) driver_->tap(field.inputTextField());
        driver_->drain();
        ASSERT_TRUE(driver_->type(text));
        ZPContactTypeAheadResultCell* cell = nullptr;
        // The row is looked up afresh on each poll, so the cell tapped is the one found last, not
        // one from an earlier state of the list.
        ASSERT_TRUE(waitUntil([&] { return (cell = resultRow(c, row)) != nullptr; }))
            << "no row of \"" << row << "\" for \"" << text << "\"";
        driver_->tap(*cell);
        driver_->drain();
        // An empty `address` means the tap alone must settle the recipient. The wrapper is needed
        // because a fatal failure inside pickAddress returns only from pickAddress.
        if (!address.empty()) {
            ASSERT_NO_FATAL_FAILURE(
                pickAddress(c.contactsTypeAheadResultsViewController().popover(), address));
        }
        ASSERT_TRUE(waitUntil([&] { return field.lozenges().size() == before + 1; })) << "no lozenge";
        driver_->drain();
        EXPECT_TRUE(c.contactTypeAheadContainer().isHidden()) << "the list stays after the choice";
        if (pad()) {
            auto popover = c.contactsTypeAheadResultsViewController().popover();
            // A popover that was never made passes as well as one that was dismissed.
            EXPECT_FALSE(popover && popover->isPopoverVisible()) << "the popover stays after the choice";
        }
    }
};

TEST_P(AppTypeAheadTest, TypedRecipientsAreCompletedFromCardsAndServiceContactsAndSent) {
    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(GetParam()));
    // Typing before the service's contacts are in could bring up a list without them.
    ASSERT_TRUE(waitForServiceContacts());

    tapBarItem(list().navigationItem().rightBarButtonItem());
    std::shared_ptr<ZPMessageComposeViewController> c;
    ASSERT_TRUE(waitUntil([&] {
        c = compose();
        return c && c->appearState() == ui::ViewController::AppearState::Appeared;
    }));
    driver_->drain();

    ASSERT_NO_FATAL_FAILURE(complete(*c, "tess", "Tess Triple", "tess.work@example.test"));
    // "family given" finds the card.
    ASSERT_NO_FATAL_FAILURE(complete(*c, "lee a", "Ann Lee", "lee@work.test"));
    ASSERT_NO_FATAL_FAILURE(complete(*c, "um", "Uma Single"));
    // Nothing matches here, so the row to tap mirrors the typed text, which then serves as both
    // name and address in the lozenge checked below.
    ASSERT_NO_FATAL_FAILURE(complete(*c, "nobody@else.test", "nobody@else.test"));
    Lines lozenges;
    for (const auto& lozenge : c->toTokenView().lozenges())
        lozenges.push_back(lozenge->recipientInfo().name.value_or("") + " <" + lozenge->email() + ">");
    EXPECT_EQ(lozenges, (Lines{"Tess Triple <tess.work@example.test>", "Ann Lee <lee@work.test>",
                               "Uma Single <uma@pellam.test>", "nobody@else.test <nobody@else.test>"}));

    // Moves the focus out of the To field, so that the next keys go to the subject.
    driver_->tap(c->subjectView());
    driver_->drain();
    ASSERT_TRUE(driver_->type("Completed"));
    driver_->drain();
    ASSERT_TRUE(c->sendButton() && c->sendButton()->isEnabled());
    driver_->tap(*c->sendButton());
    // The request reaches the service some time after the tap, so its count is polled.
    ASSERT_TRUE(waitUntil([&] { return service_->requestCount("SendMessage") > 0; })) << "nothing was sent";
    Lines to;
    // Recipients of every SendMessage are gathered, so a message sent twice would give eight
    // addresses and fail the comparison.
    for (const auto& request : service_->requests())
        if (request.name == "SendMessage")
            for (const auto& r : request.params["message"]["to"]) to.push_back(r.value("email", ""));
    EXPECT_EQ(to, (Lines{"tess.work@example.test", "lee@work.test", "uma@pellam.test", "nobody@else.test"}));
}

// The idiom given here reaches startAndSignIn through GetParam(), so the same steps run once for
// each layout.
INSTANTIATE_TEST_SUITE_P(Idioms, AppTypeAheadTest,
                         ::testing::Values(ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad),
                         [](const auto& info) {
                             return info.param == ui::UserInterfaceIdiom::Pad ? "Tablet" : "Phone";
                         });

}  // namespace
}  // namespace pellam::test
