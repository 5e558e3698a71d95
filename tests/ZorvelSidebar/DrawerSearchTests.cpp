// The drawer's search: the bar's two looks and the lift as rules, then the
// search mode on the drawer on the virtual clock (begin, type, clear,
// return, each way of ending, turns of the device, a host that refuses),
// the host's calls, and the results table fed by the host's data source.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DrawerTestSupport.h"
#include "ZorvelSidebar/ZSSearchBar.h"
#include "ZorvelSidebar/ZSSearchDisplayController.h"
#include "platform/ui/Device.h"
#include "support/LogCapture.h"

namespace pellam::sidebar::test {
namespace {

TEST(DrawerSearchRulesTest, SearchBarFramesSwitchOnlyTheNamedValues) {
    const ZSSearchBarFrames resting{{55, 7, 200, 30}, {10, 7, 258, 30}, {320, 7, 54, 30}};
    const ZSSearchBarFrames editing{{44, 7, 200, 30}, {10, 7, 235, 30}, {256, 7, 54, 30}};
    struct Case {
        const char* what;
        bool edit;
        ZSSearchBarFrames from;
        double barWidth;
        ZSSearchBarFrames to;
    };
    const Case cases[] = {
        {"resting to editing", true, resting, 320, editing},
        {"editing to resting", false, editing, 320, resting},
        {"editing again keeps the look", true, editing, 320, editing},
        // The box's x places the Cancel button; heights and y stay.
        {"box further right",
         true,
         {{55, 9, 180, 26}, {20, 9, 258, 26}, {400, 9, 60, 26}},
         400,
         {{44, 9, 180, 26}, {20, 9, 235, 26}, {266, 9, 60, 26}}},
        {"a wider bar hides Cancel past its edge",
         false,
         editing,
         400,
         {{55, 7, 200, 30}, {10, 7, 258, 30}, {400, 7, 54, 30}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZSSearchBarFramesForEditing(c.edit, c.from, c.barWidth), c.to) << c.what;
}

TEST(DrawerSearchRulesTest, TheLiftIsNeverAppliedOnTopOfItself) {
    const ui::Rect base{0, 0, 260, 460};
    const ui::Rect lifted{0, -44, 260, 504};
    EXPECT_EQ(ZSLiftedContentsFrame(base), lifted);
    EXPECT_EQ(ZSUnliftedContentsFrame(lifted), base);
    EXPECT_EQ(ZSUnliftedContentsFrame(base), base);
    // A turn that laid nothing out finds the lift there; one that laid the
    // view out anew gives its new own frame.
    ui::Rect frame = lifted;
    for (int notice = 0; notice < 3; ++notice) frame = ZSLiftedContentsFrame(ZSUnliftedContentsFrame(frame));
    EXPECT_EQ(frame, lifted);
    EXPECT_EQ(ZSLiftedContentsFrame(ZSUnliftedContentsFrame({0, 0, 300, 420})), (ui::Rect{0, -44, 300, 464}));
}

// The host's side of the search: every call recorded, the should-questions
// answered as the test chooses.
class SearchHost : public ZorvelSidebarSearchDelegate {
  public:
    std::optional<bool> zorvelSidebarSearchBarShouldBeginEditing(ZorvelSidebar&) override {
        calls.push_back("should begin");
        return shouldBegin;
    }
    ZSAnswered zorvelSidebarSearchBarTextDidBeginEditing(ZorvelSidebar&) override {
        calls.push_back("did begin");
        return kZSAnswered;
    }
    std::optional<bool> zorvelSidebarSearchBarShouldEndEditing(ZorvelSidebar&) override {
        calls.push_back("should end");
        return std::nullopt;
    }
    ZSAnswered zorvelSidebarSearchBarTextDidEndEditing(ZorvelSidebar&) override {
        calls.push_back("did end");
        return kZSAnswered;
    }
    std::optional<bool> searchBarShouldChangeTextInRange(ZorvelSidebar&, ui::TextRange range,
                                                         const std::string& text) override {
        calls.push_back("should change " + std::to_string(range.location) + "+" +
                        std::to_string(range.length) + " '" + text + "'");
        return shouldChange;
    }
    ZSAnswered searchBarTextDidChange(ZorvelSidebar&, const std::string& text) override {
        calls.push_back("changed '" + text + "'");
        return kZSAnswered;
    }
    ZSAnswered searchBarSearchButtonClickedWithText(ZorvelSidebar&, const std::string& text) override {
        calls.push_back("search '" + text + "'");
        return kZSAnswered;
    }
    std::optional<bool> shouldBegin;
    std::optional<bool> shouldChange;
    std::vector<std::string> calls;
};

// Results: rows named by the text the host last heard, in one section
// unless the test asks for more.
class ResultsHost : public ui::TableViewDataSource, public ui::TableViewDelegate {
  public:
    int numberOfSectionsInTableView(ui::TableView& table) override {
        return sections ? *sections : ui::TableViewDataSource::numberOfSectionsInTableView(table);
    }
    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(rows.size()); }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, ui::IndexPath p) override {
        auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "result");
        cell->textLabel().setText(rows[static_cast<std::size_t>(p.row)]);
        return cell;
    }
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath p) override { selected.push_back(p.row); }
    std::optional<int> sections;
    std::vector<std::string> rows{"Invoice", "Invitation"};
    std::vector<int> selected;
};

class DrawerSearchTest : public DrawerTest {
  public:
    DrawerSearchTest() {
        host.sections = mailFolders();
        host.mask = 55;  // with the search row
    }
    ~DrawerSearchTest() override {
        // The host objects go before the component does.
        facade().setSearchDelegate(nullptr);
        facade().setSearchResultsDataSource(nullptr);
        facade().setSearchResultsDelegate(nullptr);
    }

    // Attached and open, the search row on screen; from here the clock runs
    // only when a test advances it.
    void attachWithSearch() {
        attach();
        facade().setSearchDelegate(&searchHost);
        facade().setSearchResultsDataSource(&results);
        facade().setSearchResultsDelegate(&results);
        const unsigned section = drawer().sectionWithSectionType(ZorvelSidebarSectionTypeSearch);
        ASSERT_NE(section, kZSNotFound);
        cell<ZorvelSidebarSearchCell>(static_cast<int>(section), 0);
        ASSERT_TRUE(drawer().sidebarSearchDisplayController());
        driver.setFinishesAnimationsAtOnce(false);
        base = drawerView().frame();
    }

    ZSSearchDisplayController& search() { return *drawer().sidebarSearchDisplayController(); }
    ZSSearchBar& bar() { return *search().searchBar(); }
    ui::TextField& field() { return bar().searchField(); }
    ui::View& drawerView() { return *drawer().view(); }
    ui::View& resultsView() { return *search().searchResultsViewController()->view(); }
    ui::View& cover() { return *search().coverView(); }
    bool shows(ui::View& view) { return view.superview() == &drawerView(); }

    // The user scrolls the drawer to its top, where the search row shows
    // below the identity view, and taps the field.
    void begin() {
        table().setContentOffset({0, 0}, false);
        driver.drain();
        driver.tap(field());
        driver.advance(kZSSearchAnimationDuration);
    }
    void type(const std::string& text) {
        field().insertText(text);
        driver.drain();
    }

    SearchHost searchHost;
    ResultsHost results;
    ui::Rect base;
};

TEST_F(DrawerSearchTest, BeginningCoversTheDrawerBelowTheBarAndLiftsIt) {
    attachWithSearch();
    begin();
    ASSERT_TRUE(field().isEditing());
    EXPECT_TRUE(search().isActive());
    EXPECT_TRUE(facade().sidebarNavigationController().isSearchActive());
    EXPECT_TRUE(shows(cover()));
    EXPECT_FALSE(shows(resultsView()));
    EXPECT_DOUBLE_EQ(cover().alpha(), kZSSearchCoverAlpha);
    // On screen the cover starts where the lifted bar ends.
    const ui::View* root = window->rootViewController()->view().get();
    const ui::Rect barInRoot = bar().convertRectToView(bar().bounds(), root);
    EXPECT_EQ(cover().convertRectToView(cover().bounds(), root).origin.y,
              barInRoot.origin.y + barInRoot.size.height);
    EXPECT_EQ(drawerView().frame(), ZSLiftedContentsFrame(base));
    // The editing look, and the drawer holds still for the search.
    EXPECT_EQ(bar().searchField().frame().origin.x, 44);
    EXPECT_EQ(bar().searchBoxCenter().skinName(), std::optional<std::string>(kZSSearchBoxFocusSkin));
    EXPECT_EQ(bar().magnifyingGlass().skinName(), std::optional<std::string>(kZSSearchIconDarkSkin));
    EXPECT_TRUE(drawer().isSearching());
    EXPECT_FALSE(table().isScrollEnabled());
    EXPECT_EQ(searchHost.calls, (std::vector<std::string>{"should begin", "did begin"}));
}

TEST_F(DrawerSearchTest, TypingShowsResultsAndClearingBringsBackTheCover) {
    attachWithSearch();
    begin();
    type("inv");
    EXPECT_TRUE(shows(resultsView()));
    EXPECT_FALSE(shows(cover()));
    ui::TableView& list = search().searchResultsViewController()->tableView();
    list.layoutIfNeeded();
    EXPECT_EQ(list.numberOfSections(), 1);  // the host answers no section count
    ASSERT_EQ(list.numberOfRowsInSection(0), 2);
    ASSERT_NE(list.cellForRowAtIndexPath({0, 1}), nullptr);
    EXPECT_EQ(list.cellForRowAtIndexPath({0, 1})->textLabel().text(), "Invitation");

    // The clear button empties the field: the host hears "" too.
    field().clearButtonTapped();
    driver.drain();
    EXPECT_TRUE(shows(cover()));
    EXPECT_FALSE(shows(resultsView()));
    EXPECT_EQ(field().text(), "");
    EXPECT_TRUE(search().isActive());
    const std::vector<std::string> changes{"changed 'inv'", "changed ''"};
    std::vector<std::string> heard;
    for (const std::string& call : searchHost.calls)
        if (call.rfind("changed", 0) == 0) heard.push_back(call);
    EXPECT_EQ(heard, changes);
}

TEST_F(DrawerSearchTest, TheHostsSectionCountAndSelectionReachTheResults) {
    attachWithSearch();
    results.sections = 2;
    begin();
    type("i");
    ui::TableView& list = search().searchResultsViewController()->tableView();
    EXPECT_EQ(list.numberOfSections(), 2);
    search().searchResultsViewController()->didSelectRowAtIndexPath(list, {1, 1});
    EXPECT_EQ(results.selected, (std::vector<int>{1}));
}

TEST_F(DrawerSearchTest, WithoutAResultsDataSourceTheResultsAreEmpty) {
    attachWithSearch();
    facade().setSearchResultsDataSource(nullptr);
    facade().setSearchResultsDelegate(nullptr);
    begin();
    type("inv");
    ui::TableView& list = search().searchResultsViewController()->tableView();
    list.layoutIfNeeded();
    EXPECT_EQ(list.numberOfSections(), 1);
    EXPECT_EQ(list.numberOfRowsInSection(0), 0);
    // A selection with no results delegate goes nowhere.
    search().searchResultsViewController()->didSelectRowAtIndexPath(list, {0, 0});
}

TEST_F(DrawerSearchTest, ReturnAsksTheHostToSearchAndKeepsTheSearch) {
    attachWithSearch();
    begin();
    type("invoice");
    pellam::test::LogCapture logged;
    field().returnKey();
    driver.drain();
    EXPECT_EQ(logged.countContaining("Debug: Entered textFieldShouldReturn"), 1u) << logged.text();
    EXPECT_EQ(logged.countContaining("Debug: Exited textFieldShouldReturn"), 1u) << logged.text();
    EXPECT_EQ(searchHost.calls.back(), "search 'invoice'");
    EXPECT_TRUE(field().isEditing());
    EXPECT_TRUE(search().isActive());
    EXPECT_TRUE(shows(resultsView()));
}

TEST_F(DrawerSearchTest, TheHostDecidesOnEachChangeOfTheText) {
    attachWithSearch();
    searchHost.shouldChange = false;
    begin();
    type("x");
    EXPECT_EQ(field().text(), "");
    EXPECT_FALSE(shows(resultsView()));
    searchHost.shouldChange = true;
    type("in");
    EXPECT_EQ(field().text(), "in");
    EXPECT_NE(std::find(searchHost.calls.begin(), searchHost.calls.end(), "should change 0+0 'in'"),
              searchHost.calls.end());
}

// However editing ends, the text goes, the drawer comes back down, the
// cover and results leave, and the search mode is over.
TEST_F(DrawerSearchTest, EveryWayOfEndingRestoresTheDrawer) {
    struct Way {
        const char* what;
        std::function<void(DrawerSearchTest&)> end;
    };
    const Way ways[] = {
        {"Cancel",
         [](DrawerSearchTest& t) {
             t.bar().cancelButton().sendActionsForControlEvents(ui::ControlEventTouchUpInside);
         }},
        {"a tap on the cover", [](DrawerSearchTest& t) { t.search().coverViewTapped(); }},
        {"the field resigns", [](DrawerSearchTest& t) { t.field().resignFirstResponder(); }},
        {"the handle",
         [](DrawerSearchTest& t) { t.facade().sidebarNavigationController().setSearchActive(false); }},
    };
    attachWithSearch();
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        begin();
        type("inv");
        ASSERT_TRUE(shows(resultsView()));
        searchHost.calls.clear();
        way.end(*this);
        driver.advance(kZSSearchAnimationDuration + 0.05);
        EXPECT_FALSE(field().isEditing());
        EXPECT_EQ(field().text(), "");
        EXPECT_FALSE(search().isActive());
        EXPECT_FALSE(facade().sidebarNavigationController().isSearchActive());
        EXPECT_EQ(drawerView().frame(), base);
        EXPECT_FALSE(shows(cover()));
        EXPECT_FALSE(shows(resultsView()));
        EXPECT_EQ(bar().searchField().frame().origin.x, 55);
        EXPECT_EQ(bar().searchBoxCenter().skinName(), std::optional<std::string>(kZSSearchBoxSkin));
        EXPECT_FALSE(drawer().isSearching());
        EXPECT_TRUE(table().isScrollEnabled());
        EXPECT_EQ(searchHost.calls, (std::vector<std::string>{"should end", "did end"}));
    }
}

// The sidebar button ends a search running in the drawer.
TEST_F(DrawerSearchTest, TheSidebarButtonEndsTheSearch) {
    attachWithSearch();
    begin();
    facade().sidebarButtonTapped();
    // In small steps: the drawer's return to its width and the close that
    // follows end one by one, and the close must stay closed.
    for (int step = 0; step < 40; ++step) driver.advance(0.05);
    EXPECT_FALSE(facade().isShowing());
    EXPECT_EQ(facade().slidingViewController()->topViewController()->view()->frame().origin.x, 0);
    EXPECT_FALSE(search().isActive());
    EXPECT_FALSE(field().isEditing());
    EXPECT_FALSE(shows(cover()));
}

TEST_F(DrawerSearchTest, TurnsOfTheDeviceKeepTheLiftAt44) {
    attachWithSearch();
    begin();
    for (int notice = 0; notice < 3; ++notice) {
        NotificationCenter::defaultCenter().post(ui::kDeviceOrientationDidChangeNotification);
        driver.drain();
    }
    EXPECT_EQ(drawerView().frame(), ZSLiftedContentsFrame(base));
    search().setActive(false, true);
    driver.advance(kZSSearchAnimationDuration + 0.05);
    EXPECT_EQ(drawerView().frame(), base);
    // Not searching: a turn leaves the drawer alone.
    NotificationCenter::defaultCenter().post(ui::kDeviceOrientationDidChangeNotification);
    driver.drain();
    EXPECT_EQ(drawerView().frame(), base);
}

TEST_F(DrawerSearchTest, AHostThatRefusesTheFieldGetsNoSearchMode) {
    attachWithSearch();
    searchHost.shouldBegin = false;
    begin();
    facade().sidebarNavigationController().setSearchActive(true);
    driver.advance(kZSSearchAnimationDuration);
    EXPECT_FALSE(field().isEditing());
    EXPECT_FALSE(search().isActive());
    EXPECT_FALSE(shows(cover()));
    EXPECT_EQ(drawerView().frame(), base);
    EXPECT_FALSE(drawer().isSearching());
}

// A search begun again while the last one is still sliding out keeps its
// cover.
TEST_F(DrawerSearchTest, ASearchBegunDuringTheEndingKeepsItsCover) {
    attachWithSearch();
    begin();
    search().setActive(false, true);
    driver.advance(0.1);
    field().becomeFirstResponder();
    driver.advance(1);
    EXPECT_TRUE(search().isActive());
    EXPECT_TRUE(shows(cover()));
    EXPECT_EQ(drawerView().frame(), ZSLiftedContentsFrame(base));
}

// Pull-to-refresh disables the field until the refresh is done.
TEST_F(DrawerSearchTest, TheFieldIsOffWhileTheDrawerRefreshes) {
    host.mask = 55 | ZorvelSidebarSectionPullToRefresh;
    host.answersRefresh = true;
    attachWithSearch();
    drawer().refreshWillStart();
    EXPECT_FALSE(field().isEnabled());
    facade().sidebarNavigationController().stopPullToRefresh();
    EXPECT_TRUE(field().isEnabled());
}

// The handle's placeholder reaches the field, which is made with the row
// after the drawer has loaded.
TEST_F(DrawerSearchTest, TheHandlesPlaceholderShowsInTheField) {
    facade().sidebarNavigationController().setSearchBoxPlaceholder("Search mail");
    attachWithSearch();
    EXPECT_EQ(field().placeholder(), "Search mail");
}

}  // namespace
}  // namespace pellam::sidebar::test
