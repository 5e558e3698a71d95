// The in-app web viewer on a page of the maker's, in a real web engine:
// the engine calls a script's navigation a link's, and the viewer must not
// take it for the reader's. A page's own script going to a mail link, a
// web page elsewhere (once or in a loop) or a telephone number gets
// nothing out of the viewer or the desktop; after a tap of the reader's on
// something else, its mail link asks first, Cancel being what Return
// presses; the reader's tap on a link elsewhere opens the desktop's
// browser.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDesktopServices>
#include <QObject>
#include <QQuickWindow>
#include <QString>
#include <QUrl>

#include "MessageView/Common/InAppWebViewController.h"
#include "MessageView/MailtoLink.h"
#include "MessageView/ZPWebViewManager.h"
#include "platform/net/CookieStorage.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Color.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "platform/uiweb/WebEngine.h"
#include "platform/uiweb/WebTestSupport.h"
#include "support/TempHome.h"

namespace pellam::messageview {
namespace {

// The desktop's side of an address: what Qt would hand to the system for
// the scheme.
class SchemeHandler : public QObject {
    Q_OBJECT
  public:
    explicit SchemeHandler(const char* scheme) : scheme_(scheme) {
        QDesktopServices::setUrlHandler(scheme_, this, "open");
    }
    ~SchemeHandler() override { QDesktopServices::unsetUrlHandler(scheme_); }
    std::vector<std::string> opened;
  public Q_SLOTS:
    void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }

  private:
    QString scheme_;
};

class WebEngineInAppBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        uiweb::installWebEngine({"127.0.0.1", &cookies});
        uiweb::setRequestObserver(
            [this](ui::WebContentKind, const std::string& url, bool) { fetched.push_back(url); });
        ui::Application::sharedApplication().setUrlOpener(opener);
        ZPWebViewManager::setComposer([this](const MailtoLink& link) { composed.push_back(link); });
        driver.setFinishesAnimationsAtOnce(true);
        window = std::make_shared<ui::Window>(ui::Rect{{0, 0}, {320, 480}});
        window->setBackgroundColor(ui::Color::white());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        host = std::make_unique<uiquick::QuickWindowHost>(window, 1);
        host->quickWindow().show();
        driver.drain();
    }
    void TearDown() override {
        ui::discardAlertsAndActionSheets();
        if (root->presentedViewController()) root->dismissViewControllerAnimated(false);
        driver.drain();
        viewer.reset();
        window->setHidden(true);
        host.reset();
        window.reset();
        ZPWebViewManager::setComposer({});
        ui::Application::sharedApplication().setUrlOpener(nullptr);
        uiweb::setRequestObserver(nullptr);
        uiweb::uninstallWebEngine();
    }

    // The viewer on `path` of the maker's site, once its page shows `id`.
    bool open(const std::string& path, const std::string& id) {
        viewer = InAppWebViewController::create(site.url(path), std::string("Help"), "Not opened.");
        if (!root->presentViewController(viewer, false)) return false;
        driver.advance(1);
        return waitFor([&] { return evaluate("document.getElementById('" + id + "') ? 'y' : 'n'") == "y"; });
    }
    bool waitFor(const std::function<bool()>& done) {
        return uiweb::test::waitForModel(driver, *window, done, 30);
    }
    std::optional<std::string> evaluate(const std::string& script) {
        return uiweb::test::evaluate(*viewer->webView(), script);
    }
    // A finger on the page's element, as the reader's, once the page has
    // been drawn (the engine drops input before its first paint).
    void tap(const std::string& id) {
        ASSERT_TRUE(waitFor([&] {
            return evaluate("String(performance.getEntriesByType('paint').length)").value_or("0") != "0";
        }));
        const auto centre = evaluate("var r = document.getElementById('" + id +
                                     "').getBoundingClientRect();"
                                     "(r.left + r.width / 2) + ' ' + (r.top + r.height / 2)");
        ASSERT_TRUE(centre) << id;
        double x = 0, y = 0;
        ASSERT_EQ(std::sscanf(centre->c_str(), "%lf %lf", &x, &y), 2) << *centre;
        ui::WebPageView& page = viewer->webView()->pageView();
        driver.tap(*window, page.convertPointToView({x, y}, window.get()));
        driver.drain();
    }
    // Another site: the same machine under another name, which nothing is
    // ever let to reach.
    std::string elsewhere(const std::string& path) const {
        const std::string base = site.url("");
        return "https://localhost:" + base.substr(base.rfind(':') + 1) + path;
    }

    test::TempHome home;
    uiweb::test::RecordingServer site;
    net::CookieStorage cookies;
    std::shared_ptr<ui::RecordingUrlOpener> opener = std::make_shared<ui::RecordingUrlOpener>();
    std::vector<MailtoLink> composed;
    std::vector<std::string> fetched;  // what the engine asked for, on the main thread
    ui::TestDriver driver;
    ui::WindowPtr window;
    ui::ViewControllerPtr root = std::make_shared<ui::ViewController>();
    std::unique_ptr<uiquick::QuickWindowHost> host;
    std::shared_ptr<InAppWebViewController> viewer;
};

TEST_F(WebEngineInAppBrowserTest, APagesScriptOpensNothingAndOnlyTheReadersTapLeavesThePage) {
    SchemeHandler desktopMail("mailto");
    SchemeHandler desktopPhone("tel");
    SchemeHandler desktopWeb("https");
    const std::string away = elsewhere("/away");
    site.pages["/pushy"] =
        "<html><body><p><a id='away' href='" + away +
        "'>Away</a></p>"
        "<p><button id='later' style='width:200px;height:40px' onclick=\"setTimeout(function () {"
        " location = 'mailto:later@pellam.test'; setTimeout(function () { document.title = 'went again'; },"
        " 300); }, 300)\">Later</button></p>"
        "<script>window.onload = function () { setTimeout(function () {"
        " location = 'mailto:alone@pellam.test'; location = 'tel:+15555550100';"
        " location = '" +
        away +
        "?once'; var n = 0; var loop = setInterval(function () {"
        " location = '" +
        away +
        "?' + n; if (++n === 20) { clearInterval(loop);"
        " setTimeout(function () { document.title = 'went'; }, 300); } }, 20); }, 200); };</script>"
        "</body></html>";
    ASSERT_TRUE(open("/pushy", "later"));

    // The page alone, after its load: mail, telephone, a page elsewhere,
    // and a loop of them.
    ASSERT_TRUE(waitFor([&] { return evaluate("document.title") == "went"; }));
    ASSERT_TRUE(evaluate("'settled'"));
    driver.drain();
    EXPECT_TRUE(composed.empty());
    EXPECT_TRUE(opener->opened.empty());
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(evaluate("location.pathname"), "/pushy");

    // After a tap on the page's button, its script's mail link asks; Return
    // answers Cancel.
    tap("later");
    ASSERT_TRUE(waitFor([&] { return ui::AlertView::visibleAlert() != nullptr; })) << "no question";
    auto question = ui::AlertView::visibleAlert();
    EXPECT_EQ(question, viewer->linkQuestion());
    EXPECT_EQ(question->title(), "Open this mail link?");
    EXPECT_EQ(question->message(), "later@pellam.test");
    EXPECT_TRUE(driver.key(ui::KeyPress::Key::Return));
    driver.advance(1);
    EXPECT_FALSE(question->isVisible());
    ASSERT_TRUE(waitFor([&] { return evaluate("document.title") == "went again"; }));
    EXPECT_TRUE(composed.empty()) << "composed without the reader's yes";

    // The reader's own tap on a link elsewhere: the desktop's browser.
    tap("away");
    ASSERT_TRUE(waitFor([&] { return !opener->opened.empty(); }));
    EXPECT_EQ(opener->opened, std::vector<std::string>{away});
    EXPECT_EQ(evaluate("location.pathname"), "/pushy");

    EXPECT_TRUE(desktopMail.opened.empty());
    EXPECT_TRUE(desktopPhone.opened.empty());
    EXPECT_TRUE(desktopWeb.opened.empty());
    for (const std::string& url : fetched)
        EXPECT_EQ(url.rfind("https://localhost", 0), std::string::npos) << url;
}

}  // namespace
}  // namespace pellam::messageview

#include "InAppBrowserWebEngineTests.moc"
