/*
 * Runs searches on a table screen inside a navigation controller and checks what the screen is
 * told, in which order, and what is on show at each stage. Screen plays several parts at once: it
 * supplies rows to both tables, hears the search bar and the search controller, and writes what it
 * hears to one log. The fixture wires these together and empties the log; the tests then act
 * through the driver or the controller, move the clock past the transition where one is animated,
 * and compare what take() hands back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ControllerTestSupport.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

// The screen: a table of its own rows with the search bar as its header,
// the bar's delegate, the search mode's delegate, and the results' data
// source and delegate (hits: the rows holding the bar's text).
class Screen final : public TableViewController, public SearchBarDelegate, public SearchDisplayDelegate {
  public:
    Screen(Names& log, std::vector<std::string> rows) : log_(log), rows_(std::move(rows)) {}

    std::shared_ptr<SearchBar> bar = std::make_shared<SearchBar>(Rect{0, 0, 320, 44});
    // Public because a test that sets the bar's text from code has to fill it by hand:
    // searchBarTextDidChange, which normally does so, is not called then.
    std::vector<std::string> hits;
    // The contents' index titles (the results have none).
    std::vector<std::string> index;
    // The answer to shouldReloadTableForSearchString; false leaves the results table with the rows
    // it has.
    bool reloads = true;

    void viewDidLoad() override {
        TableViewController::viewDidLoad();
        tableView().setTableHeaderView(bar);
    }

    // Own rows, or the hits in the results table.
    int numberOfRowsInSection(TableView& table, int) override {
        // The same object serves both tables, so the callbacks have to find out which one is
        // asking before they choose a list.
        const bool results = isResults(table);
        // Logged for the results table alone, which makes its reloads visible in the expected call
        // lists.
        if (results) log_.push_back("results asked");
        return static_cast<int>(results ? hits.size() : rows_.size());
    }
    TableViewCellPtr cellForRowAtIndexPath(TableView& table, IndexPath p) override {
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
        cell->textLabel().setText((isResults(table) ? hits : rows_)[static_cast<std::size_t>(p.row)]);
        return cell;
    }
    std::vector<std::string> sectionIndexTitlesForTableView(TableView& table) override {
        return isResults(table) ? std::vector<std::string>{} : index;
    }
    void didSelectRowAtIndexPath(TableView& table, IndexPath p) override {
        log_.push_back(std::string(isResults(table) ? "picked hit " : "picked row ") + std::to_string(p.row));
    }

    // Runs before the search controller asks about reloading, as the logs show, so the hits are
    // already new when the results table counts its rows. With the fixture's rows "ap" leaves
    // apples and apricots, "p" matches all four, and empty text leaves none.
    void searchBarTextDidChange(SearchBar&, const std::string& text) override {
        log_.push_back("bar: changed to '" + text + "'");
        hits.clear();
        for (const auto& r : rows_)
            if (!text.empty() && r.find(text) != std::string::npos) hits.push_back(r);
    }
    void searchBarCancelButtonClicked(SearchBar&) override { log_.push_back("bar: cancel"); }

    void searchDisplayControllerWillBeginSearch(SearchDisplayController&) override { note("will begin"); }
    void searchDisplayControllerDidBeginSearch(SearchDisplayController&) override { note("did begin"); }
    void searchDisplayControllerWillEndSearch(SearchDisplayController&) override { note("will end"); }
    void searchDisplayControllerDidEndSearch(SearchDisplayController&) override { note("did end"); }
    void didLoadSearchResultsTableView(SearchDisplayController&, TableView&) override { note("did load"); }
    void willUnloadSearchResultsTableView(SearchDisplayController&, TableView&) override {
        note("will unload");
    }
    void willShowSearchResultsTableView(SearchDisplayController&, TableView&) override { note("will show"); }
    void didShowSearchResultsTableView(SearchDisplayController&, TableView&) override { note("did show"); }
    void willHideSearchResultsTableView(SearchDisplayController&, TableView&) override { note("will hide"); }
    void didHideSearchResultsTableView(SearchDisplayController&, TableView&) override { note("did hide"); }
    bool shouldReloadTableForSearchString(SearchDisplayController&, const std::string& s) override {
        note("should reload '" + s + "'");
        return reloads;
    }

    std::shared_ptr<SearchDisplayController> search;

  private:
    // The order of the checks matters. The contents table can ask for rows while search is still
    // null, and the loaded check keeps this from asking for a results table before there is one.
    // The tables are told apart by address.
    bool isResults(TableView& table) const {
        return search && search->isSearchResultsTableViewLoaded() &&
               &search->searchResultsTableView() == &table;
    }
    // Adds the controller's state at the moment of the call, so the logs also fix when isActive()
    // flips: "will begin" comes without the suffix and "did begin" with it, "will end" still with
    // it and "will hide" after a cancel without it.
    void note(const std::string& what) {
        log_.push_back(what + (search && search->isActive() ? " (active)" : ""));
    }
    Names& log_;
    std::vector<std::string> rows_;
};

class SearchDisplayTest : public ControllerTest {
  public:
    // Unsettled: nothing has been laid out yet when the test begins, as on
    // a screen that begins its search while it is built.
    explicit SearchDisplayTest(bool settled = true) {
        screen =
            std::make_shared<Screen>(log, std::vector<std::string>{"apples", "pears", "apricots", "plums"});
        navigation = std::make_shared<NavigationController>(screen);
        window->setRootViewController(navigation);
        // Loads the view, so that viewDidLoad has made the bar the table's header before the
        // search controller is built on the two.
        screen->view();
        screen->search = std::make_shared<SearchDisplayController>(screen->bar, screen.get());
        screen->search->setDelegate(screen.get());
        screen->search->setSearchResultsDataSource(screen.get());
        screen->search->setSearchResultsDelegate(screen.get());
        screen->bar->setDelegate(screen);
        if (settled) driver.drain();
        // Drops whatever the setup logged, so a test's first take() holds only its own calls.
        take();
    }
    SearchDisplayController& search() { return *screen->search; }
    // Reads the labels of the visible cells rather than hits, so it tells what the table really
    // shows even when the two differ.
    std::vector<std::string> shownHits() {
        std::vector<std::string> out;
        for (auto* cell : search().searchResultsTableView().visibleCells())
            out.push_back(cell->textLabel().text());
        return out;
    }

    std::shared_ptr<Screen> screen;
    std::shared_ptr<NavigationController> navigation;
};

TEST_F(SearchDisplayTest, ASearchBeginsShowsItsResultsAndEndsInTheDelegatesOrder) {
    EXPECT_EQ(screen->searchDisplayController(), &search());
    driver.tap(screen->bar->searchField());
    EXPECT_TRUE(search().isActive());
    EXPECT_TRUE(screen->bar->showsCancelButton());
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    ASSERT_NE(search().dimmingView(), nullptr);
    EXPECT_NE(search().dimmingView()->superview(), nullptr);
    driver.advance(SearchDisplayController::kTransitionDuration);
    EXPECT_EQ(take(), (Names{"will begin", "did begin (active)"})) << "nothing loads before there is text";
    EXPECT_DOUBLE_EQ(search().dimmingView()->alpha(), SearchDisplayController::kDimmingAlpha);

    // The first letter loads and shows the table, asking for its rows between "will show" and "did
    // show". The second finds it on show and only reloads it.
    driver.type("ap");
    EXPECT_EQ(take(), (Names{"bar: changed to 'a'", "should reload 'a' (active)", "did load (active)",
                             "will show (active)", "results asked", "did show (active)",
                             "bar: changed to 'ap'", "should reload 'ap' (active)", "results asked"}));
    EXPECT_EQ(shownHits(), (std::vector<std::string>{"apples", "apricots"}));
    // The results lie over the contents, below the bar.
    const Rect barInWindow = screen->bar->convertRectToView(screen->bar->bounds(), window.get());
    const Rect resultsInWindow = search().searchResultsTableView().convertRectToView(
        search().searchResultsTableView().bounds(), window.get());
    EXPECT_DOUBLE_EQ(resultsInWindow.minY(), barInWindow.maxY());
    // A point 60 below the table's top edge lies in its second row, hence "picked hit 1", which is
    // apricots.
    EXPECT_EQ(driver.tap(*window, {160, resultsInWindow.minY() + 60}) != nullptr, true);
    EXPECT_EQ(take(), (Names{"picked hit 1"})) << "a tap on a result goes to the results' delegate";

    // Back to "a" is an ordinary reload. Emptying the text hides the results without asking about
    // a reload, while the search itself stays active.
    driver.key(KeyPress::Key::Backspace);
    driver.key(KeyPress::Key::Backspace);
    EXPECT_EQ(take(), (Names{"bar: changed to 'a'", "should reload 'a' (active)", "results asked",
                             "bar: changed to ''", "will hide (active)", "did hide (active)"}));
    EXPECT_FALSE(search().isShowingSearchResults());

    driver.type("pl");
    take();
    driver.tap(*window, {300, barInWindow.midY()});  // cancel
    EXPECT_FALSE(search().isActive());
    // The controller is already inactive when the results are hidden, but "did end" waits for the
    // transition to finish.
    EXPECT_EQ(take(), (Names{"bar: cancel", "will end (active)", "will hide", "did hide"}));
    driver.advance(SearchDisplayController::kTransitionDuration);
    EXPECT_EQ(take(), (Names{"did end"}));
    // The cancel emptied the bar, yet neither log above holds a "bar: changed to ''", so the bar's
    // delegate is not told of it.
    EXPECT_EQ(screen->bar->text(), "");
    EXPECT_FALSE(screen->bar->isFirstResponder());
    EXPECT_FALSE(screen->bar->showsCancelButton());
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    EXPECT_EQ(search().dimmingView()->superview(), nullptr);

    // The screen holds the only lasting reference, so this destroys the controller. "will unload"
    // comes here and not at the earlier hides, which means a hidden results table stays loaded.
    screen->search.reset();
    EXPECT_EQ(take(), (Names{"will unload"})) << "the results table was loaded";
    EXPECT_EQ(screen->searchDisplayController(), nullptr);
}

TEST_F(SearchDisplayTest, ATapOnTheDimmedContentsEndsTheSearchAndReachesNoRow) {
    driver.tap(screen->bar->searchField());
    driver.advance(SearchDisplayController::kTransitionDuration);
    take();
    driver.tap(*window, {160, 300});
    EXPECT_FALSE(search().isActive());
    driver.advance(SearchDisplayController::kTransitionDuration);
    // No text was typed, so there are no "will hide" and "did hide" between the two, and the log
    // shows no "picked row" from the tap.
    EXPECT_EQ(take(), (Names{"will end (active)", "did end"}));
    screen->search.reset();
    EXPECT_EQ(take(), Names{}) << "a table never loaded is never unloaded";
}

TEST_F(SearchDisplayTest, ANoToReloadKeepsTheShownRowsButEveryChangeAsks) {
    driver.tap(screen->bar->searchField());
    driver.type("p");
    EXPECT_EQ(shownHits(), (std::vector<std::string>{"apples", "pears", "apricots", "plums"}));
    // From here hits and the table part ways: "pl" narrows hits to plums alone, while the table
    // goes on showing the four cells loaded for "p". The missing "results asked" below shows that
    // it was not reloaded.
    screen->reloads = false;
    take();
    driver.type("l");
    EXPECT_EQ(take(), (Names{"bar: changed to 'pl'", "should reload 'pl' (active)"}));
    EXPECT_EQ(shownHits().size(), 4u) << "the rows were reloaded all the same";
}

// The rows' index letters would show beside the bar over the dimmed rows
// and the results: the index stands aside while the search is on, the bar
// taking its column, and comes back (with the rows' room for it) after.
TEST_F(SearchDisplayTest, TheRowsIndexStandsAsideWhileASearchIsOn) {
    TableView& table = screen->tableView();
    screen->index = {"A", "P"};
    // The titles changed after the fixture had settled, so the table has to ask for them again
    // before the index can appear.
    table.reloadData();
    driver.drain();
    const double width = table.bounds().size.width;
    ASSERT_NE(table.sectionIndexView(), nullptr);
    EXPECT_EQ(screen->bar->frame().size.width, width - TableView::kIndexStripWidth);

    driver.tap(screen->bar->searchField());
    driver.type("p");
    driver.advance(SearchDisplayController::kTransitionDuration);
    EXPECT_EQ(table.sectionIndexView(), nullptr);
    EXPECT_EQ(screen->bar->frame().size.width, width) << "the bar keeps an empty column";
    // The screen still hands out "A" and "P" here, so it is the running search that must hold the
    // index back.
    table.reloadData();
    driver.drain();
    EXPECT_EQ(table.sectionIndexView(), nullptr) << "a reload during the search brings it back";

    // The y is taken from the bar's present place, since the bar moves when the navigation bar is
    // hidden.
    driver.tap(*window, {300, screen->bar->convertRectToView(screen->bar->bounds(), window.get()).midY()});
    driver.advance(SearchDisplayController::kTransitionDuration);
    ASSERT_FALSE(search().isActive());
    ASSERT_NE(table.sectionIndexView(), nullptr);
    EXPECT_EQ(screen->bar->frame().size.width, width - TableView::kIndexStripWidth);
    // The reload above took place with the index away, when rows could use the full width. The
    // layout is forced so that the frames compared are current ones.
    for (TableViewCell* cell : table.visibleCells()) {
        cell->layoutIfNeeded();
        EXPECT_LE(cell->contentView().frame().maxX(), width - TableView::kIndexStripWidth)
            << "a row loaded during the search runs under the index";
    }
}

// A search that finds nothing says "No Results" over the results' rows, and
// the line goes as soon as a hit comes (and never shows over the contents).
TEST_F(SearchDisplayTest, ASearchThatFindsNothingSaysSo) {
    driver.tap(screen->bar->searchField());
    // None of the four rows contains "zz", so hits is empty while the results table is on show all
    // the same.
    driver.type("zz");
    driver.advance(SearchDisplayController::kTransitionDuration);
    ASSERT_TRUE(search().isShowingSearchResults());
    TableView& results = search().searchResultsTableView();
    EXPECT_EQ(results.numberOfRowsInSection(0), 0);
    // The cast gives null both when there is no such view and when it is not a label, so the next
    // check covers either case.
    auto* line = dynamic_cast<Label*>(results.emptyTextView());
    ASSERT_NE(line, nullptr) << "an empty search shows a blank page";
    EXPECT_EQ(line->text(), SearchDisplayController::kNoResultsText);
    EXPECT_FALSE(line->isHidden());
    EXPECT_GT(line->frame().size.width, 0);
    EXPECT_EQ(screen->tableView().emptyTextView(), nullptr);

    // Passes through empty text, which hides the results, before "p" brings four hits. The
    // reference taken above stays good because hiding does not unload the table.
    driver.key(KeyPress::Key::Backspace);
    driver.key(KeyPress::Key::Backspace);
    driver.type("p");
    driver.drain();
    ASSERT_GT(results.numberOfRowsInSection(0), 0);
    EXPECT_EQ(results.emptyTextView(), nullptr) << "the line stays over the hits";
}

class UnsettledSearchDisplayTest : public SearchDisplayTest {
  public:
    UnsettledSearchDisplayTest() : SearchDisplayTest(false) {}
};

TEST_F(UnsettledSearchDisplayTest, BeginningFromCodeKeepsAHiddenNavigationBarHiddenAndEndsAtOnceUnanimated) {
    // Hidden beforehand, so that ending the search has to restore the earlier state and not simply
    // show the navigation bar.
    navigation->setNavigationBarHidden(true, false);
    screen->bar->setText("pe");  // from code: the bar's delegate hears nothing
    screen->hits = {"pears"};
    search().setActive(true, false);
    EXPECT_TRUE(screen->bar->isFirstResponder());
    EXPECT_TRUE(search().isShowingSearchResults()) << "text from before shows its results at once";
    // Placed at once, below the bar where the hidden navigation bar left it.
    auto& results = search().searchResultsTableView();
    EXPECT_DOUBLE_EQ(results.convertRectToView(results.bounds(), window.get()).minY(),
                     screen->bar->convertRectToView(screen->bar->bounds(), window.get()).maxY());
    // The clock has not moved, so an unanimated beginning is complete when setActive returns. Text
    // that was already there is shown without a "should reload" question.
    EXPECT_EQ(take(), (Names{"will begin", "did load (active)", "will show (active)", "results asked",
                             "did show (active)", "did begin (active)"}));
    driver.drain();  // rows are laid out with the next pass
    EXPECT_EQ(shownHits(), (std::vector<std::string>{"pears"}));
    search().setActive(false, false);
    // The unanimated end is likewise complete on return, with "did end" following the hiding
    // directly.
    EXPECT_EQ(take(), (Names{"will end (active)", "will hide", "did hide", "did end"}));
    EXPECT_TRUE(navigation->isNavigationBarHidden()) << "the bar was hidden before the search";
}

// Ending a search before its beginning has settled: the late completion of
// the beginning says nothing.
TEST_F(SearchDisplayTest, AnEndBeforeTheBeginningSettledReportsOnlyTheEnd) {
    driver.tap(screen->bar->searchField());
    search().setActive(false, true);
    // Twice the transition time gives the completions of both the beginning and the end their
    // chance to run. A "did begin" from the first would show up in the log below.
    driver.advance(SearchDisplayController::kTransitionDuration * 2);
    EXPECT_EQ(take(), (Names{"will begin", "will end (active)", "did end"}));
    EXPECT_EQ(search().dimmingView()->superview(), nullptr);
}

}  // namespace
