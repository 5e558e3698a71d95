#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextField.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

using namespace pellam;
using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

using Names = std::vector<std::string>;

// Writes every call; answers each question with `allow`.
struct RecordingDelegate : WebViewDelegate {
    Names calls;
    bool allow = true;
    bool shouldStartLoadWithRequest(WebView&, const URLRequest& request,
                                    WebViewNavigationType type) override {
        calls.push_back("shouldStart " + request.url + " " + std::to_string(static_cast<int>(type)));
        return allow;
    }
    void webViewDidStartLoad(WebView&) override { calls.push_back("didStart"); }
    void webViewDidFinishLoad(WebView&) override { calls.push_back("didFinish"); }
    void didFailLoadWithError(WebView&, const Error& error) override {
        calls.push_back("didFail " + error.domain + " " + std::to_string(error.code));
    }
};

class WebViewTest : public ::testing::Test {
  protected:
    void SetUp() override { RecordingWebEngine::install(); }
    void TearDown() override { WebView::setEngineFactory(nullptr); }

    std::shared_ptr<WebView> makeView(WebContentKind kind = WebContentKind::Mail) {
        auto view = std::make_shared<WebView>(Rect{{0, 0}, {320, 400}}, kind);
        view->setDelegate(&delegate);
        return view;
    }
    TestDriver driver;
    RecordingDelegate delegate;
};

const std::string kLink = "https://example.invalid/page";

// Which navigations a kind of content may make: mail and release notes
// never leave what the app loaded into them, whatever the delegate answers;
// the delegate is asked every time all the same (it opens links itself).
TEST_F(WebViewTest, OnlyMakerPagesFollowTheirOwnNavigations) {
    struct Case {
        const char* name;
        WebContentKind kind;
        WebViewNavigationType type;
        bool mainFrame;
        bool delegateAllows;
        bool allowed;
    };
    const Case cases[] = {
        {"mail link, delegate yes", WebContentKind::Mail, WebViewNavigationType::LinkClicked, true, true,
         false},
        {"mail form post", WebContentKind::Mail, WebViewNavigationType::FormSubmitted, true, true, false},
        {"mail refresh or script", WebContentKind::Mail, WebViewNavigationType::Other, true, true, false},
        {"mail frame", WebContentKind::Mail, WebViewNavigationType::Other, false, true, false},
        {"release notes link", WebContentKind::ReleaseNotes, WebViewNavigationType::LinkClicked, true, true,
         false},
        {"maker link, delegate yes", WebContentKind::Maker, WebViewNavigationType::LinkClicked, true, true,
         true},
        {"maker link, delegate no", WebContentKind::Maker, WebViewNavigationType::LinkClicked, true, false,
         false},
        {"maker form, delegate yes", WebContentKind::Maker, WebViewNavigationType::FormSubmitted, true, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate = {};
        delegate.allow = c.delegateAllows;
        auto view = makeView(c.kind);
        auto& fake = RecordingWebEngine::of(*view);
        view->loadHTMLString("<a href='x'>x</a>", std::nullopt);
        fake.finishLoad();
        delegate.calls.clear();

        EXPECT_EQ(fake.navigate(kLink, c.type, c.mainFrame), c.allowed);
        ASSERT_FALSE(delegate.calls.empty());
        EXPECT_EQ(delegate.calls[0], "shouldStart " + kLink + " " + std::to_string(static_cast<int>(c.type)));
        EXPECT_EQ(view->isLoading(), c.allowed && c.mainFrame);
        view->setDelegate(nullptr);
    }
}

// Loads the view starts itself go as the delegate answers, for every kind.
TEST_F(WebViewTest, TheDelegateDecidesTheViewsOwnLoads) {
    for (bool allow : {true, false}) {
        SCOPED_TRACE(allow ? "allowed" : "refused");
        delegate = {};
        delegate.allow = allow;
        auto view = makeView(WebContentKind::Mail);
        auto& fake = RecordingWebEngine::of(*view);
        view->loadHTMLString("<p>hi</p>", std::nullopt);
        EXPECT_EQ(fake.loads.size(), allow ? 1U : 0U);
        EXPECT_EQ(view->isLoading(), allow);
        Names expected{"shouldStart about:blank 5"};
        if (allow) expected.push_back("didStart");
        EXPECT_EQ(delegate.calls, expected);
        view->setDelegate(nullptr);
    }
}

// Exactly one end per start, in the platform's order and with its codes,
// whatever order the engine reports in.
TEST_F(WebViewTest, EachLoadThatStartsEndsOnce) {
    const std::string cancelled = "didFail NSURLErrorDomain -999";
    struct Case {
        const char* name;
        std::function<void(WebView&, RecordingWebEngine&)> script;
        Names expected;
        bool loadingAfter;
    };
    const Case cases[] = {
        {"finishes",
         [](WebView&, RecordingWebEngine& fake) { fake.finishLoad(); },
         {"didStart", "didFinish"},
         false},
        {"fails with the engine's error",
         [](WebView&, RecordingWebEngine& fake) {
             fake.failLoad(
                 {kWebKitErrorDomain, kWebKitErrorFrameLoadInterruptedByPolicyChange, "interrupted"});
         },
         {"didStart", "didFail WebKitErrorDomain 102"},
         false},
        {"stopped, then the engine's late finish",
         [](WebView& view, RecordingWebEngine& fake) {
             view.stopLoading();
             fake.finishLoad();
         },
         {"didStart", cancelled},
         false},
        {"replaced by the next load before it ends",
         [](WebView& view, RecordingWebEngine&) { view.loadRequest({"https://example.invalid/next"}); },
         {"didStart", cancelled, "shouldStart https://example.invalid/next 5", "didStart"},
         true},
        {"stopped when it has ended already",
         [](WebView& view, RecordingWebEngine& fake) {
             fake.finishLoad();
             view.stopLoading();
         },
         {"didStart", "didFinish"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate = {};
        auto view = makeView();
        auto& fake = RecordingWebEngine::of(*view);
        view->loadHTMLString("<p>first</p>", std::nullopt);
        delegate.calls.erase(delegate.calls.begin());  // the first question
        c.script(*view, fake);
        EXPECT_EQ(delegate.calls, c.expected);
        EXPECT_EQ(view->isLoading(), c.loadingAfter);
        view->setDelegate(nullptr);
    }
}

// The engine gets what the caller gave, byte for byte: a body is not
// unescaped, decoded or given a base URL it did not have.
TEST_F(WebViewTest, TheEngineGetsExactlyWhatWasLoaded) {
    auto view = makeView();
    auto& fake = RecordingWebEngine::of(*view);
    const std::string text = "&lt;b&gt; &amp; <b>bold</b> &#x41;";
    view->loadHTMLString(text, std::nullopt);
    fake.finishLoad();
    view->loadHTMLString(text, "https://example.invalid/base/");
    fake.finishLoad();
    const Bytes pdf{'%', 'P', 'D', 'F', 0, 0xff};
    view->loadData(pdf, "application/pdf", "", "https://example.invalid/a.pdf");
    fake.finishLoad();
    view->loadRequest(
        {"https://example.invalid/captcha", URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 30});

    ASSERT_EQ(fake.loads.size(), 4U);
    EXPECT_EQ(fake.loads[0].html, text);
    EXPECT_EQ(fake.loads[0].baseURL, std::nullopt);
    EXPECT_EQ(fake.loads[1].baseURL, "https://example.invalid/base/");
    EXPECT_EQ(fake.loads[2].source, WebContent::Source::Data);
    EXPECT_EQ(fake.loads[2].data, pdf);
    EXPECT_EQ(fake.loads[2].mimeType, "application/pdf");
    EXPECT_EQ(fake.loads[3].request.url, "https://example.invalid/captcha");
    EXPECT_EQ(fake.loads[3].request.cachePolicy, URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    EXPECT_EQ(fake.loads[3].request.timeoutInterval, 30);
    // What the delegate was asked about each: the base URL, or the blank page.
    EXPECT_EQ(fake.decisions[0].request.url, "about:blank");
    EXPECT_EQ(fake.decisions[2].request.url, "https://example.invalid/a.pdf");
}

TEST_F(WebViewTest, BackForwardAndReloadAskTheDelegateWithTheirTypes) {
    auto view = makeView(WebContentKind::Maker);
    auto& fake = RecordingWebEngine::of(*view);
    EXPECT_FALSE(view->canGoBack());
    view->loadRequest({"https://example.invalid/one"});
    fake.finishLoad();
    fake.navigate("https://example.invalid/two", WebViewNavigationType::LinkClicked);
    fake.finishLoad();
    EXPECT_TRUE(view->canGoBack());
    EXPECT_FALSE(view->canGoForward());
    delegate.calls.clear();

    view->goBack();
    fake.finishLoad();
    EXPECT_TRUE(view->canGoForward());
    view->reload();
    fake.finishLoad();
    view->goBack();  // nothing further back: not even asked
    EXPECT_EQ(delegate.calls, (Names{"shouldStart https://example.invalid/one 2", "didStart", "didFinish",
                                     "shouldStart https://example.invalid/one 3", "didStart", "didFinish"}));
    view->setDelegate(nullptr);
}

// Script answers come later, in the order asked; a script asked from an
// answer is answered in a later round, not inside the one that asked it.
TEST_F(WebViewTest, ScriptAnswersArriveLaterInOrder) {
    auto view = makeView();
    auto& fake = RecordingWebEngine::of(*view);
    fake.cannedAnswers["document.body.scrollHeight"] = "812";
    Names answers;
    view->evaluateJavaScript("document.body.scrollHeight", [&](std::string a) {
        answers.push_back("height " + a);
        view->evaluateJavaScript("document.title",
                                 [&](std::string t) { answers.push_back("title '" + t + "'"); });
    });
    view->evaluateJavaScript("unknown()", [&](std::string a) { answers.push_back("unknown '" + a + "'"); });
    EXPECT_TRUE(answers.empty());
    fake.answerScripts();
    EXPECT_EQ(answers, (Names{"height 812", "unknown ''"}));
    fake.answerScripts();
    EXPECT_EQ(answers, (Names{"height 812", "unknown ''", "title ''"}));
    view->setDelegate(nullptr);
}

// The header sits above the page and the footer right under the page's own
// height, all in one scroll view: the page view takes that height, or
// fills what the header and footer leave of the view when the page is
// shorter, the footer over the fill, not pushed to the view's bottom.
TEST_F(WebViewTest, HeaderAndFooterScrollWithThePage) {
    struct Case {
        const char* name;
        double header, page, footer;
        Rect pageFrame;
        double footerY;
        double contentHeight;
    };
    const Case cases[] = {
        {"long page", 120, 3000, 44, {{0, 120}, {320, 3000}}, 3120, 3164},
        {"short page fills the view", 120, 50, 44, {{0, 120}, {320, 236}}, 170, 400},
        {"no header or footer", 0, 900, 0, {{0, 0}, {320, 900}}, 900, 900},
        {"header taller than the view", 500, 10, 0, {{0, 500}, {320, 10}}, 510, 510},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView();
        auto& fake = RecordingWebEngine::of(*view);
        auto header = std::make_shared<View>(Rect{{0, 0}, {10, c.header}});
        auto footer = std::make_shared<View>(Rect{{0, 0}, {10, c.footer}});
        if (c.header > 0) view->setHeaderView(header);
        if (c.footer > 0) view->setFooterView(footer);
        view->loadHTMLString("<p>body</p>", std::nullopt);
        fake.finishLoad({320, c.page});
        view->layoutIfNeeded();

        expectRectNear(view->pageView().frame(), c.pageFrame);
        if (c.header > 0) expectRectNear(header->frame(), {{0, 0}, {320, c.header}});
        if (c.footer > 0) expectRectNear(footer->frame(), {{0, c.footerY}, {320, c.footer}});
        EXPECT_EQ(view->scrollView().contentSize(), (Size{320, c.contentHeight}));
        view->setDelegate(nullptr);
    }
}

TEST_F(WebViewTest, TheHeaderMovesWithTheScrollAndTheLayoutFollowsItsHeight) {
    auto view = makeView();
    auto& fake = RecordingWebEngine::of(*view);
    auto header = std::make_shared<View>(Rect{{0, 0}, {320, 100}});
    view->setHeaderView(header);
    view->loadHTMLString("<p>body</p>", std::nullopt);
    fake.finishLoad({320, 2000});
    view->layoutIfNeeded();

    view->scrollView().setContentOffset({0, 60});
    expectRectNear(header->convertRectToView(header->bounds(), view.get()), {{0, -60}, {320, 100}});
    expectRectNear(view->pageView().convertRectToView(view->pageView().bounds(), view.get()),
                   {{0, 40}, {320, 2000}});

    // A header that grows (the message's recipients shown in full) pushes
    // the page down once the view lays out again.
    header->setFrame({{0, 0}, {320, 180}});
    view->setNeedsLayout();
    view->layoutIfNeeded();
    EXPECT_EQ(view->pageView().frame().origin.y, 180);
    EXPECT_EQ(view->scrollView().contentSize().height, 2180);
    view->setDelegate(nullptr);
}

// The engine hears which part of the page is on screen, as the view
// scrolls: however long the page, it need only draw around that.
TEST_F(WebViewTest, TheEngineHearsWhichPartOfThePageIsOnScreen) {
    struct Case {
        const char* name;
        double offset;
        Rect visible;
    };
    const Case cases[] = {
        {"at the top, under the header", 0, {{0, 0}, {320, 300}}},
        {"scrolled past the header", 600, {{0, 500}, {320, 400}}},
        {"at the end, above the footer", 100 + 5000 + 150 - 400, {{0, 4750}, {320, 250}}},
    };
    auto view = makeView();
    auto& fake = RecordingWebEngine::of(*view);
    view->setHeaderView(std::make_shared<View>(Rect{{0, 0}, {320, 100}}));
    view->setFooterView(std::make_shared<View>(Rect{{0, 0}, {320, 150}}));
    view->loadHTMLString("<p>long</p>", std::nullopt);
    fake.finishLoad({320, 5000});
    view->layoutIfNeeded();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->scrollView().setContentOffset({0, c.offset});
        view->layoutIfNeeded();
        driver.drain();
        expectRectNear(fake.visibleRect, c.visible);
    }
    view->setDelegate(nullptr);
}

// A tap on the page reaches the engine where it landed on the page, header
// and scroll taken off; a drag is the scroll view's and never a tap.
TEST_F(WebViewTest, TapsOnThePageReachTheEngineAndDragsDoNot) {
    struct Case {
        const char* name;
        double offset;
        Point from, to;
        std::vector<Point> taps;
    };
    const Case cases[] = {
        {"a tap under the header", 0, {100, 150}, {100, 150}, {{100, 50}}},
        {"a tap on the page scrolled", 300, {40, 20}, {40, 20}, {{40, 220}}},
        {"a tap on the header", 0, {100, 50}, {100, 50}, {}},
        {"a drag", 300, {100, 300}, {100, 100}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView();
        auto& fake = RecordingWebEngine::of(*view);
        view->setHeaderView(std::make_shared<View>(Rect{{0, 0}, {320, 100}}));
        view->loadHTMLString("<p>long</p>", std::nullopt);
        fake.finishLoad({320, 3000});
        view->layoutIfNeeded();
        view->scrollView().setContentOffset({0, c.offset});
        driver.drain();
        if (c.from == c.to)
            driver.tap(*view, c.from);
        else
            driver.pan(*view, c.from, c.to, 0.3);
        driver.advance(1);
        EXPECT_EQ(fake.taps, c.taps);
        view->setDelegate(nullptr);
    }
}

// A page wider than the view fits it when asked to, and two fingers zoom it
// from there, the footer following the page's zoomed height; without the
// flag the page keeps its size and does not zoom.
TEST_F(WebViewTest, AWidePageFitsTheViewAndTwoFingersZoomIt) {
    struct Case {
        const char* name;
        bool fit;
        double pinchTo;  // the fingers' distance at the end, from 100; 0 for none
        double zoom;
        Size page;
    };
    const Case cases[] = {
        {"its own size", false, 0, 1, {960, 1500}},
        {"its own size, pinched", false, 200, 1, {960, 1500}},
        {"fitted", true, 0, 1.0 / 3, {320, 500}},
        {"fitted, pinched out", true, 200, 2.0 / 3, {640, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView();
        auto& fake = RecordingWebEngine::of(*view);
        view->setHeaderView(std::make_shared<View>(Rect{{0, 0}, {320, 100}}));
        view->setFooterView(std::make_shared<View>(Rect{{0, 0}, {320, 50}}));
        view->setScalesPageToFit(c.fit);
        view->loadHTMLString("<p>wide</p>", std::nullopt);
        fake.finishLoad({960, 1500});
        view->layoutIfNeeded();
        if (c.pinchTo > 0) driver.pinch(*view, {160, 300}, 100, c.pinchTo, 0.3);
        driver.advance(1);
        view->layoutIfNeeded();
        EXPECT_NEAR(view->pageZoom(), c.zoom, 1e-6);
        expectRectNear(view->pageView().frame(), {{0, 100}, c.page});
        expectRectNear(view->footerView()->frame(), {{0, 100 + c.page.height}, {320, 50}});
        EXPECT_NEAR(view->scrollView().contentSize().height, 100 + c.page.height + 50, 1e-6);
        view->setDelegate(nullptr);
    }
}

// A fitted page is fitted from a layout at the view's width, whatever the
// page or the width before: text keeps its size through a turn and back, a
// new page is not laid out for the last one, and a page that is wider at
// any width it gets (a box of the whole width with padding) keeps the fit
// it got rather than shrinking without end. The engine's part is played
// here: after each change the page is measured as it lays out at the
// width the view gives it.
TEST_F(WebViewTest, AFittedPageIsFittedFromALayoutAtTheViewsWidth) {
    // The page's width laid out in `width`.
    using Page = std::function<double(double width)>;
    const Page text = [](double width) { return width; };
    const Page wide = [](double width) { return std::max(width, 960.0); };
    const Page wider = [](double width) { return std::max(width, 990.0); };
    const Page padded = [](double width) { return width + 20; };
    const Page huge = [](double width) { return std::max(width, 100000.0); };
    struct Step {
        double viewWidth;
        Page page;
        double zoom;
        bool newLoad = false;      // the view loads another page first
        bool newDocument = false;  // the page is replaced without the view asking
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"text, turned and back", {{320, text, 1}, {568, text, 1}, {320, text, 1}}},
        {"wide, turned and back", {{320, wide, 1.0 / 3}, {568, wide, 568.0 / 960}, {320, wide, 1.0 / 3}}},
        {"wider at any width", {{320, padded, 320.0 / 340}, {320, padded, 320.0 / 340}}},
        {"grows where it is", {{320, wide, 1.0 / 3}, {320, wider, 320.0 / 990}}},
        {"text after a wide page", {{320, wide, 1.0 / 3}, {320, text, 1, true}}},
        {"replaced by text", {{320, wide, 1.0 / 3}, {320, text, 1, false, true}}},
        {"wider than four views", {{320, huge, WebView::kMinimumPageFit}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView();
        view->setScalesPageToFit(true);
        view->loadHTMLString("<p>page</p>", std::nullopt);
        RecordingWebEngine::of(*view).finishLoad({320, 400});
        for (const Step& step : c.steps) {
            view->setFrame({{0, 0}, {step.viewWidth, 400}});
            view->layoutIfNeeded();
            if (step.newLoad) {
                view->loadHTMLString("<p>next</p>", std::nullopt);
                // Laid out at the view's width from the start.
                EXPECT_NEAR(view->pageLayoutWidth(), step.viewWidth, 1e-6);
            }
            bool newDocument = step.newDocument;
            for (int round = 0; round < 10; ++round) {
                const double layout = view->pageLayoutWidth();
                view->engineContentSizeChanged({step.page(layout), 1000}, std::exchange(newDocument, false));
                view->layoutIfNeeded();
            }
            EXPECT_NEAR(view->pageZoom(), step.zoom, 1e-6) << "at " << step.viewWidth;
            // The page fills the view's width, unless it is too wide to fit.
            if (step.zoom > WebView::kMinimumPageFit)
                EXPECT_NEAR(view->pageView().frame().size.width, step.viewWidth, 1e-6);
        }
        view->setDelegate(nullptr);
    }
}

// Messages from the app's scripts reach the handler of their name only,
// and a removed handler hears no more.
TEST_F(WebViewTest, MessagesGoToTheHandlerOfTheirName) {
    auto view = makeView();
    Names heard;
    view->setMessageHandler("a", [&](const std::string& text) { heard.push_back("a " + text); });
    view->setMessageHandler("b", [&](const std::string& text) { heard.push_back("b " + text); });
    view->engineReceivedMessage("a", "1");
    view->engineReceivedMessage("b", "2");
    view->engineReceivedMessage("c", "3");
    view->setMessageHandler("a", nullptr);
    view->engineReceivedMessage("a", "4");
    EXPECT_EQ(heard, (Names{"a 1", "b 2"}));
    view->setDelegate(nullptr);
}

// With no engine (a tool or test that never set one) nothing loads and
// nothing breaks.
TEST_F(WebViewTest, WithoutAnEngineNothingLoads) {
    WebView::setEngineFactory(nullptr);
    auto view = makeView();
    EXPECT_EQ(view->engine(), nullptr);
    view->loadHTMLString("<p>x</p>", std::nullopt);
    bool answered = false;
    view->evaluateJavaScript("1", [&](std::string) { answered = true; });
    view->stopLoading();
    EXPECT_FALSE(view->isLoading());
    EXPECT_FALSE(answered);
    EXPECT_TRUE(delegate.calls.empty());
    view->setDelegate(nullptr);
}

// ---- typing -----------------------------------------------------------------------------

// Where the page's focus moves after a tap decides whether the web view is
// the first responder and whether the keyboard is up: only a maker page's
// field takes the keys; a read page is told to give the focus back at once,
// as is a page that could not become the first responder, and a page whose
// field took the focus with no tap (its own script, or a report from before
// the view resigned).
TEST_F(WebViewTest, ThePagesFocusDecidesTheKeysAndTheKeyboard) {
    struct Move {
        bool focused, takesText;
    };
    struct Case {
        const char* name;
        WebContentKind kind;
        bool inWindow;
        bool tapped;
        std::vector<Move> moves;
        bool firstResponder;
        bool keyboard;
        std::vector<bool> pageFocus;  // what the engine was told
    };
    const Case cases[] = {
        {"a maker page's field", WebContentKind::Maker, true, true, {{true, true}}, true, true, {true}},
        {"then a tab to its button",
         WebContentKind::Maker,
         true,
         true,
         {{true, true}, {true, false}},
         true,
         false,
         {true}},
        {"and back to a field",
         WebContentKind::Maker,
         true,
         true,
         {{true, true}, {true, false}, {true, true}},
         true,
         true,
         {true}},
        {"then the focus leaves",
         WebContentKind::Maker,
         true,
         true,
         {{true, true}, {false, false}},
         false,
         false,
         {true, false}},
        {"then a field again, with no tap",
         WebContentKind::Maker,
         true,
         true,
         {{true, true}, {false, false}, {true, true}},
         false,
         false,
         {true, false, false}},
        {"a maker page's field with no tap",
         WebContentKind::Maker,
         true,
         false,
         {{true, true}},
         false,
         false,
         {false}},
        {"a maker page's button", WebContentKind::Maker, true, true, {{true, false}}, false, false, {}},
        {"a maker page in no window",
         WebContentKind::Maker,
         false,
         true,
         {{true, true}},
         false,
         false,
         {false}},
        {"a message's field", WebContentKind::Mail, true, true, {{true, true}}, false, false, {false}},
        {"a message's button", WebContentKind::Mail, true, true, {{true, false}}, false, false, {false}},
        {"release notes' field",
         WebContentKind::ReleaseNotes,
         true,
         true,
         {{true, true}},
         false,
         false,
         {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_shared<Window>(Rect{{0, 0}, {320, 480}});
        window->makeKeyAndVisible();
        auto view = makeView(c.kind);
        if (c.inWindow) window->addSubview(view);
        auto& fake = RecordingWebEngine::of(*view);
        if (c.tapped) driver.tap(*view);
        for (const Move& move : c.moves) fake.focusMoved(move.focused, move.takesText);
        EXPECT_EQ(view->isFirstResponder(), c.firstResponder);
        EXPECT_EQ(Keyboard::sharedKeyboard().isVisible(), c.keyboard);
        EXPECT_EQ(fake.pageFocus, c.pageFocus);
        // The driver holds on to the window it tapped in.
        view->resignFirstResponder();
        view->setDelegate(nullptr);
        window->setHidden(true);
        Keyboard::sharedKeyboard().reset();
    }
}

// A focus report answers a tap only when it carries the number of a tap
// made since the keys last moved: one still on its way from before (the
// page refocusing its field late, under load) never takes the keys from a
// text field the user went to, nor is it taken for the newer tap.
TEST_F(WebViewTest, ALateFocusReportIsNeverANewTap) {
    struct Case {
        const char* name;
        std::function<void(RecordingWebEngine&, WebView&, TextField&)> steps;
        bool pageHasTheKeys;
    };
    const Case cases[] = {
        {"a tap off any field, a text field, then the page's field",
         [this](RecordingWebEngine& fake, WebView& view, TextField& field) {
             driver.tap(view);
             ASSERT_TRUE(field.becomeFirstResponder());
             fake.focusMoved(true, true);
         },
         false},
        {"the page's field, a text field, a tap off any field, then a report of the first tap",
         [this](RecordingWebEngine& fake, WebView& view, TextField& field) {
             driver.tap(view);
             fake.focusMoved(true, true);
             ASSERT_TRUE(view.isFirstResponder());
             ASSERT_TRUE(field.becomeFirstResponder());
             driver.tap(view);
             fake.focusMovedAfterTap(true, true, 1);
         },
         false},
        {"two taps on a field, the first one's report after the second",
         [this](RecordingWebEngine& fake, WebView& view, TextField&) {
             driver.tap(view);
             driver.tap(view);
             fake.focusMovedAfterTap(true, true, 1);
         },
         true},
        {"a tap off any field, a text field, then a tap on the page's field",
         [this](RecordingWebEngine& fake, WebView& view, TextField& field) {
             driver.tap(view);
             ASSERT_TRUE(field.becomeFirstResponder());
             driver.tap(view);
             fake.focusMoved(true, true);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_shared<Window>(Rect{{0, 0}, {320, 480}});
        window->makeKeyAndVisible();
        auto view = makeView(WebContentKind::Maker);
        view->setFrame({{0, 40}, {320, 440}});
        window->addSubview(view);
        auto field = std::make_shared<TextField>(Rect{{0, 0}, {320, 40}});
        window->addSubview(field);
        auto& fake = RecordingWebEngine::of(*view);
        c.steps(fake, *view, *field);
        EXPECT_EQ(view->isFirstResponder(), c.pageHasTheKeys);
        EXPECT_EQ(fake.pageFocus.back(), c.pageHasTheKeys);
        if (View* responder = window->firstResponder()) responder->resignFirstResponder();
        view->setDelegate(nullptr);
        window->setHidden(true);
        Keyboard::sharedKeyboard().reset();
    }
}

// Keys go to the page while it is the first responder
// and never otherwise; giving the place up, or another view taking it,
// takes the page's focus away and the keyboard down.
TEST_F(WebViewTest, KeysReachThePageOnlyWhileItIsTheFirstResponder) {
    auto window = std::make_shared<Window>(Rect{{0, 0}, {320, 480}});
    window->makeKeyAndVisible();
    auto view = makeView(WebContentKind::Maker);
    window->addSubview(view);
    auto& fake = RecordingWebEngine::of(*view);
    const KeyPress a{KeyPress::Key::Text, "a", 0};
    const KeyPress enter{KeyPress::Key::Return, "", 0};
    auto pageKeys = [&] {
        Names keys;
        for (const KeyPress& press : fake.keys)
            keys.push_back(press.key == KeyPress::Key::Return ? "return" : press.text);
        return keys;
    };

    EXPECT_FALSE(window->deliverKey(a)) << "before the page has the focus";
    driver.tap(*view);
    fake.focusMoved(true, true);
    EXPECT_TRUE(window->deliverKey(a));
    EXPECT_TRUE(window->deliverKey(enter));
    EXPECT_EQ(pageKeys(), (Names{"a", "return"}));

    auto field = std::make_shared<TextField>(Rect{{0, 0}, {320, 40}});
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(fake.pageFocus, (std::vector<bool>{true, false}));
    EXPECT_TRUE(Keyboard::sharedKeyboard().isVisible()) << "the text field keeps it up";
    window->deliverKey(a);
    EXPECT_EQ(pageKeys(), (Names{"a", "return"})) << "the text field's key went to the page";

    // The page saying its field has the focus again, late, takes nothing
    // from the text field; a tap on the page does.
    fake.focusMoved(true, true);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(fake.pageFocus, (std::vector<bool>{true, false, false}));
    driver.tap(*view);
    fake.focusMoved(true, true);
    EXPECT_TRUE(view->isFirstResponder());
    ASSERT_TRUE(view->resignFirstResponder());
    EXPECT_EQ(fake.pageFocus, (std::vector<bool>{true, false, false, true, false}));
    EXPECT_FALSE(Keyboard::sharedKeyboard().isVisible());
    EXPECT_FALSE(view->canBecomeFirstResponder()) << "resigned, nothing in the page takes text";
    view->setDelegate(nullptr);
}

// Numbers written into a page's script keep a point for their decimals in
// a locale that writes a comma (Qt takes the process's locale from the
// environment, and printf follows it): "4,800px" is no length, and
// "scrollBy(0, 40,000)" scrolls by nothing.
TEST(WebViewScriptNumbers, KeepAPointInALocaleWithADecimalComma) {
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const char* comma = nullptr;
    for (const char* name :
         {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            comma = name;
            break;
        }
    }
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma here";
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 0.5);
    EXPECT_STREQ(printed, "0,5") << comma << " writes no comma";
    EXPECT_EQ(WebView::scriptNumber(4.8), "4.800");
    EXPECT_EQ(WebView::scriptNumber(-0.25), "-0.250");
    EXPECT_EQ(WebView::scriptNumber(1234567.0), "1234567.000");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
