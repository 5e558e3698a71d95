/*
 * Follows the app reset from the wording of its question to the emptied store. The text builder is
 * tested alone with made-up unsent mail, then the query that collects such mail from a seeded
 * store, and last the screen, where taps lead from the row to the alert and from its Reset button
 * to the delegate and the wipe. The delegate only records its steps, so their order can be
 * compared: splash and logout come with the tap, login once the main queue has run on. The screen
 * test seeds an account on each pass and relies on the wipe to leave the store empty for the next.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ResetTestSupport.h"
#include "app/Settings/ZPResetAppViewController.h"
#include "app/Settings/ZPResetConfirmation.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"

namespace pellam::app {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kBase = "All mail stored on this device will be removed, and you will be signed out.";
// Follows kBase only when there is something to name; with nothing unsent the message is kBase
// alone.
const std::string kLost = "\n\nThese exist only on this device and will be lost:";

TEST(ZPResetConfirmation, TheMessageNamesUnsentMailAndDraftsWhenThereAreAny) {
    struct Case {
        const char* what;
        ZPUnsentMail unsent;
        std::string message;
    };
    // The braces fill the outbox subjects, the draft subjects and the number of pending changes,
    // in that order. Each kind that is not empty adds one line, and at most five subjects are
    // named: seven give "a" to "e" and 7 - 5 = 2 more.
    const Case cases[] = {
        {"nothing unsent", {}, kBase},
        {"unsent messages",
         {{"Lunch", "Report"}, {}, 0},
         kBase + kLost + "\nUnsent messages in the Outbox: \u201cLunch\u201d, \u201cReport\u201d"},
        {"drafts and changes",
         {{}, {"Plans"}, 3},
         kBase + kLost + "\nUnsaved drafts: \u201cPlans\u201d\nChanges not yet made on the server: 3"},
        {"changes only", {{}, {}, 1}, kBase + kLost + "\nChanges not yet made on the server: 1"},
        {"more than the list names",
         {{"a", "b", "c", "d", "e", "f", "g"}, {}, 0},
         kBase + kLost +
             "\nUnsent messages in the Outbox: \u201ca\u201d, \u201cb\u201d, \u201cc\u201d, \u201cd\u201d, "
             "\u201ce\u201d and 2 more"},
    };
    for (const Case& c : cases) {
        const auto text = resetConfirmationText(c.unsent);
        EXPECT_EQ(text.title, "Reset App?") << c.what;
        EXPECT_EQ(text.message, c.message) << c.what;
        EXPECT_EQ(text.cancelButton, "Cancel") << c.what;
        EXPECT_EQ(text.resetButton, "Reset") << c.what;
    }
}

// Shows no screens and only notes the calls, so a third step tells the test that the reset has
// come to its end.
class ScreenResetDelegate : public ZPAppResetDelegate {
  public:
    void presentSplashForReset() override { steps.push_back("splash"); }
    void logoutCurrentUser() override { steps.push_back("logout"); }
    void dismissSplashAndShowLoginUI() override { steps.push_back("login"); }
    Lines steps;
};

class ZPResetAppViewControllerTest : public pellam::test::EngineStoreTest {
  protected:
    void TearDown() override {
        // An assertion that fails while the alert is up leaves it showing, and visibleAlert()
        // would hand it to the next test. It is discarded before the store goes.
        ui::discardAlertsAndActionSheets();
        pellam::test::EngineStoreTest::TearDown();
    }
};

TEST_F(ZPResetAppViewControllerTest, OnlyWhatExistsOnlyOnThisDeviceIsNamed) {
    test::seedAccount(store(), kEmail, {{"Lunch", ""}, {"Plans"}, 2});
    const auto unsent = unsentMailInContext(mainContext());
    // The message sent already and the draft the service holds are not lost.
    EXPECT_EQ(unsent.outboxSubjects, (Lines{"Lunch", "(no subject)"}));
    EXPECT_EQ(unsent.draftSubjects, Lines{"Plans"});
    EXPECT_EQ(unsent.pendingChanges, 2u);
}

TEST_F(ZPResetAppViewControllerTest, TheRowAsksFirstAndOnlyTheResetButtonResets) {
    // Both idioms run in one test and share the store, but the window, the screen and the delegate
    // are made anew for each.
    for (auto idiom : {ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad}) {
        const char* what = idiom == ui::UserInterfaceIdiom::Phone ? "phone" : "tablet";
        ui::DeviceSettings settings;
        settings.idiom = idiom;
        // Set before any view is made, since the window below takes its frame from the main
        // screen's bounds.
        ui::ScopedDeviceSettings device(settings);
        ui::TestDriver driver;
        driver.setFinishesAnimationsAtOnce(true);
        test::seedAccount(store(), kEmail, {{"Lunch"}, {}, 0});

        auto delegate = std::make_shared<ScreenResetDelegate>();
        auto screen = std::make_shared<ZPResetAppViewController>(delegate);
        // Something to return to: the test knows the reset page has been left when this controller
        // is on top.
        auto below = std::make_shared<ui::ViewController>();
        auto navigation = std::make_shared<ui::NavigationController>(below);
        navigation->pushViewController(screen, false);
        auto window = std::make_shared<ui::Window>();
        window->setFrame(ui::Screen::mainScreen().bounds());
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        driver.advance(1);

        ASSERT_EQ(screen->tableView().numberOfSections(), 1) << what;
        ASSERT_EQ(screen->tableView().numberOfRowsInSection(0), 1) << what;
        ASSERT_TRUE(screen->resetButtonLabel()) << what;
        EXPECT_EQ(screen->resetButtonLabel()->text(), "Reset") << what;
        EXPECT_EQ(screen->title(), "Reset App") << what;

        // A failed assertion in this lambda or the next ends only the lambda, so the checks after
        // each call have to notice that the tap did nothing.
        const auto tapRow = [&] {
            auto cell = screen->resetButtonCell();
            ASSERT_TRUE(cell);
            driver.tap(*cell);
            driver.advance(1);
        };
        const auto tapAlert = [&](bool reset) {
            auto alert = ui::AlertView::visibleAlert();
            ASSERT_TRUE(alert);
            // The button is found by its role and not by a fixed index, so the order of the
            // buttons does not matter.
            const int index = reset ? alert->firstOtherButtonIndex() : alert->cancelButtonIndex();
            ui::Button* button = alert->buttonForIndex(index);
            ASSERT_TRUE(button);
            driver.tap(*button);
            driver.advance(1);
        };

        tapRow();
        auto alert = ui::AlertView::visibleAlert();
        ASSERT_TRUE(alert) << what;
        EXPECT_EQ(alert->title(), "Reset App?") << what;
        EXPECT_NE(alert->message().find("\u201cLunch\u201d"), std::string::npos) << what;
        // Asking must not begin the reset: no step may be recorded until the Reset button is
        // tapped.
        EXPECT_TRUE(delegate->steps.empty()) << what;

        tapAlert(false);
        EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr) << what;
        EXPECT_TRUE(delegate->steps.empty()) << what;
        EXPECT_EQ(navigation->topViewController(), screen.get()) << what;
        EXPECT_EQ(test::storedCounts(store())[datamodel::kEntityAccount], 1u) << what;

        // Back leaves the page as it is.
        const auto& back = screen->navigationItem().leftBarButtonItem();
        ASSERT_TRUE(back && back->customView()) << what;
        driver.tap(*back->customView());
        driver.advance(1);
        EXPECT_EQ(navigation->topViewController(), below.get()) << what;
        EXPECT_TRUE(delegate->steps.empty()) << what;
        // The same screen is pushed again, so the reset also has to work after an earlier cancel
        // and a trip back.
        navigation->pushViewController(screen, false);
        driver.advance(1);

        tapRow();
        tapAlert(true);
        // These two come within the tap itself, and the page has already been popped; the third
        // step needs the main queue to run, which the wait below does.
        EXPECT_EQ(delegate->steps, (Lines{"splash", "logout"})) << what;
        EXPECT_EQ(navigation->topViewController(), below.get()) << what;
        ASSERT_TRUE(runMainUntil([&] { return delegate->steps.size() == 3; }, 30s)) << what;
        // Checked only after the login step, as the wipe is finished by then. It also gives the
        // tablet's pass an empty store to seed.
        EXPECT_EQ(test::storedCounts(store()), test::emptyCounts()) << what;
    }
}

}  // namespace
}  // namespace pellam::app
