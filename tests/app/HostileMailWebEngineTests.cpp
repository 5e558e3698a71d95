// The hostile message of the user's day (tests/e2e/AppUsersDayAttachmentsTests.cpp)
// in the message body view on the real web engine, in a shown window: what
// the window's scenario plays on the recording engine is watched here as it
// happens. A loopback server stands for every address but the service's
// and records what reaches it; the test service records what reaches it;
// the engine's request policy reports what it refused; the view's own
// refusals are read from the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDesktopServices>
#include <QQuickWindow>
#include <QUrl>

#include "DataModel/ContextAccess.h"
#include "DataModel/ZPMessage.h"
#include "MessageView/MailtoLink.h"
#include "MessageView/ZPMessageWebView.h"
#include "MessageView/ZPWebViewManager.h"
#include "TestService.h"
#include "e2e/HostileMail.h"
#include "platform/net/CookieStorage.h"
#include "platform/ui/Application.h"
#include "platform/ui/Color.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "platform/uiweb/WebEngine.h"
#include "platform/uiweb/WebTestSupport.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace pellam::messageview {
namespace {

namespace hostile = test::hostile;

// The desktop's side of an address: what Qt would hand to the system for
// the scheme.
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

class WebEngineHostileMailTest : public ::testing::Test {
  protected:
    void SetUp() override {
        service = std::make_unique<testservice::TestService>();
        service->start();
        uiweb::installWebEngine({"127.0.0.1", &cookies});
        uiweb::setRequestObserver([this](ui::WebContentKind, const std::string& url, bool allowed) {
            if (!allowed) refused.push_back(url);
        });
        ui::Application::sharedApplication().setUrlOpener(opener);
        ZPWebViewManager::setComposer([this](const MailtoLink& link) { composed.push_back(link); });
        window = std::make_shared<ui::Window>(ui::Rect{{0, 0}, {320, 480}});
        window->setBackgroundColor(ui::Color::white());
        window->setHidden(false);
        host = std::make_unique<uiquick::QuickWindowHost>(window, 1);
        host->quickWindow().show();
        context = zorvel_managedObjectContext();
        ASSERT_TRUE(context);
    }
    void TearDown() override {
        if (view) view->removeFromSuperview();
        view.reset();
        message.reset();
        context.reset();
        window->setHidden(true);
        host.reset();
        window.reset();
        ZPWebViewManager::setComposer({});
        ui::Application::sharedApplication().setUrlOpener(nullptr);
        uiweb::setRequestObserver(nullptr);
        uiweb::uninstallWebEngine();
        service->stop();
        ZPStoreStack::resetSharedStack();
    }

    bool waitFor(const std::function<bool()>& done, double seconds = 30) {
        return uiweb::test::waitForModel(driver, *window, done, seconds);
    }
    std::optional<std::string> evaluate(const std::string& script) {
        return uiweb::test::evaluate(view->webView(), script);
    }
    bool wasRefused(const std::string& url) const {
        return std::find(refused.begin(), refused.end(), url) != refused.end();
    }
    // A finger on the page's element: the tap goes to the page where the
    // element shows, as the reader's does.
    void tap(const std::string& id) {
        const auto centre =
            evaluate("var r = document.getElementById('" + id +
                     "').getBoundingClientRect();"
                     "(r.left + r.width / 2 + window.scrollX) + ' ' + (r.top + r.height / 2 + "
                     "window.scrollY)");
        ASSERT_TRUE(centre) << id;
        double x = 0, y = 0;
        ASSERT_EQ(std::sscanf(centre->c_str(), "%lf %lf", &x, &y), 2) << *centre;
        ui::WebPageView& page = view->webView().pageView();
        driver.tap(*window, page.convertPointToView({x, y}, window.get()));
        driver.drain();
    }

    test::TempHome home;
    std::unique_ptr<testservice::TestService> service;
    uiweb::test::RecordingServer elsewhere;
    net::CookieStorage cookies;
    std::vector<std::string> refused;
    std::shared_ptr<ui::RecordingUrlOpener> opener = std::make_shared<ui::RecordingUrlOpener>();
    std::vector<MailtoLink> composed;
    ui::TestDriver driver;
    ui::WindowPtr window;
    std::unique_ptr<uiquick::QuickWindowHost> host;
    ContextPtr context;
    std::shared_ptr<ZPMessage> message;
    std::shared_ptr<ZPMessageWebView> view;
};

// The message shows; its script and handler never run; its pictures are
// refused by the engine, its refresh, frame and form by the view, so
// neither the other address nor the service ever hears of them; its web
// link goes to the URL opener and its mail link to compose, and its
// script, telephone and file links go nowhere. The page is the body
// throughout.
TEST_F(WebEngineHostileMailTest, NothingRunsNothingLeavesAndOnlyItsWebAndMailLinksGoAnywhere) {
    const std::string other = elsewhere.url("");
    const std::string serviceBase = "https://127.0.0.1:" + std::to_string(service->port());
    const std::string webLink = other + "/link";
    test::LogCapture log;
    DesktopHandler mailApp("mailto"), phone("tel"), files("file"), browser("http");
    const auto refusedInPlace = [&] { return log.countContaining("own navigation was refused in place"); };

    message = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
    message->setMid("hostile");
    message->setSubject(std::string(hostile::kSubject));
    message->setBody(hostile::body(other, serviceBase, webLink));
    message->setBodyContentType(std::string("text/html"));
    view = std::make_shared<ZPMessageWebView>(ui::Rect{{0, 0}, {320, 480}});
    window->addSubview(view);
    bool given = false;
    view->loadBodyOfMessage(
        message, "", [&](bool, const std::shared_ptr<ZPMessage>&, const std::string&) { given = true; });
    ASSERT_TRUE(given);
    const std::string greeting = "document.getElementById('greeting').textContent";
    ASSERT_TRUE(waitFor([&] {
        return !view->webView().isLoading() && !view->webView().pageView().isHidden() &&
               evaluate(greeting) == std::optional<std::string>(hostile::kGreeting);
    })) << "the message never showed";
    const auto shownAt = evaluate("location.href");
    ASSERT_TRUE(shownAt && !shownAt->empty());

    // What the page asks of the network by itself: the pictures, refused
    // by the engine; the refresh and the frame, refused by the view.
    EXPECT_TRUE(waitFor([&] { return wasRefused(other + "/pixel.png"); })) << "the remote picture";
    EXPECT_TRUE(waitFor([&] { return wasRefused(serviceBase + "/zp/download?aid=tracker"); }))
        << "the picture posing as the service's download";
    EXPECT_TRUE(waitFor([&] { return refusedInPlace() >= 2; }))
        << "the refresh and the frame were not both refused in place:\n"
        << log.text();

    // The links a reader may tap: first those that must go nowhere, then
    // the web link, which reaches the opener after them.
    for (const char* id : {"script", "phone", "file"}) ASSERT_NO_FATAL_FAILURE(tap(id));
    ASSERT_NO_FATAL_FAILURE(tap("web"));
    ASSERT_TRUE(waitFor([&] { return !opener->opened.empty(); })) << "the web link never reached the opener";
    EXPECT_EQ(opener->opened, std::vector<std::string>{webLink});
    EXPECT_TRUE(composed.empty()) << "a link other than the mail link composed";
    ASSERT_NO_FATAL_FAILURE(tap("mail"));
    ASSERT_TRUE(waitFor([&] { return !composed.empty(); })) << "the mail link never reached compose";
    ASSERT_EQ(composed.size(), 1u);
    EXPECT_EQ(composed[0].to, std::vector<std::string>{hostile::kMailtoTo});
    EXPECT_EQ(composed[0].cc, std::vector<std::string>{hostile::kMailtoCc});
    EXPECT_EQ(composed[0].subject, hostile::kMailtoSubject);
    EXPECT_EQ(composed[0].body, hostile::kMailtoBody);
    EXPECT_EQ(opener->opened.size(), 1u);

    // The form, sent as its button would send it, goes nowhere either.
    const std::size_t before = refusedInPlace();
    evaluate("document.getElementById('card').requestSubmit(); 'sent'");
    EXPECT_TRUE(waitFor([&] { return refusedInPlace() > before; })) << "the form was not refused:\n"
                                                                    << log.text();

    // Nothing of the page's ran, the page is still the body, no request
    // reached the other address or the service, and the desktop was handed
    // no address.
    EXPECT_EQ(evaluate(greeting), std::optional<std::string>(hostile::kGreeting));
    EXPECT_EQ(evaluate("location.href"), shownAt);
    EXPECT_EQ(evaluate("String(document.getElementById('remote').naturalWidth)"), "0");
    EXPECT_EQ(elsewhere.hits(), std::vector<std::string>{});
    EXPECT_EQ(service->requests().size(), 0u);
    for (const auto* desktop : {&mailApp, &phone, &files, &browser})
        EXPECT_EQ(desktop->opened, std::vector<std::string>{});
}

}  // namespace
}  // namespace pellam::messageview

#include "HostileMailWebEngineTests.moc"
