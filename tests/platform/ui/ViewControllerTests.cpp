/*
 * Checks when view controllers load their views, in what order their appearance, containment and
 * layout calls come, and how they find their containers. Most tests use controllers that write
 * each call into a shared log; take() returns what was logged since the last take(), so a bare
 * take() throws away the entries of the set-up. The number in an appearance entry is the animated
 * flag, 1 or 0. The last test checks that use from another thread ends the process in debug
 * builds.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ControllerTestSupport.h"
#include "platform/ui/SplitViewController.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

class ViewControllerTest : public ControllerTest {};

TEST_F(ViewControllerTest, TheViewIsMadeOnFirstUseAndLoadedOnce) {
    Names calls;
    auto c = std::make_shared<LoggingController>("c", calls);
    EXPECT_FALSE(c->isViewLoaded());
    // The first call to view() loads the view, the next returns the same object; asking
    // isViewLoaded() before it must not load anything.
    const View* first = c->view().get();
    EXPECT_TRUE(c->isViewLoaded());
    EXPECT_EQ(c->view().get(), first);
    EXPECT_EQ(calls, (Names{"c.viewDidLoad"}));
    EXPECT_EQ(first->nextResponder(), c.get()) << "the view's next responder is its controller";
}

TEST_F(ViewControllerTest, TheResponderChainGoesFromViewToControllerToWhereTheViewIs) {
    auto c = controller("c");
    window->setRootViewController(c);
    EXPECT_EQ(c->view()->nextResponder(), c.get());
    EXPECT_EQ(c->nextResponder(), window.get());
}

TEST_F(ViewControllerTest, AWindowsRootAppearsAndTheOneItReplacesDisappears) {
    auto a = controller("a");
    auto b = controller("b");
    window->setRootViewController(a);
    EXPECT_EQ(take(), (Names{"a.viewDidLoad", "a.viewWillAppear(0)", "a.viewDidAppear(0)"}));
    EXPECT_EQ(a->appearState(), ViewController::AppearState::Appeared);

    // The old root finishes disappearing before the new one even loads its view.
    window->setRootViewController(b);
    EXPECT_EQ(take(), (Names{"a.viewWillDisappear(0)", "a.viewDidDisappear(0)", "b.viewDidLoad",
                             "b.viewWillAppear(0)", "b.viewDidAppear(0)"}));
    EXPECT_EQ(a->appearState(), ViewController::AppearState::Disappeared);
}

TEST_F(ViewControllerTest, TheRootOfAHiddenWindowAppearsWhenTheWindowIsShown) {
    auto hidden = std::make_shared<Window>(Screen::mainScreen().bounds());
    auto c = controller("c");
    // Setting the root loads its view at once, but the appearance calls wait until the window is
    // shown.
    hidden->setRootViewController(c);
    EXPECT_EQ(take(), (Names{"c.viewDidLoad"}));
    hidden->makeKeyAndVisible();
    EXPECT_EQ(take(), (Names{"c.viewWillAppear(0)", "c.viewDidAppear(0)"}));
    hidden->makeKeyAndVisible();
    EXPECT_TRUE(take().empty()) << "once";
}

TEST_F(ViewControllerTest, AnAppearanceTransitionTowardsTheSameSideTwiceCallsOnce) {
    auto c = controller("c");
    c->view();
    take();
    // The second begin towards the same side is ignored along with its flag, so both appear
    // entries carry the 1 of the first. The second end finds no transition open and logs nothing.
    // The way back works alike, with the first begin's 0.
    c->beginAppearanceTransition(true, true);
    c->beginAppearanceTransition(true, false);
    c->endAppearanceTransition();
    c->endAppearanceTransition();
    c->beginAppearanceTransition(false, false);
    c->beginAppearanceTransition(false, true);
    c->endAppearanceTransition();
    EXPECT_EQ(take(), (Names{"c.viewWillAppear(1)", "c.viewDidAppear(1)", "c.viewWillDisappear(0)",
                             "c.viewDidDisappear(0)"}));
}

// The platform's containment: the container calls willMove on adding and
// didMove on removing for it; the container calls the other two itself.
// The child's appearance follows its view into and out of the on-screen
// parent, and the parent's own appearance calls reach it after the
// parent's.
TEST_F(ViewControllerTest, ContainmentCallsComeInThePlatformsOrderAndOnceEach) {
    auto parent = controller("parent");
    auto child = controller("child");
    window->setRootViewController(parent);
    take();

    // Adding the child logs only willMoveTo. The next line loads the child's view by asking for
    // it, and putting it under an on-screen view makes the child appear. The didMoveTo entry comes
    // from the explicit call after that.
    parent->addChildViewController(child);
    parent->view()->addSubview(child->view());
    child->didMoveToParentViewController(parent.get());
    EXPECT_EQ(take(), (Names{"child.willMoveTo(parent)", "child.viewDidLoad", "child.viewWillAppear(0)",
                             "child.viewDidAppear(0)", "child.didMoveTo(parent)"}));
    EXPECT_EQ(child->parentViewController(), parent.get());
    ASSERT_EQ(parent->childViewControllers().size(), 1u);

    parent->addChildViewController(child);
    parent->view()->addSubview(child->view());
    EXPECT_TRUE(take().empty()) << "the same child again calls nothing";
    EXPECT_EQ(parent->childViewControllers().size(), 1u);

    auto other = controller("other");
    // Each phase reaches the parent and then the child, so the two are interleaved: both "will"
    // calls come before either "did" call.
    window->setRootViewController(other);
    EXPECT_EQ(take(), (Names{"parent.viewWillDisappear(0)", "child.viewWillDisappear(0)",
                             "parent.viewDidDisappear(0)", "child.viewDidDisappear(0)", "other.viewDidLoad",
                             "other.viewWillAppear(0)", "other.viewDidAppear(0)"}));
    // No viewDidLoad here: parent and child kept their loaded views while they were off screen.
    window->setRootViewController(parent);
    EXPECT_EQ(take(),
              (Names{"other.viewWillDisappear(0)", "other.viewDidDisappear(0)", "parent.viewWillAppear(0)",
                     "child.viewWillAppear(0)", "parent.viewDidAppear(0)", "child.viewDidAppear(0)"}));

    // The view is removed while the child still belongs to the parent, which logs the
    // disappearance between the two move calls. The last step logs didMoveTo(null) by itself.
    child->willMoveToParentViewController(nullptr);
    child->view()->removeFromSuperview();
    child->removeFromParentViewController();
    EXPECT_EQ(take(), (Names{"child.willMoveTo(null)", "child.viewWillDisappear(0)",
                             "child.viewDidDisappear(0)", "child.didMoveTo(null)"}));
    EXPECT_EQ(child->parentViewController(), nullptr);
    EXPECT_TRUE(parent->childViewControllers().empty());

    child->removeFromParentViewController();
    EXPECT_TRUE(take().empty()) << "removing a child that has no parent calls nothing";
}

TEST_F(ViewControllerTest, AChildOfAnotherParentLeavesItFirstAndAnAncestorIsRefused) {
    auto first = controller("first");
    auto second = controller("second");
    auto child = controller("child");
    first->addChildViewController(child);
    take();
    // Moving to a new parent removes the child from the old one first, which logs didMoveTo(null)
    // without a willMoveTo(null). There is no didMoveTo(second), since that call is left to the
    // container.
    second->addChildViewController(child);
    EXPECT_EQ(take(), (Names{"child.didMoveTo(null)", "child.willMoveTo(second)"}));
    EXPECT_TRUE(first->childViewControllers().empty());

    // The child already sits under second, so taking second as its own child would close a loop;
    // the request is dropped without a call.
    child->addChildViewController(second);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(second->parentViewController(), nullptr) << "a controller cannot hold its own parent";
}

TEST_F(ViewControllerTest, LayoutCallsBracketTheViewsOwnLayout) {
    struct Laid : View {
        explicit Laid(Names& log) : log_(log) {}
        void layoutSubviews() override { log_.push_back("view.layoutSubviews"); }
        Names& log_;
    };
    struct C : LoggingController {
        using LoggingController::LoggingController;
        // Runs when the view is first asked for, so out must be set before the controller becomes
        // the window's root. The view writes to the controller's log, which makes their order
        // comparable.
        void loadView() override { setView(std::make_shared<Laid>(*out)); }
        Names* out = nullptr;
    };
    auto c = std::make_shared<C>("c", log);
    c->out = &log;
    c->logsLayout = true;
    window->setRootViewController(c);
    take();
    // Only marks the view; the layout itself happens when the driver drains.
    c->view()->setNeedsLayout();
    driver.drain();
    EXPECT_EQ(take(), (Names{"c.viewWillLayoutSubviews", "view.layoutSubviews", "c.viewDidLayoutSubviews"}));
}

TEST_F(ViewControllerTest, TheTitleIsTheNavigationItemsAndTheEditItemTogglesEditing) {
    auto c = controller("c");
    c->setTitle("Inbox");
    EXPECT_EQ(c->navigationItem().title(), "Inbox");
    // The reference is kept across the changes, so the later checks show that this one item is
    // updated, both by its own action and by a direct setEditing().
    const auto& edit = c->editButtonItem();
    EXPECT_EQ(edit->title(), "Edit");
    EXPECT_FALSE(c->isEditing());
    edit->sendAction();
    EXPECT_TRUE(c->isEditing());
    EXPECT_EQ(edit->title(), "Done");
    EXPECT_EQ(edit->style(), BarButtonItemStyle::Done);
    c->setEditing(false, false);
    EXPECT_EQ(edit->title(), "Edit");
}

TEST_F(ViewControllerTest, ContainersAreFoundUpTheParentChain) {
    auto split = std::make_shared<SplitViewController>();
    auto inner = controller("inner");
    auto nav = std::make_shared<NavigationController>(inner);
    split->setViewControllers({controller("master"), nav});
    EXPECT_EQ(inner->navigationController(), nav.get());
    EXPECT_EQ(inner->splitViewController(), split.get());
    // The search starts at the parent, and above nav there is only the split view controller.
    EXPECT_EQ(nav->navigationController(), nullptr) << "a navigation controller is not its own";
    EXPECT_EQ(inner->parentViewController(), nav.get());
    EXPECT_EQ(nav->parentViewController(), split.get());
}

TEST_F(ViewControllerTest, TheDefaultRotationAnswersFollowTheIdiomsMask) {
    struct Plain : ViewController {};
    Plain c;
    EXPECT_TRUE(c.shouldAutorotate());
    EXPECT_EQ(c.supportedInterfaceOrientations(), InterfaceOrientationMaskAllButUpsideDown);
    EXPECT_TRUE(c.shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
    EXPECT_FALSE(c.shouldAutorotateToInterfaceOrientation(InterfaceOrientation::PortraitUpsideDown));
    // The same controller now answers differently, so the mask is looked up at each call and not
    // stored when the controller is made.
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    EXPECT_TRUE(c.shouldAutorotateToInterfaceOrientation(InterfaceOrientation::PortraitUpsideDown));
}

using ControllerDeathTest = ::testing::Test;

// Google Test runs suites whose names end in DeathTest ahead of the others, so their child
// processes start before other tests have had a chance to leave threads running.
TEST_F(ControllerDeathTest, ChangesOffTheMainThreadStopTheProcess) {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds leave the check out";
#else
    struct Case {
        // A regular expression that has to match somewhere in what the dying process writes to
        // stderr.
        const char* pattern;
        std::function<void()> change;
    };
    auto c = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    auto item = BarButtonItem::withSystemItem(BarButtonSystemItem::Done);
    const Case cases[] = {
        {"a view controller used on", [&] { c->setTitle("x"); }},
        {"a view controller used on",
         [&] { c->presentViewController(std::make_shared<ViewController>(), false); }},
        {"a navigation controller used on", [&] { nav->pushViewController(c, false); }},
        {"a bar button item used on", [&] { item->setEnabled(false); }},
        {"a navigation item used on", [&] { c->navigationItem().setTitle("y"); }},
    };
    // Each statement runs in a child process, so the changes never touch the objects here and the
    // cases can share them. The join keeps that child waiting for the thread; if the thread
    // returned normally, the check would fail.
    for (const Case& k : cases) EXPECT_DEATH(std::thread(k.change).join(), k.pattern);
#endif
}

}  // namespace
