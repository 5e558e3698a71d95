// The message body view in a real web engine, on a shown window: a body is
// a stranger's page (its script does not run, its remote image never
// reaches the loopback service), and header, body and footer stack at the
// height the page measures for its body, which the engine's own content
// height is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QQuickWindow>

#include "DataModel/ContextAccess.h"
#include "DataModel/ZPMessage.h"
#include "MessageView/ZPMessageWebView.h"
#include "TestService.h"
#include "platform/net/CookieStorage.h"
#include "platform/ui/Color.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "platform/uiquick/QuickWindowHost.h"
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
    // Runs the Qt loop and the view model until `done`, or the limit.
    bool waitFor(const std::function<bool()>& done, double seconds = 30) {
        return uiweb::test::waitForModel(driver, *window, done, seconds);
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

}  // namespace
}  // namespace pellam::messageview
