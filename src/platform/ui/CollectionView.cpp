/*
 * Tiles a scrolling view from the rectangles a layout object hands out. A change of data, size or
 * layout marks the layout stale and requests a layout pass; in that pass layoutSubviews has the
 * layout prepare itself, compares the places wanted for the current bounds with visible_, queues
 * what left and asks the data source for what is new. The data source in turn dequeues from the
 * same queues, so queuing has to come before making. Item counts are cached until the next reload,
 * and the selection is kept as an index path apart from the cells, so it outlives their reuse.
 */
#include "platform/ui/CollectionView.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ui/MainThread.h"

namespace pellam::ui {

// ---- cells ------------------------------------------------------------------------------

CollectionViewCell::CollectionViewCell(const Rect& frame) : CollectionReusableView(frame) {
    contentView_ = std::make_shared<View>(Rect{{}, frame.size});
    contentView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    addSubview(contentView_);
}

void CollectionViewCell::prepareForReuse() {
    // A reused cell starts unselected; the collection view selects it again
    // when its new item is the selected one.
    setSelected(false);
}

// ---- the layout's base --------------------------------------------------------------------

void CollectionViewLayout::invalidateLayout() {
    // Just drops the flag; prepareLayout runs at the next question. A layout that is attached to
    // no view has nobody to ask for a pass.
    valid_ = false;
    if (collectionView_) collectionView_->setNeedsLayout();
}

void CollectionViewLayout::prepareIfNeeded() {
    if (valid_) return;
    // Valid first: a data source that asks the layout while it is being
    // prepared must not start it again.
    valid_ = true;
    prepareLayout();
}

// The three public questions share one pattern: prepare when stale, then hand over to the subclass
// hook. The hooks can therefore rely on prepareLayout having been called.
Size CollectionViewLayout::collectionViewContentSize() {
    prepareIfNeeded();
    return contentSizeOfPreparedLayout();
}

std::vector<CollectionViewLayoutAttributes> CollectionViewLayout::layoutAttributesForElementsInRect(
    const Rect& rect) {
    prepareIfNeeded();
    return attributesInPreparedLayout(rect);
}

std::optional<CollectionViewLayoutAttributes> CollectionViewLayout::layoutAttributesForItemAtIndexPath(
    CollectionIndexPath ip) {
    prepareIfNeeded();
    return itemInPreparedLayout(ip);
}

// ---- the collection view -------------------------------------------------------------------

// Keeps the selecting tap away from a touch that only stops the content
// scrolling by itself: catching a moving grid must not open a tile.
class CollectionView::TapFilter : public GestureRecognizerDelegate {
  public:
    explicit TapFilter(CollectionView& owner) : owner_(owner) {}
    bool shouldReceiveTouch(GestureRecognizer&, const Touch&) override { return !owner_.isDecelerating(); }

  private:
    // A plain reference is enough, as the view owns the filter through tapFilter_.
    CollectionView& owner_;
};

CollectionView::CollectionView(const Rect& frame, CollectionViewLayoutPtr layout) : ScrollView(frame) {
    setCollectionViewLayout(std::move(layout));
    tapFilter_ = std::make_unique<TapFilter>(*this);
    tap_ = std::make_shared<TapGestureRecognizer>();
    // The tap must not take touches from views inside the cells, such as a button on a tile.
    tap_->setCancelsTouchesInView(false);
    tap_->setDelegate(tapFilter_.get());
    tap_->addTarget(this, [this](GestureRecognizer& g) { tapped(g); });
    addGestureRecognizer(tap_);
}

// The layout and the recognizer are shared and may outlive the view, and both hold raw pointers to
// it or to its filter. Without this, a later invalidateLayout on the layout would call into a
// destroyed view.
CollectionView::~CollectionView() {
    tap_->removeTarget(this);
    tap_->setDelegate(nullptr);
    if (layout_) layout_->collectionView_ = nullptr;
}

void CollectionView::setCollectionViewLayout(CollectionViewLayoutPtr layout) {
    PELLAM_UI_CHECK_MAIN("a collection view");
    if (layout_) layout_->collectionView_ = nullptr;
    layout_ = layout ? std::move(layout) : nullptr;
    if (!layout_) return;
    // The back pointer comes first, since invalidateLayout uses it to request the layout pass. The
    // old layout was detached above, so it can no longer trigger passes here; setting the same
    // layout again works too.
    layout_->collectionView_ = this;
    layout_->invalidateLayout();
}

void CollectionView::setDataSource(CollectionViewDataSource* dataSource) {
    dataSource_ = dataSource;
    reloadData();
}

void CollectionView::setDelegate(CollectionViewDelegate* delegate) {
    // Kept twice: with its full type for the selection calls here, and in the base class for the
    // scrolling ones.
    collectionDelegate_ = delegate;
    ScrollView::setDelegate(delegate);
    // A flow layout's delegate may size items.
    invalidateLayout();
}

void CollectionView::registerClassForCellWithReuseIdentifier(const std::string& identifier,
                                                             CellFactory factory) {
    cellFactories_[identifier] = std::move(factory);
}

void CollectionView::registerClassForSupplementaryViewOfKind(const std::string& kind,
                                                             const std::string& identifier,
                                                             SupplementaryFactory factory) {
    supplementaryFactories_[kind + "/" + identifier] = std::move(factory);
}

CollectionViewCellPtr CollectionView::dequeueReusableCellWithReuseIdentifier(const std::string& identifier,
                                                                             CollectionIndexPath) {
    PELLAM_UI_CHECK_MAIN("a collection view");
    auto& queue = queues_[identifier];
    if (!queue.empty()) {
        // Takes the view queued last. The cast is unchecked and needs cell identifiers to differ
        // from every kind + "/" + identifier key, because both sorts of view share queues_.
        auto cell = std::static_pointer_cast<CollectionViewCell>(queue.back());
        queue.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    const auto factory = cellFactories_.find(identifier);
    if (factory == cellFactories_.end() || !factory->second)
        throw std::logic_error("no cell is registered for the reuse identifier \"" + identifier + "\"");
    CollectionViewCellPtr cell = factory->second();
    cell->reuseIdentifier_ = identifier;
    // Without this stamp enqueue would drop the cell instead of keeping it for reuse. The factory
    // must return a cell, as the result is used unchecked.
    cell->queueKey_ = identifier;
    return cell;
}

CollectionReusableViewPtr CollectionView::dequeueReusableSupplementaryViewOfKind(
    const std::string& kind, const std::string& identifier, CollectionIndexPath) {
    PELLAM_UI_CHECK_MAIN("a collection view");
    const std::string key = kind + "/" + identifier;
    auto& queue = queues_[key];
    if (!queue.empty()) {
        auto view = queue.back();
        queue.pop_back();
        view->prepareForReuse();
        return view;
    }
    const auto factory = supplementaryFactories_.find(key);
    if (factory == supplementaryFactories_.end() || !factory->second)
        throw std::logic_error("no " + kind + " view is registered for the reuse identifier \"" + identifier +
                               "\"");
    CollectionReusableViewPtr view = factory->second();
    view->reuseIdentifier_ = identifier;
    view->queueKey_ = key;
    return view;
}

void CollectionView::enqueue(const CollectionReusableViewPtr& view) {
    // The caller still holds a reference, so leaving the superview does not destroy the view. One
    // without a queue key goes away once the caller lets go, unless someone else keeps it.
    view->removeFromSuperview();
    // A view the data source made without dequeuing has no queue to go to.
    if (!view->queueKey_.empty()) queues_[view->queueKey_].push_back(view);
}

void CollectionView::recycleAll() {
    // Emptied before the views are touched, so visible_ never lists a view that is already queued.
    // The clear is needed because a moved-from map has no guaranteed content.
    auto visible = std::move(visible_);
    visible_.clear();
    for (auto& [key, view] : visible) enqueue(view);
}

void CollectionView::reloadData() {
    PELLAM_UI_CHECK_MAIN("a collection view");
    counts_.reset();
    // The selection goes without telling the delegate, since index paths may mean other items
    // after a reload.
    selected_.reset();
    recycleAll();
    if (layout_) layout_->invalidateLayout();
    setNeedsLayout();
}

void CollectionView::invalidateLayout() {
    if (layout_) layout_->invalidateLayout();
    setNeedsLayout();
}

void CollectionView::ensureCounts() {
    if (counts_) return;
    // Filled before the data source is asked, so a source that asks for the counts from its
    // callback sees the partial list instead of recursing. With no data source it stays empty:
    // zero sections.
    counts_.emplace();
    if (!dataSource_) return;
    const int sections = std::max(0, dataSource_->numberOfSectionsInCollectionView(*this));
    counts_->reserve(static_cast<std::size_t>(sections));
    for (int s = 0; s < sections; ++s)
        counts_->push_back(std::max(0, dataSource_->numberOfItemsInSection(*this, s)));
}

int CollectionView::numberOfSections() {
    ensureCounts();
    return static_cast<int>(counts_->size());
}

int CollectionView::numberOfItemsInSection(int section) {
    ensureCounts();
    if (section < 0 || static_cast<std::size_t>(section) >= counts_->size()) return 0;
    return (*counts_)[static_cast<std::size_t>(section)];
}

CollectionReusableViewPtr CollectionView::makeView(const CollectionViewLayoutAttributes& a) {
    if (!dataSource_) return nullptr;
    if (a.category == CollectionViewLayoutAttributes::Category::SupplementaryView)
        return dataSource_->viewForSupplementaryElementOfKind(*this, a.kind, a.indexPath);
    CollectionViewCellPtr cell = dataSource_->cellForItemAtIndexPath(*this, a.indexPath);
    // Set after the data source returns, because prepareForReuse cleared it during the dequeue. An
    // empty selected_ equals no index path, so the cell is then unselected.
    if (cell) cell->setSelected(selected_ == a.indexPath);
    return cell;
}

void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (!layout_) return;
    const Size size = bounds().size;
    if (size != laidOutSize_) {
        // The initial size of -1 by -1 forces this on the first pass without asking the layout.
        // Writing the flag directly avoids requesting another pass from within this one. Only the
        // size is compared, so scrolling alone keeps the prepared layout.
        if (laidOutSize_.width < 0 || layout_->shouldInvalidateLayoutForBoundsSize(laidOutSize_, size))
            layout_->valid_ = false;
        laidOutSize_ = size;
    }
    setContentSize(layout_->collectionViewContentSize());
    const auto wanted = layout_->layoutAttributesForElementsInRect(bounds());

    // What scrolled out goes back to its queue first, so the views coming in
    // can be those very views.
    std::map<Key, const CollectionViewLayoutAttributes*> keep;
    // The map points into wanted, which must stay alive and unchanged until the loops end. For
    // example, with items 0 to 5 visible and 3 to 8 wanted, cells 0, 1 and 2 are queued in that
    // order; if all share one identifier, items 6, 7 and 8 then get them back as 2, 1 and 0.
    for (const auto& a : wanted) keep.emplace(Key{a.category, a.kind, a.indexPath}, &a);
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (keep.count(it->first) == 0) {
            enqueue(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [key, a] : keep) {
        auto found = visible_.find(key);
        if (found == visible_.end()) {
            CollectionReusableViewPtr view = makeView(*a);
            // Not recorded in visible_, so the data source is asked again on the next pass.
            if (!view) continue;
            found = visible_.emplace(key, std::move(view)).first;
        }
        View& view = *found->second;
        if (view.frame() != a->frame) view.setFrame(a->frame);
        // New and dequeued views have no superview yet; those that stayed are left where they are.
        if (view.superview() != this) addSubview(found->second);
    }
    // Views added above would otherwise cover the indicators.
    keepScrollIndicatorsInFront();
}

CollectionViewCell* CollectionView::cellForItemAtIndexPath(CollectionIndexPath indexPath) const {
    // The empty kind must match what the layout gives cells, or the lookup misses. Items outside
    // the visible set give null.
    const auto it = visible_.find(Key{CollectionViewLayoutAttributes::Category::Cell, {}, indexPath});
    return it == visible_.end() ? nullptr : static_cast<CollectionViewCell*>(it->second.get());
}

std::optional<CollectionIndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
    for (const auto& [key, view] : visible_)
        if (view.get() == &cell) return key.indexPath;
    return std::nullopt;
}

std::vector<CollectionViewCell*> CollectionView::visibleCells() const {
    std::vector<CollectionViewCell*> cells;
    // The map sorts by category, kind, section and item, which yields index-path order among
    // cells.
    for (const auto& [key, view] : visible_)
        if (key.category == CollectionViewLayoutAttributes::Category::Cell)
            cells.push_back(static_cast<CollectionViewCell*>(view.get()));
    return cells;
}

std::vector<CollectionIndexPath> CollectionView::indexPathsForVisibleItems() const {
    std::vector<CollectionIndexPath> paths;
    for (const auto& [key, view] : visible_)
        if (key.category == CollectionViewLayoutAttributes::Category::Cell) paths.push_back(key.indexPath);
    return paths;
}

std::optional<CollectionIndexPath> CollectionView::indexPathForItemAtPoint(Point point) {
    if (!layout_) return std::nullopt;
    // The probe is one point wide, so the layout can return neighbours: with tiles meeting at x =
    // 100, a point at 99.5 reaches to 100.5 and may bring both. The contains check picks the
    // first. Asking the layout rather than visible_ also finds items that have no cell.
    for (const auto& a : layout_->layoutAttributesForElementsInRect({point, {1, 1}}))
        if (a.category == CollectionViewLayoutAttributes::Category::Cell && a.frame.contains(point))
            return a.indexPath;
    return std::nullopt;
}

std::optional<CollectionViewLayoutAttributes> CollectionView::layoutAttributesForItemAtIndexPath(
    CollectionIndexPath ip) {
    if (!layout_) return std::nullopt;
    return layout_->layoutAttributesForItemAtIndexPath(ip);
}

std::size_t CollectionView::reusableViewCount() const {
    std::size_t n = 0;
    for (const auto& [key, queue] : queues_) n += queue.size();
    return n;
}

void CollectionView::selectItemAtIndexPath(std::optional<CollectionIndexPath> indexPath) {
    // The old cell is cleared while selected_ still names it. An item without a visible cell
    // changes just selected_, and makeView marks its cell when it appears.
    if (selected_) {
        if (auto* old = cellForItemAtIndexPath(*selected_)) old->setSelected(false);
    }
    selected_ = indexPath;
    if (selected_) {
        if (auto* cell = cellForItemAtIndexPath(*selected_)) cell->setSelected(true);
    }
}

void CollectionView::deselectItemAtIndexPath(CollectionIndexPath indexPath) {
    if (selected_ == indexPath) selectItemAtIndexPath(std::nullopt);
}

void CollectionView::tapped(GestureRecognizer& tap) {
    if (tap.state() != GestureState::Recognized || !allowsSelection_) return;
    const auto ip = indexPathForItemAtPoint(tap.locationInView(this));
    if (!ip) return;
    if (collectionDelegate_ && !collectionDelegate_->shouldSelectItemAtIndexPath(*this, *ip)) return;
    // Copied because the next call overwrites selected_. Tapping item 5 after item 2 reports 2
    // deselected, then 5 selected; tapping 5 again reports just the selection once more.
    const auto previous = selected_;
    selectItemAtIndexPath(*ip);
    if (!collectionDelegate_) return;
    if (previous && *previous != *ip) collectionDelegate_->didDeselectItemAtIndexPath(*this, *previous);
    collectionDelegate_->didSelectItemAtIndexPath(*this, *ip);
}

void CollectionView::dumpProperties(nlohmann::json& entry) const {
    ScrollView::dumpProperties(entry);
    // Written as a pair, such as [0, 3] for item 3 of section 0; the key is left out when nothing
    // is selected.
    if (selected_) entry["selectedItem"] = {selected_->section, selected_->item};
}

}  // namespace pellam::ui
