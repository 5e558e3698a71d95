// Reading with the web engine drawing the bodies, in the real window as a
// person reads: a message opened, the device turned and turned back, and
// the body's text drawn at the size it had before, on a phone's message
// screen, a tablet's detail pane and a tablet's full-screen page.
#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Screens, AppWebReadingTest,
                         ::testing::Values(Reading{"Phone", ui::UserInterfaceIdiom::Phone, false},
                                           Reading{"Tablet", ui::UserInterfaceIdiom::Pad, false},
                                           Reading{"TabletFullScreen", ui::UserInterfaceIdiom::Pad, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellam::test
