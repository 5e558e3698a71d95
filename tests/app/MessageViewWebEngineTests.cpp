// The message body view in a real web engine, on a shown window: a body is
// a stranger's page (its script does not run, its remote image never
// reaches the loopback service), and header, body and footer stack at the
// height the page measures for its body, which the engine's own content
// height is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include "DataModel/ContextAccess.h"
#include "DataModel/ZPMessage.h"
#include "MessageView/ZPMessageWebView.h"
#include "TestService.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/CookieStorage.h"
#include "platform/ui/Color.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "platform/uiweb/QuickWebViewEngine.h"
#include "platform/uiweb/WebEngine.h"
#include "platform/uiweb/WebTestSupport.h"
#include "support/MailTemplates.h"
#include "support/TempHome.h"

namespace pellam::messageview {
namespace {

class WebEngineMessageBodyViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        service = std::make_unique<testservice::TestService>();
        service->start();
        uiweb::installWebEngine({"127.0.0.1", &cookies});
        uiweb::setRequestObserver([this](ui::WebContentKind, const std::string& url, bool allowed) {
            if (!allowed) refused.push_back(url);
        });
        window = std::make_shared<ui::Window>(ui::Rect{{0, 0}, {320, 480}});
        window->setBackgroundColor(ui::Color::white());
        window->setHidden(false);
        host = std::make_unique<uiquick::QuickWindowHost>(window, 1);
        host->quickWindow().show();
        context = zorvel_managedObjectContext();
        ASSERT_TRUE(context);
    }
    void TearDown() override {
        for (auto& view : views) view->removeFromSuperview();
        views.clear();
        messages.clear();
        context.reset();
        window->setHidden(true);
        host.reset();
        window.reset();
        uiweb::setRequestObserver(nullptr);
        uiweb::uninstallWebEngine();
        service->stop();
        ZPStoreStack::resetSharedStack();
    }

    std::shared_ptr<ZPMessageWebView> makeBodyView() {
        auto view = std::make_shared<ZPMessageWebView>(ui::Rect{{0, 0}, {320, 480}});
        window->addSubview(view);
        views.push_back(view);
        return view;
    }
    std::shared_ptr<ZPMessage> htmlMessage(const std::string& body) {
        auto message = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
        message->setMid("m" + std::to_string(messages.size()));
        message->setBody(body);
        message->setBodyContentType(std::string("text/html"));
        messages.push_back(message);
        return message;
    }
    // Runs the Qt loop and the view model until `done`, or the limit. The
    // model's clock moves a frame at each look, as it moves in the client:
    // the body's later measures wait on it.
    bool waitFor(const std::function<bool()>& done, double seconds = 30) {
        return uiweb::test::waitForModel(
            driver, *window,
            [&] {
                driver.advance(ui::TestDriver::kFrameInterval);
                return done();
            },
            seconds);
    }
    // Loads the message's body, which holds `text`, and waits for the page
    // to have it and for its first measure to be applied.
    bool show(ZPMessageWebView& view, const std::shared_ptr<ZPMessage>& message, const std::string& text) {
        bool called = false;
        view.loadBodyOfMessage(
            message, "", [&](bool, const std::shared_ptr<ZPMessage>&, const std::string&) { called = true; });
        // Loaded (the height starts again then) and measured since.
        return called && waitFor([&] {
                   return !view.webView().isLoading() && !view.webView().pageView().isHidden() &&
                          view.currentMessageBodyHeight() > 0 &&
                          uiweb::test::evaluate(view.webView(), "document.body.textContent.indexOf('" + text +
                                                                    "') >= 0 ? 'y' : 'n'") == "y";
               });
    }
    // The heights the body takes over `seconds` of the loop, while the
    // screen around it is laid out again and again (as when the message
    // screen places its bars): a body in step with its page stays as it is.
    std::vector<double> heightsOver(ZPMessageWebView& view, double seconds) {
        std::vector<double> heights{view.currentMessageBodyHeight()};
        waitFor(
            [&] {
                view.setNeedsLayout();
                window->layoutIfNeeded();
                if (heights.back() != view.currentMessageBodyHeight())
                    heights.push_back(view.currentMessageBodyHeight());
                return false;
            },
            seconds);
        return heights;
    }
    double number(ui::WebView& web, const std::string& script) {
        const auto answer = uiweb::test::evaluate(web, script);
        return answer && !answer->empty() ? std::stod(*answer) : -1;
    }
    // Where the body's last element ends, from the top of the document.
    double endOfBody(ui::WebView& web) {
        return number(web,
                      "document.getElementById('end').getBoundingClientRect().bottom - "
                      "document.documentElement.getBoundingClientRect().top");
    }

    test::TempHome home;
    std::unique_ptr<testservice::TestService> service;
    net::CookieStorage cookies;
    std::vector<std::string> refused;
    ui::TestDriver driver;
    ui::WindowPtr window;
    std::unique_ptr<uiquick::QuickWindowHost> host;
    ContextPtr context;
    std::vector<std::shared_ptr<ZPMessage>> messages;
    std::vector<std::shared_ptr<ZPMessageWebView>> views;
};

// The body view shows mail: the body's own script does not run, and the
// picture it names on the service is never asked of it.
TEST_F(WebEngineMessageBodyViewTest, ABodysScriptDoesNotRunAndItsRemoteImageNeverReachesTheService) {
    const std::string image = "https://127.0.0.1:" + std::to_string(service->port()) + "/zp/download?aid=1";
    auto view = makeBodyView();
    ASSERT_TRUE(show(*view,
                     htmlMessage("<p id='m'>untouched</p>"
                                 "<script>document.getElementById('m').textContent = 'ran';</script>"
                                 "<img src='" +
                                 image +
                                 "' onerror=\"document.getElementById('m').textContent = 'ran'\">"
                                 "<div id='end'>end</div>"),
                     "untouched"));
    EXPECT_TRUE(waitFor([&] { return std::find(refused.begin(), refused.end(), image) != refused.end(); }))
        << "the engine never tried the picture";
    EXPECT_EQ(uiweb::test::evaluate(view->webView(), "document.getElementById('m').textContent"),
              "untouched");
    EXPECT_EQ(service->requests().size(), 0U);
}

// Header, body and footer stack at the body's measured height: the page's
// last element ends inside the page view, and the footer sits right under
// it. The engine's content height is not that height: it never falls below
// the height the page was last laid out in, so after a long message a bare
// web view keeps the long height for a short one, where the body view
// follows the short body: its page still fills the view, and its footer
// sits right under the body's end, not at the view's bottom.
TEST_F(WebEngineMessageBodyViewTest, HeaderBodyAndFooterStackAtTheMeasuredHeight) {
    auto view = makeBodyView();
    auto header = std::make_shared<ui::View>(ui::Rect{{0, 0}, {320, 120}});
    auto footer = std::make_shared<ui::View>(ui::Rect{{0, 0}, {320, 40}});
    view->setHeader(header);
    view->setFooter(footer);
    ui::WebView& web = view->webView();

    // Paragraphs without margins (as many a sender's style has them): the
    // marker paragraph adds nothing below the end, and a height taken from
    // the top of the body would miss the body's top margin.
    const std::string longBody =
        "<style>p {margin:0}</style><p>long</p><div id='end' style='height:2000px'></div>";
    ASSERT_TRUE(show(*view, htmlMessage(longBody), "long"));
    const double longEnd = endOfBody(web);
    ASSERT_GT(longEnd, 2000);
    EXPECT_TRUE(waitFor([&] { return view->currentMessageBodyHeight() >= longEnd; }))
        << view->currentMessageBodyHeight() << " < " << longEnd
        << ": the end of the body is under the footer";
    const double longHeight = view->currentMessageBodyHeight();
    EXPECT_LE(longHeight, longEnd + 40) << "no more than the marker paragraph's space below the end";
    EXPECT_EQ(header->frame(), (ui::Rect{{0, 0}, {320, 120}}));
    EXPECT_EQ(web.pageView().frame(), (ui::Rect{{0, 120}, {320, longHeight}}));
    EXPECT_EQ(footer->frame(), (ui::Rect{{0, 120 + longHeight}, {320, 40}}));
    EXPECT_EQ(web.scrollView().contentSize().height, 120 + longHeight + 40);
    view->setContentOffset({0, 900});
    view->setContentOffsetToTop();
    EXPECT_EQ(view->contentOffset(), (ui::Point{0, 0}));

    // The same two bodies in a bare mail web view of the same size.
    auto bare = std::make_shared<ui::WebView>(ui::Rect{{0, 0}, {320, 480}}, ui::WebContentKind::Mail);
    window->insertSubviewAtIndex(bare, 0);
    bare->loadHTMLString(longBody, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return bare->pageContentSize().height > 2000; }));

    const auto shortBody = "<p>short</p><div id='end' style='height:100px'></div>";
    ASSERT_TRUE(show(*view, htmlMessage(shortBody), "short"));
    bare->loadHTMLString(shortBody, std::nullopt);
    ASSERT_TRUE(waitFor([&] {
        return !bare->isLoading() &&
               uiweb::test::evaluate(*bare, "document.body.textContent.indexOf('short') >= 0 ? 'y' : 'n'") ==
                   "y";
    }));
    const double shortEnd = endOfBody(web);
    ASSERT_LT(shortEnd, 200);
    driver.advance(1);
    EXPECT_GT(bare->pageContentSize().height, 1000) << "the engine's height after the long body";
    EXPECT_GE(view->currentMessageBodyHeight(), shortEnd);
    EXPECT_LE(view->currentMessageBodyHeight(), shortEnd + 40);
    EXPECT_EQ(web.pageView().frame(), (ui::Rect{{0, 120}, {320, 480 - 120 - 40}}))
        << "the short body fills the view";
    EXPECT_EQ(footer->frame().origin.y, 120 + view->currentMessageBodyHeight())
        << "the footer far below the short body's end";
    EXPECT_EQ(web.scrollView().contentSize().height, 480);
    bare->removeFromSuperview();
}

// A mail body is as tall as its content, whatever height its sender gave
// its wrappers: the templates most newsletters and receipts are built on
// make theirs as tall as the window, which for a body is the page's own
// item, sized from the body's measure. Fitted to the view's width as ever,
// no engine scroll bar over its right edge, and the body follows the page
// both ways when the view turns and turns back.
TEST_F(WebEngineMessageBodyViewTest, ATemplatedBodyIsAsTallAsItsContentUprightTurnedAndBack) {
    for (const test::MailTemplate& mail : test::mailTemplates()) {
        SCOPED_TRACE(mail.name);
        auto view = makeBodyView();
        auto footer = std::make_shared<ui::View>(ui::Rect{{0, 0}, {320, 40}});
        view->setFooter(footer);
        ui::WebView& web = view->webView();
        bool given = false;
        view->loadBodyOfMessage(
            htmlMessage(mail.html), "",
            [&](bool, const std::shared_ptr<ZPMessage>&, const std::string&) { given = true; });
        ASSERT_TRUE(given);
        // What is wrong with the body's height and width, if anything.
        std::string wrong;
        const auto fits = [&] {
            if (web.isLoading() || view->isBodyCovered()) return false;
            wrong = test::templateLayoutFault(
                mail, uiweb::test::evaluate(web, test::kTemplateLayoutScript).value_or(""),
                view->bounds().size.width, view->currentMessageBodyHeight(), web.pageZoom(),
                web.pageLayoutWidth());
            if (wrong.empty() && footer->frame().origin.y < view->currentMessageBodyHeight())
                wrong = "the footer over the body";
            return wrong.empty();
        };
        for (const ui::Size size : {ui::Size{320, 480}, ui::Size{568, 268}, ui::Size{320, 480}}) {
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
            view->setFrame({{0, 0}, size});
            EXPECT_TRUE(waitFor(fits, 20)) << wrong;
        }
        view->removeFromSuperview();
    }
}

// Counts the times the body view laid the screen out for a new height.
struct RelayoutCounter : MessageWebViewDelegate {
    int relayouts = 0;
    void scrollViewDidChangeContentSize() override { ++relayouts; }
};

// A body whose height decides a media query on the window's height (a hero
// hidden from 1000 px up) measures tall, then short once given that height,
// then tall again: it settles on the taller (nothing of it cut off) and
// stays there, where it would flip for as long as it is open.
TEST_F(WebEngineMessageBodyViewTest, ABodyWhoseHeightQueryFlipsSettlesOnTheTaller) {
    auto view = makeBodyView();
    ASSERT_TRUE(show(*view,
                     htmlMessage("<style>.hero{height:2500px;background:#cde}"
                                 "@media (min-height:1000px){.hero{display:none}}</style>"
                                 "<p>Spring sale</p><div class='hero'></div><div id='end'></div>"),
                     "Spring sale"));
    // A few measures to find it flips: tall, short, tall.
    const auto settling = heightsOver(*view, 2);
    EXPECT_LE(settling.size(), 4U) << "still changing after " << settling.size() << " heights";
    const auto settled = heightsOver(*view, 3);
    EXPECT_EQ(settled.size(), 1U) << "the body went from " << settled.front() << " to " << settled.back()
                                  << " through " << settled.size() << " heights";
    EXPECT_GE(settled.back(), 2500) << "settled on the short height: the hero cut off";
}

// A short mail that gives something other than a height in the window's
// units: a screen of padding below a receipt, a hero's margin, a headline
// as tall as the window, a grid's rows, an element placed a screen down,
// an animation that ends a screen down, the page's own variable, a style
// attribute, a shorthand that also takes a variable (whose parts the page
// leaves empty until it is laid out), a picture's height attribute. Each
// would feed the body's measure back into the body (a screen more at every
// measure, or text as tall as the body); each takes the reading screen's
// height instead, and the body settles at its end.
TEST_F(WebEngineMessageBodyViewTest, WindowUnitsOutsideHeightsTakeTheScreensHeightAndTheBodySettles) {
    struct Case {
        const char* name;
        const char* style;        // in the mail's <style>
        const char* wrapper;      // the style attribute of the mail's wrapper
        const char* inside = "";  // more of the wrapper's content
        const char* body = "";    // the style attribute of the mail's body
    };
    const Case cases[] = {
        {"a screen of padding below", ".w{padding-bottom:100vh}", ""},
        {"a margin above", ".w{margin-top:50vh!important}", ""},
        {"a headline as tall as the window", "h1{font-size:100vh;margin:0}", ""},
        {"a least block size", ".w{min-block-size:100vh;block-size:100vh}", ""},
        {"grid rows", ".w{display:grid;grid-template-rows:100vh auto}", ""},
        {"placed a screen down", ".w{position:relative;top:100vh}", ""},
        {"in a sum", ".w{padding-top:calc(100vh - 20px)}", ""},
        {"the smaller side", "h1{font-size:80vmin}", ""},
        {"the window's width", "h1{font-size:30vw}", ""},
        {"an animation that ends a screen down",
         "@keyframes drop{from{padding-top:0}to{padding-top:100vh}}.w{animation:drop .1s forwards}", ""},
        {"the page's own variable", ":root{--tall:100vh}.w{padding-bottom:var(--tall)}", ""},
        {"a style attribute", "", "padding-bottom:100vh;margin-top:10vh"},
        {"a shorthand with a variable", ".w{padding:var(--gap,0px) 0 100vh}", ""},
        {"type given with a variable", "h1{font:var(--size,100vh) serif;margin:0}", ""},
        {"a picture's height attribute", "", "",
         "<svg width='40' height='100vh'><rect width='40' height='20'/></svg>"},
        {"the body's own style attribute", "", "", "", "padding-top:50vh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeBodyView();
        ASSERT_TRUE(show(*view,
                         htmlMessage(std::string("<style>") + c.style + "</style><body style='" + c.body +
                                     "'><div class='w' style='" + c.wrapper +
                                     "'><h1>Receipt</h1><p>Order 1234</p><p>Total $12</p>" + c.inside +
                                     "</div><div id='end'></div>"),
                         "Total"));
        // A few heights while it loads, is rewritten and fitted (an
        // animation's end among them), then none for a while; a body that
        // grows at each measure never stops (and ends far below its text).
        std::vector<std::vector<double>> looks{heightsOver(*view, 2)};
        while (looks.back().size() > 1 && looks.size() < 6) looks.push_back(heightsOver(*view, 3));
        EXPECT_EQ(looks.back().size(), 1U) << "still changing: " << ::testing::PrintToString(looks);
        // A screen is 480: the mail with about a screen of what it asked
        // for, not screens of blank. In the page's pixels (a headline
        // wider than the screen zooms the page out).
        const double end = number(view->webView(),
                                  "Math.max.apply(null, Array.from(document.body.querySelectorAll('*'), "
                                  "function (e) { return e.getBoundingClientRect().bottom + scrollY; }))");
        const double body = view->currentMessageBodyHeight() / view->webView().pageZoom();
        EXPECT_LE(end, 1000) << "the body grew with its measures";
        EXPECT_GE(body + 1, end) << "cut off";
        EXPECT_LE(body, end + 40);
        if (*c.body)
            EXPECT_EQ(uiweb::test::evaluate(view->webView(), "getComputedStyle(document.body).paddingTop"),
                      "240px")
                << "half the page's height, not the screen's";
        view->removeFromSuperview();
    }
}

// What only mentions the window's units (an address, a quoted text, a
// name) is left as the sender wrote it, in rules whose lengths in them are
// rewritten: each rule has a twin for print, which is never walked.
TEST_F(WebEngineMessageBodyViewTest, TextThatOnlyMentionsWindowUnitsIsLeftAsWritten) {
    const std::pair<const char*, const char*> declarations[] = {
        {"background-image", "url(\"/img/5vh.png\")"},
        {"background-image", "url(a-5vh.png)"},
        {"background-image", "url(\"a)5vh.png\")"},
        {"background-image", "url('b) 1vh.png')"},
        {"content", "\"10vh\""},
        {"font-family", "\"100vh\", serif"},
        {"counter-reset", "c5vh 2"},
        {"grid-template-rows", "[a-5vh] 10px"},
    };
    std::string screen, print;
    for (std::size_t i = 0; i < std::size(declarations); ++i) {
        const std::string rule = ".m" + std::to_string(i) + "{" + declarations[i].first + ":" +
                                 declarations[i].second + ";padding-top:10vh}";
        screen += rule;
        print += rule;
    }
    auto view = makeBodyView();
    ASSERT_TRUE(show(*view,
                     htmlMessage("<style>" + screen + "@media print{" + print +
                                 "}</style><p>Statement</p><div id='end'></div>"),
                     "Statement"));
    ASSERT_TRUE(waitFor(
        [&] { return uiweb::test::evaluate(view->webView(), "window.pellamGrowWalk ? 'y' : 'n'") == "y"; }));
    for (std::size_t i = 0; i < std::size(declarations); ++i) {
        SCOPED_TRACE(declarations[i].second);
        // The rule's value on screen, and its twin's for print.
        const auto value = [&](bool onScreen) {
            return uiweb::test::evaluate(
                       view->webView(),
                       "(function () { var sheet = Array.from(document.styleSheets).find(function (s) {"
                       " return s.cssRules.length && s.cssRules[0].selectorText === '.m0'; });"
                       " var rules = sheet.cssRules, i = " +
                           std::to_string(i) + (onScreen ? "" : ", n = rules.length - 1") +
                           "; var rule = " + (onScreen ? "rules[i]" : "rules[n].cssRules[i]") +
                           "; return rule.style.getPropertyValue('" + declarations[i].first +
                           "') + ' | ' + rule.style.getPropertyValue('padding-top'); })()")
                .value_or("");
        };
        const std::string onScreen = value(true), forPrint = value(false);
        ASSERT_NE(onScreen.find("var(--pellam-vh)"), std::string::npos)
            << onScreen << ": the rule was not walked";
        EXPECT_EQ(onScreen.substr(0, onScreen.find(" | ")), forPrint.substr(0, forPrint.find(" | ")));
    }
}

// The window's units follow the screen: turned, a mail's screen of padding
// is the turned screen's, and back.
TEST_F(WebEngineMessageBodyViewTest, WindowUnitsFollowTheScreenWhenItTurns) {
    auto view = makeBodyView();
    ASSERT_TRUE(show(*view,
                     htmlMessage("<style>.w{padding-bottom:100vh}</style><div class='w'><p>Shipped</p></div>"
                                 "<div id='end'></div>"),
                     "Shipped"));
    for (const ui::Size size : {ui::Size{568, 268}, ui::Size{320, 480}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        view->setFrame({{0, 0}, size});
        // The padding is the screen's height, below a line of text.
        EXPECT_TRUE(waitFor([&] {
            const double end = endOfBody(view->webView());
            return end > size.height && end < size.height + 80 &&
                   std::abs(view->currentMessageBodyHeight() - end) < 40;
        })) << endOfBody(view->webView())
            << " " << view->currentMessageBodyHeight();
    }
}

// Thousands of print rules, all giving heights as shares of the window,
// over a body of many elements: the rules that never apply on screen are
// not walked, and the body is drawn at its full height.
TEST_F(WebEngineMessageBodyViewTest, PrintRulesAreNotWalkedAndTheBodyReachesItsFullHeight) {
    std::string body = "<style>";
    for (int i = 0; i < 4000; ++i)
        body += "@media print{.c" + std::to_string(i) + " div > p.x" + std::to_string(i) +
                "{height:100%;min-height:50vh}}\n";
    body += ".wrap{min-height:100vh}</style><div class='wrap'>";
    for (int i = 0; i < 1500; ++i)
        body += "<div class='c" + std::to_string(i) + "'><p class='x" + std::to_string(i) + "'>Line " +
                std::to_string(i) + "</p></div>";
    body += "<div id='end'></div></div>";
    auto view = makeBodyView();
    ASSERT_TRUE(show(*view, htmlMessage(body), "Line 1499"));
    const double end = endOfBody(view->webView());
    ASSERT_GT(end, 10000);
    EXPECT_TRUE(waitFor([&] { return view->currentMessageBodyHeight() >= end; }))
        << view->currentMessageBodyHeight() << " < " << end;
    EXPECT_LE(view->currentMessageBodyHeight(), end + 40) << "the window's height added below the end";
    // The mail's one rule on screen, and the app's own; none of the print
    // rules.
    const double walked = number(view->webView(), "window.pellamGrowWalk ? pellamGrowWalk.rules : -1");
    EXPECT_GE(walked, 1) << "the walk never ran";
    EXPECT_LT(walked, 10) << "print rules walked";
    EXPECT_EQ(uiweb::test::evaluate(view->webView(), "String(window.pellamGrowWalk.late)"), "false")
        << "out of time";
}

// An animation of a height changes the page at every frame it draws (taller
// than what the engine lays it out in, so that its size changes too); the
// body follows it a few times a second, not at every frame.
TEST_F(WebEngineMessageBodyViewTest, AnAnimatedHeightRelaysTheScreenAFewTimesASecond) {
    auto view = makeBodyView();
    RelayoutCounter counter;
    view->setMessageWebViewDelegate(&counter);
    ASSERT_TRUE(show(*view,
                     htmlMessage("<style>@keyframes grow{from{height:3000px}to{height:5000px}}"
                                 ".pulse{animation:grow 1s linear infinite alternate;background:#fc8}</style>"
                                 "<p>Countdown</p><div class='pulse'></div><div id='end'></div>"),
                     "Countdown"));
    // How often the page itself changed size meanwhile.
    int pageChanges = 0;
    auto pageSize = view->webView().observeValueForKeyPath<ui::Size>(
        "pageContentSize", [&](const ui::KeyValueChange<ui::Size>&) { ++pageChanges; });
    const int before = counter.relayouts;
    // Five seconds, the model's clock kept with the loop's.
    constexpr double kSeconds = 5;
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    uiweb::test::waitFor(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            driver.advance(std::chrono::duration<double>(now - last).count());
            last = now;
            window->layoutIfNeeded();
            return now - start >= std::chrono::duration<double>(kSeconds);
        },
        60);
    pageSize.invalidate();
    const int relayouts = counter.relayouts - before;
    view->setMessageWebViewDelegate(nullptr);
    // Four a second, with room for the layouts of the view's own and the
    // measures on their way; every change of the page is many times that.
    const int bound = static_cast<int>(6 * kSeconds) + 3;
    if (pageChanges <= bound)
        GTEST_SKIP() << "the engine changed the page only " << pageChanges << " times: too few to tell";
    EXPECT_GE(relayouts, 2) << "the body never followed the animation";
    EXPECT_LE(relayouts, bound) << "laid out again at every change of the page's " << pageChanges;
}

// A body taken away and the next one asked at once: the next one shows.
TEST_F(WebEngineMessageBodyViewTest, ABodyClearedBeforeTheNextOneNeverBlanksIt) {
    auto view = makeBodyView();
    ASSERT_TRUE(show(*view, htmlMessage("<p>first</p><div id='end'></div>"), "first"));
    view->clearWebView();
    ASSERT_TRUE(show(*view, htmlMessage("<p id='t'>second</p><div id='end'></div>"), "second"));
    driver.advance(1);
    EXPECT_FALSE(view->webView().pageView().isHidden());
    EXPECT_EQ(uiweb::test::evaluate(view->webView(), "document.getElementById('t').textContent"), "second");
}

// A body over a mebibyte loads out of sight and shows when loaded; the
// page says when it has drawn its first frame, and the body is measured
// then: its footer ends up under its last element, as any body's.
TEST_F(WebEngineMessageBodyViewTest, ALargeBodyIsMeasuredOnceItHasBeenDrawn) {
    std::string body;
    for (int i = 0; body.size() <= kZPLargeBodyBytes; ++i)
        body += "<p>Paragraph " + std::to_string(i) + " of the minutes, as long as a line gets.</p>\n";
    body += "<div id='end'></div>";
    auto view = makeBodyView();
    auto footer = std::make_shared<ui::View>(ui::Rect{{0, 0}, {320, 30}});
    view->setFooter(footer);
    ASSERT_TRUE(show(*view, htmlMessage(body), "Paragraph 1 of"));
    const double end = endOfBody(view->webView());
    ASSERT_GT(end, 10000);
    EXPECT_TRUE(waitFor([&] { return view->currentMessageBodyHeight() >= end; }))
        << view->currentMessageBodyHeight() << " < " << end;
    EXPECT_GE(footer->frame().origin.y, end);
}

// Whether the picture has a run of pixels of the colour across the area.
bool showsColour(const QImage& shot, const ui::Rect& area, QRgb colour) {
    const QImage rgb = shot.convertToFormat(QImage::Format_RGB32);
    for (int y = static_cast<int>(area.minY()); y < static_cast<int>(area.maxY()) && y < rgb.height();
         y += 4) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        int run = 0;
        for (int x = static_cast<int>(area.minX()); x < static_cast<int>(area.maxX()) && x < rgb.width();
             ++x) {
            run = (line[x] | 0xff000000) == colour ? run + 1 : 0;
            if (run >= 20) return true;
        }
    }
    return false;
}

// Paging from a message to one with a large body: from the moment it is
// asked for to the moment it shows, nothing of the message before shows,
// neither while the large body loads out of sight nor between its load's
// end and its first frame.
TEST_F(WebEngineMessageBodyViewTest, NothingOfThePreviousBodyShowsUntilALargeBodyHasBeenDrawn) {
    constexpr QRgb kBefore = 0xffd01010, kLarge = 0xff1040c0;
    auto view = makeBodyView();
    const ui::Rect area{{0, 40}, {320, 440}};
    ASSERT_TRUE(
        show(*view, htmlMessage("<p>before</p><div id='end' style='height:3000px;background:#d01010'></div>"),
             "before"));
    ASSERT_TRUE(waitFor([&] { return showsColour(host->screenshot(), area, kBefore); }))
        << "the message before never showed";

    std::string large = "<div style='height:400px;background:#1040c0'></div>";
    for (int i = 0; large.size() <= 3 * kZPLargeBodyBytes; ++i)
        large += "<p>Line " + std::to_string(i) + " of the archive, with a <b>word</b> or two in bold.</p>\n";
    view->clearWebView();
    view->loadBodyOfMessage(htmlMessage(large + "<div id='end'></div>"), "", nullptr);
    int framesBefore = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            const QImage shot = host->screenshot();
            if (showsColour(shot, area, kBefore)) ++framesBefore;
            return !view->isBodyCovered() && showsColour(shot, area, kLarge);
        },
        120))
        << "the large body never showed";
    EXPECT_EQ(framesBefore, 0) << "the message before showed in " << framesBefore << " looks";
}

// A headline a window tall, opened in a view that showed a tall body
// before: the page is first laid out while its item is still that body's
// height, its headline as tall as that and far wider than the view. Once
// its window's units are the screen's, it is fitted as it is in a view that
// showed nothing before, not left at the wide first layout's fit (its text
// a quarter of its size until the device turned).
TEST_F(WebEngineMessageBodyViewTest, AWindowTallHeadlineIsFittedAsItIsOnceTheScreensUnitsApply) {
    const std::string headline =
        "<h1 style='font-size:100vh;margin:0;line-height:1'>Hi</h1><p>Under the headline</p><div "
        "id='end'></div>";
    const auto settledZoom = [&](ZPMessageWebView& view) {
        double zoom = 0;
        int same = 0;
        // Unchanged over a second of frames.
        waitFor([&] {
            same = view.webView().pageZoom() == zoom ? same + 1 : 0;
            zoom = view.webView().pageZoom();
            return same > 60;
        });
        return zoom;
    };
    auto fresh = makeBodyView();
    ASSERT_TRUE(show(*fresh, htmlMessage(headline), "Under the headline"));
    const double alone = settledZoom(*fresh);
    ASSERT_LT(alone, 1) << "the headline fits the view: nothing to fit";
    fresh->removeFromSuperview();

    auto paged = makeBodyView();
    ASSERT_TRUE(
        show(*paged, htmlMessage("<div style='height:3000px'>tall</div><div id='end'></div>"), "tall"));
    ASSERT_TRUE(waitFor([&] { return paged->currentMessageBodyHeight() >= 3000; }));
    ASSERT_TRUE(show(*paged, htmlMessage(headline), "Under the headline"));
    EXPECT_NEAR(settledZoom(*paged), alone, 0.02);
}

// A body taller than three turned screens but shorter than three upright
// ones, read to its end upright, turned and turned back: the engine draws a
// band of it turned and all of it upright, and the page inside its item is
// scrolled to where the item stands each time. A band left where the turned
// screen's end had it showed the middle of the mail at the upright end,
// which no scroll down could leave.
TEST_F(WebEngineMessageBodyViewTest, ThePageIsDrawnWhereItsItemStandsAfterATurnAndBack) {
    auto view = makeBodyView();
    ASSERT_TRUE(show(*view,
                     htmlMessage("<div style='height:900px;background:#d01010'>middle</div>"
                                 "<div style='height:300px;background:#1040c0'></div><div id='end'></div>"),
                     "middle"));
    auto* engine = dynamic_cast<uiweb::QuickWebViewEngine*>(view->webView().engine());
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->item()->childItems().size(), 1);
    const QQuickItem* page = engine->item()->childItems().front();
    for (const ui::Size size : {ui::Size{320, 480}, ui::Size{568, 268}, ui::Size{320, 480}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        view->setFrame({{0, 0}, size});
        double scrolled = -1;
        EXPECT_TRUE(waitFor(
            [&] {
                ui::ScrollView& scrollView = view->webView().scrollView();
                view->setContentOffset({0, scrollView.maximumContentOffset().y});
                scrolled = number(view->webView(), "scrollY") * view->webView().pageZoom();
                return view->currentMessageBodyHeight() >= 1200 && std::abs(page->y() - scrolled) < 1;
            },
            10))
            << "the item stands at " << page->y() << ", the page in it is scrolled to " << scrolled;
    }
}

}  // namespace
}  // namespace pellam::messageview
