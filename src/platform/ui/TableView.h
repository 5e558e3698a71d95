// The table: a scroll view of rows in sections, filled by a data source and
// steered by a delegate.
//
// Rows are laid out lazily. The table keeps each section's row count and,
// when the delegate gives row heights, the rows' running totals (a prefix
// sum), so a row's place is a lookup and a row at a point a binary search;
// a table of one uniform height keeps no per-row state at all. Only the rows
// in the visible bounds have cells: scrolling hands the cells of rows that
// left to the rows that came in, through the reuse queues (at rest, at most
// one spare cell per identifier stays queued).
//
// Stacking order inside the table, back to front: the background view
// (pinned to the visible bounds); the cells, each new one entering at the
// back of them; section headers and footers and the table's header and
// footer views, in front of every cell; the section index strip. Anything
// the screen adds with addSubview goes in front of all that, and a view the
// screen inserts between cells (a panel under a row, a pull-to-refresh strip
// above row 0) stays where it was put: the table never moves, re-stacks or
// removes a view it did not add, so it stays put while the cells around it
// move or scroll.
//
// Updates: insert, delete, move and reload rows and sections, batched
// between beginUpdates and endUpdates. Deletions and reloads name rows as
// they were before the batch, insertions and move destinations as they are
// after it. At the end the table checks the data source's new counts
// against the batch; a mismatch (or an index path out of range, or a row
// named twice) is logged and returned as an error, and the table reloads
// from the data source so it shows what the data source holds.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Types.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

namespace pellam::ui {

class TableView;

// The platform's values.
enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };

inline constexpr const char* kTableViewErrorDomain = "TableView";
enum TableViewErrorCode : long {
    // The data source's counts after a batch do not match the batch.
    TableViewErrorInconsistentUpdate = 1,
    // A batch names an index path or section that does not exist, or one
    // twice.
    TableViewErrorInvalidUpdate = 2,
};

class TableViewDataSource {
  public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    virtual TableViewCellPtr cellForRowAtIndexPath(TableView&, IndexPath indexPath) = 0;
    virtual std::optional<std::string> titleForHeaderInSection(TableView&, int) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooterInSection(TableView&, int) { return std::nullopt; }
    // The strip at the right edge; none when empty.
    virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
    // The section a touch on an index title goes to.
    virtual int sectionForSectionIndexTitle(TableView&, const std::string& /*title*/, int index) {
        return index;
    }
    virtual bool canEditRowAtIndexPath(TableView&, IndexPath) { return true; }
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, IndexPath) {}
};

class TableViewDelegate : public ScrollViewDelegate {
  public:
    // No answer: the table's rowHeight (and the section heights of its
    // style). A delegate answers row heights for every row or for none: the
    // table asks the first row to know which.
    virtual std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<double> heightForHeaderInSection(TableView&, int) { return std::nullopt; }
    virtual std::optional<double> heightForFooterInSection(TableView&, int) { return std::nullopt; }
    virtual ViewPtr viewForHeaderInSection(TableView&, int) { return nullptr; }
    virtual ViewPtr viewForFooterInSection(TableView&, int) { return nullptr; }
    // The row to select instead, or none to select nothing.
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
        return indexPath;
    }
    virtual void didSelectRowAtIndexPath(TableView&, IndexPath) {}
    virtual void didDeselectRowAtIndexPath(TableView&, IndexPath) {}
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, IndexPath) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView&, IndexPath) {}
};

class TableView : public ScrollView {
  public:
    static constexpr double kPlainSectionHeaderHeight = 22;
    static constexpr double kGroupedSectionSpacing = 10;
    static constexpr double kGroupedTitleHeight = 36;
    static constexpr double kIndexStripWidth = 20;
    // How long row and selection animations take.
    static constexpr double kRowAnimationDuration = 0.3;
    static Color defaultSeparatorColor();

    explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;

    std::string className() const override;
    TableViewStyle style() const { return style_; }

    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TableViewDataSource* dataSource);
    TableViewDelegate* delegate() const { return tableDelegate_; }
    // Also the scroll view's delegate.
    void setDelegate(TableViewDelegate* delegate);

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    // A plain table's section headers stay at its top while their rows pass
    // under them, as the platform's do; switched off, they scroll with
    // their rows (a drawer whose end shows a header over nothing otherwise).
    bool sectionHeadersFloat() const { return sectionHeadersFloat_; }
    void setSectionHeadersFloat(bool floats);
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double height);
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double height);

    // ---- cells ----------------------------------------------------------------------
    using CellFactory = std::function<TableViewCellPtr(const std::string& identifier)>;
    // What dequeue makes when the queue of the identifier is empty.
    void registerCellForReuseIdentifier(const std::string& identifier, CellFactory factory);
    // A queued cell of the identifier (prepareForReuse called), or a new
    // one from the registered factory, or null when neither exists.
    TableViewCellPtr dequeueReusableCellWithIdentifier(const std::string& identifier);
    // The shown cell of a row; null when the row is not on screen.
    TableViewCell* cellForRowAtIndexPath(IndexPath indexPath) const;
    std::vector<TableViewCell*> visibleCells() const;
    // The rows in the bounds at the offset now, whether or not a layout has
    // made their cells yet.
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    // How many cells wait in the reuse queues (for tests and the bench).
    std::size_t queuedCellCount() const;

    // ---- geometry ---------------------------------------------------------------------
    int numberOfSections();
    int numberOfRowsInSection(int section);
    // In the table's content coordinates (its bounds).
    Rect rectForRowAtIndexPath(IndexPath indexPath);
    Rect rectForSection(int section);
    Rect rectForHeaderInSection(int section);
    Rect rectForFooterInSection(int section);
    std::optional<IndexPath> indexPathForRowAtPoint(Point point);
    std::vector<IndexPath> indexPathsForRowsInRect(const Rect& rect);
    void scrollToRowAtIndexPath(IndexPath indexPath, TableViewScrollPosition position, bool animated);

    // ---- data -------------------------------------------------------------------------
    // Asks the data source for everything again; ends the selection.
    void reloadData();
    void beginUpdates();
    // Applies the batch when the outermost begin ends; the error when the
    // batch and the data source disagree (the table then shows the data
    // source's rows all the same).
    std::optional<Error> endUpdates();
    // Outside a batch each is a batch of its own and answers its error.
    std::optional<Error> insertSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    std::optional<Error> deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    std::optional<Error> reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    std::optional<Error> moveSection(int section, int newSection);
    std::optional<Error> insertRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                                                TableViewRowAnimation animation);
    std::optional<Error> deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                                                TableViewRowAnimation animation);
    std::optional<Error> reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                                                TableViewRowAnimation animation);
    std::optional<Error> moveRowAtIndexPath(IndexPath from, IndexPath to);

    // ---- selection ---------------------------------------------------------------------
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool on) { allowsSelection_ = on; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool on) { allowsSelectionDuringEditing_ = on; }
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    // Neither asks the delegate, as on the platform. Position None does not
    // scroll.
    void selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated,
                              TableViewScrollPosition position);
    void deselectRowAtIndexPath(IndexPath indexPath, bool animated);

    // ---- editing -----------------------------------------------------------------------
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated);
    // The row whose delete button shows, if any.
    std::optional<IndexPath> indexPathShowingDeleteConfirmation() const;

    // ---- decoration ---------------------------------------------------------------------
    const ViewPtr& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(ViewPtr view);
    const ViewPtr& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(ViewPtr view);
    // Fills the visible bounds behind everything and stays put as the
    // table scrolls.
    const ViewPtr& backgroundView() const { return backgroundView_; }
    void setBackgroundView(ViewPtr view);
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style);
    Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(Color color);
    // Only the left and right insets count.
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(const EdgeInsets& inset);
    // The header or footer view shown for a section now (made from the
    // delegate's view or the data source's title), null when none shows.
    View* headerViewForSection(int section) const;
    View* footerViewForSection(int section) const;
    // The strip of section index titles; null when the data source gives
    // none, or while it is hidden.
    View* sectionIndexView() const;
    // Hides the strip (a search over the table puts its own results, with
    // their own index, in front of the rows) and gives a search bar heading
    // the rows its whole width; the titles come back when it is shown again.
    void setSectionIndexHidden(bool hidden);
    bool isSectionIndexHidden() const { return sectionIndexHidden_; }
    // A line shown near the top of the rows' area while the table has no
    // row at all (a search's results say "No Results"); empty: none.
    void setEmptyText(std::string text);
    const std::string& emptyText() const { return emptyText_; }
    // The line while it shows, else null.
    View* emptyTextView() const;

    void layoutSubviews() override;
    void dumpProperties(nlohmann::json& entry) const override;

  private:
    friend class TableViewCell;
    class IndexStrip;
    class PanFilter;

    struct Section {
        int rows = 0;
        double header = 0;
        double footer = 0;
        double top = 0;  // where its header starts
        // Each row's end below the first row's top; empty for a section of
        // uniform rows.
        std::vector<double> rowEnds;
        double rowsTop() const { return top + header; }
        double rowsHeight(double uniform) const { return rowEnds.empty() ? rows * uniform : rowEnds.back(); }
        double bottom(double uniform) const { return rowsTop() + rowsHeight(uniform) + footer; }
    };
    struct Layout {
        std::vector<Section> sections;
        bool perRowHeights = false;
        double headerHeight = 0;  // the table header view's
        double contentHeight = 0;
        double width = 0;  // the table's when measured: titles wrap in it
    };
    struct Batch {
        struct RowOp {
            IndexPath path;
            TableViewRowAnimation animation;
        };
        struct SectionOp {
            int section;
            TableViewRowAnimation animation;
        };
        std::vector<SectionOp> insertSections, deleteSections, reloadSections;
        std::vector<std::pair<int, int>> moveSections;
        std::vector<RowOp> insertRows, deleteRows, reloadRows;
        std::vector<std::pair<IndexPath, IndexPath>> moveRows;
        bool empty() const;
    };
    // Where each row after a batch came from.
    struct Origin {
        std::optional<IndexPath> from;  // none: new or reloaded
    };

    // From cells and their controls.
    void touchBeganInCell(TableViewCell& cell);
    void tapEndedInCell(TableViewCell& cell);
    void accessoryTappedInCell(TableViewCell& cell);
    void editingControlTappedInCell(TableViewCell& cell);
    void deleteConfirmedInCell(TableViewCell& cell);
    // From the index strip.
    void indexTouched(int index);

    void ensureLoaded();
    // Asks the data source for the row counts, or takes `rowCounts` (one a
    // section) when given; the heights are measured either way.
    Layout buildLayout(const std::vector<int>* rowCounts = nullptr);
    // The heights again for the table's width now, with the rows it has.
    void remeasure();
    double rowHeightFor(IndexPath path);
    void updateContentSize();
    Rect rowRect(const Layout& layout, IndexPath path) const;
    double rowTop(const Section& s, int row) const;
    std::optional<IndexPath> rowAtY(double y) const;
    bool validPath(IndexPath path) const;

    void tile();
    void tileRows(const Rect& visible);
    void tileSectionViews(const Rect& visible);
    void tileEmptyText(const Rect& visible);
    void layoutTableHeaderAndFooter();
    void placeInCellBand(const TableViewCellPtr& cell);
    void placeAboveCells(const ViewPtr& view);
    TableViewCellPtr makeCell(IndexPath path);
    void configureCell(TableViewCell& cell, IndexPath path);
    void recycle(const TableViewCellPtr& cell);
    void trimQueues();
    void dropSectionViews();
    ViewPtr makeSectionView(int section, bool header, const Rect& rect);
    void rebuildIndexStrip();

    std::optional<Error> runBatch(const std::function<void()>& add);
    std::optional<Error> apply(Batch batch);
    std::optional<Error> mapBatch(const Batch& batch, std::vector<std::vector<Origin>>& origins);
    void animateBatch(const Batch& batch, const Layout& old, const std::vector<std::vector<Origin>>& origins);
    void selectWithDelegate(IndexPath path);
    void endDeleteConfirmation();

    TableViewStyle style_;
    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* tableDelegate_ = nullptr;
    double rowHeight_ = TableViewCell::kDefaultHeight;
    bool sectionHeadersFloat_ = true;
    double sectionHeaderHeight_;
    double sectionFooterHeight_;

    bool loaded_ = false;
    Layout layout_;
    std::map<IndexPath, TableViewCellPtr> visible_;
    // Where the layout last put each visible cell.
    std::map<const TableViewCell*, Rect> placedRects_;
    // Cells that animate out after a batch; they go to the queues at the end.
    std::vector<TableViewCellPtr> leaving_;
    std::unordered_map<std::string, std::vector<TableViewCellPtr>> queues_;
    std::unordered_map<std::string, CellFactory> factories_;
    std::map<int, ViewPtr> headers_;
    std::map<int, ViewPtr> footers_;

    int updateDepth_ = 0;
    Batch batch_;

    std::optional<IndexPath> selected_;
    bool allowsSelection_ = true;
    bool allowsSelectionDuringEditing_ = false;
    bool editing_ = false;
    // The cell showing its delete button.
    TableViewCell* confirming_ = nullptr;

    ViewPtr tableHeaderView_;
    ViewPtr tableFooterView_;
    ViewPtr backgroundView_;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    Color separatorColor_;
    EdgeInsets separatorInset_;
    std::shared_ptr<IndexStrip> indexStrip_;
    std::vector<std::string> indexTitles_;
    bool sectionIndexHidden_ = false;
    std::string emptyText_;
    std::shared_ptr<Label> emptyLabel_;
    std::unique_ptr<PanFilter> panFilter_;
};

}  // namespace pellam::ui
