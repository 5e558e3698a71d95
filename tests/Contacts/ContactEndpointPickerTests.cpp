// The address pickers on a phone (action sheet) and a tablet (popover): what
// each offers for contacts with no, equal and several addresses, what a tap
// hands back, how cancelling is told, and the copy a picked address goes on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Contacts/ContactTestSupport.h"
#include "Contacts/ZPContactEndpointPickerActionSheet.h"
#include "Contacts/ZPContactEndpointPickerPopover.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Device.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/TempHome.h"

namespace pellam::test {
namespace {

using Lines = std::vector<std::string>;

// Listens to both pickers at once and writes each callback as a line in `heard`, in the order of
// arrival. The overloads of didPickEmailAddress differ only in the picker type, so the "sheet" or
// "popover" prefix shows which one was called. Comparing the whole list also catches a callback
// that comes twice or one that should not have come.
class RecordingPickerDelegate : public ContactEndpointPickerActionSheetDelegate,
                                public ContactEndpointPickerPopoverDelegate {
  public:
    void didPickEmailAddress(ZPContactEndpointPickerActionSheet&, const std::string& email) override {
        heard.push_back("sheet picked " + email);
    }
    void contactEndpointPickerActionSheetDidCancel(ZPContactEndpointPickerActionSheet&) override {
        heard.push_back("sheet cancelled");
    }
    void didPickEmailAddress(ZPContactEndpointPickerPopover&, const std::string& email) override {
        heard.push_back("popover picked " + email);
    }
    void didDismissPopOver() override { heard.push_back("popover dismissed"); }
    Lines heard;
};

// A visible window with an empty root controller, on a device of the chosen idiom, from which a
// test presents a picker. Members are built in the order they are declared, so the device settings
// are in force before the driver, the window and the root exist, and they outlive them on the way
// out.
class PickerScreen {
  public:
    explicit PickerScreen(ui::UserInterfaceIdiom idiom)
        : device_([idiom] {
              ui::DeviceSettings s;
              s.idiom = idiom;
              return s;
          }()) {
        window->setFrame(ui::Screen::mainScreen().bounds());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        driver.drain();
    }
    // Runs before any member is destroyed, so a sheet that a test left up, as the first test does,
    // is gone before its window.
    ~PickerScreen() { ui::discardAlertsAndActionSheets(); }

    // Taps the button that shows `index` once the sheet has slid in.
    bool tapButton(ui::AlertBase& sheet, int index) {
        // Without this second the button would still be on its way in, and the tap could miss it.
        driver.advance(1);
        ui::Button* button = sheet.buttonForIndex(index);
        // The tap reports what it hit. The result is true only if that was this very button, and
        // false if the index has no button or something else took the tap.
        return button && driver.tap(*button) == button;
    }

    TempHome home;
    ui::ScopedDeviceSettings device_;
    ui::TestDriver driver;
    ui::WindowPtr window = std::make_shared<ui::Window>();
    ui::ViewControllerPtr root = std::make_shared<ui::ViewController>();
    std::shared_ptr<RecordingPickerDelegate> delegate = std::make_shared<RecordingPickerDelegate>();
};

// The id and the name are fixed because these tests vary only the addresses.
ZPContactPtr contactWith(const std::vector<std::string>& addresses) {
    return nabContact(7, "Ann Lee", addresses);
}

TEST(ContactEndpointPicker, WhatEachPickerOffersForTheContactsAddresses) {
    // One contact shown through both pickers. An empty `filter` means that no search narrowed the
    // addresses, and `sheetSaysNoAddress` decides whether the sheet's title must be the message or
    // empty.
    struct Case {
        const char* what;
        std::vector<std::string> addresses;
        std::string filter;  // a search that narrowed the addresses
        Lines sheetButtons;  // by index; "Cancel" stands for the localised title
        bool sheetSaysNoAddress;
        int popoverRows;
    };
    const Case cases[] = {
        {"no address", {}, "", {"Cancel"}, true, 0},
        {"one address", {"ann@x.test"}, "", {"ann@x.test", "Cancel"}, false, 1},
        {"two equal but for case", {"ann@x.test", "ANN@X.test"}, "", {"ann@x.test", "Cancel"}, false, 2},
        {"three addresses",
         {"ann@x.test", "lee@work.test", "a.lee@home.test"},
         "",
         {"ann@x.test", "lee@work.test", "a.lee@home.test", "Cancel"},
         false,
         3},
        {"a search that matched an address",
         {"ann@x.test", "lee@work.test"},
         "lee",
         {"lee@work.test", "Cancel"},
         false,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PickerScreen phone(ui::UserInterfaceIdiom::Phone);
        auto sheet = ZPContactEndpointPickerActionSheet::create(
            ZPContactSearchHit{contactWith(c.addresses), c.filter}, phone.delegate);
        sheet->pickContactEndpointInViewWithRect(*phone.root->view(), {0, 100, 160, 44});
        Lines buttons;
        for (int i = 0; i < sheet->numberOfButtons(); ++i) {
            const auto title = sheet->buttonTitleAtIndex(i);
            // Swapping the localised title for a fixed word keeps the table free of the language
            // the tests run in.
            buttons.push_back(title == localized("kCancelButtonTitle") ? "Cancel" : title);
        }
        EXPECT_EQ(buttons, c.sheetButtons);
        // Cancel is last even when it is the only button: with no address there is one button and
        // the cancel index is 0.
        EXPECT_EQ(sheet->cancelButtonIndex(), sheet->numberOfButtons() - 1);
        EXPECT_EQ(sheet->title(), c.sheetSaysNoAddress ? localized("kNoEmailInContactMessage") : "");
        // An empty localised message would let the title check above pass on a sheet that says
        // nothing.
        EXPECT_FALSE(localized("kNoEmailInContactMessage").empty());
        EXPECT_TRUE(sheet->isVisible());

        // The phone screen is still alive here. The tablet's is built later and destroyed first,
        // so the two device settings nest.
        PickerScreen pad(ui::UserInterfaceIdiom::Pad);
        auto popover = ZPContactEndpointPickerPopover::create(contactWith(c.addresses), pad.delegate);
        popover->presentPopoverFromRect({0, 100, 160, 44}, *pad.root->view(), ui::PopoverArrowDirectionLeft,
                                        false);
        pad.driver.drain();
        EXPECT_EQ(popover->tableview().numberOfRowsInSection(0), c.popoverRows);
        // The content is 44 points high per row, so three addresses give 132 and none gives 0.
        EXPECT_EQ(popover->popoverContentSize().height, 44.0 * c.popoverRows);
        EXPECT_EQ(popover->popoverContentSize().width, 320);
        for (int row = 0; row < c.popoverRows; ++row) {
            auto cell = popover->tableview().cellForRowAtIndexPath({0, row});
            // Stops here on a missing cell, since the next line dereferences it.
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->textLabel().text(), c.addresses[static_cast<std::size_t>(row)]);
        }
        popover->dismissPopoverAnimated(false);
    }
}

TEST(ContactEndpointPicker, TheSheetTellsThePickedAddressOrTheCancel) {
    const std::vector<std::string> addresses{"ann@x.test", "lee@work.test", "a.lee@home.test"};
    // `act` is the user's gesture on a sheet that has just been presented, and `heard` is the
    // complete list the delegate must hold afterwards.
    struct Case {
        const char* what;
        ui::UserInterfaceIdiom idiom;
        std::function<void(PickerScreen&, ZPContactEndpointPickerActionSheet&)> act;
        Lines heard;
    };
    const Case cases[] = {
        {"the second address",
         ui::UserInterfaceIdiom::Phone,
         [](PickerScreen& s, ZPContactEndpointPickerActionSheet& sheet) {
             EXPECT_TRUE(s.tapButton(sheet, 1));
         },
         {"sheet picked lee@work.test"}},
        {"the last address",
         ui::UserInterfaceIdiom::Phone,
         [](PickerScreen& s, ZPContactEndpointPickerActionSheet& sheet) {
             EXPECT_TRUE(s.tapButton(sheet, 2));
         },
         {"sheet picked a.lee@home.test"}},
        {"Cancel",
         ui::UserInterfaceIdiom::Phone,
         [](PickerScreen& s, ZPContactEndpointPickerActionSheet& sheet) {
             EXPECT_TRUE(s.tapButton(sheet, sheet.cancelButtonIndex()));
         },
         {"sheet cancelled"}},
        {"Escape",
         ui::UserInterfaceIdiom::Phone,
         [](PickerScreen& s, ZPContactEndpointPickerActionSheet& sheet) {
             // Escape is pressed once the sheet has had its second to slide in, as tapButton does
             // for taps.
             s.driver.advance(1);
             EXPECT_TRUE(sheet.cancelWithKeyboard());
         },
         {"sheet cancelled"}},
        {"a tap beside the tablet's box",
         ui::UserInterfaceIdiom::Pad,
         [](PickerScreen& s, ZPContactEndpointPickerActionSheet& sheet) {
             s.driver.advance(1);
             // A point in the sheet's own window but outside the box. It counts as a cancel, just
             // like the Cancel button.
             s.driver.tap(*sheet.window(), {760, 1000});
         },
         {"sheet cancelled"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PickerScreen screen(c.idiom);
        auto sheet = ZPContactEndpointPickerActionSheet::create(contactWith(addresses), screen.delegate);
        sheet->pickContactEndpointInViewWithRect(*screen.root->view(), {0, 100, 160, 44});
        c.act(screen, *sheet);
        // Gives the sheet time to leave, because the check below wants it no longer visible.
        screen.driver.advance(1);
        EXPECT_EQ(screen.delegate->heard, c.heard);
        EXPECT_FALSE(sheet->isVisible());
    }
}

TEST(ContactEndpointPicker, APopoverRowTellsItsAddressAndTheCopyKeepsAllButTheAddresses) {
    PickerScreen screen(ui::UserInterfaceIdiom::Pad);
    // Both flags are true and the id, names and phone number are filled in, so a copy that dropped
    // one of them would fail a check below.
    auto source = ZPContact(ZPContactRecordID(42), true, true, "Ann", "Lee", "Ann Lee",
                            {ZPContactPhoneNumberAddress("555 0100", "mobile")},
                            emails({"ann@x.test", "ANN@x.test", "lee@work.test"}, "home"));
    auto contact = std::make_shared<const ZPContact>(source);
    auto popover = ZPContactEndpointPickerPopover::create(contact, screen.delegate);
    popover->presentPopoverFromRect({0, 100, 160, 44}, *screen.root->view(), ui::PopoverArrowDirectionLeft,
                                    false);
    screen.driver.drain();
    // Both rows of the two equal addresses are there, and the row is the one told.
    auto cell = popover->tableview().cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(cell);
    // Row 1 differs from row 0 only in case, so the spelling told to the delegate proves which row
    // was used.
    screen.driver.tap(*cell);
    screen.driver.advance(1);
    EXPECT_EQ(screen.delegate->heard, Lines{"popover picked ANN@x.test"});
    // The popover stays until its user dismisses it.
    EXPECT_TRUE(popover->isPopoverVisible());

    // The list holds the contacts by value, so the second copy outlives the unnamed sheet that
    // made it. The popover's copy is taken after a pick and the sheet's before any; neither
    // carries an address.
    for (const ZPContact& copy : {popover->contactEndpointWithSelectedEmailAddress(),
                                  ZPContactEndpointPickerActionSheet::create(contact, screen.delegate)
                                      ->contactEndpointWithSelectedEmailAddress()}) {
        // The record id is optional and has to be present before the next line reads it.
        ASSERT_TRUE(copy.recordID());
        EXPECT_EQ(copy.recordID()->recordID(), 42);
        EXPECT_TRUE(copy.isZorvelContact());
        EXPECT_TRUE(copy.hasZorvelDataNotPresentInNAB());
        EXPECT_EQ(copy.givenName(), "Ann");
        EXPECT_EQ(copy.familyName(), "Lee");
        EXPECT_EQ(copy.compositeName(), "Ann Lee");
        EXPECT_EQ(copy.phoneNumberAddresses(), source.phoneNumberAddresses());
        EXPECT_TRUE(copy.emailAddresses().empty());
    }
    // The published contact is left as it was.
    EXPECT_EQ(contact->emailAddresses().size(), 3u);
}

}  // namespace
}  // namespace pellam::test
