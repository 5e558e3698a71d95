// The settings screen and the pages it pushes, against the signed-in
// account in the engine's store: what the switches store, where the rows
// go, and what the signature and about pages write (and do not write).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppShellTestSupport.h"
#include "DataModel/ZPAccount.h"
#include "app/Common/ZPFeatureFlag.h"
#include "app/Common/ZPNavigationBarDecorator.h"
#include "app/Settings/ZPNotificationsViewController.h"
#include "app/Settings/ZPReportProblemViewController.h"
#include "app/Settings/ZPResetAppViewController.h"
#include "app/Settings/ZPSettingsDataSource.h"
#include "app/Settings/ZPSettingsViewController.h"
#include "app/ZPAboutViewController.h"
#include "app/ZPSignatureViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace pellam::app {
namespace {

using Strings = std::vector<std::string>;

class SettingsScreenTest : public pellam::test::AppShellTest {
  protected:
    // The base fixture comes first, then the session, then the launch, so the app starts with an
    // account. If the assertion fails, googletest skips the test body, and the tests can use
    // accountRecord() without checking for an account.
    void SetUp() override {
        AppShellTest::SetUp();
        signInSession();
        launch();
        ASSERT_TRUE(delegate_->currentAccount());
    }

    // Presents `screen` in a navigation container over the main UI, as the
    // sidebar does, and waits until it is on screen.
    std::shared_ptr<ui::NavigationController> present(const std::shared_ptr<ui::ViewController>& screen) {
        auto container = std::make_shared<ui::NavigationController>(screen);
        delegate_->window()->rootViewController()->presentViewController(container, false);
        // EXPECT and not ASSERT, since googletest's fatal assertions cannot be used in a function
        // that returns a value. The container is returned so that tests can push and pop pages on
        // it.
        EXPECT_TRUE(runUntil([&] { return presented() == container.get(); }));
        driver_->advance(1);
        return container;
    }

    // Returns the very switch the data source put in the row, so a tap on it takes the same path
    // as a user's. An accessory view of another type makes the reference cast throw std::bad_cast.
    ui::Switch& switchAt(ZPSettingsViewController& screen, ui::IndexPath indexPath) {
        const auto* row = screen.settingsDataSource()->cellDataForRowAtIndexPath(indexPath);
        EXPECT_TRUE(row && row->accessoryView);
        return dynamic_cast<ui::Switch&>(*row->accessoryView);
    }
};

TEST_F(SettingsScreenTest, TheSwitchesStoreTheirStateInTheAccountAtOnce) {
    struct Case {
        const char* what;
        ui::IndexPath row;
        // Optional, to tell a setting that was never stored (nullopt) from one stored as off
        // (false).
        std::function<std::optional<bool>(const ZPAccount&)> stored;
    };
    const Case cases[] = {
        {"confirm delete", {0, 0}, [](const ZPAccount& a) { return a.confirmDelete(); }},
        {"confirm spam", {0, 1}, [](const ZPAccount& a) { return a.confirmMarkAsSpam(); }},
    };
    auto screen = std::make_shared<ZPSettingsViewController>();
    present(screen);
    for (const Case& c : cases) {
        ui::Switch& control = switchAt(*screen, c.row);
        // Neither setting has been stored yet, and the switches show that as off.
        EXPECT_FALSE(control.isOn()) << c.what;
        driver_->tap(control);
        EXPECT_TRUE(control.isOn()) << c.what;
        EXPECT_EQ(c.stored(*accountRecord()), std::optional<bool>(true)) << c.what;
        // The value above could be set in memory only. A context without changes shows that the
        // tap also saved it.
        EXPECT_FALSE(mainContext()->hasChanges()) << c.what << ": not saved";
        driver_->tap(control);
        // Switching off stores an explicit false; it does not go back to the never-stored state.
        EXPECT_EQ(c.stored(*accountRecord()), std::optional<bool>(false)) << c.what;
        EXPECT_FALSE(mainContext()->hasChanges()) << c.what << ": not saved";
    }

    // A new screen shows what is stored.
    accountRecord()->setConfirmMarkAsSpam(true);
    ASSERT_TRUE(mainContext()->save());
    // Built after the save, it takes its switch states from the account. The loop left confirm
    // delete off and confirm spam has just been set on, so two switches wired to each other's
    // setting would show here.
    ZPSettingsDataSource fresh;
    EXPECT_FALSE(fresh.confirmDeleteSwitch()->isOn());
    EXPECT_TRUE(fresh.confirmMarkAsSpamSwitch()->isOn());
}

TEST_F(SettingsScreenTest, AFeatureSwitchSetsItsBitToTheSwitchAndKeepsTheOtherFeatures) {
    // The holder knows the slide show is on; the account's stored mask is
    // behind it. Taking the account's mask over the holder's and flipping
    // the bit would lose the slide show, and a repeated "on" would turn the
    // feature off again.
    auto& flags = ZPFeatureFlag::sharedInstance();
    // The holder is one object shared by the whole process, so its mask is cleared here and again
    // at the end; otherwise features switched on by one test would still be on in the next.
    flags.setFeatureFlags(0);
    flags.enableFeature(ZPFeatureAttachmentSlideShow);
    // The account is left at 0 while the holder has the slide show bit, which makes the two differ
    // before the first switch is used.
    accountRecord()->setFeatureFlags(0);
    ASSERT_TRUE(mainContext()->save());

    ZPSettingsDataSource source;
    auto fullScreen = source.enableFullscreenSwitch();
    EXPECT_FALSE(fullScreen->isOn());
    // The state is set once and the event sent by hand below, so the handler can be given the same
    // "on" twice.
    fullScreen->setOn(true);
    // The second event arrives with the switch still on. Setting the bit from the switch leaves it
    // at 1 both times; flipping it would give 1 and then 0.
    for (int tap = 0; tap < 2; ++tap) {
        fullScreen->sendActionsForControlEvents(ui::ControlEventValueChanged);
        EXPECT_TRUE(flags.featureEnabled(ZPFeatureFullScreenReading)) << "value change " << tap;
        EXPECT_TRUE(flags.featureEnabled(ZPFeatureAttachmentSlideShow)) << "value change " << tap;
        // The account gets the holder's whole mask, so after the first event it also has the slide
        // show bit that it lacked before.
        EXPECT_EQ(accountRecord()->featureFlags(), std::optional<std::uint64_t>(flags.featureFlags()));
        EXPECT_FALSE(mainContext()->hasChanges());
    }
    // Taken from the source after the full screen changes, and still on, so the other switch has
    // not disturbed it.
    auto slideShow = source.enableSlideshowSwitch();
    EXPECT_TRUE(slideShow->isOn());
    slideShow->setOn(false);
    slideShow->sendActionsForControlEvents(ui::ControlEventValueChanged);
    EXPECT_FALSE(flags.featureEnabled(ZPFeatureAttachmentSlideShow));
    // Feature constants are bit positions, not masks, hence the shift. With the slide show
    // cleared, the full screen bit is the only one left.
    EXPECT_EQ(accountRecord()->featureFlags(),
              std::optional<std::uint64_t>(1u << ZPFeatureFullScreenReading));
    flags.setFeatureFlags(0);
}

TEST_F(SettingsScreenTest, EachRowOpensItsPageAndNamesItsEvent) {
    struct Case {
        ui::IndexPath row;
        const char* label;
        const char* page;
        const char* event;  // null: none
    };
    // The first section starts at row 2 here because rows 0 and 1 are the two confirm switches,
    // which open no page.
    const Case cases[] = {
        {{0, 2}, "Notifications", "ZPNotificationsViewController", "notificationsInstructions"},
        {{0, 3}, "Signature", "ZPSignatureViewController", "signature"},
        {{1, 0}, "Report a Problem", "ZPReportProblemViewController", "reportProblem"},
        {{1, 1}, "Reset App", "ZPResetAppViewController", nullptr},
        {{1, 2}, "About Mail", "ZPAboutMailViewController", "aboutMail"},
    };
    auto screen = std::make_shared<ZPSettingsViewController>();
    auto container = present(screen);
    EXPECT_EQ(screen->title(), "Settings");
    ASSERT_EQ(screen->tableView().numberOfSections(), 2);
    // Four rows: the two switches, Notifications and Signature. A row added or moved shifts the
    // index paths in the table above and in the switch test.
    EXPECT_EQ(screen->tableView().numberOfRowsInSection(0), 4);
    EXPECT_EQ(screen->tableView().numberOfRowsInSection(1), 3);
    for (const Case& c : cases) {
        ui::TableViewCell* cell = screen->tableView().cellForRowAtIndexPath(c.row);
        ASSERT_TRUE(cell) << c.label;
        EXPECT_EQ(cell->textLabel().text(), c.label);
        EXPECT_EQ(cell->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator) << c.label;
        const auto* row = screen->settingsDataSource()->cellDataForRowAtIndexPath(c.row);
        ASSERT_TRUE(row) << c.label;
        // A row without an event holds nullopt, not an empty string, and its space ID is then 0.
        // Reset App is the one such row in the table.
        EXPECT_EQ(row->trackerEvent, c.event ? std::optional<std::string>(c.event) : std::nullopt) << c.label;
        EXPECT_EQ(row->trackerSpaceID, c.event ? kZPSpaceIDSettings : 0u) << c.label;
        screen->didSelectRowAtIndexPath(screen->tableView(), c.row);
        driver_->advance(1);
        ASSERT_TRUE(container->topViewController()) << c.label;
        EXPECT_EQ(container->topViewController()->className(), c.page) << c.label;
        // Back to the settings screen before the next row, so that each page is pushed on the same
        // stack and the top screen is the one just opened.
        container->popToRootViewControllerAnimated(false);
        driver_->advance(1);
    }
    // The switch rows open nothing.
    screen->didSelectRowAtIndexPath(screen->tableView(), {0, 0});
    driver_->advance(1);
    EXPECT_EQ(container->topViewController(), screen.get());

    // The screen closes itself by having its whole container dismissed, so what is checked is that
    // nothing is presented any more.
    screen->closeSettings();
    EXPECT_TRUE(runUntil([&] { return presented() == nullptr; }));
}

TEST_F(SettingsScreenTest, TheSignatureTextIsWrittenOnlyWhenItChanged) {
    auto settings = std::make_shared<ZPSettingsViewController>();
    auto container = present(settings);
    // Makes a new page each time, so what it shows comes from the account and not from an earlier
    // visit.
    const auto open = [&] {
        auto page = std::make_shared<ZPSignatureViewController>();
        container->pushViewController(page, false);
        driver_->advance(1);
        return page;
    };
    // Popping is what makes a page store its text. The caller's pointer keeps the popped page
    // alive, so its text view can still be read afterwards.
    const auto leave = [&] {
        container->popViewControllerAnimated(false);
        driver_->advance(1);
    };

    // Never stored: the switch is off and the editor shows the default,
    // which leaving without typing does not store.
    auto page = open();
    EXPECT_FALSE(page->enableSignature());
    ASSERT_TRUE(page->userSignatureTextView());
    // getAccountSignature() gives a text even when signature() is nullopt. The page shows the
    // former, and the checks on what was stored use the latter.
    const std::string defaultSignature = accountRecord()->getAccountSignature();
    EXPECT_EQ(page->userSignatureTextView()->text(), defaultSignature);
    leave();
    // Still nullopt: text that was only shown must not be written, or the default would become the
    // account's own signature after a mere look at the page.
    EXPECT_EQ(accountRecord()->signature(), std::nullopt);

    // The switch is stored at once, before the page is left.
    page = open();
    auto* cell = page->tableView().cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(cell && cell->accessoryView());
    // The page has two settings with different timing: the switch is saved by the tap itself, the
    // text only when the page goes.
    driver_->tap(*cell->accessoryView());
    EXPECT_EQ(accountRecord()->enableSig(), std::optional<bool>(true));
    EXPECT_FALSE(mainContext()->hasChanges());

    // Typed text is stored when the page goes.
    page->userSignatureTextView()->becomeFirstResponder();
    page->userSignatureTextView()->insertText(" -- sent from the train");
    page->userSignatureTextView()->resignFirstResponder();
    // Ending the edit stores nothing yet; only leaving the page does.
    EXPECT_EQ(accountRecord()->signature(), std::nullopt);
    leave();
    // The stored signature is the whole text of the editor, the default with the typed words in
    // it, not the typed words alone.
    EXPECT_EQ(accountRecord()->signature(),
              std::optional<std::string>(page->userSignatureTextView()->text()));
    EXPECT_NE(page->userSignatureTextView()->text().find("sent from the train"), std::string::npos);
    EXPECT_FALSE(mainContext()->hasChanges());

    // Opened again: the switch shows what was stored.
    page = open();
    EXPECT_TRUE(page->enableSignature());
    leave();
}

TEST_F(SettingsScreenTest, TheAboutPageReadsAndStoresTheDebugLogSetting) {
    auto about = std::make_shared<ZPAboutMailViewController>();
    present(about);
    EXPECT_EQ(about->title(), "About Mail");
    // Never stored reads as on.
    EXPECT_TRUE(about->readDebugLogsState());
    // Two different things are read here: readDebugLogsState() looks at the account, while
    // enableDebugLogs() is the page's own value.
    EXPECT_TRUE(about->enableDebugLogs());
    about->saveDebugLogsState(false);
    // Once false is stored, the on-by-default reading no longer applies, as the read below shows.
    EXPECT_EQ(accountRecord()->enableDebuggingLog(), std::optional<bool>(false));
    EXPECT_FALSE(mainContext()->hasChanges());
    EXPECT_FALSE(about->readDebugLogsState());

    // Signed out: on, and nothing to store into.
    delegate_->setCurrentAccount(nullptr);
    // The false stored a moment ago no longer counts: without an account the answer is the default
    // again.
    EXPECT_TRUE(about->readDebugLogsState());
    about->saveDebugLogsState(false);
    // The page's own value still follows the request, so the two getters can differ when signed
    // out.
    EXPECT_FALSE(about->enableDebugLogs());
    EXPECT_FALSE(mainContext()->hasChanges());
}

TEST_F(SettingsScreenTest, EveryPageHasTheEdgeTilesAndOnlyAPhoneOnItsSideTheSmallBarButtons) {
    // An upside-down phone is upright for the bar: it keeps the full size.
    struct Turn {
        ui::InterfaceOrientation orientation;
        double height;
    };
    // The order matters: the height goes 44, 32, 32, 44, so a second sideways turn must not shrink
    // the buttons further, and the return to portrait must bring the full size back.
    const Turn turns[] = {{ui::InterfaceOrientation::PortraitUpsideDown, 44},
                          {ui::InterfaceOrientation::LandscapeLeft, 32},
                          {ui::InterfaceOrientation::LandscapeRight, 32},
                          {ui::InterfaceOrientation::Portrait, 44}};
    struct Page {
        const char* name;
        // A function and not a finished screen, so each page is made only when it is about to be
        // pushed.
        std::function<std::shared_ptr<ui::ViewController>()> make;
    };
    const Page pages[] = {
        {"notifications", [] { return std::make_shared<ZPNotificationsViewController>(); }},
        {"signature", [] { return std::make_shared<ZPSignatureViewController>(); }},
        {"about", [] { return std::make_shared<ZPAboutMailViewController>(); }},
        {"report", [] { return std::make_shared<ZPReportProblemViewController>(); }},
        {"reset", [] { return std::make_shared<ZPResetAppViewController>(nullptr); }},
    };
    auto settings = std::make_shared<ZPSettingsViewController>();
    auto container = present(settings);
    std::vector<std::pair<std::string, std::shared_ptr<ui::ViewController>>> screens = {
        {"settings", settings}};
    for (const Page& page : pages) {
        auto screen = page.make();
        // Pushed one on another without popping, so the stack ends with the settings screen and
        // five pages. The advance lets each page load and set up its bar buttons before they are
        // read.
        container->pushViewController(screen, false);
        driver_->advance(1);
        screens.emplace_back(page.name, screen);
    }
    for (const auto& entry : screens) {
        const std::string& name = entry.first;
        ui::ViewController& screen = *entry.second;
        const auto& left = screen.navigationItem().leftBarButtonItem();
        // Every page must have a left button with a custom view. A right button is optional and is
        // checked only where a page has one.
        ASSERT_TRUE(left && left->customView()) << name;
        const auto& decorator = ZPNavigationBarDecorator::sharedInstance();
        // Gives null for an absent item or a custom view that is not a button, so either one fails
        // the comparison with the decorator's tile.
        const auto tileOf = [](const ui::BarButtonItemPtr& item) {
            auto* button = item ? dynamic_cast<ui::Button*>(item->customView().get()) : nullptr;
            return button ? button->backgroundImageForState(ui::ControlStateNormal) : nullptr;
        };
        EXPECT_EQ(tileOf(left), decorator.leftTile()) << name << ": the left button has no edge tile";
        if (const auto& right = screen.navigationItem().rightBarButtonItem()) {
            EXPECT_EQ(tileOf(right), decorator.rightTile()) << name << ": the right button has no edge tile";
        }
        for (const Turn& turn : turns) {
            // The turn is announced to each screen directly and the device itself is not rotated,
            // so screens covered by others on the stack are tested as well.
            screen.willRotateToInterfaceOrientation(turn.orientation, 0);
            EXPECT_EQ(left->customView()->frame().size.height, turn.height)
                << name << " turned to " << static_cast<int>(turn.orientation);
            const auto& right = screen.navigationItem().rightBarButtonItem();
            if (right && right->customView()) {
                EXPECT_EQ(right->customView()->frame().size.height, turn.height)
                    << name << " (right) turned to " << static_cast<int>(turn.orientation);
            }
        }
    }
}

// This computer has no notification service for the app and no system
// settings for one: the screen says so rather than sending the user to
// look for them.
TEST_F(SettingsScreenTest, TheNotificationsScreenSaysNotificationsAreNotAvailableHere) {
    auto screen = std::make_shared<ZPNotificationsViewController>();
    present(screen);
    // A header that is absent becomes an empty text, which then fails the search below instead of
    // throwing.
    const auto text = screen->titleForHeaderInSection(screen->tableView(), 0).value_or("");
    EXPECT_NE(text.find("not available on this computer"), std::string::npos) << text;
    // The search is case-sensitive, so it catches the word in lower case only.
    EXPECT_EQ(text.find("settings"), std::string::npos) << text;
    // No rows either, so the header is all that the first section has to say.
    EXPECT_EQ(screen->numberOfRowsInSection(screen->tableView(), 0), 0);
}

}  // namespace
}  // namespace pellam::app
