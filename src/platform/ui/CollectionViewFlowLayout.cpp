/*
 * Turns the stored sizes, spacings and insets, with the delegate's answers where it gives them,
 * into a flat list of frames and a content size. prepareLayout() does all the geometry in one
 * pass. The two lookups at the end only read what that pass left in elements_ and itemIndex_, so
 * they answer for the last prepared state. The setters store their value and call
 * invalidateLayout(), because frames already worked out from the old value no longer hold.
 */
#include "platform/ui/CollectionViewFlowLayout.h"

#include <algorithm>

namespace pellam::ui {

namespace {

// Strictly overlapping: an element whose edge only touches the visible rect
// shows nothing and needs no view.
bool overlaps(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

}  // namespace

void CollectionViewFlowLayout::setScrollDirection(CollectionViewScrollDirection d) {
    direction_ = d;
    invalidateLayout();
}

void CollectionViewFlowLayout::setItemSize(Size size) {
    itemSize_ = size;
    invalidateLayout();
}

void CollectionViewFlowLayout::setMinimumLineSpacing(double spacing) {
    lineSpacing_ = spacing;
    invalidateLayout();
}

void CollectionViewFlowLayout::setMinimumInteritemSpacing(double spacing) {
    itemSpacing_ = spacing;
    invalidateLayout();
}

void CollectionViewFlowLayout::setSectionInset(const EdgeInsets& inset) {
    sectionInset_ = inset;
    invalidateLayout();
}

void CollectionViewFlowLayout::setHeaderReferenceSize(Size size) {
    headerSize_ = size;
    invalidateLayout();
}

void CollectionViewFlowLayout::setFooterReferenceSize(Size size) {
    footerSize_ = size;
    invalidateLayout();
}

bool CollectionViewFlowLayout::shouldInvalidateLayoutForBoundsSize(Size oldSize, Size newSize) const {
    // prepareLayout() fits its lines to this one side of the bounds and never reads the other, so
    // growth along the scrolling keeps the frames. The comparison is exact: the smallest
    // difference counts.
    return direction_ == CollectionViewScrollDirection::Vertical ? oldSize.width != newSize.width
                                                                 : oldSize.height != newSize.height;
}

// Worked along a line ("along") and across lines ("across"), then turned
// into frames: vertically along is x, horizontally it is y.
void CollectionViewFlowLayout::prepareLayout() {
    // Both lists go before the early return, so that without a collection view the lookups find
    // nothing and do not serve frames from an earlier pass.
    elements_.clear();
    itemIndex_.clear();
    CollectionView* cv = collectionView();
    if (!cv) {
        contentSize_ = {};
        return;
    }
    const bool vertical = direction_ == CollectionViewScrollDirection::Vertical;
    // Null when there is no delegate or it is a plain one; the layout's own inset and item size
    // then serve everywhere.
    auto* flowDelegate = dynamic_cast<CollectionViewDelegateFlowLayout*>(cv->delegate());
    const Size viewSize = cv->bounds().size;
    const double extent = vertical ? viewSize.width : viewSize.height;
    const auto place = [&](double along, double across, double length, double depth) {
        return vertical ? Rect{along, across, length, depth} : Rect{across, along, depth, length};
    };
    const auto supplementary = [&](const char* kind, int section, double across, double depth) {
        // A header or footer starts at 0 and takes the full extent, so the section inset does not
        // narrow it. Its path is item 0 of the section, but it gets no entry in itemIndex_, which
        // holds cells alone.
        elements_.push_back({CollectionViewLayoutAttributes::Category::SupplementaryView,
                             kind,
                             {section, 0},
                             place(0, across, extent, depth)});
    };
    const double headerDepth = vertical ? headerSize_.height : headerSize_.width;
    const double footerDepth = vertical ? footerSize_.height : footerSize_.width;

    double pos = 0;
    const int sections = cv->numberOfSections();
    // Sized once before the loop, so the reference to a section's index taken below stays valid
    // while the section is filled.
    itemIndex_.resize(static_cast<std::size_t>(std::max(0, sections)));
    for (int section = 0; section < sections; ++section) {
        EdgeInsets inset = sectionInset_;
        if (flowDelegate) inset = flowDelegate->insetForSectionAtIndex(*cv, *this, section).value_or(inset);
        const double lineStart = vertical ? inset.left : inset.top;
        const double lineEnd = vertical ? inset.right : inset.bottom;
        const double before = vertical ? inset.top : inset.left;
        const double after = vertical ? inset.bottom : inset.right;
        const double available = extent - lineStart - lineEnd;

        if (headerDepth > 0) supplementary(kCollectionElementKindSectionHeader, section, pos, headerDepth);
        // The depth and the leading inset are added even for a section without items, which
        // therefore still takes up room.
        pos += headerDepth + before;

        const int items = cv->numberOfItemsInSection(section);
        auto& index = itemIndex_[static_cast<std::size_t>(section)];
        index.reserve(static_cast<std::size_t>(std::max(0, items)));
        struct Item {
            double length, depth;
        };
        std::vector<Item> line;
        int firstOfLine = 0;
        int lines = 0;
        double previousGap = itemSpacing_;
        bool previousHadGap = false;
        // Places the items gathered in `line`, moves pos past them and empties `line` for the
        // next. `last` marks the section's final line, whose spacing follows other rules.
        const auto closeLine = [&](bool last) {
            double used = 0, depth = 0;
            for (const Item& it : line) {
                used += it.length;
                depth = std::max(depth, it.depth);
            }
            const auto n = static_cast<double>(line.size());
            double start = lineStart;
            double gap = 0;
            if (line.size() == 1) {
                // A lone item is centred, unless it ends a section that already has lines: then it
                // stays at the line's start, under the first column. An item as long as the room
                // or longer also stays there, since centring would push it out past the inset.
                if (!(last && lines > 0) && line[0].length < available) start += (available - used) / 2;
            } else if (last && lines > 0 && previousHadGap && used + (n - 1) * previousGap <= available) {
                // Taken only when the items fit with that gap; with items of mixed lengths they
                // may not, and the line is then spread like a full one.
                gap = previousGap;
            } else {
                // With 320 available and items 50 long at spacing 10, five fit (290) and a sixth
                // would need 350. The gap becomes (320 - 250) / 4 = 17.5, so the items start at 0,
                // 67.5, 135, 202.5 and 270. A last line of two below them reuses 17.5 and starts
                // its items at 0 and 67.5.
                gap = (available - used) / (n - 1);
            }
            if (line.size() > 1) {
                // A line with one item has no gap to hand on, so the value stays that of the
                // latest line with several.
                previousGap = gap;
                previousHadGap = true;
            }
            // Spacing goes between lines only, never before the first or after the last.
            if (lines > 0) pos += lineSpacing_;
            double along = start;
            for (std::size_t i = 0; i < line.size(); ++i) {
                const Item& it = line[i];
                // Positions are kept, not pointers: elements_ grows during the pass and may move
                // its contents.
                index.push_back(elements_.size());
                elements_.push_back({CollectionViewLayoutAttributes::Category::Cell,
                                     {},
                                     {section, firstOfLine + static_cast<int>(i)},
                                     place(along, pos + (depth - it.depth) / 2, it.length, it.depth)});
                along += it.length + gap;
            }
            pos += depth;
            ++lines;
            firstOfLine += static_cast<int>(line.size());
            line.clear();
        };
        double used = 0;
        for (int item = 0; item < items; ++item) {
            Size size = itemSize_;
            if (flowDelegate)
                size = flowDelegate->sizeForItemAtIndexPath(*cv, *this, {section, item}).value_or(size);
            const Item it{vertical ? size.width : size.height, vertical ? size.height : size.width};
            // The test uses the minimum spacing, and the spread in closeLine() can then only widen
            // it. An empty line takes its item whatever the length, so an oversized item gets a
            // line of its own and the loop still advances.
            if (!line.empty() && used + itemSpacing_ + it.length > available) {
                closeLine(false);
                used = 0;
            }
            used += (line.empty() ? 0 : itemSpacing_) + it.length;
            line.push_back(it);
        }
        // A line is closed in the loop only when another item is about to follow, so whatever is
        // left here is the section's last line. A section without items closes none.
        if (!line.empty()) closeLine(true);
        pos += after;
        if (footerDepth > 0) supplementary(kCollectionElementKindSectionFooter, section, pos, footerDepth);
        pos += footerDepth;
    }
    contentSize_ = vertical ? Size{extent, pos} : Size{pos, extent};
}

std::vector<CollectionViewLayoutAttributes> CollectionViewFlowLayout::attributesInPreparedLayout(
    const Rect& rect) const {
    std::vector<CollectionViewLayoutAttributes> found;
    // A plain scan over every element. The result keeps the order of elements_: within a section
    // the header, the items, then the footer.
    for (const auto& e : elements_)
        if (overlaps(e.frame, rect)) found.push_back(e);
    return found;
}

std::optional<CollectionViewLayoutAttributes> CollectionViewFlowLayout::itemInPreparedLayout(
    CollectionIndexPath ip) const {
    // Checked against the counts seen when the layout was prepared, not the collection view's
    // present ones; a path outside them gives an empty answer.
    if (ip.section < 0 || ip.item < 0 || static_cast<std::size_t>(ip.section) >= itemIndex_.size())
        return std::nullopt;
    const auto& index = itemIndex_[static_cast<std::size_t>(ip.section)];
    if (static_cast<std::size_t>(ip.item) >= index.size()) return std::nullopt;
    return elements_[index[static_cast<std::size_t>(ip.item)]];
}

}  // namespace pellam::ui
