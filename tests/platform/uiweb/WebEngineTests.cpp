#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QImage>
#include <QQuickWindow>

#include "WebTestSupport.h"
#include "platform/net/CookieStorage.h"
#include "platform/ui/Color.h"
#include "platform/ui/Window.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "platform/uiweb/WebEngine.h"

using namespace pellam;
using namespace pellam::ui;
using namespace pellam::uiweb;
using namespace pellam::uiweb::test;

namespace {

class WebEngineTest : public ::testing::Test {
  protected:
    void SetUp() override { installWebEngine({"127.0.0.1", &cookies}); }
    void TearDown() override {
        for (auto& view : views) view->setDelegate(nullptr);
        views.clear();
        setRequestObserver(nullptr);
        uninstallWebEngine();
    }
    std::shared_ptr<WebView> makeView(WebContentKind kind) {
        auto view = std::make_shared<WebView>(Rect{{0, 0}, {320, 480}}, kind);
        view->setDelegate(&delegate);
        views.push_back(view);
        return view;
    }
    bool loaded() {
        const int before = delegate.finished + delegate.failed;
        return waitFor([&] { return delegate.finished + delegate.failed > before; });
    }
    bool loadHTML(WebView& view, const std::string& html) {
        const int before = delegate.finished;
        view.loadHTMLString(html, std::nullopt);
        return waitFor([&] { return delegate.finished > before || delegate.failed > 0; }) &&
               delegate.finished > before;
    }

    net::CookieStorage cookies;
    RecordingWebDelegate delegate;
    std::vector<std::shared_ptr<WebView>> views;
    RecordingServer server;
};

TEST_F(WebEngineTest, AMailBodyLoadsAndTheAppsScriptsReadItBack) {
    auto view = makeView(WebContentKind::Mail);
    ASSERT_TRUE(loadHTML(*view, "<p id='x'>hello <b>there</b></p>"));
    EXPECT_EQ(delegate.started, 1);
    EXPECT_EQ(evaluate(*view, "document.getElementById('x').textContent"), "hello there");
    EXPECT_EQ(evaluate(*view, "6 * 7"), "42");
    // The delegate was asked about the body as the app loaded it, not by
    // the address it is served at.
    ASSERT_EQ(delegate.questions.size(), 1U);
    EXPECT_EQ(delegate.questions[0].url, "about:blank");
    EXPECT_EQ(delegate.questions[0].type, WebViewNavigationType::Other);
}

// The app's scripts run apart from the page's: what a maker page's script
// defines is not there for them, and theirs is not there for the page.
TEST_F(WebEngineTest, AppScriptsRunInAWorldThePageCannotReach) {
    auto view = makeView(WebContentKind::Maker);
    ASSERT_TRUE(loadHTML(*view,
                         "<p id='x'>page</p><script>window.pageSecret = 'seen';"
                         "document.getElementById('x').dataset.ran = 'yes';</script>"));
    EXPECT_EQ(evaluate(*view, "document.getElementById('x').dataset.ran"), "yes");
    EXPECT_EQ(evaluate(*view, "typeof window.pageSecret"), "undefined");
}

// A link on a maker page asks the delegate; refused, nothing is fetched and
// the page stays; allowed, the next page loads from the network.
TEST_F(WebEngineTest, ALinkClickedOnAMakerPageGoesAsTheDelegateDecides) {
    auto view = makeView(WebContentKind::Maker);
    server.pages["/start"] = "<a id='a' href='/next'>next</a>";
    view->loadRequest({server.url("/start")});
    ASSERT_TRUE(loaded());
    const std::string next = server.url("/next");
    for (bool allow : {false, true}) {
        SCOPED_TRACE(allow ? "allowed" : "refused");
        delegate.allow = [allow, next](const URLRequest& r) { return r.url != next || allow; };
        const int finished = delegate.finished;
        evaluate(*view, "document.getElementById('a').click()");
        ASSERT_TRUE(waitFor([&] { return delegate.askedAbout(next); }));
        EXPECT_EQ(delegate.questions.back().type, WebViewNavigationType::LinkClicked);
        if (allow) {
            ASSERT_TRUE(waitFor([&] { return delegate.finished > finished; }));
            EXPECT_EQ(server.hits(), (std::vector<std::string>{"/start", "/next"}));
        } else {
            EXPECT_EQ(evaluate(*view, "document.getElementById('a').textContent"), "next");
            EXPECT_EQ(server.hits(), std::vector<std::string>{"/start"});
            EXPECT_FALSE(view->isLoading());
            delegate.questions.clear();
        }
    }
}

// The maker's cookies are the same for its pages and for the app, both
// ways, deletions included; signing out in the app signs the pages out.
TEST_F(WebEngineTest, MakerCookiesAreSharedBothWays) {
    server.pages["/page"] = "<p>page</p>";
    server.setCookies["/set"] = "fromweb=w1; Path=/";
    auto view = makeView(WebContentKind::Maker);
    view->loadRequest({server.url("/page")});
    ASSERT_TRUE(loaded());
    auto pageCookies = [&] { return evaluate(*view, "document.cookie").value_or("?"); };
    auto appHas = [&](const std::string& name) {
        for (const auto& c : cookies.cookies())
            if (c.name == name) return true;
        return false;
    };

    // The app's cookie reaches the page and goes with its requests.
    net::Cookie session;
    session.name = "session";
    session.value = "s1";
    session.domain = "127.0.0.1";
    cookies.setCookie(session);
    EXPECT_TRUE(waitFor([&] { return pageCookies().find("session=s1") != std::string::npos; }));
    view->loadRequest({server.url("/set")});
    ASSERT_TRUE(loaded());
    EXPECT_EQ(server.cookieHeaders().back(), "session=s1");

    // The page's cookie, set by a reply, reaches the app.
    EXPECT_TRUE(waitFor([&] { return appHas("fromweb"); }));

    // Deleted by the page: gone from the app.
    evaluate(*view, "document.cookie = 'fromweb=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/'");
    EXPECT_TRUE(waitFor([&] { return !appHas("fromweb"); }));

    // Deleted by the app: gone from the page and its requests.
    cookies.deleteCookie(session);
    EXPECT_TRUE(waitFor([&] { return pageCookies().find("session") == std::string::npos; }));
    view->loadRequest({server.url("/after")});
    ASSERT_TRUE(loaded());
    EXPECT_EQ(server.cookieHeaders().back(), "");
}

// Mail keeps no cookie at all, not even the one its own reply would set.
TEST_F(WebEngineTest, MailPagesKeepNoCookies) {
    auto view = makeView(WebContentKind::Mail);
    ASSERT_TRUE(loadHTML(*view, "<p>x</p>"));
    evaluate(*view, "document.cookie = 'tracker=1'");
    EXPECT_EQ(evaluate(*view, "document.cookie"), "");
}

// The engine starts with the first web view, not when it is installed; the
// renderer then shows the page inside the view's window.
TEST_F(WebEngineTest, StartsWithTheFirstWebViewAndShowsInTheWindow) {
    uninstallWebEngine();
    installWebEngine({});
    EXPECT_FALSE(webEngineStarted());

    auto window = std::make_shared<Window>(Rect{{0, 0}, {200, 300}});
    window->setBackgroundColor(Color::white());
    window->setHidden(false);
    uiquick::QuickWindowHost host(window, 1);
    host.quickWindow().show();
    auto view = makeView(WebContentKind::Mail);
    EXPECT_TRUE(webEngineStarted());
    view->setFrame({{0, 0}, {200, 300}});
    auto header = std::make_shared<View>(Rect{{0, 0}, {200, 60}});
    header->setBackgroundColor(Color{0, 0, 1, 1, {}});
    view->setHeaderView(header);
    window->addSubview(view);
    ASSERT_TRUE(loadHTML(*view, "<body style='margin:0;background:#ff0000'><p>red</p></body>"));
    auto pixel = [&](int x, int y) { return host.screenshot().pixelColor(x, y); };
    EXPECT_TRUE(waitFor([&] { return pixel(100, 200) == QColor(Qt::red); }))
        << pixel(100, 200).name().toStdString();
    EXPECT_EQ(pixel(100, 30), QColor(Qt::blue));
    window->setHidden(true);
}

// A long page is drawn around what is on screen, not all at once: far
// down, the part scrolled to is what shows.
TEST_F(WebEngineTest, ALongPageShowsThePartScrolledTo) {
    auto window = std::make_shared<Window>(Rect{{0, 0}, {200, 300}});
    window->setHidden(false);
    uiquick::QuickWindowHost host(window, 1);
    host.quickWindow().show();
    auto view = makeView(WebContentKind::Mail);
    view->setFrame({{0, 0}, {200, 300}});
    window->addSubview(view);
    // 400 blocks 50 points tall, each its own colour.
    auto colour = [](int i) { return QColor(i % 256, (i * 7) % 256, i < 256 ? 40 : 200); };
    std::string html = "<body style='margin:0'>";
    for (int i = 0; i < 400; ++i)
        html += "<div style='height:50px;background:" + colour(i).name().toStdString() + "'></div>";
    ASSERT_TRUE(loadHTML(*view, html + "</body>"));
    ASSERT_TRUE(waitFor([&] { return view->pageContentSize().height == 20000; }));
    for (int block : {250, 30, 399}) {
        SCOPED_TRACE(block);
        view->scrollView().setContentOffset({0, block * 50.0 - 100});
        // The block sits 100 points down the window, 25 into it.
        EXPECT_TRUE(waitFor([&] { return host.screenshot().pixelColor(100, 125) == colour(block); }))
            << host.screenshot().pixelColor(100, 125).name().toStdString();
    }
    window->setHidden(true);
}

}  // namespace
