// The release-notes cell: its notes in a page of the release-notes kind,
// measured once loaded, reloaded for a new width only, links going nowhere,
// and an accessibility text without markup.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Device.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/TestDriver.h"
#include "updatechecker/RVWebTableViewCell.h"

namespace pellam::updatechecker {
namespace {

// Runs the release-notes cell on a recording web engine, which keeps the loads and scripts it is
// given and lets a test play the engine's part: end a load, report a size, answer a script. The
// usual path is to set the content, add the web view, finish the load with a size and read the
// cell's size and frame. The reload tests then change the frame and lay the cell out again. The
// accessibility text is read from the content alone, with no web view added.
class RVWebTableViewCellTest : public ::testing::Test {
  protected:
    RVWebTableViewCellTest() { ui::RecordingWebEngine::install(); }
    ~RVWebTableViewCellTest() override {
        // Members outlive this body, so the cell is dropped by hand to let its web view go while
        // the recording engine is still installed.
        cell.reset();
        ui::WebView::setEngineFactory(nullptr);
    }

    // Dereferences the cell's web view, so it may be called only once addWebView has run with
    // content set. Before that, and after prepareForReuse, the pointer is null.
    ui::RecordingWebEngine& engine() { return ui::RecordingWebEngine::of(*cell->webView()); }

    ui::TestDriver driver;
    std::shared_ptr<RVWebTableViewCell> cell =
        std::make_shared<RVWebTableViewCell>("web", ui::Rect{0, 0, 320, 250});
};

TEST_F(RVWebTableViewCellTest, WithoutContentThereIsNoWebView) {
    cell->addWebView();
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->webView(), nullptr);
    EXPECT_EQ(cell->webViewSize(), (ui::Size{}));
}

TEST_F(RVWebTableViewCellTest, TheNotesAreMeasuredOnceLoadedAndAfter) {
    std::vector<ui::Size> heard;
    // Declared after the vector it writes to, so it is destroyed first and its captured reference
    // stays valid.
    auto observation = cell->observeValueForKeyPath<ui::Size>(
        "webViewSize", [&](const ui::KeyValueChange<ui::Size>& c) { heard.push_back(c.newValue); });
    cell->setWebViewContent("<p>Faster sync</p>");
    cell->addWebView();
    ASSERT_NE(cell->webView(), nullptr);
    EXPECT_EQ(cell->webView()->contentKind(), ui::WebContentKind::ReleaseNotes);
    // The page stays hidden until its load ends. Scrolling is off, as the view grows to the height
    // of the page instead.
    EXPECT_TRUE(cell->webView()->isHidden());
    EXPECT_FALSE(cell->webView()->scrollView().isScrollEnabled());
    ASSERT_EQ(engine().loads.size(), 1u);
    const std::string& html = engine().loads[0].html;
    EXPECT_FALSE(engine().loads[0].baseURL);
    EXPECT_NE(html.find("XHTML 1.0 Strict"), std::string::npos);
    EXPECT_NE(html.find("content=\"user-scalable=no width=device-width\""), std::string::npos);
    EXPECT_NE(html.find("<body><p>Faster sync</p></body>"), std::string::npos);
    // The page lays out in a point of height: it measures its own height.
    EXPECT_EQ(cell->webView()->frame().size.height, 1);

    engine().finishLoad({320, 180});
    EXPECT_FALSE(cell->webView()->isHidden());
    EXPECT_EQ(cell->webViewSize(), (ui::Size{320, 180}));
    EXPECT_EQ(cell->webView()->frame(), (ui::Rect{0, 0, 320, 180}));
    // A measure that comes after the load (fonts, late layout) counts too.
    cell->webView()->engineContentSizeChanged({320, 212});
    EXPECT_EQ(cell->webViewSize(), (ui::Size{320, 212}));
    // Exactly two notices, one for each measure: setting the content, adding the view and starting
    // the load send none.
    EXPECT_EQ(heard, (std::vector<ui::Size>{{320, 180}, {320, 212}}));
}

TEST_F(RVWebTableViewCellTest, APageTheEngineHasNotMeasuredIsMeasuredByTheDocument) {
    int notices = 0;
    auto observation = cell->observeValueForKeyPath<ui::Size>(
        "webViewSize", [&](const ui::KeyValueChange<ui::Size>&) { ++notices; });
    cell->setWebViewContent("<p>notes</p>");
    cell->addWebView();
    // The answer is held back until answerScripts, so the test can look at the state between the
    // question and the answer.
    engine().cannedAnswers[RVWebTableViewCell::kHeightScript] = "210";
    // A load that ends with height 0 makes the cell ask the document for its height. The answer of
    // 210 is then joined with the cell's width to give 320 by 210.
    engine().finishLoad({320, 0});
    // No height is no measure.
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(engine().scripts, std::vector<std::string>{RVWebTableViewCell::kHeightScript});
    engine().answerScripts();
    EXPECT_EQ(cell->webViewSize(), (ui::Size{320, 210}));
    EXPECT_EQ(cell->webView()->frame().size.height, 210);

    // When the engine's own measure comes first, the document's answer
    // changes nothing.
    cell->setFrame({0, 0, 300, 250});
    cell->layoutIfNeeded();
    engine().finishLoad({300, 0});
    // This measure arrives while the height script is still waiting. The late answer is still 210
    // and would overwrite the 90 if the cell took it.
    cell->webView()->engineContentSizeChanged({300, 90});
    engine().answerScripts();
    EXPECT_EQ(cell->webViewSize(), (ui::Size{300, 90}));
    // An answer that is no number is no measure either.
    cell->setFrame({0, 0, 280, 250});
    cell->layoutIfNeeded();
    engine().cannedAnswers[RVWebTableViewCell::kHeightScript] = "";
    engine().finishLoad({280, 0});
    engine().answerScripts();
    // The last good measure stays, 300 by 90, though the cell is now 280 wide.
    EXPECT_EQ(cell->webViewSize(), (ui::Size{300, 90}));
}

TEST_F(RVWebTableViewCellTest, OnlyANewWidthLoadsTheNotesAgain) {
    cell->setWebViewContent("<p>notes</p>");
    cell->addWebView();
    engine().finishLoad({320, 100});
    // The row takes the height just measured. If a new height loaded the page again, each measure
    // could start the next load without end.
    cell->setFrame({0, 0, 320, 100});
    cell->layoutIfNeeded();
    EXPECT_EQ(engine().loads.size(), 1u) << "the row taking the measured height";
    cell->setFrame({0, 0, 320, 100});
    cell->layoutIfNeeded();
    EXPECT_EQ(engine().loads.size(), 1u);
    cell->setFrame({0, 0, 480, 100});
    cell->layoutIfNeeded();
    EXPECT_EQ(engine().loads.size(), 2u);
    EXPECT_EQ(cell->webView()->frame().size.width, 480);
}

TEST_F(RVWebTableViewCellTest, ATabletPageIsAsWideAsTheCell) {
    ui::DeviceSettings pad;
    pad.idiom = ui::UserInterfaceIdiom::Pad;
    // The cell was built under the default settings, so the idiom has to be read when the page is
    // made, not when the cell is.
    ui::ScopedDeviceSettings device(pad);
    cell->setFrame({0, 0, 540, 250});
    cell->setWebViewContent("<p>notes</p>");
    cell->addWebView();
    // The width is written with six decimals. The closing quote in the search text makes sure that
    // nothing follows it, unlike the phone's page, which asks for device-width.
    EXPECT_NE(engine().loads[0].html.find("width=540.000000\""), std::string::npos);
}

TEST_F(RVWebTableViewCellTest, LinksGoNowhere) {
    cell->setWebViewContent("<p><a href=\"https://example.invalid/\">site</a></p>");
    cell->addWebView();
    engine().finishLoad({320, 60});
    // Both kinds of navigation that a reader can start from the notes are refused, and the load
    // count below shows that no new page was begun.
    for (auto type : {ui::WebViewNavigationType::LinkClicked, ui::WebViewNavigationType::FormSubmitted}) {
        EXPECT_FALSE(engine().navigate("https://example.invalid/", type));
    }
    EXPECT_EQ(engine().loads.size(), 1u);
}

TEST_F(RVWebTableViewCellTest, ReuseDropsTheWebViewAndTheContent) {
    cell->setWebViewContent("<p>notes</p>");
    cell->addWebView();
    cell->prepareForReuse();
    EXPECT_EQ(cell->webView(), nullptr);
    EXPECT_FALSE(cell->webViewContent());
    EXPECT_EQ(cell->accessibilityLabel(), "");
    // The cell keeps at least one view of its own, so the loop below has something to look at.
    EXPECT_TRUE(cell->subviews().size() >= 1);
    for (const auto& view : cell->subviews())
        EXPECT_EQ(std::dynamic_pointer_cast<ui::WebView>(view), nullptr);
}

TEST_F(RVWebTableViewCellTest, TheAccessibilityTextHasNoMarkup) {
    struct Case {
        std::string html;
        std::string text;
    };
    // Tags split words and runs of space shrink to one, so the closing tags, the break and the
    // small tag between "Installed" and "Dec" leave a single space. A paragraph with only a
    // non-breaking space leaves nothing. Entities are decoded after the tags are removed: the
    // other way round, "&lt;b&gt;" would become a tag and vanish from "two <b>".
    for (const Case& c : {
             Case{"<p><b style=\"x\">Version 1.0 (3)</b><span "
                  "style=\"float:left;\"><b>Installed</b></span><br/>"
                  "<small>Dec 1, 2026</small></p><p>Faster &amp; <i>safer</i></p>",
                  "Version 1.0 (3) Installed Dec 1, 2026 Faster & safer"},
             Case{"<p>&nbsp;</p><ul><li>one</li><li>two &lt;b&gt;</li></ul>", "one two <b>"},
             Case{"plain", "plain"},
             Case{"", ""},
         }) {
        SCOPED_TRACE(c.html);
        cell->setWebViewContent(c.html);
        EXPECT_EQ(cell->accessibilityLabel(), c.text);
        EXPECT_EQ(cell->accessibilityLabel().find('<') != std::string::npos,
                  c.text.find('<') != std::string::npos);
    }
}

}  // namespace
}  // namespace pellam::updatechecker
