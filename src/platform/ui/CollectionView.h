// The collection view: a scroll view that shows items in sections, placed by
// a layout object, with cells and header and footer views made by a data
// source. Only what is in the visible rect exists as subviews; what scrolls
// out goes back to a queue per reuse identifier, and the data source takes
// it again with dequeueReusableCellWithReuseIdentifier.
//
// The layout is asked again after reloadData, invalidateLayout or a change
// of the view's size; moving the offset only re-tiles.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"

namespace pellam::ui {

class CollectionView;
class CollectionViewLayout;

// A section and an item in it. (The table has its own index path; the two
// meet later.)
struct CollectionIndexPath {
    int section = 0;
    int item = 0;
    auto operator<=>(const CollectionIndexPath&) const = default;
};

// The kinds of supplementary views the flow layout asks for.
inline constexpr const char* kCollectionElementKindSectionHeader = "CollectionElementKindSectionHeader";
inline constexpr const char* kCollectionElementKindSectionFooter = "CollectionElementKindSectionFooter";

// Where the layout puts one cell or supplementary view, in content
// coordinates.
struct CollectionViewLayoutAttributes {
    enum class Category { Cell, SupplementaryView };
    Category category = Category::Cell;
    std::string kind;  // empty for cells
    CollectionIndexPath indexPath;
    Rect frame;
};

// A view the collection view reuses: a cell, a header, a footer.
class CollectionReusableView : public View {
  public:
    using View::View;
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Called as the view leaves the reuse queue for its next place.
    virtual void prepareForReuse() {}

  private:
    friend class CollectionView;
    std::string reuseIdentifier_;
    // The queue it goes back to: the identifier, and for headers and footers
    // their kind too.
    std::string queueKey_;
};

class CollectionViewCell : public CollectionReusableView {
  public:
    explicit CollectionViewCell(const Rect& frame = {});
    // What the cell shows goes here; it fills the cell.
    View& contentView() const { return *contentView_; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    void prepareForReuse() override;

  private:
    ViewPtr contentView_;
    bool selected_ = false;
};

using CollectionReusableViewPtr = std::shared_ptr<CollectionReusableView>;
using CollectionViewCellPtr = std::shared_ptr<CollectionViewCell>;

class CollectionViewDataSource {
  public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSectionsInCollectionView(CollectionView&) { return 1; }
    virtual int numberOfItemsInSection(CollectionView&, int section) = 0;
    virtual CollectionViewCellPtr cellForItemAtIndexPath(CollectionView&, CollectionIndexPath indexPath) = 0;
    // Asked for each header or footer the layout places; null shows none.
    virtual CollectionReusableViewPtr viewForSupplementaryElementOfKind(CollectionView&,
                                                                        const std::string& /*kind*/,
                                                                        CollectionIndexPath) {
        return nullptr;
    }
};

class CollectionViewDelegate : public ScrollViewDelegate {
  public:
    virtual bool shouldSelectItemAtIndexPath(CollectionView&, CollectionIndexPath) { return true; }
    virtual void didSelectItemAtIndexPath(CollectionView&, CollectionIndexPath) {}
    virtual void didDeselectItemAtIndexPath(CollectionView&, CollectionIndexPath) {}
};

// What a layout object does; the flow layout is the one there is.
class CollectionViewLayout {
  public:
    virtual ~CollectionViewLayout() = default;
    CollectionView* collectionView() const { return collectionView_; }

    // Marks the layout stale; the next question recomputes it.
    void invalidateLayout();
    bool isValid() const { return valid_; }

    // These prepare the layout first when it is stale.
    Size collectionViewContentSize();
    std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const Rect& rect);
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(CollectionIndexPath ip);

  protected:
    // Recomputes everything from the collection view's counts and size.
    virtual void prepareLayout() = 0;
    virtual Size contentSizeOfPreparedLayout() const = 0;
    virtual std::vector<CollectionViewLayoutAttributes> attributesInPreparedLayout(
        const Rect& rect) const = 0;
    virtual std::optional<CollectionViewLayoutAttributes> itemInPreparedLayout(
        CollectionIndexPath ip) const = 0;
    // Whether a new bounds size makes the layout stale.
    virtual bool shouldInvalidateLayoutForBoundsSize(Size oldSize, Size newSize) const {
        return oldSize != newSize;
    }

  private:
    friend class CollectionView;
    void prepareIfNeeded();
    CollectionView* collectionView_ = nullptr;
    bool valid_ = false;
};

using CollectionViewLayoutPtr = std::shared_ptr<CollectionViewLayout>;

class CollectionView : public ScrollView {
  public:
    using CellFactory = std::function<CollectionViewCellPtr()>;
    using SupplementaryFactory = std::function<CollectionReusableViewPtr()>;

    CollectionView(const Rect& frame, CollectionViewLayoutPtr layout);
    ~CollectionView() override;

    CollectionViewLayout& collectionViewLayout() const { return *layout_; }
    void setCollectionViewLayout(CollectionViewLayoutPtr layout);

    CollectionViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(CollectionViewDataSource* dataSource);
    CollectionViewDelegate* delegate() const { return collectionDelegate_; }
    // Also the scroll view's delegate, as on the platform.
    void setDelegate(CollectionViewDelegate* delegate);

    // What dequeue makes when the queue for the identifier is empty.
    void registerClassForCellWithReuseIdentifier(const std::string& identifier, CellFactory factory);
    void registerClassForSupplementaryViewOfKind(const std::string& kind, const std::string& identifier,
                                                 SupplementaryFactory factory);
    // A cell from the queue (after prepareForReuse) or a new one. An
    // identifier nobody registered is a programming error: it throws.
    CollectionViewCellPtr dequeueReusableCellWithReuseIdentifier(const std::string& identifier,
                                                                 CollectionIndexPath indexPath);
    CollectionReusableViewPtr dequeueReusableSupplementaryViewOfKind(const std::string& kind,
                                                                     const std::string& identifier,
                                                                     CollectionIndexPath indexPath);

    // Asks the data source again for counts and every visible view.
    void reloadData();
    // The layout's places are stale (new sizes); cells stay, moved on the
    // next layout pass.
    void invalidateLayout();

    // The counts as of the last reload (asked on first use).
    int numberOfSections();
    int numberOfItemsInSection(int section);

    CollectionViewCell* cellForItemAtIndexPath(CollectionIndexPath indexPath) const;
    std::optional<CollectionIndexPath> indexPathForCell(const CollectionViewCell& cell) const;
    // In index-path order.
    std::vector<CollectionViewCell*> visibleCells() const;
    std::vector<CollectionIndexPath> indexPathsForVisibleItems() const;
    // Point in content coordinates.
    std::optional<CollectionIndexPath> indexPathForItemAtPoint(Point point);
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(CollectionIndexPath ip);
    // How many views wait in the reuse queues.
    std::size_t reusableViewCount() const;

    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool on) { allowsSelection_ = on; }
    const std::optional<CollectionIndexPath>& indexPathForSelectedItem() const { return selected_; }
    // One item is selected at a time; selecting from code tells no delegate.
    void selectItemAtIndexPath(std::optional<CollectionIndexPath> indexPath);
    void deselectItemAtIndexPath(CollectionIndexPath indexPath);

    void layoutSubviews() override;
    void dumpProperties(nlohmann::json& entry) const override;

  private:
    struct Key {
        CollectionViewLayoutAttributes::Category category;
        std::string kind;
        CollectionIndexPath indexPath;
        auto operator<=>(const Key&) const = default;
    };
    void ensureCounts();
    void tapped(GestureRecognizer& tap);
    void enqueue(const CollectionReusableViewPtr& view);
    CollectionReusableViewPtr makeView(const CollectionViewLayoutAttributes& attributes);
    void recycleAll();
    class TapFilter;

    CollectionViewLayoutPtr layout_;
    CollectionViewDataSource* dataSource_ = nullptr;
    CollectionViewDelegate* collectionDelegate_ = nullptr;
    std::map<std::string, CellFactory> cellFactories_;
    std::map<std::string, SupplementaryFactory> supplementaryFactories_;  // by kind + "/" + identifier
    std::map<std::string, std::vector<CollectionReusableViewPtr>> queues_;
    std::map<Key, CollectionReusableViewPtr> visible_;
    std::optional<std::vector<int>> counts_;
    std::optional<CollectionIndexPath> selected_;
    bool allowsSelection_ = true;
    Size laidOutSize_{-1, -1};
    std::shared_ptr<TapGestureRecognizer> tap_;
    std::unique_ptr<GestureRecognizerDelegate> tapFilter_;
};

}  // namespace pellam::ui
