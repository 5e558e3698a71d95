// The drawer's child lists: what their rows show (by the record's exact
// class), the shadow and the footer, the bar's Edit and add items, adding,
// renaming and deleting rows, rows with children opening the next level,
// the selected-row marker shared with the drawer however deep the lists go,
// and the icons fetched from the content service.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DrawerTestSupport.h"
#include "QueryService.h"
#include "SidebarModelFixture.h"
#include "ZorvelSidebar/ZSMobileKVBClient.h"
#include "ZorvelSidebar/ZSPortfolioLaunch.h"
#include "ZorvelSidebar/ZorvelPortfolioData.h"
#include "ZorvelSidebar/ZorvelSidebarChildViewController.h"
#include "ZorvelSidebar/ZorvelSidebarPortfolioNavigationCell.h"
#include "ZorvelSidebar/ZorvelSidebarProductNavigationCell.h"
#include "ZorvelSidebar/ZorvelSidebarProductNavigationData.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/NavigationBar.h"
#include "platform/uigfx/QtImage.h"
#include "support/LogCapture.h"

namespace pellam::sidebar::test {
namespace {

using Rows = std::vector<ZorvelSidebarDataPtr>;
using Paths = std::set<ui::IndexPath>;

ZorvelSidebarProductNavigationDataPtr product(const std::string& name, bool canRename = false,
                                              bool canDelete = false, Rows children = {}) {
    auto record = ZorvelSidebarProductNavigationData::initWithTitle(name);
    record->canRename = canRename;
    record->canDelete = canDelete;
    record->subNavigationData = std::move(children);
    return record;
}

std::shared_ptr<ZorvelPortfolioData> siteRow(const std::string& name,
                                             std::optional<std::string> iconURL = {}) {
    auto record = std::make_shared<ZorvelPortfolioData>();
    record->rowName = name;
    record->internalName = "site-" + name;
    record->type = ZorvelPortfolioData::TypeWeb;
    record->urlScheme = "https://" + name + ".example/";
    record->iconURL = std::move(iconURL);
    return record;
}

// A record of a class the list does not know, though derived from one it
// does.
class SpecialPortfolioData : public ZorvelPortfolioData {};

// Images with pixels for the placeholder, and downloads decoded by the
// image library.
class DecodingImageSource : public NamedImageSource {
  public:
    DecodingImageSource() : NamedImageSource({"zs-product-navigation-placeholder"}) {}
    ui::ImagePtr imageWithData(const Bytes& data, std::size_t maxPixelBytes) const override {
        return ui::imageWithDataWithin(data, maxPixelBytes);
    }
};

class ChildTableTest : public DrawerTest {
  public:
    ChildTableTest() { ui::ImageSource::setCurrent(std::make_shared<DecodingImageSource>()); }

    std::shared_ptr<ZorvelSidebarChildViewController> push(Rows rows,
                                                           std::optional<std::string> title = "More",
                                                           bool canEdit = false) {
        auto child = ZorvelSidebarChildViewController::create(std::move(title),
                                                              facade().slidingViewController(), canEdit);
        child->setProductData(std::move(rows));
        facade().sidebarNavigationController().pushViewControllerOnSidebar(child, true);
        driver.advance(1);
        child->sidebarTableView()->layoutIfNeeded();
        return child;
    }
    ZorvelSidebarChildViewController& topChild() {
        auto* child = dynamic_cast<ZorvelSidebarChildViewController*>(
            facade().sidebarNavController()->topViewController());
        if (!child) throw std::runtime_error("no child list on top");
        return *child;
    }
    template <typename Cell = ui::TableViewCell>
    Cell& childCell(ZorvelSidebarChildViewController& child, int row) {
        child.sidebarTableView()->layoutIfNeeded();
        auto* typed = dynamic_cast<Cell*>(child.sidebarTableView()->cellForRowAtIndexPath({0, row}));
        if (!typed) throw std::runtime_error("no such cell at row " + std::to_string(row));
        return *typed;
    }
    std::vector<std::string> names(ZorvelSidebarChildViewController& child) {
        std::vector<std::string> out;
        ui::TableView& table = *child.sidebarTableView();
        table.layoutIfNeeded();
        for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
            ui::TableViewCell* cell = table.cellForRowAtIndexPath({0, row});
            if (auto* p = dynamic_cast<ZorvelSidebarProductNavigationCell*>(cell))
                out.push_back(p->rowName().text());
            else if (auto* s = dynamic_cast<ZorvelSidebarPortfolioNavigationCell*>(cell))
                out.push_back(s->productName().text());
            else
                out.push_back(cell ? "other " + cell->textLabel().text() : "(not shown)");
        }
        return out;
    }
    // The rows whose shadow shows.
    std::vector<int> shadowed(ZorvelSidebarChildViewController& child) {
        std::vector<int> rows;
        for (ui::TableViewCell* shown : child.sidebarTableView()->visibleCells()) {
            auto* cell = dynamic_cast<ZorvelSidebarCell*>(shown);
            if (cell && !cell->shadowImage().isHidden())
                rows.push_back(child.sidebarTableView()->indexPathForCell(*shown)->row);
        }
        return rows;
    }
    // Answers the alert on screen: the text typed, then the button.
    void answerAlert(const std::string& text, int button) {
        auto alert = ui::AlertView::visibleAlert();
        ASSERT_TRUE(alert) << "no alert";
        if (ui::TextField* field = alert->textFieldAtIndex(0)) field->setText(text);
        ASSERT_TRUE(alert->buttonForIndex(button));
        driver.tap(*alert->buttonForIndex(button));
        driver.advance(1);
    }
};

// ---- what the rows show ---------------------------------------------------------------------

// Product rows and portfolio rows get their own cells by the record's exact
// class; a record of a derived class gets neither. Only the last row shows
// its shadow, and a site shows no pill while an app shows one.
TEST_F(ChildTableTest, RowsShowTheirRecordsByExactClassWithTheShadowOnTheLastRow) {
    attach();
    auto app = std::make_shared<ZorvelPortfolioData>();
    app->rowName = "Notes";
    app->type = ZorvelPortfolioData::TypeApp;
    app->urlScheme = "zorvelnotes://";
    auto special = std::make_shared<SpecialPortfolioData>();
    special->rowName = "Odd";
    special->type = ZorvelPortfolioData::TypeWeb;
    auto& child = *push({special, product("Folders"), siteRow("News"), app});
    EXPECT_EQ(names(child), (std::vector<std::string>{"other Odd", "Folders", "News", "Notes"}));
    EXPECT_TRUE(childCell<ZorvelSidebarProductNavigationCell>(child, 1).accessoryImage().isHidden());
    EXPECT_EQ(childCell<ZorvelSidebarPortfolioNavigationCell>(child, 2).sidebarCellAccessoryType(),
              ZorvelSidebarCellAccessoryNone);
    EXPECT_NE(childCell<ZorvelSidebarPortfolioNavigationCell>(child, 3).sidebarCellAccessoryType(),
              ZorvelSidebarCellAccessoryNone);
    EXPECT_EQ(shadowed(child), (std::vector<int>{3}));

    // Rows added and removed move the shadow with the last row.
    child.setProductNavigation({product("Archive", false, true)});
    child.sidebarTableView()->layoutIfNeeded();
    EXPECT_EQ(shadowed(child), (std::vector<int>{4}));
    child.commitEditingStyle(*child.sidebarTableView(), ui::TableViewCellEditingStyle::Delete, {0, 4});
    driver.advance(1);
    child.sidebarTableView()->layoutIfNeeded();
    EXPECT_EQ(shadowed(child), (std::vector<int>{3}));
}

// A row with no icon of its own shows the placeholder, also in a cell that
// showed another row's icon before.
TEST_F(ChildTableTest, ARowWithoutAnIconShowsThePlaceholder) {
    attach();
    Rows rows;
    for (int i = 0; i < 30; ++i) {
        auto row = siteRow("s" + std::to_string(i));
        if (i % 2 == 0) row->iconImage = ui::Image::imageNamed("own-icon");
        rows.push_back(row);
    }
    auto& child = *push(rows);
    ui::TableView& table = *child.sidebarTableView();
    for (int row : {0, 1, 29, 28, 0, 1}) {
        table.scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Middle, false);
        auto& cell = childCell<ZorvelSidebarPortfolioNavigationCell>(child, row);
        if (row % 2 == 0)
            EXPECT_EQ(cell.productIcon().image(), rows[static_cast<std::size_t>(row)]->iconImage) << row;
        else
            EXPECT_EQ(cell.productIcon().skinName(),
                      std::optional<std::string>(kSidebarProductNavigationPlaceholderKey))
                << row;
    }
}

// An empty list shows the background and the footer image alone.
TEST_F(ChildTableTest, AnEmptyListShowsOnlyTheFooter) {
    attach();
    auto& child = *push({});
    ui::TableView& table = *child.sidebarTableView();
    EXPECT_EQ(table.numberOfRowsInSection(0), 0);
    EXPECT_TRUE(table.visibleCells().empty());
    auto* footer = dynamic_cast<ZSImageSkin*>(table.tableFooterView().get());
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->skinName(), std::optional<std::string>("Sidebar-Section-Footer"));
    EXPECT_EQ(footer->frame(), (ui::Rect{0, 0, 320, 13}));
    auto* background = dynamic_cast<ZSImageSkin*>(child.view()->subviews().front().get());
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->skinName(), std::optional<std::string>("Sidebar-Background"));
    // Without Edit the bar has no right item.
    EXPECT_EQ(child.navigationItem().rightBarButtonItem(), nullptr);
}

// A status-bar tap scrolls the list on screen back to its first row.
TEST_F(ChildTableTest, AStatusBarTapScrollsToTheFirstRow) {
    attach();
    Rows rows;
    for (int i = 0; i < 40; ++i) rows.push_back(product("Row " + std::to_string(i)));
    auto& child = *push(rows);
    ui::TableView& table = *child.sidebarTableView();
    EXPECT_FALSE(table.scrollsToTop());
    table.setContentOffset({0, 600}, false);
    NotificationCenter::defaultCenter().post(ZSStatusBarTapped, nullptr);
    driver.advance(1);
    EXPECT_EQ(table.contentOffset().y, table.minimumContentOffset().y);
}

// ---- rows with children ------------------------------------------------------------------------

// A product row with children opens a list of them one level deeper,
// untitled, with the same container and its tap event; a row without
// children opens nothing.
TEST_F(ChildTableTest, ARowWithChildrenOpensTheNextLevel) {
    attach();
    auto& child =
        *push({product("Leaf"), product("Branch", false, false, {product("Twig"), siteRow("Blog")})});
    driver.tap(childCell(child, 0));
    driver.advance(1);
    EXPECT_EQ(&topChild(), &child);
    EXPECT_TRUE(tracker->events.empty());

    driver.tap(childCell(child, 1));
    driver.advance(1);
    auto& next = topChild();
    ASSERT_NE(&next, &child);
    EXPECT_EQ(next.title(), std::nullopt);
    EXPECT_EQ(next.slidingViewController(), facade().slidingViewController());
    EXPECT_EQ(next.selectedCellInfo(), drawer().selectedCellInfo());
    EXPECT_EQ(names(next), (std::vector<std::string>{"Twig", "Blog"}));
    ASSERT_EQ(tracker->events.size(), 1u);
    const nlohmann::json& event = tracker->events.front();
    EXPECT_EQ(event.value("sec", ""), SidebarProductNavCell);
    EXPECT_EQ(event.value("outcm", ""), GenericOutcomeDelegate);
    EXPECT_EQ(event["level"], 2);
    EXPECT_EQ(event["row"], 1);
    EXPECT_EQ(event["title"], "Branch");
    EXPECT_FALSE(next.isUserDidSelectRow());
    EXPECT_FALSE(child.isUserDidSelectRow());
}

// ---- editing ----------------------------------------------------------------------------------------

// Edit, 44 points in from the bar's end (the top view covers the drawer's
// right edge), puts the list in edit mode with the add item in place of the
// back button; Done takes it away again.
TEST_F(ChildTableTest, EditSwapsTheBackButtonForTheAddItem) {
    attach();
    auto& child = *push({product("A", true, true)}, "More", true);
    const auto& rights = child.navigationItem().rightBarButtonItems();
    ASSERT_EQ(rights.size(), 2u);
    EXPECT_TRUE(rights[0]->isFixedSpace());
    EXPECT_EQ(rights[0]->width(), 44);
    const ui::BarButtonItemPtr edit = rights[1];
    EXPECT_EQ(edit, child.editButtonItem());
    ui::NavigationBar& bar = child.navigationController()->navigationBar();
    bar.layoutIfNeeded();
    ASSERT_TRUE(bar.rightItemView());
    EXPECT_LE(bar.rightItemView()->frame().maxX(), bar.bounds().size.width - 44);
    edit->sendAction();
    EXPECT_TRUE(child.isEditing());
    EXPECT_TRUE(child.sidebarTableView()->isEditing());
    EXPECT_TRUE(child.navigationItem().hidesBackButton());
    ASSERT_TRUE(child.navigationItem().leftBarButtonItem());
    EXPECT_EQ(child.navigationItem().leftBarButtonItem()->systemItem(), ui::BarButtonSystemItem::Add);
    edit->sendAction();
    EXPECT_FALSE(child.sidebarTableView()->isEditing());
    EXPECT_FALSE(child.navigationItem().hidesBackButton());
    EXPECT_EQ(child.navigationItem().leftBarButtonItem(), nullptr);
}

// Adding, renaming and deleting change only this list; Cancel changes
// nothing; renaming needs edit mode and a renamable row; a rename answered
// after its row was deleted shows nowhere.
TEST_F(ChildTableTest, AddRenameDeleteAndCancel) {
    attach();
    auto kept = product("Kept", false, false);
    auto& child =
        *push({product("A", true, true), kept, product("C", true, true, {product("C1")})}, "More", true);
    using Names = std::vector<std::string>;

    // Not in edit mode: a tap offers no rename.
    driver.tap(childCell(child, 0));
    driver.advance(1);
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);

    child.setEditing(true, false);
    child.navigationItem().leftBarButtonItem()->sendAction();
    driver.advance(1);
    auto create = ui::AlertView::visibleAlert();
    ASSERT_TRUE(create);
    EXPECT_EQ(create->title(), "Create");
    EXPECT_EQ(create->message(), "Enter a new name");
    EXPECT_EQ(create->alertViewStyle(), ui::AlertViewStyle::PlainTextInput);
    EXPECT_EQ(create->buttonTitleAtIndex(0), "Cancel");
    EXPECT_EQ(create->buttonTitleAtIndex(1), "OK");
    answerAlert("Never", 0);
    EXPECT_EQ(names(child), (Names{"A", "Kept", "C"}));

    child.navigationItem().leftBarButtonItem()->sendAction();
    driver.advance(1);
    answerAlert("D", 1);
    EXPECT_EQ(names(child), (Names{"A", "Kept", "C", "D"}));
    EXPECT_TRUE(child.productData().back()->canRename);
    const ZorvelSidebarData& added = *child.productData().back();
    EXPECT_EQ(typeid(added), typeid(ZorvelSidebarProductNavigationData));
    EXPECT_EQ(shadowed(child), (std::vector<int>{3}));

    // A row that cannot be renamed offers nothing.
    driver.tap(childCell(child, 1));
    driver.advance(1);
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);

    driver.tap(childCell(child, 0));
    driver.advance(1);
    auto rename = ui::AlertView::visibleAlert();
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->title(), "Rename");
    answerAlert("Ignored", 0);
    EXPECT_EQ(names(child), (Names{"A", "Kept", "C", "D"}));
    driver.tap(childCell(child, 0));
    driver.advance(1);
    answerAlert("A2", 1);
    EXPECT_EQ(names(child), (Names{"A2", "Kept", "C", "D"}));

    // A renamable row with children both offers the rename and opens them.
    driver.tap(childCell(child, 2));
    driver.advance(1);
    EXPECT_TRUE(ui::AlertView::visibleAlert());
    EXPECT_NE(&topChild(), &child);
    answerAlert("C2", 1);
    facade().sidebarNavController()->popViewControllerAnimated(false);
    driver.advance(1);
    EXPECT_EQ(names(child), (Names{"A2", "Kept", "C2", "D"}));

    // Deleting: only rows that allow it, only for the delete style.
    EXPECT_FALSE(child.canEditRowAtIndexPath(*child.sidebarTableView(), {0, 1}));
    EXPECT_TRUE(child.canEditRowAtIndexPath(*child.sidebarTableView(), {0, 0}));
    child.commitEditingStyle(*child.sidebarTableView(), ui::TableViewCellEditingStyle::Insert, {0, 0});
    EXPECT_EQ(names(child), (Names{"A2", "Kept", "C2", "D"}));
    child.commitEditingStyle(*child.sidebarTableView(), ui::TableViewCellEditingStyle::Delete, {0, 0});
    driver.advance(1);
    EXPECT_EQ(names(child), (Names{"Kept", "C2", "D"}));

    // The last row is renamed while it is deleted under the alert.
    driver.tap(childCell(child, 2));
    driver.advance(1);
    ASSERT_TRUE(ui::AlertView::visibleAlert());
    child.commitEditingStyle(*child.sidebarTableView(), ui::TableViewCellEditingStyle::Delete, {0, 2});
    driver.advance(1);
    pellam::test::LogCapture logged;
    answerAlert("Gone", 1);
    // No row is asked to show it: there is none.
    EXPECT_EQ(logged.countContaining("table update refused"), 0u) << logged.text();
    EXPECT_EQ(names(child), (Names{"Kept", "C2"}));
    EXPECT_EQ(child.productData().size(), 2u);
    EXPECT_EQ(kept->rowName, "Kept");
}

// The alerts speak the component's language.
TEST_F(ChildTableTest, TheNameAlertsAreTranslated) {
    attach();
    facade().setLanguageKey("de");
    auto& child = *push({product("A", true)}, "More", true);
    child.setEditing(true, false);
    child.addButtonPressed();
    driver.advance(1);
    auto create = ui::AlertView::visibleAlert();
    ASSERT_TRUE(create);
    EXPECT_EQ(create->title(), "Erstellen");
    EXPECT_EQ(create->message(), "Neuen Namen eingeben");
    EXPECT_EQ(create->buttonTitleAtIndex(0), "Abbrechen");
    answerAlert("", 0);
    driver.tap(childCell(child, 0));
    driver.advance(1);
    ASSERT_TRUE(ui::AlertView::visibleAlert());
    EXPECT_EQ(ui::AlertView::visibleAlert()->title(), "Umbenennen");
    answerAlert("", 0);
}

// ---- the selected-row marker ----------------------------------------------------------------------

// A child list pushed through the handle shares the drawer's marker; a
// list tagged by title would take a marker of the drawer or of another
// list for its own, so each list has a tag of its own.
TEST_F(ChildTableTest, EveryListSharesTheDrawersMarkerUnderATagOfItsOwn) {
    attach();
    auto first = push({product("A")}, std::nullopt);
    auto second = push({product("B")}, std::nullopt);
    auto titled = push({product("C")}, "More");
    auto twin = push({product("D")}, "More");
    for (const auto& list : {first, second, titled, twin}) {
        EXPECT_EQ(list->selectedCellInfo(), drawer().selectedCellInfo());
        EXPECT_NE(list->tableContainerTag(), kZSRootViewControllerTag);
    }
    EXPECT_NE(first->tableContainerTag(), second->tableContainerTag());
    EXPECT_NE(titled->tableContainerTag(), twin->tableContainerTag());

    // The marker on row 0 of one list is on row 0 of no other.
    ZSSelectedCellInfo& marker = *drawer().selectedCellInfo();
    marker.indexPath = ui::IndexPath{0, 0};
    marker.tableContainerTag = titled->tableContainerTag();
    EXPECT_TRUE(titled->isEqualToSelectedCell({0, 0}));
    EXPECT_FALSE(twin->isEqualToSelectedCell({0, 0}));
    EXPECT_FALSE(first->isEqualToSelectedCell({0, 0}));
    EXPECT_FALSE(drawer().isEqualToSelectedCell({0, 0}));
}

// ---- taps that leave the list -----------------------------------------------------------------------

// The host's delegate, asked before a store page or an app leaves: there
// it may show a screen of its own in place of its top one.
class ReplacingDelegate : public ZorvelSidebarDelegate {
  public:
    std::function<void()> onAsk;
    std::optional<bool> shouldAlertUserBeforeLaunchingAppWithURL(ZorvelSidebar&,
                                                                 const std::string&) override {
        if (onAsk) onAsk();
        return false;
    }
};

std::shared_ptr<ZorvelPortfolioData> app(const std::string& name, const std::string& scheme,
                                         std::int64_t id) {
    auto record = std::make_shared<ZorvelPortfolioData>();
    record->rowName = name;
    record->internalName = "app-" + name;
    record->type = ZorvelPortfolioData::TypeApp;
    record->urlScheme = scheme;
    record->appID = id;
    return record;
}

class ChildTapTest : public ChildTableTest {
  public:
    ChildTapTest() { ui::Application::sharedApplication().setUrlOpener(opener); }

    void tapChildRow(ZorvelSidebarChildViewController& child, int row) {
        driver.tap(childCell(child, row));
        driver.advance(1);
        // Replacing the top screen closes the drawer: open it again.
        facade().showSidebar(ZorvelSidebarKindLeft, ZorvelSidebarCoverageNormal, false);
        driver.drain();
    }
    void tapDrawerRow(int section, int row) {
        driver.tap(cell(section, row));
        facade().showSidebar(ZorvelSidebarKindLeft, ZorvelSidebarCoverageNormal, false);
        driver.drain();
    }
    // The rows of a table that show the selected-row marker, drawn afresh
    // or as they are.
    static Paths markedRows(ui::TableView& table, bool redraw = false) {
        if (redraw) table.reloadData();
        table.layoutIfNeeded();
        Paths marked;
        for (ui::TableViewCell* shown : table.visibleCells()) {
            const ZSImageSkin* marker = nullptr;
            if (auto* p = dynamic_cast<ZorvelSidebarProductNavigationCell*>(shown))
                marker = &p->selectedView();
            if (auto* p = dynamic_cast<ZorvelSidebarPortfolioNavigationCell*>(shown))
                marker = &p->selectedView();
            if (marker && !marker->isHidden()) marked.insert(*table.indexPathForCell(*shown));
        }
        return marked;
    }
    std::vector<std::string> events() {
        std::vector<std::string> out;
        for (const auto& e : tracker->events)
            out.push_back(e.value("sec", "") + " " + e.value("outcm", "") + " " + e.value("level", "") + " " +
                          (e.contains("row") ? e["row"].dump() : std::string()) + " " + e.value("title", ""));
        tracker->events.clear();
        return out;
    }

    std::shared_ptr<ui::RecordingUrlOpener> opener = std::make_shared<ui::RecordingUrlOpener>();
    ReplacingDelegate delegate;
};

// A site row opens its page in the sidebar's browser, an app row its app
// when installed and its store page when not; each sends the row's event
// with the record's internal name, and the app row's pill says which.
TEST_F(ChildTapTest, SiteAndAppRowsOpenThroughTheDrawersPolicy) {
    attach();
    auto& child = *push({siteRow("news"), app("News", "zvnews://", 304158842)});
    using Names = std::vector<std::string>;
    struct Case {
        const char* what;
        int row;
        std::set<std::string> installed;
        Names opened;  // what the URL opener got, then "browser <url>" for the sidebar's browser
        Names events;
        int accessory;
    };
    const Case cases[] = {
        {"site",
         0,
         {},
         {"browser https://news.example/"},
         {"sidebar_portfolio_nav_cell portfolio_browser 1 0 site-news", "sidebar_menu sidebar_dismissed   "},
         0},
        {"app, not installed",
         1,
         {},
         {ZSStoreProductPageURL("304158842")},
         {"sidebar_portfolio_nav_cell portfolio_app_store 1 1 app-News"},
         ZorvelSidebarCellAccessoryFree},
        {"app, installed",
         1,
         {"zvnews"},
         {"zvnews://"},
         {"sidebar_portfolio_nav_cell portfolio_app 1 1 app-News"},
         ZorvelSidebarCellAccessoryOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        opener->opened.clear();
        opener->installedSchemes = c.installed;
        facade().setTopViewController(std::make_shared<ui::ViewController>());
        facade().showSidebar(ZorvelSidebarKindLeft, ZorvelSidebarCoverageNormal, false);
        driver.drain();
        events();
        child.sidebarTableView()->reloadData();
        if (c.row == 1) {
            EXPECT_EQ(childCell<ZorvelSidebarPortfolioNavigationCell>(child, 1).sidebarCellAccessoryType(),
                      c.accessory);
        }
        tapChildRow(child, c.row);
        Names went = opener->opened;
        if (const auto browsed = browsedURL()) went.push_back("browser " + *browsed);
        EXPECT_EQ(went, c.opened);
        EXPECT_EQ(events(), c.events);
    }
}

// The marker shows on one row at a time across the drawer, a child list
// and a child of that list: it moves where a tap made the host replace its
// top screen, and a list drawn again after a pop shows it nowhere else.
TEST_F(ChildTapTest, TheMarkerNeverShowsOnTwoRowsAcrossTheDrawerAndItsLists) {
    host.mask = 1 | 4 | 32;
    host.tools = 1;
    host.sections = mailFolders();
    host.onSelect = [this](ui::IndexPath p) {
        if (p.row == 1) facade().setTopViewController(std::make_shared<ui::ViewController>());
    };
    attach();
    facade().setDelegate(&delegate);
    delegate.onAsk = [this] { facade().setTopViewController(std::make_shared<ui::ViewController>()); };

    tapDrawerRow(1, 1);
    ASSERT_EQ(markedRows(table()), (Paths{{1, 1}}));
    auto child = push({app("Radio", "zvradio://", 42),
                       product("Branch", false, false, {product("Twig"), app("Games", "zvgames://", 43)})},
                      std::nullopt);
    EXPECT_EQ(markedRows(*child->sidebarTableView()), Paths{});

    tapChildRow(*child, 0);
    EXPECT_EQ(markedRows(*child->sidebarTableView()), (Paths{{0, 0}}));
    EXPECT_EQ(markedRows(table()), Paths{});
    EXPECT_FALSE(facade().slidingViewController()->isTopViewControllerChangedDueToRowSelected());
    EXPECT_FALSE(child->isUserDidSelectRow());

    // Opening the next level replaces nothing: the marker stays.
    tapChildRow(*child, 1);
    auto& nested = topChild();
    ASSERT_NE(&nested, child.get());
    EXPECT_EQ(markedRows(*child->sidebarTableView()), (Paths{{0, 0}}));
    EXPECT_EQ(markedRows(*nested.sidebarTableView(), true), Paths{});

    tapChildRow(nested, 1);
    EXPECT_EQ(markedRows(*nested.sidebarTableView()), (Paths{{0, 1}}));
    EXPECT_EQ(markedRows(*child->sidebarTableView()), Paths{});

    facade().sidebarNavController()->popViewControllerAnimated(false);
    driver.advance(1);
    EXPECT_EQ(markedRows(*child->sidebarTableView(), true), Paths{});
    // A list of the same rows and no title either shows nothing.
    auto twin = push({app("Radio", "zvradio://", 42), product("Branch")}, std::nullopt);
    EXPECT_EQ(markedRows(*twin->sidebarTableView(), true), Paths{});
    facade().sidebarNavController()->popToRootViewControllerAnimated(false);
    driver.advance(1);
    EXPECT_EQ(markedRows(table(), true), Paths{});

    tapDrawerRow(2, 1);
    EXPECT_EQ(markedRows(table()), (Paths{{2, 1}}));
    EXPECT_EQ(markedRows(*child->sidebarTableView(), true), Paths{});
}

// ---- icons --------------------------------------------------------------------------------------------

class ChildIconTest : public ChildTableTest {
  public:
    ChildIconTest() {
        zql.start();
        nlohmann::json hosts = zql.servicesJson();
        hosts["requestTimeoutMs"] = 15000;
        std::ofstream(AppHome::root() / net::kServiceHostsFileName) << hosts.dump();
        net::ServiceHosts::reload();
    }
    ~ChildIconTest() override {
        zql.waitUntilServed(std::chrono::seconds(10));
        dispatch::drainMainQueue();
        zql.stop();
        net::ServiceHosts::reload();
    }
    std::string url(const char* path, const char* scheme = "https") {
        return std::string(scheme) + "://" + zql.options().host + path;
    }
    // Lets every icon request be answered and its answer land.
    void settle() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ZorvelSidebarConnectionAPI::connectionsInFlight() != 0 &&
               std::chrono::steady_clock::now() < limit) {
            dispatch::drainMainQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(ZorvelSidebarConnectionAPI::connectionsInFlight(), 0u) << "an icon was never answered";
        driver.drain();
    }
    static std::string shown(ZorvelSidebarPortfolioNavigationCell& cell) {
        return cell.productIcon().image() ? cell.productIcon().image()->name : "";
    }

    testservice::QueryService zql;
};

// One request per record however often its row is drawn; the icon lands on
// the row that shows the record when it comes, also after the cell that
// asked for it went to another row.
TEST_F(ChildIconTest, OneFetchPerRecordLandingOnItsRowAfterCellReuse) {
    attach();
    Rows rows;
    for (int i = 0; i < 30; ++i)
        rows.push_back(siteRow("s" + std::to_string(i), url(testservice::kIconPath)));
    // Pushed and drawn with the main queue left alone, so no answer can
    // land before the rows were redrawn and their cells reused.
    auto pushed = ZorvelSidebarChildViewController::create("More", facade().slidingViewController(), false);
    pushed->setProductData(rows);
    facade().sidebarNavigationController().pushViewControllerOnSidebar(pushed, false);
    auto& child = *pushed;
    ui::TableView& table = *child.sidebarTableView();
    table.layoutIfNeeded();
    ASSERT_FALSE(table.visibleCells().empty());
    auto& first = childCell<ZorvelSidebarPortfolioNavigationCell>(child, 0);
    EXPECT_EQ(first.productIcon().skinName(),
              std::optional<std::string>(kSidebarProductNavigationPlaceholderKey));
    EXPECT_EQ(shown(first), "zs-product-navigation-placeholder");
    // Before any answer: redrawn, and the first cells reused for the rows
    // at the end.
    table.reloadData();
    table.layoutIfNeeded();
    table.scrollToRowAtIndexPath({0, 29}, ui::TableViewScrollPosition::Bottom, false);
    table.layoutIfNeeded();
    settle();
    std::size_t withIcon = 0;
    for (const auto& row : rows) withIcon += row->iconImage ? 1 : 0;
    EXPECT_GT(withIcon, 0u);
    EXPECT_EQ(zql.iconRequests(testservice::kIconPath), withIcon);
    // The rows on screen show their own records' icons, though their cells
    // asked for others.
    for (ui::TableViewCell* shownCell : table.visibleCells()) {
        auto& cell = dynamic_cast<ZorvelSidebarPortfolioNavigationCell&>(*shownCell);
        const auto& record = rows[static_cast<std::size_t>(table.indexPathForCell(cell)->row)];
        ASSERT_TRUE(record->iconImage) << *record->rowName;
        EXPECT_EQ(cell.productIcon().image(), record->iconImage) << *record->rowName;
        EXPECT_EQ(record->iconImage->size, (ui::Size{16, 16}));
    }
    for (int row = 0; row < 30; ++row) {
        table.scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Middle, false);
        table.layoutIfNeeded();
        auto& cell = childCell<ZorvelSidebarPortfolioNavigationCell>(child, row);
        const auto& record = rows[static_cast<std::size_t>(row)];
        if (record->iconImage)
            EXPECT_EQ(cell.productIcon().image(), record->iconImage) << "row " << row;
        else
            EXPECT_EQ(shown(cell), "zs-product-navigation-placeholder") << row;
    }
    settle();
    // Drawing every row asked for the rest once each; nothing is asked twice.
    EXPECT_EQ(zql.iconRequests(testservice::kIconPath), 30u);
    table.reloadData();
    table.layoutIfNeeded();
    settle();
    EXPECT_EQ(zql.iconRequests(testservice::kIconPath), 30u);
}

// What is not fetched over https, what passes the size cap and what is no
// image keep the placeholder; only https is asked at all.
TEST_F(ChildIconTest, RefusedIconsKeepThePlaceholder) {
    attach();
    auto plain = siteRow("plain", url(testservice::kIconPath, "http"));
    auto huge = siteRow("huge", url(testservice::kHugeIconPath));
    auto text = siteRow("text", url(testservice::kNotAnImagePath));
    auto& child = *push({plain, huge, text});
    settle();
    EXPECT_EQ(zql.iconRequests(testservice::kIconPath), 0u);
    EXPECT_EQ(zql.iconRequests(testservice::kHugeIconPath), 1u);
    EXPECT_EQ(zql.iconRequests(testservice::kNotAnImagePath), 1u);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(child.productData()[static_cast<std::size_t>(row)]->iconImage, nullptr) << row;
        EXPECT_EQ(shown(childCell<ZorvelSidebarPortfolioNavigationCell>(child, row)),
                  "zs-product-navigation-placeholder")
            << row;
    }
}

// A list popped and gone before its icon comes hears nothing of it.
TEST_F(ChildIconTest, APoppedListSurvivesItsReply) {
    attach();
    auto record = siteRow("late", url(testservice::kIconPath));
    std::weak_ptr<ZorvelSidebarChildViewController> weak = push({record});
    facade().sidebarNavController()->popViewControllerAnimated(false);
    driver.advance(1);
    EXPECT_TRUE(weak.expired());
    settle();
    EXPECT_EQ(zql.iconRequests(testservice::kIconPath), 1u);
    EXPECT_EQ(record->iconImage, nullptr);
}

}  // namespace
}  // namespace pellam::sidebar::test
