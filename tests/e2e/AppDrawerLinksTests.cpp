// The drawer's links in the mail app, in a real window: the maker's other
// apps, Rate This App and the footer's Terms | Privacy each reach the URL
// opener with their page, the maker's sites open in the sidebar's browser
// (its loads counted with the mail engine's requests), and Share This App
// offers its sheet.
#include <memory>
#include <string>
#include <vector>

#include "MailProcessing/ZPNetworkActivityIndicatorStatusBarSpawner.h"
#include "MessageCompose/ZPPrepopulatedMessageComposeViewController.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSlidingViewController.h"
#include "ZorvelSidebar/ZorvelWebViewController.h"
#include "app/RootViewController/ZPMainUICoordinatorBase.h"
#include "e2e/AppScenario.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/TableView.h"

namespace pellam::test {
namespace {

using Urls = std::vector<std::string>;

class AppDrawerLinksTest : public AppScenarioTest {
  protected:
    // What the opener got once something went out.
    Urls opened() {
        waitUntil([&] { return !opener_->opened.empty(); }, std::chrono::seconds(5));
        Urls out = opener_->opened;
        opener_->opened.clear();
        return out;
    }

    std::shared_ptr<ui::RecordingUrlOpener> opener_ = std::make_shared<ui::RecordingUrlOpener>();
};

TEST_F(AppDrawerLinksTest, AppsSitesRatingAndTermsReachTheOpenerAndShareOffersItsSheet) {
    useRecordingWebEngine();
    startAndSignIn();
    // Set once the application started: its launch starts from a clean one.
    ui::Application::sharedApplication().setUrlOpener(opener_);
    const std::string store = "https://store.zorvel.com/WebObjects/MZStore.woa/wa/";
    struct Case {
        const char* row;
        Urls opened;
        std::string browsed;  // the page the sidebar's browser opens on
    };
    // The maker's other apps are not on this desktop: their store pages.
    const Case cases[] = {
        {"News", {store + "viewSoftware?id=304158842&mt=8"}, ""},
        {"Weather", {store + "viewSoftware?id=628677149&mt=8"}, ""},
        {"Finance", {}, "https://finance.zorvel.com/m"},
        {"My Bookmarks", {}, "https://bookmarks.zorvel.com/m"},
        {"Rate This App", {store + "viewContentsUserReviews?id=577586159&mt=8&type=Purple+Software"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_TRUE(tapDrawerRow(c.row));
        if (c.browsed.empty()) {
            EXPECT_EQ(opened(), c.opened);
            continue;
        }
        const auto browser = browserOn(c.browsed);
        ASSERT_TRUE(browser) << "the site did not open in the sidebar's browser";
        const auto& loads = ui::RecordingWebEngine::of(*browser->sidebarWebView()).loads;
        ASSERT_EQ(loads.size(), 1u);
        EXPECT_EQ(loads[0].request.url, c.browsed);
        ui::RecordingWebEngine::of(*browser->sidebarWebView()).finishLoad();
        EXPECT_TRUE(opener_->opened.empty()) << "the site left the application";
    }
    checkpoint("the drawer after its links");

    ASSERT_TRUE(tapFooterTerms());
    ASSERT_TRUE(chooseInSheet("Terms of Service"));
    EXPECT_EQ(opened(), Urls{"https://www.example.com/terms"});
    ASSERT_TRUE(tapFooterTerms());
    ASSERT_TRUE(chooseInSheet("Privacy Policy"));
    EXPECT_EQ(opened(), Urls{"https://www.example.com/privacy"});

    // Mail is the one way to share here: it opens the compose screen (the
    // compose scenarios follow it to the service).
    ASSERT_TRUE(tapDrawerRow("Share This App"));
    ASSERT_TRUE(waitUntil([] { return !ui::ActionSheet::visibleActionSheets().empty(); }));
    const auto sheet = ui::ActionSheet::visibleActionSheets().back();
    std::vector<std::string> titles;
    for (int i = 0; i < sheet->numberOfButtons(); ++i) titles.push_back(sheet->buttonTitleAtIndex(i));
    EXPECT_EQ(sheet->title(), "Share This App");
    EXPECT_EQ(titles, (std::vector<std::string>{"Email", "Cancel"}));
    checkpoint("the share sheet");
    ASSERT_TRUE(chooseInSheet("Email"));
    EXPECT_TRUE(waitUntil([&] {
        return presentedScreen<messagecompose::ZPPrepopulatedMessageComposeViewController>() != nullptr;
    })) << "no compose screen to share by mail";
    EXPECT_FALSE(ui::AlertView::visibleAlert()) << "the user was told mail cannot be sent";
    EXPECT_TRUE(opener_->opened.empty());
}

// A site's page loads in the sidebar's browser while the mail engine may be
// working too: the browser's loads add to the engine's count, so the
// indicator stays on while either works and goes off when both are done;
// the browser shows no spinner of its own.
TEST_F(AppDrawerLinksTest, FinanceOpensTheBrowserWhoseLoadsCountWithTheMailEngines) {
    useRecordingWebEngine();
    startAndSignIn();
    auto& spawner = mailprocessing::ZPNetworkActivityIndicatorStatusBarSpawner::sharedInstance();
    auto& application = ui::Application::sharedApplication();
    ASSERT_TRUE(waitUntil([&] { return spawner.accessCount() == 0; })) << "the mail engine never settled";

    ASSERT_TRUE(tapDrawerRow("Finance"));
    const auto browser = browserOn("https://finance.zorvel.com/m");
    ASSERT_TRUE(browser);
    auto& page = ui::RecordingWebEngine::of(*browser->sidebarWebView());
    EXPECT_EQ(spawner.accessCount(), 1) << "the page loading";
    EXPECT_TRUE(waitUntil([&] { return application.isNetworkActivityIndicatorVisible(); }));
    EXPECT_FALSE(browser->activitySpinner()->isAnimating()) << "the app's indicator says it";

    // A mail request starts while the page loads and outlives it.
    spawner.networkActivityDidBegin();
    page.finishLoad();
    // The browser waits 3 s for a late frame before it reports the end.
    driver_->advance(3.5);
    EXPECT_TRUE(waitUntil([&] { return spawner.accessCount() == 1; }));
    driver_->drain();
    EXPECT_TRUE(application.isNetworkActivityIndicatorVisible()) << "the mail request still runs";
    spawner.networkActivityDidEnd();
    EXPECT_TRUE(waitUntil([&] { return !application.isNetworkActivityIndicatorVisible(); }));
    EXPECT_EQ(spawner.accessCount(), 0);
    checkpoint("the sidebar's browser");

    // A folder or the contacts chosen in the drawer bring the mail screens
    // back in the browser's place.
    const auto& sliding = sidebar::ZorvelSidebar::sharedManager().slidingViewController();
    // The drawer as the user left it, scrolled down to its sites: back to
    // its top.
    auto drawerToTop = [] {
        sidebar::ZorvelSidebar::sharedManager()
            .sidebarNavigationController()
            .sidebarNavTableView()
            ->setContentOffset({0, 0}, false);
    };
    drawerToTop();
    ASSERT_TRUE(showFolder("Sent", "Sent"));
    EXPECT_EQ(sliding->topViewController(), coordinator().sidebarTopViewController());
    ASSERT_TRUE(tapDrawerRow("Finance"));
    ASSERT_TRUE(browserOn("https://finance.zorvel.com/m"));
    drawerToTop();
    ASSERT_TRUE(tapDrawerRow("Contacts"));
    EXPECT_TRUE(waitUntil([&] { return coordinator().contactsListViewController() != nullptr; }));
    EXPECT_EQ(sliding->topViewController(), coordinator().sidebarTopViewController());
}

}  // namespace
}  // namespace pellam::test
