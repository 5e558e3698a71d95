// The captcha screen on the recording web engine: which request it loads,
// when the unlock counts as done, the cookies it starts without, and what a
// failed load offers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MakerPageTestSupport.h"
#include "app/Common/ZPNavigationBarDecorator.h"
#include "app/Login/ZPMakerPages.h"
#include "app/Login/ZPWebCaptchaViewController.h"
#include "platform/net/CookieStorage.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/RecordingWebEngine.h"

namespace pellam::app {
namespace {

using test::MakerPageScreenTest;
using Heard = std::vector<std::string>;

// Success and closing hang on these answers: a text-prefix match would take
// every "false" row below whose address begins with the page's.
TEST(ZPURLIsOnPage, OnlyTheSameSchemeHostPortAndPathCount) {
    struct Case {
        const char* url;
        const char* page;
        bool on;
    };
    const Case cases[] = {
        {"https://m.maker.test/", "https://m.maker.test/", true},
        {"https://m.maker.test", "https://m.maker.test/", true},
        {"https://m.maker.test/?unlocked=1", "https://m.maker.test/", true},
        {"https://m.maker.test/mail/inbox#top", "https://m.maker.test/", true},
        {"https://M.Maker.TEST/", "https://m.maker.test/", true},
        {"https://m.maker.test:443/", "https://m.maker.test/", true},
        // A look-alike host that begins with the page's address.
        {"https://m.maker.test.evil.net/", "https://m.maker.test", false},
        {"https://m.maker.test.evil.net/", "https://m.maker.test/", false},
        {"https://m.maker.test:8443/", "https://m.maker.test", false},
        {"https://m.maker.test@evil.net/", "https://m.maker.test", false},
        {"http://m.maker.test/", "https://m.maker.test/", false},
        {"https://evil.net/?next=https://m.maker.test/", "https://m.maker.test/", false},
        {"https://xm.maker.test/", "https://m.maker.test/", false},
        {"https://www.maker.test/home", "https://www.maker.test/home", true},
        {"https://www.maker.test/home/done?x=1", "https://www.maker.test/home", true},
        {"https://www.maker.test/homestead", "https://www.maker.test/home", false},
        {"https://www.maker.test/other", "https://www.maker.test/home", false},
        {"not a url", "https://m.maker.test/", false},
        {"", "https://m.maker.test/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ZPURLIsOnPage(c.url, c.page), c.on) << c.url << " on " << c.page;
}

class CaptchaScreenTest : public MakerPageScreenTest {
  protected:
    ui::RecordingWebEngine& engine(ZPWebCaptchaViewController& captcha) {
        return ui::RecordingWebEngine::of(*captcha.captchaWebView());
    }
    void TearDown() override {
        for (const auto& cookie : added) net::CookieStorage::sharedStorage().deleteCookie(cookie);
        MakerPageScreenTest::TearDown();
    }
    net::Cookie addCookie(const std::string& name, const std::string& domain) {
        net::Cookie cookie;
        cookie.name = name;
        cookie.value = "v";
        cookie.domain = domain;
        net::CookieStorage::sharedStorage().setCookie(cookie);
        added.push_back(cookie);
        return cookie;
    }
    static bool stored(const std::string& name) {
        for (const auto& c : net::CookieStorage::sharedStorage().cookies())
            if (c.name == name) return true;
        return false;
    }
    std::vector<net::Cookie> added;
};

// Every load fetches the page afresh: a cached page can hold a challenge
// the service no longer takes.
TEST_F(CaptchaScreenTest, LoadsTheUnlockPageIgnoringTheCacheWhenItAppears) {
    auto captcha = presentCaptcha();
    EXPECT_EQ(captcha->title(), "Unlock Account");
    ASSERT_NE(captcha->navigationItem().leftBarButtonItem(), nullptr);
    auto& page = engine(*captcha);
    ASSERT_EQ(page.loads.size(), 1U);
    const ui::URLRequest& request = page.loads[0].request;
    EXPECT_EQ(request.url, "https://login.maker.test/unlock?intl=us&iosapp=1");
    EXPECT_EQ(request.cachePolicy, ui::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    EXPECT_EQ(request.timeoutInterval, 30);
    EXPECT_TRUE(captcha->loadingActivityIndicator()->isAnimating());
    page.finishLoad();
    EXPECT_FALSE(captcha->loadingActivityIndicator()->isAnimating());
    EXPECT_TRUE(captchaDelegate->heard.empty());
}

// The solved page heads for the portal: refused, the delegate told once,
// and nothing the page does afterwards reaches anyone.
TEST_F(CaptchaScreenTest, ThePortalPageIsSuccessToldOnceAndNeverLoaded) {
    auto captcha = presentCaptcha();
    auto& page = engine(*captcha);
    page.finishLoad();
    const int stopsBefore = page.stops;

    EXPECT_FALSE(page.navigate("https://m.maker.test/?unlocked=1", ui::WebViewNavigationType::Other));
    EXPECT_EQ(captchaDelegate->heard, Heard{"succeed"});
    EXPECT_EQ(page.loads.size(), 1U);
    EXPECT_GT(page.stops, stopsBefore);
    EXPECT_EQ(captcha->captchaWebView()->delegate(), nullptr);

    page.navigate("https://m.maker.test/again", ui::WebViewNavigationType::Other);
    page.failLoad({ui::kURLErrorDomain, ui::kURLErrorTimedOut, "timed out"});
    driver.advance(1);
    EXPECT_EQ(captchaDelegate->heard, Heard{"succeed"});
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
    // The sign-in screen dismisses it; it does not go by itself.
    EXPECT_EQ(root->presentedViewController(), captcha->navigationController());
}

// Addresses that only look like the portal page load as any other page.
TEST_F(CaptchaScreenTest, ALookAlikeOfThePortalPageIsNotSuccess) {
    const char* lookAlikes[] = {
        "https://m.maker.test.evil.net/",
        "http://m.maker.test/",
        "https://m.maker.test@evil.net/",
        "https://login.maker.test/m.maker.test/",
    };
    auto captcha = presentCaptcha();
    auto& page = engine(*captcha);
    for (const char* url : lookAlikes) {
        EXPECT_TRUE(page.navigate(url, ui::WebViewNavigationType::LinkClicked)) << url;
        EXPECT_TRUE(captchaDelegate->heard.empty()) << url;
        EXPECT_NE(captcha->captchaWebView()->delegate(), nullptr) << url;
    }
}

// The cancel button sits on the bar's left edge tile as every screen's does.
TEST_F(CaptchaScreenTest, TheTiledCancelButtonTellsTheDelegateAndLeavesTheScreenUp) {
    auto captcha = presentCaptcha();
    auto button = captcha->navigationItem().leftBarButtonItem()->customView();
    ASSERT_NE(button, nullptr);
    auto* tiled = dynamic_cast<ui::Button*>(button.get());
    ASSERT_NE(tiled, nullptr);
    for (unsigned state : {ui::ControlStateNormal, ui::ControlStateHighlighted})
        EXPECT_EQ(tiled->backgroundImageForState(state),
                  ZPNavigationBarDecorator::sharedInstance().leftTile())
            << "state " << state;
    ASSERT_NE(driver.tap(*button), nullptr);
    driver.advance(1);
    EXPECT_EQ(captchaDelegate->heard, Heard{"cancel"});
    EXPECT_EQ(root->presentedViewController(), captcha->navigationController());
}

// A failed load asks: OK tries again (without the maker's cookies again),
// Cancel gives up through the delegate.
TEST_F(CaptchaScreenTest, AFailedLoadOffersToTryAgainOrToCancel) {
    auto captcha = presentCaptcha();
    auto& page = engine(*captcha);
    page.failLoad({ui::kURLErrorDomain, ui::kURLErrorTimedOut, "timed out"});
    EXPECT_FALSE(captcha->loadingActivityIndicator()->isAnimating());
    driver.advance(1);
    auto alert = ui::AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "");
    EXPECT_EQ(alert->message(), "The page could not be loaded.");
    EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "Cancel");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "OK");

    addCookie("session", ".maker.test");
    ASSERT_TRUE(tapAlertButton(1));
    EXPECT_FALSE(stored("session"));
    ASSERT_EQ(page.loads.size(), 2U);
    EXPECT_EQ(page.loads[1].request.url, page.loads[0].request.url);
    EXPECT_EQ(page.loads[1].request.cachePolicy, ui::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    EXPECT_TRUE(captchaDelegate->heard.empty());

    page.failLoad({ui::kURLErrorDomain, ui::kURLErrorTimedOut, "timed out"});
    ASSERT_TRUE(tapAlertButton(alert->cancelButtonIndex()));
    EXPECT_EQ(captchaDelegate->heard, Heard{"cancel"});
    EXPECT_EQ(page.loads.size(), 2U);
}

// The unlock page starts without the maker's cookies, whatever their
// letter case; other sites keep theirs.
TEST_F(CaptchaScreenTest, OnlyCookiesOfTheMakersDomainAreCleared) {
    struct Case {
        const char* name;
        const char* domain;
        bool cleared;
    };
    const Case cases[] = {
        {"dotted", ".maker.test", true},
        {"host", "login.maker.test", true},
        {"upper", ".MAKER.TEST", true},
        {"mixed", "Login.Maker.Test", true},
        {"apex", "maker.test", false},
        {"suffix", ".evilmaker.test", false},
        {"lookalike", "maker.test.evil.net", false},
        {"other", ".other.example", false},
    };
    for (const Case& c : cases) addCookie(c.name, c.domain);
    presentCaptcha();
    for (const Case& c : cases) EXPECT_EQ(stored(c.name), !c.cleared) << c.domain;
}

}  // namespace
}  // namespace pellam::app
