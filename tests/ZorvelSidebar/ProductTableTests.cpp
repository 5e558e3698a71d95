// The host's rows on a drawer screen of their own: what the handle pushes,
// the rows a product data source gives (or whole cells it makes), the
// shadow on the last row of each section, heights, headers and footers
// from the delegate, the tap's event; and the fixed tree of rows that
// answers the product questions, whose rows with children open child
// lists.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DrawerTestSupport.h"
#include "ZorvelSidebar/ZSProductNavigationController.h"
#include "ZorvelSidebar/ZorvelSidebarChildViewController.h"
#include "ZorvelSidebar/ZorvelSidebarProductNavigationCell.h"
#include "ZorvelSidebar/ZorvelSidebarProductNavigationData.h"
#include "ZorvelSidebar/ZorvelSidebarViewController.h"

namespace pellam::sidebar::test {
namespace {

using Paths = std::set<ui::IndexPath>;

ZorvelSidebarProductNavigationDataPtr row(const std::string& name,
                                          std::vector<ZorvelSidebarDataPtr> children = {}) {
    auto record = ZorvelSidebarProductNavigationData::initWithTitle(name);
    record->subNavigationData = std::move(children);
    return record;
}

// A host that makes whole cells for its rows: each with its own title and
// its shadow showing, which the screen must leave as they are.
class CellMakingHost : public TestHost {
  public:
    using TestHost::TestHost;
    std::optional<ui::TableViewCellPtr> cellForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                               ui::IndexPath p) override {
        auto cell = ZorvelSidebarProductNavigationCell::loadFromLayoutResource();
        cell->rowName().setText("host " + path(p));
        cell->shadowImage().setHidden(false);
        made.push_back(cell);
        return cell;
    }
    std::optional<double> heightForProductNavigationRowAtIndexPath(ZorvelSidebar&, ui::IndexPath) override {
        return 60.0;
    }
    std::vector<std::shared_ptr<ZorvelSidebarProductNavigationCell>> made;
};

class ProductTableTest : public DrawerTest {
  public:
    // The handle's push of a screen for these host objects.
    ZorvelSidebarViewController& pushScreen(
        std::shared_ptr<ZorvelSidebarProductNavigationDelegate> delegate,
        std::shared_ptr<ZorvelSidebarProductNavigationDataSource> dataSource,
        std::optional<std::string> title = "Products") {
        facade().sidebarNavigationController().pushViewControllerWithDelegate(
            std::move(delegate), std::move(dataSource), std::move(title));
        driver.advance(1);
        auto* screen =
            dynamic_cast<ZorvelSidebarViewController*>(facade().sidebarNavController()->topViewController());
        if (!screen) throw std::runtime_error("no product screen on top");
        screen->sidebarTableView()->layoutIfNeeded();
        return *screen;
    }
    static std::vector<std::string> titles(ui::TableView& table) {
        table.layoutIfNeeded();
        std::vector<std::string> out;
        for (int s = 0; s < table.numberOfSections(); ++s)
            for (int r = 0; r < table.numberOfRowsInSection(s); ++r) {
                auto* cell =
                    dynamic_cast<ZorvelSidebarProductNavigationCell*>(table.cellForRowAtIndexPath({s, r}));
                out.push_back(cell ? cell->rowName().text() : "(none)");
            }
        return out;
    }
    static Paths shadowed(ui::TableView& table) {
        Paths out;
        for (ui::TableViewCell* shown : table.visibleCells()) {
            auto* cell = dynamic_cast<ZorvelSidebarCell*>(shown);
            if (cell && !cell->shadowImage().isHidden()) out.insert(*table.indexPathForCell(*shown));
        }
        return out;
    }
};

// ---- the fixed tree ---------------------------------------------------------------------------------------

// Without an array there is no section; with an empty one, one section of
// no rows; with rows, their names, icons and the arrow for rows with
// children. It asks for every drawer section.
TEST(ProductNavigationController, AnswersFromItsArray) {
    ZorvelSidebar& sidebar = ZorvelSidebar::sharedManager();
    ZSProductNavigationController none;
    EXPECT_EQ(none.numberOfProductNavigationSectionsInZorvelSidebar(sidebar), 0u);
    EXPECT_EQ(none.numberOfProductNavigationRowsInSection(sidebar, 0), 0u);
    EXPECT_EQ(none.titleForProductNavigationRowAtIndexPath(sidebar, {0, 0}), std::nullopt);
    EXPECT_EQ(none.zorvelSidebarDisplayedNavigationSections(sidebar), 127);

    ZSProductNavigationController empty(std::vector<ZorvelSidebarProductNavigationDataPtr>{});
    EXPECT_EQ(empty.numberOfProductNavigationSectionsInZorvelSidebar(sidebar), 1u);
    EXPECT_EQ(empty.numberOfProductNavigationRowsInSection(sidebar, 0), 0u);

    auto leaf = row("Leaf");
    leaf->iconImage = ui::Image::imageNamed("leaf-icon");
    ZSProductNavigationController tree(
        std::vector<ZorvelSidebarProductNavigationDataPtr>{leaf, row("Branch", {row("Twig")})});
    EXPECT_EQ(tree.numberOfProductNavigationSectionsInZorvelSidebar(sidebar), 1u);
    EXPECT_EQ(tree.numberOfProductNavigationRowsInSection(sidebar, 0), 2u);
    EXPECT_EQ(tree.titleForProductNavigationRowAtIndexPath(sidebar, {0, 1}), "Branch");
    EXPECT_EQ(tree.iconForProductNavigationRowAtIndexPath(sidebar, {0, 0}), leaf->iconImage);
    EXPECT_EQ(tree.cellAccessoryTypeForProductNavigationRowAtIndexPath(sidebar, {0, 0}),
              ZorvelSidebarCellAccessoryNone);
    EXPECT_EQ(tree.cellAccessoryTypeForProductNavigationRowAtIndexPath(sidebar, {0, 1}),
              ZorvelSidebarCellAccessorySubNavigate);
    EXPECT_EQ(tree.titleForProductNavigationRowAtIndexPath(sidebar, {0, 2}), std::nullopt);
}

// ---- the screen
// -----------------------------------------------------------------------------------------------

// The handle pushes the screen, titled, on the drawer's stack; its rows are
// the data source's, each section's last row with its shadow; a tap sends
// the event (the host's analytics title, "custom" without one) before the
// delegate hears of it.
TEST_F(ProductTableTest, TheHandlePushesAScreenOfTheHostsRows) {
    attach();
    auto rows = std::make_shared<TestHost>(log);
    rows->sections = mailFolders();
    rows->answersLooks = true;
    auto& screen = pushScreen(rows, rows);
    EXPECT_EQ(screen.title(), "Products");
    EXPECT_EQ(screen.navigationDelegate(), rows);
    EXPECT_EQ(screen.navigationDataSource(), rows);
    EXPECT_FALSE(facade().sidebarNavController()->isNavigationBarHidden());
    ui::TableView& table = *screen.sidebarTableView();
    EXPECT_FALSE(table.scrollsToTop());
    EXPECT_EQ(titles(table), (std::vector<std::string>{"Inbox (3)", "Drafts", "Trash", "Holiday"}));
    EXPECT_EQ(shadowed(table), (Paths{{0, 1}, {1, 1}}));
    auto& trash = dynamic_cast<ZorvelSidebarProductNavigationCell&>(*table.cellForRowAtIndexPath({1, 0}));
    EXPECT_EQ(trash.sidebarCellAccessoryType(), ZorvelSidebarCellAccessoryActionButton);
    EXPECT_EQ(table.rectForRowAtIndexPath({0, 0}).size.height, table.rowHeight());
    EXPECT_EQ(table.rectForHeaderInSection(1).size.height, 28);
    EXPECT_EQ(table.rectForFooterInSection(1).size.height, 3);
    auto* footer = dynamic_cast<ZSImageSkin*>(table.tableFooterView().get());
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->skinName(), std::optional<std::string>("Sidebar-Section-Footer"));

    struct Case {
        ui::IndexPath tapped;
        std::string title;
    };
    for (const Case& c : {Case{{1, 0}, "Trash"}, Case{{1, 1}, "custom"}}) {
        log.clear();
        tracker->events.clear();
        driver.tap(*table.cellForRowAtIndexPath(c.tapped));
        driver.drain();
        ASSERT_EQ(tracker->events.size(), 1u);
        const nlohmann::json& event = tracker->events.front();
        EXPECT_EQ(event["level"], 1);
        EXPECT_EQ(event["row"], c.tapped.row);
        EXPECT_EQ(event["title"], c.title);
        EXPECT_EQ(log, (CallLog{"event sidebar_product_nav_cell generic_outcome_delegate",
                                "select " + TestHost::path(c.tapped)}));
    }
}

// A host that makes whole cells gets them shown as they are: no title,
// icon, accessory or shadow of the screen's; its row height is the
// delegate's. Without any answers the screen has no header or footer.
TEST_F(ProductTableTest, AHostsWholeCellsShowAsTheyAre) {
    attach();
    auto rows = std::make_shared<CellMakingHost>(log);
    rows->sections = mailFolders();
    auto& screen = pushScreen(rows, rows);
    ui::TableView& table = *screen.sidebarTableView();
    EXPECT_EQ(titles(table), (std::vector<std::string>{"host 0.0", "host 0.1", "host 1.0", "host 1.1"}));
    EXPECT_EQ(shadowed(table), (Paths{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
    for (const auto& cell : rows->made)
        EXPECT_EQ(cell->sidebarCellAccessoryType(), ZorvelSidebarCellAccessoryNone);
    EXPECT_EQ(table.rectForRowAtIndexPath({0, 0}).size.height, 60);
    EXPECT_EQ(table.rectForHeaderInSection(0).size.height, 0);
    EXPECT_EQ(table.rectForFooterInSection(0).size.height, 0);
}

// The fixed tree as the screen's host: a row with children pushes a child
// list of them titled with the row's name, holding the drawer's marker; a
// row without does nothing.
TEST_F(ProductTableTest, RowsWithChildrenOpenAChildListTitledWithTheRow) {
    attach();
    auto tree =
        std::make_shared<ZSProductNavigationController>(std::vector<ZorvelSidebarProductNavigationDataPtr>{
            row("Leaf"), row("Branch", {row("Twig"), row("Bud")})});
    tree->setSlidingViewController(facade().slidingViewController());
    auto& screen = pushScreen(tree, tree);
    ui::TableView& table = *screen.sidebarTableView();
    EXPECT_EQ(titles(table), (std::vector<std::string>{"Leaf", "Branch"}));
    EXPECT_EQ(shadowed(table), (Paths{{0, 1}}));

    driver.tap(*table.cellForRowAtIndexPath({0, 0}));
    driver.advance(1);
    EXPECT_EQ(facade().sidebarNavController()->topViewController(), &screen);

    driver.tap(*table.cellForRowAtIndexPath({0, 1}));
    driver.advance(1);
    auto* child =
        dynamic_cast<ZorvelSidebarChildViewController*>(facade().sidebarNavController()->topViewController());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->title(), "Branch");
    EXPECT_EQ(child->slidingViewController(), facade().slidingViewController());
    EXPECT_EQ(child->selectedCellInfo(), drawer().selectedCellInfo());
    ASSERT_EQ(child->productData().size(), 2u);
    EXPECT_EQ(child->productData()[1]->rowName, "Bud");
    EXPECT_FALSE(child->canEditTable());
}

// An empty tree gives the screen one section of no rows; a status-bar tap
// there does nothing, and on a long list scrolls back to the first row.
TEST_F(ProductTableTest, AStatusBarTapScrollsToTheFirstRow) {
    attach();
    auto empty =
        std::make_shared<ZSProductNavigationController>(std::vector<ZorvelSidebarProductNavigationDataPtr>{});
    auto& emptyScreen = pushScreen(empty, empty);
    EXPECT_EQ(emptyScreen.sidebarTableView()->numberOfSections(), 1);
    EXPECT_EQ(emptyScreen.sidebarTableView()->numberOfRowsInSection(0), 0);
    NotificationCenter::defaultCenter().post(ZSStatusBarTapped, nullptr);
    driver.advance(1);

    std::vector<ZorvelSidebarProductNavigationDataPtr> many;
    for (int i = 0; i < 40; ++i) many.push_back(row("Row " + std::to_string(i)));
    auto tree = std::make_shared<ZSProductNavigationController>(many);
    auto& screen = pushScreen(tree, tree);
    ui::TableView& table = *screen.sidebarTableView();
    table.setContentOffset({0, 600}, false);
    NotificationCenter::defaultCenter().post(ZSStatusBarTapped, nullptr);
    driver.advance(1);
    EXPECT_EQ(table.contentOffset().y, table.minimumContentOffset().y);
}

}  // namespace
}  // namespace pellam::sidebar::test
