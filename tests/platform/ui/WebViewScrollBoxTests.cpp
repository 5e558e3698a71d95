#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/WebView.h"

using namespace pellam;
using namespace pellam::ui;

namespace {

// In the page's units: a log's block that scrolls only sideways, a box of
// fixed height with more lines, and a box that scrolls inside another, the
// inner one at its end.
constexpr int kLog = 1, kTall = 2, kOuter = 3, kInner = 4;
std::vector<PageScrollBox> pageBoxes() {
    return {
        {kLog, {{10, 20}, {300, 60}}, {0, 0}, {400, 0}},
        {kTall, {{10, 100}, {300, 80}}, {0, 0}, {0, 60}},
        {kOuter, {{0, 200}, {320, 90}}, {0, 0}, {0, 200}},
        {kInner, {{20, 210}, {200, 40}}, {0, 30}, {0, 30}},
    };
}

TEST(PageScrollBoxRouting, TheInnermostBoxThatCanStillMoveThatWayTakesIt) {
    struct Case {
        const char* name;
        Point point, delta;
        std::optional<int> box;
    };
    const Case cases[] = {
        {"down over the tall box", {100, 140}, {0, 40}, kTall},
        {"up over the tall box at its start", {100, 140}, {0, -40}, std::nullopt},
        {"down over a box that scrolls only sideways", {100, 50}, {0, 40}, std::nullopt},
        {"sideways over it", {100, 50}, {40, 0}, kLog},
        {"back sideways at its start", {100, 50}, {-40, 0}, std::nullopt},
        {"a turn both ways, one of which the box can take", {100, 50}, {30, 30}, kLog},
        {"the inner box at its end leaves it to the outer", {100, 230}, {0, 40}, kOuter},
        {"up over the inner box at its end", {100, 230}, {0, -40}, kInner},
        {"between the boxes", {100, 90}, {0, 40}, std::nullopt},
        {"on the box's right edge, outside it", {310, 140}, {0, 40}, std::nullopt},
    };
    const auto boxes = pageBoxes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = pageScrollBoxFor(boxes, c.point, c.delta);
        EXPECT_EQ(found ? std::optional<int>(boxes[*found].id) : std::nullopt, c.box);
    }
}

TEST(PageScrollBoxRouting, ABoxTakesWhatIsLeftOfItsRangeEachWay) {
    struct Case {
        const char* name;
        Point offset, maximum, delta, taken;
    };
    const Case cases[] = {
        {"within its range", {0, 10}, {0, 60}, {0, 40}, {0, 40}},
        {"to its end", {0, 40}, {0, 60}, {0, 40}, {0, 20}},
        {"to its start", {0, 10}, {0, 60}, {0, -40}, {0, -10}},
        {"a way it does not scroll", {0, 10}, {0, 60}, {30, 0}, {0, 0}},
        {"both ways", {390, 0}, {400, 60}, {30, 30}, {10, 30}},
        {"reported past its end, it comes back", {0, 70}, {0, 60}, {0, -20}, {0, -10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageScrollBox box{1, {{0, 0}, {100, 100}}, c.offset, c.maximum};
        const Point taken = pageScrollBoxTakes(box, c.delta);
        EXPECT_DOUBLE_EQ(taken.x, c.taken.x);
        EXPECT_DOUBLE_EQ(taken.y, c.taken.y);
    }
}

class WebViewScrollBoxTest : public ::testing::Test {
  protected:
    void SetUp() override { RecordingWebEngine::install(); }
    void TearDown() override { WebView::setEngineFactory(nullptr); }

    // A message's page under a 100-point header, its boxes reported.
    std::shared_ptr<WebView> makeView() {
        auto view = std::make_shared<WebView>(Rect{{0, 0}, {320, 400}}, WebContentKind::Mail);
        view->setHeaderView(std::make_shared<View>(Rect{{0, 0}, {320, 100}}));
        view->loadHTMLString("<pre>log</pre>", std::nullopt);
        RecordingWebEngine::of(*view).finishLoad({320, 3000});
        view->layoutIfNeeded();
        view->engineScrollBoxesChanged(pageBoxes());
        driver.drain();
        return view;
    }
    // What the boxes were asked to move, in all, by box.
    static std::map<int, Point> moved(const RecordingWebEngine& fake) {
        std::map<int, Point> total;
        for (const auto& [id, delta] : fake.boxScrolls) total[id] = total[id] + delta;
        return total;
    }
    TestDriver driver;
};

// The wheel over a box scrolls the box to its end, then the screen; a box
// that cannot move that way leaves it to the screen at once.
TEST_F(WebViewScrollBoxTest, TheWheelScrollsABoxToItsEndThenTheScreen) {
    struct Case {
        const char* name;
        Point point;  // in the web view, under the header
        std::vector<Point> turns;
        std::map<int, Point> boxes;
        Point screen;
    };
    const Case cases[] = {
        {"down over the tall box, past its end",
         {100, 240},
         {{0, 40}, {0, 40}, {0, 40}},
         {{kTall, {0, 60}}},
         {0, 40}},
        {"down over the log's box", {100, 150}, {{0, 40}}, {}, {0, 40}},
        {"sideways over the log's box, to its last column",
         {100, 150},
         {{120, 0}, {120, 0}, {120, 0}, {120, 0}},
         {{kLog, {400, 0}}},
         {0, 0}},
        {"the inner box at its end: the outer one", {100, 330}, {{0, 40}}, {{kOuter, {0, 40}}}, {0, 0}},
        {"between the boxes", {100, 190}, {{0, 40}}, {}, {0, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView();
        auto& fake = RecordingWebEngine::of(*view);
        for (Point turn : c.turns) ScrollView::scrollWheel(*view, c.point, turn);
        EXPECT_EQ(moved(fake), c.boxes);
        EXPECT_EQ(view->scrollView().contentOffset(), c.screen);
    }
}

// A move of no number is no move: counted, it would leave the box's place
// unknown, and every later turn over it taken and lost.
TEST_F(WebViewScrollBoxTest, AMoveOfNoNumberLeavesTheBoxWhereItIs) {
    auto view = makeView();
    auto& fake = RecordingWebEngine::of(*view);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(view->scrollPageBox(kLog, {nan, 0}));
    EXPECT_FALSE(view->scrollPageBox(kLog, {std::numeric_limits<double>::infinity(), 0}));
    ScrollView::scrollWheel(*view, {100, 150}, {120, 0});
    EXPECT_EQ(moved(fake), (std::map<int, Point>{{kLog, {120, 0}}}));
}

// A box's place follows the screen: scrolled down, the same box is lower in
// the page than the point on screen says before the scroll.
TEST_F(WebViewScrollBoxTest, TheWheelFindsTheBoxWhereTheScreenIsScrolledTo) {
    auto view = makeView();
    auto& fake = RecordingWebEngine::of(*view);
    // At the top, the point is over the log's block, which scrolls only
    // sideways; the header scrolled away, over the tall box.
    const Point point{100, 140};
    EXPECT_TRUE(ScrollView::scrollWheel(*view, point, {0, 100}));
    EXPECT_TRUE(fake.boxScrolls.empty());
    EXPECT_TRUE(ScrollView::scrollWheel(*view, point, {0, 20}));
    EXPECT_EQ(moved(fake), (std::map<int, Point>{{kTall, {0, 20}}}));
    EXPECT_EQ(view->scrollView().contentOffset(), (Point{0, 100}));
}

// A drag over a box that can follow it scrolls the box, as far as it goes,
// and the screen stays; any other drag scrolls the screen.
TEST_F(WebViewScrollBoxTest, ADragScrollsTheBoxUnderItOrTheScreen) {
    struct Case {
        const char* name;
        Point from, to;
        std::map<int, Point> boxes;
        bool screenMoves;
    };
    const Case cases[] = {
        {"up over the tall box", {100, 270}, {100, 240}, {{kTall, {0, 30}}}, false},
        {"up over the tall box, further than it goes", {100, 270}, {100, 150}, {{kTall, {0, 60}}}, false},
        {"left over the log's box", {200, 150}, {120, 150}, {{kLog, {80, 0}}}, false},
        {"up over the log's box, which scrolls only sideways", {100, 170}, {100, 120}, {}, true},
        {"down over the tall box at its start", {100, 220}, {100, 270}, {}, false},
        {"up between the boxes", {100, 195}, {100, 120}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView();
        auto& fake = RecordingWebEngine::of(*view);
        driver.pan(*view, c.from, c.to, 0.3);
        driver.advance(2);
        EXPECT_EQ(moved(fake), c.boxes);
        EXPECT_EQ(view->scrollView().contentOffset().y > 0, c.screenMoves);
        // A drag is never a tap on the page.
        EXPECT_TRUE(fake.taps.empty());
    }
}

// A page drawn smaller to fit the view: the boxes are where the page is
// drawn, and the wheel or a finger moves a box's content as far on screen
// as it moves the screen, which is further in the page's own units.
TEST_F(WebViewScrollBoxTest, AFittedPagesBoxesMoveWithTheFingerAndTheWheel) {
    for (bool byDrag : {false, true}) {
        SCOPED_TRACE(byDrag ? "a drag" : "the wheel");
        auto view = std::make_shared<WebView>(Rect{{0, 0}, {320, 400}}, WebContentKind::Mail);
        view->setHeaderView(std::make_shared<View>(Rect{{0, 0}, {320, 100}}));
        view->setScalesPageToFit(true);
        view->loadHTMLString("<pre>log</pre>", std::nullopt);
        auto& fake = RecordingWebEngine::of(*view);
        fake.finishLoad({640, 3000});
        view->layoutIfNeeded();
        ASSERT_DOUBLE_EQ(view->pageZoom(), 0.5);
        view->engineScrollBoxesChanged(pageBoxes());
        // The tall box, page 100 to 180 down, is 150 to 190 down the view.
        if (byDrag)
            driver.pan(*view, {50, 185}, {50, 165}, 0.3);
        else
            ScrollView::scrollWheel(*view, {50, 170}, {0, 20});
        driver.advance(1);
        EXPECT_EQ(moved(fake), (std::map<int, Point>{{kTall, {0, 40}}}));
        EXPECT_EQ(view->scrollView().contentOffset(), (Point{0, 0}));
    }
}

// A new page has no boxes until it says so: the last page's do not catch
// the wheel.
TEST_F(WebViewScrollBoxTest, ANewPageForgetsTheBoxesOfTheLast) {
    auto view = makeView();
    auto& fake = RecordingWebEngine::of(*view);
    view->loadHTMLString("<p>next</p>", std::nullopt);
    fake.finishLoad({320, 3000});
    view->layoutIfNeeded();
    EXPECT_TRUE(view->pageScrollBoxes().empty());
    ScrollView::scrollWheel(*view, {100, 240}, {0, 40});
    EXPECT_TRUE(fake.boxScrolls.empty());
    EXPECT_EQ(view->scrollView().contentOffset(), (Point{0, 40}));
}

}  // namespace
