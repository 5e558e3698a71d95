// The message body view on the recording web engine: what it loads for a
// stored or a missing body (fetched from the loopback service), which
// answers it drops, how it places header, body and footer for the height
// the page measures, and what its scroll view tells its delegate.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MailProcessing/FetcherTestSupport.h"
#include "MessageView/ZPMessageWebView.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/TestDriver.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace pellam::messageview {
namespace {

using Names = std::vector<std::string>;
const std::string kMeasure = kZPRockBottomMeasure;

// Everything the body view tells its delegate, in order.
struct RecordingDelegate : MessageWebViewDelegate {
    Names events;
    void scrollViewDidChangeContentSize() override { events.push_back("contentSize"); }
    void scrollViewDidScroll(ui::ScrollView&) override { events.push_back("scroll"); }
    void scrollViewDidZoom(ui::ScrollView&) override { events.push_back("zoom"); }
    void scrollViewDidEndZooming(ui::ScrollView&, ui::View*, double scale) override {
        events.push_back("endZoom " + std::to_string(scale).substr(0, 3));
    }
    void scrollViewWillBeginDragging(ui::ScrollView&) override { events.push_back("beginDrag"); }
    void scrollViewDidEndDecelerating(ui::ScrollView&) override { events.push_back("endDecelerate"); }
    bool heard(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};

// The view alone, 320 x 480, with pages loaded straight into its web view:
// how it places what it shows does not depend on where the page came from.
class MessageWebViewLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::RecordingWebEngine::install();
        makeView();
    }
    void TearDown() override {
        view.reset();
        ui::WebView::setEngineFactory(nullptr);
    }
    // A fresh view, for each case of a table.
    void makeView() {
        delegate = {};
        view = std::make_shared<ZPMessageWebView>(ui::Rect{{0, 0}, {320, 480}});
        view->setMessageWebViewDelegate(&delegate);
    }
    ui::RecordingWebEngine& engine() { return ui::RecordingWebEngine::of(view->webView()); }
    ui::WebView& web() { return view->webView(); }

    // A page loaded and finished at the engine's size; laid out, with the
    // measures asked so far unanswered.
    void finishPage(ui::Size engineSize) {
        web().loadHTMLString("<p>body</p>", std::nullopt);
        engine().finishLoad(engineSize);
        view->layoutIfNeeded();
    }
    // The page answers the measures asked so far with `bottom`.
    void answerMeasures(const std::string& bottom) {
        engine().cannedAnswers[kMeasure] = bottom;
        engine().answerScripts();
    }
    // A whole layout pass, the web view's too.
    void relayout() {
        view->setNeedsLayout();
        web().setNeedsLayout();
        view->layoutIfNeeded();
    }

    test::TempHome home;
    ui::TestDriver driver;
    RecordingDelegate delegate;
    std::shared_ptr<ZPMessageWebView> view;
};

// The body takes the height the page measured (the bottom of its last
// element), not the engine's content height; the header sits on top of the
// content, the page under it, the footer right under the body's measured
// bottom, and a short body's page still fills what the header and footer
// leave of the view, the footer over it (not at the view's bottom, far
// from the text).
TEST_F(MessageWebViewLayoutTest, HeaderBodyAndFooterStackAtTheMeasuredHeight) {
    struct Case {
        const char* what;
        double header, footer;
        double engineHeight;
        const char* bottom;
        ui::Rect page;
        double footerY;
        double contentHeight;
    };
    const Case cases[] = {
        {"engine taller than the body", 120, 40, 3000, "2000", {{0, 120}, {320, 2000}}, 2120, 2160},
        {"engine shorter than the body", 120, 40, 900, "1500.5", {{0, 120}, {320, 1500.5}}, 1620.5, 1660.5},
        {"short body fills the view", 120, 40, 480, "50", {{0, 120}, {320, 320}}, 170, 480},
        {"no header or footer", 0, 0, 900, "700", {{0, 0}, {320, 700}}, 700, 700},
        {"no answer yet: the view's fill", 120, 40, 3000, "", {{0, 120}, {320, 320}}, 120, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeView();
        auto header = std::make_shared<ui::View>(ui::Rect{{0, 0}, {320, c.header}});
        auto footer = std::make_shared<ui::View>(ui::Rect{{0, 0}, {320, c.footer}});
        if (c.header > 0) view->setHeader(header);
        if (c.footer > 0) view->setFooter(footer);
        finishPage({320, c.engineHeight});
        answerMeasures(c.bottom);

        EXPECT_EQ(web().pageView().frame(), c.page);
        if (c.header > 0) {
            EXPECT_EQ(header->frame(), (ui::Rect{{0, 0}, {320, c.header}}));
        }
        if (c.footer > 0) {
            EXPECT_EQ(footer->frame(), (ui::Rect{{0, c.footerY}, {320, c.footer}}));
        }
        EXPECT_EQ(web().scrollView().contentSize().height, c.contentHeight);
        EXPECT_EQ(delegate.events.back(), "contentSize");
        // The top shows the whole header: it is the content's top.
        view->setContentOffset({0, 100});
        view->setContentOffsetToTop();
        EXPECT_EQ(view->contentOffset(), (ui::Point{0, 0}));
    }
}

// The height is defined and measured in the page after each load, after
// the page's wrappers were made to grow with their content; between loads
// it follows the page both ways (a turn lays the page out wider and
// shorter, a picture makes it taller), a load starts it again from nothing,
// and a late answer about the page before is dropped.
TEST_F(MessageWebViewLayoutTest, TheBodyFollowsItsMeasureBothWaysUntilTheNextLoad) {
    finishPage({320, 3000});
    // The measure is defined after the load and asked at layout, once the
    // page knows the screen's height (its window's units are hundredths of
    // it) and grows with its content.
    ASSERT_GE(engine().scripts.size(), 4U);
    const auto& scripts = engine().scripts;
    EXPECT_NE(scripts[scripts.size() - 4].find("function zp_rockBottom()"), std::string::npos);
    EXPECT_NE(scripts[scripts.size() - 4].find(kZPRockBottomMarkerID), std::string::npos);
    EXPECT_NE(scripts[scripts.size() - 3].find("setProperty('--pellam-vh', '4.800px', 'important')"),
              std::string::npos)
        << scripts[scripts.size() - 3];
    EXPECT_NE(scripts[scripts.size() - 2].find("setProperty('height', 'auto', 'important')"),
              std::string::npos);
    EXPECT_EQ(scripts.back(), kMeasure);

    answerMeasures("1000");
    EXPECT_EQ(view->currentMessageBodyHeight(), 1000);
    relayout();
    answerMeasures("800");
    EXPECT_EQ(view->currentMessageBodyHeight(), 800) << "a shorter page shortens the body";
    EXPECT_EQ(web().pageView().frame().size.height, 800);
    relayout();
    answerMeasures("1200");
    EXPECT_EQ(view->currentMessageBodyHeight(), 1200);
    EXPECT_EQ(web().pageView().frame().size.height, 1200);
    // A measure of the page laid out at another width (the view turned and
    // back before the page had its new width) is asked again, a little
    // later, until the page has the width it is laid out at now.
    relayout();
    answerMeasures("700 568");
    EXPECT_EQ(view->currentMessageBodyHeight(), 1200) << "a measure of another layout";
    const auto asked = engine().scripts.size();
    driver.advance(0.1);
    ASSERT_GT(engine().scripts.size(), asked);
    EXPECT_EQ(engine().scripts.back(), kMeasure);
    answerMeasures("900 320");
    EXPECT_EQ(view->currentMessageBodyHeight(), 900);
    // Scrolled to the end when the body becomes shorter: the new end comes
    // up to the view's bottom, no blank below it.
    view->setContentOffset({0, 900 - 480});
    relayout();
    answerMeasures("600 320");
    EXPECT_EQ(view->currentMessageBodyHeight(), 600);
    EXPECT_EQ(view->contentOffset(), (ui::Point{0, 600 - 480}));

    // A measure of this page is on its way when the next page loads.
    relayout();
    web().loadHTMLString("<p>next</p>", std::nullopt);
    engine().finishLoad({320, 480});
    EXPECT_EQ(view->currentMessageBodyHeight(), 0) << "a load starts the height again";
    EXPECT_EQ(web().pageView().frame().size.height, 480);
    answerMeasures("5000");
    EXPECT_EQ(view->currentMessageBodyHeight(), 0) << "the page before's answer is dropped";
    view->layoutIfNeeded();
    answerMeasures("300");
    EXPECT_EQ(view->currentMessageBodyHeight(), 300);
    // What no number is (the page had no body to measure) changes nothing.
    relayout();
    answerMeasures("");
    EXPECT_EQ(view->currentMessageBodyHeight(), 300);
}

// The page hears the reading screen's height (what its window's units are
// rewritten to) when it loads and when the screen's height changes; a page
// loaded while the view has no height hears it once the view has one, even
// when that is the height the page before heard.
TEST_F(MessageWebViewLayoutTest, EachPageHearsTheScreensHeight) {
    const auto told = [&](std::size_t from) {
        std::vector<std::string> heights;
        for (std::size_t i = from; i < engine().scripts.size(); ++i) {
            const std::string& script = engine().scripts[i];
            const auto at = script.find("'--pellam-vh', '");
            if (at != std::string::npos)
                heights.push_back(script.substr(at + 16, script.find('\'', at + 16) - at - 16));
        }
        return heights;
    };
    finishPage({320, 480});
    EXPECT_EQ(told(0), std::vector<std::string>{"4.800px"});
    std::size_t from = engine().scripts.size();
    view->setFrame({{0, 0}, {568, 268}});
    view->layoutIfNeeded();
    EXPECT_EQ(told(from), std::vector<std::string>{"2.680px"}) << "turned";
    view->setFrame({{0, 0}, {320, 480}});
    view->layoutIfNeeded();
    from = engine().scripts.size();
    relayout();
    EXPECT_EQ(told(from), std::vector<std::string>{}) << "told again at a layout of the same height";

    view->setFrame({{0, 0}, {320, 0}});
    view->layoutIfNeeded();
    from = engine().scripts.size();
    web().loadHTMLString("<p>next</p>", std::nullopt);
    engine().finishLoad({320, 480});
    view->layoutIfNeeded();
    view->setFrame({{0, 0}, {320, 480}});
    view->layoutIfNeeded();
    EXPECT_EQ(told(from), std::vector<std::string>{"4.800px"}) << "the page loaded with no height";
}

// A page that keeps changing its size (an animation of a height) is
// measured a few times a second, not at every frame it draws; the last
// change is measured once the interval is over, and a load's first measure
// goes at once.
TEST_F(MessageWebViewLayoutTest, APageThatChangesAtEveryFrameIsMeasuredAFewTimesASecond) {
    const auto measuresAsked = [&] {
        return std::count(engine().scripts.begin(), engine().scripts.end(), kMeasure);
    };
    finishPage({320, 3000});
    answerMeasures("1000");
    const auto before = measuresAsked();
    // A second of frames, the page a pixel taller at each.
    for (int frame = 1; frame <= 60; ++frame) {
        web().engineContentSizeChanged({320, 3000.0 + frame});
        driver.advance(ui::TestDriver::kFrameInterval);
    }
    const auto inTheSecond = measuresAsked() - before;
    EXPECT_GE(inTheSecond, 3);
    EXPECT_LE(inTheSecond, 5) << "measured at every frame";
    // The last change, then nothing: it is measured after the interval.
    web().engineContentSizeChanged({320, 4000});
    const auto afterLast = measuresAsked();
    driver.advance(0.3);
    EXPECT_EQ(measuresAsked(), afterLast + 1) << "the last change never measured";
    driver.advance(1);
    EXPECT_EQ(measuresAsked(), afterLast + 1) << "measured again with nothing changed";
    // A new page is measured at once, however recent the last measure.
    web().loadHTMLString("<p>next</p>", std::nullopt);
    const auto beforeNext = measuresAsked();
    engine().finishLoad({320, 480});
    view->layoutIfNeeded();
    EXPECT_GE(measuresAsked(), beforeNext + 1);
}

// The height is the page's own: a zoom gives it at the zoom, the footer
// following; zooming twice scales it once by the last scale, not by both.
TEST_F(MessageWebViewLayoutTest, AZoomRescalesTheBodyAndTheFooterFollows) {
    auto header = std::make_shared<ui::View>(ui::Rect{{0, 0}, {320, 100}});
    auto footer = std::make_shared<ui::View>(ui::Rect{{0, 0}, {320, 40}});
    view->setHeader(header);
    view->setFooter(footer);
    finishPage({320, 1500});
    answerMeasures("1000");
    for (double scale : {2.0, 3.0}) {
        SCOPED_TRACE(scale);
        web().scrollView().setZoomScale(scale, true);
        driver.advance(1);
        view->layoutIfNeeded();
        EXPECT_EQ(view->currentMessageBodyHeight(), 1000 * scale);
        EXPECT_EQ(footer->frame().origin.y, 100 + 1000 * scale);
        EXPECT_TRUE(delegate.heard("endZoom " + std::to_string(scale).substr(0, 3)));
    }
    EXPECT_TRUE(delegate.heard("zoom"));
    // The next page starts fitted to the width, told its viewport is the
    // view's.
    finishPage({320, 1500});
    EXPECT_EQ(web().scrollView().zoomScale(), 1);
    EXPECT_NE(std::find_if(
                  engine().scripts.begin(), engine().scripts.end(),
                  [](const std::string& s) { return s.find("'width = device-width'") != std::string::npos; }),
              engine().scripts.end());
}

// A page that fails to load is logged and leaves what was shown, a cleared
// body cleared; header and footer show again.
TEST_F(MessageWebViewLayoutTest, AFailedLoadIsLoggedAndLeavesWhatWasShown) {
    auto header = std::make_shared<ui::View>(ui::Rect{{0, 0}, {320, 100}});
    view->setHeader(header);
    finishPage({320, 600});
    view->clearWebView();
    header->setHidden(true);
    test::LogCapture log;
    web().loadHTMLString("<p>next</p>", std::nullopt);
    engine().failLoad({ui::kURLErrorDomain, ui::kURLErrorTimedOut, "timed out"});
    EXPECT_EQ(log.countContaining("error Displaying message body failure, timed out"), 1U) << log.text();
    EXPECT_FALSE(header->isHidden());
}

// A zoomed page panned sideways keeps the header and footer in sight, but
// never past the content's edges.
TEST_F(MessageWebViewLayoutTest, HeaderAndFooterStayInSightSideways) {
    struct Case {
        double offset;
        double x;
    };
    const Case cases[] = {{-30, 0}, {0, 0}, {150, 150}, {320, 320}, {400, 320}};
    auto header = std::make_shared<ui::View>(ui::Rect{{0, 0}, {320, 100}});
    auto footer = std::make_shared<ui::View>(ui::Rect{{0, 0}, {320, 40}});
    view->setHeader(header);
    view->setFooter(footer);
    finishPage({320, 1500});
    answerMeasures("1000");
    web().scrollView().setZoomScale(2);
    view->layoutIfNeeded();
    ASSERT_EQ(web().scrollView().contentSize().width, 640);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        view->setContentOffset({c.offset, 300});
        EXPECT_EQ(header->frame().origin.x, c.x);
        EXPECT_EQ(footer->frame().origin.x, c.x);
        // A layout pass keeps them there.
        relayout();
        EXPECT_EQ(header->frame().origin.x, c.x);
        EXPECT_EQ(footer->frame().origin.x, c.x);
    }
}

// A drag, its deceleration and the scroll reach the delegate; the view
// says when the bottom is in sight.
TEST_F(MessageWebViewLayoutTest, ScrollEventsReachTheDelegate) {
    view->setFooter(std::make_shared<ui::View>(ui::Rect{{0, 0}, {320, 40}}));
    finishPage({320, 2000});
    answerMeasures("2000");
    EXPECT_FALSE(view->scrollViewIsAtBottom());
    delegate.events.clear();
    driver.pan(*view, {160, 400}, {160, 100}, 0.3, false);
    EXPECT_TRUE(view->scrollViewIsDragging());
    driver.touchUp(*view, {160, 100});
    driver.advance(5);
    EXPECT_FALSE(view->scrollViewIsDragging());
    EXPECT_TRUE(delegate.heard("beginDrag"));
    EXPECT_TRUE(delegate.heard("scroll"));
    EXPECT_TRUE(delegate.heard("endDecelerate"));

    view->setContentOffset({0, 2040 - 480 - 1});
    EXPECT_FALSE(view->scrollViewIsAtBottom());
    view->setContentOffset({0, 2040 - 480});
    EXPECT_TRUE(view->scrollViewIsAtBottom());
}

// Taking the body away never hides or wipes a page loaded after, whenever
// the clear came before its end.
TEST_F(MessageWebViewLayoutTest, AClearedBodyNeverBlanksTheNextOne) {
    enum class ClearAt { BeforeTheNextLoad, WhileItLoads };
    for (ClearAt at : {ClearAt::BeforeTheNextLoad, ClearAt::WhileItLoads}) {
        SCOPED_TRACE(at == ClearAt::BeforeTheNextLoad ? "before" : "while");
        makeView();
        finishPage({320, 1000});
        if (at == ClearAt::BeforeTheNextLoad) view->clearWebView();
        web().loadHTMLString("<p>next</p>", std::nullopt);
        if (at == ClearAt::WhileItLoads) view->clearWebView();
        engine().answerScripts();
        engine().finishLoad({320, 600});
        engine().answerScripts();
        view->layoutIfNeeded();
        engine().answerScripts();
        EXPECT_FALSE(web().pageView().isHidden());
        EXPECT_EQ(web().content()->html, "<p>next</p>");
        for (const std::string& script : engine().scripts)
            EXPECT_EQ(script.find("innerHTML"), std::string::npos)
                << "nothing in a page wipes it: " << script;
    }
}

// Taking the body away covers it at once, below the header, so the old body
// never shows under the next message's header; the cover goes when the next
// page has loaded, or failed, and not when the old load is cancelled by it.
TEST_F(MessageWebViewLayoutTest, AClearedBodyIsCoveredAtOnceUntilTheNextPageHasLoaded) {
    enum class End { Finished, Failed };
    for (End end : {End::Finished, End::Failed}) {
        SCOPED_TRACE(end == End::Finished ? "finished" : "failed");
        makeView();
        auto header = std::make_shared<ui::View>(ui::Rect{{0, 0}, {320, 120}});
        view->setHeader(header);
        finishPage({320, 1000});
        ASSERT_FALSE(view->isBodyCovered());
        // The old page still loading when the user pages on.
        web().loadHTMLString("<p>old, slow</p>", std::nullopt);
        view->clearWebView();
        EXPECT_TRUE(view->isBodyCovered()) << "at once, before anything of the next page";
        EXPECT_EQ(view->cover().frame(), (ui::Rect{{0, 120}, {320, 360}})) << "the header stays in sight";
        EXPECT_FALSE(view->coverShowsDownloadingLine());
        web().loadHTMLString("<p>next</p>", std::nullopt);
        EXPECT_TRUE(view->isBodyCovered()) << "the old load's cancel leaves it";
        if (end == End::Finished)
            engine().finishLoad({320, 600});
        else
            engine().failLoad({ui::kURLErrorDomain, -1004, "refused"});
        EXPECT_FALSE(view->isBodyCovered());
        EXPECT_FALSE(web().pageView().isHidden());
    }
}

// A link in the body goes where the mail rules send it, never in place.
TEST_F(MessageWebViewLayoutTest, LinksInTheBodyGoWhereMailLinksGo) {
    auto opener = std::make_shared<ui::RecordingUrlOpener>();
    ui::Application::sharedApplication().setUrlOpener(opener);
    finishPage({320, 600});
    EXPECT_FALSE(engine().navigate("https://example.test/a", ui::WebViewNavigationType::LinkClicked));
    EXPECT_FALSE(engine().navigate("tel:+15551234", ui::WebViewNavigationType::LinkClicked));
    EXPECT_EQ(opener->opened, (Names{"https://example.test/a"}));
    ui::Application::sharedApplication().setUrlOpener(nullptr);
}

// ---- bodies from the store and the service -------------------------------------------

class MessageWebViewBodyTest : public test::EngineServiceTest {
  protected:
    void SetUp() override {
        EngineServiceTest::SetUp();
        ui::RecordingWebEngine::install();
        view = std::make_shared<ZPMessageWebView>(ui::Rect{{0, 0}, {320, 480}});
    }
    void TearDown() override {
        view.reset();
        ui::WebView::setEngineFactory(nullptr);
        EngineServiceTest::TearDown();
    }
    ui::RecordingWebEngine& engine() { return ui::RecordingWebEngine::of(view->webView()); }
    std::string shown() { return engine().loads.empty() ? std::string() : engine().loads.back().html; }

    // A record of the service's Inbox message, its body stored or not.
    std::shared_ptr<ZPMessage> inboxMessage(std::size_t index, std::optional<std::string> body = {},
                                            std::optional<std::string> type = {}) {
        auto m = addMessage(folder("Inbox"), {serviceMids("Inbox").at(index), 100.0 - index});
        m->setBody(body);
        m->setBodyContentType(type);
        save();
        return m;
    }
    struct Call {
        bool success;
        std::shared_ptr<ZPMessage> message;
        std::string html;
    };
    ZPMessageWebView::LoadCallback recordInto(std::vector<Call>& calls) {
        return [&calls](bool success, const std::shared_ptr<ZPMessage>& m, const std::string& html) {
            calls.push_back({success, m, html});
        };
    }
    static std::string text(const char* key) { return Bundle::main().localizedString(key); }

    ui::TestDriver driver;
    std::shared_ptr<ZPMessageWebView> view;
};

// A stored body is loaded at once, plain text as text and HTML as sent, and
// the caller hears once, with the page shown; nothing is fetched.
TEST_F(MessageWebViewBodyTest, AStoredBodyShowsAtOnce) {
    struct Case {
        const char* type;
        const char* expectedFragment;
    };
    const Case cases[] = {
        {"text/plain", "a &lt;b&gt;bold&lt;/b&gt; word"},
        {"TEXT/HTML", "a <b>bold</b> word"},
    };
    std::size_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto message = inboxMessage(index++, "a <b>bold</b> word", c.type);
        std::vector<Call> calls;
        view->loadBodyOfMessage(message, "body {color:red;}", recordInto(calls));
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_TRUE(calls[0].success);
        EXPECT_EQ(calls[0].message, message);
        EXPECT_EQ(calls[0].html, shown());
        EXPECT_NE(shown().find(c.expectedFragment), std::string::npos) << shown();
        EXPECT_EQ(view->message(), message);
    }
    settleEngine();
    EXPECT_EQ(service_->requestCount("GetMessage"), 0U);
}

// A missing body: the grey line at once, "GetMessage" for the message in its
// folder, then the body the service sent, from the store; when the store
// still has none, the failure line in the grey line's place.
TEST_F(MessageWebViewBodyTest, AMissingBodyIsFetchedBehindTheDownloadingLine) {
    struct Case {
        const char* what;
        bool onService;
        bool success;
        const char* shownText;
    };
    const Case cases[] = {
        {"the service has it", true, true,
         "A picture of the lake (lake.png), my notes (notes.txt), the minutes of the meeting (minutes.pdf) "
         "and the route (route.zip)."},
        {"the service does not", false, false, "kFailedToDownloadMessage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service_->clearRecords();
        std::shared_ptr<ZPMessage> message;
        if (c.onService) {
            message = inboxMessage(1);  // "pictures", a plain-text body
        } else {
            message = addMessage(folder("Inbox"), {"not-on-the-service", 1});
            save();
        }
        test::LogCapture log;
        std::vector<Call> calls;
        view->loadBodyOfMessage(message, "", recordInto(calls));
        EXPECT_TRUE(calls.empty());
        ASSERT_EQ(engine().loads.size() > 0, true);
        EXPECT_EQ(shown(),
                  "<html><body><div style='font-family:HelveticaNeue-Regular,Helvetica; "
                  "font-size:14px; color:rgb(132,140,145); padding-left:0px'>" +
                      text("kDownloadingRestMessage") + "</div></body></html>");

        ASSERT_TRUE(runMainUntil([&] { return !calls.empty(); }));
        EXPECT_EQ(service_->requests("GetMessage").back().params,
                  (nlohmann::json{{"fid", "Inbox"}, {"mid", message->mid().value_or("")}}));
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_EQ(calls[0].success, c.success);
        EXPECT_EQ(calls[0].html, shown());
        const std::string expected =
            std::string(c.shownText) == "kFailedToDownloadMessage" ? text(c.shownText) : c.shownText;
        EXPECT_NE(shown().find(expected), std::string::npos) << shown();
        EXPECT_EQ(
            log.countContaining("info Fetch message body succeeded, reloading the UIWebView content..."),
            c.success ? 1U : 0U);
        settleEngine();
        EXPECT_EQ(calls.size(), 1U);
    }
}

// On tablets the grey line has the tablet's size and inset.
TEST_F(MessageWebViewBodyTest, TheGreyLineFollowsTheIdiom) {
    ui::DeviceSettings settings;
    settings.idiom = ui::UserInterfaceIdiom::Pad;
    ui::ScopedDeviceSettings device{settings};
    service_->injectFault("GetMessage", testservice::Fault::held());
    view->loadBodyOfMessage(inboxMessage(0), "", nullptr);
    EXPECT_NE(shown().find("style='font-family:HelveticaNeue-Regular,Helvetica; font-size:15px; "
                           "color:rgb(132,140,145); padding-left:15px'"),
              std::string::npos)
        << shown();
    service_->releaseHeld();
    settleEngine();
}

// Message A, then B while A's body is still on its way: only B shows, and
// A's caller never hears, even once A's body is in the store.
TEST_F(MessageWebViewBodyTest, AnAnswerForAMessageNoLongerShownIsDropped) {
    auto a = inboxMessage(0);
    auto b = inboxMessage(1, "B's body", "text/plain");
    service_->injectFault("GetMessage", testservice::Fault::held());
    std::vector<Call> aCalls, bCalls;
    view->loadBodyOfMessage(a, "", recordInto(aCalls));
    ASSERT_TRUE(service_->waitForRequests("GetMessage", 1, std::chrono::seconds(20)));
    view->loadBodyOfMessage(b, "", recordInto(bCalls));
    ASSERT_EQ(bCalls.size(), 1U);
    const std::size_t loads = engine().loads.size();

    service_->releaseHeld();
    ASSERT_TRUE(runMainUntil([&] { return a->body().has_value(); }));
    settleEngine();
    EXPECT_TRUE(aCalls.empty());
    EXPECT_EQ(engine().loads.size(), loads);
    EXPECT_NE(shown().find("B's body"), std::string::npos) << shown();
    EXPECT_EQ(view->message(), b);
}

// A view that goes while its body is fetched, or while the page's measure
// is on its way, hears nothing of either and crashes nothing.
TEST_F(MessageWebViewBodyTest, AViewThatGoesMidFetchHearsNothing) {
    auto a = inboxMessage(0);
    service_->injectFault("GetMessage", testservice::Fault::held());
    std::vector<Call> calls;
    view->loadBodyOfMessage(a, "", recordInto(calls));
    ASSERT_TRUE(service_->waitForRequests("GetMessage", 1, std::chrono::seconds(20)));
    // The web view outlives its body view, as a renderer may keep it.
    auto web = std::static_pointer_cast<ui::WebView>(view->webView().shared_from_this());
    auto& fake = engine();
    fake.finishLoad({320, 480});
    view->layoutIfNeeded();
    ASSERT_GT(fake.pendingAnswers(), 0U);
    view.reset();

    fake.cannedAnswers[kMeasure] = "900";
    fake.answerScripts();
    service_->releaseHeld();
    ASSERT_TRUE(runMainUntil([&] { return a->body().has_value(); }));
    settleEngine();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(web->delegate(), nullptr);
}

// A body of more than a mebibyte loads with its page hidden (the engine
// draws no frame of it as it streams in), the header and the downloading
// line showing; the page shows when it has loaded, and is measured once the
// page says it has drawn its first frame (measuring such a body takes as
// long as drawing it, one after the other). A smaller body loads in sight
// and is measured at the next layout pass.
TEST_F(MessageWebViewBodyTest, ALargeBodyLoadsOutOfSightBehindTheDownloadingLine) {
    const std::size_t sizes[] = {kZPLargeBodyBytes - 4096, kZPLargeBodyBytes + 1};
    std::size_t index = 0;
    const auto measuresAsked = [&] {
        return std::count(engine().scripts.begin(), engine().scripts.end(), kMeasure);
    };
    for (std::size_t size : sizes) {
        const bool large = size > kZPLargeBodyBytes;
        SCOPED_TRACE(large ? "large" : "small");
        auto message = inboxMessage(index++, std::string(size, 'a'), "text/html");
        std::vector<Call> calls;
        view->loadBodyOfMessage(message, "", recordInto(calls));
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_EQ(view->webView().pageView().isHidden(), large);
        EXPECT_EQ(view->isBodyCovered(), large);
        EXPECT_EQ(view->coverShowsDownloadingLine(), large);
        const auto measuredBefore = measuresAsked();
        engine().finishLoad({320, 100000});
        EXPECT_FALSE(view->webView().pageView().isHidden()) << "shown at once when loaded";
        EXPECT_FALSE(view->isBodyCovered());
        view->layoutIfNeeded();
        if (!large) {
            EXPECT_EQ(measuresAsked(), measuredBefore + 1);
            continue;
        }
        EXPECT_EQ(measuresAsked(), measuredBefore) << "measured before its first frame";
        // The page's word, with the number of its load.
        const std::string& asked = engine().scripts.back();
        const std::string prefix = "pellam.postMessage('" + std::string(kBodyDrawnMessage) + "', '";
        const auto at = asked.find(prefix);
        ASSERT_NE(at, std::string::npos) << asked;
        const std::string load =
            asked.substr(at + prefix.size(), asked.find('\'', at + prefix.size()) - (at + prefix.size()));
        view->webView().engineReceivedMessage(kBodyDrawnMessage, std::to_string(std::stoull(load) - 1));
        view->layoutIfNeeded();
        EXPECT_EQ(measuresAsked(), measuredBefore) << "the word of a page loaded before";
        view->webView().engineReceivedMessage(kBodyDrawnMessage, load);
        view->layoutIfNeeded();
        EXPECT_EQ(measuresAsked(), measuredBefore + 1) << "measured once drawn";
    }
}

}  // namespace
}  // namespace pellam::messageview
