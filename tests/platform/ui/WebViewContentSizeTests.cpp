// A web view's owner hears each new measure of the page, also one that
// comes after the load has finished.
#include <gtest/gtest.h>

#include <memory>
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
