// The tablet root's columns and separator, the empty pane's states, and the
// top navigation controller's exchangeable root.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "CoordTestSupport.h"
#include "app/RootViewController/ZPIPadEmptyListViewController.h"
#include "app/RootViewController/ZPIPadRootViewController.h"
#include "app/RootViewController/ZPTopNavigationController.h"
#include "platform/ui/InterfaceRotation.h"
#include "support/EngineStore.h"

namespace pellam::app::test {
namespace {

using Idiom = ui::UserInterfaceIdiom;

// Counts the moves into a parent, to see a pane set twice is not re-added.
class MovingScreen : public ui::ViewController {
  public:
    void didMoveToParentViewController(ui::ViewController* parent) override {
        if (parent) ++arrivals;
    }
    int arrivals = 0;
};

TEST(ZPIPadRootViewController, ColumnsSeparatorAndPanesFollowTheRootsBounds) {
    auto root = std::make_shared<ZPIPadRootViewController>();
    ShellOnDevice shell(Idiom::Pad, root);
    root->view()->setFrame({0, 0, 1024, 748});
    auto master = std::make_shared<MovingScreen>();
    auto detail = std::make_shared<MovingScreen>();
    root->setMasterViewController(master);
    root->setDetailViewController(detail);
    root->setDetailViewController(detail);
    EXPECT_EQ(detail->arrivals, 1) << "the same pane again is not re-added";
    EXPECT_EQ(master->view()->frame(), (ui::Rect{0, 0, 304, 748}));
    EXPECT_EQ(detail->view()->frame(), (ui::Rect{304, 0, 720, 748}));
    EXPECT_EQ(root->centerSeparatorView()->superview(), detail->view().get());
    EXPECT_EQ(root->centerSeparatorView()->frame(), (ui::Rect{-1, 0, 1, 748}));

    root->view()->setFrame({0, 0, 768, 1004});
    root->didRotateFromInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(master->view()->frame(), (ui::Rect{0, 0, 304, 1004}));
    EXPECT_EQ(detail->view()->frame(), (ui::Rect{304, 0, 464, 1004}));

    auto next = std::make_shared<MovingScreen>();
    root->setDetailViewController(next);
    EXPECT_EQ(detail->parentViewController(), nullptr);
    EXPECT_EQ(detail->view()->superview(), nullptr);
    EXPECT_EQ(root->centerSeparatorView()->superview(), next->view().get())
        << "the separator moves with the pane";
    root->setDetailViewController(nullptr);
    EXPECT_EQ(next->view()->superview(), nullptr);
    EXPECT_EQ(root->detailViewController(), nullptr);
}

TEST(ZPIPadEmptyListViewController, StatesShowTheSpinnerOrThePicture) {
    struct Case {
        long state;
        bool pictureHidden;
        bool spinning;
    };
    const Case cases[] = {{0, true, true}, {1, false, false}, {2, false, false}};
    ShellOnDevice shell(Idiom::Pad);
    for (const Case& c : cases) {
        auto empty = std::make_shared<ZPIPadEmptyListViewController>();
        empty->view();
        empty->setState(c.state);
        EXPECT_EQ(empty->emptyMessageDetailsView()->isHidden(), c.pictureHidden) << c.state;
        EXPECT_EQ(empty->activityIndicatorView()->isAnimating(), c.spinning) << c.state;
        // An unknown state keeps what was shown.
        empty->setState(5);
        EXPECT_EQ(empty->currentState(), 5);
        EXPECT_EQ(empty->emptyMessageDetailsView()->isHidden(), c.pictureHidden) << c.state;
        EXPECT_EQ(empty->activityIndicatorView()->isAnimating(), c.spinning) << c.state;
    }
}

TEST(ZPTopNavigationController, TheRootIsExchangedUnderPushedScreensAndTheDrawerButtonIsMadeOnce) {
    auto top = std::make_shared<ZPTopNavigationController>();
    ShellOnDevice shell(Idiom::Phone, top);
    auto list = std::make_shared<ui::ViewController>();
    top->setRootViewControllerForNavigationController(list);
    const auto button = top->revealSidebarButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(list->navigationItem().leftBarButtonItem(), button);
    EXPECT_FALSE(top->navigationBar().isTranslucent());

    auto message = std::make_shared<ui::ViewController>();
    top->pushViewController(message, false);
    auto contacts = std::make_shared<ui::ViewController>();
    top->setRootViewControllerForNavigationController(contacts);
    shell.driver.drain();
    ASSERT_EQ(top->viewControllers().size(), 2u);
    EXPECT_EQ(top->viewControllers().front(), contacts);
    EXPECT_EQ(top->viewControllers().back(), message) << "the pushed screen stays";

    top->setRootViewControllerForNavigationController(list);
    EXPECT_EQ(top->revealSidebarButton(), button);
    EXPECT_EQ(contacts->navigationItem().leftBarButtonItem(), nullptr) << "a later root makes its own";
}

// The drawer button opens the drawer and logs its opening once per tap.
TEST(ZPTopNavigationController, TheDrawerButtonOpensTheDrawerAndLogsItsOpening) {
    auto top = std::make_shared<ZPTopNavigationController>();
    ShellOnDevice shell(Idiom::Phone, top);
    std::vector<std::tuple<std::string, std::string, std::uint32_t>> events;
    top->setUsageEventLogger([&](const std::string& event, const std::string& action, std::uint32_t space) {
        events.emplace_back(event, action, space);
    });
    top->setRootViewControllerForNavigationController(std::make_shared<ui::ViewController>());
    // The drawer opens once the application has become active.
    ui::Application::sharedApplication().launch();
    shell.driver.drain();
    ASSERT_FALSE(sidebar::ZorvelSidebar::sharedManager().isShowing());
    const auto button = top->revealSidebarButton();
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->customView(), nullptr);
    ASSERT_NE(shell.driver.tap(*button->customView()), nullptr);
    shell.driver.drain();
    EXPECT_TRUE(sidebar::ZorvelSidebar::sharedManager().isShowing());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], std::make_tuple(std::string("sidebarOpened"), std::string("SBState"), 980770808u));
}

// The list's toast lies along the bottom of the application frame's length
// in the interface's orientation, as tall as the navigation bar plus 3 pt,
// on every layout of the controller; opening the drawer from the bar button
// tells the list to log its page view again.
TEST(ZPTopNavigationController, TheListsToastFollowsTheBarAndTheDrawerTellsTheList) {
    auto list = std::make_shared<ZPMessageListViewController>();
    auto top = std::make_shared<ZPTopNavigationController>();
    top->setMessageList(list);
    top->setRootViewControllerForNavigationController(list);
    ShellOnDevice shell(Idiom::Phone, top);
    pellam::test::EngineStore store(shell.home.path() / "store.sqlite");
    list->bottomStatusView()->setFrame({7, 0, 10, 10});
    struct Case {
        ui::DeviceOrientation turn;
        ui::Rect toast;
    };
    // The 320 x 568 phone. Portrait: 548 pt of frame under the status bar, a
    // 44-pt bar. On its side: 300 pt across, a 32-pt bar 568 pt wide.
    ASSERT_EQ(ui::Screen::mainScreen().bounds().size, (ui::Size{320, 568}));
    for (const Case c : {Case{ui::DeviceOrientation::Portrait, {7, 501, 320, 47}},
                         Case{ui::DeviceOrientation::LandscapeLeft, {7, 265, 568, 35}},
                         Case{ui::DeviceOrientation::Portrait, {7, 501, 320, 47}}}) {
        shell.driver.rotate(c.turn);
        top->view()->setNeedsLayout();
        top->view()->layoutIfNeeded();
        EXPECT_EQ(list->bottomStatusView()->frame(), c.toast) << static_cast<int>(c.turn);
    }

    ui::Application::sharedApplication().launch();
    // Showing a folder logs the list's page view itself.
    list->setCurrentFolder(nullptr);
    shell.driver.drain();
    EXPECT_FALSE(list->needsPageView());
    ASSERT_NE(shell.driver.tap(*top->revealSidebarButton()->customView()), nullptr);
    shell.driver.drain();
    EXPECT_TRUE(list->needsPageView());
}

}  // namespace
}  // namespace pellam::app::test
