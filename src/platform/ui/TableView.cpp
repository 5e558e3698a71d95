/*
 * Lays out sections of rows in a scroll view and keeps cells just for the rows in view. A new data
 * source, delegate or height clears loaded_; the next layout or query rebuilds layout_ through
 * buildLayout, and tile then matches cells and section views to the bounds. Shown cells sit in
 * visible_ by path and pass through recycle into the reuse queues. Row and section changes gather
 * in batch_ until the outermost endUpdates, where mapBatch checks them against the data source,
 * which must already hold the new state, and animateBatch moves the cells. Taps arrive from the
 * cells and are turned back into paths.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/foundation/Log.h"
#include "platform/ui/GestureDelivery.h"
#include "platform/ui/Label.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::ui {

namespace {

// The side margins of a grouped table's rows: narrow on a phone, wide on a
// tablet-sized table.
double groupedMargin(double width) {
    // Applied on both sides: a table 320 wide has rows 300 wide, one 768 wide has rows 678 wide. A
    // width of exactly 400 already takes the wide margin.
    return width >= 400 ? 45 : 10;
}

// A grouped table's title strip: its usual height, or taller when the
// title wraps in the width its label has (the group's width less 10 pt on
// each side for a header, the group's width for a footer).
double groupedTitleHeight(const std::string& title, bool header, double tableWidth) {
    // For a table 320 wide the group is 300, so a header wraps at 280 and a footer at 300. The
    // floors of 0 and 1 keep the measured width positive when the table is narrower than its
    // margins, for example before it has been given a frame.
    const double group = std::max(0.0, tableWidth - 2 * groupedMargin(tableWidth));
    const double width = header ? std::max(1.0, group - 20) : std::max(1.0, group);
    const Font font = header ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(15);
    const double text = TextMeasurer::current().sizeOfText(title, font, {width, 0}).height;
    // A title measured at 41.3 is rounded up to 42 and gets 8 more, so its strip is 50 high unless
    // kGroupedTitleHeight is larger.
    return std::max(TableView::kGroupedTitleHeight, std::ceil(text) + 8);
}

// The refusals in mapBatch are built here, so a caller that drops the returned error still leaves
// a line in the log.
Error updateError(long code, const std::string& text) {
    LOG_ERROR("table update refused: {}", text);
    return Error{kTableViewErrorDomain, code, text};
}

}  // namespace

// ---- the section index strip -----------------------------------------------------------

class TableView::IndexStrip : public View {
  public:
    static constexpr double kStep = 16;

    explicit IndexStrip(TableView& table) : table_(table) { setBackgroundColor(Color::clear()); }
    std::string className() const override { return "TableIndexStrip"; }

    void setTitles(const std::vector<std::string>& titles) {
        for (auto& label : labels_) label->removeFromSuperview();
        labels_.clear();
        for (const auto& title : titles) {
            auto label = std::make_shared<Label>();
            label->setText(title);
            label->setFont(Font::boldSystemFontOfSize(11));
            label->setTextColor(Color::rgba8(102, 112, 130));
            label->setTextAlignment(TextAlignment::Center);
            label->setBackgroundColor(Color::clear());
            // Touches have to land on the strip itself, whose handlers turn a height into an
            // index; a label that took them would swallow the touch.
            label->setUserInteractionEnabled(false);
            addSubview(label);
            labels_.push_back(label);
        }
        // The new labels have no frames yet; layoutSubviews spreads them over the strip.
        setNeedsLayout();
    }

    void layoutSubviews() override {
        const double step = this->step();
        double y = blockTop();
        for (auto& label : labels_) {
            label->setFrame({0, y, bounds().size.width, step});
            y += step;
        }
    }

    // Gives the title at a height in the strip, or -1 when there are no titles. In a strip 416
    // high with 10 titles the step is 16 and the block starts at (416 - 160) / 2 = 128, so y = 150
    // gives floor(22 / 16) = 1. The clamp lets a finger above or below the letters pick the first
    // or last one.
    int indexAt(double y) const {
        if (labels_.empty()) return -1;
        const int i = static_cast<int>(std::floor((y - blockTop()) / step()));
        return std::clamp(i, 0, static_cast<int>(labels_.size()) - 1);
    }

    void touchesBegan(const TouchSet& touches, const Event&) override { touched(touches); }
    void touchesMoved(const TouchSet& touches, const Event&) override { touched(touches); }
    // Nothing is left to do when the finger lifts, because the began and moved handlers have
    // already scrolled the table.
    void touchesEnded(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}

  private:
    double step() const {
        if (labels_.empty()) return kStep;
        // Titles are squeezed once they no longer fit at the usual step: 26 of them need 416 pt,
        // so in a strip 364 high the step drops to 14. A shorter list keeps the usual step and is
        // centred by blockTop.
        return std::min(kStep, bounds().size.height / static_cast<double>(labels_.size()));
    }
    double blockTop() const {
        return (bounds().size.height - step() * static_cast<double>(labels_.size())) / 2;
    }
    void touched(const TouchSet& touches) {
        if (touches.empty()) return;
        const int i = indexAt(touches.front()->locationInView(this).y);
        if (i >= 0) table_.indexTouched(i);
    }

    TableView& table_;
    std::vector<std::shared_ptr<Label>> labels_;
};

// Keeps the scroll pan off touches on the index strip, so a finger running
// down the strip picks sections instead of scrolling.
class TableView::PanFilter : public GestureRecognizerDelegate {
  public:
    explicit PanFilter(TableView& table) : table_(table) {}
    // The strip's frame and the touch are both taken in the table's coordinates, so the test holds
    // at any scroll offset. A strip that is missing, hidden or out of the table blocks nothing,
    // and the pan gets the touch.
    bool shouldReceiveTouch(GestureRecognizer&, const Touch& touch) override {
        const auto& strip = table_.indexStrip_;
        if (!strip || strip->isHidden() || strip->superview() != &table_) return true;
        return !strip->frame().contains(touch.locationInView(&table_));
    }

  private:
    TableView& table_;
};

// ---- set-up ----------------------------------------------------------------------------

Color TableView::defaultSeparatorColor() {
    return Color::rgba8(224, 224, 224);
}

// The style picks the starting heights and colours. Headers and footers start out equally high,
// and in a grouped table that height doubles as the gap around sections without titles (see
// buildLayout).
TableView::TableView(const Rect& frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      sectionHeaderHeight_(style == TableViewStyle::Plain ? kPlainSectionHeaderHeight
                                                          : kGroupedSectionSpacing),
      sectionFooterHeight_(style == TableViewStyle::Plain ? kPlainSectionHeaderHeight
                                                          : kGroupedSectionSpacing),
      separatorColor_(style == TableViewStyle::Plain ? defaultSeparatorColor() : Color::rgba8(171, 171, 171)),
      panFilter_(std::make_unique<PanFilter>(*this)) {
    setAlwaysBounceVertical(true);
    setBackgroundColor(style == TableViewStyle::Plain ? Color::white() : Color::rgba8(214, 218, 225));
    panGestureRecognizer().setDelegate(panFilter_.get());
}

TableView::~TableView() {
    // The filter is destroyed with this class's members, before the ScrollView base is torn down.
    // Clearing the raw pointer first keeps the recognizer from calling a filter that no longer
    // exists.
    panGestureRecognizer().setDelegate(nullptr);
}

std::string TableView::className() const {
    return "TableView";
}

void TableView::setDataSource(TableViewDataSource* dataSource) {
    dataSource_ = dataSource;
    // Marks the layout stale without asking the data source anything yet. ensureLoaded does the
    // work at the next layout or query, so several setters in a row cost one rebuild.
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setDelegate(TableViewDelegate* delegate) {
    tableDelegate_ = delegate;
    // The same object also serves as the scroll view's delegate. It can answer row and header
    // heights too, which is why the layout goes stale here.
    ScrollView::setDelegate(delegate);
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setRowHeight(double height) {
    // A negative height counts as 0. Rows of height 0 stay in the counts but get no cells, because
    // indexPathsForRowsInRect skips rows without extent.
    rowHeight_ = std::max(0.0, height);
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double height) {
    sectionHeaderHeight_ = std::max(0.0, height);
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setSectionFooterHeight(double height) {
    sectionFooterHeight_ = std::max(0.0, height);
    loaded_ = false;
    setNeedsLayout();
}

// ---- reuse -----------------------------------------------------------------------------

void TableView::registerCellForReuseIdentifier(const std::string& identifier, CellFactory factory) {
    factories_[identifier] = std::move(factory);
}

TableViewCellPtr TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    PELLAM_UI_CHECK_MAIN("a table view");
    if (auto it = queues_.find(identifier); it != queues_.end() && !it->second.empty()) {
        // Takes the cell that was queued last and removes it from the queue before handing it out,
        // so two rows cannot receive the same one. prepareForReuse runs for a queued cell but not
        // for one fresh from the factory below.
        TableViewCellPtr cell = std::move(it->second.back());
        it->second.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    if (auto it = factories_.find(identifier); it != factories_.end() && it->second) {
        return it->second(identifier);
    }
    // With neither a spare cell nor a factory for the identifier the caller gets null and has to
    // make a cell itself.
    return nullptr;
}

std::size_t TableView::queuedCellCount() const {
    std::size_t n = 0;
    for (const auto& [id, cells] : queues_) n += cells.size();
    return n;
}

void TableView::recycle(const TableViewCellPtr& cell) {
    // A finger still on the row (its tap held back while the table waits to
    // see whether it scrolls) would otherwise land on whatever row the cell
    // shows next.
    gestures::cancelTouchesInView(*cell);
    // The map is keyed by the cell's address, so the entry must go when the cell stops standing
    // for a row. A stale rect would make a later placement look already done.
    placedRects_.erase(cell.get());
    if (confirming_ == cell.get()) {
        cell->setShowingDeleteConfirmation(false);
        confirming_ = nullptr;
    }
    // A cell that has meanwhile been put into another view is left there. One without a reuse
    // identifier is not queued below, so the table lets go of it.
    if (cell->superview() == this) cell->removeFromSuperview();
    if (cell->reuseIdentifier()) queues_[*cell->reuseIdentifier()].push_back(cell);
}

// Keeps the newest spare cell of each identifier and drops the rest. It has to run after new rows
// have drawn on the queues: if a jump sends 10 cells of a kind into an empty queue and 8 rows take
// theirs back, 2 are left and one of them goes. Trimming earlier would force new cells to be made.
void TableView::trimQueues() {
    for (auto& [id, cells] : queues_) {
        if (cells.size() > 1) cells.erase(cells.begin(), cells.end() - 1);
    }
}

// Finds cells of rows that are shown at present; a valid path out of view gives null. The pointer
// is borrowed from visible_, so it should not be kept across a layout.
TableViewCell* TableView::cellForRowAtIndexPath(IndexPath indexPath) const {
    auto it = visible_.find(indexPath);
    return it == visible_.end() ? nullptr : it->second.get();
}

std::vector<TableViewCell*> TableView::visibleCells() const {
    std::vector<TableViewCell*> cells;
    cells.reserve(visible_.size());
    for (const auto& [path, cell] : visible_) cells.push_back(cell.get());
    return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    PELLAM_UI_CHECK_MAIN("a table view");
    // The rows the next layout gives cells (tileRows asks the same), so a
    // caller that just moved or reloaded the table is not a step behind.
    return indexPathsForRowsInRect(bounds());
}

// Searches the shown cells alone. A cell that is queued or on its way out has no path, and this is
// how the tap handlers come to ignore it.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (const auto& [path, c] : visible_) {
        if (c.get() == &cell) return path;
    }
    return std::nullopt;
}

// ---- layout data -----------------------------------------------------------------------

void TableView::ensureLoaded() {
    if (loaded_) return;
    // A new data source, delegate or height: every row is asked again. The
    // selection stays while its row still exists.
    for (auto& [path, cell] : visible_) recycle(cell);
    visible_.clear();
    dropSectionViews();
    layout_ = buildLayout();
    // Set before the calls below, because rebuildIndexStrip asks the data source for titles. If
    // the data source then queries the table, it finds it loaded and does not start a second
    // rebuild.
    loaded_ = true;
    // The selection is kept by position: if row 2.1 still exists it stays selected, whatever it
    // now holds. reloadData, by contrast, drops the selection.
    if (selected_ && !validPath(*selected_)) selected_.reset();
    updateContentSize();
    rebuildIndexStrip();
}

// Measures the whole table from top to bottom and returns the result without storing it, so apply
// can keep the old layout beside the new one. Given rowCounts, it takes the section and row
// numbers from there and asks the data source for titles only; otherwise the data source is asked
// for its counts too. Heights come from the delegate first, then from titles and the table's own
// settings.
TableView::Layout TableView::buildLayout(const std::vector<int>* rowCounts) {
    Layout l;
    l.width = bounds().size.width;
    l.headerHeight = tableHeaderView_ ? tableHeaderView_->frame().size.height : 0;
    double y = l.headerHeight;
    if (dataSource_) {
        const int count = rowCounts ? static_cast<int>(rowCounts->size())
                                    : std::max(0, dataSource_->numberOfSectionsInTableView(*this));
        l.sections.resize(static_cast<std::size_t>(count));
        for (int s = 0; s < count; ++s) {
            l.sections[static_cast<std::size_t>(s)].rows =
                rowCounts ? (*rowCounts)[static_cast<std::size_t>(s)]
                          : std::max(0, dataSource_->numberOfRowsInSection(*this, s));
        }
        // A delegate that answers the first row's height answers every row's.
        if (tableDelegate_) {
            // Finds the first section that has a row to ask about. If that row gets no height,
            // rowEnds stays empty in every section, and the lookups below take an empty rowEnds as
            // the sign that rows share rowHeight_.
            for (int s = 0; s < count; ++s) {
                if (l.sections[static_cast<std::size_t>(s)].rows == 0) continue;
                l.perRowHeights = tableDelegate_->heightForRowAtIndexPath(*this, {s, 0}).has_value();
                break;
            }
        }
        const bool grouped = style_ == TableViewStyle::Grouped;
        for (int s = 0; s < count; ++s) {
            Section& sec = l.sections[static_cast<std::size_t>(s)];
            std::optional<double> header =
                tableDelegate_ ? tableDelegate_->heightForHeaderInSection(*this, s) : std::nullopt;
            if (!header) {
                const std::optional<std::string> title = dataSource_->titleForHeaderInSection(*this, s);
                const bool titled = title.has_value();
                if (grouped) {
                    // Without a title a grouped section still takes sectionHeaderHeight_ as a gap,
                    // whereas a plain one takes no room at all. A title on the first group adds
                    // one more kGroupedSectionSpacing to its strip.
                    header = (titled ? groupedTitleHeight(*title, true, bounds().size.width)
                                     : sectionHeaderHeight_) +
                             (s == 0 && titled ? kGroupedSectionSpacing : 0);
                } else {
                    header = titled ? sectionHeaderHeight_ : 0;
                }
            }
            std::optional<double> footer =
                tableDelegate_ ? tableDelegate_->heightForFooterInSection(*this, s) : std::nullopt;
            if (!footer) {
                const std::optional<std::string> title = dataSource_->titleForFooterInSection(*this, s);
                const bool titled = title.has_value();
                if (grouped) {
                    footer = titled ? groupedTitleHeight(*title, false, bounds().size.width)
                                    : sectionFooterHeight_;
                } else {
                    footer = titled ? sectionFooterHeight_ : 0;
                }
            }
            sec.header = std::max(0.0, *header);
            sec.footer = std::max(0.0, *footer);
            sec.top = y;
            if (l.perRowHeights) {
                // Holds running totals counted from the top of the section's rows: heights 44, 60
                // and 44 give 44, 104 and 148. They never decrease, since negative heights count
                // as 0, so a row can be found by binary search. A row for which the delegate gives
                // no height falls back to rowHeight_.
                sec.rowEnds.resize(static_cast<std::size_t>(sec.rows));
                double end = 0;
                for (int r = 0; r < sec.rows; ++r) {
                    end += std::max(
                        0.0, tableDelegate_->heightForRowAtIndexPath(*this, {s, r}).value_or(rowHeight_));
                    sec.rowEnds[static_cast<std::size_t>(r)] = end;
                }
            }
            // The next section starts exactly where this one ends. The tops therefore come in
            // ascending order, which the binary searches in rowAtY, indexPathsForRowsInRect and
            // tileSectionViews rely on.
            y = sec.bottom(rowHeight_);
        }
    }
    if (tableFooterView_) y += tableFooterView_->frame().size.height;
    l.contentHeight = y;
    return l;
}

void TableView::remeasure() {
    // The rows stay as the table knows them: the data source may be part
    // way through changes the table has not been told of yet.
    std::vector<int> counts;
    counts.reserve(layout_.sections.size());
    for (const Section& s : layout_.sections) counts.push_back(s.rows);
    // Cells and selection are left alone here. tileRows later sees that the rects differ from the
    // placed ones and moves the cells.
    layout_ = buildLayout(&counts);
    updateContentSize();
}

double TableView::rowTop(const Section& s, int row) const {
    if (s.rowEnds.empty()) return s.rowsTop() + row * rowHeight_;
    return s.rowsTop() + (row == 0 ? 0 : s.rowEnds[static_cast<std::size_t>(row - 1)]);
}

// Takes the layout as a parameter so that animateBatch can ask where a row stood before an update;
// the width and margins come from the present bounds. A path outside the layout gives the zero
// rect.
Rect TableView::rowRect(const Layout& layout, IndexPath path) const {
    if (path.section < 0 || path.section >= static_cast<int>(layout.sections.size())) return Rect::zero();
    const Section& s = layout.sections[static_cast<std::size_t>(path.section)];
    if (path.row < 0 || path.row >= s.rows) return Rect::zero();
    double top, height;
    if (s.rowEnds.empty()) {
        top = s.rowsTop() + path.row * rowHeight_;
        height = rowHeight_;
    } else {
        const double before = path.row == 0 ? 0 : s.rowEnds[static_cast<std::size_t>(path.row - 1)];
        top = s.rowsTop() + before;
        // With rowEnds of 44, 104 and 148, row 1 begins 44 below the first row's top and is 104 -
        // 44 = 60 high.
        height = s.rowEnds[static_cast<std::size_t>(path.row)] - before;
    }
    const double width = bounds().size.width;
    const double margin = style_ == TableViewStyle::Grouped ? groupedMargin(width) : 0;
    return {margin, top, std::max(0.0, width - 2 * margin), height};
}

void TableView::updateContentSize() {
    setContentSize({bounds().size.width, layout_.contentHeight});
}

// Checks against layout_ as it stands and does not load it, so a caller that needs fresh counts
// runs ensureLoaded first.
bool TableView::validPath(IndexPath path) const {
    return path.section >= 0 && path.section < static_cast<int>(layout_.sections.size()) && path.row >= 0 &&
           path.row < layout_.sections[static_cast<std::size_t>(path.section)].rows;
}

int TableView::numberOfSections() {
    ensureLoaded();
    return static_cast<int>(layout_.sections.size());
}

int TableView::numberOfRowsInSection(int section) {
    // The answer comes from the measured layout, not from the data source. Between beginUpdates
    // and endUpdates it is still the count before the update.
    ensureLoaded();
    if (section < 0 || section >= static_cast<int>(layout_.sections.size())) return 0;
    return layout_.sections[static_cast<std::size_t>(section)].rows;
}

Rect TableView::rectForRowAtIndexPath(IndexPath indexPath) {
    ensureLoaded();
    return rowRect(layout_, indexPath);
}

Rect TableView::rectForSection(int section) {
    ensureLoaded();
    if (section < 0 || section >= static_cast<int>(layout_.sections.size())) return Rect::zero();
    const Section& s = layout_.sections[static_cast<std::size_t>(section)];
    return {0, s.top, bounds().size.width, s.bottom(rowHeight_) - s.top};
}

Rect TableView::rectForHeaderInSection(int section) {
    ensureLoaded();
    if (section < 0 || section >= static_cast<int>(layout_.sections.size())) return Rect::zero();
    const Section& s = layout_.sections[static_cast<std::size_t>(section)];
    return {0, s.top, bounds().size.width, s.header};
}

Rect TableView::rectForFooterInSection(int section) {
    ensureLoaded();
    if (section < 0 || section >= static_cast<int>(layout_.sections.size())) return Rect::zero();
    const Section& s = layout_.sections[static_cast<std::size_t>(section)];
    return {0, s.bottom(rowHeight_) - s.footer, bounds().size.width, s.footer};
}

std::optional<IndexPath> TableView::rowAtY(double y) const {
    const auto& secs = layout_.sections;
    // The last section that starts at or above y.
    auto it =
        std::upper_bound(secs.begin(), secs.end(), y, [](double v, const Section& s) { return v < s.top; });
    // The height lies above the first section, for instance on the table's header view, or there
    // are no sections.
    if (it == secs.begin()) return std::nullopt;
    --it;
    const Section& s = *it;
    const double rel = y - s.rowsTop();
    // Over the section's header rel is negative, and over its footer it has reached the height of
    // the rows; neither is a row.
    if (rel < 0 || rel >= s.rowsHeight(rowHeight_)) return std::nullopt;
    int row;
    if (s.rowEnds.empty()) {
        if (rowHeight_ <= 0) return std::nullopt;
        row = static_cast<int>(std::floor(rel / rowHeight_));
    } else {
        // Picks the first row whose end lies beyond rel. With ends 44, 104 and 148, rel = 44 gives
        // row 1, so a shared edge belongs to the lower row. A row of height 0 ends where the one
        // before it does and is passed over.
        row = static_cast<int>(std::upper_bound(s.rowEnds.begin(), s.rowEnds.end(), rel) - s.rowEnds.begin());
    }
    if (row >= s.rows) return std::nullopt;
    return IndexPath{static_cast<int>(it - secs.begin()), row};
}

// Goes by the rows' places alone, so a point on a floating header still gives the row that lies
// beneath it. The right edge is already outside.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point) {
    ensureLoaded();
    if (point.x < 0 || point.x >= bounds().size.width) return std::nullopt;
    return rowAtY(point.y);
}

std::vector<IndexPath> TableView::indexPathsForRowsInRect(const Rect& rect) {
    ensureLoaded();
    std::vector<IndexPath> out;
    if (rect.isNull()) return out;
    const double minY = rect.minY();
    const double maxY = rect.maxY();
    const auto& secs = layout_.sections;
    // The first section whose rows end below minY.
    auto first = std::partition_point(secs.begin(), secs.end(), [&](const Section& s) {
        // A section whose rows end exactly at minY is passed over as well, which keeps the search
        // in step with the half-open test on single rows below.
        return s.rowsTop() + s.rowsHeight(rowHeight_) <= minY;
    });
    for (auto it = first; it != secs.end() && it->top < maxY; ++it) {
        const Section& s = *it;
        const int section = static_cast<int>(it - secs.begin());
        const double rel = minY - s.rowsTop();
        int row = 0;
        // The rect starts part way down this section's rows, so the rows above it are skipped at
        // once. With rows 44 high and rel = 100 the first is row 2, which covers 88 to 132. When
        // rowHeight_ is 0 the start jumps past the last row and nothing is added.
        if (rel > 0) {
            if (s.rowEnds.empty()) {
                row = rowHeight_ > 0 ? static_cast<int>(std::floor(rel / rowHeight_)) : s.rows;
            } else {
                row = static_cast<int>(std::upper_bound(s.rowEnds.begin(), s.rowEnds.end(), rel) -
                                       s.rowEnds.begin());
            }
        }
        for (; row < s.rows; ++row) {
            const double top = rowTop(s, row);
            if (top >= maxY) break;
            const double bottom =
                s.rowEnds.empty() ? top + rowHeight_ : s.rowsTop() + s.rowEnds[static_cast<std::size_t>(row)];
            // A row without height needs no cell, and one that ends right at minY has already left
            // the rect.
            if (bottom <= top || bottom <= minY) continue;
            // Paths are added in ascending order of section and row; tileRows depends on that for
            // its binary search.
            out.push_back({section, row});
        }
    }
    return out;
}

void TableView::scrollToRowAtIndexPath(IndexPath indexPath, TableViewScrollPosition position, bool animated) {
    PELLAM_UI_CHECK_MAIN("a table view");
    ensureLoaded();
    if (!validPath(indexPath)) {
        LOG_ERROR("no row {}.{} to scroll to", indexPath.section, indexPath.row);
        return;
    }
    const Rect row = rowRect(layout_, indexPath);
    const EdgeInsets inset = contentInset();
    const double height = bounds().size.height;
    const double offset = contentOffset().y;
    // A plain table's header floats over the top of its section's rows.
    const double cover = style_ == TableViewStyle::Plain
                             ? layout_.sections[static_cast<std::size_t>(indexPath.section)].header
                             : 0;
    double y = offset;
    switch (position) {
        case TableViewScrollPosition::Top:
            // The row lands just under the inset and the header that covers the top: a row at 500
            // with a header 22 high and an inset of 64 gives an offset of 414.
            y = row.minY() - cover - inset.top;
            break;
        case TableViewScrollPosition::Bottom:
            y = row.maxY() - height + inset.bottom;
            break;
        case TableViewScrollPosition::Middle:
            // Centres the row in the space between the insets. With a height of 480 and a top
            // inset of 64 the centre of that space is (480 + 64) / 2 = 272 below the offset.
            y = row.midY() - (height + inset.top - inset.bottom) / 2;
            break;
        case TableViewScrollPosition::None:
            // Moves no further than it must, and not at all when the row is in full view. The top
            // edge is tested first, so a row whose top is covered is aligned by its top even if
            // its bottom sticks out too.
            if (row.minY() < offset + inset.top + cover) {
                y = row.minY() - cover - inset.top;
            } else if (row.maxY() > offset + height - inset.bottom) {
                y = row.maxY() - height + inset.bottom;
            }
            break;
    }
    // Rows near either end cannot reach the wanted place, so the offset is held within the scroll
    // range. The inner max keeps the upper bound from falling below the lower one, as std::clamp
    // requires, when the content is shorter than the table.
    y = std::clamp(y, minimumContentOffset().y, std::max(minimumContentOffset().y, maximumContentOffset().y));
    if (y != offset) setContentOffset({contentOffset().x, y}, animated);
}

// ---- tiling ----------------------------------------------------------------------------

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // Has to come before the width test: a layout built just now already carries the present width
    // and is not measured a second time.
    ensureLoaded();
    // A turn changes the width alone: grouped titles wrap anew and the
    // delegate's heights may follow the width, so every height is measured
    // again (the cells stay, and move to their new places).
    if (layout_.width != bounds().size.width) remeasure();
    if (contentSize().width != bounds().size.width) updateContentSize();
    tile();
}

void TableView::tile() {
    const Rect visible = bounds();
    if (backgroundView_) {
        if (backgroundView_->superview() != this) insertSubviewAtIndex(backgroundView_, 0);
        // The origin of the bounds is the scroll offset, so giving the view this frame on each
        // pass holds it still on the screen while the rows move. The index strip below is pinned
        // in the same way, within the insets.
        backgroundView_->setFrame(visible);
    }
    // Rows come first because the section views and the table's header and footer are stacked by
    // placeAboveCells, which looks for the frontmost cell already in the table.
    tileRows(visible);
    tileSectionViews(visible);
    layoutTableHeaderAndFooter();
    tileEmptyText(visible);
    if (indexStrip_ && indexStrip_->superview() == this) {
        const EdgeInsets inset = contentInset();
        indexStrip_->setFrame({visible.maxX() - kIndexStripWidth, visible.minY() + inset.top,
                               kIndexStripWidth,
                               std::max(0.0, visible.size.height - inset.top - inset.bottom)});
    }
}

void TableView::tileEmptyText(const Rect& visible) {
    // Every pass while scrolling comes here: a table without the text looks
    // at no section.
    const bool noRows =
        !emptyText_.empty() && std::none_of(layout_.sections.begin(), layout_.sections.end(),
                                            [](const Section& section) { return section.rows > 0; });
    // A table without sections counts as having no rows too, since none_of is true for an empty
    // range.
    if (!noRows) {
        // The label is taken out but kept for the next time. Being in the table is what counts as
        // showing, and emptyTextView tests the same thing.
        if (emptyLabel_ && emptyLabel_->superview() == this) emptyLabel_->removeFromSuperview();
        return;
    }
    if (!emptyLabel_) {
        emptyLabel_ = std::make_shared<Label>();
        emptyLabel_->setBackgroundColor(Color::clear());
        emptyLabel_->setFont(Font::boldSystemFontOfSize(20));
        // Grey that still reads on the rows' white.
        emptyLabel_->setTextColor(Color::rgba8(109, 109, 114));
        emptyLabel_->setTextAlignment(TextAlignment::Center);
    }
    emptyLabel_->setText(emptyText_);
    // One row down from the top, clear of the keyboard on every screen.
    const double top = visible.minY() + contentInset().top + rowHeight_;
    emptyLabel_->setFrame({visible.minX(), top, visible.size.width, rowHeight_});
    if (emptyLabel_->superview() != this) addSubview(emptyLabel_);
}

void TableView::setEmptyText(std::string text) {
    PELLAM_UI_CHECK_MAIN("a table view");
    if (text == emptyText_) return;
    emptyText_ = std::move(text);
    setNeedsLayout();
}

View* TableView::emptyTextView() const {
    return emptyLabel_ && emptyLabel_->superview() == this ? emptyLabel_.get() : nullptr;
}

void TableView::tileRows(const Rect& visible) {
    const std::vector<IndexPath> needed = indexPathsForRowsInRect(visible);
    // Rows that went out of view give up their cells before new ones are made, so when the table
    // scrolls by one row the entering row can reuse the cell that has just left.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (std::binary_search(needed.begin(), needed.end(), it->first)) {
            ++it;
        } else {
            // Copied before the erase, which destroys the map's own pointer to the cell.
            const TableViewCellPtr cell = it->second;
            it = visible_.erase(it);
            recycle(cell);
        }
    }
    for (const IndexPath& path : needed) {
        const Rect rect = rowRect(layout_, path);
        if (auto it = visible_.find(path); it != visible_.end()) {
            // A row moves only when its place changed since it was put there:
            // a row the app slid aside (to uncover buttons under it) stays
            // where the app put it.
            auto& placed = placedRects_[it->second.get()];
            if (placed != rect) {
                it->second->setFrame(rect);
                placed = rect;
            }
            continue;
        }
        TableViewCellPtr cell = makeCell(path);
        cell->setFrame(rect);
        placedRects_[cell.get()] = rect;
        visible_[path] = cell;
        // The cell already has its frame and its entry in visible_, so the delegate can look it up
        // by path from within this call.
        if (tableDelegate_) tableDelegate_->willDisplayCell(*this, *cell, path);
    }
    trimQueues();
}

TableViewCellPtr TableView::makeCell(IndexPath path) {
    TableViewCellPtr cell = dataSource_ ? dataSource_->cellForRowAtIndexPath(*this, path) : nullptr;
    // tileRows uses the result unchecked, so a row must get some cell even when the data source
    // gives none.
    if (!cell) {
        LOG_ERROR("the data source gave no cell for row {}.{}; showing an empty one", path.section, path.row);
        cell = std::make_shared<TableViewCell>();
    }
    // The data source may hand back a cell that is still moving out after an update. Taking it off
    // leaving_ tells the completion block in animateBatch not to recycle it from under its new
    // row.
    std::erase(leaving_, cell);
    configureCell(*cell, path);
    if (cell->superview() != this) placeInCellBand(cell);
    return cell;
}

void TableView::configureCell(TableViewCell& cell, IndexPath path) {
    // Undoes what a cell may bring along from an exit in animateBatch, where touches are turned
    // off and some animations fade it to transparent.
    cell.setUserInteractionEnabled(true);
    cell.setAlpha(1);
    const Section& s = layout_.sections[static_cast<std::size_t>(path.section)];
    if (style_ == TableViewStyle::Grouped) {
        using P = TableViewCell::GroupPosition;
        // A lone row has to be tested first, since it is both first and last. In a section of
        // three the rows become Top, Middle and Bottom.
        const P position = s.rows == 1              ? P::Single
                           : path.row == 0          ? P::Top
                           : path.row == s.rows - 1 ? P::Bottom
                                                    : P::Middle;
        cell.setGroupPosition(position);
    }
    cell.configureSeparator(separatorStyle_, separatorColor_, separatorInset_.left, separatorInset_.right);
    cell.setSectionIndexInset(sectionIndexView() ? kIndexStripWidth : 0);
    TableViewCellEditingStyle editingStyle = TableViewCellEditingStyle::None;
    // Without a data source every row counts as editable, and without a delegate an editable row
    // offers Delete. setEditing applies the same rule to cells already shown, so the two must stay
    // alike.
    if (editing_ && (!dataSource_ || dataSource_->canEditRowAtIndexPath(*this, path))) {
        editingStyle = tableDelegate_ ? tableDelegate_->editingStyleForRowAtIndexPath(*this, path)
                                      : TableViewCellEditingStyle::Delete;
    }
    cell.setEditingStyleFromTable(editingStyle);
    cell.setEditing(editing_, false);
    const bool selected = selected_ == path;
    if (cell.isSelected() != selected) cell.setSelected(selected, false);
}

// Puts a cell at the very back, just in front of the background view if that is in the table.
// Section views, the index strip and the table's header and footer therefore stay in front of
// cells that are added after them.
void TableView::placeInCellBand(const TableViewCellPtr& cell) {
    if (backgroundView_ && backgroundView_->superview() == this) {
        insertSubviewAboveSubview(cell, backgroundView_.get());
    } else if (subviews().empty()) {
        addSubview(cell);
    } else {
        insertSubviewBelowSubview(cell, subviews().front().get());
    }
}

void TableView::placeAboveCells(const ViewPtr& view) {
    const auto& subs = subviews();
    // Subviews run from back to front, so this walk starts at the front. If the view turns up
    // before any cell it is already in front of them. If a cell turns up first it is the frontmost
    // one, and the view goes right above it, still behind whatever lay in front of that cell.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        // Already in front of every cell: leave it, so a floating header
        // costs no re-stacking as the rows pass under it.
        if (it->get() == view.get()) return;
        if (dynamic_cast<TableViewCell*>(it->get())) {
            insertSubviewAboveSubview(view, it->get());
            return;
        }
    }
    // With no cell in the table the view goes to the back, above the background view if there is
    // one. Cells added later still come in behind it, because placeInCellBand inserts further
    // back.
    if (backgroundView_ && backgroundView_->superview() == this) {
        insertSubviewAboveSubview(view, backgroundView_.get());
    } else if (subs.empty()) {
        addSubview(view);
    } else if (subs.front() != view) {
        insertSubviewBelowSubview(view, subs.front().get());
    }
}

ViewPtr TableView::makeSectionView(int section, bool header, const Rect& rect) {
    ViewPtr view = tableDelegate_ ? (header ? tableDelegate_->viewForHeaderInSection(*this, section)
                                            : tableDelegate_->viewForFooterInSection(*this, section))
                                  : nullptr;
    // A view from the delegate wins over a title, and its look is left to the delegate;
    // tileSectionViews sets just its frame.
    if (view) return view;
    const std::optional<std::string> title =
        dataSource_ ? (header ? dataSource_->titleForHeaderInSection(*this, section)
                              : dataSource_->titleForFooterInSection(*this, section))
                    : std::nullopt;
    // The strip keeps its height but shows nothing. Null is not remembered, so tileSectionViews
    // asks again on its next pass while the strip is in view.
    if (!title) return nullptr;
    auto box = std::make_shared<View>(rect);
    const double w = rect.size.width;
    const double h = rect.size.height;
    auto label = std::make_shared<Label>();
    label->setText(*title);
    label->setBackgroundColor(Color::clear());
    // tileSectionViews gives the box a new frame on each pass, and the mask lets the label follow
    // when the width changes.
    label->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    if (style_ == TableViewStyle::Plain) {
        label->setFrame({12, 0, std::max(0.0, w - 24), h});
        // Dark enough that the white title reads on it.
        box->setBackgroundColor(Color::rgba8(84, 100, 118, 0.94));
        label->setFont(Font::boldSystemFontOfSize(18));
        label->setTextColor(Color::white());
        label->setShadowColor(Color::rgba8(0, 0, 0, 0.4));
        label->setShadowOffset({0, 1});
    } else {
        box->setBackgroundColor(Color::clear());
        // Headers sit at the foot of their strip, over the group; footers
        // under it, centred.
        label->setFrame(header ? Rect{10, 0, std::max(0.0, w - 20), h} : Rect{0, 0, w, h});
        // Fonts and side margins must match groupedTitleHeight, which measured this strip: bold 17
        // in the width less 20 for a header, plain 15 in the full width for a footer. If they
        // differed, a title could wrap into more lines than its strip has room for.
        label->setFont(header ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(15));
        label->setTextColor(Color::rgba8(76, 86, 108));
        label->setShadowColor(Color::white());
        label->setShadowOffset({0, 1});
        label->setNumberOfLines(0);
        if (!header) label->setTextAlignment(TextAlignment::Center);
    }
    box->setUserInteractionEnabled(false);
    box->addSubview(label);
    return box;
}

// Section views are stored by section number alone. After a reload or an update a number can stand
// for another section, so the old views are dropped and tileSectionViews makes new ones.
void TableView::dropSectionViews() {
    for (auto* views : {&headers_, &footers_}) {
        for (auto& [section, view] : *views) {
            if (view->superview() == this) view->removeFromSuperview();
        }
        views->clear();
    }
}

void TableView::setSectionHeadersFloat(bool floats) {
    PELLAM_UI_CHECK_MAIN("a table view");
    sectionHeadersFloat_ = floats;
    setNeedsLayout();
}

void TableView::tileSectionViews(const Rect& visible) {
    const bool plain = style_ == TableViewStyle::Plain;
    const double floatTop = visible.minY() + contentInset().top;
    const double width = bounds().size.width;
    const double margin = plain ? 0 : groupedMargin(width);
    std::set<int> shownHeaders, shownFooters;
    const auto& secs = layout_.sections;
    auto first = std::partition_point(
        secs.begin(), secs.end(), [&](const Section& s) { return s.bottom(rowHeight_) <= visible.minY(); });
    for (auto it = first; it != secs.end() && it->top < visible.maxY(); ++it) {
        const int section = static_cast<int>(it - secs.begin());
        const Section& s = *it;
        const double rowsBottom = s.rowsTop() + s.rowsHeight(rowHeight_);
        if (s.header > 0) {
            // Take a section at 100 with a header 22 high and rows ending at 500. With floatTop at
            // 50 the header stays at 100, at 300 it floats at 300, and at 490 it is held at 478,
            // so it leaves together with its last rows.
            double y = s.top;
            // A plain table's header stays at the top while its rows pass
            // under it, until the next section pushes it up.
            if (plain && sectionHeadersFloat_) y = std::max(s.top, std::min(floatTop, rowsBottom - s.header));
            const Rect rect{plain ? 0 : margin, y, plain ? width : width - 2 * margin, s.header};
            // A section can be in view while its header is not, as when a header that does not
            // float has scrolled off. No view is made for it then.
            if (rect.maxY() > visible.minY() && rect.minY() < visible.maxY()) {
                auto found = headers_.find(section);
                if (found == headers_.end()) {
                    if (ViewPtr view = makeSectionView(section, true, rect)) {
                        found = headers_.emplace(section, view).first;
                        placeAboveCells(view);
                    }
                }
                // Still the end when neither the delegate nor a title gave a view. Otherwise the
                // view is kept from pass to pass and just gets a new frame.
                if (found != headers_.end()) {
                    found->second->setFrame(rect);
                    shownHeaders.insert(section);
                }
            }
        }
        if (s.footer > 0) {
            const Rect rect{plain ? 0 : margin, rowsBottom, plain ? width : width - 2 * margin, s.footer};
            if (rect.maxY() > visible.minY() && rect.minY() < visible.maxY()) {
                auto found = footers_.find(section);
                if (found == footers_.end()) {
                    if (ViewPtr view = makeSectionView(section, false, rect)) {
                        found = footers_.emplace(section, view).first;
                        placeAboveCells(view);
                    }
                }
                if (found != footers_.end()) {
                    found->second->setFrame(rect);
                    shownFooters.insert(section);
                }
            }
        }
    }
    for (auto [views, shown] : {std::pair{&headers_, &shownHeaders}, std::pair{&footers_, &shownFooters}}) {
        for (auto it = views->begin(); it != views->end();) {
            // A view whose strip was not reached in this pass leaves the table and is forgotten;
            // it will be made afresh when its section comes back.
            if (shown->count(it->first)) {
                ++it;
            } else {
                if (it->second->superview() == this) it->second->removeFromSuperview();
                it = views->erase(it);
            }
        }
    }
    // Floating headers go in front of the rows that pass under them.
    if (plain && sectionHeadersFloat_) {
        for (auto& [section, view] : headers_) {
            if (view->superview() == this) placeAboveCells(view);
        }
    }
}

View* TableView::headerViewForSection(int section) const {
    auto it = headers_.find(section);
    return it == headers_.end() ? nullptr : it->second.get();
}

View* TableView::footerViewForSection(int section) const {
    auto it = footers_.find(section);
    return it == footers_.end() ? nullptr : it->second.get();
}

void TableView::layoutTableHeaderAndFooter() {
    const double width = bounds().size.width;
    if (tableHeaderView_) {
        // The index runs the table's whole height: a search bar heading the
        // rows leaves it its column, as the rows leave their content clear of
        // it, so the field is not under the letters and the letters stay on
        // the table's own background.
        const bool besideIndex = sectionIndexView() && dynamic_cast<SearchBar*>(tableHeaderView_.get());
        tableHeaderView_->setFrame({0, 0, besideIndex ? std::max(0.0, width - kIndexStripWidth) : width,
                                    tableHeaderView_->frame().size.height});
        if (tableHeaderView_->superview() != this) placeAboveCells(tableHeaderView_);
    }
    if (tableFooterView_) {
        const double h = tableFooterView_->frame().size.height;
        // contentHeight already includes the footer view, so its top is found by going back: a
        // content height of 1000 and a footer 50 high put it at 950. The height is the one the app
        // gave the view, while the width is set to the table's.
        tableFooterView_->setFrame({0, layout_.contentHeight - h, width, h});
        if (tableFooterView_->superview() != this) placeAboveCells(tableFooterView_);
    }
}

void TableView::setTableHeaderView(ViewPtr view) {
    if (tableHeaderView_ && tableHeaderView_->superview() == this) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    // A table that has not loaded yet needs no work here, because ensureLoaded will read the new
    // view's height when it builds the layout.
    if (loaded_) {
        // The rows move down by the header's height; their cells follow on
        // the next layout.
        layout_ = buildLayout();
        updateContentSize();
    }
    setNeedsLayout();
}

void TableView::setTableFooterView(ViewPtr view) {
    if (tableFooterView_ && tableFooterView_->superview() == this) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (loaded_) {
        // Unlike remeasure, this asks the data source for its counts again, so the data must agree
        // with the rows the table shows when the view is swapped.
        layout_ = buildLayout();
        updateContentSize();
    }
    setNeedsLayout();
}

void TableView::setBackgroundView(ViewPtr view) {
    if (backgroundView_ && backgroundView_->superview() == this) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) {
        backgroundView_->setUserInteractionEnabled(false);
        // The background view goes in at index 0 because placeInCellBand and placeAboveCells use
        // it as the floor on which cells and section views are stacked.
        insertSubviewAtIndex(backgroundView_, 0);
        backgroundView_->setFrame(bounds());
    }
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style) {
    separatorStyle_ = style;
    // Brings the shown cells up to date; rows that scroll in later read the same three settings in
    // configureCell.
    for (auto& [path, cell] : visible_) {
        cell->configureSeparator(separatorStyle_, separatorColor_, separatorInset_.left,
                                 separatorInset_.right);
    }
}

void TableView::setSeparatorColor(Color color) {
    separatorColor_ = color;
    // Setting the present style again is a way to pass the new colour on to the shown cells.
    // setSeparatorInset does the same.
    setSeparatorStyle(separatorStyle_);
}

void TableView::setSeparatorInset(const EdgeInsets& inset) {
    separatorInset_ = inset;
    setSeparatorStyle(separatorStyle_);
}

void TableView::rebuildIndexStrip() {
    indexTitles_ =
        dataSource_ ? dataSource_->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
    if (indexTitles_.empty() || sectionIndexHidden_) {
        // The strip object is kept for later use. Whether it is in the table is what
        // sectionIndexView goes by, and with it the cells' inset and the width of a search bar at
        // the top.
        if (indexStrip_ && indexStrip_->superview() == this) indexStrip_->removeFromSuperview();
        return;
    }
    if (!indexStrip_) indexStrip_ = std::make_shared<IndexStrip>(*this);
    indexStrip_->setTitles(indexTitles_);
    if (indexStrip_->superview() != this) addSubview(indexStrip_);
}

void TableView::setSectionIndexHidden(bool hidden) {
    PELLAM_UI_CHECK_MAIN("a table view");
    if (hidden == sectionIndexHidden_) return;
    sectionIndexHidden_ = hidden;
    // Has to come first: sectionIndexView below answers by whether the strip is in the table, and
    // that is what this call changes.
    rebuildIndexStrip();
    // Rows already shown keep clear of the strip only while it is there.
    const double inset = sectionIndexView() ? kIndexStripWidth : 0;
    for (auto& [path, cell] : visible_) cell->setSectionIndexInset(inset);
    setNeedsLayout();
}

View* TableView::sectionIndexView() const {
    return indexStrip_ && indexStrip_->superview() == this ? indexStrip_.get() : nullptr;
}

void TableView::indexTouched(int index) {
    // Titles need not match sections one to one; the data source translates a title into a
    // section. Both the index and its answer are range-checked, and a bad one leaves the table
    // where it is.
    if (!dataSource_ || index < 0 || index >= static_cast<int>(indexTitles_.size())) return;
    const int section =
        dataSource_->sectionForSectionIndexTitle(*this, indexTitles_[static_cast<std::size_t>(index)], index);
    if (section < 0 || section >= static_cast<int>(layout_.sections.size())) return;
    // Brings the section's top to just below the inset: a section at 500 with an inset of 64 asks
    // for an offset of 436, which is then held within the scroll range.
    const double y = layout_.sections[static_cast<std::size_t>(section)].top - contentInset().top;
    const double lowest = minimumContentOffset().y;
    setContentOffset({contentOffset().x, std::clamp(y, lowest, std::max(lowest, maximumContentOffset().y))});
}

// ---- data ------------------------------------------------------------------------------

void TableView::reloadData() {
    PELLAM_UI_CHECK_MAIN("a table view");
    for (auto& [path, cell] : visible_) recycle(cell);
    visible_.clear();
    dropSectionViews();
    if (confirming_) confirming_ = nullptr;
    // Rows may hold anything after a reload, so no selection is carried over and the delegate is
    // not told.
    selected_.reset();
    layout_ = buildLayout();
    loaded_ = true;
    updateContentSize();
    rebuildIndexStrip();
    // What showed below the new end would show nothing.
    if (!isDragging() && !isDecelerating() && contentOffset().y > maximumContentOffset().y) {
        // Left alone while a finger or a fling still moves the table. The max picks the lowest
        // offset when the content has become too short to fill the bounds.
        setContentOffset({contentOffset().x, std::max(minimumContentOffset().y, maximumContentOffset().y)});
    }
    setNeedsLayout();
}

bool TableView::Batch::empty() const {
    return insertSections.empty() && deleteSections.empty() && reloadSections.empty() &&
           moveSections.empty() && insertRows.empty() && deleteRows.empty() && reloadRows.empty() &&
           moveRows.empty();
}

void TableView::beginUpdates() {
    PELLAM_UI_CHECK_MAIN("a table view");
    // Pairs may be nested; the changes gather in batch_ and take effect when the outermost pair
    // closes. By then the data source must hold the new rows, because mapBatch compares its counts
    // with the old ones.
    ++updateDepth_;
}

std::optional<Error> TableView::endUpdates() {
    PELLAM_UI_CHECK_MAIN("a table view");
    if (updateDepth_ == 0) {
        LOG_ERROR("endUpdates without beginUpdates");
        return std::nullopt;
    }
    // An inner call reports no error, since nothing has been checked yet. The outcome of the whole
    // batch comes from the outermost call.
    if (--updateDepth_ > 0) return std::nullopt;
    Batch batch = std::move(batch_);
    // Emptied before the batch is applied, so changes that the data source or delegate asks for
    // during apply start a batch of their own instead of mixing with this one.
    batch_ = Batch{};
    return apply(std::move(batch));
}

// Gives a single change its own begin and end. Outside a batch it is applied at once and its error
// returned. Inside one the depth stays above zero, so the change is just recorded, and an empty
// result does not mean that it is valid.
std::optional<Error> TableView::runBatch(const std::function<void()>& add) {
    beginUpdates();
    add();
    return endUpdates();
}

std::optional<Error> TableView::insertSections(const std::vector<int>& sections,
                                               TableViewRowAnimation animation) {
    return runBatch([&] {
        for (int s : sections) batch_.insertSections.push_back({s, animation});
    });
}

std::optional<Error> TableView::deleteSections(const std::vector<int>& sections,
                                               TableViewRowAnimation animation) {
    return runBatch([&] {
        for (int s : sections) batch_.deleteSections.push_back({s, animation});
    });
}

std::optional<Error> TableView::reloadSections(const std::vector<int>& sections,
                                               TableViewRowAnimation animation) {
    return runBatch([&] {
        for (int s : sections) batch_.reloadSections.push_back({s, animation});
    });
}

// The first number counts sections as they were before the batch, the second as they are after it.
// Deletes and reloads likewise use the old numbering and inserts the new, so deleting row 0 and
// inserting row 0 in one batch replaces the first row.
std::optional<Error> TableView::moveSection(int section, int newSection) {
    return runBatch([&] { batch_.moveSections.emplace_back(section, newSection); });
}

std::optional<Error> TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                                                       TableViewRowAnimation animation) {
    return runBatch([&] {
        for (const auto& p : paths) batch_.insertRows.push_back({p, animation});
    });
}

std::optional<Error> TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                                                       TableViewRowAnimation animation) {
    return runBatch([&] {
        for (const auto& p : paths) batch_.deleteRows.push_back({p, animation});
    });
}

std::optional<Error> TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths,
                                                       TableViewRowAnimation animation) {
    return runBatch([&] {
        for (const auto& p : paths) batch_.reloadRows.push_back({p, animation});
    });
}

std::optional<Error> TableView::moveRowAtIndexPath(IndexPath from, IndexPath to) {
    return runBatch([&] { batch_.moveRows.emplace_back(from, to); });
}

std::optional<Error> TableView::apply(Batch batch) {
    if (!loaded_) {
        // Nothing shows yet: the first layout reads the data source as it is.
        return std::nullopt;
    }
    if (batch.empty()) return std::nullopt;
    std::vector<std::vector<Origin>> origins;
    // Runs while layout_ still holds the old counts, which it needs for its checks. Replacing the
    // layout first would compare the data source with itself.
    if (auto error = mapBatch(batch, origins)) {
        // Show what the data source holds rather than a table that
        // disagrees with it.
        reloadData();
        return error;
    }
    // The old layout is kept so that rows coming in from out of view can start where they used to
    // be.
    Layout old = std::move(layout_);
    layout_ = buildLayout();
    updateContentSize();
    animateBatch(batch, old, origins);
    if (!isDragging() && !isDecelerating() && contentOffset().y > maximumContentOffset().y) {
        setContentOffset({contentOffset().x, std::max(minimumContentOffset().y, maximumContentOffset().y)});
    }
    return std::nullopt;
}

// Checks the batch and finds, for each new row, the old row whose cell it can carry on, or none if
// it needs a fresh cell. Sections are settled first, because what a row change means depends on
// what happens to its section. Nothing in the table is altered here, so apply can answer an error
// with a plain reload.
std::optional<Error> TableView::mapBatch(const Batch& b, std::vector<std::vector<Origin>>& origins) {
    const int oldCount = static_cast<int>(layout_.sections.size());
    const int newCount = dataSource_ ? std::max(0, dataSource_->numberOfSectionsInTableView(*this)) : 0;
    auto text = [](const char* what, int section, int row = -1) {
        return std::string(what) + " " + std::to_string(section) +
               (row >= 0 ? "." + std::to_string(row) : "");
    };

    // Old sections: 1 deleted, 2 moved away, 3 reloaded.
    std::vector<char> oldMark(static_cast<std::size_t>(oldCount), 0);
    auto markOld = [&](int s, char mark, const char* what) -> std::optional<Error> {
        if (s < 0 || s >= oldCount)
            return updateError(TableViewErrorInvalidUpdate, text(what, s) + " does not exist");
        // An old section can have one fate per batch. Deleting and moving the same one would count
        // it twice in the sums below.
        if (oldMark[static_cast<std::size_t>(s)]) {
            return updateError(TableViewErrorInvalidUpdate, text(what, s) + " is named twice in one batch");
        }
        oldMark[static_cast<std::size_t>(s)] = mark;
        return std::nullopt;
    };
    for (const auto& op : b.deleteSections) {
        if (auto e = markOld(op.section, 1, "deleted section")) return e;
    }
    for (const auto& [from, to] : b.moveSections) {
        if (auto e = markOld(from, 2, "moved section")) return e;
    }
    for (const auto& op : b.reloadSections) {
        if (auto e = markOld(op.section, 3, "reloaded section")) return e;
    }
    const auto deleted = std::count(oldMark.begin(), oldMark.end(), 1);
    const auto inserted = static_cast<long>(b.insertSections.size());
    // Three sections with one deleted and two inserted must leave four. Moves and reloads do not
    // enter the sum, since they leave the count as it is.
    if (oldCount - deleted + inserted != newCount) {
        return updateError(TableViewErrorInconsistentUpdate,
                           "the number of sections after the update (" + std::to_string(newCount) +
                               ") must equal the number before it (" + std::to_string(oldCount) + "), plus " +
                               std::to_string(inserted) + " inserted, minus " + std::to_string(deleted) +
                               " deleted");
    }
    // New sections: -1 inserted, else the old section it continues.
    constexpr int kUnset = -2;
    std::vector<int> newFrom(static_cast<std::size_t>(newCount), kUnset);
    auto markNew = [&](int s, int from, const char* what) -> std::optional<Error> {
        if (s < 0 || s >= newCount)
            return updateError(TableViewErrorInvalidUpdate, text(what, s) + " does not exist");
        if (newFrom[static_cast<std::size_t>(s)] != kUnset) {
            return updateError(TableViewErrorInvalidUpdate, text(what, s) + " is named twice in one batch");
        }
        newFrom[static_cast<std::size_t>(s)] = from;
        return std::nullopt;
    };
    for (const auto& op : b.insertSections) {
        if (auto e = markNew(op.section, -1, "inserted section")) return e;
    }
    for (const auto& [from, to] : b.moveSections) {
        if (auto e = markNew(to, from, "section moved to")) return e;
    }
    // Hands the old sections that are still free to the new places still open, in order. With old
    // sections 0, 1 and 2, section 1 deleted and a new one inserted at 0, newFrom becomes -1, 0,
    // 2. The count check above ensures that there are exactly as many free sections as open
    // places, so next stays in range.
    int next = 0;
    for (int& from : newFrom) {
        if (from != kUnset) continue;
        while (next < oldCount && (oldMark[static_cast<std::size_t>(next)] == 1 ||
                                   oldMark[static_cast<std::size_t>(next)] == 2)) {
            ++next;
        }
        from = next++;
    }
    std::vector<int> oldTo(static_cast<std::size_t>(oldCount), -1);
    for (int t = 0; t < newCount; ++t) {
        if (newFrom[static_cast<std::size_t>(t)] >= 0)
            oldTo[static_cast<std::size_t>(newFrom[static_cast<std::size_t>(t)])] = t;
    }
    // True for an inserted or reloaded section, whose rows all get fresh cells. A reloaded section
    // still has an old one it continues, but its rows are not matched singly.
    auto rowsFresh = [&](int newSection) {
        const int from = newFrom[static_cast<std::size_t>(newSection)];
        return from < 0 || oldMark[static_cast<std::size_t>(from)] == 3;
    };

    // Old rows: 1 deleted, 2 moved away, 3 reloaded; kept per touched section.
    std::map<int, std::vector<char>> rowMarks;
    auto markRow = [&](IndexPath p, char mark, const char* what) -> std::optional<Error> {
        if (p.section < 0 || p.section >= oldCount || p.row < 0 ||
            p.row >= layout_.sections[static_cast<std::size_t>(p.section)].rows) {
            return updateError(TableViewErrorInvalidUpdate, text(what, p.section, p.row) + " does not exist");
        }
        // A section that just moves passes this test, so its rows can still be deleted, moved or
        // reloaded in the same batch.
        const char sectionMark = oldMark[static_cast<std::size_t>(p.section)];
        if (sectionMark == 1 || sectionMark == 3) {
            // Its whole section goes or comes again: a delete or reload of
            // the row says nothing more, a move out of it cannot be.
            if (mark == 2) {
                return updateError(TableViewErrorInvalidUpdate,
                                   text(what, p.section, p.row) + " is in a section that goes");
            }
            return std::nullopt;
        }
        auto& marks = rowMarks[p.section];
        if (marks.empty())
            marks.resize(static_cast<std::size_t>(layout_.sections[static_cast<std::size_t>(p.section)].rows),
                         0);
        if (marks[static_cast<std::size_t>(p.row)]) {
            return updateError(TableViewErrorInvalidUpdate,
                               text(what, p.section, p.row) + " is named twice in one batch");
        }
        marks[static_cast<std::size_t>(p.row)] = mark;
        return std::nullopt;
    };
    for (const auto& op : b.deleteRows) {
        if (auto e = markRow(op.path, 1, "deleted row")) return e;
    }
    for (const auto& [from, to] : b.moveRows) {
        if (auto e = markRow(from, 2, "moved row")) return e;
    }
    for (const auto& op : b.reloadRows) {
        if (auto e = markRow(op.path, 3, "reloaded row")) return e;
    }
    // New rows placed by the batch, per new section.
    std::map<int, std::map<int, Origin>> placed;
    auto place = [&](IndexPath p, Origin origin, const char* what) -> std::optional<Error> {
        // The row's upper limit cannot be checked yet, as the new row counts are read further
        // down.
        if (p.section < 0 || p.section >= newCount || p.row < 0) {
            return updateError(TableViewErrorInvalidUpdate, text(what, p.section, p.row) + " does not exist");
        }
        if (rowsFresh(p.section)) {
            // An origin with a path means a moved row, which cannot carry its cell into a section
            // that is built afresh. A plain insert there adds nothing, because the whole section
            // is new anyway.
            if (origin.from) {
                return updateError(TableViewErrorInvalidUpdate,
                                   text(what, p.section, p.row) + " is in a section that is new");
            }
            return std::nullopt;
        }
        if (!placed[p.section].emplace(p.row, origin).second) {
            return updateError(TableViewErrorInvalidUpdate,
                               text(what, p.section, p.row) + " is named twice in one batch");
        }
        return std::nullopt;
    };
    for (const auto& op : b.insertRows) {
        if (auto e = place(op.path, Origin{}, "inserted row")) return e;
    }
    for (const auto& [from, to] : b.moveRows) {
        if (auto e = place(to, Origin{from}, "row moved to")) return e;
    }

    origins.assign(static_cast<std::size_t>(newCount), {});
    for (int t = 0; t < newCount; ++t) {
        // Without a data source newCount is 0, so the loop does not run and the pointer is not
        // used.
        const int rows = std::max(0, dataSource_->numberOfRowsInSection(*this, t));
        auto& out = origins[static_cast<std::size_t>(t)];
        if (rowsFresh(t)) {
            out.assign(static_cast<std::size_t>(rows), Origin{});
            continue;
        }
        const int s = newFrom[static_cast<std::size_t>(t)];
        const int oldRows = layout_.sections[static_cast<std::size_t>(s)].rows;
        const auto marksIt = rowMarks.find(s);
        const std::vector<char>* marks = marksIt == rowMarks.end() ? nullptr : &marksIt->second;
        const long gone =
            marks ? std::count_if(marks->begin(), marks->end(), [](char m) { return m == 1 || m == 2; }) : 0;
        const auto placedIt = placed.find(t);
        const long added = placedIt == placed.end() ? 0 : static_cast<long>(placedIt->second.size());
        // Five rows with two deleted and one inserted must leave four. A reloaded row counts as
        // neither gone nor added, while a move between sections takes one from the first and adds
        // one to the second.
        if (oldRows - gone + added != rows) {
            return updateError(TableViewErrorInconsistentUpdate,
                               "the number of rows in section " + std::to_string(t) + " after the update (" +
                                   std::to_string(rows) + ") must equal the number before it (" +
                                   std::to_string(oldRows) + "), plus " + std::to_string(added) +
                                   " inserted or moved in, minus " + std::to_string(gone) +
                                   " deleted or moved out");
        }
        if (placedIt != placed.end() && placedIt->second.rbegin()->first >= rows) {
            return updateError(TableViewErrorInvalidUpdate, text("row", t, placedIt->second.rbegin()->first) +
                                                                " is past the section's end");
        }
        out.resize(static_cast<std::size_t>(rows));
        // Placed rows take the positions they were given, and the surviving old rows fill the
        // others in their old order. With old rows A, B, C and D, B deleted and a new row at 0,
        // the result is new, A, C, D.
        int r = 0;
        for (int row = 0; row < rows; ++row) {
            if (placedIt != placed.end()) {
                if (auto p = placedIt->second.find(row); p != placedIt->second.end()) {
                    out[static_cast<std::size_t>(row)] = p->second;
                    continue;
                }
            }
            while (
                marks && r < oldRows &&
                ((*marks)[static_cast<std::size_t>(r)] == 1 || (*marks)[static_cast<std::size_t>(r)] == 2)) {
                ++r;
            }
            // The checks above leave as many surviving rows as open positions, so r is still a
            // valid old row here. A reloaded row uses up its old place but gets an empty origin,
            // so its old cell leaves and a fresh one is asked for.
            const bool reloaded = marks && (*marks)[static_cast<std::size_t>(r)] == 3;
            out[static_cast<std::size_t>(row)] = reloaded ? Origin{} : Origin{IndexPath{s, r}};
            ++r;
        }
    }
    return std::nullopt;
}

// Carries the table from the old layout to the new one. Shown cells whose rows survive are filed
// under their new paths and the others are set aside as leaving; tileRows then makes the missing
// cells. After that, cells are put back to where they should seem to come from, and the animation
// block brings them to their final places. layout_ must already be the new layout when this runs.
void TableView::animateBatch(const Batch& b, const Layout& old,
                             const std::vector<std::vector<Origin>>& origins) {
    // Where the old rows that matter now (shown, selected) went.
    std::map<IndexPath, IndexPath> moved;
    // A section of -1 means the row is gone. The loop below overwrites it for rows that turn up
    // among the origins, so what keeps -1 was deleted or reloaded.
    for (const auto& [path, cell] : visible_) moved.emplace(path, IndexPath{-1, -1});
    if (selected_) moved.emplace(*selected_, IndexPath{-1, -1});
    for (int t = 0; t < static_cast<int>(origins.size()); ++t) {
        const auto& rows = origins[static_cast<std::size_t>(t)];
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            const auto& from = rows[static_cast<std::size_t>(r)].from;
            if (!from) continue;
            if (auto it = moved.find(*from); it != moved.end()) it->second = {t, r};
        }
    }
    auto newPathOf = [&](IndexPath oldPath) -> std::optional<IndexPath> {
        auto it = moved.find(oldPath);
        if (it == moved.end() || it->second.section < 0) return std::nullopt;
        return it->second;
    };

    // The kind of animation each leaving row and each new row asked for.
    auto leavingAnimation = [&](IndexPath p) {
        // Looks from the narrowest change to the widest: a row named in its own right keeps its
        // animation even if its section goes as well.
        for (const auto& op : b.deleteRows) {
            if (op.path == p) return op.animation;
        }
        for (const auto& op : b.reloadRows) {
            if (op.path == p) return op.animation;
        }
        for (const auto& op : b.deleteSections) {
            if (op.section == p.section) return op.animation;
        }
        for (const auto& op : b.reloadSections) {
            if (op.section == p.section) return op.animation;
        }
        return TableViewRowAnimation::Fade;
    };
    std::set<int> reloadedOld;
    for (const auto& op : b.reloadSections) reloadedOld.insert(op.section);
    auto enteringAnimation = [&](IndexPath p) {
        for (const auto& op : b.insertRows) {
            if (op.path == p) return op.animation;
        }
        for (const auto& op : b.insertSections) {
            if (op.section == p.section) return op.animation;
        }
        for (const auto& op : b.reloadRows) {
            if (auto to = newPathOf(op.path); to && *to == p) return op.animation;
        }
        return b.reloadSections.empty() ? TableViewRowAnimation::Fade : b.reloadSections.front().animation;
    };
    // One change that asks for an animation is enough to animate the batch, and so is any move,
    // since moves carry no animation kind. If all changes ask for None, the cells jump to their
    // places.
    bool animated = false;
    auto note = [&](TableViewRowAnimation a) { animated = animated || a != TableViewRowAnimation::None; };
    for (const auto& op : b.insertRows) note(op.animation);
    for (const auto& op : b.deleteRows) note(op.animation);
    for (const auto& op : b.reloadRows) note(op.animation);
    for (const auto& op : b.insertSections) note(op.animation);
    for (const auto& op : b.deleteSections) note(op.animation);
    for (const auto& op : b.reloadSections) note(op.animation);
    if (!b.moveRows.empty() || !b.moveSections.empty()) animated = true;

    // Kept cells take their new rows; the rest leave.
    std::map<IndexPath, TableViewCellPtr> before = std::move(visible_);
    // A map that has been moved from is valid but not guaranteed to be empty, so it is cleared
    // before new paths go in.
    visible_.clear();
    std::vector<std::pair<TableViewCellPtr, TableViewRowAnimation>> leaving;
    std::map<TableViewCell*, Rect> startFrames;
    for (auto& [path, cell] : before) {
        if (auto to = newPathOf(path)) {
            visible_[*to] = cell;
            // Where the cell stands now is noted before tileRows moves it, as this is where its
            // slide has to begin.
            startFrames[cell.get()] = cell->frame();
        } else {
            if (confirming_ == cell.get()) confirming_ = nullptr;
            // The cell no longer stands for a row, so touches must not reach it while it moves
            // out. configureCell turns them on again if it is reused.
            cell->setUserInteractionEnabled(false);
            leaving.emplace_back(cell, leavingAnimation(path));
        }
    }
    // The selection follows its row to the new path. If the row was deleted or reloaded there is
    // no such path and the selection ends.
    if (selected_) selected_ = newPathOf(*selected_);
    dropSectionViews();

    // The rows now on screen; new cells start where their rows came from.
    std::set<TableViewCell*> known;
    for (auto& [path, cell] : visible_) known.insert(cell.get());
    // Makes cells for rows that now fall into the bounds, puts the kept ones at their new rects,
    // and recycles kept cells whose rows ended up out of view.
    tileRows(bounds());
    for (auto& [path, cell] : visible_) {
        cell->setUserInteractionEnabled(true);
        // Kept cells show their new neighbours' group shape at once.
        configureCell(*cell, path);
        if (!animated) continue;
        // tileRows has already set the final frame. What follows moves the cell back to a starting
        // point, from which the animation returns it.
        const Rect target = cell->frame();
        if (auto start = startFrames.find(cell.get()); start != startFrames.end()) {
            cell->setFrame(start->second);
            continue;
        }
        if (known.count(cell.get())) continue;
        const auto& from =
            origins[static_cast<std::size_t>(path.section)][static_cast<std::size_t>(path.row)].from;
        if (from) {
            // A row that was off screen slides in from where it was.
            cell->setFrame(rowRect(old, *from));
            continue;
        }
        // A new row starts one row's width or height away on the side it was asked to come from:
        // in a plain table 320 wide, Right starts at x = 320 and slides to 0. Top and Bottom also
        // start transparent, and the remaining kinds just fade in.
        switch (enteringAnimation(path)) {
            case TableViewRowAnimation::Right:
                cell->setFrame(target.offsetBy(target.size.width, 0));
                break;
            case TableViewRowAnimation::Left:
                cell->setFrame(target.offsetBy(-target.size.width, 0));
                break;
            case TableViewRowAnimation::Top:
                cell->setFrame(target.offsetBy(0, -target.size.height));
                cell->setAlpha(0);
                break;
            case TableViewRowAnimation::Bottom:
                cell->setFrame(target.offsetBy(0, target.size.height));
                cell->setAlpha(0);
                break;
            case TableViewRowAnimation::None:
                break;
            default:
                cell->setAlpha(0);
                break;
        }
    }

    std::vector<TableViewCellPtr> animatedOut;
    for (auto& [cell, animation] : leaving) {
        if (!animated || animation == TableViewRowAnimation::None) {
            recycle(cell);
        } else {
            // animatedOut is this batch's own list for the completion block. leaving_ belongs to
            // the table, and makeCell strikes a cell from it when the data source hands that cell
            // out again.
            animatedOut.push_back(cell);
            leaving_.push_back(cell);
        }
    }
    if (!animated) return;
    // The rows stay live while they move: a tap in the moment after an
    // update goes to the row that shows there now (its model frame), where
    // a blocking animation would drop it on the table. The cells on their
    // way out take no touches (see above).
    View::animateWithDuration(
        kRowAnimationDuration, 0, AnimationOptionAllowUserInteraction,
        [&] {
            for (auto& [path, cell] : visible_) {
                cell->setFrame(rowRect(layout_, path));
                cell->setAlpha(1);
            }
            for (auto& [cell, animation] : leaving) {
                if (cell->superview() != this) continue;
                const Rect f = cell->frame();
                // Mirrors the entrances above: a row leaves towards the side that a new row with
                // the same animation would come from.
                switch (animation) {
                    case TableViewRowAnimation::Right:
                        cell->setFrame(f.offsetBy(f.size.width, 0));
                        break;
                    case TableViewRowAnimation::Left:
                        cell->setFrame(f.offsetBy(-f.size.width, 0));
                        break;
                    case TableViewRowAnimation::Top:
                        cell->setFrame(f.offsetBy(0, -f.size.height));
                        cell->setAlpha(0);
                        break;
                    case TableViewRowAnimation::Bottom:
                        cell->setFrame(f.offsetBy(0, f.size.height));
                        cell->setAlpha(0);
                        break;
                    default:
                        cell->setAlpha(0);
                        break;
                }
            }
        },
        [self = std::weak_ptr<View>(shared_from_this()), animatedOut](bool) {
            // The block may run after the table is gone. The weak pointer neither keeps the table
            // alive nor dangles, but it needs a table owned by a shared_ptr, as shared_from_this
            // fails otherwise.
            auto view = self.lock();
            if (!view) return;
            auto& table = static_cast<TableView&>(*view);
            for (const auto& cell : animatedOut) {
                // A cell the data source took again meanwhile is a row's now.
                if (std::find(table.leaving_.begin(), table.leaving_.end(), cell) == table.leaving_.end())
                    continue;
                std::erase(table.leaving_, cell);
                table.recycle(cell);
            }
            // tileRows trimmed the queues before these cells came in, so they are trimmed once
            // more.
            table.trimQueues();
        });
}

// ---- selection -------------------------------------------------------------------------

void TableView::selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated,
                                     TableViewScrollPosition position) {
    PELLAM_UI_CHECK_MAIN("a table view");
    ensureLoaded();
    if (indexPath && !validPath(*indexPath)) {
        LOG_ERROR("no row {}.{} to select", indexPath->section, indexPath->row);
        return;
    }
    // Selecting from code changes the cells without calling the delegate's selection methods; taps
    // go through selectWithDelegate instead. An empty path clears the selection.
    if (selected_ && selected_ != indexPath) {
        if (auto* cell = cellForRowAtIndexPath(*selected_)) cell->setSelected(false, animated);
    }
    selected_ = indexPath;
    if (!indexPath) return;
    // A row out of view has no cell to mark. It shows as selected once configureCell compares its
    // path with selected_.
    if (auto* cell = cellForRowAtIndexPath(*indexPath)) cell->setSelected(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*indexPath, position, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath indexPath, bool animated) {
    PELLAM_UI_CHECK_MAIN("a table view");
    // A path other than the selected one is ignored, so a late call for an old row cannot clear a
    // newer selection.
    if (selected_ != indexPath) return;
    selected_.reset();
    if (auto* cell = cellForRowAtIndexPath(indexPath)) cell->setSelected(false, animated);
}

void TableView::selectWithDelegate(IndexPath path) {
    std::optional<IndexPath> target = path;
    // The delegate can let the tapped row through, name another one, or return none to refuse. Its
    // answer may be any path, so it is checked before use.
    if (tableDelegate_) target = tableDelegate_->willSelectRowAtIndexPath(*this, path);
    if (!target) return;
    if (!validPath(*target)) {
        LOG_ERROR("the delegate chose row {}.{}, which does not exist", target->section, target->row);
        return;
    }
    if (selected_ && *selected_ != *target) {
        // Copied because deselectRowAtIndexPath empties selected_, and the delegate is still to be
        // told which row it was.
        const IndexPath previous = *selected_;
        deselectRowAtIndexPath(previous, false);
        if (tableDelegate_) tableDelegate_->didDeselectRowAtIndexPath(*this, previous);
    }
    // Set before the delegate hears of it, so it already finds the new selection and may clear it
    // again from its callback. A second tap on the selected row skips the deselection but is still
    // reported.
    selected_ = target;
    if (auto* cell = cellForRowAtIndexPath(*target)) cell->setSelected(true, false);
    if (tableDelegate_) tableDelegate_->didSelectRowAtIndexPath(*this, *target);
}

void TableView::touchBeganInCell(TableViewCell& cell) {
    if (confirming_) {
        // A touch anywhere on the rows first puts the delete button away.
        endDeleteConfirmation();
        cell.touchDown_ = false;
        return;
    }
    // The same test stands in tapEndedInCell. If the two differed, a row could light up without
    // being selectable.
    if (!allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_)) return;
    cell.setHighlighted(true, false);
}

void TableView::tapEndedInCell(TableViewCell& cell) {
    cell.setHighlighted(false, false);
    if (!allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_)) return;
    // A cell that lost its row between touch and tap has no path, and the tap is dropped.
    if (auto path = indexPathForCell(cell)) selectWithDelegate(*path);
}

void TableView::accessoryTappedInCell(TableViewCell& cell) {
    if (auto path = indexPathForCell(cell); path && tableDelegate_) {
        tableDelegate_->accessoryButtonTappedForRowWithIndexPath(*this, *path);
    }
}

// ---- editing ---------------------------------------------------------------------------

void TableView::setEditing(bool editing, bool animated) {
    PELLAM_UI_CHECK_MAIN("a table view");
    endDeleteConfirmation();
    editing_ = editing;
    // Updates the cells on screen, animated if asked; rows that scroll in later get the same
    // settings from configureCell, without animation.
    for (auto& [path, cell] : visible_) {
        TableViewCellEditingStyle style = TableViewCellEditingStyle::None;
        if (editing && (!dataSource_ || dataSource_->canEditRowAtIndexPath(*this, path))) {
            style = tableDelegate_ ? tableDelegate_->editingStyleForRowAtIndexPath(*this, path)
                                   : TableViewCellEditingStyle::Delete;
        }
        cell->setEditingStyleFromTable(style);
        cell->setEditing(editing, animated);
    }
}

std::optional<IndexPath> TableView::indexPathShowingDeleteConfirmation() const {
    if (!confirming_) return std::nullopt;
    return indexPathForCell(*confirming_);
}

void TableView::endDeleteConfirmation() {
    if (!confirming_) return;
    confirming_->setShowingDeleteConfirmation(false);
    confirming_ = nullptr;
}

void TableView::editingControlTappedInCell(TableViewCell& cell) {
    const auto path = indexPathForCell(cell);
    if (!path) return;
    // Insert is carried out at the first tap. Delete needs a second step: the first tap shows the
    // delete button, another tap on the same control puts it away, and deleteConfirmedInCell does
    // the commit.
    if (cell.editingStyle() == TableViewCellEditingStyle::Insert) {
        endDeleteConfirmation();
        if (dataSource_) dataSource_->commitEditingStyle(*this, TableViewCellEditingStyle::Insert, *path);
        return;
    }
    if (confirming_ == &cell) {
        endDeleteConfirmation();
        return;
    }
    // Put away before confirming_ moves on, so that no more than one row shows its delete button.
    endDeleteConfirmation();
    cell.setShowingDeleteConfirmation(true);
    confirming_ = &cell;
}

void TableView::deleteConfirmedInCell(TableViewCell& cell) {
    // Looked up before the data source is called, since it may change the rows during the commit.
    // The table does not remove the row on its own; it stays until the data source updates the
    // table.
    const auto path = indexPathForCell(cell);
    endDeleteConfirmation();
    if (path && dataSource_) dataSource_->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, *path);
}

void TableView::dumpProperties(nlohmann::json& entry) const {
    ScrollView::dumpProperties(entry);
    entry["style"] = style_ == TableViewStyle::Plain ? "plain" : "grouped";
    // Reports the layout as last built. This method is const and cannot load the table, so a
    // pending change of data source does not show here yet.
    entry["numberOfSections"] = layout_.sections.size();
    if (selected_) entry["selectedRow"] = {selected_->section, selected_->row};
    if (editing_) entry["editing"] = true;
}

}  // namespace pellam::ui
