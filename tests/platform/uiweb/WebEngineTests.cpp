#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>

#include "WebTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/CookieStorage.h"
#include "platform/ui/Color.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "platform/uiweb/QuickWebViewEngine.h"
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
        if (window) window->setHidden(true);
        host.reset();
        window.reset();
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
    // A view filling a shown window of the renderer at scale 1, so window
    // pixels are points.
    std::shared_ptr<WebView> makeShownView(WebContentKind kind) {
        window = std::make_shared<Window>(Rect{{0, 0}, {320, 480}});
        window->setBackgroundColor(Color::white());
        window->setHidden(false);
        host = std::make_unique<uiquick::QuickWindowHost>(window, 1);
        host->quickWindow().show();
        auto view = makeView(kind);
        window->addSubview(view);
        return view;
    }
    // A mouse click on the real window, as the desktop delivers one.
    void clickWindow(QPointF at) {
        QQuickWindow& quick = host->quickWindow();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QMouseEvent event(type, at, at, quick.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
            QCoreApplication::sendEvent(&quick, &event);
        }
    }
    // The scale the page is drawn at, as the page sees it (the window's
    // pixels are points).
    static double pageScale(WebView& view) {
        const auto text = evaluate(view, "window.devicePixelRatio");
        return text && !text->empty() ? std::stod(*text) : 0.0;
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
    std::shared_ptr<Window> window;
    std::unique_ptr<uiquick::QuickWindowHost> host;
};

// A screen may close before the engine has finished setting up its web
// views (a reply cancelled at once): each view goes at any point of that
// set-up without taking the process with it.
TEST_F(WebEngineTest, AViewGoneBeforeItsSetUpFinishedTakesNothingWithIt) {
    for (int settle : {0, 1, 3}) {
        SCOPED_TRACE(settle);
        auto view = std::make_shared<WebView>(Rect{{0, 0}, {320, 480}}, WebContentKind::Mail);
        view->loadHTMLString("<p>going</p>", std::nullopt);
        for (int i = 0; i < settle; ++i) QCoreApplication::processEvents();
        view.reset();
        // What the engine had queued for the view runs after it went.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    auto view = makeView(WebContentKind::Mail);
    EXPECT_TRUE(loadHTML(*view, "<p>still works</p>"));
}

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

// Bytes of a type the engine does not draw (an archive) end as a type the
// view cannot show, not as a cancelled load, and nothing is downloaded;
// bytes it draws still load, and a load the view stops is still cancelled.
TEST_F(WebEngineTest, BytesOfATypeTheEngineCannotDrawFailAsSuchAndDownloadNothing) {
    namespace fs = std::filesystem;
    const fs::path downloads =
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
    auto listed = [&] {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(downloads, ec))
            names.push_back(entry.path().filename().string());
        return names;
    };
    const auto before = listed();
    auto view = makeView(WebContentKind::Mail);
    const std::string zip("PK\x03\x04 not much of an archive", 30);
    view->loadData(Bytes(zip.begin(), zip.end()), "application/zip", "", std::nullopt);
    ASSERT_TRUE(waitFor([&] { return delegate.failed + delegate.finished > 0; }));
    ASSERT_EQ(delegate.failed, 1);
    EXPECT_EQ(delegate.lastError.domain, kWebKitErrorDomain);
    EXPECT_EQ(delegate.lastError.code, kWebKitErrorCannotShowMIMEType);
    EXPECT_EQ(listed(), before) << "the archive was saved to disk";

    const std::string text = "plain words";
    view->loadData(Bytes(text.begin(), text.end()), "text/plain", "utf-8", std::nullopt);
    ASSERT_TRUE(waitFor([&] { return delegate.finished > 0; }));
    EXPECT_EQ(delegate.failed, 1);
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

// A maker page given as text with its base URL resolves its links against
// that URL, and its load ends as any other: started and finished once each,
// the delegate asked about the page by its base URL, reloaded too.
TEST_F(WebEngineTest, AMakerPageGivenAsTextWithABaseURLFinishesOnce) {
    auto view = makeView(WebContentKind::Maker);
    const std::string base = server.url("/base/");
    view->loadHTMLString("<a id='a' href='next'>next</a>", base);
    ASSERT_TRUE(waitFor([&] { return delegate.finished + delegate.failed > 0; }));
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(delegate.failed, 0);
    EXPECT_EQ(evaluate(*view, "document.getElementById('a').href"), server.url("/base/next"));
    EXPECT_EQ(delegate.started, 1);
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_FALSE(view->isLoading());
    ASSERT_EQ(delegate.questions.size(), 1U);
    EXPECT_EQ(delegate.questions[0].url, base);
    EXPECT_EQ(delegate.questions[0].type, WebViewNavigationType::Other);
    // Reloaded, it is the same page by the same address.
    view->reload();
    ASSERT_TRUE(waitFor([&] { return delegate.finished + delegate.failed > 1; }));
    EXPECT_EQ(delegate.finished, 2);
    ASSERT_EQ(delegate.questions.size(), 2U);
    EXPECT_EQ(delegate.questions[1].url, base);
    EXPECT_EQ(delegate.questions[1].type, WebViewNavigationType::Reload);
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
// The app's (the session's) go with the pages' requests, but no page script
// reads or replaces them; the app's own copy stays as the app has it.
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

    // The app's cookie goes with the page's requests (a loopback address
    // counts as secure), out of its scripts' reach.
    net::Cookie session;
    session.name = "session";
    session.value = "s1";
    session.domain = "127.0.0.1";
    cookies.setCookie(session);
    view->loadRequest({server.url("/set")});
    ASSERT_TRUE(loaded());
    EXPECT_EQ(server.cookieHeaders().back(), "session=s1");
    EXPECT_EQ(pageCookies(), "fromweb=w1");
    evaluate(*view, "document.cookie = 'session=forged; path=/'");
    view->loadRequest({server.url("/page")});
    ASSERT_TRUE(loaded());
    EXPECT_EQ(server.cookieHeaders().back(), "session=s1; fromweb=w1");
    ASSERT_TRUE(appHas("session"));
    for (const auto& c : cookies.cookies())
        if (c.name == "session") EXPECT_EQ(c, session) << "the app's copy as the app set it";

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

// A page can neither plant nor change the session's cookies in the app: a
// cookie its script sets under a session cookie's name, on a longer path,
// stays the page's, and the app's next request to that path carries the
// session's own only; other cookies are shared as ever. The engine's report
// of the copy it was given (an expiry from a Max-Age, read back to the
// millisecond) leaves the app's cookie as the app has it.
TEST_F(WebEngineTest, APageCannotPlantOrChangeASessionCookieInTheApp) {
    uninstallWebEngine();
    installWebEngine({"127.0.0.1", &cookies, {"Q", "T"}});
    net::Cookie q;
    q.name = "Q";
    q.value = "real";
    q.domain = "127.0.0.1";
    q.expires = std::chrono::system_clock::now() + std::chrono::hours(1) + std::chrono::microseconds(123'457);
    cookies.setCookie(q);
    server.pages["/page"] = "<p>page</p>";
    auto view = makeView(WebContentKind::Maker);
    view->loadRequest({server.url("/page")});
    ASSERT_TRUE(loaded());
    EXPECT_EQ(server.cookieHeaders().back(), "Q=real") << "the session goes with the page";

    evaluate(*view, "document.cookie = 'Q=forged; path=/hg'; document.cookie = 'shared=1; path=/'");
    auto appHas = [&](const std::string& name) {
        for (const auto& c : cookies.cookies())
            if (c.name == name) return true;
        return false;
    };
    // The engine tells of the page's cookies in the order they were set (and
    // of the copy it was given long before): once the second is in, the
    // first has been dealt with.
    ASSERT_TRUE(waitFor([&] { return appHas("shared"); })) << "other cookies are shared";

    EXPECT_EQ(cookies.cookieHeaderForURL(server.url("/hg/controller/controller.php")), "Q=real; shared=1");
    std::vector<net::Cookie> sessions;
    for (const auto& c : cookies.cookies())
        if (c.name == "Q") sessions.push_back(c);
    EXPECT_EQ(sessions, std::vector<net::Cookie>{q}) << "the app's copy as the app set it";
    // Nor does the page's stay in the profile, to go ahead of the session's
    // to the maker's pages on that path.
    // (The app's copy, given back, may now go after the page's.)
    view->loadRequest({server.url("/hg/page")});
    ASSERT_TRUE(loaded());
    const std::string sent = server.cookieHeaders().back();
    EXPECT_TRUE(sent == "Q=real; shared=1" || sent == "shared=1; Q=real") << sent;
}

// A page that sets as many cookies as the app's store keeps for a site
// pushes none of the app's own (the session's) out of it: the next request
// of the app and of the pages still carries them.
TEST_F(WebEngineTest, APageSettingTheCapsWorthOfCookiesLeavesTheSessionsOwn) {
    uninstallWebEngine();
    installWebEngine({"127.0.0.1", &cookies, {"Q", "T"}});
    for (const char* name : {"Q", "T", "B"}) {
        net::Cookie c;
        c.name = name;
        c.value = "app";
        c.domain = "127.0.0.1";
        cookies.setCookie(c);
    }
    server.pages["/page"] = "<p>page</p>";
    auto view = makeView(WebContentKind::Maker);
    view->loadRequest({server.url("/page")});
    ASSERT_TRUE(loaded());
    evaluate(*view, "for (var i = 0; i < " + std::to_string(net::kMaxCookiesPerSite) +
                        "; ++i) document.cookie = 'p' + i + '=x; path=/';");
    const std::string last = "p" + std::to_string(net::kMaxCookiesPerSite - 1);
    ASSERT_TRUE(waitFor([&] {
        for (const auto& c : cookies.cookies())
            if (c.name == last) return true;
        return false;
    }));
    const std::string header = cookies.cookieHeaderForURL(server.url("/controller"));
    for (const char* own : {"Q=app", "T=app", "B=app"}) EXPECT_NE(header.find(own), std::string::npos) << own;
    view->loadRequest({server.url("/page")});
    ASSERT_TRUE(loaded());
    EXPECT_NE(server.cookieHeaders().back().find("Q=app"), std::string::npos);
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

// A click on a link in the window reaches the page where it landed, zoomed
// or not, which asks the delegate about it as a link clicked; a mail page
// still goes nowhere, a maker page goes where the delegate lets it.
TEST_F(WebEngineTest, AClickInTheWindowOnALinkAsksTheDelegate) {
    struct Case {
        const char* name;
        WebContentKind kind;
        double zoom;
        bool followed;
    };
    const Case cases[] = {
        {"mail", WebContentKind::Mail, 1, false},
        {"mail, zoomed in", WebContentKind::Mail, 2, false},
        {"maker", WebContentKind::Maker, 1, true},
    };
    const std::string next = server.url("/next");
    // The link is the page's second 100 pixels: a click that misses the
    // page's own place lands on the first.
    const std::string body = "<body style='margin:0'><div style='height:100px'></div><a href='" + next +
                             "' style='display:block;height:100px;background:#00ff00'>next</a></body>";
    server.pages["/start"] = body;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeShownView(c.kind);
        view->setHeaderView(std::make_shared<View>(Rect{{0, 0}, {320, 50}}));
        view->setScalesPageToFit(true);
        // Mail shows what the app serves; a maker page comes from its site.
        if (c.kind == WebContentKind::Mail) {
            ASSERT_TRUE(loadHTML(*view, body));
        } else {
            view->loadRequest({server.url("/start")});
            ASSERT_TRUE(loaded());
        }
        view->scrollView().setZoomScale(c.zoom);
        ASSERT_TRUE(waitFor([&] { return std::abs(pageScale(*view) - c.zoom) < 0.01; }));
        // The link on screen where the click goes, so that it lands there.
        const QPointF at(100, 50 + 150 * c.zoom);
        ASSERT_TRUE(
            waitFor([&] { return host->screenshot().pixelColor(at.toPoint()) == QColor(Qt::green); }));
        const int finished = delegate.finished;
        clickWindow(at);
        ASSERT_TRUE(waitFor([&] { return delegate.askedAbout(next); }));
        EXPECT_EQ(delegate.questions.back().type, WebViewNavigationType::LinkClicked);
        EXPECT_TRUE(delegate.questions.back().mainFrame);
        EXPECT_FALSE(delegate.questions.back().newWindow);
        if (c.followed) {
            ASSERT_TRUE(waitFor([&] { return delegate.finished > finished; }));
            EXPECT_EQ(server.hits().back(), "/next");
        } else {
            EXPECT_FALSE(view->isLoading());
            EXPECT_EQ(evaluate(*view, "document.links.length"), "1");
        }
        delegate.questions.clear();
        window->setHidden(true);
        views.clear();
    }
}

// A link to a new window and a script opening one (after a click, as pages
// do) ask the delegate beside the page, not in its main frame; no window
// opens and the page stays where it is, whatever the answer.
TEST_F(WebEngineTest, NewWindowsAskTheDelegateAndOpenNothing) {
    struct Case {
        const char* name;
        const char* element;
    };
    const Case cases[] = {
        {"a link to a new window",
         "<a href='/other' target='_blank' style='display:block;height:300px;background:#00ff00'>x</a>"},
        {"a script after a click",
         "<div onclick=\"window.open('/other')\" style='height:300px;background:#00ff00'>x</div>"},
    };
    const std::string other = server.url("/other");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.pages["/start"] = std::string("<body style='margin:0'>") + c.element + "</body>";
        auto view = makeShownView(WebContentKind::Maker);
        delegate.allow = [](const URLRequest&) { return true; };
        view->loadRequest({server.url("/start")});
        ASSERT_TRUE(loaded());
        // On screen, so that the click lands on the element.
        ASSERT_TRUE(waitFor([&] { return host->screenshot().pixelColor(100, 100) == QColor(Qt::green); }));
        const auto hitsBefore = server.hits();
        clickWindow({100, 100});
        ASSERT_TRUE(waitFor([&] { return delegate.askedAbout(other); }));
        EXPECT_EQ(delegate.questions.back().type, WebViewNavigationType::LinkClicked);
        EXPECT_FALSE(delegate.questions.back().mainFrame);
        EXPECT_TRUE(delegate.questions.back().newWindow);
        // A script answer after the click has come through the same page
        // process: anything the click loaded would have been asked for.
        EXPECT_EQ(evaluate(*view, "location.pathname"), "/start");
        EXPECT_FALSE(view->isLoading());
        EXPECT_EQ(server.hits(), hitsBefore);
        delegate.questions.clear();
        window->setHidden(true);
        views.clear();
    }
}

// A form sent to a new window is a form, not a link: the delegate hears it
// as a form submitted (a mail delegate sends links, and only links, to the
// browser, fields and all), beside the page; nothing opens and nothing
// reaches the network. A link to a new window is still a link.
TEST_F(WebEngineTest, AFormSentToANewWindowIsAFormNotALink) {
    struct Case {
        const char* name;
        std::string element;
        std::string asked;
        WebViewNavigationType type;
    };
    const std::string button = "style='display:block;width:300px;height:300px;background:#00ff00'>x</button>";
    const std::vector<Case> cases = {
        {"a GET form's button with a new window for target",
         "<form method='get' action='" + server.url("/sent") +
             "'><input type='hidden' name='secret' value='s1'><button formtarget='_blank' " + button +
             "</form>",
         server.url("/sent?secret=s1"), WebViewNavigationType::FormSubmitted},
        {"a POST form's button with a new window for target",
         "<form method='post' action='" + server.url("/sent") +
             "'><input type='hidden' name='secret' value='s1'><button formtarget='_blank' " + button +
             "</form>",
         server.url("/sent"), WebViewNavigationType::FormSubmitted},
        {"a form with a new window for target",
         "<form target='_blank' action='" + server.url("/sent") +
             "'><input type='hidden' name='secret' value='s1'><button " + button + "</form>",
         server.url("/sent?secret=s1"), WebViewNavigationType::FormSubmitted},
        {"a button's own address",
         "<form action='" + server.url("/other") + "'><button formtarget='_blank' formaction='" +
             server.url("/sent") + "' " + button + "</form>",
         server.url("/sent?"), WebViewNavigationType::FormSubmitted},
        {"a link to a new window",
         "<a target='_blank' href='" + server.url("/sent") +
             "' style='display:block;height:300px;background:#00ff00'>x</a>",
         server.url("/sent"), WebViewNavigationType::LinkClicked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeShownView(WebContentKind::Mail);
        ASSERT_TRUE(loadHTML(*view, "<body style='margin:0'>" + c.element + "</body>"));
        // On screen, so that the click lands on it.
        ASSERT_TRUE(waitFor([&] { return host->screenshot().pixelColor(100, 100) == QColor(Qt::green); }));
        delegate.questions.clear();
        clickWindow({100, 100});
        ASSERT_TRUE(waitFor([&] { return !delegate.questions.empty(); }));
        EXPECT_EQ(delegate.questions.back().url, c.asked);
        EXPECT_EQ(delegate.questions.back().type, c.type);
        EXPECT_FALSE(delegate.questions.back().mainFrame);
        EXPECT_TRUE(delegate.questions.back().newWindow);
        // A script answer after the click has come through the same page
        // process: anything the click loaded would have been asked for.
        EXPECT_EQ(evaluate(*view, "document.body.childElementCount"), "1");
        EXPECT_FALSE(view->isLoading());
        EXPECT_EQ(server.hits(), std::vector<std::string>{});
        window->setHidden(true);
        views.clear();
    }
}

// The app's own scripts send messages to the handler of their name, on any
// kind of page; a maker page's script, with scripts on, has neither the
// function nor the channel under it, and nothing it tries arrives.
TEST_F(WebEngineTest, OnlyTheAppsScriptsCanSendMessages) {
    for (WebContentKind kind : {WebContentKind::Mail, WebContentKind::Maker}) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto view = makeView(kind);
        std::vector<std::string> received;
        view->setMessageHandler("note", [&](const std::string& text) { received.push_back(text); });
        ASSERT_TRUE(loadHTML(
            *view,
            "<p>x</p><script>"
            "document.title = typeof window.pellam + ' ' + typeof window.qt + ' ' + typeof QWebChannel;"
            "try { window.pellam.postMessage('note', 'from the page'); } catch (e) {}"
            "try { qt.webChannelTransport.send(JSON.stringify({type: 6, object: 'pellamPort',"
            " method: 'post', args: ['note', 'raw from the page'], id: 1})); } catch (e) {}"
            "</script>"));
        evaluate(*view, "pellam.postMessage('note', 'from the app'); pellam.postMessage('other', 'x')");
        ASSERT_TRUE(waitFor([&] { return !received.empty(); }));
        // The page's attempts ran before the app's message was sent.
        EXPECT_EQ(received, std::vector<std::string>{"from the app"});
        if (kind == WebContentKind::Maker) {
            EXPECT_EQ(evaluate(*view, "document.title"), "undefined undefined undefined");
        }
        view->setMessageHandler("note", nullptr);
        views.clear();
    }
}

// A request whose server takes the connection and never answers fails with
// the platform's time-out once the request's own limit passes.
TEST_F(WebEngineTest, ARequestNobodyAnswersTimesOut) {
    SilentServer silent;
    ASSERT_TRUE(silent.listening());
    auto view = makeView(WebContentKind::Maker);
    URLRequest request{silent.url("/never")};
    request.timeoutInterval = 1;
    view->loadRequest(request);
    ASSERT_TRUE(waitFor([&] { return delegate.failed > 0; }));
    EXPECT_EQ(delegate.finished, 0);
    EXPECT_EQ(delegate.lastError.domain, kURLErrorDomain);
    EXPECT_EQ(delegate.lastError.code, kURLErrorTimedOut);
    EXPECT_FALSE(view->isLoading());
}

// A page wider than the view fits it when the view asks for that, and the
// pinch zoom draws it larger from there; without the flag it keeps its own
// size and scrolls sideways. The engine draws at the view's scale, and the
// view hears the page's size at scale 1 whatever the scale.
TEST_F(WebEngineTest, AWidePageFitsTheViewAndZooms) {
    struct Case {
        const char* name;
        bool fit;
        double pinch;
        double zoom;
        double pageWidth;
    };
    const Case cases[] = {
        {"its own size", false, 1, 1, 960},
        {"fitted", true, 1, 1.0 / 3, 320},
        {"fitted, then zoomed in", true, 2, 2.0 / 3, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeShownView(WebContentKind::Mail);
        view->setScalesPageToFit(c.fit);
        ASSERT_TRUE(
            loadHTML(*view, "<body style='margin:0'><div style='width:960px;height:100px'></div></body>"));
        ASSERT_TRUE(waitFor([&] { return view->pageContentSize().width == 960; }))
            << view->pageContentSize().width << " x " << view->pageContentSize().height;
        view->scrollView().setZoomScale(c.pinch);
        EXPECT_NEAR(view->pageZoom(), c.zoom, 1e-9);
        EXPECT_NEAR(view->pageView().frame().size.width, c.pageWidth, 1e-6);
        EXPECT_TRUE(waitFor([&] { return std::abs(pageScale(*view) - c.zoom) < 0.01; })) << pageScale(*view);
        // A page that grows is measured at the new scale: its size at 1
        // is what the view hears.
        evaluate(*view, "document.querySelector('div').style.width = '990px'");
        EXPECT_TRUE(waitFor([&] { return view->pageContentSize().width == 990; }))
            << view->pageContentSize().width;
        EXPECT_NEAR(view->pageView().frame().size.width, c.fit ? 320 * c.pinch : 990, 1e-6);
        window->setHidden(true);
        views.clear();
    }
}

// A turn and back: the page is fitted again from a layout at each width,
// and its text is drawn at the size it had before (a fit kept from the
// wider view laid the page out as wide as that, and the text stayed at the
// smaller scale). The scale the page is drawn at is the one the page
// itself has (its device pixel ratio), not only the view's word for it.
TEST_F(WebEngineTest, ATurnAndBackKeepsTheTextsSize) {
    struct Case {
        const char* name;
        const char* body;
        double upright, sideways;  // the page's scale at 320 and at 568
    };
    const std::string text =
        "<p><span>Message text that wraps over many lines at any width the view may have, so that the "
        "page is as wide as the view it is laid out in and no wider: it fills it.</span></p>";
    const Case cases[] = {
        {"text", "", 1, 1},
        // 960 pixels after the body's left margin of 8.
        {"a wide table", "<div style='width:960px;height:10px'></div>", 320.0 / 968, 568.0 / 968},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeShownView(WebContentKind::Mail);
        view->setScalesPageToFit(true);
        ASSERT_TRUE(loadHTML(*view, "<body style='margin:8px'>" + std::string(c.body) + text + "</body>"));
        const auto settlesAt = [&](double scale) {
            return waitFor([&] {
                return std::abs(view->pageZoom() - scale) < 0.01 && std::abs(pageScale(*view) - scale) < 0.01;
            });
        };
        // The drawn height of the text's first line, in the window's pixels.
        const auto lineHeight = [&] {
            const auto height = evaluate(
                *view, "document.querySelector('span').getClientRects()[0].height * devicePixelRatio");
            return height && !height->empty() ? std::stod(*height) : 0.0;
        };
        ASSERT_TRUE(settlesAt(c.upright)) << view->pageZoom() << " " << pageScale(*view);
        const double before = lineHeight();
        ASSERT_GT(before, 0);
        for (const double width : {568.0, 320.0}) {
            window->setFrame({{0, 0}, {width, 480}});
            view->setFrame({{0, 0}, {width, 480}});
            EXPECT_TRUE(settlesAt(width == 320 ? c.upright : c.sideways))
                << "at " << width << ": " << view->pageZoom() << " " << pageScale(*view);
        }
        EXPECT_NEAR(lineHeight(), before, before * 0.02);
        EXPECT_NEAR(view->pageView().frame().size.width, 320, 1e-6);
        window->setHidden(true);
        views.clear();
    }
}

// A message and the release notes are read, no more: no page icon fetched,
// no PDF viewer, no media that plays before the reader asks, and no link of
// a scheme the engine does not know handed to the desktop (a message's,
// tapped, goes to its delegate, which refuses it in place). Maker pages keep
// what the engine gives every page. Read from each kind's page as the app
// makes it.
TEST_F(WebEngineTest, ReadPagesHaveNoExtrasMakerPagesKeepTheirs) {
    struct Case {
        const char* name;
        WebContentKind kind;
        bool icons, pdf, gesture;
        const char* schemes;
    };
    const Case cases[] = {
        {"mail", WebContentKind::Mail, false, false, true, "AllowUnknownUrlSchemesFromUserInteraction"},
        {"release notes", WebContentKind::ReleaseNotes, false, false, true, "DisallowUnknownUrlSchemes"},
        {"maker", WebContentKind::Maker, true, true, false, "AllowUnknownUrlSchemesFromUserInteraction"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView(c.kind);
        auto* engine = dynamic_cast<QuickWebViewEngine*>(view->engine());
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(engine->item()->childItems().size(), 1);
        QObject* settings = engine->item()->childItems().front()->property("settings").value<QObject*>();
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->property("autoLoadIconsForPage").toBool(), c.icons);
        EXPECT_EQ(settings->property("touchIconsEnabled").toBool(), false);
        EXPECT_EQ(settings->property("pdfViewerEnabled").toBool(), c.pdf);
        EXPECT_EQ(settings->property("playbackRequiresUserGesture").toBool(), c.gesture);
        const QMetaProperty policy = settings->metaObject()->property(
            settings->metaObject()->indexOfProperty("unknownUrlSchemePolicy"));
        EXPECT_STREQ(policy.enumerator().valueToKey(settings->property("unknownUrlSchemePolicy").toInt()),
                     c.schemes);
    }
}

}  // namespace

// ---- typing into pages ----------------------------------------------------------------

// A maker page's form in a shown window: a field at the top of the page (a
// tap at (100, 20) lands on it), a second field under it, the submit
// button, and nothing below 200 but the page.
class WebEngineTypingTest : public WebEngineTest {
  protected:
    void SetUp() override {
        WebEngineTest::SetUp();
        keyboardTokens = {NotificationCenter::defaultCenter().addObserver(
            kKeyboardWillShowNotification, nullptr, [this](const Notification&) { keyboardShown = true; })};
        server.pages["/form"] =
            "<body style='margin:0'><form action='/sent' method='get'>"
            "<input id='first' name='q' style='display:block;width:300px;height:40px;margin:0;"
            "background:#00ff00'>"
            "<input id='second' name='r' style='display:block;width:300px;height:40px;margin:0'>"
            "<button id='go' style='display:block;height:40px'>Go</button></form>"
            "<div style='height:600px'></div></body>";
    }
    void TearDown() override {
        for (auto token : keyboardTokens) NotificationCenter::defaultCenter().removeObserver(token);
        WebEngineTest::TearDown();
        Keyboard::sharedKeyboard().reset();
    }
    std::shared_ptr<WebView> showForm(WebContentKind kind) {
        auto view = makeShownView(kind);
        if (kind == WebContentKind::Maker) {
            view->loadRequest({server.url("/form")});
            EXPECT_TRUE(loaded());
        } else {
            EXPECT_TRUE(loadHTML(*view, server.pages["/form"]));
        }
        // On screen, so that a tap lands on the field.
        EXPECT_TRUE(waitFor([&] { return host->screenshot().pixelColor(100, 20) == QColor(Qt::green); }));
        return view;
    }
    // A key pressed and let go on the real window, as the desktop gives it.
    void press(int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, mods, text);
            QCoreApplication::sendEvent(&host->quickWindow(), &event);
        }
    }
    void type(const std::string& text) {
        for (char c : text) press(std::toupper(static_cast<unsigned char>(c)), QString(QChar(c)));
    }
    // What an input method sends, to where the window's text input goes.
    void compose(const QString& preedit, const QString& commit = {}) {
        QInputMethodEvent event(preedit, {});
        if (!commit.isEmpty()) event.setCommitString(commit);
        QObject* target = host->quickWindow().focusObject();
        ASSERT_NE(target, nullptr);
        QCoreApplication::sendEvent(target, &event);
    }
    std::string valueOf(WebView& view, const std::string& id) {
        return evaluate(view, "document.getElementById('" + id + "').value").value_or("?");
    }
    std::string focusedId(WebView& view) {
        return evaluate(view, "document.activeElement ? document.activeElement.id : ''").value_or("?");
    }
    // The tap on the first field, until the page has the keys.
    bool tapFirstField(WebView& view) {
        focusBeforeTap = host->quickWindow().focusObject();
        clickWindow({100, 20});
        return waitFor([&] { return view.isFirstResponder() && focusedId(view) == "first"; });
    }

    bool keyboardShown = false;
    std::vector<NotificationCenter::Token> keyboardTokens;
    // Where the window's keys and composed text went before the page had
    // them: the model's own text input.
    QObject* focusBeforeTap = nullptr;
};

// A tap on a maker page's field makes the page the first responder with
// the keyboard up; keys and composed text typed in the window go to the
// field that has the page's focus, Tab moving it to the next.
TEST_F(WebEngineTypingTest, KeysAndComposedTextReachTheFocusedField) {
    struct Case {
        const char* name;
        std::function<void()> typing;
        std::string first, second;
    };
    const Case cases[] = {
        {"keys, with a backspace",
         [this] {
             type("abx");
             press(Qt::Key_Backspace);
             type("c");
         },
         "abc", ""},
        {"an input method's composition, then its text",
         [this] {
             compose("ni");
             compose("nih");
             compose({}, QString::fromUtf8("你好"));
         },
         "你好", ""},
        {"tab to the next field",
         [this] {
             type("a");
             press(Qt::Key_Tab, "\t");
             type("b");
         },
         "a", "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = showForm(WebContentKind::Maker);
        keyboardShown = false;
        ASSERT_TRUE(tapFirstField(*view));
        EXPECT_TRUE(Keyboard::sharedKeyboard().isVisible());
        EXPECT_TRUE(keyboardShown);
        c.typing();
        EXPECT_TRUE(waitFor([&] { return valueOf(*view, "first") == c.first; })) << valueOf(*view, "first");
        EXPECT_TRUE(waitFor([&] { return valueOf(*view, "second") == c.second; }))
            << valueOf(*view, "second");
        view->resignFirstResponder();
        window->setHidden(true);
        views.clear();
    }
}

// What the input method composes shows in the field while it composes.
TEST_F(WebEngineTypingTest, AComposedTextShowsInTheFieldUntilItIsDone) {
    auto view = showForm(WebContentKind::Maker);
    ASSERT_TRUE(tapFirstField(*view));
    compose("nih");
    EXPECT_TRUE(waitFor([&] { return valueOf(*view, "first") == "nih"; })) << valueOf(*view, "first");
}

// Enter in a field submits its form: the delegate is asked about it as a
// form submitted, with what was typed.
TEST_F(WebEngineTypingTest, EnterSubmitsTheFormWithWhatWasTyped) {
    auto view = showForm(WebContentKind::Maker);
    ASSERT_TRUE(tapFirstField(*view));
    type("abc");
    ASSERT_TRUE(waitFor([&] { return valueOf(*view, "first") == "abc"; }));
    press(Qt::Key_Return, "\r");
    const std::string sent = server.url("/sent?q=abc&r=");
    ASSERT_TRUE(waitFor([&] { return delegate.askedAbout(sent); }));
    EXPECT_EQ(delegate.questions.back().type, WebViewNavigationType::FormSubmitted);
    EXPECT_TRUE(waitFor([&] {
        const auto hits = server.hits();
        return !hits.empty() && hits.back() == "/sent";
    }));
}

// Typing ends when the page's focus goes elsewhere or the view resigns:
// the keyboard goes down, nothing in the page keeps the focus, and the
// window's focus is back with the model (an input method composes for the
// model's text fields again).
TEST_F(WebEngineTypingTest, TheKeyboardGoesWithThePagesFocus) {
    struct Case {
        const char* name;
        std::function<void(WebView&)> end;
    };
    const Case cases[] = {
        {"a tap on the page off the form",
         [this](WebView&) {
             clickWindow({100, 300});
         }},
        {"resigning", [](WebView& view) { view.resignFirstResponder(); }},
        {"a text field taking the keys",
         [this](WebView&) {
             auto field = std::make_shared<TextField>(Rect{{0, 440}, {320, 40}});
             window->addSubview(field);
             ASSERT_TRUE(field->becomeFirstResponder());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = showForm(WebContentKind::Maker);
        ASSERT_TRUE(tapFirstField(*view));
        ASSERT_TRUE(Keyboard::sharedKeyboard().isVisible());
        c.end(*view);
        EXPECT_TRUE(waitFor([&] { return focusedId(*view).empty(); })) << focusedId(*view);
        EXPECT_FALSE(view->isFirstResponder());
        EXPECT_EQ(host->quickWindow().focusObject(), focusBeforeTap);
        // The text field keeps the keyboard up in its own right.
        if (!window->firstResponder()) {
            EXPECT_FALSE(Keyboard::sharedKeyboard().isVisible());
        }
        // Keys no longer reach the page.
        type("z");
        EXPECT_EQ(valueOf(*view, "first"), "");
        if (View* responder = window->firstResponder()) responder->resignFirstResponder();
        window->setHidden(true);
        views.clear();
    }
}

// A message is read, not filled in: a tap on a field in it leaves the page
// with no focus and brings no keyboard, and keys go nowhere near it.
TEST_F(WebEngineTypingTest, AMailPagesFieldTakesNoFocus) {
    auto view = showForm(WebContentKind::Mail);
    // The app's world sees the field get the focus the tap gives it.
    ASSERT_EQ(evaluate(*view,
                       "window.focusSeen = false; document.getElementById('first').addEventListener("
                       "'focus', function () { window.focusSeen = true; }); 'set'"),
              "set");
    keyboardShown = false;
    QObject* focused = host->quickWindow().focusObject();
    clickWindow({100, 20});
    ASSERT_TRUE(waitFor([&] { return evaluate(*view, "String(window.focusSeen)") == "true"; }));
    EXPECT_EQ(host->quickWindow().focusObject(), focused);
    EXPECT_TRUE(waitFor([&] { return focusedId(*view).empty(); })) << focusedId(*view);
    EXPECT_FALSE(view->isFirstResponder());
    EXPECT_FALSE(keyboardShown);
    type("z");
    EXPECT_EQ(valueOf(*view, "first"), "");
}
