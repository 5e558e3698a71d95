/*
 * Drives action sheets on a simulated phone or tablet and checks button numbering, delegate calls,
 * placement, and which window holds the key. A test typically makes an AlertScreen, shows a sheet,
 * advances the driver past the animation, then taps or dismisses it and reads the delegate's log.
 * heard() empties that log as it returns it, so each reading covers what happened since the one
 * before. The two idioms differ: a phone sheet rises from the bottom with its cancel button, while
 * a tablet box sits beside its anchor without one, and a tap outside it cancels.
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
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Toolbar.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

using Titles = std::vector<std::string>;

// The destructive button takes index 0, the others follow and the cancel button comes last. With
// "Cancel", "Delete" and {"A"}, Delete is 0, A is 1 and Cancel is 2; without Delete, A is 0 and
// Cancel is 1. Each row runs on both idioms, since the indices must not depend on which buttons
// are drawn.
TEST(ActionSheet, ButtonIndicesForEveryMixOfCancelDestructiveAndOtherButtons) {
    struct Case {
        std::optional<std::string> cancel;
        std::optional<std::string> destructive;
        Titles others;
        Titles byIndex;
        // In this and the next two columns -1 means that the row has no such button.
        int cancelIndex;
        int destructiveIndex;
        int firstOther;
        Titles shownOnPhone;  // reading order
        // The phone's list less the cancel title: a tablet box does not draw that button, yet its
        // index still counts in numberOfButtons().
        Titles shownOnPad;
    };
    const std::nullopt_t none = std::nullopt;
    const Case cases[] = {
        {none, none, {}, {}, -1, -1, -1, {}, {}},
        {"Cancel", none, {}, {"Cancel"}, 0, -1, -1, {"Cancel"}, {}},
        {none, "Delete", {}, {"Delete"}, -1, 0, -1, {"Delete"}, {"Delete"}},
        {"Cancel", "Delete", {}, {"Delete", "Cancel"}, 1, 0, -1, {"Delete", "Cancel"}, {"Delete"}},
        {none, none, {"A"}, {"A"}, -1, -1, 0, {"A"}, {"A"}},
        {"Cancel", none, {"A"}, {"A", "Cancel"}, 1, -1, 0, {"A", "Cancel"}, {"A"}},
        {none, "Delete", {"A"}, {"Delete", "A"}, -1, 0, 1, {"Delete", "A"}, {"Delete", "A"}},
        {"Cancel",
         "Delete",
         {"A"},
         {"Delete", "A", "Cancel"},
         2,
         0,
         1,
         {"Delete", "A", "Cancel"},
         {"Delete", "A"}},
        {none, none, {"A", "B"}, {"A", "B"}, -1, -1, 0, {"A", "B"}, {"A", "B"}},
        {"Cancel", none, {"A", "B"}, {"A", "B", "Cancel"}, 2, -1, 0, {"A", "B", "Cancel"}, {"A", "B"}},
        {none,
         "Delete",
         {"A", "B"},
         {"Delete", "A", "B"},
         -1,
         0,
         1,
         {"Delete", "A", "B"},
         {"Delete", "A", "B"}},
        {"Cancel",
         "Delete",
         {"A", "B"},
         {"Delete", "A", "B", "Cancel"},
         3,
         0,
         1,
         {"Delete", "A", "B", "Cancel"},
         {"Delete", "A", "B"}},
    };
    for (const Case& c : cases) {
        for (const auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
            const bool pad = idiom == UserInterfaceIdiom::Pad;
            // Names the row and idiom in a failure, such as "cancel, destructive, 2 others on
            // pad", because the rows share the same expectation lines.
            const std::string what =
                std::string(c.cancel ? "cancel, " : "") + (c.destructive ? "destructive, " : "") +
                std::to_string(c.others.size()) + " others on " + (pad ? "pad" : "phone");
            AlertScreen s(idiom);
            auto sheet = std::make_shared<ActionSheet>("", s.delegate, c.cancel, c.destructive, c.others);
            // A count above the row's would make the loop below read past the end of byIndex, so a
            // mismatch ends the test here.
            ASSERT_EQ(sheet->numberOfButtons(), static_cast<int>(c.byIndex.size())) << what;
            for (int i = 0; i < sheet->numberOfButtons(); ++i)
                EXPECT_EQ(sheet->buttonTitleAtIndex(i), c.byIndex[static_cast<std::size_t>(i)]) << what;
            EXPECT_EQ(sheet->cancelButtonIndex(), c.cancelIndex) << what;
            EXPECT_EQ(sheet->destructiveButtonIndex(), c.destructiveIndex) << what;
            EXPECT_EQ(sheet->firstOtherButtonIndex(), c.firstOther) << what;
            sheet->showFromRect({10, 10, 40, 40}, *s.window, true);
            EXPECT_EQ(sheet->shownButtonTitles(), pad ? c.shownOnPad : c.shownOnPhone) << what;
            // A tap on each button shown reports its own index.
            for (int i = 0; i < sheet->numberOfButtons(); ++i) {
                // The tap of the pass before dismissed the sheet, so it is shown again; pass 0
                // uses the sheet shown above.
                if (i > 0) sheet->showFromRect({10, 10, 40, 40}, *s.window, true);
                // There is no button to tap for this index, so the sheet is dismissed in code with
                // it. The call to heard() then drops the lines this leaves, and the pass ends with
                // the screen and the log empty.
                if (pad && i == c.cancelIndex) {
                    EXPECT_EQ(sheet->buttonForIndex(i), nullptr) << what << ": no cancel button in the box";
                    sheet->dismissWithClickedButtonIndex(i, false);
                    s.delegate->heard();
                    continue;
                }
                ASSERT_TRUE(s.tapButton(*sheet, i)) << what << " button " << i;
                // Runs the dismissal to its end; until then the log would lack the didDismiss
                // line.
                s.driver.advance(1);
                const std::string n = std::to_string(i);
                EXPECT_EQ(s.delegate->heard(), (Lines{"clicked " + n, "willDismiss " + n, "didDismiss " + n}))
                    << what << " button " << i;
            }
        }
    }
}

// Indices follow the order of adding, and addButtonWithTitle returns the new one, so its result
// can go straight into setCancelButtonIndex. The roles are marks put on existing buttons: setting
// them moves nothing.
TEST(ActionSheet, ButtonsAddedAfterCreationTakeTheIndicesTheCodeSets) {
    // A reply sheet: buttons added one by one, the last made the cancel one.
    AlertScreen s;
    // This sheet is not shown, so it can live on the stack; the sheets put on screen in these
    // tests are held by shared_ptr.
    ActionSheet sheet;
    EXPECT_EQ(sheet.addButtonWithTitle("Reply"), 0);
    EXPECT_EQ(sheet.addButtonWithTitle("Forward"), 1);
    sheet.setCancelButtonIndex(sheet.addButtonWithTitle("Cancel"));
    sheet.setDestructiveButtonIndex(1);
    EXPECT_EQ(sheet.cancelButtonIndex(), 2);
    // Button 1 is now the destructive one and button 2 the cancel one, which leaves 0 as the first
    // other.
    EXPECT_EQ(sheet.firstOtherButtonIndex(), 0);
}

// Each way out of a sheet is checked twice: right after the act and after its animation. A tap
// gives clicked and willDismiss at once, a dismissal in code gives willDismiss alone, and
// didDismiss waits for the animation. Index 2 is Cancel here, after Reply at 0 and Forward at 1.
TEST(ActionSheet, HowItGoes) {
    struct Case {
        const char* what;
        UserInterfaceIdiom idiom;
        std::function<void(AlertScreen&, ActionSheet&)> act;
        // The log as soon as act returns, before the dismissal's animation has had time to run.
        Lines atOnce;
        Lines afterAnimation;
        // Checked right after the act and again, through the list of visible sheets, once the
        // animation is over.
        bool stillVisible;
    };
    const auto phone = UserInterfaceIdiom::Phone;
    const auto pad = UserInterfaceIdiom::Pad;
    const auto tapBeside = [](AlertScreen& s, ActionSheet& sheet) {
        // Waits until the sheet has finished appearing. tapButton does this itself, but this tap
        // goes straight to the driver.
        s.driver.advance(1);
        // The top left corner of the screen, away from the box or sheet.
        s.driver.tap(*sheet.window(), {2, 2});
    };
    const Case cases[] = {
        {"a button on a phone",
         phone,
         [](AlertScreen& s, ActionSheet& a) { ASSERT_TRUE(s.tapButton(a, 0)); },
         {"#7 clicked 0", "#7 willDismiss 0"},
         {"#7 didDismiss 0"},
         false},
        {"a tap beside the box on a tablet cancels",
         pad,
         tapBeside,
         {"#7 clicked 2", "#7 willDismiss 2"},
         {"#7 didDismiss 2"},
         false},
        {"a tap on the dimmed screen of a phone does nothing", phone, tapBeside, {}, {}, true},
        {"dismissed in code",
         pad,
         [](AlertScreen&, ActionSheet& a) { a.dismissWithClickedButtonIndex(2, true); },
         {"#7 willDismiss 2"},
         {"#7 didDismiss 2"},
         false},
        {"dismissed in code twice",
         phone,
         [](AlertScreen&, ActionSheet& a) {
             // The first call wins: the second, with another index and no animation, changes
             // neither the reported index nor the moment of didDismiss, which still waits for the
             // animation of the first.
             a.dismissWithClickedButtonIndex(2, true);
             a.dismissWithClickedButtonIndex(1, false);
         },
         {"#7 willDismiss 2"},
         {"#7 didDismiss 2"},
         false},
    };
    for (const Case& c : cases) {
        // A new screen for each row gives an empty log and a window of the right size for the
        // idiom.
        AlertScreen s(c.idiom);
        {
            // Shown and forgotten: it lives while it is on screen.
            auto sheet = std::make_shared<ActionSheet>("", s.delegate, "Cancel", std::nullopt,
                                                       Titles{"Reply", "Forward"});
            // A tag other than 0 makes the delegate put "#7 " before its lines, which shows that
            // it was handed this very sheet.
            sheet->setTag(7);
            // The rect lies near the bottom of a tablet's 768 by 1024 window but below the end of
            // a phone's 568 points; the sheet must show on both. On the tablet it also keeps the
            // box away from the corner that tapBeside taps.
            sheet->showFromRect({300, 900, 44, 44}, *s.window, true);
            EXPECT_TRUE(sheet->isVisible()) << c.what;
        }
        // front() needs a list that is not empty, and a count of exactly one also shows that no
        // sheet of an earlier row is still up.
        ASSERT_EQ(ActionSheet::visibleActionSheets().size(), 1u);
        ActionSheet& sheet = *ActionSheet::visibleActionSheets().front();
        c.act(s, sheet);
        EXPECT_EQ(s.delegate->heard(), c.atOnce) << c.what;
        EXPECT_EQ(sheet.isVisible(), c.stillVisible) << c.what << ": visible until its dismissal begins";
        s.driver.advance(1);
        EXPECT_EQ(s.delegate->heard(), c.afterAnimation) << c.what;
        // The block above gave up its reference, so a dismissed sheet may be destroyed by now. The
        // list is asked here and not the sheet variable, which is a plain reference and keeps
        // nothing alive.
        EXPECT_EQ(ActionSheet::visibleActionSheets().size(), c.stillVisible ? 1u : 0u) << c.what;
    }
}

// The device is turned before the sheet is shown, so this covers the first layout in each
// orientation, not a second layout of a sheet already up.
TEST(ActionSheet, PhoneSheetRisesFromTheBottomWithTheCancelButtonApart) {
    for (const auto turn : {DeviceOrientation::Portrait, DeviceOrientation::LandscapeLeft}) {
        AlertScreen s;
        s.driver.rotate(turn);
        auto sheet = std::make_shared<ActionSheet>("Reply to", s.delegate, "Cancel", std::nullopt,
                                                   Titles{"Reply", "Forward"});
        sheet->showInView(*s.window);
        s.driver.advance(1);
        // The superview's bounds turn with the interface, 320 wide upright and 568 wide in
        // landscape, so the sheet's frame can be compared with them in either turn.
        const Rect area = sheet->superview()->bounds();
        SCOPED_TRACE(static_cast<int>(turn));
        EXPECT_EQ(area.size.width, turn == DeviceOrientation::Portrait ? 320 : 568);
        EXPECT_EQ(sheet->frame().maxY(), area.maxY());
        EXPECT_EQ(sheet->frame().size.width, area.size.width);
        // Rows 0, 1 and 2 are Reply, Forward and Cancel. Their rects are converted to the sheet's
        // coordinates, so they can be compared whichever subview a button sits in.
        Rect rows[3];
        for (int i = 0; i < 3; ++i)
            rows[i] =
                sheet->buttonForIndex(i)->convertRectToView(sheet->buttonForIndex(i)->bounds(), sheet.get());
        EXPECT_LT(rows[0].maxY(), rows[1].maxY());
        // The cancel button sits apart: a gap between it and the others.
        EXPECT_GT(rows[2].minY(), rows[1].maxY());
        // The title heads the sheet, above the first button.
        const std::string dump = TestDriver::dump(*sheet).dump();
        // Searches the dumped view tree for the text, so the check does not depend on which
        // subview draws the title.
        EXPECT_NE(dump.find("\"text\":\"Reply to\""), std::string::npos);
        EXPECT_GT(rows[0].minY(), 14);
        ASSERT_TRUE(s.tapButton(*sheet, 2));
    }
}

// The same call gives two layouts: a box above the item on a tablet, a sheet of the screen's full
// width on a phone. Both must still report the tapped button in the usual order.
TEST(ActionSheet, ShownFromABarItemSitsBesideItOnTabletsAndRisesFromTheBottomOnPhones) {
    for (const auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        const bool pad = idiom == UserInterfaceIdiom::Pad;
        SCOPED_TRACE(pad ? "pad" : "phone");
        AlertScreen s(idiom);
        // Read after the AlertScreen is made, whose device settings decide the size of the screen.
        const Rect screen = Screen::mainScreen().bounds();
        // A reply item at the right of a toolbar along the bottom.
        auto toolbar = std::make_shared<Toolbar>(Rect{0, screen.maxY() - 44, screen.width(), 44});
        auto reply = BarButtonItem::withTitle("Reply", BarButtonItemStyle::Plain);
        toolbar->setItems({BarButtonItem::flexibleSpace(), reply});
        s.window->addSubview(toolbar);
        s.driver.drain();
        auto sheet =
            std::make_shared<ActionSheet>("", s.delegate, "Cancel", std::nullopt, Titles{"Reply", "Forward"});

        // An item in no bar on screen shows nothing.
        auto loose = BarButtonItem::withTitle("Loose", BarButtonItemStyle::Plain);
        // The failed call must leave the sheet usable: the same object is shown from a real item
        // next.
        sheet->showFromBarButtonItem(*loose, true);
        EXPECT_FALSE(sheet->isVisible());

        sheet->showFromBarButtonItem(*reply, true);
        s.driver.advance(1);
        ASSERT_TRUE(sheet->isVisible());
        // The sheet's frame is in its superview's coordinates, so the item's rect is converted to
        // them before the two are compared.
        const Rect item =
            reply->viewForBar()->convertRectToView(reply->viewForBar()->bounds(), sheet->superview());
        const Rect box = sheet->frame();
        if (pad) {
            // The bar lies along the bottom edge, which leaves no room below the item. The two
            // checks after this one say that the x ranges overlap: an item from 700 to 744 would
            // suit a box from 460 to 760, but not one ending at 690.
            EXPECT_LE(box.maxY(), item.minY()) << "above the item";
            EXPECT_LT(box.minX(), item.maxX());
            EXPECT_GT(box.maxX(), item.minX());
        } else {
            EXPECT_EQ(box.maxY(), sheet->superview()->bounds().maxY());
            EXPECT_EQ(box.width(), screen.width());
        }
        ASSERT_TRUE(s.tapButton(*sheet, 1));
        s.driver.advance(1);
        EXPECT_EQ(s.delegate->heard(), (Lines{"clicked 1", "willDismiss 1", "didDismiss 1"}));
    }
}

// On a tablet the box stays beside its bar item when the device turns and
// the item moves with its bar; a layout without a turn leaves it and its
// buttons as they are (a finger may be on one).
TEST(ActionSheet, OnATabletItFollowsItsBarItemThroughATurn) {
    AlertScreen s(UserInterfaceIdiom::Pad);
    auto root = std::make_shared<ViewController>();
    s.window->setRootViewController(root);
    s.driver.drain();
    auto toolbar = std::make_shared<Toolbar>(Rect{0, 0, root->view()->bounds().width(), 44});
    // Lets the bar stretch with the root view when the device turns, which carries the share item
    // to the new right edge.
    toolbar->setAutoresizingMask(FlexibleWidth);
    auto share = BarButtonItem::withTitle("Share", BarButtonItemStyle::Plain);
    toolbar->setItems({BarButtonItem::flexibleSpace(), share});
    root->view()->addSubview(toolbar);
    s.driver.drain();
    auto sheet =
        std::make_shared<ActionSheet>("", s.delegate, "Cancel", std::nullopt, Titles{"Open", "Mail"});
    sheet->showFromBarButtonItem(*share, true);
    s.driver.advance(1);
    s.driver.rotate(DeviceOrientation::LandscapeLeft);
    s.driver.advance(1);
    ASSERT_TRUE(sheet->isVisible());
    const Rect item =
        share->viewForBar()->convertRectToView(share->viewForBar()->bounds(), sheet->superview());
    const Rect box = sheet->frame();
    // An upright tablet is 768 points wide, so an x above 900 is possible only if the bar has been
    // laid out again for the turned width of 1024.
    EXPECT_GT(item.minX(), 900) << "the item at the right of the turned bar";
    EXPECT_GE(box.minY(), item.maxY()) << "below the item";
    EXPECT_LT(box.minX(), item.maxX());
    EXPECT_GT(box.maxX(), item.minX());
    // Kept to compare by address later: a rebuilt button would have the same title and place but
    // be another object.
    Button* open = sheet->buttonForIndex(0);
    ASSERT_NE(open, nullptr);
    // Laid out again without a turn: the box and its buttons stay.
    sheet->superview()->setNeedsLayout();
    sheet->superview()->layoutIfNeeded();
    s.driver.advance(1);
    EXPECT_EQ(sheet->frame(), box);
    EXPECT_EQ(sheet->buttonForIndex(0), open) << "the box's buttons were rebuilt";
    // tap returns the button that took the touch, so this also proves that the kept button can
    // still be reached on screen.
    ASSERT_EQ(s.driver.tap(*open), open);
    s.driver.advance(1);
    EXPECT_FALSE(sheet->isVisible());
}

// Being outside the buttons is not enough to cancel on a tablet: the tap has to fall outside the
// box as well. Here it lands on the title, so the delegate must hear nothing and the box must
// stay.
TEST(ActionSheet, ATapInTheTabletBoxOffItsButtonsCancelsNothing) {
    AlertScreen s(UserInterfaceIdiom::Pad);
    auto sheet = std::make_shared<ActionSheet>("Move the message to", s.delegate, "Cancel", std::nullopt,
                                               Titles{"Inbox", "Archive"});
    sheet->showFromRect({100, 100, 44, 44}, *s.window, true);
    s.driver.advance(1);
    // The title's row, above the first button.
    const Point onTitle = sheet->convertPointToView({20, 10}, nullptr);
    s.driver.tap(*sheet->window(), onTitle);
    s.driver.advance(1);
    EXPECT_EQ(s.delegate->heard(), Lines{});
    EXPECT_TRUE(sheet->isVisible());
}

// The anchor decides the side: below a rect at the top, above one at the bottom, and to the right
// of one that fills the height and so leaves no room above or below. In each row the box must also
// stay within the 1024 points of height.
TEST(ActionSheet, TabletBoxSitsBesideItsAnchorInsideTheScreen) {
    struct Case {
        const char* what;
        Rect anchor;  // in the main window
        std::function<void(const Rect& box, const Rect& anchor)> check;
    };
    const Case cases[] = {
        {"a bar item at the top: below it",
         {700, 0, 44, 44},
         [](const Rect& box, const Rect& a) {
             // The anchor ends at y 44 and its middle is at x 722, just 46 points from the right
             // edge. A box wider than 92 points centred on it would cross 768, so it has to shift
             // to the left.
             EXPECT_GE(box.minY(), a.maxY());
             EXPECT_LE(box.maxX(), 768);
         }},
        {"a toolbar item at the bottom: above it",
         {100, 980, 44, 44},
         [](const Rect& box, const Rect& a) {
             // The anchor runs from y 980 to 1024, the very bottom, so above is the side with
             // room. Its x range ends at 144, and the box must begin before that without crossing
             // the left edge.
             EXPECT_LE(box.maxY(), a.minY());
             EXPECT_GE(box.minX(), 0);
             EXPECT_LT(box.minX(), a.maxX());
         }},
        {"a tall rect at the left: to its right",
         {0, 0, 100, 1024},
         [](const Rect& box, const Rect& a) { EXPECT_GE(box.minX(), a.maxX()); }},
    };
    for (const Case& c : cases) {
        AlertScreen s(UserInterfaceIdiom::Pad);
        // Anchored in a view of its own, placed in the window.
        auto holder = std::make_shared<View>(Rect{0, 0, 768, 1024});
        // The holder starts at the window's origin, so an anchor given in its coordinates has the
        // same numbers in the window and can be compared directly with the box's frame.
        s.window->addSubview(holder);
        auto sheet = std::make_shared<ActionSheet>("", s.delegate, "Cancel", "Delete", Titles{"Move"});
        sheet->showFromRect(c.anchor, *holder, true);
        s.driver.advance(1);
        const Rect box = sheet->frame();
        SCOPED_TRACE(c.what);
        c.check(box, c.anchor);
        EXPECT_GE(box.minY(), 0);
        EXPECT_LE(box.maxY(), 1024);
        // Nothing beside the box is dimmed.
        EXPECT_EQ(sheet->superview()->subviews().front()->backgroundColor()->alpha, 0);
        ASSERT_TRUE(s.tapButton(*sheet, 0));
    }
}

}  // namespace

namespace {

TEST(ActionSheet, AnAlertOverASheetIsInFrontAndTheKeyGoesBackToTheScreen) {
    // The sheet goes first, then the alert that covered it: the key must
    // come back to the window of the screen, not stay with the gone sheet's.
    AlertScreen s;
    auto sheet = std::make_shared<ActionSheet>("", s.delegate, "Cancel", std::nullopt, Titles{"Reply"});
    sheet->showInView(*s.window);
    auto alert = std::make_shared<AlertView>("", "No connection", s.delegate, "OK");
    alert->show();
    s.driver.advance(1);
    Application& app = Application::sharedApplication();
    EXPECT_EQ(app.windows().back(), alert->window());
    // The point lies beside the alert's box, so the alert's window takes touches over its whole
    // area and not just on the box.
    EXPECT_EQ(app.hitTest({5, 5}).window, alert->window());
    // Neither dismissal is animated, so the key can be checked without advancing the driver. Index
    // 1 is the sheet's Cancel, after Reply at 0; the alert's one button is 0.
    sheet->dismissWithClickedButtonIndex(1, false);
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(app.keyWindow(), s.window.get());
}

}  // namespace
