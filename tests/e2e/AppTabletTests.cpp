// The user's first hour again on a tablet: the list in the split view's
// master column, the drawer, a row swiped and moved through the picker in
// its form sheet, a pull upright and on its side, and the device turned to
// landscape and back, with the screen, the store and the service agreeing
// after each step.
#include <algorithm>

#include "DataModel/ZPFolder.h"
#include "MessageList/SideSwipeController/ZPSideSwipeController.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "e2e/AppScenario.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"

namespace pellam::test {
namespace {

class AppTabletTest : public AppScenarioTest {
  protected:
    // The list's screen takes the left column of the interface as it is
    // turned now, the detail pane the rest.
    void expectListInTheMasterColumn(const std::string& when) {
        SCOPED_TRACE(when);
        ui::View& root = *delegate_->window()->rootViewController()->view();
        ui::View& listView = *list().view();
        const ui::Rect frame = listView.convertRectToView(listView.bounds(), &root);
        EXPECT_NEAR(frame.origin.x, 0, 0.5);
        EXPECT_LT(frame.size.width, root.bounds().size.width / 2)
            << "the list fills the screen: no split view";
        EXPECT_FALSE(rowsOnScreen().empty()) << "no rows on screen";
    }
    void turn(ui::DeviceOrientation orientation) {
        driver_->rotate(orientation);
        driver_->advance(1);
        ASSERT_TRUE(waitForList());
    }
};

TEST_F(AppTabletTest, OnATabletTheListSplitsTheScreenAndSurvivesATurnWhileTheUserTriages) {
    deliverOnService(kInboxFolderID, 10, "Tablet");
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(ui::UserInterfaceIdiom::Pad));
    ASSERT_EQ(ui::Device::currentDevice().idiom(), ui::UserInterfaceIdiom::Pad);
    checkpoint("the Inbox on a tablet", Compare::ScreenStoreAndService);
    expectListInTheMasterColumn("portrait");

    ASSERT_TRUE(showFolder("Receipts", "Receipts"));
    checkpoint("Receipts on a tablet", Compare::ScreenStoreAndService);

    // A row swiped open and moved through the picker's sheet.
    auto& shown = list();
    ASSERT_TRUE(showFolder("Inbox", kInboxFolderID));
    const auto moved = rowsOnScreen().at(1);
    ASSERT_TRUE(swipeOpen(1));
    ASSERT_EQ(shown.sideSwipeController().swipeManager().sideSwipeState(), ZPSideSwipeState::Open);
    checkpoint("a row swiped open on a tablet");
    driver_->tap(*shown.sideSwipeController().sideSwipeToolbarUtility().moveToFolderButton());
    driver_->drain();
    ASSERT_TRUE(waitUntil([&] { return showsText("Receipts"); })) << "no picker with the Receipts folder";
    checkpoint("the move picker on a tablet");
    ASSERT_TRUE(tapText("Receipts"));
    ASSERT_TRUE(waitUntil([&] {
        const auto rows = rowsOnScreen();
        return std::none_of(rows.begin(), rows.end(), [&](const Row& r) { return r.mid == moved.mid; });
    })) << "the moved row stayed";
    ASSERT_TRUE(waitUntil([&] { return !presented(); })) << "the picker stayed";

    // Turned to landscape: the same rows, in the split view.
    ASSERT_NO_FATAL_FAILURE(turn(ui::DeviceOrientation::LandscapeLeft));
    EXPECT_EQ(ui::Application::sharedApplication().statusBarOrientation(),
              ui::InterfaceOrientation::LandscapeRight)
        << "the interface did not turn";
    checkpoint("the Inbox in landscape", Compare::ScreenStoreAndService);
    expectListInTheMasterColumn("landscape");

    // New mail comes while the device is turned: switching folders in the
    // drawer brings it; then the device turns back and a pull finds more.
    const auto fresh = deliverOnService(kInboxFolderID, 1, "While turned");
    ASSERT_TRUE(showFolder("Receipts", "Receipts"));
    ASSERT_TRUE(showFolder("Inbox", kInboxFolderID));
    checkpoint("new mail in landscape", Compare::ScreenStoreAndService);
    EXPECT_EQ(rowsOnScreen().front().mid, fresh.front());
    // A pull finds more on its side as it does upright.
    const auto pulledSideways = deliverOnService(kInboxFolderID, 1, "Pulled sideways");
    ASSERT_TRUE(pullToRefresh()) << "in landscape";
    EXPECT_EQ(rowsOnScreen().front().mid, pulledSideways.front());
    ASSERT_NO_FATAL_FAILURE(turn(ui::DeviceOrientation::Portrait));
    EXPECT_EQ(ui::Application::sharedApplication().statusBarOrientation(),
              ui::InterfaceOrientation::Portrait);
    expectListInTheMasterColumn("portrait again");
    const auto later = deliverOnService(kInboxFolderID, 1, "Turned back");
    ASSERT_TRUE(pullToRefresh());
    EXPECT_EQ(rowsOnScreen().front().mid, later.front());

    // The moved row reaches the service from the folder it went to.
    ASSERT_TRUE(showFolder("Receipts", "Receipts"));
    ASSERT_TRUE(allPushed());
    checkpoint("the moved row in Receipts", Compare::ScreenStoreAndService);
    const auto inReceipts = serviceRows("Receipts");
    EXPECT_TRUE(std::any_of(inReceipts.begin(), inReceipts.end(),
                            [&](const Row& r) { return r.subject == moved.subject; }))
        << moved.subject << " is not in the service's Receipts";
    ASSERT_TRUE(showFolder("Inbox", kInboxFolderID));
    checkpoint("back in the Inbox, portrait", Compare::ScreenStoreAndService);
}

}  // namespace
}  // namespace pellam::test
