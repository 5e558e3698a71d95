// The sidebar's browser in a real web engine against the test service's
// maker pages, under names of the maker's domain (the test's engine maps
// them to this machine and takes the double's certificate): the session's
// cookie goes to the maker's https pages only and no page script reads it,
// a followed link enables back, a link to a file on this machine or to an
// app leaves the page where it was, a frame or a link to a new window
// leaves no activity behind, such a link opens in the browser, a mail link
// composes and a telephone number says it cannot be opened here; a mail
// link a new window asks for goes as a link there would.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QObject>
#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include "SidebarTestSupport.h"
#include "TestService.h"
#include "ZorvelSidebar/ZorvelWebViewController.h"
#include "platform/net/CookieStorage.h"
#include "platform/ui/PlatformServices.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "platform/uiweb/WebEngine.h"
#include "platform/uiweb/WebTestSupport.h"
#include "support/LogCapture.h"

namespace pellam::sidebar::test {
namespace {

// The desktop's side of an app's address: what Qt would hand to the
// system for the scheme.
class DesktopHandler : public QObject {
    Q_OBJECT
  public:
    explicit DesktopHandler(const char* scheme) : scheme_(scheme) {
        QDesktopServices::setUrlHandler(scheme_, this, "open");
    }
    ~DesktopHandler() override { QDesktopServices::unsetUrlHandler(scheme_); }
    std::vector<std::string> opened;
  public Q_SLOTS:
    void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }

  private:
    QString scheme_;
};

// What the engine says through Qt's messages, kept while one lives (a
// page's console must not be among them: Qt's messages reach the
// terminal).
class EngineMessages {
  public:
    EngineMessages() { previous_ = qInstallMessageHandler(&EngineMessages::heard); }
    ~EngineMessages() { qInstallMessageHandler(previous_); }
    EngineMessages(const EngineMessages&) = delete;
    EngineMessages& operator=(const EngineMessages&) = delete;

    static bool saidSomething(const std::string& part) {
        std::lock_guard lock(mutex_);
        for (const std::string& line : lines_)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

  private:
    static void heard(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(message.toStdString());
        }
        if (previous_) previous_(type, context, message);
    }
    static inline std::mutex mutex_;
    static inline std::vector<std::string> lines_;
    static inline QtMessageHandler previous_ = nullptr;
};

class WebEngineSidebarBrowserTest : public SidebarTest {
  protected:
    void SetUp() override {
        service.start();
        const std::string base = service.clientConfiguration().makerPagesBaseUrl;
        port = base.substr(base.rfind(':') + 1);
        securePort = std::to_string(service.port());
        uiweb::installWebEngine({".pellam.test", &cookies});
        // As the app keeps it: neither Secure nor HttpOnly.
        net::Cookie session;
        session.name = "Y";
        session.value = "v=1";
        session.domain = ".pellam.test";
        cookies.setCookie(session);
        ui::Application::sharedApplication().setUrlOpener(opener);
        driver.setFinishesAnimationsAtOnce(true);
        ZorvelSidebar::setupWithMainWindow(window, &host, std::make_shared<ui::ViewController>(),
                                           std::shared_ptr<ZSAnalyticsTracker>());
        shown = std::make_unique<uiquick::QuickWindowHost>(window, 1);
        shown->quickWindow().show();
        facade().sidebarNavigationController().setSignedIn(true);
        driver.drain();
    }
    void TearDown() override {
        ui::MailComposer::setRoute(nullptr);
        shown.reset();
        ZorvelSidebar::resetSharedManager();
        driver.drain();
        uiweb::uninstallWebEngine();
        service.stop();
    }

    ZorvelSidebar& facade() { return ZorvelSidebar::sharedManager(); }
    // A browser opened through the facade on `url`, once its page shows
    // the element `id`.
    std::shared_ptr<ZorvelWebViewController> openOn(const std::string& url, const std::string& id) {
        facade().loadURLInSidebar(url, true);
        driver.drain();
        auto browser = std::dynamic_pointer_cast<ZorvelWebViewController>(
            facade().slidingViewController()->topViewController());
        EXPECT_TRUE(browser);
        if (browser && !shows(*browser, id)) return nullptr;
        return browser;
    }
    bool shows(ZorvelWebViewController& browser, const std::string& id) {
        const std::string probe = "document.getElementById('" + id + "') ? 'yes' : 'no'";
        return waitFor([&] { return uiweb::test::evaluate(*browser.sidebarWebView(), probe) == "yes"; });
    }
    bool waitFor(const std::function<bool()>& done) {
        return uiweb::test::waitFor([&] {
            driver.drain();
            return done();
        });
    }
    // A click on the element `id` of the page, with the mouse, on the shown
    // window: what the engine counts as the user's own. Only once the page
    // has been drawn, as a reader can only click what shows: until its
    // first paint the engine drops the page's input.
    bool click(ZorvelWebViewController& browser, const std::string& id) {
        const std::string paints = "String(performance.getEntriesByType('paint').length)";
        if (!waitFor([&] { return run(browser, paints).value_or("0") != "0"; })) return false;
        const auto at =
            run(browser, "(function(){var r=document.getElementById('" + id +
                             "').getBoundingClientRect();return (r.left+4)+','+(r.top+r.height/2);})()");
        if (!at || at->find(',') == std::string::npos) return false;
        const ui::Point inPage{std::stod(*at), std::stod(at->substr(at->find(',') + 1))};
        const ui::Point inWindow = browser.sidebarWebView()->convertPointToView(inPage, window.get());
        QQuickWindow& quick = shown->quickWindow();
        const QPointF point(inWindow.x, inWindow.y);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QMouseEvent event(type, point, point, quick.mapToGlobal(point), Qt::LeftButton, held,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(&quick, &event);
        }
        return true;
    }
    std::optional<std::string> run(ZorvelWebViewController& browser, const std::string& script) {
        return uiweb::test::evaluate(*browser.sidebarWebView(), script);
    }
    std::optional<std::string> text(ZorvelWebViewController& browser, const std::string& id) {
        return run(browser, "document.getElementById('" + id + "').textContent");
    }
    // The maker's browse page over TLS, or in the clear.
    std::string secureBrowse() const { return "https://www.pellam.test:" + securePort + "/browse"; }
    std::string plainBrowse() const { return "http://www.pellam.test:" + port + "/browse"; }
    // The browser on the secure browse page, its load over and its check
    // after it done, with the host's activity counted from the start.
    std::shared_ptr<ZorvelWebViewController> settledOnBrowse() {
        facade().setNetworkActivityHook([this](bool started) { activity += started ? 1 : -1; });
        auto browser = openOn(secureBrowse(), "add-frame");
        if (!browser || !waitFor([&] { return activity == 0; })) return nullptr;
        // The check 3 s after the load, on the test's clock.
        driver.advance(kZSBrowserLoadingCheckDelay + 0.1);
        if (browser->isLoadingCheckPending() || activity != 0) return nullptr;
        return browser;
    }

    class Host : public ZorvelSidebarDelegate {};
    Host host;
    net::CookieStorage cookies;
    std::shared_ptr<ui::RecordingUrlOpener> opener = std::make_shared<ui::RecordingUrlOpener>();
    testservice::TestService service{testservice::Options{}};
    std::string port;
    std::string securePort;
    int activity = 0;
    std::unique_ptr<uiquick::QuickWindowHost> shown;
};

// The session goes with the maker's https pages and no page script reads
// it (an ad's no more than the page's); a plain http page of the maker's
// domain, or another site, gets none. The app's own copy stays as it was.
TEST_F(WebEngineSidebarBrowserTest, TheSessionGoesOnlyToTheMakersSecurePagesAndNoScriptReadsIt) {
    auto secure = openOn(secureBrowse(), "script-cookies");
    ASSERT_TRUE(secure);
    EXPECT_EQ(text(*secure, "cookies"), "Y") << "sent with the request";
    EXPECT_EQ(text(*secure, "script-cookies"), "") << "read by the page's script";

    auto plain = openOn(plainBrowse(), "cookies");
    ASSERT_TRUE(plain);
    EXPECT_EQ(text(*plain, "cookies"), "") << "sent in the clear";

    // The same double under another name of this machine is another site.
    auto other = openOn("http://localhost:" + port + "/browse", "cookies");
    ASSERT_TRUE(other);
    EXPECT_EQ(text(*other, "cookies"), "");

    const auto requests = service.requests("browse");
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(requests[0].cookies.size(), 1U);
    EXPECT_TRUE(requests[1].cookies.empty());
    ASSERT_EQ(cookies.cookies().size(), 1U);
    EXPECT_FALSE(cookies.cookies().front().secure);
    EXPECT_FALSE(cookies.cookies().front().httpOnly);
}

// A frame the page adds after it finished, and a link to a new window,
// leave the host's activity counter where it was once their loads are
// over; the link opens its page here, in the history.
TEST_F(WebEngineSidebarBrowserTest, AFrameAndALinkToANewWindowLeaveNoActivityAndTheLinkOpensHere) {
    auto browser = settledOnBrowse();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(click(*browser, "add-frame"));
    ASSERT_TRUE(waitFor([&] {
        return run(*browser,
                   "(function(){var d=document.querySelector('iframe');d=d&&d.contentDocument;"
                   "return d?d.location.pathname+' '+d.readyState:'';})()") == "/help complete";
    }));
    EXPECT_EQ(service.requestCount("help"), 1U);
    EXPECT_EQ(activity, 0) << "after the frame";

    ASSERT_TRUE(click(*browser, "new-window"));
    ASSERT_TRUE(waitFor([&] { return run(*browser, "location.pathname") == "/help"; }));
    EXPECT_TRUE(waitFor([&] { return activity == 0 && !browser->sidebarWebView()->isLoading(); }))
        << "after the new window's page: " << activity;
    EXPECT_TRUE(waitFor([&] { return browser->backButton()->isEnabled(); }));
    EXPECT_TRUE(opener->opened.empty());
}

// A mail link opens compose filled from it; a telephone number says in one
// line that it cannot be opened here. Neither reaches the desktop, and the
// page stays.
TEST_F(WebEngineSidebarBrowserTest, AMailLinkComposesAndATelephoneNumberSaysItCannotOpen) {
    std::vector<ui::MailComposer::Draft> drafts;
    ui::MailComposer::setRoute(
        [&](const ui::MailComposer::Draft& d, ui::MailComposer::Completion) { drafts.push_back(d); });
    DesktopHandler desktopMail("mailto");
    DesktopHandler desktopPhone("tel");
    auto browser = settledOnBrowse();
    ASSERT_TRUE(browser);

    ASSERT_TRUE(click(*browser, "mail"));
    ASSERT_TRUE(waitFor([&] { return !drafts.empty(); }));
    EXPECT_EQ(drafts[0].toRecipients, (std::vector<std::string>{"help@pellam.test", "desk@pellam.test"}));
    EXPECT_EQ(drafts[0].ccRecipients, std::vector<std::string>{"boss@pellam.test"});
    EXPECT_EQ(drafts[0].subject, "Browse help");
    EXPECT_EQ(drafts[0].messageBody, "Line 1\nLine 2");

    ASSERT_TRUE(click(*browser, "phone"));
    ASSERT_TRUE(waitFor([&] { return browser->linkAlert() && browser->linkAlert()->isVisible(); }));
    EXPECT_EQ(browser->linkAlert()->title(), "Can't open this link here.");
    EXPECT_EQ(browser->linkAlert()->message(), "");

    EXPECT_EQ(drafts.size(), 1U);
    EXPECT_TRUE(desktopMail.opened.empty());
    EXPECT_TRUE(desktopPhone.opened.empty());
    EXPECT_TRUE(opener->opened.empty());
    EXPECT_EQ(run(*browser, "location.pathname"), "/browse");
    EXPECT_EQ(activity, 0);
}

// The engine calls a script's navigation a link's. A page whose script goes
// to mail and telephone links by itself gets nothing out of the browser;
// one that goes there while a tap of the reader's (on no such link) is
// still under way may or may not be the reader's doing: a mail link asks
// first, once a page, and a telephone number goes unanswered. A tapped
// mail link composes as ever.
TEST_F(WebEngineSidebarBrowserTest, APagesScriptGetsNoComposeScreenOrAlertAndAfterATapAsksFirst) {
    std::vector<ui::MailComposer::Draft> drafts;
    ui::MailComposer::setRoute(
        [&](const ui::MailComposer::Draft& d, ui::MailComposer::Completion) { drafts.push_back(d); });
    DesktopHandler desktopMail("mailto");
    DesktopHandler desktopPhone("tel");
    uiweb::test::RecordingServer site;
    site.pages["/pushy"] =
        "<html><body><p><a id='mail' href='mailto:tapped@pellam.test'>Write</a></p>"
        "<p><button id='later' style='width:200px;height:40px' onclick=\"setTimeout(function () {"
        " location = 'mailto:later@pellam.test'; setTimeout(function () { location = 'tel:+15555550101';"
        " document.title = 'went again'; }, 100); }, 300)\">Later</button></p>"
        "<script>window.onload = function () { setTimeout(function () {"
        " location = 'mailto:alone@pellam.test'; location = 'tel:+15555550100';"
        " setTimeout(function () { document.title = 'went'; }, 200); }, 200); };</script></body></html>";
    auto browser = openOn(site.url("/pushy"), "later");
    ASSERT_TRUE(browser);
    // The page alone, after its load.
    ASSERT_TRUE(waitFor([&] { return run(*browser, "document.title") == "went"; }));
    ASSERT_TRUE(run(*browser, "'settled'"));
    driver.drain();
    EXPECT_TRUE(drafts.empty());
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);

    // After a tap on the page's button, the page's script.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(run(*browser, "document.title = ''"));
        ASSERT_TRUE(click(*browser, "later"));
        ASSERT_TRUE(waitFor([&] { return run(*browser, "document.title") == "went again"; }));
        ASSERT_TRUE(run(*browser, "'settled'"));
        if (round == 0)
            ASSERT_TRUE(waitFor([&] { return ui::AlertView::visibleAlert() != nullptr; }))
                << "no question before composing";
        driver.drain();
        EXPECT_TRUE(drafts.empty()) << "composed without asking";
        auto question = ui::AlertView::visibleAlert();
        if (round == 1) {
            EXPECT_EQ(question, nullptr) << "asked again on the same page";
            continue;
        }
        ASSERT_TRUE(question);
        EXPECT_EQ(question, browser->linkQuestion()) << question->title();
        EXPECT_EQ(question->title(), "Open this mail link?");
        EXPECT_EQ(question->message(), "later@pellam.test");
        ASSERT_TRUE(driver.tapAlertButton(question->cancelButtonIndex()));
        driver.drain();
    }
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr) << "the telephone number was answered";

    // The reader's own tap on a mail link.
    ASSERT_TRUE(click(*browser, "mail"));
    ASSERT_TRUE(waitFor([&] { return !drafts.empty(); }));
    EXPECT_EQ(drafts[0].toRecipients, std::vector<std::string>{"tapped@pellam.test"});
    EXPECT_EQ(drafts.size(), 1u);
    EXPECT_TRUE(desktopMail.opened.empty());
    EXPECT_TRUE(desktopPhone.opened.empty());
}

// A new window goes as a link there would. After a tap on one of the
// page's buttons, its script's window.open of a mail link, or its click on
// a mail link that asks for a window of its own, asks first (Return would
// cancel), and Cancel composes nothing; the reader's own tap on such a link
// composes.
TEST_F(WebEngineSidebarBrowserTest, ANewWindowsMailLinkAsksAsALinkDoes) {
    std::vector<ui::MailComposer::Draft> drafts;
    ui::MailComposer::setRoute(
        [&](const ui::MailComposer::Draft& d, ui::MailComposer::Completion) { drafts.push_back(d); });
    DesktopHandler desktopMail("mailto");
    uiweb::test::RecordingServer site;
    site.pages["/windows"] =
        "<html><body><p><button id='open' style='width:200px;height:40px'"
        " onclick=\"window.open('mailto:opened@pellam.test')\">Open</button></p>"
        "<p><button id='click' style='width:200px;height:40px'"
        " onclick=\"document.getElementById('hidden').click()\">Click</button></p>"
        "<p><a id='hidden' href='mailto:clicked@pellam.test' target='_blank'></a>"
        "<a id='tapped' href='mailto:tapped@pellam.test' target='_blank'>Write</a></p></body></html>";
    struct Case {
        const char* button;
        const char* recipient;
    };
    for (const Case& c : {Case{"open", "opened@pellam.test"}, Case{"click", "clicked@pellam.test"}}) {
        SCOPED_TRACE(c.button);
        auto browser = openOn(site.url("/windows"), "tapped");
        ASSERT_TRUE(browser);
        ASSERT_TRUE(click(*browser, c.button));
        ASSERT_TRUE(waitFor([&] { return ui::AlertView::visibleAlert() != nullptr; })) << "no question";
        auto question = ui::AlertView::visibleAlert();
        EXPECT_EQ(question, browser->linkQuestion());
        EXPECT_EQ(question->title(), "Open this mail link?");
        EXPECT_EQ(question->message(), c.recipient);
        EXPECT_EQ(question->defaultButtonIndex(), question->cancelButtonIndex());
        ASSERT_TRUE(driver.tapAlertButton(question->cancelButtonIndex()));
        driver.drain();
        EXPECT_TRUE(drafts.empty()) << "composed without asking";
    }

    auto browser = openOn(site.url("/windows"), "tapped");
    ASSERT_TRUE(browser);
    ASSERT_TRUE(click(*browser, "tapped"));
    ASSERT_TRUE(waitFor([&] { return !drafts.empty(); }));
    EXPECT_EQ(drafts[0].toRecipients, std::vector<std::string>{"tapped@pellam.test"});
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
    EXPECT_TRUE(desktopMail.opened.empty());
}

TEST_F(WebEngineSidebarBrowserTest, AFollowedLinkEnablesBackAndFileAndAppLinksStayPut) {
    const EngineMessages messages;
    pellam::test::LogCapture log;
    auto browser = openOn(plainBrowse(), "file");
    ASSERT_TRUE(browser);
    EXPECT_FALSE(browser->backButton()->isEnabled());

    ASSERT_TRUE(run(*browser, "document.getElementById('file').click(); 'clicked'"));
    // The engine itself keeps a web page from opening a file of this
    // machine (and says so on the page's console, which goes to the log
    // for debugging only, never to the terminal); the browser's own policy
    // stands behind it.
    ASSERT_TRUE(
        waitFor([&] { return log.countContaining("Not allowed to load local resource: file:") > 0; }));
    for (const std::string& line : log.lines())
        if (line.find("Not allowed to load local resource") != std::string::npos)
            EXPECT_EQ(line.rfind("debug a maker page's console: ", 0), 0u) << line;
    EXPECT_FALSE(EngineMessages::saidSomething("Not allowed to load local resource"));
    EXPECT_EQ(run(*browser, "location.pathname"), "/browse");
    EXPECT_FALSE(browser->backButton()->isEnabled()) << "the refused link went into the history";

    // A link to an app is the browser's to refuse: it never reaches the system.
    DesktopHandler desktop("zvmail");
    ASSERT_TRUE(click(*browser, "app"));
    ASSERT_TRUE(waitFor([&] {
        return log.countContaining("Refused a load that is not a web page") > 0 || !desktop.opened.empty();
    }));
    EXPECT_TRUE(desktop.opened.empty()) << "the app's address reached the desktop";
    EXPECT_EQ(run(*browser, "location.pathname"), "/browse");
    EXPECT_TRUE(opener->opened.empty());

    ASSERT_TRUE(run(*browser, "document.getElementById('help').click(); 'clicked'"));
    ASSERT_TRUE(waitFor([&] { return run(*browser, "location.pathname") == "/help"; }));
    EXPECT_TRUE(waitFor([&] { return browser->backButton()->isEnabled(); })) << "after a followed link";
    EXPECT_FALSE(browser->forwardButton()->isEnabled());

    browser->backButtonPressed();
    EXPECT_TRUE(waitFor([&] { return run(*browser, "location.pathname") == "/browse"; }));
    EXPECT_TRUE(waitFor([&] { return browser->forwardButton()->isEnabled(); })) << "after back";
}

}  // namespace
}  // namespace pellam::sidebar::test

#include "SidebarBrowserWebEngineTests.moc"
