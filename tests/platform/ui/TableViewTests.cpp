/*
 * Drives a table through touches, scrolling, model changes and time, and compares what it shows
 * with what its model holds. Source is both data source and delegate and counts or logs what the
 * table asks; Scene puts a table on a root view and works out the expected rows from the model. An
 * update test changes the model, tells the table, lets animations end, lays out and then compares
 * shown() with expected(). Geometry adds headers and uneven rows whose positions are summed by
 * hand, so they do not rest on the table's own answers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextMeasurer.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

using Names = std::vector<std::string>;
using Model = std::vector<std::vector<std::string>>;

// Gives paths the short form used in the call log: section 0, row 2 becomes "0.2".
std::string pathName(IndexPath p) {
    return std::to_string(p.section) + "." + std::to_string(p.row);
}

// A cell that counts what the table does to it.
class CountingCell : public TableViewCell {
  public:
    using TableViewCell::TableViewCell;
    int prepared = 0;
    // Keeps the animated flag along with the state, so a test can tell a faded deselection from a
    // sudden one.
    std::vector<std::string> selections;
    void prepareForReuse() override {
        TableViewCell::prepareForReuse();
        ++prepared;
        // A reused cell starts blank. If the data source failed to fill it, shown() would report
        // an empty text instead of the old row's, which might happen to look right.
        textLabel().setText("");
    }
    void setSelected(bool selected, bool animated) override {
        TableViewCell::setSelected(selected, animated);
        selections.push_back(std::string(selected ? "selected" : "deselected") +
                             (animated ? " animated" : ""));
    }
};

// A data source and delegate over a model of row texts, one cell identifier,
// which writes down the delegate calls it gets.
struct Source : TableViewDataSource, TableViewDelegate {
    Model model;
    Names calls;
    int cellsMade = 0;
    // Counts each request for a cell, while cellsMade counts those that found nothing to reuse.
    // The difference is the number of cells taken from the queue, which the reuse tests check
    // against the prepareForReuse calls.
    int cellsAsked = 0;
    // Left empty, it accepts the tapped row. Returning nothing vetoes the selection, and returning
    // another path sends it there.
    std::function<std::optional<IndexPath>(IndexPath)> willSelect;
    // Returning nothing, or leaving the function empty, gives no height of its own for the row,
    // and the table uses its usual 44 points.
    std::function<std::optional<double>(IndexPath)> rowHeight;
    std::vector<std::optional<std::string>> headerTitles;
    std::vector<std::string> indexTitles;
    std::set<IndexPath> notEditable;
    std::function<void(TableView&, TableViewCellEditingStyle, IndexPath)> commit;

    int numberOfSectionsInTableView(TableView&) override { return static_cast<int>(model.size()); }
    int numberOfRowsInSection(TableView&, int section) override {
        return static_cast<int>(model[static_cast<std::size_t>(section)].size());
    }
    TableViewCellPtr cellForRowAtIndexPath(TableView& table, IndexPath p) override {
        ++cellsAsked;
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell) {
            ++cellsMade;
            cell = std::make_shared<CountingCell>(TableViewCellStyle::Default, "row");
        }
        cell->textLabel().setText(
            model[static_cast<std::size_t>(p.section)][static_cast<std::size_t>(p.row)]);
        return cell;
    }
    std::optional<std::string> titleForHeaderInSection(TableView&, int section) override {
        // The title list may be shorter than the model; sections past its end have no title, so a
        // plain Scene has no headers unless a test fills it.
        if (section < static_cast<int>(headerTitles.size()))
            return headerTitles[static_cast<std::size_t>(section)];
        return std::nullopt;
    }
    std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return indexTitles; }
    bool canEditRowAtIndexPath(TableView&, IndexPath p) override { return !notEditable.count(p); }
    void commitEditingStyle(TableView& table, TableViewCellEditingStyle style, IndexPath p) override {
        // Logged before the test's own handler runs, so the entry is there even when the handler
        // changes the model or the table.
        calls.push_back("commit " + pathName(p));
        if (commit) commit(table, style, p);
    }

    std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath p) override {
        return rowHeight ? rowHeight(p) : std::nullopt;
    }
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath p) override {
        calls.push_back("willSelect " + pathName(p));
        return willSelect ? willSelect(p) : p;
    }
    void didSelectRowAtIndexPath(TableView&, IndexPath p) override {
        calls.push_back("didSelect " + pathName(p));
    }
    void didDeselectRowAtIndexPath(TableView&, IndexPath p) override {
        calls.push_back("didDeselect " + pathName(p));
    }
    void accessoryButtonTappedForRowWithIndexPath(TableView&, IndexPath p) override {
        calls.push_back("accessory " + pathName(p));
    }
};

// One count per section. Texts name their origin by section letter and row number: {5, 3} gives a0
// to a4 and b0 to b2, so a text still tells where a row came from after it has moved.
Model makeModel(std::vector<int> counts) {
    Model m;
    for (std::size_t s = 0; s < counts.size(); ++s) {
        m.emplace_back();
        for (int r = 0; r < counts[s]; ++r)
            m.back().push_back(std::string(1, char('a' + s)) + std::to_string(r));
    }
    return m;
}

// A screen of `height` points holding a plain table of 44-point rows.
struct Scene {
    TestDriver driver;
    // Declared before the views because members are destroyed in reverse order: the scene's root
    // and table are released while the source they were given still exists.
    Source source;
    std::shared_ptr<View> root;
    std::shared_ptr<TableView> table;

    explicit Scene(Model model, double height = 480, TableViewStyle style = TableViewStyle::Plain) {
        source.model = std::move(model);
        root = make<View>(Rect{0, 0, 320, height});
        table = make<TableView>(Rect{0, 0, 320, height}, style);
        table->setDataSource(&source);
        table->setDelegate(&source);
        root->addSubview(table);
        // The first layout makes the cells, so a test can fetch one right after building the
        // scene.
        table->layoutIfNeeded();
    }
    void layout() { table->layoutIfNeeded(); }
    void scrollTo(double y) {
        table->setContentOffset({0, y});
        layout();
    }
    // The texts the table shows for its visible rows, by row.
    std::vector<std::pair<IndexPath, std::string>> shown() const {
        std::vector<std::pair<IndexPath, std::string>> rows;
        for (IndexPath p : table->indexPathsForVisibleRows()) {
            rows.emplace_back(p, table->cellForRowAtIndexPath(p)->textLabel().text());
        }
        return rows;
    }
    // Walks the whole model and keeps the rows whose rectangle overlaps the bounds. It takes the
    // rectangles from the table, so it checks which rows show and with what text, but not the row
    // positions; the geometry tests do that.
    std::vector<std::pair<IndexPath, std::string>> expected() const {
        std::vector<std::pair<IndexPath, std::string>> rows;
        for (std::size_t s = 0; s < source.model.size(); ++s) {
            for (std::size_t r = 0; r < source.model[s].size(); ++r) {
                IndexPath p{static_cast<int>(s), static_cast<int>(r)};
                const Rect row = table->rectForRowAtIndexPath(p);
                const Rect shown = table->bounds();
                // Strict comparisons leave out a row that merely touches an edge. At offset 44,
                // row 0 ends at 44 and is not expected; at offset 0 in a 480 point table, row 10
                // (440 to 484) is and row 11 is not.
                if (row.minY() < shown.maxY() && row.maxY() > shown.minY())
                    rows.emplace_back(p, source.model[s][r]);
            }
        }
        return rows;
    }
    // The table's subviews that are cells (shown or still leaving).
    std::vector<TableViewCell*> cellSubviews() const {
        std::vector<TableViewCell*> cells;
        for (const auto& v : table->subviews()) {
            if (auto* c = dynamic_cast<TableViewCell*>(v.get())) cells.push_back(c);
        }
        return cells;
    }
    // Subviews are drawn in order, so a higher index is further to the front. A view that is not a
    // direct subview gives -1.
    int indexOf(const View* v) const {
        const auto& subs = table->subviews();
        for (std::size_t i = 0; i < subs.size(); ++i) {
            if (subs[i].get() == v) return static_cast<int>(i);
        }
        return -1;
    }
};

// ---- updates -----------------------------------------------------------------------------

TEST(TableViewUpdates, BatchesLeaveTheRowsOfTheModel) {
    struct Case {
        const char* name;
        std::function<void(Model&)> change;
        std::function<std::optional<pellam::Error>(TableView&)> tell;
    };
    using A = TableViewRowAnimation;
    // In each case the model changes first and the table is told afterwards, since it checks the
    // change against the data source's new counts.
    const Case cases[] = {
        {"delete rows in the middle", [](Model& m) { m[0].erase(m[0].begin() + 1, m[0].begin() + 3); },
         [](TableView& t) {
             return t.deleteRowsAtIndexPaths({{0, 1}, {0, 2}}, A::Fade);
         }},
        {"insert at the start and the end",
         [](Model& m) {
             m[0].insert(m[0].begin(), "new first");
             m[0].push_back("new last");
         },
         [](TableView& t) {
             // Inserts name places in the finished section. Five rows and two new ones make seven,
             // so the one at the end is row 6, not row 5.
             return t.insertRowsAtIndexPaths({{0, 0}, {0, 6}}, A::Right);
         }},
        {"deletes count old rows, inserts new ones",
         [](Model& m) {
             m[0].erase(m[0].begin());  // a0
             m[0].erase(m[0].begin());  // a1
             m[0].insert(m[0].begin() + 1, "x");
         },
         [](TableView& t) {
             // The insert is told first, yet its path still means the row after the deletes.
             // Taking a0 and a1 away and putting x at 1 gives a2, x, a3, a4. The order of calls
             // inside a batch must not matter.
             t.beginUpdates();
             t.insertRowsAtIndexPaths({{0, 1}}, A::Fade);
             t.deleteRowsAtIndexPaths({{0, 0}, {0, 1}}, A::Left);
             return t.endUpdates();
         }},
        {"move a row down its section",
         [](Model& m) {
             auto row = m[0][0];
             m[0].erase(m[0].begin());
             m[0].insert(m[0].begin() + 2, row);
         },
         [](TableView& t) {
             // The target counts rows with the moved one already lifted out: a0 to row 2 gives a1,
             // a2, a0, a3, a4.
             return t.moveRowAtIndexPath({0, 0}, {0, 2});
         }},
        {"move a row to another section",
         [](Model& m) {
             auto row = m[1][1];
             m[1].erase(m[1].begin() + 1);
             m[0].insert(m[0].begin(), row);
         },
         [](TableView& t) {
             // The selected b2 is not touched by name, but the row above it leaves its section, so
             // it has to go from 1.2 to 1.1 with the selection.
             return t.moveRowAtIndexPath({1, 1}, {0, 0});
         }},
        {"reload a row with new text", [](Model& m) { m[1][0] = "changed"; },
         [](TableView& t) {
             return t.reloadRowsAtIndexPaths({{1, 0}}, A::Automatic);
         }},
        {"delete the first section", [](Model& m) { m.erase(m.begin()); },
         [](TableView& t) { return t.deleteSections({0}, A::Fade); }},
        {"insert a section between",
         [](Model& m) {
             m.insert(m.begin() + 1, std::vector<std::string>{"n0", "n1"});
         },
         [](TableView& t) { return t.insertSections({1}, A::Top); }},
        {"move a section", [](Model& m) { std::swap(m[0], m[1]); },
         [](TableView& t) { return t.moveSection(1, 0); }},
        {"reload a section that changed its count", [](Model& m) { m[0] = {"r0"}; },
         [](TableView& t) { return t.reloadSections({0}, A::Fade); }},
        {"everything in one batch",
         [](Model& m) {
             m[1].erase(m[1].begin());  // b0 deleted
             m[0][3] = "reloaded";      // a3 reloaded
             auto moved = m[0][4];      // a4 moves to the end of b
             m[0].erase(m[0].begin() + 4);
             m[1].push_back(moved);
             m[0].insert(m[0].begin(), "top");  // inserted first
         },
         [](TableView& t) {
             // Deletes, reloads and the source of a move use the old places; the insert and the
             // target of the move use the new ones. The first section becomes top, a0, a1, a2,
             // reloaded, and the second b1, b2, a4, so a4 lands at 1.2. The counts stay 5 - 1 + 1
             // = 5 and 3 - 1 + 1 = 3.
             t.beginUpdates();
             t.deleteRowsAtIndexPaths({{1, 0}}, A::Bottom);
             t.reloadRowsAtIndexPaths({{0, 3}}, A::None);
             t.moveRowAtIndexPath({0, 4}, {1, 2});
             t.insertRowsAtIndexPaths({{0, 0}}, A::Middle);
             return t.endUpdates();
         }},
    };
    for (bool animated : {false, true}) {
        for (const auto& tc : cases) {
            SCOPED_TRACE(std::string(tc.name) + (animated ? ", animated" : ", at once"));
            // Eight rows take 352 of the 600 points, and the case that ends with ten takes 440.
            // Nothing is off screen, so the changed rows have cells to animate and compare.
            Scene s(makeModel({5, 3}), 600);
            s.driver.setFinishesAnimationsAtOnce(!animated);
            // The selection follows its row: b2 stays in every case.
            s.table->selectRowAtIndexPath(IndexPath{1, 2}, false, TableViewScrollPosition::None);
            tc.change(s.source.model);
            EXPECT_EQ(tc.tell(*s.table), std::nullopt);
            // The animated pass stops halfway once and then runs a whole duration more, so the
            // animations are both stepped through and over before the frames are compared.
            if (animated) s.driver.advance(TableView::kRowAnimationDuration / 2);
            s.driver.advance(TableView::kRowAnimationDuration);
            s.layout();
            EXPECT_EQ(s.shown(), s.expected());
            for (IndexPath p : s.table->indexPathsForVisibleRows()) {
                expectRectNear(s.table->cellForRowAtIndexPath(p)->frame(), s.table->rectForRowAtIndexPath(p));
            }
            EXPECT_EQ(s.cellSubviews().size(), s.table->visibleCells().size()) << "no cell left behind";
            // The selected row is known by its text, not its path, as many of the cases move it.
            auto selected = s.table->indexPathForSelectedRow();
            ASSERT_TRUE(selected.has_value());
            EXPECT_EQ(s.table->cellForRowAtIndexPath(*selected)->textLabel().text(), "b2");
            EXPECT_TRUE(s.table->cellForRowAtIndexPath(*selected)->isSelected());
        }
    }
}

TEST(TableViewUpdates, ABatchThatDisagreesWithTheDataSourceIsAnErrorAndTheTableReloads) {
    struct Case {
        const char* name;
        std::function<void(Model&)> change;
        std::function<std::optional<pellam::Error>(TableView&)> tell;
        long code;
    };
    using A = TableViewRowAnimation;
    // The first three cases name valid places but leave counts that disagree with the model. In
    // the other four the counts add up, so it is the paths themselves that have to be refused,
    // with the other code.
    const Case cases[] = {
        {"an insert the model never made", [](Model&) {},
         [](TableView& t) {
             // Four rows and one insert make five, but the data source still answers four.
             return t.insertRowsAtIndexPaths({{0, 1}}, A::Fade);
         },
         TableViewErrorInconsistentUpdate},
        {"a delete the table was not told of", [](Model& m) { m[0].pop_back(); },
         [](TableView& t) {
             // Reloading a row does not change the count, so the table expects four rows and the
             // data source has three.
             return t.reloadRowsAtIndexPaths({{0, 0}}, A::Fade);
         },
         TableViewErrorInconsistentUpdate},
        {"a section count that does not add up", [](Model& m) { m.push_back({"c0"}); },
         [](TableView& t) { return t.reloadSections({0}, A::Fade); }, TableViewErrorInconsistentUpdate},
        {"a row past the end", [](Model& m) { m[0].pop_back(); },
         [](TableView& t) {
             // One row fewer in the model matches one delete, but the old section ended at row 3.
             return t.deleteRowsAtIndexPaths({{0, 9}}, A::Fade);
         },
         TableViewErrorInvalidUpdate},
        {"a row deleted twice", [](Model& m) { m[0].pop_back(); },
         [](TableView& t) {
             return t.deleteRowsAtIndexPaths({{0, 2}, {0, 2}}, A::Fade);
         },
         TableViewErrorInvalidUpdate},
        {"a row moved and deleted", [](Model& m) { m[0].pop_back(); },
         [](TableView& t) {
             // Row 0 would have to be both gone and at a new place, so the pair is refused
             // although the counts would fit the single delete.
             t.beginUpdates();
             t.deleteRowsAtIndexPaths({{0, 0}}, A::Fade);
             t.moveRowAtIndexPath({0, 0}, {0, 1});
             return t.endUpdates();
         },
         TableViewErrorInvalidUpdate},
        {"a section that is not there", [](Model& m) { m.pop_back(); },
         [](TableView& t) { return t.deleteSections({5}, A::Fade); }, TableViewErrorInvalidUpdate},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s(makeModel({4, 2}));
        s.driver.setFinishesAnimationsAtOnce(true);
        tc.change(s.source.model);
        const auto error = tc.tell(*s.table);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->domain, kTableViewErrorDomain);
        EXPECT_EQ(error->code, tc.code);
        EXPECT_FALSE(error->description.empty());
        // Even after an error the screen has to agree with the model, down to having no cells left
        // from the failed batch.
        s.driver.drain();
        s.layout();
        // Not a table at odds with its data: what the data source holds.
        EXPECT_EQ(s.table->numberOfSections(), static_cast<int>(s.source.model.size()));
        EXPECT_EQ(s.shown(), s.expected());
        EXPECT_EQ(s.cellSubviews().size(), s.table->visibleCells().size());
    }
}

// Rows taken away below a table scrolled to its end would leave it showing
// empty space past the last row; it comes back to the new end instead.
TEST(TableViewUpdates, ATableThatShrinksUnderItsOffsetComesBackToItsEnd) {
    struct Case {
        const char* name;
        std::function<std::optional<pellam::Error>(Scene&)> shrink;
    };
    const Case cases[] = {
        {"rows deleted",
         [](Scene& s) {
             s.source.model[0].resize(15);
             std::vector<IndexPath> gone;
             // Paths are old rows 15 to 49, the 35 that the resize took off the end of the model.
             for (int r = 15; r < 50; ++r) gone.push_back({0, r});
             return s.table->deleteRowsAtIndexPaths(gone, TableViewRowAnimation::None);
         }},
        {"reloaded with fewer",
         [](Scene& s) {
             s.source.model[0].resize(15);
             s.table->reloadData();
             // A reload reports no error, so an empty one is returned to let both cases share a
             // signature.
             return std::optional<pellam::Error>();
         }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s(makeModel({50}));
        // The far end for fifty rows: 2200 - 480 = 1720.
        s.scrollTo(50 * 44 - 480);
        EXPECT_EQ(tc.shrink(s), std::nullopt);
        s.layout();
        // Fifteen rows are 660 points high, so the furthest offset that still fills the table is
        // 180. Left at 1720 it would show nothing.
        EXPECT_EQ(s.table->contentOffset().y, 15 * 44 - 480);
        ASSERT_FALSE(s.table->visibleCells().empty());
        EXPECT_EQ(s.table->indexPathsForVisibleRows().back(), (IndexPath{0, 14}));
        EXPECT_EQ(s.shown(), s.expected());
    }
}

TEST(TableViewUpdates, ANewDataSourceIsAskedForEveryRowOnScreen) {
    struct Case {
        const char* name;
        Model model;
        std::optional<IndexPath> selected;
    };
    // The selection is kept by its path, not by its text: 0.2 exists in the first new model and
    // stays chosen, though another row is there now. In the second, section 0 is empty, so the
    // selection has to go.
    const Case cases[] = {
        {"rows at the same places", Model{{"p", "q", "r", "s", "t", "u", "v", "w"}}, IndexPath{0, 2}},
        {"the selected row gone", Model{{}, {"p", "q"}}, std::nullopt},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s(makeModel({30}));
        s.table->selectRowAtIndexPath(IndexPath{0, 2}, false, TableViewScrollPosition::None);
        Source other;
        other.model = tc.model;
        s.table->setDataSource(&other);
        s.layout();
        EXPECT_EQ(s.table->numberOfSections(), static_cast<int>(tc.model.size()));
        s.source.model = tc.model;  // what expected() reads
        EXPECT_EQ(s.shown(), s.expected());
        EXPECT_EQ(s.table->indexPathForSelectedRow(), tc.selected);
        for (auto* c : s.table->visibleCells())
            EXPECT_EQ(c->isSelected(), s.table->indexPathForCell(*c) == tc.selected);
        EXPECT_EQ(s.cellSubviews().size(), s.table->visibleCells().size());
    }
}

TEST(TableViewUpdates, NestedBatchesApplyOnceAtTheOutermostEnd) {
    Scene s(makeModel({3}));
    s.driver.setFinishesAnimationsAtOnce(true);
    s.table->beginUpdates();
    // The model already changes inside the batch while the table goes on showing the old rows, so
    // the two disagree on purpose until the outer end.
    s.source.model[0].erase(s.source.model[0].begin());
    s.table->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
    s.table->beginUpdates();
    s.source.model[0].push_back("z");
    s.table->insertRowsAtIndexPaths({{0, 2}}, TableViewRowAnimation::Fade);
    EXPECT_EQ(s.table->endUpdates(), std::nullopt);
    EXPECT_EQ(s.table->numberOfRowsInSection(0), 3) << "not yet applied";
    // The section has three rows before and after the batch, so the count on its own shows
    // nothing. Finding a0, which the model no longer holds, proves that the delete is still
    // waiting.
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 0})->textLabel().text(), "a0");
    // Now both levels are counted together: a0 goes and z comes in as row 2, leaving a1, a2, z.
    // Checked at the inner end, they would have been judged as an unfinished batch.
    EXPECT_EQ(s.table->endUpdates(), std::nullopt);
    s.driver.drain();
    s.layout();
    EXPECT_EQ(s.shown(), s.expected());
}

// ---- laziness and reuse -----------------------------------------------------------------

TEST(TableViewReuse, ScrollingReusesTheCellsOfRowsThatLeft) {
    Scene s(makeModel({10000}));
    // 480 / 44: at most 12 rows show at once, and one spare waits.
    const std::size_t onScreen = 12;
    std::set<TableViewCell*> everSeen;
    // A step of 37 does not divide the row height of 44, so the offsets cut the rows at many
    // different points, including those where twelve show at once.
    for (double y = 0; y <= 5000; y += 37) {
        s.scrollTo(y);
        EXPECT_LE(s.table->visibleCells().size(), onScreen);
        EXPECT_LE(s.table->queuedCellCount(), 1u);
        for (auto* c : s.table->visibleCells()) everSeen.insert(c);
        ASSERT_EQ(s.shown(), s.expected()) << "at " << y;
    }
    EXPECT_LE(everSeen.size(), onScreen + 1);
    // Every cell made was seen on screen at some time: the table asks for none that it does not
    // show.
    EXPECT_EQ(s.source.cellsMade, static_cast<int>(everSeen.size()));
    int prepared = 0;
    // The cast holds because Source makes no other kind of cell.
    for (auto* c : everSeen) prepared += static_cast<CountingCell*>(c)->prepared;
    // A cell request is answered either by a new cell or by a reused one. Taking away the new ones
    // leaves the reuses, and each of those must have been prepared once.
    EXPECT_EQ(prepared, s.source.cellsAsked - s.source.cellsMade) << "every reuse is prepared";
    EXPECT_EQ(s.cellSubviews().size(), s.table->visibleCells().size());
}

TEST(TableViewReuse, EachIdentifierKeepsAtMostOneSpare) {
    // Every third row has a cell of its own kind.
    struct TwoKinds : Source {
        TableViewCellPtr cellForRowAtIndexPath(TableView& table, IndexPath p) override {
            // Rows 0, 3, 6 and so on ask for "wide", so both kinds are on screen together and both
            // queues are in use.
            const std::string id = p.row % 3 == 0 ? "wide" : "row";
            auto cell = table.dequeueReusableCellWithIdentifier(id);
            if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, id);
            EXPECT_EQ(cell->reuseIdentifier(), id);
            cell->textLabel().setText(model[0][static_cast<std::size_t>(p.row)]);
            return cell;
        }
    };
    TestDriver driver;
    TwoKinds source;
    source.model = makeModel({3000});
    auto table = make<TableView>(Rect{0, 0, 320, 480});
    table->setDataSource(&source);
    // Steps of 300 in a 480 point table replace some rows and keep others, so rows leaving and
    // arriving meet in the same layout.
    for (double y = 0; y < 20000; y += 300) {
        table->setContentOffset({0, y});
        table->layoutIfNeeded();
        // One spare for each of the two identifiers.
        EXPECT_LE(table->queuedCellCount(), 2u);
        for (auto* c : table->visibleCells()) {
            auto p = table->indexPathForCell(*c);
            ASSERT_TRUE(p.has_value());
            // A cell handed out from the wrong queue would show here as a row with the other
            // kind's identifier.
            EXPECT_EQ(*c->reuseIdentifier(), p->row % 3 == 0 ? "wide" : "row");
        }
    }
}

TEST(TableViewReuse, AReusedCellShowsOnlyItsNewRowsSelection) {
    Scene s(makeModel({200}));
    s.table->selectRowAtIndexPath(IndexPath{0, 1}, false, TableViewScrollPosition::None);
    auto* selectedCell = static_cast<CountingCell*>(s.table->cellForRowAtIndexPath({0, 1}));
    // Far enough to take row 1, at 44 to 88, off the screen and put its cell to use for another
    // row. The selection belongs to the path, so it must survive while no visible cell is lit.
    s.scrollTo(2000);
    for (auto* c : s.table->visibleCells()) EXPECT_FALSE(c->isSelected()) << c->textLabel().text();
    EXPECT_EQ(s.table->indexPathForSelectedRow(), (IndexPath{0, 1}));
    s.scrollTo(0);
    // The row may get a different cell when it comes back, so selection has to be set again from
    // the path and not carried by the cell.
    EXPECT_TRUE(s.table->cellForRowAtIndexPath({0, 1})->isSelected());
    EXPECT_FALSE(selectedCell->selections.empty());
}

TEST(TableViewReuse, AHundredThousandRowsCostOnlyTheRowsOnScreen) {
    struct Case {
        const char* name;
        bool delegateHeights;
    };
    for (const Case tc : {Case{"one height", false}, Case{"heights from the delegate", true}}) {
        SCOPED_TRACE(tc.name);
        Model model(1);
        model[0].assign(100000, "row");
        Scene s(std::move(model));
        if (tc.delegateHeights) {
            // Even rows are 40 high and odd rows 60, so two rows take 100 and the average is 50.
            s.source.rowHeight = [](IndexPath p) { return std::optional<double>(p.row % 2 ? 60 : 40); };
            s.table->reloadData();
            // The scene's first layout used the usual height and asked for cells of its own.
            // Starting again at zero leaves the limit below to the new heights.
            s.source.cellsAsked = 0;
        }
        s.layout();
        EXPECT_LE(s.source.cellsAsked, 12);
        // Above row 99999 lie 50000 even rows and 49999 odd ones: 2000000 + 2999940 = 4999940.
        // That is 50 times 99999 less 10, because the unpaired row is one of the low ones.
        const double last = tc.delegateHeights ? 50.0 * 99999 - 10 : 44.0 * 99999;
        EXPECT_EQ(s.table->rectForRowAtIndexPath({0, 99999}).origin.y, last);
        s.table->scrollToRowAtIndexPath({0, 99999}, TableViewScrollPosition::Bottom, false);
        s.layout();
        EXPECT_EQ(s.table->indexPathsForVisibleRows().back(), (IndexPath{0, 99999}));
        EXPECT_EQ(s.table->indexPathForRowAtPoint({10, last + 1}), (IndexPath{0, 99999}));
        // Twelve for the first screen and twelve for the last. The jump between them must not ask
        // for the rows it passes.
        EXPECT_LE(s.source.cellsAsked, 24);
    }
}

// ---- views the screen adds ----------------------------------------------------------------

TEST(TableViewForeignViews, APanelUnderARowStaysPutWhileTheRowsAroundItMove) {
    Scene s(makeModel({30}));
    // Real animation time is wanted, because the panel has to be checked while the rows are still
    // on their way.
    s.driver.setFinishesAnimationsAtOnce(false);
    TableViewCell* row3 = s.table->cellForRowAtIndexPath({0, 3});
    const Rect panelFrame = s.table->rectForRowAtIndexPath({0, 3});
    auto panel = make<View>(panelFrame);
    s.table->insertSubviewBelowSubview(panel, row3);
    row3->setFrame(panelFrame.offsetBy(200, 0));     // swiped aside, showing the panel
    auto strip = make<View>(Rect{0, -60, 320, 60});  // above row 0
    s.table->addSubview(strip);

    // A row above goes: the rows below it rise, the panel does not.
    s.source.model[0].erase(s.source.model[0].begin() + 1);
    // The row of the panel becomes row 2. The panel is not the table's own view, so it keeps the
    // rectangle at 132 points while the row moves up to 88.
    EXPECT_EQ(s.table->deleteRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::Fade), std::nullopt);
    s.driver.advance(TableView::kRowAnimationDuration / 2);
    EXPECT_EQ(panel->frame(), panelFrame);
    EXPECT_EQ(panel->superview(), s.table.get());
    s.driver.advance(TableView::kRowAnimationDuration);
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 2}), row3);
    // The row was swiped 200 points aside, and that shift is dropped now that its place has
    // changed.
    EXPECT_EQ(row3->frame(), s.table->rectForRowAtIndexPath({0, 2}));
    EXPECT_EQ(panel->frame(), panelFrame);
    // The panel was inserted below this very cell, so the order between the two must survive the
    // delete, or the panel would cover the row.
    EXPECT_EQ(s.indexOf(panel.get()) + 1, s.indexOf(row3)) << "still just under its row";

    // Scrolling brings new cells in at the back and takes none of ours.
    s.scrollTo(300);
    s.scrollTo(0);
    s.table->reloadData();
    s.layout();
    EXPECT_EQ(panel->superview(), s.table.get());
    EXPECT_EQ(strip->superview(), s.table.get());
    EXPECT_EQ(panel->frame(), panelFrame);
    EXPECT_EQ(strip->frame(), (Rect{0, -60, 320, 60}));
    for (auto* c : s.cellSubviews()) {
        // A scroll or a reload adds cells after the strip was added. Put simply on top they would
        // hide it, so they have to go in further back.
        EXPECT_LT(s.indexOf(c), s.indexOf(strip.get())) << "cells stay below what the screen added";
    }
    // Pulled down, the strip above row 0 shows and row 0 stays where it was.
    s.scrollTo(-60);
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 0})->frame().origin.y, 0);
    EXPECT_TRUE(strip->frame().intersects(s.table->bounds()));
}

TEST(TableViewForeignViews, ARowSlidAsideStaysThereThroughLayoutUntilItsPlaceChanges) {
    Scene s(makeModel({30}));
    TableViewCell* row3 = s.table->cellForRowAtIndexPath({0, 3});
    const Rect home = s.table->rectForRowAtIndexPath({0, 3});
    row3->setFrame(home.offsetBy(-200, 0));
    // Adding the panel under it and scrolling a little lay the table out again.
    s.table->insertSubviewBelowSubview(make<View>(home), row3);
    s.layout();
    // Ten points leave row 3 at the same place in the table, so its cell is neither reused nor
    // moved.
    s.scrollTo(10);
    // Layout compares a row's place with the one it had, not the cell's frame with the place.
    // Otherwise a sideways swipe would snap back whenever something else caused a layout.
    EXPECT_EQ(row3->frame(), home.offsetBy(-200, 0));
    // A row above goes: its place changed, so the layout puts it in it.
    s.source.model[0].erase(s.source.model[0].begin());
    s.table->reloadData();
    s.layout();
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 2})->frame(), s.table->rectForRowAtIndexPath({0, 2}));
}

// ---- selection --------------------------------------------------------------------------------

TEST(TableViewSelection, ATapAsksTheDelegateInThePlatformsOrder) {
    struct Case {
        const char* name;
        std::optional<IndexPath> before;
        // An empty function accepts the tapped row; nothing returned means a veto, another path a
        // redirect.
        std::function<std::optional<IndexPath>(IndexPath)> willSelect;
        IndexPath tapped;
        std::optional<IndexPath> after;
        Names calls;
    };
    // The old row is deselected after the delegate has agreed and before the new one is reported.
    // A veto stops everything after the first question, and tapping the selected row again reports
    // it as selected without a deselect.
    const Case cases[] = {
        {"first selection",
         std::nullopt,
         nullptr,
         {0, 2},
         IndexPath{0, 2},
         {"willSelect 0.2", "didSelect 0.2"}},
        {"another row",
         IndexPath{0, 1},
         nullptr,
         {0, 3},
         IndexPath{0, 3},
         {"willSelect 0.3", "didDeselect 0.1", "didSelect 0.3"}},
        {"vetoed",
         IndexPath{0, 1},
         [](IndexPath) { return std::optional<IndexPath>(); },
         {0, 3},
         IndexPath{0, 1},
         {"willSelect 0.3"}},
        {"redirected",
         std::nullopt,
         [](IndexPath) {
             return std::optional<IndexPath>(IndexPath{0, 5});
         },
         {0, 3},
         IndexPath{0, 5},
         {"willSelect 0.3", "didSelect 0.5"}},
        {"the selected row again",
         IndexPath{0, 2},
         nullptr,
         {0, 2},
         IndexPath{0, 2},
         {"willSelect 0.2", "didSelect 0.2"}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s(makeModel({8}));
        s.source.willSelect = tc.willSelect;
        if (tc.before) s.table->selectRowAtIndexPath(tc.before, false, TableViewScrollPosition::None);
        EXPECT_TRUE(s.source.calls.empty()) << "selecting in code asks nothing";
        // The table fills the root and is not scrolled, so a point in its coordinates is the same
        // point in the root's. Tapping the root lets hit testing find the row.
        s.driver.tap(*s.root, s.table->rectForRowAtIndexPath(tc.tapped).center());
        EXPECT_EQ(s.source.calls, tc.calls);
        EXPECT_EQ(s.table->indexPathForSelectedRow(), tc.after);
        for (auto* c : s.table->visibleCells()) {
            // A row other than the chosen one may not stay lit, and the highlight from the touch
            // must be gone by the time the tap is over.
            EXPECT_EQ(c->isSelected(), s.table->indexPathForCell(*c) == tc.after) << c->textLabel().text();
            EXPECT_FALSE(c->isHighlighted());
        }
    }
}

// Rows animate in and out of an update for a moment; a tap in that moment
// belongs to the row that shows there now: the new cell of a reloaded row,
// or the row that slid up into a deleted one's place. The cell on its way
// out takes no tap, so a check mark or selection the user undoes at once
// is undone on the row that stays.
TEST(TableViewSelection, ATapWhileRowsAnimateReachesTheRowThatStays) {
    using A = TableViewRowAnimation;
    struct Case {
        const char* name;
        std::function<std::optional<pellam::Error>(Scene&)> update;
    };
    const Case cases[] = {
        {"a row reloaded, fading",
         [](Scene& s) {
             return s.table->reloadRowsAtIndexPaths({{0, 2}}, A::Fade);
         }},
        {"the rows on screen reloaded, as the list does after a check",
         [](Scene& s) {
             // Reloads all eight rows at once, so there is a leaving cell over or under every new
             // one.
             return s.table->reloadRowsAtIndexPaths(s.table->indexPathsForVisibleRows(), A::Automatic);
         }},
        {"a row reloaded, sliding",
         [](Scene& s) {
             return s.table->reloadRowsAtIndexPaths({{0, 2}}, A::Right);
         }},
        {"the row above deleted",
         [](Scene& s) {
             // Row 2 is then the former row 3, which is still sliding up from 132 to 88 when the
             // tap comes.
             s.source.model[0].erase(s.source.model[0].begin() + 1);
             return s.table->deleteRowsAtIndexPaths({{0, 1}}, A::Fade);
         }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s(makeModel({8}));
        TableViewCell* before = s.table->cellForRowAtIndexPath({0, 2});
        ASSERT_EQ(tc.update(s), std::nullopt);
        // Fetched after the update, as this is the cell that the tap has to reach. The earlier one
        // is kept to say in a failure whether the leaving cell took it.
        TableViewCell* now = s.table->cellForRowAtIndexPath({0, 2});
        ASSERT_NE(now, nullptr);
        s.driver.advance(TableView::kRowAnimationDuration / 3);
        // Guards the point of the test: once the animation is over, a tap would land correctly
        // whatever the table did with cells on their way out.
        ASSERT_FALSE(now->layer().animationKeys().empty()) << "still animating";

        View* hit = s.driver.tap(*s.root, s.table->rectForRowAtIndexPath({0, 2}).center());
        // The tap lands on the deepest view, such as a label, so the walk goes up to the cell
        // around it, or to null when the hit was outside the rows.
        View* cell = hit;
        while (cell && !dynamic_cast<TableViewCell*>(cell)) cell = cell->superview();
        EXPECT_EQ(cell, now) << (cell == before ? "the leaving cell took it" : "no row took it");
        EXPECT_EQ(s.source.calls, (Names{"willSelect 0.2", "didSelect 0.2"}));
        s.driver.advance(1);
        EXPECT_EQ(s.table->indexPathForSelectedRow(), (IndexPath{0, 2}));
        EXPECT_TRUE(s.table->cellForRowAtIndexPath({0, 2})->isSelected());
        EXPECT_EQ(s.cellSubviews().size(), s.table->visibleCells().size()) << "the leaving cells went";
    }
}

TEST(TableViewSelection, ARowReloadedUnderTheFingerChoosesNothing) {
    // The list loads again while a finger rests on a row (a sync's answer
    // lands): the row's cell is reused for another row, which must not get
    // the tap, whether the row had heard of the finger yet or not.
    for (const double held : {0.0, ScrollView::kContentTouchDelay + 0.05}) {
        SCOPED_TRACE(held == 0 ? "before the row heard of the finger" : "while the row is lit");
        Scene s(makeModel({8}));
        auto* cell = s.table->cellForRowAtIndexPath({0, 2});
        const Point at = s.table->rectForRowAtIndexPath({0, 2}).center();
        s.driver.touchDown(*s.root, at);
        if (held > 0) s.driver.advance(held);
        // A new first row pushes the others down by one, so the cell under the finger is likely to
        // show another row after the reload. The two assertions below make sure that it does.
        s.source.model[0].insert(s.source.model[0].begin(), "new");
        s.table->reloadData();
        s.layout();
        ASSERT_NE(s.table->indexPathForCell(*cell), std::nullopt) << "the cell was not reused";
        ASSERT_NE(s.table->indexPathForCell(*cell), (IndexPath{0, 2})) << "the cell shows the same row";
        s.driver.touchUp(*s.root, at);
        s.driver.advance(1);
        // Neither question nor report may reach the delegate: the row under the finger is no
        // longer the one that was touched.
        EXPECT_EQ(s.source.calls, Names{}) << "the tap reached another row";
        EXPECT_EQ(s.table->indexPathForSelectedRow(), std::nullopt);
        EXPECT_FALSE(cell->isHighlighted());
        // The next tap is the user's own, and goes where it lands.
        s.driver.tap(*s.root, at);
        s.driver.advance(1);
        EXPECT_EQ(s.source.calls, (Names{"willSelect 0.2", "didSelect 0.2"}));
    }
}

TEST(TableViewSelection, AFingerHighlightsTheRowUntilItLiftsOrScrolls) {
    Scene s(makeModel({40}));
    auto* cell = s.table->cellForRowAtIndexPath({0, 2});
    const Point at = s.table->rectForRowAtIndexPath({0, 2}).center();
    s.driver.touchDown(*s.root, at);
    // The scroll view waits this delay before a row hears of the touch, in case it turns into a
    // scroll. The small extra puts the check just after it.
    s.driver.advance(ScrollView::kContentTouchDelay + 0.05);
    EXPECT_TRUE(cell->isHighlighted());
    EXPECT_EQ(s.table->indexPathForSelectedRow(), std::nullopt);
    // The finger starts to scroll: the row neither stays lit nor gets chosen.
    s.driver.touchMove(*s.root, at + Point{0, -30});
    s.driver.touchMove(*s.root, at + Point{0, -60});
    s.driver.touchUp(*s.root, at + Point{0, -60});
    s.driver.advance(1);
    EXPECT_FALSE(cell->isHighlighted());
    EXPECT_EQ(s.table->indexPathForSelectedRow(), std::nullopt);
    EXPECT_EQ(s.source.calls, Names{});
}

TEST(TableViewSelection, DeselectingAnimatedTellsTheCellSo) {
    Scene s(makeModel({5}));
    s.table->selectRowAtIndexPath(IndexPath{0, 0}, false, TableViewScrollPosition::None);
    auto* cell = static_cast<CountingCell*>(s.table->cellForRowAtIndexPath({0, 0}));
    s.table->deselectRowAtIndexPath({0, 0}, true);
    // Two entries exactly: the cell was not told of its state when it was made, and the selection
    // in code is passed on without animation.
    EXPECT_EQ(cell->selections, (Names{"selected", "deselected animated"}));
    EXPECT_EQ(s.table->indexPathForSelectedRow(), std::nullopt);
    // The label's highlight may fade with the deselection, so it is checked once the animation has
    // had time to end.
    s.driver.advance(1);
    EXPECT_FALSE(cell->textLabel().isHighlighted());
}

// ---- geometry -------------------------------------------------------------------------------------

// Two sections with 22-point title headers and rows of 30, 40 and 50 points.
struct Geometry : Scene {
    Geometry() : Scene(makeModel({10, 30}), 300) {
        source.headerTitles = {"A", "B"};
        // Heights repeat 30, 40, 50, so three rows take 120 points.
        source.rowHeight = [](IndexPath p) { return std::optional<double>(30 + 10 * (p.row % 3)); };
        table->reloadData();
        layout();
    }
    // Row tops by adding heights up by hand.
    static double top(IndexPath p) {
        double y = 22;
        if (p.section == 1) y += 10 * 40 - 10 + 22;  // 3 × (30+40+50) + 30, then B's header
        // Adds up the rows above. Row 0 of the second section starts at 22 + 390 + 22 = 434, and
        // row 2 at 434 + 30 + 40 = 504.
        for (int r = 0; r < p.row; ++r) y += 30 + 10 * (r % 3);
        return y;
    }
};

TEST(TableViewGeometry, RowsAndPointsFindEachOther) {
    Geometry g;
    struct Case {
        const char* name;
        Point point;
        std::optional<IndexPath> row;
    };
    // A row owns its top edge but not its bottom one: row 0 runs from 22 up to 52, and 52 itself
    // belongs to row 1. Headers, the space past the last row and points beside the table belong to
    // no row.
    const Case cases[] = {
        {"in the first header", {5, 10}, std::nullopt},
        {"first row's top edge", {5, 22}, IndexPath{0, 0}},
        {"first row's last point", {5, 51.9}, IndexPath{0, 0}},
        {"second row's top edge", {5, 52}, IndexPath{0, 1}},
        {"in the second header", {5, Geometry::top({1, 0}) - 1}, std::nullopt},
        {"second section's row 7", {300, Geometry::top({1, 7}) + 5}, IndexPath{1, 7}},
        {"last row's last point", {5, Geometry::top({1, 29}) + 49.9}, IndexPath{1, 29}},
        {"past the end", {5, Geometry::top({1, 29}) + 50}, std::nullopt},
        {"left of the table", {-1, 30}, std::nullopt},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(g.table->indexPathForRowAtPoint(tc.point), tc.row);
    }
    for (IndexPath p : {IndexPath{0, 0}, IndexPath{0, 9}, IndexPath{1, 0}, IndexPath{1, 29}}) {
        SCOPED_TRACE(pathName(p));
        EXPECT_EQ(g.table->rectForRowAtIndexPath(p),
                  (Rect{0, Geometry::top(p), 320, 30.0 + 10 * (p.row % 3)}));
    }
    // The last row starts at 1584 and is 50 high, so the content ends at 1634 with nothing added
    // below.
    EXPECT_EQ(g.table->contentSize().height, Geometry::top({1, 29}) + 30 + 10 * (29 % 3));
}

// The rows on screen are the rows in the bounds at the offset now: a caller
// that moves the table and asks at once (to select, to page in more) gets
// where the table is, not where it was at its last layout.
TEST(TableViewGeometry, TheVisibleRowsFollowTheOffsetAtOnce) {
    struct Case {
        const char* name;
        std::function<void(TableView&)> move;
    };
    const Case cases[] = {
        {"an offset set in code",
         [](TableView& t) {
             t.setContentOffset({0, 20 * 44 + 10});
         }},
        {"a row scrolled to the top",
         [](TableView& t) {
             t.scrollToRowAtIndexPath({0, 50}, TableViewScrollPosition::Top, false);
         }},
        {"a reload", [](TableView& t) { t.reloadData(); }},
        {"a reload after a scroll",
         [](TableView& t) {
             t.setContentOffset({0, 300});
             t.reloadData();
         }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s(makeModel({100}));
        // Nothing lays the table out between this move and the question below, so the answer
        // cannot come from the rows of the last layout.
        tc.move(*s.table);
        // Rows of 44 points in the 480 points from the offset down.
        const double top = s.table->contentOffset().y;
        std::vector<IndexPath> expected;
        for (int r = 0; r < 100; ++r) {
            // For the first case the offset is 890 and the lower edge 1370. Row 20 ends at 924 and
            // row 31 starts at 1364, so rows 20 to 31 are expected.
            if (r * 44 < top + 480 && (r + 1) * 44 > top) expected.push_back({0, r});
        }
        EXPECT_EQ(s.table->indexPathsForVisibleRows(), expected);
        s.layout();
        EXPECT_EQ(s.table->indexPathsForVisibleRows(), expected) << "and the same once laid out";
        EXPECT_EQ(s.shown(), s.expected());
    }
}

TEST(TableViewGeometry, ScrollToRowPutsItWhereAsked) {
    struct Case {
        const char* name;
        double from;
        IndexPath row;
        TableViewScrollPosition position;
        double offset;
    };
    using P = TableViewScrollPosition;
    // Five full rounds of 120 below the section's first row: 434 + 600 = 1034.
    const double r15 = Geometry::top({1, 15});  // 30 points high
    // The furthest the table can scroll: a content height of 1634 less the 300 points on screen
    // gives 1334.
    const double end = Geometry::top({1, 29}) + 50 - 300;
    // At the top a row has to clear the floating header, hence 1034 - 22 = 1012; at the bottom its
    // lower edge meets the table's, 1064 - 300 = 764. None moves as little as it can: to the
    // bottom edge from above, to the header from below, and nowhere at offset 934, where the row
    // already shows. The last two cases ask for offsets past the ends and are held at 1334 and 0.
    const Case cases[] = {
        {"top, under the floating header", 0, {1, 15}, P::Top, r15 - 22},
        {"bottom", 0, {1, 15}, P::Bottom, r15 + 30 - 300},
        {"middle", 0, {1, 15}, P::Middle, r15 + 15 - 150},
        {"none, from above: as little as shows it", 0, {1, 15}, P::None, r15 + 30 - 300},
        {"none, from below: under the header", 1200, {1, 15}, P::None, r15 - 22},
        {"none, already shown", r15 - 100, {1, 15}, P::None, r15 - 100},
        {"top of a last row stops at the end", 0, {1, 29}, P::Top, end},
        {"bottom of the first row stops at the start", 500, {0, 0}, P::Bottom, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Geometry g;
        g.scrollTo(tc.from);
        g.table->scrollToRowAtIndexPath(tc.row, tc.position, false);
        EXPECT_DOUBLE_EQ(g.table->contentOffset().y, tc.offset);
        g.layout();
        EXPECT_NE(g.table->cellForRowAtIndexPath(tc.row), nullptr);
    }
}

TEST(TableViewGeometry, APlainHeaderFloatsUntilTheNextSectionPushesIt) {
    Geometry g;
    // The second header starts at 434 - 22 = 412, right where the first section's rows end.
    const double bTop = Geometry::top({1, 0}) - 22;
    struct Case {
        double offset;
        double headerA;  // -1: not shown
    };
    // At 100 the first header sits at the top of the view. At 402 the next header is 10 points
    // down, so the first is pushed to 390 and ends at 412, touching it. At 417 its section is out
    // of sight and it is gone.
    for (const Case tc : {Case{0, 0}, Case{100, 100}, Case{bTop - 10, bTop - 22}, Case{bTop + 5, -1}}) {
        SCOPED_TRACE(tc.offset);
        g.scrollTo(tc.offset);
        View* header = g.table->headerViewForSection(0);
        if (tc.headerA < 0) {
            EXPECT_EQ(header, nullptr);
            continue;
        }
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->frame(), (Rect{0, tc.headerA, 320, 22}));
        for (auto* c : g.cellSubviews()) EXPECT_LT(g.indexOf(c), g.indexOf(header)) << "over the rows";
    }
}

// Headers that do not float scroll with their rows, and go once the
// section's top has left the view.
TEST(TableViewGeometry, AHeaderThatDoesNotFloatScrollsWithItsSection) {
    Geometry g;
    g.table->setSectionHeadersFloat(false);
    const double bTop = Geometry::top({1, 0}) - 22;
    for (const double offset : {0.0, 10.0, 100.0, bTop - 10}) {
        SCOPED_TRACE(offset);
        g.scrollTo(offset);
        View* header = g.table->headerViewForSection(0);
        // The header covers 0 to 22, so from offset 22 on none of it is visible. At 10 part of it
        // is, and its frame must still start at 0.
        if (offset >= 22) {
            EXPECT_EQ(header, nullptr) << "scrolled out of sight";
            continue;
        }
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->frame(), (Rect{0, 0, 320, 22}));
    }
    // The loop ends at offset 402, where the 300 visible points include the second header at its
    // own place, 412.
    View* next = g.table->headerViewForSection(1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->frame().minY(), bTop);
}

// A grouped table's title strip keeps its usual height for a title on one
// line and grows for one that wraps, so a long explanation on a phone shows
// whole instead of ending in an ellipsis.
TEST(TableViewGeometry, AGroupedTitleThatWrapsGetsTheHeightItNeeds) {
    Scene s(makeModel({1, 1}), 480, TableViewStyle::Grouped);
    s.source.headerTitles = {"Short",
                             "Turn notifications on or off for this app in the settings of your system, "
                             "where every app has its own"};
    s.table->reloadData();
    s.layout();
    EXPECT_EQ(s.table->rectForHeaderInSection(0).size.height,
              TableView::kGroupedTitleHeight + TableView::kGroupedSectionSpacing);
    const Rect wrapped = s.table->rectForHeaderInSection(1);
    EXPECT_GT(wrapped.size.height, TableView::kGroupedTitleHeight);
    View* header = s.table->headerViewForSection(1);
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(header->subviews().size(), 1u);
    const View& label = *header->subviews().front();
    // Asks the label what its text needs at the width it was given. The strip is tall enough if
    // the label's own height covers that.
    const Size needed = label.sizeThatFits({label.frame().size.width, 0});
    EXPECT_LE(needed.height, label.frame().size.height);
    // Makes sure that the title really wraps with the font in use; on a single line the test would
    // prove nothing.
    EXPECT_GT(needed.height, TableView::kGroupedTitleHeight / 2) << "the title fits on one line";
}

// A turn changes the table's width alone; a grouped title measured for the
// old width would keep a strip too tall (or too short, cutting it off) and
// push the rows below by as much until something reloads the table.
TEST(TableViewGeometry, AGroupedTitleFollowsTheWidthWithoutAReload) {
    const std::string title = "Messages you star show here, in every folder";
    const double oneLine = TextMeasurer::current().widthOfLine(title, Font::boldSystemFontOfSize(17));
    // The header label's width: the group less 10 points a side, the group
    // 10 points in from each side on a phone and 45 on a wide table.
    ASSERT_GT(oneLine, 320 - 2 * 10 - 20) << "wraps upright";
    ASSERT_LT(oneLine, 568 - 2 * 45 - 20) << "one line sideways";

    Scene s(makeModel({2, 3}), 300, TableViewStyle::Grouped);
    s.source.headerTitles = {"Short", title};
    s.table->reloadData();
    s.layout();
    // Remembered so that the end can show that the turns changed heights without asking for any
    // cell again.
    const int asked = s.source.cellsAsked;
    const double wrapped = s.table->rectForHeaderInSection(1).size.height;
    ASSERT_GT(wrapped, TableView::kGroupedTitleHeight);

    struct Step {
        double width;
        double header;
    };
    // Out to the wide table and back. The way back shows that the taller strip returns, not just
    // that a tall one can shrink.
    for (const Step& step : {Step{568, TableView::kGroupedTitleHeight}, Step{320, wrapped}}) {
        SCOPED_TRACE(step.width);
        s.table->setFrame({0, 0, step.width, 300});
        s.layout();
        const Rect header = s.table->rectForHeaderInSection(1);
        EXPECT_EQ(header.size.height, step.header);
        const Rect firstRow = s.table->rectForRowAtIndexPath({1, 0});
        // A header height that changed alone would leave a gap above the rows or cover them, so
        // the rows, the content height and the live views are checked with it.
        EXPECT_EQ(firstRow.minY(), header.maxY()) << "the rows follow the title";
        EXPECT_EQ(s.table->contentSize().height, s.table->rectForSection(1).maxY());
        View* shown = s.table->headerViewForSection(1);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->frame().size.height, step.header);
        TableViewCell* cell = s.table->cellForRowAtIndexPath({1, 0});
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->frame(), firstRow);
    }
    EXPECT_EQ(s.source.cellsAsked, asked) << "a turn asks for no cells again";
}

TEST(TableViewGeometry, ATouchOnTheSectionIndexGoesToItsSection) {
    Scene s(makeModel({20, 20, 20, 20}));
    s.source.headerTitles = {"A", "B", "C", "D"};
    s.source.indexTitles = {"A", "B", "C", "D"};
    s.table->reloadData();
    s.layout();
    View* strip = s.table->sectionIndexView();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->frame().maxX(), 320);
    // Titles are 16 points apart, centred in the strip.
    const double firstTitle = strip->frame().midY() - 2 * 16 + 8;
    // Two titles below the first is the one for section 2. The tap uses the root's coordinates,
    // where the strip is still at its unscrolled place.
    s.driver.tap(*s.root, {312, firstTitle + 2 * 16});
    EXPECT_EQ(s.table->contentOffset().y, s.table->rectForSection(2).origin.y);
    // A finger running down the strip picks sections; it does not scroll.
    const double y = s.table->contentOffset().y;
    // This drag is given in the table's own coordinates, which have moved with the offset, so y is
    // added to stay on the strip. It goes from the first title to the second and must end at
    // section 1.
    s.driver.pan(*s.table, {312, y + firstTitle}, {312, y + firstTitle + 16}, 0.2);
    EXPECT_EQ(s.table->contentOffset().y, s.table->rectForSection(1).origin.y);
    // A drag taken as a scroll would leave the table coasting after the lift.
    EXPECT_FALSE(s.table->isDecelerating());
}

TEST(TableViewGeometry, RowsAndASearchBarHeadingThemKeepClearOfTheSectionIndex) {
    Scene s(makeModel({3, 3}));
    s.source.headerTitles = {"A", "B"};
    auto bar = make<SearchBar>(Rect{0, 0, 320, SearchBar::kBarHeight});
    s.table->setTableHeaderView(bar);
    for (const bool index : {true, false}) {
        SCOPED_TRACE(index ? "with the index" : "without");
        // The second pass takes the index away again, so the space reserved for it has to be given
        // back after the reload.
        s.source.indexTitles = index ? std::vector<std::string>{"A", "B"} : std::vector<std::string>{};
        s.table->reloadData();
        s.layout();
        TableViewCell* cell = s.table->cellForRowAtIndexPath({1, 2});
        ASSERT_NE(cell, nullptr);
        auto mark = make<View>(Rect{0, 0, 24, 24});
        // An accessory of known width shows where the row's content has to stop, as it sits at the
        // right end of the cell.
        cell->setAccessoryView(mark);
        cell->layoutIfNeeded();
        const double right = index ? 320 - TableView::kIndexStripWidth : 320;
        // The accessory keeps its margin from the index as from the row's end.
        EXPECT_EQ(mark->frame().maxX(), right - 10) << "the accessory is under the index";
        EXPECT_EQ(cell->contentView().frame().maxX(), mark->frame().minX());
        EXPECT_EQ(cell->frame().size.width, 320) << "the row itself still spans the table";
        cell->setAccessoryView(nullptr);
        // The search bar above the rows leaves the index its column: its
        // field ends before the index, and so does its cancel button.
        EXPECT_EQ(bar->frame().size.width, right);
        bar->layoutIfNeeded();
        EXPECT_LE(bar->searchField().frame().maxX(), right - 6) << "the field runs under the index";
        // Together with the line above this holds the field's right end to a range of 4 points, so
        // it neither runs under the index nor gives away more width than it must.
        EXPECT_GE(bar->searchField().frame().maxX(), right - 10) << "the field stops short of its room";
        // The button is looked for among the bar's subviews after a new layout and put away again,
        // so that the next pass measures the field at full width.
        bar->setShowsCancelButton(true);
        bar->layoutIfNeeded();
        for (const auto& view : bar->subviews())
            if (dynamic_cast<Button*>(view.get()))
                EXPECT_LE(view->frame().maxX(), right) << "the cancel button is under the index";
        bar->setShowsCancelButton(false);
    }
}

TEST(TableViewGeometry, HeaderAndFooterViewsFrameTheRowsAndTheBackgroundStaysPut) {
    Scene s(makeModel({20}));
    auto header = make<View>(Rect{0, 0, 100, 90});
    auto footer = make<View>(Rect{0, 0, 100, 30});
    auto background = make<View>();
    s.table->setTableHeaderView(header);
    s.table->setTableFooterView(footer);
    s.table->setBackgroundView(background);
    s.layout();
    // The table stretches the view to its own width but keeps the height it came with.
    EXPECT_EQ(header->frame(), (Rect{0, 0, 320, 90}));
    EXPECT_EQ(s.table->rectForRowAtIndexPath({0, 0}).origin.y, 90);
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 0})->frame().origin.y, 90);
    // 90 for the header, 880 for twenty rows and 30 for the footer make 1000 points.
    EXPECT_EQ(s.table->contentSize().height, 90 + 20 * 44 + 30);
    EXPECT_EQ(s.table->indexPathForRowAtPoint({10, 50}), std::nullopt) << "the header is no row";
    s.scrollTo(s.table->contentSize().height - 480);
    EXPECT_EQ(footer->frame(), (Rect{0, 90 + 20 * 44, 320, 30}));
    // The bounds move with the offset, now 520, so a background equal to them stands still on
    // screen. Index 0 keeps it behind the rows.
    EXPECT_EQ(background->frame(), s.table->bounds());
    EXPECT_EQ(s.indexOf(background.get()), 0);
    for (auto* c : s.cellSubviews()) EXPECT_LT(s.indexOf(c), s.indexOf(footer.get()));
}

// ---- editing --------------------------------------------------------------------------------------

TEST(TableViewEditing, DeletingARowTakesTheControlThenTheConfirmation) {
    Scene s(makeModel({6}));
    s.driver.setFinishesAnimationsAtOnce(true);
    s.source.notEditable = {{0, 0}};
    // The table reports the confirmed delete but leaves the model to its owner: the handler
    // removes the row first and then tells the table, as in the batches above.
    s.source.commit = [&](TableView& table, TableViewCellEditingStyle style, IndexPath p) {
        ASSERT_EQ(style, TableViewCellEditingStyle::Delete);
        s.source.model[0].erase(s.source.model[0].begin() + p.row);
        EXPECT_EQ(table.deleteRowsAtIndexPaths({p}, TableViewRowAnimation::Fade), std::nullopt);
    };
    s.table->setEditing(true, false);
    s.driver.drain();
    EXPECT_EQ(s.table->cellForRowAtIndexPath({0, 0})->editingControl(), nullptr) << "cannot be edited";
    TableViewCell* row2 = s.table->cellForRowAtIndexPath({0, 2});
    ASSERT_NE(row2->editingControl(), nullptr);

    // The control on the left merely opens the confirmation. The model is touched when the button
    // in the row is tapped as well.
    s.driver.tap(*row2->editingControl());
    EXPECT_TRUE(row2->showingDeleteConfirmation());
    EXPECT_EQ(s.table->indexPathShowingDeleteConfirmation(), (IndexPath{0, 2}));
    EXPECT_EQ(s.source.calls, Names{}) << "nothing deleted, nothing selected yet";

    // A tap on another row only puts the button away.
    s.driver.tap(*s.table->cellForRowAtIndexPath({0, 4}));
    EXPECT_FALSE(row2->showingDeleteConfirmation());
    EXPECT_EQ(s.source.calls, Names{});

    s.driver.tap(*row2->editingControl());
    ASSERT_NE(row2->deleteConfirmationButton(), nullptr);
    s.driver.tap(*row2->deleteConfirmationButton());
    EXPECT_EQ(s.source.calls, (Names{"commit 0.2"}));
    s.driver.drain();
    s.layout();
    EXPECT_EQ(s.shown(), s.expected());
    // The row that was asking is gone. Left in place, the path would make the row that moved up to
    // 0.2 look as if it were waiting for confirmation.
    EXPECT_EQ(s.table->indexPathShowingDeleteConfirmation(), std::nullopt);

    s.table->setEditing(false, false);
    for (auto* c : s.table->visibleCells()) EXPECT_EQ(c->editingControl(), nullptr);
}

TEST(TableViewCells, TheAccessoryButtonIsItsOwnTapNotTheRows) {
    struct WithButton : Source {
        TableViewCellPtr cellForRowAtIndexPath(TableView& table, IndexPath p) override {
            // Takes the cell from the base source, so counts and texts work as elsewhere, and sets
            // the accessory on reused cells too.
            auto cell = Source::cellForRowAtIndexPath(table, p);
            cell->setAccessoryType(TableViewCellAccessoryType::DetailDisclosureButton);
            return cell;
        }
    };
    TestDriver driver;
    WithButton source;
    source.model = makeModel({3});
    auto root = make<View>(Rect{0, 0, 320, 480});
    auto table = make<TableView>(Rect{0, 0, 320, 480});
    table->setDataSource(&source);
    table->setDelegate(&source);
    root->addSubview(table);
    table->layoutIfNeeded();
    TableViewCell* cell = table->cellForRowAtIndexPath({0, 1});
    driver.drain();
    View* button = cell->shownAccessory();
    ASSERT_NE(button, nullptr);
    EXPECT_LE(cell->contentView().frame().maxX(), button->frame().minX()) << "content leaves it room";
    driver.tap(*button);
    // The exact list matters: a tap that also went through to the row would add a willSelect entry
    // after the accessory's or in place of it.
    EXPECT_EQ(source.calls, (Names{"accessory 0.1"}));
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
}

}  // namespace
