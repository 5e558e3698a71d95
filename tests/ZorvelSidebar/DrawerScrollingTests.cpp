// The drawer's scrolling: where the identity view sits for a scroll
// position, the pull-to-refresh strip's states under real drags on the one
// clock (pull, release, loading, done, error; with and without the search
// row; with no host to take the refresh), and the status-bar tap.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "DrawerTestSupport.h"
#include "ZorvelSidebar/ZSDrawerScrolling.h"
#include "support/LogCapture.h"

namespace pellam::sidebar::test {
namespace {

TEST(DrawerScrollingRulesTest, IdentityViewPlacement) {
    struct Case {
        const char* what;
        int style;
        bool searchRow;
        double s;
        double currentY;
        std::optional<double> y;
    };
    const Case cases[] = {
        {"pinned, pulled 30", 0, false, -30, 12, 0.0},
        {"following, pulled 30", 1, false, -30, 0, 30.0},
        {"following, at rest", 1, false, 0, 5, 0.0},
        {"pinned, scrolled 25", 0, false, 25, 0, -25.0},
        {"following, scrolled 25", 1, false, 25, 0, -25.0},
        {"other style pulled: stays", 2, false, -30, 7, std::nullopt},
        {"search row, scrolled 25: covers the row", 1, true, 25, -3, 0.0},
        {"search row, scrolled 25, already at 0: untouched", 0, true, 25, 0, std::nullopt},
        {"search row, scrolled 40", 0, true, 40, 0, 0.0},
        {"search row, scrolled 60", 1, true, 60, 0, -20.0},
        {"search row, pinned, pulled 30", 0, true, -30, 0, 0.0},
        // Following with the search row joins the placement below the top:
        // it is at 0 there, so pulled it follows from 0.
        {"search row, following, at rest", 1, true, 0, 0, 0.0},
        {"search row, following, pulled 30", 1, true, -30, 0, 30.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZSIdentityOverlayY(c.style, c.searchRow, c.s, c.currentY), c.y) << c.what;
    }
}

TEST(DrawerScrollingRulesTest, PullSteps) {
    constexpr double h = 50;
    struct Case {
        const char* what;
        int state;
        bool dragging;
        double y;
        ZSPullStep step;
    };
    const Case cases[] = {
        {"normal, dragged past the trigger", 0, true, -51, {1, std::nullopt}},
        {"normal, dragged to the trigger", 0, true, -50, {}},
        {"normal, moving past it on its own", 0, false, -80, {}},
        {"error, dragged past the trigger", 3, true, -60, {1, std::nullopt}},
        {"pulling, dragged back above it", 1, true, -20, {0, std::nullopt}},
        {"pulling, still past it", 1, true, -70, {}},
        {"pulling, not dragging", 1, false, -20, {}},
        {"loading, pulled further than the strip", 2, false, -80, {std::nullopt, 50.0}},
        {"loading, partly scrolled back", 2, true, -30, {std::nullopt, 30.0}},
        {"loading, scrolled into the rows", 2, false, 40, {std::nullopt, 0.0}},
    };
    for (const Case& c : cases) EXPECT_EQ(ZSProcessPull(c.state, c.dragging, c.y, h), c.step) << c.what;
}

class DrawerScrollingTest : public DrawerTest {
  public:
    DrawerScrollingTest() {
        host.sections = mailFolders();
        host.tools = 29;
    }

    ZSPullToRefreshView& strip() { return *drawer().pullToRefreshView(); }
    double offset() { return table().contentOffset().y; }

    // A finger drags the table down by `dy` and stays down.
    ui::Point dragDown(double dy) {
        const ui::Point from{100, table().bounds().origin.y + 150};
        const ui::Point to{from.x, from.y + dy};
        const ui::Point lift = table().convertPointToView(to, window.get());
        driver.pan(table(), from, to, 0.4, false);
        return lift;
    }
    void release(ui::Point at) { driver.touchUp(*window, at); }
};

// Scrolled to its end, the drawer's titles stand where their sections
// begin: the "Folders" title goes up with its rows instead of staying at the
// top over nothing, above the next section's title.
TEST_F(DrawerScrollingTest, ScrolledToItsEndTheTitlesStandWhereTheirSectionsBegin) {
    host.mask = 53;
    attach();
    ui::TableView& t = table();
    t.setContentOffset({0, std::max(0.0, t.contentSize().height - t.bounds().height())});
    driver.advance(1);
    const ui::Rect visible = t.bounds();
    int checked = 0;
    for (int section = 0; section < t.numberOfSections(); ++section) {
        ui::View* header = t.headerViewForSection(section);
        if (!header) continue;
        ++checked;
        EXPECT_EQ(header->frame().minY(), t.rectForHeaderInSection(section).minY()) << "section " << section;
    }
    EXPECT_GT(checked, 0) << "no title in sight at the end of the drawer";
    EXPECT_GT(visible.minY(), 0) << "the drawer did not scroll";
}

// The strip follows pulls whether or not the search row shows (it used to
// move only with the search row, so a drawer without one never refreshed):
// past the trigger it arms, released it loads and the host hears once, and
// the host's end returns strip and table to rest.
TEST_F(DrawerScrollingTest, APullPastTheTriggerRefreshesUntilTheHostEndsIt) {
    for (const bool searchRow : {true, false}) {
        SCOPED_TRACE(searchRow ? "with the search row" : "without the search row");
        startOver();
        log.clear();
        host.mask = 53 | 64 | (searchRow ? 2 : 0);
        host.answersRefresh = true;
        attach();
        const double h = strip().heightOfMessageArea();

        const ui::Point lift = dragDown(300);
        EXPECT_LT(offset(), -h);
        EXPECT_EQ(strip().state(), ZSPullToRefreshStatePulling);
        release(lift);
        EXPECT_EQ(strip().state(), ZSPullToRefreshStateLoading);
        EXPECT_EQ(table().contentInset().top, h);
        // The strip reports its entry into loading itself.
        EXPECT_EQ(log, (CallLog{"refresh", "event sidebar_pull_to_refresh refresh"}));
        log.clear();
        driver.advance(2);
        EXPECT_EQ(offset(), -h) << "the table rests with the strip showing";

        facade().sidebarNavigationController().stopPullToRefresh();
        driver.advance(1);
        EXPECT_EQ(strip().state(), ZSPullToRefreshStateNormal);
        EXPECT_EQ(table().contentInset().top, 0);
        EXPECT_EQ(offset(), 0) << "back at the top once the strip closed";
        EXPECT_TRUE(log.empty());
    }
}

// Dragged back above the trigger before lifting, the strip disarms and the
// release refreshes nothing; an error shown by the strip arms again on the
// next pull.
TEST_F(DrawerScrollingTest, DraggingBackDisarmsAndAnErrorArmsAgain) {
    host.mask = 53 | 64;
    host.answersRefresh = true;
    attach();
    const double h = strip().heightOfMessageArea();
    ui::Point lift = dragDown(300);
    ASSERT_EQ(strip().state(), ZSPullToRefreshStatePulling);
    // The same finger moves back up until the table shows less than the
    // strip's message area.
    for (int step = 0; step < 200 && offset() <= -h; ++step) {
        lift.y -= 4;
        driver.touchMove(*window, lift);
        driver.advance(ui::TestDriver::kFrameInterval);
    }
    ASSERT_GT(offset(), -h);
    ASSERT_LT(offset(), 0);
    EXPECT_EQ(strip().state(), ZSPullToRefreshStateNormal);
    release(lift);
    driver.advance(2);
    EXPECT_EQ(strip().state(), ZSPullToRefreshStateNormal);
    EXPECT_TRUE(log.empty());

    strip().setErrorStateWithCode(0);
    ASSERT_EQ(strip().state(), ZSPullToRefreshStateError);
    lift = dragDown(300);
    EXPECT_EQ(strip().state(), ZSPullToRefreshStatePulling);
    release(lift);
    EXPECT_EQ(strip().state(), ZSPullToRefreshStateLoading);
}

// A host that takes no refreshes: the release logs the error and the strip
// goes back to normal instead of saying "Release to update" over a table
// at rest; the table keeps no inset.
TEST_F(DrawerScrollingTest, WithoutAHostHandlerTheReleaseLogsAndReturnsToNormal) {
    host.mask = 53 | 64;
    attach();
    pellam::test::LogCapture capture;
    const ui::Point lift = dragDown(300);
    ASSERT_EQ(strip().state(), ZSPullToRefreshStatePulling);
    release(lift);
    EXPECT_EQ(capture.countContaining("ZSidebar Error: In order for p2r to begin you must implement "
                                      "zorvelSidebarPullToRefreshDidBeginRefresh."),
              1u);
    EXPECT_EQ(strip().state(), ZSPullToRefreshStateNormal);
    driver.advance(2);
    EXPECT_EQ(table().contentInset().top, 0);
    EXPECT_EQ(offset(), 0);
}

// A host that ends its refresh inside the call that starts it leaves the
// strip and the table at rest.
TEST_F(DrawerScrollingTest, AHostThatEndsTheRefreshAtOnceLeavesNothingLoading) {
    host.mask = 53 | 64;
    attach();
    struct Quick : TestHost {
        using TestHost::TestHost;
        ZSAnswered zorvelSidebarPullToRefreshDidBeginRefresh() override {
            ZorvelSidebar::sharedManager().sidebarNavigationController().stopPullToRefresh();
            return kZSAnswered;
        }
    } quick(log);
    quick.mask = host.mask;
    facade().setNavigationDelegate(&quick);
    const ui::Point lift = dragDown(300);
    release(lift);
    driver.advance(2);
    EXPECT_EQ(strip().state(), ZSPullToRefreshStateNormal);
    EXPECT_EQ(table().contentInset().top, 0);
    EXPECT_EQ(offset(), 0);
}

// The identity view follows the table as the facade's style says, on the
// real table.
TEST_F(DrawerScrollingTest, TheIdentityViewFollowsThePulledTableInStyleOne) {
    attach();
    facade().setPullDownStyle(1);
    const ui::Point lift = dragDown(200);
    EXPECT_EQ(drawer().identityCell()->frame().origin.y, -offset());
    EXPECT_GT(drawer().identityCell()->frame().origin.y, 0);
    release(lift);
    driver.advance(2);
    EXPECT_EQ(drawer().identityCell()->frame().origin.y, 0);
}

// A status-bar tap scrolls the drawer to its top, but not while a search
// runs.
TEST_F(DrawerScrollingTest, AStatusBarTapScrollsToTheTopUnlessSearching) {
    host.sections = std::vector<HostSection>{{std::nullopt, std::vector<HostRow>(30, HostRow{"Folder"})}};
    attach();
    for (const bool searching : {false, true}) {
        SCOPED_TRACE(searching ? "searching" : "not searching");
        if (searching) drawer().sidebarSearchDisplayControllerWillBeginSearch();
        table().setContentOffset({0, 300}, false);
        NotificationCenter::defaultCenter().post(ZSStatusBarTapped);
        driver.advance(1);
        EXPECT_EQ(offset(), searching ? 300 : 0);
        EXPECT_EQ(drawer().isSearching(), searching);
    }
    drawer().sidebarSearchDisplayControllerDidEndSearch();
    EXPECT_TRUE(table().isScrollEnabled());
}

}  // namespace
}  // namespace pellam::sidebar::test
