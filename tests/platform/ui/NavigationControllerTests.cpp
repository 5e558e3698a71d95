/*
 * Checks what a navigation controller does when its stack changes: the order of the appearance,
 * parent and delegate calls, the stack it reports, and what its bar and toolbar show. The
 * fixture's controllers, navigation controller and delegate write into one shared log, so a single
 * list of names shows how their calls interleave. Most tests put the navigation controller in the
 * window, make a change, drain the driver so that pending work runs, and take the log. They then
 * advance the clock to the end of the animation and look again. Each take() starts the log afresh,
 * so an expected list holds just the calls since the one before.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "ControllerTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

// Holds four ready controllers and a navigation controller with "a" as its root, not yet in the
// window. Tests that need it on screen call showNavigation() first; the off-screen tests rely on
// that not having happened.
class NavigationTest : public ControllerTest {
  public:
    NavigationTest() {
        for (const char* name : {"a", "b", "c", "d"}) {
            auto c = controller(name);
            // The title is the name's one letter in upper case: for "b", 'b' - 'a' + 'A' is 'B'.
            // The bar tests tell titles from log names by this.
            c->setTitle(std::string(1, static_cast<char>(name[0] - 'a' + 'A')));
            vc[name] = c;
        }
        nav = std::make_shared<LoggingNavigation>("nav", log, vc["a"]);
        nav->setDelegate(&delegate);
    }
    // Drains before it takes the log, so that calls made late by the first appearance are dropped
    // too and do not show up in the test's first expected list.
    void showNavigation() {
        window->setRootViewController(nav);
        driver.drain();
        take();
    }
    // Names the stack from the root up to the top, the order in which viewControllers() lists it.
    Names stack() const {
        Names names;
        for (const auto& c : nav->viewControllers()) names.push_back(controllerName(c.get()));
        return names;
    }

    // Looking up a name that the constructor did not add would insert a null pointer under it, so
    // tests keep to "a" to "d" or make their own controller.
    std::map<std::string, std::shared_ptr<LoggingController>> vc;
    std::shared_ptr<LoggingNavigation> nav;
    LoggingNavigationDelegate delegate{log};
};

// Each case starts from a navigation controller on screen showing `start`,
// makes a change, drains (so the transition starts, as at the end of a
// turn), and then lets the clock run until every transition has ended.
// The calls are the platform's: the controller going hears will-disappear
// before the one coming hears will-appear; the delegate hears will-show
// after both; the did-calls come when the slide ends, then the moves
// between parents are finished, then the delegate hears did-show and the
// change's completion runs.
TEST_F(NavigationTest, TransitionsMakeTheAppearanceCallsInThePlatformsOrder) {
    struct Case {
        const char* what;
        Names start;
        // Gets the test as an argument and looks controllers up when it runs. The loop below
        // replaces nav and everything in vc before each case, so pointers caught while the table
        // is built would be to the old ones.
        std::function<void(NavigationTest&)> change;
        // Everything logged from the change up to the drain after it. Without animation the whole
        // sequence falls in here and atTheEnd is empty.
        Names whileSliding;
        Names atTheEnd;
        Names stackAfter;
    };
    const Case cases[] = {
        {"push animated",
         {"a"},
         [](NavigationTest& t) { t.nav->pushViewController(t.vc["b"], true, t.completion("done")); },
         {"b.willMoveTo(nav)", "b.viewDidLoad", "a.viewWillDisappear(1)", "b.viewWillAppear(1)",
          "delegate.willShow(b, 1)"},
         {"a.viewDidDisappear(1)", "b.viewDidAppear(1)", "b.didMoveTo(nav)", "delegate.didShow(b, 1)",
          "done"},
         {"a", "b"}},
        {"push not animated",
         {"a"},
         [](NavigationTest& t) { t.nav->pushViewController(t.vc["b"], false, t.completion("done")); },
         {"b.willMoveTo(nav)", "b.viewDidLoad", "a.viewWillDisappear(0)", "b.viewWillAppear(0)",
          "delegate.willShow(b, 0)", "a.viewDidDisappear(0)", "b.viewDidAppear(0)", "b.didMoveTo(nav)",
          "delegate.didShow(b, 0)", "done"},
         {},
         {"a", "b"}},
        {"pop animated",
         {"a", "b"},
         [](NavigationTest& t) {
             // The popped controller comes back from the call itself, before the slide has
             // started.
             EXPECT_EQ(t.nav->popViewControllerAnimated(true, t.completion("done")), t.vc["b"]);
         },
         {"b.willMoveTo(null)", "a.viewDidLoad", "b.viewWillDisappear(1)", "a.viewWillAppear(1)",
          "delegate.willShow(a, 1)"},
         {"b.viewDidDisappear(1)", "a.viewDidAppear(1)", "b.didMoveTo(null)", "delegate.didShow(a, 1)",
          "done"},
         {"a"}},
        // Only the top one and the root hear appearance calls; the one in
        // the middle only leaves its parent.
        {"pop to root over several",
         {"a", "b", "c"},
         [](NavigationTest& t) {
             const auto popped = t.nav->popToRootViewControllerAnimated(true, t.completion("done"));
             EXPECT_EQ(popped, (std::vector<ViewControllerPtr>{t.vc["c"], t.vc["b"]})) << "top first";
         },
         {"c.willMoveTo(null)", "b.willMoveTo(null)", "a.viewDidLoad", "c.viewWillDisappear(1)",
          "a.viewWillAppear(1)", "delegate.willShow(a, 1)"},
         {"c.viewDidDisappear(1)", "a.viewDidAppear(1)", "c.didMoveTo(null)", "b.didMoveTo(null)",
          "delegate.didShow(a, 1)", "done"},
         {"a"}},
        {"pop to a controller, not animated",
         {"a", "b", "c"},
         [](NavigationTest& t) { t.nav->popToViewController(*t.vc["b"], false, t.completion("done")); },
         {"c.willMoveTo(null)", "b.viewDidLoad", "c.viewWillDisappear(0)", "b.viewWillAppear(0)",
          "delegate.willShow(b, 0)", "c.viewDidDisappear(0)", "b.viewDidAppear(0)", "c.didMoveTo(null)",
          "delegate.didShow(b, 0)", "done"},
         {},
         {"a", "b"}},
        {"set controllers replacing the top",
         {"a", "b"},
         [](NavigationTest& t) {
             // "a" is in both lists and stays below the top, so it hears nothing. "b" leaves and
             // "d" comes, and their parent calls are made in that order at once, but finished the
             // other way round after the slide.
             t.nav->setViewControllers({t.vc["a"], t.vc["d"]}, true, t.completion("done"));
         },
         {"b.willMoveTo(null)", "d.willMoveTo(nav)", "d.viewDidLoad", "b.viewWillDisappear(1)",
          "d.viewWillAppear(1)", "delegate.willShow(d, 1)"},
         {"b.viewDidDisappear(1)", "d.viewDidAppear(1)", "d.didMoveTo(nav)", "b.didMoveTo(null)",
          "delegate.didShow(d, 1)", "done"},
         {"a", "d"}},
        {"set controllers replacing the root under the top keeps the top on screen",
         {"a", "b"},
         [](NavigationTest& t) {
             // "b" is on top before and after, so although animation is asked for there is no
             // slide: no appearance or delegate calls, and the parent moves and the completion are
             // all done by the first drain.
             t.nav->setViewControllers({t.vc["d"], t.vc["b"]}, true, t.completion("done"));
         },
         {"a.willMoveTo(null)", "d.willMoveTo(nav)", "d.didMoveTo(nav)", "a.didMoveTo(null)", "done"},
         {},
         {"d", "b"}},
        // The second push waits for the first slide to end and then makes
        // its own: each controller hears balanced calls.
        {"a push during a push",
         {"a"},
         [](NavigationTest& t) {
             t.nav->pushViewController(t.vc["b"], true, t.completion("b done"));
             // Lets the first slide get under way, so that the second push meets a running
             // transition. Without this the two would be one turn's work, as in the next case.
             t.driver.advance(0.1);
             // "c" hears will-move and joins the stack straight away, but its view is not loaded
             // until the slide to "b" has ended and "b done" has run.
             t.nav->pushViewController(t.vc["c"], true, t.completion("c done"));
             t.driver.drain();
         },
         {"b.willMoveTo(nav)", "b.viewDidLoad", "a.viewWillDisappear(1)", "b.viewWillAppear(1)",
          "delegate.willShow(b, 1)", "c.willMoveTo(nav)"},
         {"a.viewDidDisappear(1)", "b.viewDidAppear(1)", "b.didMoveTo(nav)", "delegate.didShow(b, 1)",
          "b done", "c.viewDidLoad", "b.viewWillDisappear(1)", "c.viewWillAppear(1)",
          "delegate.willShow(c, 1)", "b.viewDidDisappear(1)", "c.viewDidAppear(1)", "c.didMoveTo(nav)",
          "delegate.didShow(c, 1)", "c done"},
         {"a", "b", "c"}},
        // Two pushes in one turn make one transition, as on the platform.
        {"two pushes in one turn",
         {"a"},
         [](NavigationTest& t) {
             t.nav->pushViewController(t.vc["b"], true, t.completion("b done"));
             // The slide goes straight from "a" to "c". "b" ends up in the middle of the stack, so
             // it gets its parent calls but is neither loaded nor shown, and both completions run
             // after the one slide.
             t.nav->pushViewController(t.vc["c"], true, t.completion("c done"));
         },
         {"b.willMoveTo(nav)", "c.willMoveTo(nav)", "c.viewDidLoad", "a.viewWillDisappear(1)",
          "c.viewWillAppear(1)", "delegate.willShow(c, 1)"},
         {"a.viewDidDisappear(1)", "c.viewDidAppear(1)", "b.didMoveTo(nav)", "c.didMoveTo(nav)",
          "delegate.didShow(c, 1)", "b done", "c done"},
         {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NavigationTest& t = *this;
        // A fresh set of controllers for each case.
        for (auto& [name, controller] : vc) {
            // New objects rather than reused ones, because the expected lists count on views that
            // are not loaded yet: a controller shown in an earlier case would not log viewDidLoad
            // again.
            controller = std::make_shared<LoggingController>(name, log);
            controller->setTitle(name);
        }
        nav = std::make_shared<LoggingNavigation>("nav", log, vc["a"]);
        nav->setDelegate(&delegate);
        // Starts at 1 because the constructor call above already put "a" at the bottom, which is
        // also the first name of every start list. The navigation controller is off screen here,
        // so these pushes start no slide.
        for (std::size_t i = 1; i < c.start.size(); ++i) nav->pushViewController(vc[c.start[i]], false);
        showNavigation();

        c.change(t);
        driver.drain();
        EXPECT_EQ(take(), c.whileSliding) << joined(log);
        // Checked before the clock moves, so for an animated case the stack must already be the
        // new one while the old view is still sliding out.
        EXPECT_EQ(stack(), c.stackAfter) << "the stack changes at once";
        // Two seconds leave room for two slides one after the other, which the push during a push
        // needs.
        driver.advance(2);
        EXPECT_EQ(take(), c.atTheEnd);
        // One view lies between a controller's view and the navigation view, hence the two steps
        // up.
        EXPECT_EQ(nav->topViewController()->view()->superview()->superview(), nav->view().get())
            << "the top view is on screen at the end";
        EXPECT_FALSE(nav->isTransitioning());
        // Takes this case's navigation controller off the window before the next case replaces it,
        // and drops the calls that causes, so they do not leak into the next case's lists.
        window->setRootViewController(nullptr);
        take();
    }
}

// The slide and the window's change overlap here. "b" is already the top controller, so the
// navigation controller passes its own disappearance on to "b". "a" has heard will-disappear from
// the slide and gets its did-call from the slide as well.
TEST_F(NavigationTest, LeavingTheScreenMidPushTakesTheComingControllerAlong) {
    showNavigation();
    nav->pushViewController(vc["b"], true);
    driver.drain();
    take();
    auto other = controller("other");
    window->setRootViewController(other);
    // Taken without a drain: a change of the window's root makes its calls before it returns.
    EXPECT_EQ(take(), (Names{"nav.viewWillDisappear(0)", "b.viewWillDisappear(0)", "nav.viewDidDisappear(0)",
                             "b.viewDidDisappear(0)", "other.viewDidLoad", "other.viewWillAppear(0)",
                             "other.viewDidAppear(0)"}));
    driver.advance(1);
    // The slide still finishes its bookkeeping off screen, with the animated flag it began with,
    // but "b" gets no viewDidAppear, which would contradict the disappearance it has already
    // heard.
    EXPECT_EQ(take(), (Names{"a.viewDidDisappear(1)", "b.didMoveTo(nav)", "delegate.didShow(b, 1)"}))
        << "nothing appears off screen when the slide ends";
    EXPECT_EQ(vc["b"]->appearState(), ViewController::AppearState::Disappeared);

    window->setRootViewController(nav);
    EXPECT_EQ(take(),
              (Names{"other.viewWillDisappear(0)", "other.viewDidDisappear(0)", "nav.viewWillAppear(0)",
                     "b.viewWillAppear(0)", "nav.viewDidAppear(0)", "b.viewDidAppear(0)"}));
}

// A navigation controller made empty gets its root later, without
// animation, while on screen (how the main list's is set up).
TEST_F(NavigationTest, AnEmptyNavigationControllerOnScreenShowsTheStackItIsGiven) {
    take();
    // Has the same log name as the fixture's controller, so its entries read "nav" too. The take()
    // above has dropped what the fixture logged while being built.
    auto empty = std::make_shared<LoggingNavigation>("nav", log);
    empty->setDelegate(&delegate);
    window->setRootViewController(empty);
    EXPECT_EQ(take(), (Names{"nav.viewDidLoad", "nav.viewWillAppear(0)", "nav.viewDidAppear(0)"}));
    // Nothing is going away, so the list below has no disappear calls, while the delegate and
    // parent calls come as for an unanimated push.
    empty->setViewControllers({vc["d"]}, false);
    driver.drain();
    EXPECT_EQ(take(),
              (Names{"d.willMoveTo(nav)", "d.viewDidLoad", "d.viewWillAppear(0)", "delegate.willShow(d, 0)",
                     "d.viewDidAppear(0)", "d.didMoveTo(nav)", "delegate.didShow(d, 0)"}));
    // An assertion rather than an expectation, as the next line dereferences the title view. The
    // cast holds because "d" has no title view of its own and the bar makes a label from its
    // title.
    ASSERT_NE(empty->navigationBar().titleView(), nullptr);
    EXPECT_EQ(static_cast<Label*>(empty->navigationBar().titleView())->text(), "D");
}

TEST_F(NavigationTest, OffScreenChangesSwapTheViewsWithoutAppearanceCalls) {
    take();
    nav->pushViewController(vc["b"], true, completion("done"));
    // With no window there is nothing to animate: the push is complete when the call returns,
    // completion included, although animation was asked for and nothing was drained.
    EXPECT_EQ(take(), (Names{"b.willMoveTo(nav)", "a.didMoveTo(nav)", "b.didMoveTo(nav)", "done"}))
        << "the root's move ends with the first change";
    EXPECT_FALSE(vc["b"]->isViewLoaded()) << "nothing is loaded until the navigation view is";

    window->setRootViewController(nav);
    EXPECT_EQ(take(), (Names{"nav.viewDidLoad", "b.viewDidLoad", "nav.viewWillAppear(0)",
                             "b.viewWillAppear(0)", "nav.viewDidAppear(0)", "b.viewDidAppear(0)"}));
    EXPECT_FALSE(vc["a"]->isViewLoaded()) << "the root under the top stays unloaded";
}

TEST_F(NavigationTest, ChangesThatCannotBeMadeAreRefusedAndChangeNothing) {
    showNavigation();
    bool completed = false;
    EXPECT_EQ(nav->popViewControllerAnimated(true, [&] { completed = true; }), nullptr);
    nav->pushViewController(vc["a"], true);
    // Gives "d" another parent, which is what makes the push of it below unacceptable. The
    // variable keeps that parent alive to the end of the test.
    auto other = std::make_shared<NavigationController>(vc["d"]);
    take();
    nav->pushViewController(vc["d"], true);
    nav->pushViewController(nullptr, true);
    // Tries the same controller twice in one list, then an empty list. Neither may replace the
    // stack that is there.
    nav->setViewControllers({vc["b"], vc["b"]}, false);
    nav->setViewControllers({}, false);
    // "c" is not on the stack, so there is nothing to pop to and the list of popped controllers is
    // empty.
    EXPECT_TRUE(nav->popToViewController(*vc["c"], true).empty());
    // Gives a transition queued by mistake the time to start and end, so that the empty log also
    // covers late calls.
    driver.advance(1);
    EXPECT_TRUE(take().empty()) << joined(log);
    EXPECT_FALSE(completed) << "a pop that did nothing reports no completion";
    EXPECT_EQ(stack(), (Names{"a"}));
}

TEST_F(NavigationTest, TheBarShowsTheTopItemAndABackButtonTitledAfterTheOneBelow) {
    showNavigation();
    nav->pushViewController(vc["b"], false);
    driver.drain();
    NavigationBar& bar = nav->navigationBar();
    // The cast suits only the label the bar makes from a title; once a custom title view is set,
    // the test compares pointers instead. "(none)" keeps a missing view apart from one with empty
    // text.
    const auto titleOf = [](View* v) { return v ? static_cast<Label*>(v)->text() : std::string("(none)"); };
    const auto buttonTitle = [](View* v) {
        return v ? static_cast<Button*>(v)->currentTitle().value_or("") : std::string("(none)");
    };
    EXPECT_EQ(titleOf(bar.titleView()), "B");
    EXPECT_EQ(buttonTitle(bar.backButton()), "A");
    EXPECT_EQ(bar.frame(), (Rect{0, 0, 320, 44}));

    // Set on the item of "a", though "b" is on top: the back button describes where it leads.
    vc["a"]->navigationItem().setBackBarButtonItem(
        BarButtonItem::withTitle("Inbox", BarButtonItemStyle::Bordered));
    driver.drain();
    EXPECT_EQ(buttonTitle(bar.backButton()), "Inbox") << "the item below chooses its back item";

    vc["b"]->navigationItem().setHidesBackButton(true);
    driver.drain();
    EXPECT_EQ(bar.backButton(), nullptr);
    // Put back so that the missing back button checked further down can be due to the left item
    // alone.
    vc["b"]->navigationItem().setHidesBackButton(false);

    auto cancel = BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel);
    auto custom = std::make_shared<View>(Rect{0, 0, 44, 44});
    vc["b"]->navigationItem().setLeftBarButtonItem(cancel);
    vc["b"]->navigationItem().setRightBarButtonItem(BarButtonItem::withCustomView(custom));
    auto titleView = std::make_shared<View>(Rect{0, 0, 100, 30});
    vc["b"]->navigationItem().setTitleView(titleView);
    driver.drain();
    EXPECT_EQ(bar.backButton(), nullptr) << "a left item takes the back button's place";
    EXPECT_EQ(buttonTitle(bar.leftItemView()), "Cancel");
    EXPECT_EQ(bar.rightItemView(), custom.get());
    // The end margin is 5: 320 - 5 - 44 = 271.
    EXPECT_EQ(custom->frame(), (Rect{271, 0, 44, 44})) << "the custom view keeps its size at the right end";
    EXPECT_EQ(bar.titleView(), titleView.get());
    // Centred both ways in the 320 by 44 bar: (320 - 100) / 2 = 110 and (44 - 30) / 2 = 7.
    EXPECT_EQ(titleView->frame(), (Rect{110, 7, 100, 30})) << "a title view is centred";
    // Now as wide as the whole bar, so it cannot keep its width and stay between the two items.
    titleView->setFrame({0, 0, 320, 30});
    vc["b"]->navigationItem().setTitleView(nullptr);
    vc["b"]->navigationItem().setTitleView(titleView);
    driver.drain();
    EXPECT_GE(titleView->frame().minX(), bar.leftItemView()->frame().maxX())
        << "a wide one stays clear of the items";
    EXPECT_LE(titleView->frame().maxX(), custom->frame().minX());

    // Several right items line up from the end inwards, a fixed space
    // keeping its width clear; one item set again replaces them all.
    auto space = BarButtonItem::withSystemItem(BarButtonSystemItem::FixedSpace);
    space->setWidth(44);
    auto second = std::make_shared<View>(Rect{0, 0, 30, 44});
    vc["b"]->navigationItem().setRightBarButtonItems(
        {space, BarButtonItem::withCustomView(custom), BarButtonItem::withCustomView(second)});
    driver.drain();
    // The space comes first in the list but has no view to show, so the first item with a view
    // counts as the right one.
    EXPECT_EQ(bar.rightItemView(), custom.get());
    // Laid out from the right margin at 315: the space takes 271 to 315, and the 44-wide custom
    // view ends where it begins, at 271 - 44 = 227.
    EXPECT_EQ(custom->frame(), (Rect{227, 0, 44, 44}));
    // Between two views there is a gap of 5: 227 - 5 - 30 = 192.
    EXPECT_EQ(second->frame(), (Rect{192, 0, 30, 44}));
    EXPECT_LE(titleView->frame().maxX(), second->frame().minX());
    vc["b"]->navigationItem().setRightBarButtonItem(BarButtonItem::withCustomView(custom));
    driver.drain();
    EXPECT_EQ(second->superview(), nullptr) << "an item no longer asked for leaves the bar";
    EXPECT_EQ(custom->frame(), (Rect{271, 0, 44, 44}));

    // With the left item gone and hidesBackButton already false again, the back button returns,
    // which the tap below needs.
    vc["b"]->navigationItem().setLeftBarButtonItem(nullptr);
    driver.drain();
    ASSERT_NE(bar.backButton(), nullptr);
    driver.tap(*bar.backButton());
    driver.advance(1);
    EXPECT_EQ(stack(), (Names{"a"})) << "the back button pops";

    const auto dumped = TestDriver::dump(*window);
    EXPECT_EQ(dumped["children"][0]["viewController"], "Logging<pellam::ui::NavigationController>")
        << "dumps name the controllers";
    // Child 1 of the navigation view is the bar. After the pop it shows the root, so "A" is its
    // single item, with no back button beside it.
    EXPECT_EQ(dumped["children"][0]["children"][1]["items"], (nlohmann::json{"A"})) << "the bar's items";
}

TEST_F(NavigationTest, HidingTheBarSlidesItAwayAndGivesItsSpaceToTheContent) {
    showNavigation();
    View& content = *vc["a"]->view();
    // Converted into the navigation view's coordinates because the content sits inside another
    // view, where its own frame would not show the bar's 44 points. 44 + 504 makes up the full
    // height of 548.
    EXPECT_EQ(content.convertRectToView(content.bounds(), nav->view().get()), (Rect{0, 44, 320, 504}));

    nav->setNavigationBarHidden(true, true);
    driver.drain();
    EXPECT_FALSE(nav->navigationBar().isHidden()) << "the bar shows while it slides";
    driver.advance(NavigationController::kBarAnimationDuration);
    EXPECT_TRUE(nav->navigationBar().isHidden());
    // Parked its whole height above the top edge, and hidden only once the slide is over.
    EXPECT_EQ(nav->navigationBar().frame(), (Rect{0, -44, 320, 44}));
    EXPECT_EQ(content.convertRectToView(content.bounds(), nav->view().get()), (Rect{0, 0, 320, 548}));

    nav->setNavigationBarHidden(false, false);
    nav->navigationBar().setTranslucent(true);
    driver.drain();
    EXPECT_FALSE(nav->navigationBar().isHidden());
    // The bar is back, yet the content keeps all 548 points because a translucent bar takes no
    // space from it.
    EXPECT_EQ(content.convertRectToView(content.bounds(), nav->view().get()), (Rect{0, 0, 320, 548}))
        << "content goes under a translucent bar";
}

TEST_F(NavigationTest, TheToolbarShowsTheTopControllersItemsAndStartsHidden) {
    auto compose = BarButtonItem::withTitle("Compose", BarButtonItemStyle::Bordered);
    auto trash = BarButtonItem::withTitle("Trash", BarButtonItemStyle::Bordered);
    vc["a"]->setToolbarItems({compose});
    vc["b"]->setToolbarItems({trash});
    showNavigation();
    Toolbar& toolbar = nav->toolbar();
    EXPECT_TRUE(nav->isToolbarHidden());
    EXPECT_TRUE(toolbar.isHidden());
    // The items are in place even while the toolbar is hidden, so it has them as soon as it slides
    // in.
    EXPECT_EQ(toolbar.items(), (std::vector<BarButtonItemPtr>{compose}));

    nav->setToolbarHidden(false, true);
    driver.advance(NavigationController::kBarAnimationDuration);
    EXPECT_FALSE(toolbar.isHidden());
    EXPECT_EQ(toolbar.frame(), (Rect{0, 504, 320, 44}));
    View& content = *vc["a"]->view();
    // Both bars now take their share: 548 - 44 - 44 = 460, starting below the navigation bar.
    EXPECT_EQ(content.convertRectToView(content.bounds(), nav->view().get()), (Rect{0, 44, 320, 460}));

    nav->pushViewController(vc["b"], true);
    driver.advance(1);
    EXPECT_EQ(toolbar.items(), (std::vector<BarButtonItemPtr>{trash}));
    auto archive = BarButtonItem::withTitle("Archive", BarButtonItemStyle::Bordered);
    vc["b"]->setToolbarItems({archive, trash}, true);
    // Read without a drain or any time passing, although the change is animated: items() gives the
    // new list at once.
    EXPECT_EQ(toolbar.items(), (std::vector<BarButtonItemPtr>{archive, trash}))
        << "the top one's items change it";
    vc["a"]->setToolbarItems({});
    EXPECT_EQ(toolbar.items().size(), 2u) << "one below the top changes nothing on screen";
}

TEST_F(NavigationTest, ACustomBarClassAndTheGlobalLooksThatBarsRead) {
    // Differs from the plain bar in its class name alone, which is enough to prove that the
    // factory passed below made the bar.
    struct SkinnedBar : NavigationBar {
        std::string className() const override { return "SkinnedBar"; }
    };
    // The global looks are set before the bar exists, and nothing is set on the bar itself until
    // they have been checked.
    navigationBarAppearance().tintColor = Color::rgba8(10, 20, 30);
    navigationBarAppearance().backgroundImages[BarMetrics::Default] = Image::imageNamed("headerbg");
    navigationBarAppearance().backgroundImages[BarMetrics::LandscapePhone] =
        Image::imageNamed("headerbg-landscape");
    TextAttributes white;
    white.textColor = Color::white();
    white.font = Font{"HelveticaNeue-Bold", 17};
    navigationBarAppearance().titleTextAttributes = white;
    auto skinned = std::make_shared<NavigationController>(
        vc["b"], [] { return std::make_shared<SkinnedBar>(); }, nullptr);
    window->setRootViewController(skinned);
    driver.drain();

    NavigationBar& bar = skinned->navigationBar();
    EXPECT_EQ(bar.className(), "SkinnedBar");
    EXPECT_EQ(bar.tintColor(), Color::rgba8(10, 20, 30));
    const auto dumped = TestDriver::dump(bar);
    EXPECT_EQ(dumped["backgroundImage"], "headerbg");
    EXPECT_EQ(static_cast<Label*>(bar.titleView())->font(), (Font{"HelveticaNeue-Bold", 17}));

    bar.setTintColor(Color::black());
    bar.setBackgroundImage(Image::imageNamed("own"), BarMetrics::Default);
    EXPECT_EQ(bar.tintColor(), Color::black()) << "the bar's own setting wins";
    EXPECT_EQ(bar.backgroundImageForBarMetrics(BarMetrics::Default)->name, "own");
    // Own settings win for each metric separately: the bar has its own image for Default but none
    // for LandscapePhone, so there it still reads the global one.
    EXPECT_EQ(bar.backgroundImageForBarMetrics(BarMetrics::LandscapePhone)->name, "headerbg-landscape");
}

}  // namespace
