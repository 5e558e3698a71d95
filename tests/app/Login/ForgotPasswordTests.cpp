// The forgot-password screen on the recording web engine: it closes when
// the page heads for the maker's home page, and leaves every other request
// to the in-app web viewer's routing, which asks the page whether the
// reader tapped a link before it acts on one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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
// navigations load in place, as does a link to the site it came from; a
// web link elsewhere the reader tapped leaves for the browser (the home
// page's look-alikes among them) and one the page's script followed goes
// nowhere, nor does any other scheme.
TEST_F(ForgotPasswordScreenTest, OtherRequestsAreRoutedAsTheViewerRoutesThem) {
    using Type = ui::WebViewNavigationType;
    using Cause = ui::NavigationCause;
    struct Case {
        const char* url;
        Type type;
        Cause cause;
        bool loads;
        bool opened;
    };
    const Case cases[] = {
        {"https://login.maker.test/forgot", Type::FormSubmitted, Cause::PageAlone, true, false},
        {"https://login.maker.test/sent", Type::Other, Cause::PageAlone, true, false},
        {"https://login.maker.test/help", Type::LinkClicked, Cause::PageAlone, true, false},
        {"https://help.other.test/password", Type::LinkClicked, Cause::ReaderTap, false, true},
        {"http://help.other.test/password", Type::LinkClicked, Cause::ReaderTap, false, true},
        {"https://login.maker.test.evil.net/", Type::LinkClicked, Cause::ReaderTap, false, true},
        {"http://www.maker.test/", Type::LinkClicked, Cause::ReaderTap, false, true},
        {"https://login.maker.test.evil.net/", Type::Other, Cause::PageAlone, true, false},
        // The engine calls a script's navigation a link's.
        {"https://help.other.test/password", Type::LinkClicked, Cause::PageAlone, false, false},
        {"https://help.other.test/password", Type::LinkClicked, Cause::Unknown, false, false},
        {"mailto:help@maker.test", Type::LinkClicked, Cause::ReaderTap, false, false},
        {"tel:+15551234", Type::LinkClicked, Cause::ReaderTap, false, false},
        {"tel:+15551234", Type::Other, Cause::PageAlone, false, false},
    };
    auto screen = presentForgotPassword();
    auto& page = engine(*screen);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        opener->opened.clear();
        page.navigationCause = c.cause;
        EXPECT_EQ(page.navigate(c.url, c.type), c.loads);
        driver.drain();
        EXPECT_EQ(!opener->opened.empty(), c.opened);
        if (c.opened && !opener->opened.empty()) {
            EXPECT_EQ(opener->opened.back(), c.url);
        }
        EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
        EXPECT_EQ(root->presentedViewController(), screen.get());
    }
}

TEST_F(ForgotPasswordScreenTest, ATappedMailLinkGoesToTheComposerWhenThereIsOne) {
    std::vector<messageview::MailtoLink> composed;
    messageview::ZPWebViewManager::setComposer(
        [&](const messageview::MailtoLink& link) { composed.push_back(link); });
    auto screen = presentForgotPassword();
    EXPECT_FALSE(engine(*screen).navigate("mailto:help@maker.test?subject=Re:%20locked",
                                          ui::WebViewNavigationType::LinkClicked));
    driver.drain();
    messageview::ZPWebViewManager::setComposer(nullptr);
    ASSERT_EQ(composed.size(), 1U);
    EXPECT_EQ(composed[0].to, std::vector<std::string>{"help@maker.test"});
    EXPECT_EQ(composed[0].subject, "Re: locked");
}

// A mail link the page may have followed by itself, with a gesture of the
// reader's still under way, asks first (Return cancels), once a page; the
// page alone gets no question.
TEST_F(ForgotPasswordScreenTest, AMailLinkThePageMayHaveFollowedAsksFirstOnceAPage) {
    std::vector<messageview::MailtoLink> composed;
    messageview::ZPWebViewManager::setComposer(
        [&](const messageview::MailtoLink& link) { composed.push_back(link); });
    auto screen = presentForgotPassword();
    auto& page = engine(*screen);
    page.finishLoad();
    page.navigationCause = ui::NavigationCause::PageAlone;
    EXPECT_FALSE(page.navigate("mailto:alone@maker.test", ui::WebViewNavigationType::LinkClicked));
    driver.drain();
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);

    page.navigationCause = ui::NavigationCause::Unknown;
    EXPECT_FALSE(page.navigate("mailto:first@maker.test", ui::WebViewNavigationType::LinkClicked));
    driver.drain();
    auto question = ui::AlertView::visibleAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question, screen->linkQuestion());
    EXPECT_EQ(question->title(), "Open this mail link?");
    EXPECT_EQ(question->message(), "first@maker.test");
    EXPECT_EQ(question->defaultButtonIndex(), question->cancelButtonIndex());
    // A second on the same page while the first waits: no second question.
    EXPECT_FALSE(page.navigate("mailto:second@maker.test", ui::WebViewNavigationType::LinkClicked));
    driver.drain();
    EXPECT_EQ(screen->linkQuestion(), question);
    EXPECT_TRUE(composed.empty());
    ASSERT_TRUE(tapAlertButton(question->firstOtherButtonIndex()));
    driver.drain();
    messageview::ZPWebViewManager::setComposer(nullptr);
    ASSERT_EQ(composed.size(), 1U);
    EXPECT_EQ(composed[0].to, std::vector<std::string>{"first@maker.test"});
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
