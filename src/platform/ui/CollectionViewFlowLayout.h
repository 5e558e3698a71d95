// The flow layout: items in lines, line after line, section after section.
// Vertically a line runs left to right and lines go down; horizontally a
// line runs top to bottom and lines go right. Each section is its header,
// its inset, its lines and its footer.
//
// In a line the items are spread as the platform spreads them: a full line
// from edge to edge (the spare room shared between the gaps), a line with
// one item centred, and a section's last line, when others came before it,
// with the gaps of the line above, so a grid's columns stay in line. An item
// smaller across than its line sits in the line's middle.
#pragma once

#include <optional>
#include <vector>

#include "platform/ui/CollectionView.h"

namespace pellam::ui {

class CollectionViewFlowLayout;

// What a collection view's delegate may add for a flow layout; an empty
// answer leaves the layout's own value.
class CollectionViewDelegateFlowLayout : public CollectionViewDelegate {
  public:
    virtual std::optional<Size> sizeForItemAtIndexPath(CollectionView&, CollectionViewFlowLayout&,
                                                       CollectionIndexPath) {
        return std::nullopt;
    }
    virtual std::optional<EdgeInsets> insetForSectionAtIndex(CollectionView&, CollectionViewFlowLayout&,
                                                             int /*section*/) {
        return std::nullopt;
    }
};

enum class CollectionViewScrollDirection { Vertical, Horizontal };

class CollectionViewFlowLayout : public CollectionViewLayout {
  public:
    CollectionViewScrollDirection scrollDirection() const { return direction_; }
    void setScrollDirection(CollectionViewScrollDirection d);
    Size itemSize() const { return itemSize_; }
    void setItemSize(Size size);
    double minimumLineSpacing() const { return lineSpacing_; }
    void setMinimumLineSpacing(double spacing);
    double minimumInteritemSpacing() const { return itemSpacing_; }
    void setMinimumInteritemSpacing(double spacing);
    EdgeInsets sectionInset() const { return sectionInset_; }
    void setSectionInset(const EdgeInsets& inset);
    // A header or footer runs the whole width of a vertical layout and takes
    // the height given here (the width, horizontally); zero shows none.
    Size headerReferenceSize() const { return headerSize_; }
    void setHeaderReferenceSize(Size size);
    Size footerReferenceSize() const { return footerSize_; }
    void setFooterReferenceSize(Size size);

  protected:
    void prepareLayout() override;
    Size contentSizeOfPreparedLayout() const override { return contentSize_; }
    std::vector<CollectionViewLayoutAttributes> attributesInPreparedLayout(const Rect& rect) const override;
    std::optional<CollectionViewLayoutAttributes> itemInPreparedLayout(CollectionIndexPath ip) const override;
    // Only a change across the scrolling changes where items go.
    bool shouldInvalidateLayoutForBoundsSize(Size oldSize, Size newSize) const override;

  private:
    CollectionViewScrollDirection direction_ = CollectionViewScrollDirection::Vertical;
    Size itemSize_{50, 50};
    double lineSpacing_ = 10;
    double itemSpacing_ = 10;
    EdgeInsets sectionInset_;
    Size headerSize_;
    Size footerSize_;

    // The prepared layout: every element, sections in order, and where each
    // section's items start in it.
    std::vector<CollectionViewLayoutAttributes> elements_;
    std::vector<std::vector<std::size_t>> itemIndex_;
    Size contentSize_;
};

}  // namespace pellam::ui
