// Reading with the web engine drawing the bodies, in the real window as a
// person reads: a message opened, the device turned and turned back, and
// the body's text drawn at the size it had before, on a phone's message
// screen, a tablet's detail pane and a tablet's full-screen page.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MessageView/Fullscreen/ZPFullscreenMessageDetailViewController.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "MessageView/ZPMessageWebView.h"
#include "Toolbars/ZPMessageViewToolbarUtility.h"
#include "e2e/AppScenario.h"
#include "platform/ui/Device.h"
#include "platform/ui/PageViewController.h"
#include "platform/ui/WebView.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "support/MailTemplates.h"

namespace pellam::test {
namespace {

using messageview::ZPFullscreenMessageDetailViewController;

struct Reading {
    const char* name;
    ui::UserInterfaceIdiom idiom;
    bool fullScreen;
};

class AppWebReadingTest : public AppScenarioTest, public ::testing::WithParamInterface<Reading> {
  protected:
    // The script's answer, as text; none when none came.
    std::optional<std::string> evaluate(ui::WebView& web, const std::string& script) {
        auto answer = std::make_shared<std::optional<std::string>>();
        web.evaluateJavaScript(script, [answer](std::string text) { *answer = std::move(text); });
        if (!waitUntil([&] { return answer->has_value(); }, std::chrono::seconds(10))) return std::nullopt;
        return *answer;
    }
    // The drawn height of the body's first line of text, in the window's
    // pixels: its height in the page times the scale the page is drawn at
    // (the page's own device pixel ratio holds the zoom).
    double lineHeight(ui::WebView& web) {
        const auto answer = evaluate(web,
                                     "(function () { var t = document.getElementById('text');"
                                     "  var r = t ? t.getClientRects()[0] : null;"
                                     "  return r ? String(r.height * devicePixelRatio) : ''; })()");
        return answer && !answer->empty() ? std::stod(*answer) : 0;
    }
    // The line's height once it has kept one value for a few frames.
    double settledLineHeight(ui::WebView& web) {
        double last = -1, height = 0;
        int same = 0;
        waitUntil(
            [&] {
                height = lineHeight(web);
                same = height > 0 && std::abs(height - last) < 0.01 ? same + 1 : 0;
                last = height;
                return same >= 5;
            },
            std::chrono::seconds(20));
        return height;
    }
};

// The same screens, phone and tablet, reading mail built on templates.
class AppWebTemplateTest : public AppWebReadingTest {};

TEST_P(AppWebReadingTest, TheBodysTextKeepsItsSizeThroughATurnAndBack) {
    const Reading& reading = GetParam();
    testservice::Message message;
    message.subject = "A long read";
    message.contentType = "text/html";
    message.body =
        "<p><span id='text'>A paragraph long enough to wrap over several lines whatever the width of the "
        "screen, upright or turned, as the text of a message does: the page is as wide as the view "
        "it is laid out in, and its text is drawn at its own size.</span></p>";
    const std::string mid = deliverOnService(kInboxFolderID, {message}).front();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(reading.idiom));
    ASSERT_TRUE(openRow(rowOf(mid)));
    auto* screen = messageScreen();
    ASSERT_TRUE(screen);
    ui::WebView* web = &screen->messageBodyWebView().webView();
    if (reading.fullScreen) {
        tapBarItem(screen->messageViewToolbarUtility().fullScreenButton());
        ASSERT_TRUE(waitUntil([&] { return screen->isInFullscreenDisplayMode(); })) << "no full screen";
        auto* page = dynamic_cast<ZPFullscreenMessageDetailViewController*>(
            screen->fullscreenPageViewController()->viewControllers().front().get());
        ASSERT_TRUE(page);
        web = &page->messageBodyWebView().webView();
    }
    ASSERT_TRUE(waitUntil([&] { return lineHeight(*web) > 0; }))
        << "the body never showed its text: " << (web->engine() ? "engine " : "no engine ")
        << evaluate(*web, "document.body ? document.body.innerHTML : 'none'").value_or("no answer");
    const double before = settledLineHeight(*web);
    checkpoint("the message upright");

    turn(true);
    const double sideways = settledLineHeight(*web);
    EXPECT_NEAR(sideways, before, before * 0.02) << "turned";
    turn(false);
    const double after = settledLineHeight(*web);
    EXPECT_NEAR(after, before, before * 0.02) << "turned back";
    EXPECT_NEAR(web->pageZoom(), 1, 0.02);
    checkpoint("the message upright again");
}

// A build log mailed by a build server: its block scrolls sideways under
// the wheel to its last column, in the window as the reader turns the
// wheel over it, and the message stays where it was meanwhile.
TEST_P(AppWebReadingTest, ABuildLogsBlockScrollsToItsLastColumnWithTheWheel) {
    const Reading& reading = GetParam();
    std::string line;
    for (int i = 0; i < 12; ++i)
        line += "step " + std::to_string(i) + ": compiling module-" + std::to_string(i) + " ";
    std::string log;
    for (int i = 0; i < 6; ++i) log += line + "\n";
    testservice::Message message;
    message.subject = "Build failed";
    message.contentType = "text/html";
    message.body = "<p>The nightly build failed.</p><pre id='log' style='overflow:auto'>" + log +
                   "error: the end of the log</pre><p>Regards, the build server</p>";
    const std::string mid = deliverOnService(kInboxFolderID, {message}).front();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(reading.idiom));
    ASSERT_TRUE(openRow(rowOf(mid)));
    auto* screen = messageScreen();
    ASSERT_TRUE(screen);
    ui::WebView* web = &screen->messageBodyWebView().webView();
    if (reading.fullScreen) {
        tapBarItem(screen->messageViewToolbarUtility().fullScreenButton());
        ASSERT_TRUE(waitUntil([&] { return screen->isInFullscreenDisplayMode(); })) << "no full screen";
        auto* page = dynamic_cast<ZPFullscreenMessageDetailViewController*>(
            screen->fullscreenPageViewController()->viewControllers().front().get());
        ASSERT_TRUE(page);
        web = &page->messageBodyWebView().webView();
    }
    ASSERT_TRUE(waitUntil([&] { return !web->isLoading() && web->pageScrollBoxes().size() == 1; }))
        << "the page reported " << web->pageScrollBoxes().size() << " boxes";
    const auto remaining = [&] {
        const auto text =
            evaluate(*web,
                     "(function () { var e = document.getElementById('log');"
                     "  return e ? String(e.scrollWidth - e.clientWidth - e.scrollLeft) : ''; })()");
        return text && !text->empty() ? std::stod(*text) : -1.0;
    };
    ASSERT_GT(remaining(), 100) << "the log fits its block: nothing to scroll";
    const ui::Point screenBefore = web->scrollView().contentOffset();
    for (int turn = 0; turn < 200 && remaining() > 0; ++turn) {
        // Where the block is on screen now, at the page's scale.
        const ui::Rect box = web->pageScrollBoxes().front().frame;
        const double fit = web->pageZoom() / web->scrollView().zoomScale();
        turnWheel(web->pageView().convertPointToView({box.midX() * fit, box.midY() * fit}, nullptr), true);
    }
    EXPECT_EQ(remaining(), 0) << "the log's last column was not reached";
    EXPECT_EQ(web->scrollView().contentOffset(), screenBefore);
    checkpoint("the build log at its last column");
}

// Mail as people receive it, on the templates most newsletters and
// receipts are built on, read in the window: the whole of each is reached
// by the screen's own scrolling (the body as tall as its content, however
// tall its wrappers say they are, with nothing below it but the body's
// end), nothing is cut at the right (fitted to the width, no engine scroll
// bar over the edge), upright, turned and turned back.
TEST_P(AppWebTemplateTest, ATemplatedMailIsReadWholeByTheScreensScrollingUprightTurnedAndBack) {
    const Reading& reading = GetParam();
    const auto mails = test::mailTemplates();
    std::vector<testservice::Message> messages;
    for (const auto& mail : mails) {
        testservice::Message message;
        message.subject = mail.name;
        message.contentType = "text/html";
        message.body = mail.html;
        messages.push_back(std::move(message));
    }
    const std::vector<std::string> mids = deliverOnService(kInboxFolderID, messages);
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(reading.idiom));
    for (std::size_t i = 0; i < mails.size(); ++i) {
        const test::MailTemplate& mail = mails[i];
        SCOPED_TRACE(mail.name);
        if (reading.idiom == ui::UserInterfaceIdiom::Phone && messageScreen()) {
            tapBarItem(messageScreen()->navigationItem().leftBarButtonItem());
            ASSERT_TRUE(waitUntil([&] {
                return coordinator().topNavigationController()->topViewController() == &list();
            })) << "back did not reach the list";
        }
        ASSERT_TRUE(openRow(rowOf(mids[i])));
        auto* screen = messageScreen();
        ASSERT_TRUE(screen);
        messageview::ZPMessageWebView* body = &screen->messageBodyWebView();
        ui::WebView* web = &body->webView();
        std::string wrong;
        // The body laid out for the mail, and the bottom of the scrollable
        // content on screen once scrolled to its end: the mail's end shows.
        const auto readWhole = [&] {
            if (web->isLoading() || body->isBodyCovered()) return false;
            wrong = test::templateLayoutFault(mail, evaluate(*web, test::kTemplateLayoutScript).value_or(""),
                                              body->bounds().size.width, body->currentMessageBodyHeight(),
                                              web->pageZoom(), web->pageLayoutWidth());
            if (!wrong.empty()) return false;
            ui::ScrollView& scroll = web->scrollView();
            const double bottom = std::max(0.0, scroll.contentSize().height - scroll.bounds().size.height +
                                                    scroll.contentInset().bottom);
            scroll.setContentOffset({scroll.contentOffset().x, bottom});
            const ui::Rect page =
                web->pageView().convertRectToView({{0, 0}, {1, body->currentMessageBodyHeight()}}, body);
            if (page.maxY() > body->bounds().size.height + 0.5)
                wrong = "the body's end lies " + std::to_string(page.maxY() - body->bounds().size.height) +
                        " pt under the view at the end of its scrolling";
            return wrong.empty();
        };
        EXPECT_TRUE(waitUntil(readWhole)) << "upright: " << wrong;
        turn(true);
        EXPECT_TRUE(waitUntil(readWhole)) << "turned: " << wrong;
        checkpoint(std::string(mail.name) + " turned");
        turn(false);
        EXPECT_TRUE(waitUntil(readWhole)) << "turned back: " << wrong;
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, AppWebReadingTest,
                         ::testing::Values(Reading{"Phone", ui::UserInterfaceIdiom::Phone, false},
                                           Reading{"Tablet", ui::UserInterfaceIdiom::Pad, false},
                                           Reading{"TabletFullScreen", ui::UserInterfaceIdiom::Pad, true}),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Screens, AppWebTemplateTest,
                         ::testing::Values(Reading{"Phone", ui::UserInterfaceIdiom::Phone, false},
                                           Reading{"Tablet", ui::UserInterfaceIdiom::Pad, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellam::test
