// The contacts list in the real window: picked from the compose screen's
// recipient field as a person does, on a phone (the action sheet of
// addresses) and a tablet (the popover), with the account's service
// contacts, and the picked addresses sent as they show.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Contacts/ZPContactRepository.h"
#include "Contacts/ZPContactsListViewController.h"
#include "Mailbox.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "e2e/AppScenario.h"
#include "e2e/ContactsScenario.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

namespace pellam::test {
namespace {

using messagecompose::ZPMessageComposeViewController;
using Lines = std::vector<std::string>;

class AppContactsPickTest : public AppContactsScenarioTest {
  protected:
    // The To field's contacts button, the contact's row, then its address.
    void pick(ZPMessageComposeViewController& c, const std::string& name, const std::string& address) {
        auto& field = c.toTokenView();
        driver_->tap(field.inputTextField());
        driver_->drain();
        ASSERT_FALSE(field.contactsButton().isHidden()) << "no contacts button while the field is edited";
        driver_->tap(field.contactsButton());
        const auto pickerShows = [&] {
            if (!pad()) return !ui::ActionSheet::visibleActionSheets().empty();
            auto* list = contactsPicker(c);
            const auto popover = list ? list->contactEndpointPopover() : nullptr;
            return popover && popover->isPopoverVisible();
        };
        ASSERT_TRUE(tapContactRow(c, name, pickerShows));
        auto* list = contactsPicker(c);
        ASSERT_TRUE(list);
        EXPECT_TRUE(list->isPickMode());
        ASSERT_NO_FATAL_FAILURE(pickAddress(list->contactEndpointPopover(), address));
        ASSERT_TRUE(waitUntil([&] { return !c.presentedViewController(); })) << "the list stayed";
        driver_->drain();
    }
};

TEST_P(AppContactsPickTest, AddressesPickedFromTheContactsListBecomeLozengesAndAreSentTo) {
    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(GetParam()));
    ASSERT_TRUE(waitForServiceContacts());

    tapBarItem(list().navigationItem().rightBarButtonItem());
    std::shared_ptr<ZPMessageComposeViewController> c;
    ASSERT_TRUE(waitUntil([&] {
        c = compose();
        return c && c->appearState() == ui::ViewController::AppearState::Appeared;
    }));
    driver_->drain();

    ASSERT_NO_FATAL_FAILURE(pick(*c, "Tess Triple", "tess.work@example.test"));
    ASSERT_NO_FATAL_FAILURE(pick(*c, "Uma Single", "uma@pellam.test"));
    Lines lozenges;
    for (const auto& lozenge : c->toTokenView().lozenges())
        lozenges.push_back(lozenge->recipientInfo().name.value_or("") + " <" + lozenge->email() + ">");
    EXPECT_EQ(lozenges, (Lines{"Tess Triple <tess.work@example.test>", "Uma Single <uma@pellam.test>"}));

    // Sent, the service gets exactly the picked addresses.
    driver_->tap(c->subjectView());
    driver_->drain();
    ASSERT_TRUE(driver_->type("Picked"));
    driver_->drain();
    ASSERT_TRUE(c->sendButton() && c->sendButton()->isEnabled());
    driver_->tap(*c->sendButton());
    ASSERT_TRUE(waitUntil([&] { return service_->requestCount("SendMessage") > 0; })) << "nothing was sent";
    Lines to;
    for (const auto& request : service_->requests())
        if (request.name == "SendMessage")
            for (const auto& r : request.params["message"]["to"]) to.push_back(r.value("email", ""));
    EXPECT_EQ(to, (Lines{"tess.work@example.test", "uma@pellam.test"}));
}

// The drawer's Contacts row: the list in browse mode, a contact's person
// screen (pushed on a phone, the tablet's pane, where the first contact
// already shows), and an address tapped there composes to it.
TEST_P(AppContactsPickTest, TheDrawersContactsOpenAPersonWhoseTappedAddressComposesToIt) {
    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(GetParam()));
    ASSERT_TRUE(waitForServiceContacts());
    ASSERT_TRUE(tapDrawerRow(localized("kContactsSideBarTitle")));
    std::shared_ptr<ZPContactsListViewController> contacts;
    ASSERT_TRUE(waitUntil([&] {
        contacts = coordinator().contactsListViewController();
        return contacts && contacts->dataSource() && !contacts->dataSource()->contacts().empty() &&
               contacts->appearState() == ui::ViewController::AppearState::Appeared &&
               !contacts->overlayView();
    })) << "the contacts list did not come: "
        << (!contacts                                    ? "no list"
            : !contacts->dataSource()                    ? "no data source"
            : contacts->dataSource()->contacts().empty() ? "no contacts loaded"
            : contacts->overlayView()                    ? "its overlay stays"
                                                         : "it never appeared");
    EXPECT_FALSE(contacts->isPickMode());
    if (pad()) {
        ASSERT_TRUE(waitUntil([&] { return contacts->abPersonViewController() != nullptr; }))
            << "the tablet shows no first contact";
    }
    // A contacts sync answering between finger down and up reloads the list
    // and takes the tap with the row, as on a device: the user taps again.
    const ui::ViewControllerPtr shownFirst = contacts->abPersonViewController();
    ui::ViewControllerPtr person;
    for (int taps = 0; taps < 3 && !person; ++taps) {
        ASSERT_TRUE(tapText("Tess Triple"));
        waitUntil(
            [&] {
                if (contacts->abPersonViewController() != shownFirst)
                    person = contacts->abPersonViewController();
                return person != nullptr;
            },
            std::chrono::seconds(10));
    }
    ASSERT_TRUE(person) << "tapping the row showed no person";
    ASSERT_TRUE(waitUntil([&] { return person->appearState() == ui::ViewController::AppearState::Appeared; }))
        << "the person screen did not show";
    if (!pad()) {
        EXPECT_EQ(contacts->navigationController()->topViewController(), person.get());
    }

    ASSERT_TRUE(tapText("tess.work@example.test"));
    std::shared_ptr<ZPMessageComposeViewController> c;
    ASSERT_TRUE(waitUntil([&] {
        c = compose();
        return c && c->isViewLoaded();
    })) << "no compose screen";
    const auto to = c->toTokenView().tokens();
    ASSERT_TRUE(to);
    ASSERT_EQ(to->size(), 1u);
    EXPECT_EQ(to->front().email, "tess.work@example.test");
    EXPECT_EQ(c->composeSpaceID(), messagecompose::kZPSpaceIDComposeToContact);
    // The list's last check for mail ends (and reloads the drawer) while the
    // drawer is still there.
    settleEngine();
    driver_->drain();
}

const auto kContactsIdiomName = [](const ::testing::TestParamInfo<ui::UserInterfaceIdiom>& info) {
    return std::string(info.param == ui::UserInterfaceIdiom::Pad ? "Tablet" : "Phone");
};
INSTANTIATE_TEST_SUITE_P(Idioms, AppContactsPickTest,
                         ::testing::Values(ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad),
                         kContactsIdiomName);

}  // namespace
}  // namespace pellam::test
