/*
 * Checks a collection view and its flow layout from the outside, by comparing frames, visible
 * cells and logged delegate calls with numbers worked out by hand. The tests build a Scene, which
 * joins a Grid (data source and delegate in one) to a view and a layout, then change the grid or
 * the layout and let the view lay itself out before reading anything back. Cells travel from the
 * factories in Grid through the view's reuse queue to cellForItemAtIndexPath, which stamps each
 * one with its index path, so a test can tell which item a cell was last given. The counters and
 * the log in Grid are shared by the whole scene and only grow until a test clears them.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/TestDriver.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

using Names = std::vector<std::string>;

// Gives "section.item", so item 3 of section 0 is "0.3". The layout table and the selection log
// both use this form, and the strings in the expectations must match it exactly.
std::string name(CollectionIndexPath ip) {
    return std::to_string(ip.section) + "." + std::to_string(ip.item);
}

// A cell that knows the item it was given and how often it was reused.
struct Tile : CollectionViewCell {
    using CollectionViewCell::CollectionViewCell;
    // Filled by Grid::cellForItemAtIndexPath and emptied on reuse. A recycled tile that was shown
    // without going through the data source again would hold no item and fail the comparison in
    // the scrolling test.
    std::optional<CollectionIndexPath> item;
    int reused = 0;
    // Clears only what Tile adds, then hands over to the base class for the state that belongs to
    // the cell itself.
    void prepareForReuse() override {
        ++reused;
        item.reset();
        CollectionViewCell::prepareForReuse();
    }
};

struct Header : CollectionReusableView {
    using CollectionReusableView::CollectionReusableView;
    // Stays -1, which matches no section, until the data source fills it in.
    int section = -1;
};

// Sections of items, sizes per item where given, and a log of selection.
struct Grid : CollectionViewDataSource, CollectionViewDelegateFlowLayout {
    // One entry per section, holding its number of items: {4, 1} is two sections with four items
    // and one. The view learns of a change here through reloadData.
    std::vector<int> counts;
    // Overrides by item. A path that is missing here gets no size from the delegate and falls back
    // to the item size of the layout.
    std::map<CollectionIndexPath, Size> sizes;
    // Counts runs of the cell factory, while cellRequests counts calls to the data source. A
    // request that leaves this number alone was served by a recycled tile.
    int cellsMade = 0;
    int cellRequests = 0;
    bool headers = false;
    // Empty by default. An index path never equals an empty optional, so
    // shouldSelectItemAtIndexPath then lets any item be selected.
    std::optional<CollectionIndexPath> refuse;
    Names log;

    // The cell factory captures this grid by pointer, so the grid must stay where it is and
    // outlive the view that calls the factory. Scene ensures that by declaring the grid before the
    // view.
    void registerOn(CollectionView& cv) {
        cv.registerClassForCellWithReuseIdentifier("tile", [this] {
            ++cellsMade;
            return std::make_shared<Tile>();
        });
        cv.registerClassForSupplementaryViewOfKind(kCollectionElementKindSectionHeader, "header",
                                                   [] { return std::make_shared<Header>(); });
    }
    int numberOfSectionsInCollectionView(CollectionView&) override { return static_cast<int>(counts.size()); }
    // The section is used as an index without a check, which relies on the view asking only about
    // sections below the count reported above.
    int numberOfItemsInSection(CollectionView&, int s) override {
        return counts[static_cast<std::size_t>(s)];
    }
    CollectionViewCellPtr cellForItemAtIndexPath(CollectionView& cv, CollectionIndexPath ip) override {
        ++cellRequests;
        // The downcast holds because the factory registered under "tile" makes nothing but Tiles.
        // Registering another class under that name would make it invalid.
        auto cell = std::static_pointer_cast<Tile>(cv.dequeueReusableCellWithReuseIdentifier("tile", ip));
        cell->item = ip;
        return cell;
    }
    CollectionReusableViewPtr viewForSupplementaryElementOfKind(CollectionView& cv, const std::string& kind,
                                                                CollectionIndexPath ip) override {
        // Returns null for footers, and for headers until a test turns them on. The layout table
        // can still expect header and footer frames, because it reads the attributes of the layout
        // and not the views.
        if (!headers || kind != kCollectionElementKindSectionHeader) return nullptr;
        auto view =
            std::static_pointer_cast<Header>(cv.dequeueReusableSupplementaryViewOfKind(kind, "header", ip));
        view->section = ip.section;
        return view;
    }
    std::optional<Size> sizeForItemAtIndexPath(CollectionView&, CollectionViewFlowLayout&,
                                               CollectionIndexPath ip) override {
        const auto it = sizes.find(ip);
        // Spells out the optional type so that both arms of the conditional agree; no entry means
        // no opinion from the delegate.
        return it == sizes.end() ? std::nullopt : std::optional<Size>(it->second);
    }
    bool shouldSelectItemAtIndexPath(CollectionView&, CollectionIndexPath ip) override {
        return ip != refuse;
    }
    void didSelectItemAtIndexPath(CollectionView&, CollectionIndexPath ip) override {
        log.push_back("select " + name(ip));
    }
    void didDeselectItemAtIndexPath(CollectionView&, CollectionIndexPath ip) override {
        log.push_back("deselect " + name(ip));
    }
};

// Member order matters. Members are destroyed in reverse, so cv and root, which both hold the
// collection view, let go of it before the grid dies. The view is given plain pointers to the grid
// as data source and delegate, and its cell factory holds another.
struct Scene {
    TestDriver driver;
    Grid grid;
    // Shared with the collection view, so settings a test makes here act on the layout the view is
    // using.
    std::shared_ptr<CollectionViewFlowLayout> layout = std::make_shared<CollectionViewFlowLayout>();
    std::shared_ptr<View> root = make<View>(Rect{0, 0, 320, 480});
    std::shared_ptr<CollectionView> cv;
    // The counts go in and the classes are registered before the data source is set, so the first
    // question the view asks already finds its answer. The size is that of the collection view
    // alone; root keeps its 320 by 480.
    explicit Scene(std::vector<int> counts, Size size = {320, 480}) {
        grid.counts = std::move(counts);
        cv = std::make_shared<CollectionView>(Rect{{0, 0}, size}, layout);
        grid.registerOn(*cv);
        cv->setDataSource(&grid);
        cv->setDelegate(&grid);
        root->addSubview(cv);
    }
    // Gives the cell now showing an item. A null pointer stays null through the cast, and the
    // scrolling test asserts on that before it uses the tile.
    Tile* tile(CollectionIndexPath ip) const { return static_cast<Tile*>(cv->cellForItemAtIndexPath(ip)); }
};

// ---- flow layout geometry ----------------------------------------------------------------

struct Expected {
    const char* what;  // "s.i" for an item, "header s" / "footer s"
    Rect frame;
};

// One row of the layout table: the settings, the data, and the complete outcome. The frames must
// name every element the layout produces, since the number of elements is compared as well.
struct CollectionLayoutCase {
    const char* name;
    CollectionViewScrollDirection direction;
    Size view;
    Size item;
    double lineSpacing, itemSpacing;
    EdgeInsets inset;
    Size header, footer;
    std::vector<int> counts;
    std::map<CollectionIndexPath, Size> sizes;
    std::vector<Expected> frames;
    Size content;
};

TEST(CollectionViewFlowLayout, PlacesItemsHeadersAndFootersAndSizesTheContent) {
    const auto V = CollectionViewScrollDirection::Vertical;
    const auto H = CollectionViewScrollDirection::Horizontal;
    // Worked through for the second row: 320 less 12 on either side leaves 296. Three items of 70
    // with gaps of 8 take 226 and a fourth would need 304, so three go on a line and the spare 86
    // makes two gaps of 43: columns at 12, 125 and 238. Downwards, header 30 and inset 8 put the
    // lines at 38 and 82; the second ends at 122, and inset 16 puts the footer at 138. The single
    // item of section 1 has no full line above it to follow, so it is centred at 12 + 113 = 125.
    const CollectionLayoutCase cases[] = {
        // 3 of 90 fit in 320: the 50 left over goes into the two gaps; the
        // last line keeps those gaps, so the columns line up.
        {"full lines are spread edge to edge, the last keeps the gaps",
         V,
         {320, 480},
         {90, 90},
         10,
         10,
         {},
         {},
         {},
         {5},
         {},
         {{"0.0", {0, 0, 90, 90}},
          {"0.1", {115, 0, 90, 90}},
          {"0.2", {230, 0, 90, 90}},
          {"0.3", {0, 100, 90, 90}},
          {"0.4", {115, 100, 90, 90}}},
         {320, 190}},
        // 296 across inside the inset: three of 70 (gaps 43); a fourth alone
        // on the last line sits in the first column.
        {"section insets, header and footer, two sections",
         V,
         {320, 480},
         {70, 40},
         4,
         8,
         {8, 12, 16, 12},
         {0, 30},
         {0, 20},
         {4, 1},
         {},
         {{"header 0", {0, 0, 320, 30}},
          {"0.0", {12, 38, 70, 40}},
          {"0.1", {125, 38, 70, 40}},
          {"0.2", {238, 38, 70, 40}},
          {"0.3", {12, 82, 70, 40}},
          {"footer 0", {0, 138, 320, 20}},
          {"header 1", {0, 158, 320, 30}},
          {"1.0", {125, 196, 70, 40}},
          {"footer 1", {0, 252, 320, 20}}},
         {320, 272}},
        {"a line of one item is centred",
         V,
         {320, 480},
         {100, 50},
         10,
         10,
         {},
         {},
         {},
         {1},
         {},
         {{"0.0", {110, 0, 100, 50}}},
         {320, 50}},
        {"an item wider than the line starts at the inset",
         V,
         {320, 480},
         {400, 50},
         10,
         10,
         {0, 5, 0, 5},
         {},
         {},
         {1},
         {},
         {{"0.0", {5, 0, 400, 50}}},
         {320, 50}},
        // Sizes from the delegate; the line is as tall as its tallest item
        // and the shorter one sits in its middle.
        {"items of their own sizes sit in the middle of their line",
         V,
         {320, 480},
         {10, 10},
         10,
         10,
         {},
         {},
         {},
         {3},
         {{{0, 0}, {100, 40}}, {{0, 1}, {100, 80}}, {{0, 2}, {320, 30}}},
         {{"0.0", {0, 20, 100, 40}}, {"0.1", {220, 0, 100, 80}}, {"0.2", {0, 90, 320, 30}}},
         {320, 120}},
        {"an empty section still takes its header and insets",
         V,
         {320, 480},
         {50, 50},
         10,
         10,
         {5, 0, 7, 0},
         {0, 20},
         {},
         {0, 1},
         {},
         {{"header 0", {0, 0, 320, 20}}, {"header 1", {0, 32, 320, 20}}, {"1.0", {135, 57, 50, 50}}},
         {320, 114}},
        // Sideways: lines are columns running down, headers stand at the
        // left of their section.
        {"horizontal flow runs down then right",
         H,
         {320, 200},
         {50, 60},
         10,
         10,
         {},
         {20, 0},
         {},
         {4},
         {},
         {{"header 0", {0, 0, 20, 200}},
          {"0.0", {20, 0, 50, 60}},
          {"0.1", {20, 70, 50, 60}},
          {"0.2", {20, 140, 50, 60}},
          {"0.3", {80, 0, 50, 60}}},
         {130, 200}},
    };
    // A fresh scene per row keeps the settings and cells of one row out of the next.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Scene s(tc.counts, tc.view);
        s.grid.sizes = tc.sizes;
        s.layout->setScrollDirection(tc.direction);
        s.layout->setItemSize(tc.item);
        s.layout->setMinimumLineSpacing(tc.lineSpacing);
        s.layout->setMinimumInteritemSpacing(tc.itemSpacing);
        s.layout->setSectionInset(tc.inset);
        s.layout->setHeaderReferenceSize(tc.header);
        s.layout->setFooterReferenceSize(tc.footer);
        // Runs the layout with the row's settings in place; the content size and the attributes
        // are read only after this.
        s.cv->layoutIfNeeded();
        EXPECT_EQ(s.cv->contentSize(), tc.content);
        std::map<std::string, Rect> actual;
        // The rectangle starts just outside the origin and reaches 999 both ways, past the largest
        // content in the table, so elements outside the view's bounds are returned too.
        for (const auto& a : s.layout->layoutAttributesForElementsInRect({{-1, -1}, {1000, 1000}})) {
            const bool header = a.kind == kCollectionElementKindSectionHeader;
            // An empty kind marks an item; any kind other than the header is written as a footer.
            actual[a.kind.empty() ? name(a.indexPath)
                                  : (header ? "header " : "footer ") + std::to_string(a.indexPath.section)] =
                a.frame;
        }
        std::map<std::string, Rect> expected;
        for (const auto& e : tc.frames) expected[e.what] = e.frame;
        // The loop below looks up only the names it expects, so this comparison is what notices an
        // extra element.
        EXPECT_EQ(actual.size(), expected.size());
        for (const auto& [what, frame] : expected) {
            SCOPED_TRACE(what);
            // Must come before the lookup, because operator[] on the map would insert an empty
            // rectangle for a missing name and report a wrong frame instead of a missing element.
            ASSERT_TRUE(actual.count(what));
            expectRectNear(actual[what], frame);
        }
    }
}

// ---- cells --------------------------------------------------------------------------------

// A grid of 300 tiles scrolled top to bottom and back: at every stop the
// cells are exactly the items in sight, each in its place showing its own
// item, and tiles go round instead of piling up.
TEST(CollectionView, ReusesCellsWhileScrollingAndShowsOnlyWhatIsInSight) {
    // Three tiles of 100 with gaps of 10 fill 320 exactly, so there are 100 lines at a pitch of
    // 110. The content is 100 x 100 + 99 x 10 = 10990 high and the last offset is 10510.
    Scene s({300});
    s.layout->setItemSize({100, 100});
    s.cv->layoutIfNeeded();
    const double bottom = s.cv->contentSize().height - 480;
    // Without tall content the lists of stops would be short or empty, and the loop would pass
    // having checked next to nothing.
    ASSERT_GT(bottom, 5000);
    std::size_t mostVisible = 0;
    std::vector<double> stops;
    // Neither 37 nor 53 shares a factor with the pitch of 110, so the stops cut the lines at many
    // different heights instead of repeating a few.
    for (double y = 0; y <= bottom; y += 37) stops.push_back(y);
    for (double y = bottom; y >= 0; y -= 53) stops.push_back(y);
    for (const double y : stops) {
        SCOPED_TRACE("offset " + std::to_string(y));
        s.cv->setContentOffset({0, y});
        s.cv->layoutIfNeeded();
        // The origin of the bounds is the content offset, which puts this rectangle in the same
        // coordinates as the frames of the layout attributes.
        const Rect sight = s.cv->bounds();
        std::vector<CollectionIndexPath> inSight;
        for (int i = 0; i < 300; ++i) {
            const Rect f = s.cv->layoutAttributesForItemAtIndexPath({0, i})->frame;
            // Strict on both sides: a tile that only touches the edge is not in sight. At offset
            // 100 the first line, ending at 100, would not count.
            if (f.maxY() > sight.minY() && f.minY() < sight.maxY()) inSight.push_back({0, i});
        }
        // Compares order as well as membership, so the view must list its visible items in
        // ascending order, as the loop above collects them.
        ASSERT_EQ(s.cv->indexPathsForVisibleItems(), inSight);
        for (const auto& ip : inSight) {
            Tile* tile = s.tile(ip);
            ASSERT_NE(tile, nullptr);
            EXPECT_EQ(tile->item, ip);
            EXPECT_EQ(tile->superview(), s.cv.get());
            EXPECT_EQ(tile->frame(), s.cv->layoutAttributesForItemAtIndexPath(ip)->frame);
        }
        mostVisible = std::max(mostVisible, inSight.size());
    }
    // At most one line of spares beyond the most ever in sight.
    EXPECT_LE(static_cast<std::size_t>(s.grid.cellsMade), mostVisible + 3);
    // Counts the tiles still attached to the view, hidden ones included. Equality with the visible
    // cells means that a retired tile must leave the view and not just be hidden.
    std::size_t attached = 0;
    for (const auto& v : s.cv->subviews())
        if (dynamic_cast<Tile*>(v.get())) ++attached;
    EXPECT_EQ(attached, s.cv->visibleCells().size());
}

// A selected tile that scrolls away gives its cell to another item without
// the selection; the selection comes back with the item.
TEST(CollectionView, AReusedCellForgetsTheSelectionOfItsLastItem) {
    Scene s({300});
    s.layout->setItemSize({100, 100});
    s.cv->layoutIfNeeded();
    s.cv->selectItemAtIndexPath(CollectionIndexPath{0, 0});
    ASSERT_TRUE(s.tile({0, 0})->isSelected());
    // Kept as a plain pointer and read after the scroll, so the test depends on the view holding
    // on to the cell when its item leaves.
    Tile* first = s.tile({0, 0});
    s.cv->setContentOffset({0, 3000});
    s.cv->layoutIfNeeded();
    EXPECT_GT(first->reused, 0);
    for (CollectionViewCell* cell : s.cv->visibleCells()) EXPECT_FALSE(cell->isSelected());
    s.cv->setContentOffset({0, 0});
    s.cv->layoutIfNeeded();
    EXPECT_TRUE(s.tile({0, 0})->isSelected());
    // The neighbour is checked as well, since a selection tied to the cell and not to the item
    // could turn up on a different tile after the way back.
    EXPECT_FALSE(s.tile({0, 1})->isSelected());
}

TEST(CollectionView, ReloadAsksAgainWhileInvalidatingOnlyMovesTheCells) {
    Scene s({6});
    s.layout->setItemSize({100, 100});
    s.cv->layoutIfNeeded();
    // All six tiles are in sight from the start and stay so after the size change below, so any
    // rise in this number would come from the invalidation and not from scrolling.
    const int requests = s.grid.cellRequests;
    const Tile* before = s.tile({0, 4});

    // New sizes: the same cells, in new places, and the content follows.
    s.grid.sizes[{0, 0}] = {320, 200};
    // Item 0.0 now fills a line of its own, 200 high. Items 0.1 to 0.3 follow at 210 and 0.4 and
    // 0.5 at 320, which ends the content at 420.
    s.cv->invalidateLayout();
    // Asked before the view lays itself out: the layout must work out its new size on demand,
    // while the view's own contentSize is checked only after layoutIfNeeded.
    EXPECT_EQ(s.cv->collectionViewLayout().collectionViewContentSize(), (Size{320, 420}));
    s.cv->layoutIfNeeded();
    EXPECT_EQ(s.grid.cellRequests, requests);
    EXPECT_EQ(s.tile({0, 4}), before);
    EXPECT_EQ(s.tile({0, 4})->frame(), (Rect{0, 320, 100, 100}));
    EXPECT_EQ(s.cv->contentSize(), (Size{320, 420}));

    // New data: every cell is asked for again and the counts are new.
    s.grid.counts = {2};
    // Without this, item 0.0 would keep its 320 by 200 and the content would not come out 100
    // high.
    s.grid.sizes.clear();
    s.cv->reloadData();
    s.cv->layoutIfNeeded();
    EXPECT_EQ(s.cv->numberOfItemsInSection(0), 2);
    EXPECT_EQ(s.cv->indexPathsForVisibleItems(), (std::vector<CollectionIndexPath>{{0, 0}, {0, 1}}));
    EXPECT_EQ(s.grid.cellRequests, requests + 2);
    EXPECT_EQ(s.cv->contentSize(), (Size{320, 100}));

    // A wider view lays the lines out again: four columns of 100 in 440.
    s.grid.counts = {8};
    s.cv->reloadData();
    // Four tiles and three gaps of 10 need 430, which fits in 440. The spare 40 is shared by three
    // gaps, so the fourth column starts at 300 + 40 = 340.
    s.cv->setFrame({0, 0, 440, 480});
    s.cv->layoutIfNeeded();
    EXPECT_EQ(s.tile({0, 3})->frame(), (Rect{340, 0, 100, 100}));
    EXPECT_EQ(s.cv->contentSize(), (Size{440, 210}));
}

TEST(CollectionView, HeadersComeFromTheirOwnQueueAndAnUnknownIdentifierIsAnError) {
    Scene s({30, 30});
    s.grid.headers = true;
    s.layout->setItemSize({100, 100});
    s.layout->setHeaderReferenceSize({0, 40});
    // Needed because the grid's answer for headers has changed since the view was given its data
    // source.
    s.cv->reloadData();
    s.cv->layoutIfNeeded();
    // Collects the headers attached to the view, with section and frame. A header left behind
    // after scrolling away would show up as an extra entry.
    const auto headers = [&] {
        std::vector<std::pair<int, Rect>> found;
        for (const auto& v : s.cv->subviews())
            if (auto* h = dynamic_cast<Header*>(v.get())) found.emplace_back(h->section, h->frame());
        return found;
    };
    EXPECT_EQ(headers(), (std::vector<std::pair<int, Rect>>{{0, {0, 0, 320, 40}}}));
    // Section 1's header is below ten lines of 110 and section 0's 40.
    s.cv->setContentOffset({0, 1100});
    s.cv->layoutIfNeeded();
    // The header starts at 40 + 10 x 100 + 9 x 10 = 1130: line spacing lies only between lines, so
    // none follows the tenth.
    EXPECT_EQ(headers(), (std::vector<std::pair<int, Rect>>{{1, {0, 1130, 320, 40}}}));

    EXPECT_THROW(s.cv->dequeueReusableCellWithReuseIdentifier("nobody", {0, 0}), std::logic_error);
    // The name "header" is registered, but for the header kind. Registrations go by kind and
    // identifier together, so the same name under the footer kind is unknown.
    EXPECT_THROW(
        s.cv->dequeueReusableSupplementaryViewOfKind(kCollectionElementKindSectionFooter, "header", {0, 0}),
        std::logic_error);
}

// ---- selection by touch ---------------------------------------------------------------------

TEST(CollectionView, ATapSelectsTheItemUnderItAndADragOrACatchDoesNot) {
    Scene s({300});
    s.layout->setItemSize({100, 100});
    // This test leaves the first layout to the driver and does not call layoutIfNeeded itself.
    s.driver.drain();
    // With a pitch of 110 both ways, x 160 is in the second column and y 50 in the first line:
    // item 0.1. The next tap, at (50, 160), hits 0.3, and the one at (270, 160) hits 0.5.
    s.driver.tap(*s.root, {160, 50});
    s.driver.advance(0.5);
    s.driver.tap(*s.root, {50, 160});
    s.driver.advance(0.5);
    // The delegate may refuse an item.
    s.grid.refuse = CollectionIndexPath{0, 5};
    s.driver.tap(*s.root, {270, 160});
    s.driver.advance(0.5);
    // The old item is deselected before the new one is selected. The refused tap leaves no entry,
    // so it must not deselect 0.3 either.
    EXPECT_EQ(s.grid.log, (Names{"select 0.1", "deselect 0.1", "select 0.3"}));
    EXPECT_EQ(s.cv->indexPathForSelectedItem(), (CollectionIndexPath{0, 3}));
    EXPECT_TRUE(s.tile({0, 3})->isSelected());
    EXPECT_FALSE(s.tile({0, 1})->isSelected());

    // A drag scrolls, and a finger that catches the moving grid only stops it.
    s.grid.log.clear();
    s.driver.pan(*s.cv, {160, 400}, {160, 100}, 0.1);
    s.driver.advance(0.1);
    // Stops the test here if the grid is already at rest, because the next tap would then be an
    // ordinary one and select a tile.
    ASSERT_TRUE(s.cv->isDecelerating());
    // On a tile, not in a gap between tiles.
    const CollectionViewCell& under = *s.cv->visibleCells().at(4);
    // The tile's position on screen depends on how far the grid has run, so the middle of the tile
    // is converted to root coordinates instead of being written as a fixed point.
    s.driver.tap(*s.root, under.convertPointToView({50, 50}, s.root.get()));
    s.driver.advance(0.5);
    EXPECT_FALSE(s.cv->isDecelerating());
    // Covers the drag and the catch together, as the log was cleared before both.
    EXPECT_EQ(s.grid.log, Names{});
}

}  // namespace
