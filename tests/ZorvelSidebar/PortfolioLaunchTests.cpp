// What leaves the application when a drawer row names a site or an app:
// one table of records, installed apps, the host's leave question and the
// user's answer, against what the URL opener got, what the sidebar's
// browser opened and what was logged.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SidebarTestSupport.h"
#include "ZorvelSidebar/ZSPortfolioLaunch.h"
#include "ZorvelSidebar/ZorvelSidebarAnalytics.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"

namespace pellam::sidebar::test {
namespace {

using Lines = std::vector<std::string>;

// A host delegate whose reply to the leave question is set by the test, and which writes down the
// calls it gets so that their order can be compared.
class LeaveHost : public ZorvelSidebarDelegate {
  public:
    // Three states: empty is a host with no opinion, false says no alert is needed, true asks for
    // one. Empty and false lead to the same result in the table below, and neither can suppress
    // the alert for an app outside the bundled ones.
    std::optional<bool> answer;
    Lines asked;
    std::optional<bool> shouldAlertUserBeforeLaunchingAppWithURL(ZorvelSidebar&,
                                                                 const std::string& url) override {
        asked.push_back(url);
        return answer;
    }
    ZSAnswered zorvelSidebarLoginTapped(ZorvelSidebar&) override {
        told.push_back("login");
        return kZSAnswered;
    }
    ZSAnswered willLoadURL(ZorvelSidebar&, const std::string& url) override {
        told.push_back("will load " + url);
        return kZSAnswered;
    }
    Lines told;
};

// Sets the sidebar up with this host and a recording URL opener. The analytics tracker is empty
// because the tests pass their own log callbacks and read the outcomes from those.
class PortfolioLaunchTest : public SidebarTest {
  public:
    PortfolioLaunchTest() {
        driver.setFinishesAnimationsAtOnce(true);
        ZorvelSidebar::setupWithMainWindow(window, &host, std::make_shared<ui::ViewController>(),
                                           std::shared_ptr<ZSAnalyticsTracker>());
        // The name appears in the alert's title, so kLeave has to match it.
        facade().setAppName("Pellam");
        ui::Application::sharedApplication().setUrlOpener(opener);
    }
    ZorvelSidebar& facade() { return ZorvelSidebar::sharedManager(); }

    // The alert on screen, if any, answered with `button` (0 Cancel, 1 OK).
    std::optional<std::string> answerAlert(int button) {
        driver.advance(1);
        auto alert = ui::AlertView::visibleAlert();
        if (!alert) return std::nullopt;
        const std::string shown = alert->title() + " | " + alert->message();
        ui::Button* tapped = alert->buttonForIndex(button);
        // The tap must land on the button itself, so one covered by another view fails here. A
        // missing button fails too, without being dereferenced.
        EXPECT_TRUE(tapped && driver.tap(*tapped) == tapped);
        driver.advance(1);
        return shown;
    }

    LeaveHost host;
    std::shared_ptr<ui::RecordingUrlOpener> opener = std::make_shared<ui::RecordingUrlOpener>();
};

constexpr const char* kLeave =
    "Leave Pellam? | This action launches a separate app.  To return, double-tap your Home button.";
// Ends at "id=", so that expected pages are this, the encoded id and then "&mt=8".
constexpr const char* kStorePage = "https://store.zorvel.com/WebObjects/MZStore.woa/wa/viewSoftware?id=";

// Sites open in the sidebar's browser, and only over http or https. An installed app opens by its
// URL: a bundled one asks first only if the host says so, any other one asks regardless. An app
// that isn't installed falls back to its store page, asking only if the host says so, and without
// a store id nothing opens.
TEST_F(PortfolioLaunchTest, EachRecordOpensOnlyWhatThePolicyAllows) {
    struct Case {
        const char* what;
        int type;
        std::optional<std::string> url;
        std::optional<std::int64_t> appID;
        // Bare schemes, without "://", that the opener is to treat as having an app.
        std::set<std::string> installed;
        std::optional<bool> hostAsks;
        // Has no effect in cases where no alert shows.
        int userAnswer;  // the alert's button, when one shows
        bool alertShows;
        Lines opened;  // what the URL opener got, then "browser <url>" for the sidebar's browser
        Lines logged;
    };
    const std::string store = kStorePage;
    const Case cases[] = {
        {"https site",
         2,
         "https://finance.zorvel.com/m",
         {},
         {},
         {},
         1,
         false,
         {"browser https://finance.zorvel.com/m"},
         {PortfolioOutcomeBrowser}},
        {"http site",
         2,
         "http://news.zorvel.com",
         {},
         {},
         true,
         1,
         false,
         {"browser http://news.zorvel.com"},
         {PortfolioOutcomeBrowser}},
        {"script site", 2, "javascript:alert(1)", {}, {}, {}, 1, false, {}, {}},
        {"file site", 2, "file:///etc/passwd", {}, {}, {}, 1, false, {}, {}},
        {"data site", 2, "data:text/html,<b>x</b>", {}, {}, {}, 1, false, {}, {}},
        {"app scheme as a site", 2, "zvnews://today", {}, {"zvnews"}, {}, 1, false, {}, {}},
        {"site without an address", 2, std::nullopt, {}, {}, {}, 1, false, {}, {}},
        {"bundled app, host silent",
         1,
         "zvmail://",
         577586159,
         {"zvmail"},
         {},
         1,
         false,
         {"zvmail://"},
         {PortfolioOutcomeApp}},
        {"bundled app, host says no",
         1,
         "zvnews://",
         1,
         {"zvnews"},
         false,
         1,
         false,
         {"zvnews://"},
         {PortfolioOutcomeApp}},
        {"bundled app, host asks, OK",
         1,
         "zvmail://",
         577586159,
         {"zvmail"},
         true,
         1,
         true,
         {"zvmail://"},
         {PortfolioOutcomeApp}},
        {"bundled app, host asks, Cancel", 1, "zvmail://", 577586159, {"zvmail"}, true, 0, true, {}, {}},
        {"service app, OK",
         1,
         "zvother://x",
         7,
         {"zvother"},
         false,
         1,
         true,
         {"zvother://x"},
         {PortfolioOutcomeApp}},
        {"service app, Cancel", 1, "zvother://x", 7, {"zvother"}, {}, 0, true, {}, {}},
        {"not installed",
         1,
         "zvnews://",
         304158842,
         {},
         {},
         1,
         false,
         {store + "304158842&mt=8"},
         {PortfolioOutcomeAppStore}},
        {"not installed, host asks, OK",
         1,
         "zvnews://",
         304158842,
         {},
         true,
         1,
         true,
         {store + "304158842&mt=8"},
         {PortfolioOutcomeAppStore}},
        {"not installed, host asks, Cancel", 1, "zvnews://", 304158842, {}, true, 0, true, {}, {}},
        {"not installed, no store id", 1, "zvnews://", std::nullopt, {}, {}, 1, false, {}, {}},
        // A mail address always "opens": it must not pass for an installed app.
        {"mail address as an app",
         1,
         "mailto:x@zorvel.com",
         5,
         {},
         {},
         1,
         false,
         {store + "5&mt=8"},
         {PortfolioOutcomeAppStore}},
        {"file URL as an app",
         1,
         "file:///etc/passwd",
         6,
         {"file"},
         {},
         1,
         false,
         {store + "6&mt=8"},
         {PortfolioOutcomeAppStore}},
        {"script as an app, no id",
         1,
         "javascript:alert(1)",
         std::nullopt,
         {"javascript"},
         {},
         1,
         false,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The opener and the host are shared by all the cases, so what the last one left must be
        // replaced before the next launch.
        opener->opened.clear();
        opener->installedSchemes = c.installed;
        host.answer = c.hostAsks;
        // A new top controller for each case, since the checks below expect no browser left from
        // the case before.
        facade().setTopViewController(std::make_shared<ui::ViewController>());
        ZorvelPortfolioData record;
        record.rowName = c.what;
        record.type = c.type;
        record.urlScheme = c.url;
        record.appID = c.appID;
        Lines logged;
        // With an alert up, this runs only once OK is tapped inside answerAlert, so a cancelled
        // launch logs nothing. It captures by reference, and the locals it uses outlive that tap.
        auto log = [&](const std::string& outcome) {
            // Logged before the URL goes, never after.
            EXPECT_EQ(opener->opened.size(), 0u);
            EXPECT_FALSE(browsedURL());
            logged.push_back(outcome);
        };
        // The record's type picks the entry point: 2 in the table goes to the site path, 1 to the
        // app path. That is why the same "javascript:" address appears once under each.
        if (c.type == ZorvelPortfolioData::TypeWeb)
            ZSOpenPortfolioSite(facade(), record, log);
        else
            ZSOpenPortfolioApp(facade(), record, log);
        // Must come before the results are read: where an alert shows, nothing opens until it is
        // answered.
        const std::optional<std::string> alert = answerAlert(c.userAnswer);
        EXPECT_EQ(alert.has_value(), c.alertShows);
        // With no alert the fallback makes this pass, so it checks the wording only when one was
        // shown.
        EXPECT_EQ(alert.value_or(kLeave), kLeave);
        Lines went = opener->opened;
        // Both routes end up in one list, so a launch that used the opener and the browser
        // together would show two entries and fail.
        if (const auto browsed = browsedURL()) went.push_back("browser " + *browsed);
        EXPECT_EQ(went, c.opened);
        EXPECT_EQ(logged, c.logged);
    }
}

// A site row tells the host what it loads; one that needs the user signed
// in asks the host to sign in instead while nobody is, and opens nothing.
TEST_F(PortfolioLaunchTest, ASiteRowTellsTheHostAndNeedsSignInWhenTheRecordSays) {
    ZorvelPortfolioData record;
    record.rowName = "Finance";
    record.type = ZorvelPortfolioData::TypeWeb;
    record.urlScheme = "https://finance.zorvel.com/m";
    record.requiresSignIn = true;
    Lines logged;
    auto log = [&](const std::string& outcome) { logged.push_back(outcome); };

    // Nobody is signed in yet. The host hears of the load first and is then asked to sign in, and
    // the browser stays closed.
    ZSOpenPortfolioSite(facade(), record, log);
    EXPECT_EQ(host.told, (Lines{"will load https://finance.zorvel.com/m", "login"}));
    EXPECT_FALSE(browsedURL());

    // Only the host's calls are cleared; the outcomes keep adding up over both launches.
    host.told.clear();
    facade().sidebarNavigationController().setSignedIn(true);
    ZSOpenPortfolioSite(facade(), record, log);
    EXPECT_EQ(host.told, (Lines{"will load https://finance.zorvel.com/m"}));
    EXPECT_EQ(browsedURL(), "https://finance.zorvel.com/m");
    // Two entries: the outcome was logged for the first launch too, although it ended in a sign-in
    // request and not in the browser.
    EXPECT_EQ(logged, (Lines{PortfolioOutcomeBrowser, PortfolioOutcomeBrowser}));
    EXPECT_TRUE(opener->opened.empty());
}

TEST_F(PortfolioLaunchTest, StorePagesCarryTheIdEncodedOnTheConfiguredHost) {
    EXPECT_EQ(ZSStoreWebHost(), "store.zorvel.com");
    EXPECT_EQ(ZSMailAppStoreID(), 577586159);
    EXPECT_EQ(ZSStoreReviewPageURL("577586159"),
              "https://store.zorvel.com/WebObjects/MZStore.woa/wa/"
              "viewContentsUserReviews?id=577586159&mt=8&type=Purple+Software");
    // An id from the host must not add parameters or change the page.
    EXPECT_EQ(ZSStoreProductPageURL("1&mt=9#x"), std::string(kStorePage) + "1%26mt%3D9%23x&mt=8");
}

TEST_F(PortfolioLaunchTest, OnlyTheBundledAppsAreAllowListed) {
    for (const char* url : {"zvmail://", "ZVMAIL://inbox", "zvnews://", "zvweather://x"})
        EXPECT_TRUE(ZSIsAllowListedAppURL(url)) << url;
    // An https address is refused here even though a site row may open it: the list covers app
    // launches, and web addresses take the other path.
    for (const char* url : {"zvother://", "mailto:x@zorvel.com", "https://finance.zorvel.com/m", "file:///",
                            "javascript:x", ""})
        EXPECT_FALSE(ZSIsAllowListedAppURL(url)) << url;
}

}  // namespace
}  // namespace pellam::sidebar::test
