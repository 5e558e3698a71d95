/*
 * Tests the controller that owns a table and serves as its data source and delegate: when the
 * table first asks for rows, what coming back does to the selection, what remains when the table
 * outlives the controller, and how a pull past the top reaches it. The list controller logs its
 * first row question among its life cycle calls, so their order can be compared. Apart from the
 * outliving case, a test installs a root controller and lets the driver drain before it looks at
 * the table.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ControllerTestSupport.h"
#include "platform/ui/TableViewController.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

// A list of twenty rows that writes its life cycle, the data source's first
// question and the scroll calls it hears as the table's delegate.
class List : public Logging<TableViewController> {
  public:
    List(Names& log, TableViewStyle style) : Logging<TableViewController>("list", log, style), log_(log) {}
    std::vector<std::string> rows = std::vector<std::string>(20, "row");
    std::optional<double> endDragOffset;

    int numberOfRowsInSection(TableView&, int) override {
        // The table may ask for the count many times, so the first question alone is logged; later
        // ones would bury the life cycle calls.
        if (!asked_) log_.push_back("list.numberOfRows");
        asked_ = true;
        return static_cast<int>(rows.size());
    }
    TableViewCellPtr cellForRowAtIndexPath(TableView& table, IndexPath p) override {
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
        cell->textLabel().setText(rows[static_cast<std::size_t>(p.row)]);
        return cell;
    }
    void scrollViewDidEndDragging(ScrollView& scroll, bool) override {
        endDragOffset = scroll.contentOffset().y;
    }
    // As a screen does: its own work, and the table controller's.
    void viewWillAppear(bool animated) override {
        Logging<TableViewController>::viewWillAppear(animated);
        TableViewController::viewWillAppear(animated);
    }

  private:
    Names& log_;
    bool asked_ = false;
};

class TableViewControllerTest : public ControllerTest {};

TEST_F(TableViewControllerTest, TheTableAsksItsDataSourceOnlyOnceTheViewHasLoaded) {
    auto list = std::make_shared<List>(log, TableViewStyle::Grouped);
    window->setRootViewController(list);
    driver.drain();
    const Names calls = take();
    const Names expected{"list.viewDidLoad", "list.viewWillAppear(0)", "list.viewDidAppear(0)"};
    Names lifeCycle;
    // The list's size stands for "not asked", as no entry has that index. The loop keeps the
    // earliest question and sorts the other entries into lifeCycle, so the life cycle can be
    // compared exactly wherever the question falls among it.
    std::size_t askedAt = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i] == "list.numberOfRows") {
            askedAt = std::min(askedAt, i);
        } else {
            lifeCycle.push_back(calls[i]);
        }
    }
    EXPECT_EQ(lifeCycle, expected) << joined(calls);
    ASSERT_LT(askedAt, calls.size()) << joined(calls);
    EXPECT_GT(askedAt, 0u) << "after viewDidLoad" << joined(calls);
    EXPECT_EQ(list->tableView().style(), TableViewStyle::Grouped);
    EXPECT_EQ(list->tableView().dataSource(), list.get());
    EXPECT_NE(list->tableView().cellForRowAtIndexPath({0, 0}), nullptr);
}

TEST_F(TableViewControllerTest, ComingBackClearsTheSelectionUnlessAskedToKeepIt) {
    for (bool clears : {true, false}) {
        SCOPED_TRACE(clears ? "clears" : "keeps");
        auto list = std::make_shared<List>(log, TableViewStyle::Plain);
        list->setClearsSelectionOnViewWillAppear(clears);
        auto nav = std::make_shared<NavigationController>(list);
        window->setRootViewController(nav);
        driver.drain();
        TableView& table = list->tableView();
        driver.tap(*table.cellForRowAtIndexPath({0, 3}));
        ASSERT_EQ(table.indexPathForSelectedRow(), (IndexPath{0, 3}));

        // Covering the list and popping back makes it appear a second time, which is when the
        // setting takes effect. The selection made by the tap has to survive until then, or the
        // case that keeps it would fail.
        nav->pushViewController(std::make_shared<ViewController>(), true);
        driver.advance(1);
        nav->popViewControllerAnimated(true);
        driver.advance(1);
        table.layoutIfNeeded();
        if (clears) {
            EXPECT_EQ(table.indexPathForSelectedRow(), std::nullopt);
            EXPECT_FALSE(table.cellForRowAtIndexPath({0, 3})->isSelected());
        } else {
            EXPECT_EQ(table.indexPathForSelectedRow(), (IndexPath{0, 3}));
            EXPECT_TRUE(table.cellForRowAtIndexPath({0, 3})->isSelected());
        }
        window->setRootViewController(nullptr);
        take();
    }
}

// A screen may keep the table after its controller is gone; the table must
// not call into the controller that was.
TEST_F(TableViewControllerTest, ATableThatOutlivesItsControllerForgetsIt) {
    auto list = std::make_shared<List>(log, TableViewStyle::Plain);
    // Holding the table here keeps it alive past list.reset(). It is in no window, so it gets a
    // frame and a layout by hand; the row found below shows that it did use the controller before
    // losing it.
    std::shared_ptr<TableView> table = list->tableViewPtr();
    table->setFrame({0, 0, 320, 480});
    table->layoutIfNeeded();
    ASSERT_NE(table->cellForRowAtIndexPath({0, 0}), nullptr);
    list.reset();
    EXPECT_EQ(table->dataSource(), nullptr);
    EXPECT_EQ(table->delegate(), nullptr);
    // A reload is where a stale data source would be called. With none, the table must come out
    // with no sections and no cells.
    table->reloadData();
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfSections(), 0);
    EXPECT_TRUE(table->visibleCells().empty());
}

TEST_F(TableViewControllerTest, APullAboveRowZeroReachesTheControllerAsScrollDelegate) {
    auto list = std::make_shared<List>(log, TableViewStyle::Plain);
    window->setRootViewController(list);
    driver.drain();
    TableView& table = list->tableView();
    auto strip = std::make_shared<View>(Rect{0, -60, 320, 60});
    table.addSubview(strip);
    // Converted before the drag: the table's coordinates move with its offset, so afterwards the
    // same numbers would name another place on screen.
    const Point liftAt = table.convertPointToView({160, 300}, nullptr);
    driver.pan(table, {160, 100}, {160, 300}, 0.5, /*lift=*/false);
    const double pulled = table.contentOffset().y;
    EXPECT_LT(pulled, -60) << "the strip above row 0 is in sight";
    EXPECT_TRUE(strip->frame().intersects(table.bounds()));
    driver.touchUp(*window, liftAt);
    ASSERT_TRUE(list->endDragOffset.has_value());
    // The controller hears of the lift while the table is still pulled down, before the bounce
    // changes the offset. A screen that refreshes on a pull can therefore decide by the offset it
    // reads in this call.
    EXPECT_EQ(*list->endDragOffset, pulled);
    driver.advance(2);
    EXPECT_EQ(table.contentOffset().y, 0) << "bounced back";
    EXPECT_EQ(strip->superview(), &table);
}

}  // namespace
