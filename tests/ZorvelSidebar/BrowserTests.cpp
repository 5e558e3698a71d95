// The in-sidebar browser on the recording web engine: what it lets load,
// its buttons, the activity it reports and its 3 s check on the virtual
// clock, a failed load, the share sheet, and the facade opening addresses in
// it.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DrawerViewsTestSupport.h"
#include "ZorvelSidebar/ZorvelWebViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/PlatformServices.h"
#include "platform/ui/RecordingWebEngine.h"
#include "support/LogCapture.h"

namespace pellam::sidebar::test {
namespace {

using ui::RecordingWebEngine;
using ui::WebViewNavigationType;
using Nav = WebViewNavigationType;

const std::string kPage = "https://finance.example.test/quotes";
const std::string kOther = "http://news.example.test/a";

class BrowserTest : public DrawerViewsTest {
  public:
    BrowserTest() {
        RecordingWebEngine::install();
        ui::Application::sharedApplication().setUrlOpener(opener);
    }
    ~BrowserTest() override {
        ui::MailComposer::setRoute(nullptr);
        ui::TweetComposer::setRoute(nullptr);
        ui::WebView::setEngineFactory({});
    }

    ZorvelSidebar& facade() { return ZorvelSidebar::sharedManager(); }
    // A browser opened through the facade on `url`.
    std::shared_ptr<ZorvelWebViewController> open(const std::string& url = kPage) {
        facade().loadURLInSidebar(url, false);
        driver.drain();
        auto browser = std::dynamic_pointer_cast<ZorvelWebViewController>(
            facade().slidingViewController()->topViewController());
        EXPECT_NE(browser, nullptr);
        return browser;
    }
    static RecordingWebEngine& engine(const ZorvelWebViewController& b) {
        return RecordingWebEngine::of(*b.sidebarWebView());
    }
    // The host's activity counter, as the mail app keeps it.
    void countActivity() {
        facade().setNetworkActivityHook([this](bool started) { activity += started ? 1 : -1; });
    }
    // A compose screen that keeps what it was given.
    void recordDrafts() {
        ui::MailComposer::setRoute(
            [this](const ui::MailComposer::Draft& d, ui::MailComposer::Completion) { drafts.push_back(d); });
    }

    int activity = 0;
    std::vector<ui::MailComposer::Draft> drafts;
    std::shared_ptr<ui::RecordingUrlOpener> opener = std::make_shared<ui::RecordingUrlOpener>();
};

// Every load goes through the page policy, whichever frame and whatever
// started it; the first address too.
TEST_F(BrowserTest, OnlyWebPagesLoadInAnyFrame) {
    struct Case {
        std::string url;
        Nav type;
        bool mainFrame;
        bool loads;
    };
    const Case cases[] = {
        {"http://example.test/", Nav::LinkClicked, true, true},
        {"HTTPS://example.test/x", Nav::FormSubmitted, true, true},
        {"https://ads.example.test/frame", Nav::Other, false, true},
        {"file:///etc/passwd", Nav::LinkClicked, true, false},
        {"file:///etc/passwd", Nav::Other, false, false},
        {"data:text/html,<script>alert(1)</script>", Nav::Other, false, false},
        {"data:text/html,hi", Nav::LinkClicked, true, false},
        {"javascript:alert(document.cookie)", Nav::LinkClicked, true, false},
        {"javascript:void(0)", Nav::Other, false, false},
        {"itms-services://?action=download-manifest&url=https://x.test/m.plist", Nav::LinkClicked, true,
         false},
        {"zvmail://inbox", Nav::Other, true, false},
        {"zvfinance://quote", Nav::LinkClicked, false, false},
        {"mailto:a@example.test", Nav::LinkClicked, true, false},
        {"http://", Nav::LinkClicked, true, false},
        {"about:blank", Nav::Other, false, false},
    };
    auto browser = open();
    auto& fake = engine(*browser);
    fake.finishLoad();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + (c.mainFrame ? " main" : " frame"));
        EXPECT_EQ(fake.navigate(c.url, c.type, c.mainFrame), c.loads);
    }
    // Nothing refused reached the system.
    EXPECT_TRUE(opener->opened.empty());

    // The first address: a page loads, anything else never reaches the engine.
    for (const Case& c : cases) {
        SCOPED_TRACE("first " + c.url);
        auto first = open(c.url);
        EXPECT_EQ(engine(*first).loads.size(), c.loads ? 1u : 0u);
        EXPECT_EQ(first->loadURL(), c.url);
    }
}

TEST_F(BrowserTest, BackAndForwardFollowTheHistory) {
    auto browser = open();
    auto& fake = engine(*browser);
    fake.finishLoad();
    EXPECT_FALSE(browser->backButton()->isEnabled()) << "first page";
    EXPECT_FALSE(browser->forwardButton()->isEnabled());

    ASSERT_TRUE(fake.navigate(kOther, Nav::LinkClicked));
    fake.finishLoad();
    EXPECT_TRUE(browser->backButton()->isEnabled()) << "after a followed link";
    EXPECT_FALSE(browser->forwardButton()->isEnabled());

    browser->backButtonPressed();
    fake.finishLoad();
    EXPECT_FALSE(browser->backButton()->isEnabled()) << "after back";
    EXPECT_TRUE(browser->forwardButton()->isEnabled());
}

// Each load is reported to the host's counter, start then end; the browser
// never touches the application's indicator, which the mail engine may have
// on.
TEST_F(BrowserTest, ActivityGoesToTheHostsCounterAndTheCheckWaitsThreeSeconds) {
    countActivity();
    ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(true);
    activity = 1;  // a mail check running
    auto browser = open();
    auto& fake = engine(*browser);
    EXPECT_EQ(activity, 2) << "the page loading";

    fake.finishLoad();
    EXPECT_EQ(activity, 1) << "the mail check is still counted";
    EXPECT_TRUE(browser->isLoadingCheckPending());

    // A frame starting within the 3 s cancels the check and is counted.
    driver.advance(2.0);
    fake.navigate(kOther, Nav::LinkClicked);
    EXPECT_FALSE(browser->isLoadingCheckPending());
    EXPECT_EQ(activity, 2);
    driver.advance(5.0);
    EXPECT_EQ(activity, 2) << "still loading: nothing ends it";

    fake.finishLoad();
    EXPECT_EQ(activity, 1);
    driver.advance(2.9);
    EXPECT_TRUE(browser->isLoadingCheckPending());
    driver.advance(0.2);
    EXPECT_FALSE(browser->isLoadingCheckPending());
    EXPECT_EQ(activity, 1);
    EXPECT_TRUE(ui::Application::sharedApplication().isNetworkActivityIndicatorVisible());

    // A browser replaced while loading ends what it reported.
    fake.navigate(kPage, Nav::LinkClicked);
    EXPECT_EQ(activity, 2);
    browser.reset();
    open(kOther);
    EXPECT_EQ(activity, 2) << "the new page's load only";
}

// Only the page's own loads are activity: a frame, or a request for a new
// window, never ends as the page does, so one that comes after the page
// finished (and its check) would leave the host's indicator on for good.
// A tapped link to a new window loads here, in the history, and its load
// is the page's; a window nobody tapped for opens nowhere.
TEST_F(BrowserTest, FramesAndNewWindowsAreNoActivityAndATappedOneOpensHere) {
    countActivity();
    auto browser = open();
    auto& fake = engine(*browser);
    fake.finishLoad();
    driver.advance(4.0);
    ASSERT_EQ(activity, 0);

    EXPECT_TRUE(fake.navigate("https://ads.example.test/frame", Nav::Other, false));
    EXPECT_TRUE(fake.navigate("https://ads.example.test/next", Nav::LinkClicked, false));
    EXPECT_FALSE(fake.requestNewWindow("https://ads.example.test/pop", Nav::Other));
    EXPECT_FALSE(fake.requestNewWindow("https://finance.example.test/form", Nav::FormSubmitted));
    driver.drain();
    EXPECT_EQ(activity, 0);
    EXPECT_EQ(fake.loads.size(), 1u) << "nothing opened for them";

    EXPECT_FALSE(fake.requestNewWindow(kOther, Nav::LinkClicked)) << "nothing beside the page";
    driver.drain();
    ASSERT_EQ(fake.loads.size(), 2u);
    EXPECT_EQ(fake.loads.back().request.url, kOther);
    EXPECT_EQ(activity, 1);
    fake.finishLoad();
    EXPECT_EQ(activity, 0);
    EXPECT_TRUE(browser->backButton()->isEnabled());
}

// A link the reader taps to what is no web page is answered here: a mail
// link composes from its fields, anything else says in one line that it
// cannot be opened here. A page's own script going there gets neither.
TEST_F(BrowserTest, TappedLinksToNoPageComposeOrSaySo) {
    recordDrafts();
    auto browser = open();
    auto& fake = engine(*browser);
    fake.finishLoad();

    EXPECT_FALSE(
        fake.navigate("MAILTO:a@example.test,b@example.test?cc=c@example.test&bcc=d@example.test"
                      "&subject=Hi%20there&body=One%0D%0ATwo",
                      Nav::LinkClicked));
    driver.drain();
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].toRecipients, (std::vector<std::string>{"a@example.test", "b@example.test"}));
    EXPECT_EQ(drafts[0].ccRecipients, std::vector<std::string>{"c@example.test"});
    EXPECT_EQ(drafts[0].bccRecipients, std::vector<std::string>{"d@example.test"});
    EXPECT_EQ(drafts[0].subject, "Hi there");
    EXPECT_EQ(drafts[0].messageBody, "One\nTwo");
    EXPECT_FALSE(drafts[0].isHTML);
    EXPECT_EQ(browser->linkAlert(), nullptr);

    // A mail link to a new window composes as well.
    EXPECT_FALSE(fake.requestNewWindow("mailto:e@example.test", Nav::LinkClicked));
    driver.drain();
    ASSERT_EQ(drafts.size(), 2u);
    EXPECT_EQ(drafts[1].toRecipients, std::vector<std::string>{"e@example.test"});

    for (const char* url : {"tel:+15555550100", "zvmail://inbox", "sms:+15555550100"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(fake.navigate(url, Nav::LinkClicked));
        driver.drain();
        auto alert = ui::AlertView::visibleAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert, browser->linkAlert());
        EXPECT_EQ(alert->title(), "Can't open this link here.");
        EXPECT_EQ(alert->message(), "");
        EXPECT_EQ(alert->numberOfButtons(), 1);
        alert->dismissWithClickedButtonIndex(0, false);
        driver.drain();
    }

    // Not tapped: a script's or a frame's own way there.
    EXPECT_FALSE(fake.navigate("mailto:f@example.test", Nav::Other));
    EXPECT_FALSE(fake.navigate("tel:+15555550100", Nav::Other, false));
    EXPECT_FALSE(fake.requestNewWindow("mailto:g@example.test", Nav::Other));
    driver.drain();
    EXPECT_EQ(drafts.size(), 2u);
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
    EXPECT_TRUE(opener->opened.empty()) << "nothing reached the system";

    // Without a compose screen: the mail alert, as for sharing.
    ui::MailComposer::setRoute(nullptr);
    fake.navigate("mailto:a@example.test", Nav::LinkClicked);
    driver.drain();
    auto alert = ui::AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Can't Send Mail");
}

// The engine calls a script's navigation a link's: what the page says
// started it decides. The reader's tap on the link is answered; a mail link
// followed while a gesture of the reader's was under way, which may have
// been the page's script, asks first, once a page, and composes only when
// told to; anything else the reader did not tap gets no answer at all.
TEST_F(BrowserTest, OnlyTheReadersTapOnALinkIsAnsweredAndAMaybeAsksFirst) {
    using Cause = ui::NavigationCause;
    struct Case {
        const char* what;
        Cause cause;
        const char* url;
        std::size_t drafts;
        const char* alert;       // the alert that shows, if any
        bool newWindow = false;  // the link asks for a window of its own
    };
    const Case cases[] = {
        {"tapped mail link", Cause::ReaderTap, "mailto:a@example.test", 1, nullptr},
        {"tapped telephone number", Cause::ReaderTap, "tel:+15555550100", 0, "Can't open this link here."},
        {"mail link during a gesture", Cause::Unknown, "mailto:a@example.test,b@example.test", 0,
         "Open this mail link?"},
        {"telephone number during a gesture", Cause::Unknown, "tel:+15555550100", 0, nullptr},
        {"the page's mail link", Cause::PageAlone, "mailto:a@example.test", 0, nullptr},
        {"the page's telephone number", Cause::PageAlone, "tel:+15555550100", 0, nullptr},
        {"the page's file", Cause::PageAlone, "file:///etc/passwd", 0, nullptr},
        // A new window goes as a link there would: the engine says only
        // that a gesture of the reader's was under way.
        {"a new window's tapped mail link", Cause::ReaderTap, "mailto:a@example.test", 1, nullptr, true},
        {"a new window's mail link during a gesture", Cause::Unknown, "mailto:a@example.test", 0,
         "Open this mail link?", true},
        {"a new window's telephone number during a gesture", Cause::Unknown, "tel:+15555550100", 0, nullptr,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recordDrafts();
        drafts.clear();
        auto browser = open();
        auto& fake = engine(*browser);
        fake.finishLoad();
        fake.navigationCause = c.cause;
        EXPECT_FALSE(c.newWindow ? fake.requestNewWindow(c.url, Nav::LinkClicked)
                                 : fake.navigate(c.url, Nav::LinkClicked));
        driver.drain();
        EXPECT_EQ(fake.causesAsked, std::vector<std::string>{c.url});
        EXPECT_EQ(drafts.size(), c.drafts);
        auto alert = ui::AlertView::visibleAlert();
        ASSERT_EQ(alert != nullptr, c.alert != nullptr) << (alert ? alert->title() : "no alert");
        if (alert) {
            EXPECT_EQ(alert->title(), c.alert);
            if (alert == browser->linkQuestion())
                EXPECT_EQ(alert->defaultButtonIndex(), alert->cancelButtonIndex()) << "Return would open";
            ASSERT_TRUE(driver.tapAlertButton(alert->cancelButtonIndex()));
            driver.drain();
        }
        EXPECT_TRUE(opener->opened.empty());
    }
    EXPECT_TRUE(drafts.empty()) << "composed after the question's Cancel";

    // The question's Open composes; it is asked once a page.
    auto browser = open();
    auto& fake = engine(*browser);
    fake.finishLoad();
    fake.navigationCause = Cause::Unknown;
    fake.navigate("mailto:a@example.test,b@example.test?subject=Hi", Nav::LinkClicked);
    driver.drain();
    auto question = ui::AlertView::visibleAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question, browser->linkQuestion());
    EXPECT_EQ(question->message(), "a@example.test, b@example.test");
    ASSERT_TRUE(driver.tapAlertButton(question->firstOtherButtonIndex()));
    driver.drain();
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].subject, "Hi");
    fake.navigate("mailto:c@example.test", Nav::LinkClicked);
    driver.drain();
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr) << "asked again on the same page";
    // The next page may ask again.
    ASSERT_TRUE(fake.navigate(kOther, Nav::LinkClicked));
    fake.finishLoad();
    fake.navigate("mailto:c@example.test", Nav::LinkClicked);
    driver.drain();
    EXPECT_NE(ui::AlertView::visibleAlert(), nullptr) << "the next page";
}

TEST_F(BrowserTest, WithoutAHookTheBrowserSpinsItsOwnSpinner) {
    auto browser = open();
    EXPECT_TRUE(browser->activitySpinner()->isAnimating());
    engine(*browser).finishLoad();
    EXPECT_FALSE(browser->activitySpinner()->isAnimating());
    EXPECT_FALSE(ui::Application::sharedApplication().isNetworkActivityIndicatorVisible());
}

TEST_F(BrowserTest, AReplacedBrowserWithAPendingCheckIsLeftAlone) {
    countActivity();
    auto first = open();
    engine(*first).finishLoad();
    ASSERT_TRUE(first->isLoadingCheckPending());
    std::weak_ptr<ZorvelWebViewController> gone = first;
    first.reset();
    auto second = open(kOther);
    EXPECT_TRUE(gone.expired()) << "the pending check does not hold it";
    driver.advance(4.0);
    EXPECT_EQ(activity, 1) << "the second page loading";
    EXPECT_EQ(engine(*second).loads.size(), 1u);
}

// A browser whose views are unloaded while its page loads ends the
// activity it reported, and its pending check finds nothing to do.
TEST_F(BrowserTest, UnloadingTheViewsEndsTheActivity) {
    countActivity();
    auto browser = open();
    auto& fake = engine(*browser);
    ASSERT_EQ(activity, 1);
    fake.finishLoad();
    ASSERT_TRUE(browser->isLoadingCheckPending());
    ASSERT_TRUE(fake.navigate(kOther, Nav::LinkClicked));
    browser->viewDidUnload();
    EXPECT_EQ(activity, 0);
    EXPECT_FALSE(browser->sidebarWebView());
    EXPECT_FALSE(browser->isLoadingCheckPending());
    driver.advance(4.0);
    EXPECT_EQ(activity, 0);
}

// Opening a browser notes the memory before and after in Debug lines, and
// its end says it went.
TEST_F(BrowserTest, TheMemoryLinesFrameEachBrowser) {
    pellam::test::LogCapture log;
    std::weak_ptr<ZorvelWebViewController> gone;
    {
        auto browser = open();
        gone = browser;
        EXPECT_EQ(log.countContaining("MEM PRE-WebVC sidebar memory free: "), 1u);
        EXPECT_EQ(log.countContaining("MEM POST-WebVC sidebar memory free: "), 1u);
        EXPECT_EQ(log.countContaining("FREED ZorvelWebViewController"), 0u);
        facade().setTopViewController(std::make_shared<ui::ViewController>());
        driver.drain();
    }
    ASSERT_TRUE(gone.expired());
    EXPECT_EQ(log.countContaining("FREED ZorvelWebViewController"), 1u);
    // The figures are the machine's, in Kb.
    EXPECT_GT(facade().memoryAvailable(), 0u);
    EXPECT_GT(facade().memoryUsed(), 0u);
}

TEST_F(BrowserTest, EachButtonLogsItsOutcome) {
    auto browser = open();
    auto& fake = engine(*browser);
    fake.finishLoad();
    fake.navigate(kOther, Nav::LinkClicked);
    fake.finishLoad();
    tracker->take();
    struct Press {
        void (ZorvelWebViewController::*op)();
        std::string event;
    };
    const Press presses[] = {
        {&ZorvelWebViewController::backButtonPressed, "sidebar_browser tap browser_back"},
        {&ZorvelWebViewController::forwardButtonPressed, "sidebar_browser tap browser_forward"},
        {&ZorvelWebViewController::refreshButtonPressed, "sidebar_browser tap browser_refresh"},
        {&ZorvelWebViewController::stopButtonPressed, "sidebar_browser tap browser_Stop"},
    };
    for (const Press& p : presses) {
        ((*browser).*p.op)();
        EXPECT_EQ(tracker->take(), Lines{p.event});
    }
    EXPECT_EQ(browser->failureAlert(), nullptr) << "a stopped load is no failure";
    fake.navigate(kPage, Nav::LinkClicked);
    fake.finishLoad();
    EXPECT_EQ(tracker->take(), Lines{"sidebar_browser tap browser_page_load"});
}

TEST_F(BrowserTest, AFailedLoadIsToldAndEndsTheActivity) {
    countActivity();
    auto browser = open();
    engine(*browser).failLoad({ui::kURLErrorDomain, ui::kURLErrorTimedOut, "timed out"});
    driver.drain();
    EXPECT_EQ(activity, 0);
    auto alert = ui::AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Can't Open Page");
    EXPECT_EQ(alert->message(), "The page could not be loaded.");
}

TEST_F(BrowserTest, ShareSheetItemsByServicesAndComposers) {
    struct Case {
        unsigned services;
        bool tweetRoute;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {0, false, {"Open in Browser", "Cancel"}},
        {1, false, {"Open in Browser", "Share by Email", "Cancel"}},
        {2, false, {"Open in Browser", "Cancel"}},
        {3, false, {"Open in Browser", "Share by Email", "Cancel"}},
        {3, true, {"Open in Browser", "Share by Email", "Share on Twitter", "Cancel"}},
    };
    auto browser = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.services) + (c.tweetRoute ? " with tweets" : ""));
        facade().setShareServices(c.services);
        if (c.tweetRoute)
            ui::TweetComposer::setRoute([](const std::string&, ui::TweetComposer::Completion) {});
        else
            ui::TweetComposer::setRoute(nullptr);
        browser->actionButtonPressed();
        auto sheet = browser->shareSheet();
        ASSERT_NE(sheet, nullptr);
        std::vector<std::string> titles;
        for (int i = 0; i < sheet->numberOfButtons(); ++i) titles.push_back(sheet->buttonTitleAtIndex(i));
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(sheet->cancelButtonIndex(), sheet->numberOfButtons() - 1);
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        driver.drain();
    }
}

TEST_F(BrowserTest, ShareOpensThePageOrMailsItsAddress) {
    facade().setShareServices(1);
    auto browser = open();
    auto& fake = engine(*browser);
    fake.finishLoad();
    fake.navigate(kOther, Nav::LinkClicked);
    fake.finishLoad();
    tracker->take();

    browser->actionButtonPressed();
    browser->clickedButtonAtIndex(*browser->shareSheet(), 0);
    EXPECT_EQ(opener->opened, std::vector<std::string>{kOther}) << "the page shown now";
    EXPECT_EQ(tracker->take(), Lines{"sidebar_browser tap browser_open_in_safari"});

    // Without a compose route: the alert, nothing sent.
    browser->actionButtonPressed();
    browser->clickedButtonAtIndex(*browser->shareSheet(), 1);
    driver.drain();
    EXPECT_EQ(tracker->take(), Lines{"sidebar_browser tap browser_share_by_email"});
    auto alert = ui::AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Can't Send Mail");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    alert->dismissWithClickedButtonIndex(0, false);
    driver.drain();

    recordDrafts();
    browser->actionButtonPressed();
    browser->clickedButtonAtIndex(*browser->shareSheet(), 1);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].subject, "");
    EXPECT_EQ(drafts[0].messageBody, " " + kOther) << "a host that answers nothing";
    EXPECT_FALSE(drafts[0].isHTML);
}

// "Open in Browser" and sharing take the page shown: after a link that
// failed to load, the page it was tapped on; after a redirect, where it
// ended.
TEST_F(BrowserTest, ShareTakesThePageShownNotALinkThatFailed) {
    facade().setShareServices(1);
    recordDrafts();
    auto browser = open();
    auto& fake = engine(*browser);
    fake.finishLoad();
    ASSERT_TRUE(fake.navigate("https://broken.example.test/", Nav::LinkClicked));
    fake.failLoad({ui::kURLErrorDomain, -1004, "refused"});
    driver.drain();
    if (auto alert = ui::AlertView::visibleAlert()) alert->dismissWithClickedButtonIndex(0, false);
    driver.drain();

    browser->actionButtonPressed();
    browser->clickedButtonAtIndex(*browser->shareSheet(), 0);
    browser->actionButtonPressed();
    browser->clickedButtonAtIndex(*browser->shareSheet(), 1);
    EXPECT_EQ(opener->opened, std::vector<std::string>{kPage});
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].messageBody, " " + kPage);

    // A redirect on its way: the page it ends at.
    ASSERT_TRUE(fake.navigate(kOther, Nav::LinkClicked));
    ASSERT_TRUE(fake.navigate("https://news.example.test/a", Nav::Other));
    fake.finishLoad();
    browser->actionButtonPressed();
    browser->clickedButtonAtIndex(*browser->shareSheet(), 0);
    EXPECT_EQ(opener->opened.back(), "https://news.example.test/a");
}

TEST_F(BrowserTest, RotatesEverywhereWhenTheHostDoesNotSay) {
    auto browser = open();
    EXPECT_TRUE(browser->shouldAutorotate());
    EXPECT_EQ(browser->supportedInterfaceOrientations(), 30u);
    for (auto o : {ui::InterfaceOrientation::Portrait, ui::InterfaceOrientation::LandscapeLeft})
        EXPECT_TRUE(browser->shouldAutorotateToInterfaceOrientation(o));
}

// A new browser per address, on top, the drawer closed; a page that needs
// sign-in asks the host to sign in and opens nothing while signed out.
TEST_F(BrowserTest, TheFacadeOpensEachAddressInANewBrowser) {
    facade().sendSidebarSetupDoneNotification();
    driver.drain();
    facade().showSidebar(ZorvelSidebarKindLeft, ZorvelSidebarCoverageNormal, false);
    driver.drain();
    ASSERT_TRUE(facade().isShowing());
    auto first = open();
    driver.advance(1.0);
    EXPECT_FALSE(facade().isShowing());
    // It is dragged aside like any top view.
    const auto& pans = first->view()->gestureRecognizers();
    EXPECT_NE(std::find(pans.begin(), pans.end(), facade().slidingViewPanGesture()), pans.end());
    auto second = open(kOther);
    EXPECT_NE(first, second);
    EXPECT_EQ(second->loadURL(), kOther);

    host.take();
    facade().loadURLInSidebar(kPage, true);
    driver.drain();
    EXPECT_EQ(facade().slidingViewController()->topViewController(), second);
    EXPECT_EQ(host.take(), Lines{"login"});
}

}  // namespace
}  // namespace pellam::sidebar::test
