// The captcha and forgot-password screens in a real web engine against the
// test service's maker pages: the pages are solved as a user would, the
// service redirects to the portal or home page, and the screens must catch
// that navigation before anything is fetched from there.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MakerPageTestSupport.h"
#include "TestService.h"
#include "app/Login/ZPForgotPasswordViewController.h"
#include "platform/net/CookieStorage.h"
#include "platform/uiweb/WebEngine.h"
#include "platform/uiweb/WebTestSupport.h"

namespace pellam::app {
namespace {

class WebEngineMakerPagesTest : public test::MakerPageScreenTest {
  protected:
    WebEngineMakerPagesTest() : MakerPageScreenTest(false) {}

    void SetUp() override {
        ASSERT_TRUE(nowhere.listening());
        // The pages end where nothing answers, on this machine: were the
        // screens to let the load go, it would hang there, seen by the
        // request observer, and reach no other address.
        testservice::Options options;
        // The demo mailbox: its account signs in by an alias too.
        options.fixture = PELLAM_TEST_SERVICE_FIXTURES "/demo.json";
        options.mobilePortalUrl = "https://127.0.0.1:" + nowherePort() + "/portal";
        options.homePageUrl = "https://127.0.0.1:" + nowherePort() + "/home";
        service = std::make_unique<testservice::TestService>(options);
        service->start();
        const auto& config = service->clientConfiguration();
        pages.captchaURL = config.captchaUrl;
        pages.forgotPasswordURL = config.forgotPasswordUrl;
        pages.mobilePortalURL = config.mobilePortalUrl;
        pages.homePageURL = config.homePageUrl;
        pages.cookieDomain = "127.0.0.1";
        uiweb::installWebEngine({"127.0.0.1", &net::CookieStorage::sharedStorage()});
        uiweb::setRequestObserver([this](ui::WebContentKind, const std::string& url, bool) {
            std::lock_guard lock(mutex);
            fetched.push_back(url);
        });
        MakerPageScreenTest::SetUp();
    }
    void TearDown() override {
        MakerPageScreenTest::TearDown();
        uiweb::setRequestObserver(nullptr);
        uiweb::uninstallWebEngine();
        service->stop();
    }
    std::string nowherePort() const {
        const std::string url = nowhere.url("/");
        return url.substr(url.rfind(':') + 1, url.size() - url.rfind(':') - 2);
    }
    // Runs the Qt loop and the view model until `done`, or the limit.
    bool waitFor(const std::function<bool()>& done) {
        return uiweb::test::waitFor([&] {
            driver.drain();
            return done();
        });
    }
    // Runs a script in the page once the element is there.
    bool runOnceShown(ui::WebView& view, const std::string& element, const std::string& script) {
        const std::string probe = "document.getElementById('" + element + "') ? 'yes' : 'no'";
        if (!waitFor([&] { return uiweb::test::evaluate(view, probe) == "yes"; })) return false;
        return uiweb::test::evaluate(view, script).has_value();
    }
    // What the engine fetched and the service served, for failure messages.
    std::string traffic() {
        std::string text = "fetched:";
        {
            std::lock_guard lock(mutex);
            for (const auto& url : fetched) text += " " + url;
        }
        text += "; served:";
        for (const auto& r : service->requests()) text += " " + r.name + " " + std::to_string(r.form.size());
        return text;
    }
    bool fetchedAnythingFrom(const std::string& prefix) {
        std::lock_guard lock(mutex);
        for (const auto& url : fetched)
            if (url.rfind(prefix, 0) == 0) return true;
        return false;
    }

    uiweb::test::SilentServer nowhere;
    std::unique_ptr<testservice::TestService> service;
    std::mutex mutex;
    std::vector<std::string> fetched;  // guarded by mutex
};

// A locked account's unlock page solved in the engine: the service lifts the
// lock and redirects to the portal page, which the screen refuses, telling
// its delegate once.
TEST_F(WebEngineMakerPagesTest, ASolvedUnlockPageIsSuccessAndThePortalIsNeverFetched) {
    service->lockAccount("alex@pellam.test", 1214);
    auto captcha = presentCaptcha();
    ASSERT_TRUE(runOnceShown(*captcha->captchaWebView(), "challenge",
                             "document.getElementById('login').value = 'alex.doe@pellam.test';"
                             "document.getElementById('answer').value ="
                             "  document.getElementById('challenge').textContent;"
                             "document.getElementById('unlock').submit(); 'sent'"));
    ASSERT_TRUE(waitFor([&] { return !captchaDelegate->heard.empty(); })) << traffic();
    EXPECT_EQ(captchaDelegate->heard, std::vector<std::string>{"succeed"});
    EXPECT_FALSE(service->isLocked("alex@pellam.test"));
    EXPECT_EQ(service->requests("unlock").front().target, "/unlock?intl=us&iosapp=1");
    EXPECT_FALSE(fetchedAnythingFrom(pages.mobilePortalURL));
}

// The recovery page: its help link, a page of the same site, loads in
// place, though the page's own script followed it, and nothing leaves for
// the browser; back on the form, the sent form redirects to the home page,
// which closes the screen unfetched (the screen still listens after the
// loads it cut short).
TEST_F(WebEngineMakerPagesTest, TheRecoveryPageRoutesItsLinksAndClosesOnTheHomePage) {
    auto screen = ZPForgotPasswordViewController::create(pages.forgotPasswordURL, "Forgot Password",
                                                         "The password recovery page could not be opened.");
    present(screen, false);
    ui::WebView& view = *screen->webView();
    ASSERT_TRUE(runOnceShown(view, "help", "document.getElementById('help').click(); 'clicked'"));
    ASSERT_TRUE(waitFor([&] { return uiweb::test::evaluate(view, "location.pathname") == "/help"; }))
        << traffic();
    EXPECT_EQ(service->requestCount("help"), 1U);
    EXPECT_TRUE(opener->opened.empty());

    view.loadRequest({pages.forgotPasswordURL});
    ASSERT_TRUE(runOnceShown(view, "login",
                             "document.getElementById('login').value = 'alex.doe@pellam.test';"
                             "document.getElementById('forgot').submit(); 'sent'"));
    ASSERT_TRUE(waitFor([&] { return root->presentedViewController() == nullptr; })) << traffic();
    EXPECT_EQ(service->recoveryMails(), std::vector<std::string>{"alex@pellam.test"});
    EXPECT_FALSE(fetchedAnythingFrom(pages.homePageURL));
    EXPECT_TRUE(opener->opened.empty());
}

}  // namespace
}  // namespace pellam::app
