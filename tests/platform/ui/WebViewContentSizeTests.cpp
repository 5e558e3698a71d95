// A web view's owner hears each new measure of the page, also one that
// comes after the load has finished.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/WebView.h"

using namespace pellam::ui;

namespace {

TEST(WebViewContentSize, ObserversHearEachNewMeasureOfThePage) {
    TestDriver driver;
    RecordingWebEngine::install();
    auto view = std::make_shared<WebView>(Rect{0, 0, 320, 1}, WebContentKind::ReleaseNotes);
    std::vector<Size> heard;
    auto observation = view->observeValueForKeyPath<Size>(
        "pageContentSize", [&](const KeyValueChange<Size>& change) { heard.push_back(change.newValue); });
    view->loadHTMLString("<p>notes</p>", std::nullopt);
    auto& engine = RecordingWebEngine::of(*view);
    engine.finishLoad({320, 120});
    // The same measure again is no news; a later one is.
    engine.finishLoad({320, 120});
    view->engineContentSizeChanged({320, 180});
    EXPECT_EQ(heard, (std::vector<Size>{{320, 120}, {320, 180}}));
    EXPECT_EQ(view->pageContentSize(), (Size{320, 180}));
    observation.invalidate();
    view.reset();
    WebView::setEngineFactory(nullptr);
}

}  // namespace

namespace {

// A page says the width it was laid out at in whole CSS pixels, drawn on
// whole device pixels: at a zoom far out one device pixel is several CSS
// pixels, and a measure at the right width is off by more than at scale 1;
// a measure of the layout before a turn is off by far more at any zoom.
TEST(WebViewContentSize, AMeasureIsAtTheWidthWithinWhatTheZoomRounds) {
    struct Case {
        double laidOutIn, width, zoom;
        bool atWidth;
    };
    const Case cases[] = {
        {320, 320, 1, true},         {322, 320, 1, true},        {323, 320, 1, false},
        {1069, 1066.67, 0.3, true},  {1063, 1066.67, 0.3, true}, {568, 1066.67, 0.3, false},
        {1072, 1066.67, 0.3, false}, {81, 80, 4, true},          {82.5, 80, 4, false},
        {320, 568, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.laidOutIn) + " at " + std::to_string(c.width) + " x" +
                     std::to_string(c.zoom));
        EXPECT_EQ(WebView::isLaidOutAtWidth(c.laidOutIn, c.width, c.zoom), c.atWidth);
    }
}

}  // namespace
