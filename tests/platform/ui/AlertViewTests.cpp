/*
 * Shows alerts on a simulated phone or tablet and checks button numbering, delegate calls, the
 * queue of waiting alerts, layout, and the text field with its keyboard. A test typically makes an
 * AlertScreen, shows an alert, advances the driver past the animation, then taps or dismisses it
 * and reads the log, which empties it. Alerts take turns: one is visible while later ones wait,
 * and the next appears when the one before has finished going. An alert on screen stays alive
 * without its maker's reference, but it does not keep its delegate alive.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AlertTestSupport.h"
#include "UiTestSupport.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

// Title and message are fixed, so a test varies just the buttons and the tag. With a tag other
// than 0 the delegate writes "#tag " before its lines, which tells several alerts apart in one
// log; with 0 the lines have no prefix.
std::shared_ptr<AlertView> makeAlert(AlertScreen& s, std::optional<std::string> cancel,
                                     std::vector<std::string> others, int tag = 0) {
    auto alert =
        std::make_shared<AlertView>("Title", "Message", s.delegate, std::move(cancel), std::move(others));
    alert->setTag(tag);
    return alert;
}

// An alert's cancel button takes index 0 and the others follow, whereas in an action sheet it
// comes last. The order on screen is a separate matter: "Cancel" with {"A", "B"} has the indices
// Cancel 0, A 1, B 2 but reads A, B, Cancel.
TEST(AlertView, ButtonIndicesForEveryMixOfCancelAndOtherButtons) {
    struct Case {
        std::optional<std::string> cancel;
        std::vector<std::string> others;
        std::vector<std::string> byIndex;
        // Here and in firstOther, -1 means that the alert has no such button.
        int cancelIndex;
        int firstOther;
        // Differs from byIndex when a cancel button comes with two or more others: it then reads
        // last, while with a single other button it stays first.
        std::vector<std::string> shown;  // reading order on screen
    };
    const Case cases[] = {
        {std::nullopt, {}, {}, -1, -1, {}},
        {"Cancel", {}, {"Cancel"}, 0, -1, {"Cancel"}},
        {std::nullopt, {"OK"}, {"OK"}, -1, 0, {"OK"}},
        {"Cancel", {"OK"}, {"Cancel", "OK"}, 0, 1, {"Cancel", "OK"}},
        {std::nullopt, {"A", "B"}, {"A", "B"}, -1, 0, {"A", "B"}},
        {"Cancel", {"A", "B"}, {"Cancel", "A", "B"}, 0, 1, {"A", "B", "Cancel"}},
        {std::nullopt, {"A", "B", "C"}, {"A", "B", "C"}, -1, 0, {"A", "B", "C"}},
        {"Cancel", {"A", "B", "C"}, {"Cancel", "A", "B", "C"}, 0, 1, {"A", "B", "C", "Cancel"}},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.cancel ? "cancel" : "no cancel") + " and " +
                                 std::to_string(c.others.size()) + " others";
        AlertScreen s;
        auto alert = makeAlert(s, c.cancel, c.others);
        // The loop below indexes byIndex up to the alert's own count, so a larger count must end
        // the test before it.
        ASSERT_EQ(alert->numberOfButtons(), static_cast<int>(c.byIndex.size())) << what;
        for (int i = 0; i < alert->numberOfButtons(); ++i)
            EXPECT_EQ(alert->buttonTitleAtIndex(i), c.byIndex[static_cast<std::size_t>(i)]) << what;
        EXPECT_EQ(alert->cancelButtonIndex(), c.cancelIndex) << what;
        EXPECT_EQ(alert->firstOtherButtonIndex(), c.firstOther) << what;
        alert->show();
        EXPECT_EQ(alert->shownButtonTitles(), c.shown) << what;
        // A tap on each button reports its own index.
        for (int i = 0; i < alert->numberOfButtons(); ++i) {
            // The tap of the pass before dismissed the alert, so the same object is shown again.
            if (i > 0) alert->show();
            // The button is looked up by index, not by position. In the row with A, B and Cancel,
            // pass 0 taps the button drawn last and must still hear 0.
            ASSERT_TRUE(s.tapButton(*alert, i)) << what << " button " << i;
            s.driver.advance(1);
            const std::string n = std::to_string(i);
            EXPECT_EQ(s.delegate->heard(), (Lines{"clicked " + n, "willDismiss " + n, "didDismiss " + n}))
                << what << " button " << i;
        }
    }
}

// Added buttons go after those of the constructor: Cancel is 0 and OK is 1, so More becomes 2. In
// an alert made without buttons the cancel role can be given later to any index, here 1, which
// leaves 0 as the first other.
TEST(AlertView, AddedButtonsFollowAndTheCancelIndexCanBeChosen) {
    AlertScreen s;
    AlertView alert;
    EXPECT_EQ(alert.addButtonWithTitle("Rename"), 0);
    EXPECT_EQ(alert.addButtonWithTitle("Cancel"), 1);
    alert.setCancelButtonIndex(1);
    EXPECT_EQ(alert.firstOtherButtonIndex(), 0);
    auto withCancel = makeAlert(s, "Cancel", {"OK"});
    EXPECT_EQ(withCancel->addButtonWithTitle("More"), 2);
    EXPECT_EQ(withCancel->buttonTitleAtIndex(2), "More");
    // An index just past the end or below zero gives an empty title instead of failing.
    EXPECT_EQ(withCancel->buttonTitleAtIndex(3), "");
    EXPECT_EQ(withCancel->buttonTitleAtIndex(-1), "");
}

// A tap is reported to the delegate as clicked, then to the alert's own callback, then as
// willDismiss, all before the tap returns; didDismiss follows the animation. A dismissal in code
// skips clicked and the callback, and without animation both remaining lines come at once.
TEST(AlertView, DelegateAndOwnedCallbackHearTheButtonInThePlatformsOrder) {
    struct Case {
        const char* what;
        std::function<void(AlertScreen&, AlertView&)> act;
        Lines atOnce;
        Lines afterAnimation;
    };
    const Case cases[] = {
        {"a tap on a button",
         [](AlertScreen& s, AlertView& a) { ASSERT_TRUE(s.tapButton(a, 1)); },
         {"clicked 1", "callback 1", "willDismiss 1"},
         {"didDismiss 1"}},
        {"dismissed in code, animated",
         [](AlertScreen&, AlertView& a) { a.dismissWithClickedButtonIndex(0, true); },
         {"willDismiss 0"},
         {"didDismiss 0"}},
        {"dismissed in code at once",
         [](AlertScreen&, AlertView& a) { a.dismissWithClickedButtonIndex(1, false); },
         {"willDismiss 1", "didDismiss 1"},
         {}},
        {"a second tap while it goes",
         [](AlertScreen& s, AlertView& a) {
             // The first tap starts the dismissal, and the driver is not advanced before the next
             // two calls, so they reach an alert that is still going. Neither may add a line or
             // change the reported index from 1 to 0.
             ASSERT_TRUE(s.tapButton(a, 1));
             s.driver.tap(*a.buttonForIndex(0));
             a.dismissWithClickedButtonIndex(0, true);
         },
         {"clicked 1", "callback 1", "willDismiss 1"},
         {"didDismiss 1"}},
        {"the delegate gone before the tap",
         [](AlertScreen& s, AlertView& a) {
             // Drops the screen's reference, the one that kept the delegate alive. The alert must
             // notice that it is gone, skip its calls and still run the callback.
             s.delegate.reset();
             ASSERT_TRUE(s.tapButton(a, 1));
         },
         {"callback 1"},
         {}},
    };
    for (const Case& c : cases) {
        AlertScreen s;
        // Held apart from the delegate, because one row destroys the delegate and the log must
        // still be readable after that.
        const std::shared_ptr<Lines> log = s.delegate->log();
        {
            // The code that shows it keeps no reference: the alert, and the
            // callback it owns, live on while it is on screen.
            auto alert = makeAlert(s, "Cancel", {"OK"});
            // The callback captures the log and gets the alert as an argument. Capturing the
            // alert's shared_ptr instead would make the alert own itself through its callback and
            // keep it alive for good.
            alert->setClickedCallback(
                [log](AlertView&, int i) { log->push_back("callback " + std::to_string(i)); });
            alert->show();
        }
        // A plain reference, good while the alert is on screen. After the advance below the alert
        // may be destroyed, so the last checks use the log and visibleAlert().
        AlertView& alert = *AlertView::visibleAlert();
        c.act(s, alert);
        EXPECT_EQ(std::exchange(*log, {}), c.atOnce) << c.what;
        s.driver.advance(1);
        EXPECT_EQ(std::exchange(*log, {}), c.afterAnimation) << c.what;
        EXPECT_EQ(AlertView::visibleAlert(), nullptr) << c.what;
    }
}

// Follows the queue through its changes: the visible alert stands at the front, and showing one
// that already waits adds nothing. The alerts have different tags, so the shared log tells which
// of them spoke.
TEST(AlertView, ASecondAlertWaitsUntilTheFirstHasGone) {
    AlertScreen s;
    auto first = makeAlert(s, "OK", {}, 1);
    auto second = makeAlert(s, "OK", {}, 2);
    first->show();
    second->show();
    second->show();  // already waiting: still once in the queue
    EXPECT_EQ(AlertView::queuedAlerts(), (std::vector<std::shared_ptr<AlertView>>{first, second}));
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    // An alert that waits has no buttons on screen yet, so the lookup gives null, and a tap on it
    // by index would fail.
    EXPECT_EQ(second->buttonForIndex(0), nullptr);

    ASSERT_TRUE(s.tapButton(*first, 0));
    // Until the first has finished going, the second waits.
    EXPECT_FALSE(second->isVisible());
    s.driver.advance(1);
    EXPECT_EQ(s.delegate->heard(), (Lines{"#1 clicked 0", "#1 willDismiss 0", "#1 didDismiss 0"}));
    // The second alert came up by itself when the first had gone, without another call to show().
    EXPECT_EQ(AlertView::visibleAlert(), second);

    // An alert dismissed in code while it waits leaves the queue.
    auto third = makeAlert(s, "OK", {}, 3);
    third->show();
    // The alert was not on screen, so there is nothing to animate: both lines are heard at once
    // although animation was asked for.
    third->dismissWithClickedButtonIndex(0, true);
    EXPECT_EQ(s.delegate->heard(), (Lines{"#3 willDismiss 0", "#3 didDismiss 0"}));
    EXPECT_EQ(AlertView::queuedAlerts(), (std::vector<std::shared_ptr<AlertView>>{second}));

    // Shown again while it goes, an alert comes back after: one alert made
    // once and shown for every failure works.
    ASSERT_TRUE(s.tapButton(*second, 0));
    // The call comes while the alert's own dismissal is running. That dismissal still finishes and
    // reports once, and the request is kept until then, so the alert is visible again after the
    // advance.
    second->show();
    s.driver.advance(1);
    EXPECT_EQ(s.delegate->heard(), (Lines{"#2 clicked 0", "#2 willDismiss 0", "#2 didDismiss 0"}));
    EXPECT_EQ(AlertView::visibleAlert(), second);
    // Without animation the alert leaves the queue before the call returns, so the next show() can
    // put it up at once.
    second->dismissWithClickedButtonIndex(0, false);
    EXPECT_TRUE(AlertView::queuedAlerts().empty());
    second->show();
    EXPECT_EQ(AlertView::visibleAlert(), second);
}

TEST(AlertView, ShowsInFrontAtAlertLevelTakingTouchesAndTheKey) {
    AlertScreen s;
    // Fills the phone's whole screen, so a touch that the alert let through at any point would
    // land on this button.
    auto behind = std::make_shared<Button>(Rect{0, 0, 320, 568});
    s.window->addSubview(behind);
    auto alert = makeAlert(s, "Cancel", {"OK"});
    alert->show();
    s.driver.advance(1);
    Application& app = Application::sharedApplication();
    // windows() ends with the frontmost window, so the last one must be the alert's and not the
    // screen's own.
    Window* front = app.windows().back();
    ASSERT_NE(front, s.window.get());
    EXPECT_EQ(front->windowLevel(), kWindowLevelAlert);
    EXPECT_TRUE(alert->isDescendantOfView(front));
    EXPECT_EQ(app.keyWindow(), front);
    // Beside the box the screen is dimmed and a touch reaches nothing behind.
    const auto hit = app.hitTest({5, 5});
    EXPECT_EQ(hit.window, front);
    EXPECT_NE(hit.view, behind.get());
    // The colour may be absent, so it is checked before its alpha is read.
    ASSERT_TRUE(alert->superview()->subviews().front()->backgroundColor());
    EXPECT_GT(alert->superview()->subviews().front()->backgroundColor()->alpha, 0);

    ASSERT_TRUE(s.tapButton(*alert, 0));
    s.driver.advance(1);
    EXPECT_EQ(app.keyWindow(), s.window.get());
    // The alert's window may stay in the list after the alert has gone, but then it must be
    // hidden, or it would go on taking touches.
    for (Window* w : app.windows()) EXPECT_TRUE(w == s.window.get() || w->isHidden());
    EXPECT_EQ(app.hitTest({5, 5}).view, behind.get());
}

// The box has a fixed width for each idiom and sits in the middle of the turned screen. On a phone
// of 320 by 568 that is {160, 284} upright and {284, 160} in landscape.
TEST(AlertView, LayoutPerIdiomAndOrientation) {
    struct Case {
        UserInterfaceIdiom idiom;
        DeviceOrientation turn;
        double width;
        Point center;
    };
    const Case cases[] = {
        {UserInterfaceIdiom::Phone, DeviceOrientation::Portrait, 270, {160, 284}},
        {UserInterfaceIdiom::Phone, DeviceOrientation::LandscapeLeft, 270, {284, 160}},
        {UserInterfaceIdiom::Pad, DeviceOrientation::Portrait, 300, {384, 512}},
        {UserInterfaceIdiom::Pad, DeviceOrientation::LandscapeRight, 300, {512, 384}},
    };
    for (const Case& c : cases) {
        AlertScreen s(c.idiom);
        auto alert = makeAlert(s, "Cancel", {"OK"});
        alert->show();
        s.driver.advance(1);
        // Turning while it shows lays it out again.
        s.driver.rotate(c.turn);
        // Packs the row into one number for the failure text: the idiom in the tens, the turn in
        // the units.
        SCOPED_TRACE(static_cast<int>(c.idiom) * 10 + static_cast<int>(c.turn));
        EXPECT_EQ(alert->frame().size.width, c.width);
        expectPointNear(alert->center(), c.center);
        // Its window stays upright; the backdrop it lies on turns with the
        // interface and covers the screen.
        View& backdrop = *alert->superview();
        expectRectNear(backdrop.frame(), Screen::mainScreen().bounds());
        // The middle is half the width, so twice its x is the width the backdrop must have: 2 *
        // 284 = 568 on a turned phone.
        EXPECT_EQ(backdrop.bounds().size.width, 2 * c.center.x);
        // Two buttons side by side, the cancel button on the left.
        const Rect cancel = alert->buttonForIndex(0)->frame();
        const Rect ok = alert->buttonForIndex(1)->frame();
        EXPECT_EQ(cancel.origin.y, ok.origin.y);
        EXPECT_LT(cancel.origin.x, ok.origin.x);
        EXPECT_EQ(ok.maxY(), alert->bounds().size.height);
    }
}

TEST(AlertView, TextChangesWhileShownAreLaidOutAndLongTextKeepsTheButtonsOnScreen) {
    AlertScreen s;
    auto alert = std::make_shared<AlertView>("", "", s.delegate, "OK");
    alert->show();
    s.driver.advance(1);
    // The height without title or message serves as the measure, so the test needs no fixed number
    // for the taller box.
    const double bare = alert->frame().size.height;
    alert->setMessage("Your message could not be sent");
    const double withMessage = alert->frame().size.height;
    EXPECT_GT(withMessage, bare);
    const nlohmann::json dump = TestDriver::dump(*alert);
    EXPECT_EQ(dump["message"], "Your message could not be sent");
    // The "message" entry shows that the new text was stored; finding it as a "text" entry shows
    // that some view in the box draws it too.
    EXPECT_NE(dump.dump().find("\"text\":\"Your message could not be sent\""), std::string::npos)
        << dump.dump(1);

    // One unbroken run of 1500 letters, with no space to wrap at, asks for far more room than the
    // screen has. The box must stay within the phone's 568 points with its button still in reach
    // of a tap.
    alert->setMessage(std::string(1500, 'x'));
    const Rect frame = alert->frame();
    EXPECT_GE(frame.minY(), 0);
    EXPECT_LE(frame.maxY(), 568);
    ASSERT_TRUE(s.tapButton(*alert, 0));
}

// Covers the life of the field: it exists once the style is set, takes the keyboard when the alert
// shows, keeps it through a new layout, can be read on the tap, and is gone after the return to
// the default style.
TEST(AlertView, PlainTextInputTakesTheKeyboardAndRisesAboveIt) {
    // A rename alert: the delegate reads the field's text on the tap.
    class Rename : public AlertViewDelegate {
      public:
        void clickedButtonAtIndex(AlertView& alert, int i) override {
            // Reads the field during the click, while the alert is still up. The picked string
            // joins index and text, as in "1 Receipts 2026".
            picked = std::to_string(i) + " " + alert.textFieldAtIndex(0)->text();
        }
        std::string picked;
    };
    struct Case {
        UserInterfaceIdiom idiom;
        DeviceOrientation turn;
        bool fitsAboveTheKeyboard;
    };
    const Case cases[] = {
        {UserInterfaceIdiom::Phone, DeviceOrientation::Portrait, true},
        // 320 points less 162 of keyboard: the box cannot fit above it, so
        // its top (the title) stays on screen.
        {UserInterfaceIdiom::Phone, DeviceOrientation::LandscapeLeft, false},
        {UserInterfaceIdiom::Pad, DeviceOrientation::Portrait, true},
        {UserInterfaceIdiom::Pad, DeviceOrientation::LandscapeRight, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.idiom) * 10 + static_cast<int>(c.turn));
        AlertScreen s(c.idiom);
        s.driver.rotate(c.turn);
        auto rename = std::make_shared<Rename>();
        auto alert = std::make_shared<AlertView>("Rename", "Enter a new name", rename, "Cancel",
                                                 std::vector<std::string>{"OK"});
        alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
        ASSERT_NE(alert->textFieldAtIndex(0), nullptr);
        EXPECT_EQ(alert->textFieldAtIndex(1), nullptr);
        // The field can be filled before the alert is shown, and showing it must keep that text:
        // the typed " 2026" is added to it further down.
        alert->textFieldAtIndex(0)->setText("Receipts");
        alert->show();
        s.driver.advance(1);
        TextField& field = *alert->textFieldAtIndex(0);
        EXPECT_TRUE(field.isFirstResponder());
        ASSERT_TRUE(Keyboard::sharedKeyboard().isVisible());
        const Rect k = Keyboard::sharedKeyboard().frame();
        const Rect area = alert->superview()->bounds();
        // The keyboard's frame is in upright screen coordinates, so in landscape its extent up
        // from the bottom is its width. On a turned phone this gives 320 - 162 = 158.
        const double keyboardTop =
            area.maxY() - (isLandscape(Application::sharedApplication().statusBarOrientation())
                               ? k.size.width
                               : k.size.height);
        if (c.fitsAboveTheKeyboard) {
            EXPECT_LE(alert->frame().maxY(), keyboardTop);
        }
        // Holds for the row that does not fit too: there the box may run under the keyboard, but
        // its top must not leave the screen.
        EXPECT_GE(alert->frame().minY(), 0);
        EXPECT_EQ(alert->message(), "Enter a new name");
        const std::string shown = TestDriver::dump(*alert).dump();
        EXPECT_NE(shown.find("\"text\":\"Enter a new name\""), std::string::npos) << "the message is not cut";
        field.insertText(" 2026");
        // Laid out again (a message change) the field keeps the keyboard.
        alert->setMessage("Enter a new name for the folder");
        EXPECT_TRUE(field.isFirstResponder());
        ASSERT_TRUE(s.tapButton(*alert, 1));
        EXPECT_EQ(rename->picked, "1 Receipts 2026");
        s.driver.advance(1);
        EXPECT_FALSE(Keyboard::sharedKeyboard().isVisible()) << "the keyboard goes with the alert";
        // Back to the default style: no field.
        alert->setAlertViewStyle(AlertViewStyle::Default);
        EXPECT_EQ(alert->textFieldAtIndex(0), nullptr);
    }
}

// With a hardware keyboard nothing covers the screen's bottom: the alert
// with a field stays in the middle, where the simulated keyboard lifts it.
TEST(AlertView, AFieldsAlertStaysInTheMiddleWithAHardwareKeyboard) {
    for (const bool hardware : {false, true}) {
        SCOPED_TRACE(hardware ? "hardware keyboard" : "simulated keyboard");
        AlertScreen s;
        Keyboard::sharedKeyboard().setHardwareKeyboardAttached(hardware);
        auto alert = std::make_shared<AlertView>("Rename", "Enter a new name", s.delegate, "Cancel",
                                                 std::vector<std::string>{"OK"});
        alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
        alert->show();
        s.driver.advance(1);
        // The field has the focus in both passes, so the keyboard on screen is what makes the
        // difference in position.
        ASSERT_TRUE(alert->textFieldAtIndex(0)->isFirstResponder());
        const Rect area = alert->superview()->bounds();
        if (hardware) {
            EXPECT_DOUBLE_EQ(alert->frame().midY(), area.midY());
        } else {
            EXPECT_LT(alert->frame().midY(), area.midY());
            // The screen is upright here, so the keyboard's frame can be compared directly,
            // without the swap of width and height that a turned one needs.
            EXPECT_LE(alert->frame().maxY(), Keyboard::sharedKeyboard().frame().minY());
        }
    }
}

}  // namespace
