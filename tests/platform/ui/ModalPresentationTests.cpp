/*
 * Checks how view controllers are presented over one another and dismissed: the order of the
 * appearance calls, where the views sit, and which requests are refused. The controllers write
 * their calls and completions to a shared log, which take() hands over and empties, so each check
 * sees what happened since the last take(). Animated slides end when a test advances the driver's
 * clock, which separates the calls made at once from those made at the end. The phone fixture
 * covers the screen with whatever is presented, while the tablet one also shows sheets that leave
 * the presenter visible.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ControllerTestSupport.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

// The members are public because runCases and the lambdas in its tables reach them from outside
// the class.
class ModalTest : public ControllerTest {
  public:
    explicit ModalTest(UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone) : ControllerTest(idiom) {
        root = controller("root");
        window->setRootViewController(root);
        // Drops the calls made while root came on screen, so that a test starts with an empty log.
        take();
    }
    // The presented controllers above the root, by name, bottom up.
    Names stack() const {
        Names names;
        for (const auto& p : ViewController::modalStack(*root)) names.push_back(controllerName(p.controller));
        return names;
    }
    std::shared_ptr<LoggingController> root;
};

class TabletModalTest : public ModalTest {
  public:
    TabletModalTest() : ModalTest(UserInterfaceIdiom::Pad) {}
};

// One row for runCases. setUp may be null and its calls are not checked; atOnce is what change
// logs before the clock moves, and atTheEnd what the clock then brings. For a change that isn't
// animated atTheEnd is empty, as the did-calls and the completion are already in atOnce.
struct Case {
    const char* what;
    std::function<void(ModalTest&)> setUp;
    std::function<void(ModalTest&)> change;
    Names atOnce;
    Names atTheEnd;
    Names stackAfter;
};

void runCases(ModalTest& t, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new root for each row, so nothing presented in an earlier row is still attached to it.
        t.root = t.controller("root");
        t.window->setRootViewController(t.root);
        if (c.setUp) c.setUp(t);
        // Lets a slide begun by setUp finish, since a change made during one would be refused; the
        // take() after it discards the log of the preparation.
        t.driver.advance(1);
        t.take();
        c.change(t);
        EXPECT_EQ(t.take(), c.atOnce);
        t.driver.advance(1);
        EXPECT_EQ(t.take(), c.atTheEnd);
        EXPECT_EQ(t.stack(), c.stackAfter);
        // The flag is static, shared by all controllers, so a transition that never ended would
        // make later rows fail too.
        EXPECT_FALSE(ViewController::isModalTransitionInProgress());
        t.root->dismissViewControllerAnimated(false);
        t.window->setRootViewController(nullptr);
        t.take();
    }
}

// The covered controller goes before the one that comes, in both
// directions; the did-calls and then the completion come when the slide
// ends on the clock, and at once when not animated.
TEST_F(ModalTest, PresentingAndDismissingMakeTheCallsInThePlatformsOrder) {
    const auto present = [](const char* name, bool animated,
                            ModalPresentationStyle style = ModalPresentationStyle::FullScreen) {
        // Captures by copy because the returned lambda runs after present has returned and its
        // parameters are gone.
        return [=](ModalTest& t) {
            auto c = t.controller(name);
            c->setModalPresentationStyle(style);
            // Climbs to the topmost presented controller, because one that already presents
            // refuses another. Calling this for first and then for second therefore builds root,
            // first, second.
            ViewController* on = t.root.get();
            while (on->presentedViewController()) on = on->presentedViewController();
            EXPECT_TRUE(on->presentViewController(c, animated, t.completion(std::string(name) + " shown")));
        };
    };
    runCases(
        *this,
        {
            {"present animated",
             nullptr,
             present("sheet", true),
             {"sheet.viewDidLoad", "root.viewWillDisappear(1)", "sheet.viewWillAppear(1)"},
             {"root.viewDidDisappear(1)", "sheet.viewDidAppear(1)", "sheet shown"},
             {"sheet"}},
            {"present not animated",
             nullptr,
             present("sheet", false),
             {"sheet.viewDidLoad", "root.viewWillDisappear(0)", "sheet.viewWillAppear(0)",
              "root.viewDidDisappear(0)", "sheet.viewDidAppear(0)", "sheet shown"},
             {},
             {"sheet"}},
            {"a form sheet on a phone covers the screen",
             nullptr,
             present("sheet", false, ModalPresentationStyle::FormSheet),
             {"sheet.viewDidLoad", "root.viewWillDisappear(0)", "sheet.viewWillAppear(0)",
              "root.viewDidDisappear(0)", "sheet.viewDidAppear(0)", "sheet shown"},
             {},
             {"sheet"}},
            {"dismiss animated, sent to the presenter",
             present("sheet", false),
             [](ModalTest& t) { t.root->dismissViewControllerAnimated(true, t.completion("dismissed")); },
             {"sheet.viewWillDisappear(1)", "root.viewWillAppear(1)"},
             {"sheet.viewDidDisappear(1)", "root.viewDidAppear(1)", "dismissed"},
             {}},
            {"dismiss not animated, sent to the presented controller",
             present("sheet", false),
             [](ModalTest& t) {
                 // The sheet presents nothing itself, so the message takes away the sheet, just as
                 // if it had been sent to root.
                 t.root->presentedViewController()->dismissViewControllerAnimated(false,
                                                                                  t.completion("dismissed"));
             },
             {"sheet.viewWillDisappear(0)", "root.viewWillAppear(0)", "sheet.viewDidDisappear(0)",
              "root.viewDidAppear(0)", "dismissed"},
             {},
             {}},
            // The one in the middle was covered: it hears nothing.
            {"dismiss two at once from the bottom",
             [=](ModalTest& t) {
                 // Not animated, so that first is fully shown before second comes; during a slide
                 // the second presentation would be refused.
                 present("first", false)(t);
                 present("second", false)(t);
             },
             [](ModalTest& t) { t.root->dismissViewControllerAnimated(true, t.completion("dismissed")); },
             {"second.viewWillDisappear(1)", "root.viewWillAppear(1)"},
             {"second.viewDidDisappear(1)", "root.viewDidAppear(1)", "dismissed"},
             {}},
            {"dismiss the top one of two",
             [=](ModalTest& t) {
                 present("first", false)(t);
                 present("second", false)(t);
             },
             [](ModalTest& t) {
                 // Here first does present something, so the same message removes second and
                 // leaves first on the stack.
                 t.root->presentedViewController()->dismissViewControllerAnimated(true,
                                                                                  t.completion("dismissed"));
             },
             {"second.viewWillDisappear(1)", "first.viewWillAppear(1)"},
             {"second.viewDidDisappear(1)", "first.viewDidAppear(1)", "dismissed"},
             {"first"}},
        });
}

TEST_F(ModalTest, TheCoveredViewLeavesTheWindowAndComesBackUnderneath) {
    auto sheet = controller("sheet");
    root->presentViewController(sheet, true);
    EXPECT_EQ(root->view()->window(), window.get()) << "the covered view stays while the sheet slides up";
    // The sheet ends at y 20 with height 548, so its centre rests at 20 + 274 = 294. The slide
    // starts one full height lower, at 842, which puts the sheet's top edge at 568, the bottom of
    // the screen.
    EXPECT_EQ(std::get<Point>(sheet->view()->layer().presentationValueForKeyPath("position")),
              (Point{160, 20 + 274 + 548}))
        << "cover vertical starts below the screen";
    driver.advance(kModalTransitionDuration);
    EXPECT_EQ(root->view()->window(), nullptr);
    EXPECT_EQ(sheet->view()->frame(), (Rect{0, 20, 320, 548})) << "below the status bar";

    root->dismissViewControllerAnimated(true);
    // The check comes before the clock moves, because the covered view must be back from the start
    // of the slide or there would be nothing behind the departing sheet. It is an ASSERT since
    // front() on an empty list is undefined.
    ASSERT_FALSE(window->subviews().empty());
    EXPECT_EQ(window->subviews().front(), root->view()) << "the covered view is back, below the sheet";
    driver.advance(kModalTransitionDuration);
    EXPECT_EQ(window->subviews().size(), 1u);
    EXPECT_EQ(sheet->view()->window(), nullptr);
}

// The platform refuses a presentation on a controller that already
// presents one, and any while a presentation or dismissal is under way,
// with a warning; it raises on presenting a controller that is already
// presented, which we refuse the same way.
TEST_F(ModalTest, ASecondPresentationIsRefusedAndChangesNothing) {
    auto first = controller("first");
    auto second = controller("second");
    bool secondShown = false;
    ASSERT_TRUE(root->presentViewController(first, true));
    EXPECT_FALSE(first->presentViewController(second, true, [&] { secondShown = true; }))
        << "not while the first slides up";
    driver.advance(1);
    take();
    // From here no slide is running, so these refusals rest on the controllers themselves: root
    // already presents first, and first and root are both on screen already.
    EXPECT_FALSE(root->presentViewController(second, true, [&] { secondShown = true; }));
    EXPECT_FALSE(first->presentViewController(first, false));
    EXPECT_FALSE(first->presentViewController(root, false));
    auto offScreen = controller("offScreen");
    EXPECT_FALSE(offScreen->presentViewController(second, false)) << "a presenter must be on screen";
    // Gives a late call the time to show up. The empty log also proves that the refused
    // controllers never loaded their views, as that would have logged viewDidLoad.
    driver.advance(1);
    EXPECT_TRUE(take().empty()) << joined(log);
    EXPECT_FALSE(secondShown);
    EXPECT_EQ(stack(), (Names{"first"}));

    // The controller refused earlier is accepted now, so the refusals left no mark on it.
    EXPECT_TRUE(first->presentViewController(second, false)) << "the presented one may present in turn";
    EXPECT_EQ(stack(), (Names{"first", "second"}));
}

TEST_F(ModalTest, AChildFindsWhatItsContainerPresentsAndWhatPresentedIt) {
    auto inner = controller("inner");
    // Both sides sit in a navigation controller, so the test can ask the inner controllers and the
    // containers the same questions and expect the same answers.
    auto nav = std::make_shared<NavigationController>(inner);
    auto picker = controller("picker");
    auto pickerNav = std::make_shared<NavigationController>(picker);
    window->setRootViewController(nav);
    driver.drain();
    ASSERT_TRUE(inner->presentViewController(pickerNav, false));
    EXPECT_EQ(nav->presentedViewController(), pickerNav.get()) << "the outermost container presents";
    EXPECT_EQ(inner->presentedViewController(), pickerNav.get());
    EXPECT_EQ(picker->presentingViewController(), nav.get());
    EXPECT_EQ(pickerNav->presentingViewController(), nav.get());
    EXPECT_EQ(nav->visibleViewController(), pickerNav.get());
    // picker presents nothing and was not itself presented, so the request has to pass up to
    // pickerNav, the container that was.
    picker->dismissViewControllerAnimated(false);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(picker->presentingViewController(), nullptr);
}

// On a tablet a sheet leaves the presenter's view on screen, so the
// presenter hears no calls (surprising, but the platform's).
TEST_F(TabletModalTest, SheetsSitCentredOverAPresenterThatStaysOnScreen) {
    struct Sheet {
        ModalPresentationStyle style;
        Rect frame;
    };
    // Frames are in window coordinates on a 768 by 1024 screen. The form sheet is centred: (768 -
    // 540) / 2 = 114 and (1024 - 620) / 2 = 202. The page sheet takes the full width and what the
    // 20 points at the top leave of the height, 1004.
    const Sheet sheets[] = {
        {ModalPresentationStyle::FormSheet, {114, 202, 540, 620}},
        // Under the status bar, whose bar and items it must not cover.
        {ModalPresentationStyle::PageSheet, {0, 20, 768, 1004}},
    };
    for (const Sheet& s : sheets) {
        // A new controller per pass, since viewDidLoad is expected each time; root is reused and
        // must be free again when the pass ends.
        auto sheet = controller("sheet");
        sheet->setModalPresentationStyle(s.style);
        ASSERT_TRUE(root->presentViewController(sheet, true, completion("shown")));
        EXPECT_EQ(take(), (Names{"sheet.viewDidLoad", "sheet.viewWillAppear(1)"}));
        driver.advance(kModalTransitionDuration);
        EXPECT_EQ(take(), (Names{"sheet.viewDidAppear(1)", "shown"}));
        // Converted to the window because a view's own frame is relative to its superview, which
        // need not be the window.
        EXPECT_EQ(sheet->view()->convertRectToView(sheet->view()->bounds(), window.get()), s.frame);
        EXPECT_EQ(root->view()->window(), window.get());
        const auto presented = ViewController::modalStack(*root);
        ASSERT_EQ(presented.size(), 1u);
        EXPECT_EQ(presented[0].shownAs, s.style);

        root->dismissViewControllerAnimated(true, completion("dismissed"));
        driver.advance(kModalTransitionDuration);
        EXPECT_EQ(take(), (Names{"sheet.viewWillDisappear(1)", "sheet.viewDidDisappear(1)", "dismissed"}));
        EXPECT_EQ(window->subviews().size(), 1u) << "the dimmed surround goes with the sheet";
    }
}

TEST_F(TabletModalTest, AFullScreenPresentationOverASheetCoversBoth) {
    auto sheet = controller("sheet");
    sheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    auto full = controller("full");
    root->presentViewController(sheet, false);
    take();
    // The form sheet left root visible, so the full screen controller covers two at once and both
    // get the disappearing calls, the upper one first. On the way back the order turns round: root
    // appears before the sheet that lies over it.
    sheet->presentViewController(full, false);
    EXPECT_EQ(take(), (Names{"full.viewDidLoad", "sheet.viewWillDisappear(0)", "root.viewWillDisappear(0)",
                             "full.viewWillAppear(0)", "sheet.viewDidDisappear(0)",
                             "root.viewDidDisappear(0)", "full.viewDidAppear(0)"}));
    full->dismissViewControllerAnimated(false);
    EXPECT_EQ(take(), (Names{"full.viewWillDisappear(0)", "root.viewWillAppear(0)", "sheet.viewWillAppear(0)",
                             "full.viewDidDisappear(0)", "root.viewDidAppear(0)", "sheet.viewDidAppear(0)"}));
    // Both covered views must return with their stacking intact: root's view at index 0, the
    // bottom, and the sheet somewhere above it in the same window.
    ASSERT_EQ(window->subviews().size(), 2u);
    EXPECT_EQ(window->subviews()[0], root->view());
    EXPECT_EQ(sheet->view()->window(), window.get());
}

}  // namespace
