// The forgot-password screen on the recording web engine: it closes when
// the page heads for the maker's home page, and leaves every other request
// to the in-app web viewer's routing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MakerPageTestSupport.h"
#include "MessageView/ZPWebViewManager.h"
#include "app/Login/ZPForgotPasswordViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/RecordingWebEngine.h"

namespace pellam::app {
namespace {

class ForgotPasswordScreenTest : public test::MakerPageScreenTest {
  protected:
    std::shared_ptr<ZPForgotPasswordViewController> presentForgotPassword() {
        auto screen = ZPForgotPasswordViewController::create(
            pages.forgotPasswordURL, "Forgot Password", "The password recovery page could not be opened.");
        present(screen, false);
        return screen;
    }
    static ui::RecordingWebEngine& engine(ZPForgotPasswordViewController& screen) {
        return ui::RecordingWebEngine::of(*screen.webView());
    }
};

TEST_F(ForgotPasswordScreenTest, ShowsTheRecoveryPageUnderItsTitle) {
    auto screen = presentForgotPassword();
    auto& page = engine(*screen);
    ASSERT_EQ(page.loads.size(), 1U);
    EXPECT_EQ(page.loads[0].request.url, "https://login.maker.test/forgot?intl=us");
    EXPECT_EQ(screen->titleLabel()->text(), "Forgot Password");
}

// The page is done when it heads for the home page: the screen goes and
// the home page is never loaded.
TEST_F(ForgotPasswordScreenTest, TheHomePageClosesTheScreenWithoutLoadingIt) {
    auto screen = presentForgotPassword();
    auto& page = engine(*screen);
    page.finishLoad();
    EXPECT_FALSE(page.navigate("https://www.maker.test/?sent=1", ui::WebViewNavigationType::Other));
    driver.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(screen->webView()->delegate(), nullptr);
    EXPECT_EQ(page.loads.size(), 1U);
    EXPECT_TRUE(opener->opened.empty());
}

// Everything else goes as the viewer routes it: the page's own form and
// navigations load in place, a web link the user taps leaves for the
// browser (the home page's look-alikes among them), a mail link goes
// nowhere without a composer, and other schemes load in place.
TEST_F(ForgotPasswordScreenTest, OtherRequestsAreRoutedAsTheViewerRoutesThem) {
    struct Case {
        const char* url;
        ui::WebViewNavigationType type;
        bool loads;
        bool opened;
    };
    using Type = ui::WebViewNavigationType;
    const Case cases[] = {
        {"https://login.maker.test/forgot", Type::FormSubmitted, true, false},
        {"https://login.maker.test/sent", Type::Other, true, false},
        {"https://help.maker.test/password", Type::LinkClicked, false, true},
        {"http://help.maker.test/password", Type::LinkClicked, false, true},
        {"https://www.maker.test.evil.net/", Type::LinkClicked, false, true},
        {"http://www.maker.test/", Type::LinkClicked, false, true},
        {"https://www.maker.test.evil.net/", Type::Other, true, false},
        {"mailto:help@maker.test", Type::LinkClicked, false, false},
        {"tel:+15551234", Type::LinkClicked, true, false},
    };
    auto screen = presentForgotPassword();
    auto& page = engine(*screen);
    for (const Case& c : cases) {
        opener->opened.clear();
        EXPECT_EQ(page.navigate(c.url, c.type), c.loads) << c.url;
        EXPECT_EQ(!opener->opened.empty(), c.opened) << c.url;
        if (c.opened && !opener->opened.empty()) {
            EXPECT_EQ(opener->opened.back(), c.url);
        }
        EXPECT_EQ(root->presentedViewController(), screen.get()) << c.url;
    }
}

TEST_F(ForgotPasswordScreenTest, AMailLinkGoesToTheComposerWhenThereIsOne) {
    std::vector<messageview::MailtoLink> composed;
    messageview::ZPWebViewManager::setComposer(
        [&](const messageview::MailtoLink& link) { composed.push_back(link); });
    auto screen = presentForgotPassword();
    EXPECT_FALSE(engine(*screen).navigate("mailto:help@maker.test?subject=Re:%20locked",
                                          ui::WebViewNavigationType::LinkClicked));
    messageview::ZPWebViewManager::setComposer(nullptr);
    ASSERT_EQ(composed.size(), 1U);
    EXPECT_EQ(composed[0].to, std::vector<std::string>{"help@maker.test"});
    EXPECT_EQ(composed[0].subject, "Re: locked");
}

TEST_F(ForgotPasswordScreenTest, AFailedLoadShowsTheMessageGivenAtCreationAndClosesWithIt) {
    auto screen = presentForgotPassword();
    engine(*screen).failLoad({ui::kURLErrorDomain, ui::kURLErrorTimedOut, "timed out"});
    driver.advance(1);
    auto alert = ui::AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "The password recovery page could not be opened.");
    ASSERT_TRUE(tapAlertButton(alert->cancelButtonIndex()));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

}  // namespace
}  // namespace pellam::app
