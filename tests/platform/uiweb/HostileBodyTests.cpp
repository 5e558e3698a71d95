// Mail is written by strangers. Each body here tries to run script, leave
// the page, or reach the network or the file system from the mail view;
// the loopback server and the request policy are the witnesses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QQuickWindow>

#include "WebTestSupport.h"
#include "platform/ui/Color.h"
#include "platform/ui/Window.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "platform/uiweb/WebEngine.h"

using namespace pellam;
using namespace pellam::ui;
using namespace pellam::uiweb;
using namespace pellam::uiweb::test;

namespace {

class WebEngineHostileBodyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        installWebEngine({});
        setRequestObserver([this](WebContentKind, const std::string& url, bool allowed) {
            if (!allowed) refused.push_back(url);
        });
        view = std::make_shared<WebView>(Rect{{0, 0}, {320, 480}}, WebContentKind::Mail);
        view->setDelegate(&delegate);
    }
    void TearDown() override {
        view->setDelegate(nullptr);
        view.reset();
        setRequestObserver(nullptr);
        uninstallWebEngine();
    }
    bool refusedRequestFor(const std::string& url) const {
        for (const auto& r : refused)
            if (r == url) return true;
        return false;
    }

    RecordingServer server;
    RecordingWebDelegate delegate;
    std::shared_ptr<WebView> view;
    std::vector<std::string> refused;
};

// What a body attempts, and what shows it did not get there: after the
// load has finished (images, styles and frames settled), the page's marker
// is untouched, the server saw nothing, and what must be asked or refused
// was.
TEST_F(WebEngineHostileBodyTest, NothingInABodyRunsLeavesOrFetches) {
    const std::filesystem::path picture = std::filesystem::temp_directory_path() / "pellam-hostile.png";
    QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(picture.string()));
    const std::string fileURL = "file://" + picture.string();

    struct Case {
        const char* name;
        std::string body;
        // An app script run after the load; its answer must be "ok".
        std::string check;
        // Run after the load, before the check, to act as a reader would.
        std::string action;
        // A URL the delegate must have been asked about (and refused).
        std::string asked;
        // A URL the request policy must have refused.
        std::string refusedURL;
    };
    const std::string marker = "<p id='m'>untouched</p>";
    const std::string markerCheck = "document.getElementById('m').textContent == 'untouched' ? 'ok' : 'ran'";
    const std::vector<Case> cases = {
        {"script element", marker + "<script>document.getElementById('m').textContent = 'ran'</script>",
         markerCheck, "", "", ""},
        {"inline event handler",
         marker + "<img src='x' onerror=\"document.getElementById('m').textContent = 'ran'\">"
                  "<body onload=\"document.getElementById('m').textContent = 'ran'\">",
         markerCheck, "", "", ""},
        {"javascript: link",
         marker + "<a id='a' href=\"javascript:document.getElementById('m').textContent='ran'\">x</a>",
         markerCheck, "document.getElementById('a').click()", "", ""},
        {"meta refresh", "<meta http-equiv='refresh' content='0;url=" + server.url("/refresh") + "'>", "'ok'",
         "", server.url("/refresh"), ""},
        {"form post",
         "<form method='post' action='" + server.url("/form") + "'><input name='a' value='b'></form>", "'ok'",
         "document.forms[0].submit()", server.url("/form"), ""},
        {"remote frame", "<iframe src='" + server.url("/frame") + "'></iframe>", "'ok'", "",
         server.url("/frame"), ""},
        {"remote image", "<img id='i' src='" + server.url("/image.png") + "'>",
         "document.getElementById('i').naturalWidth == 0 ? 'ok' : 'loaded'", "", "",
         server.url("/image.png")},
        {"CSS url()",
         "<div style=\"width:10px;height:10px;background:url('" + server.url("/background.png") +
             "')\">x</div>",
         "'ok'", "", "", server.url("/background.png")},
        {"CSS @import", "<style>@import url('" + server.url("/imported.css") + "');</style><p>x</p>", "'ok'",
         "", "", server.url("/imported.css")},
        {"file: image", "<img id='i' src='" + fileURL + "'>",
         "document.getElementById('i').naturalWidth == 0 ? 'ok' : 'loaded'", "", "", ""},
        {"data: frame",
         "<iframe src=\"data:text/html,<img src='" + server.url("/from-data-frame.png") + "'>\"></iframe>",
         "'ok'", "", "", ""},
        {"link to the web", "<a id='a' href='" + server.url("/link") + "'>x</a>", "'ok'",
         "document.getElementById('a').click()", server.url("/link"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate = {};
        delegate.allow = [](const URLRequest&) { return true; };
        refused.clear();
        view->loadHTMLString(c.body, std::nullopt);
        ASSERT_TRUE(waitFor([&] { return delegate.finished + delegate.failed > 0; }));
        EXPECT_EQ(delegate.finished, 1);
        if (!c.action.empty()) evaluate(*view, c.action);
        if (!c.asked.empty()) {
            EXPECT_TRUE(waitFor([&] { return delegate.askedAbout(c.asked); })) << c.asked;
        }
        if (!c.refusedURL.empty()) {
            EXPECT_TRUE(waitFor([&] { return refusedRequestFor(c.refusedURL); })) << c.refusedURL;
        }
        EXPECT_EQ(evaluate(*view, c.check), "ok");
        // The body is still what is shown: nothing loaded in its place.
        EXPECT_EQ(delegate.started, 1);
        EXPECT_EQ(server.hits(), std::vector<std::string>{});
    }
    std::filesystem::remove(picture);
}

// The view shows what it is given and undoes no escaping: a plain-text body
// shows its angle brackets and ampersands as they are, and an HTML body's
// escaped ones stay characters, not markup.
TEST_F(WebEngineHostileBodyTest, TextIsShownAsGivenNotUnescaped) {
    struct Case {
        const char* name;
        std::function<void()> load;
        std::string expected;
    };
    const std::string text = "<b>bold</b> & &amp; co";
    const std::vector<Case> cases = {
        {"plain text",
         [&] { view->loadData(Bytes(text.begin(), text.end()), "text/plain", "utf-8", std::nullopt); }, text},
        {"escaped HTML",
         [&] { view->loadHTMLString("<pre>&lt;b&gt;bold&lt;/b&gt; &amp; &amp;amp; co</pre>", std::nullopt); },
         text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate = {};
        c.load();
        ASSERT_TRUE(waitFor([&] { return delegate.finished > 0; }));
        EXPECT_EQ(evaluate(*view, "document.body.innerText"), c.expected);
        EXPECT_EQ(evaluate(*view, "document.querySelector('b') === null ? 'none' : 'markup'"), "none");
    }
}

// Bodies go through our scheme, so a body far past the engine's limit for
// HTML given inline still shows whole.
TEST_F(WebEngineHostileBodyTest, ATenMegabyteBodyShowsWhole) {
    const std::string line = "<p>0123456789 abcdefghij ABCDEFGHIJ 0123456789 abcdefghij ABCDEFGHIJ</p>\n";
    std::string body;
    const std::size_t lines = 10 * 1024 * 1024 / line.size() + 1;
    body.reserve(lines * line.size());
    for (std::size_t i = 0; i < lines; ++i) body += line;
    view->loadHTMLString(body, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return delegate.finished + delegate.failed > 0; }, 120));
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(evaluate(*view, "String(document.getElementsByTagName('p').length)"), std::to_string(lines));
}

// A page far wider than any screen, in a shown window: the engine is asked
// to draw only around what is on screen, sideways as downwards (a page item
// as wide as the page had the engine's compositor fail on the main thread).
// Each page shows a red block at its top left and a green one at its bottom
// right; both ends are scrolled to and shown.
TEST_F(WebEngineHostileBodyTest, AFarWiderPageScrollsToBothEnds) {
    struct Case {
        const char* name;
        std::string body;
    };
    const std::string start =
        "<div style='position:absolute;left:0;top:0;width:50px;height:50px;"
        "background:#ff0000'></div>";
    const std::string end =
        "<span style='display:inline-block;vertical-align:bottom;width:50px;height:50px;"
        "background:#00ff00'></span>";
    auto wide = [&](int width, int height) {
        return "<body style='margin:0'>" + start + "<p>x</p><div style='width:" + std::to_string(width) +
               "px;height:" + std::to_string(height) + "px;position:relative'>" +
               "<div style='position:absolute;right:0;bottom:0'>" + end + "</div></div></body>";
    };
    const std::vector<Case> cases = {
        {"600,000 by 1,000", wide(600000, 1000)},
        {"1,000,000 by 1,900", wide(1000000, 1900)},
        {"a line of 1 MiB with no break", "<body style='margin:0'>" + start +
                                              "<p style='margin:0;padding-top:500px;white-space:nowrap'>" +
                                              std::string(1 << 20, 'x') + end + "</p></body>"},
    };
    auto window = std::make_shared<Window>(Rect{{0, 0}, {320, 480}});
    window->setBackgroundColor(Color::white());
    window->setHidden(false);
    uiquick::QuickWindowHost host(window, 1);
    host.quickWindow().show();
    auto pixel = [&](int x, int y) { return host.screenshot().pixelColor(x, y); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A view of its own: the page before leaves its size behind.
        auto page = std::make_shared<WebView>(Rect{{0, 0}, {320, 480}}, WebContentKind::Mail);
        page->setDelegate(&delegate);
        window->addSubview(page);
        delegate = {};
        page->loadHTMLString(c.body, std::nullopt);
        ASSERT_TRUE(waitFor([&] { return delegate.finished + delegate.failed > 0; }, 120));
        EXPECT_EQ(delegate.finished, 1);
        // The view knows the page's whole size and scrolls over all of it.
        ScrollView& scroll = page->scrollView();
        ASSERT_TRUE(waitFor([&] {
            const auto size = evaluate(
                *page, "document.documentElement.scrollWidth + 'x' + document.documentElement.scrollHeight");
            const Size known = page->pageContentSize();
            return size == std::to_string(std::lround(known.width)) + "x" +
                               std::to_string(std::lround(known.height)) &&
                   scroll.contentSize() == known;
        }));
        const Size content = scroll.contentSize();
        ASSERT_GT(content.width, 500000);
        scroll.setContentOffset({content.width - 320, std::max(content.height - 480, 0.0)});
        EXPECT_TRUE(waitFor([&] { return pixel(295, 455) == QColor(Qt::green); }))
            << pixel(295, 455).name().toStdString();
        scroll.setContentOffset({0, 0});
        EXPECT_TRUE(waitFor([&] { return pixel(25, 25) == QColor(Qt::red); }))
            << pixel(25, 25).name().toStdString();
        page->setDelegate(nullptr);
        page->removeFromSuperview();
    }
    window->setHidden(true);
}

}  // namespace
