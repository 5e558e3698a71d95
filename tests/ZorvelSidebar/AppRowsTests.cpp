// The drawer's Apps and Related Apps sections: what the content service's
// answers make of the rows and of the lists behind More Apps and More
// Sites, the extra rows a host asks for (fetched from the loopback query
// double, again when the locale changes), related entries and their
// filter, and what a tap on each kind of row sends out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "DrawerTestSupport.h"
#include "QueryService.h"
#include "ZorvelSidebar/ZSMobileKVBClient.h"
#include "ZorvelSidebar/ZorvelSidebarAnalytics.h"
#include "ZorvelSidebar/ZorvelSidebarChildViewController.h"
#include "ZorvelSidebar/ZorvelSidebarPortfolioNavigationCell.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/Locale.h"

namespace pellam::sidebar::test {
namespace {

using nlohmann::json;
using Names = std::vector<std::string>;
using testservice::ContentKind;

// A host that asks for extra Apps rows and may show the sites itself.
class AppsHost : public TestHost {
  public:
    using TestHost::TestHost;
    std::optional<int> extra;
    bool showsSites = false;
    int moreSitesTaps = 0;
    std::optional<int> zorvelSidebarExtraDisplayedItemsInAppsSection(ZorvelSidebar&) override {
        return extra;
    }
    std::optional<bool> zorvelSidebarHandlesMoreSites(ZorvelSidebar&) override {
        if (!showsSites) return std::nullopt;
        return true;
    }
    ZSAnswered zorvelSidebarDidSelectMoreSites(ZorvelSidebar&) override {
        if (!showsSites) return std::nullopt;
        ++moreSitesTaps;
        return kZSAnswered;
    }
};

json app(const std::string& name, std::optional<std::string> protocol = "zvapp://") {
    json entry = {{"DisplayName", name}, {"Type", "App"}, {"AppID", 1000 + static_cast<int>(name.size())}};
    if (protocol) entry["ProductProtocol"] = *protocol;
    return entry;
}
json site(const std::string& name) {
    return {{"DisplayName", name}, {"Type", "Web"}, {"URL", "https://" + name + ".zorvel.com"}};
}

class AppRowsTest : public DrawerTest {
  public:
    AppRowsTest() {
        apps.mask = 1 | 8 | 16 | 32;
        ui::Application::sharedApplication().setUrlOpener(opener);
    }
    ~AppRowsTest() override { ui::Locale::setCurrent(std::nullopt); }

    void attachWith(std::optional<int> extra) {
        apps.extra = extra;
        ZorvelSidebar::setupWithMainWindow(window, nullptr, top, tracker);
        facade().addNavigationSidebarWithDataSource(&apps, &apps);
        driver.setFinishesAnimationsAtOnce(true);
        ui::Application::sharedApplication().launch();
        driver.drain();
        facade().showSidebar(ZorvelSidebarKindLeft, ZorvelSidebarCoverageNormal, false);
        driver.drain();
    }

    static Names names(const ZSRowList& rows) {
        Names out;
        for (const auto& row : rows) out.push_back(row->rowName.value_or("?"));
        return out;
    }
    Names appsRows() { return names(*drawer().portfolioData()); }
    // The answered list as "name/type".
    Names answered() {
        Names out;
        for (const auto& row : *drawer().allPortfolioData()) {
            const auto& record = static_cast<const ZorvelPortfolioData&>(*row);
            out.push_back(record.rowName.value_or("?") + "/" + std::to_string(record.type));
        }
        return out;
    }
    unsigned section(int type) { return drawer().sectionWithSectionType(type); }
    void select(int type, int row) {
        drawer().didSelectRowAtIndexPath(table(), {static_cast<int>(section(type)), row});
        driver.drain();
    }
    std::vector<std::string> outcomes() {
        std::vector<std::string> out;
        for (const json& e : tracker->events) out.push_back(e.value("sec", "") + " " + e.value("outcm", ""));
        tracker->events.clear();
        return out;
    }

    AppsHost apps{log};
    std::shared_ptr<ui::RecordingUrlOpener> opener = std::make_shared<ui::RecordingUrlOpener>();
};

const Names kBundled = {"Mail", "News", "Weather", "Finance", "My Bookmarks"};

// Answers in a row, each with what the Apps rows and the answered list are
// after it. More rows come with the first answer that has entries and stay
// when a later answer is empty or no list; bookmarks stay last.
TEST_F(AppRowsTest, AnswersMakeTheListsAndTheMoreRows) {
    struct Step {
        const char* what;
        ContentKind kind;
        json data;
        Names rows;
        Names answered;
    };
    const Step steps[] = {
        {"three apps",
         ContentKind::Apps,
         json::array({app("Notes"), app("Maps"), app("Radio")}),
         {"Mail", "News", "Weather", "Finance", "More Apps", "My Bookmarks"},
         {"Notes/1", "Maps/1", "Radio/1"}},
        {"the same three again",
         ContentKind::Apps,
         json::array({app("Notes"), app("Maps"), app("Radio")}),
         {"Mail", "News", "Weather", "Finance", "More Apps", "My Bookmarks"},
         {"Notes/1", "Maps/1", "Radio/1"}},
        {"a site named like an app",
         ContentKind::Sites,
         json::array({site("Radio"), site("Games")}),
         {"Mail", "News", "Weather", "Finance", "More Apps", "More Sites", "My Bookmarks"},
         {"Notes/1", "Maps/1", "Radio/1", "Radio/2", "Games/2"}},
        // An app answer keeps the sites, whatever their names.
        {"an app named like the site, twice, and a protocol without //",
         ContentKind::Apps,
         json::array(
             {app("Radio"), app("Bad", "zvbad:"), app("Plain", std::nullopt), app("Radio", "zvradio://")}),
         {"Mail", "News", "Weather", "Finance", "More Apps", "More Sites", "My Bookmarks"},
         {"Radio/2", "Games/2", "Plain/1", "Radio/1"}},
        {"no list",
         ContentKind::Apps,
         json{{"oops", 1}},
         {"Mail", "News", "Weather", "Finance", "More Apps", "More Sites", "My Bookmarks"},
         {"Radio/2", "Games/2", "Plain/1", "Radio/1"}},
        {"an empty app list",
         ContentKind::Apps,
         json::array(),
         {"Mail", "News", "Weather", "Finance", "More Apps", "More Sites", "My Bookmarks"},
         {"Radio/2", "Games/2"}},
        {"an empty site list",
         ContentKind::Sites,
         json::array(),
         {"Mail", "News", "Weather", "Finance", "More Apps", "More Sites", "My Bookmarks"},
         {}},
    };
    attachWith(std::nullopt);
    EXPECT_EQ(appsRows(), kBundled);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.kind == ContentKind::Apps)
            drawer().loadAppsPortfolioFromData(s.data);
        else
            drawer().loadSitesPortfolioFromData(s.data);
        EXPECT_EQ(appsRows(), s.rows);
        EXPECT_EQ(answered(), s.answered);
    }
}

// Bookmarks go last in the user's language too, where the row shows (and
// may be named by) the translation.
TEST_F(AppRowsTest, BookmarksGoLastInEveryLanguage) {
    ZorvelSidebarLocalization::sharedManager().setLanguageKey("de");
    attachWith(std::nullopt);
    auto translated = std::make_shared<ZorvelPortfolioData>();
    translated->rowName = ZSLocalizedString("Read Later");
    ASSERT_NE(*translated->rowName, "Read Later");
    drawer().portfolioData()->insert(drawer().portfolioData()->begin(), translated);
    drawer().loadAppsPortfolioFromData(json::array({app("Notes")}));
    // In their previous order.
    EXPECT_EQ(appsRows(), (Names{"Mail", "News", "Weather", "Finance", "More Apps", *translated->rowName,
                                 "My Bookmarks"}));
}

// Related entries: the current app never shows among them, the Apps rows
// they show already go, and the header names what each list holds.
TEST_F(AppRowsTest, RelatedEntriesFilterTheAppsAndTitleTheirSection) {
    facade().setAppID("577586159");
    attachWith(std::nullopt);
    const Names bundled = {"News", "Weather", "Finance", "My Bookmarks"};
    ASSERT_EQ(appsRows(), bundled);
    auto header = [&] {
        return drawer()
            .sectionsData()
            .sectionDataInLogicSection(drawer().sectionsData().sectionWithSectionType(8))
            ->sectionTitle()
            .value_or("");
    };
    facade().sidebarNavigationController().setRelatedApps(json::array({{{"DisplayName", "Finance"},
                                                                        {"Type", "Web"},
                                                                        {"PropertyName", "finance"},
                                                                        {"URL", "https://f.zorvel.com"}},
                                                                       {{"DisplayName", "Mail"},
                                                                        {"Type", "App"},
                                                                        {"AppID", 577586159},
                                                                        {"ProductProtocol", "zvmail://"}}}));
    EXPECT_EQ(names(*drawer().relatedPortfolioData()), Names{"Finance"}) << "the current app is left out";
    EXPECT_EQ(header(), "Related Sites");
    EXPECT_EQ(appsRows(), (Names{"News", "Weather", "My Bookmarks"}));

    facade().sidebarNavigationController().setRelatedApps(
        json::array({{{"DisplayName", "Weather"},
                      {"Type", "App"},
                      {"AppID", 628677149},
                      {"ProductProtocol", "zvweather://"}}}));
    EXPECT_EQ(header(), "Related Apps") << "a later list with an app";
    EXPECT_EQ(appsRows(), (Names{"News", "My Bookmarks"}));

    facade().sidebarNavigationController().setRelatedApps(json::array({site("Games")}));
    EXPECT_EQ(header(), "Related Sites") << "and back";
}

// Taps on each kind of row: where each went (the URL opener or the
// sidebar's browser) and which event went, in the Apps and the Related
// Apps sections; the accessory says whether the app is installed.
TEST_F(AppRowsTest, TapsOpenSitesAppsAndStorePages) {
    attachWith(std::nullopt);
    facade().sidebarNavigationController().setRelatedApps(json::array({site("games"),
                                                                       {{"DisplayName", "Radio"},
                                                                        {"Type", "App"},
                                                                        {"AppID", 42},
                                                                        {"PropertyName", "radio"},
                                                                        {"ProductProtocol", "zvradio://"}}}));
    const std::string store = "https://store.zorvel.com/WebObjects/MZStore.woa/wa/viewSoftware?id=";
    struct Case {
        const char* what;
        int type;
        int row;
        std::set<std::string> installed;
        Names opened;  // what the URL opener got, then "browser <url>" for the sidebar's browser
        Names events;
        int accessory;
    };
    const Case cases[] = {
        {"bundled site",
         16,
         3,
         {},
         {"browser https://finance.zorvel.com/m"},
         {"sidebar_portfolio_nav_cell portfolio_browser", "sidebar_menu sidebar_dismissed"},
         ZorvelSidebarCellAccessoryNone},
        {"bundled app, not installed",
         16,
         1,
         {},
         {store + "304158842&mt=8"},
         {"sidebar_portfolio_nav_cell portfolio_app_store"},
         ZorvelSidebarCellAccessoryFree},
        {"bundled app, installed",
         16,
         1,
         {"zvnews"},
         {"zvnews://"},
         {"sidebar_portfolio_nav_cell portfolio_app"},
         ZorvelSidebarCellAccessoryOpen},
        {"related site",
         8,
         0,
         {},
         {"browser https://games.zorvel.com"},
         {"sidebar_related_portfolio_nav_cell related_portfolio_browser", "sidebar_menu sidebar_dismissed"},
         ZorvelSidebarCellAccessoryNone},
        {"related app, not installed",
         8,
         1,
         {},
         {store + "42&mt=8"},
         {"sidebar_related_portfolio_nav_cell related_portfolio_app_store"},
         ZorvelSidebarCellAccessoryFree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        opener->opened.clear();
        opener->installedSchemes = c.installed;
        facade().setTopViewController(std::make_shared<ui::ViewController>());
        outcomes();
        table().reloadData();
        table().layoutIfNeeded();
        const ui::IndexPath path{static_cast<int>(section(c.type)), c.row};
        const auto made = std::dynamic_pointer_cast<ZorvelSidebarPortfolioNavigationCell>(
            drawer().cellForRowAtIndexPath(table(), path));
        ASSERT_TRUE(made);
        EXPECT_EQ(made->sidebarCellAccessoryType(), c.accessory);
        select(c.type, c.row);
        Names went = opener->opened;
        if (const auto browsed = browsedURL()) went.push_back("browser " + *browsed);
        EXPECT_EQ(went, c.opened);
        EXPECT_EQ(outcomes(), c.events);
    }
}

// More Apps and More Sites open the answered apps or sites by name in a
// list inside the drawer, titled by the row.
TEST_F(AppRowsTest, MoreRowsOpenTheAnsweredListsByName) {
    attachWith(std::nullopt);
    drawer().loadAppsPortfolioFromData(json::array({app("Radio"), app("Maps"), app("Notes")}));
    drawer().loadSitesPortfolioFromData(json::array({site("games"), site("atlas")}));
    struct Case {
        const char* row;
        Names listed;
    };
    for (const Case& c :
         {Case{"More Apps", {"Maps", "Notes", "Radio"}}, Case{"More Sites", {"atlas", "games"}}}) {
        SCOPED_TRACE(c.row);
        const Names rows = appsRows();
        const auto at = std::find(rows.begin(), rows.end(), c.row);
        ASSERT_NE(at, rows.end());
        select(16, static_cast<int>(at - rows.begin()));
        auto nav = drawer().navigationController();
        ASSERT_TRUE(nav);
        auto* list = dynamic_cast<ZorvelSidebarChildViewController*>(nav->topViewController());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->title(), c.row);
        EXPECT_FALSE(list->canEditTable());
        EXPECT_EQ(names(ZSRowList(list->productData().begin(), list->productData().end())), c.listed);
        nav->popViewControllerAnimated(false);
        driver.drain();
    }
}

// A row with the host's More Sites id hands the tap to the host.
TEST_F(AppRowsTest, TheHostsMoreSitesRowGoesToTheHost) {
    apps.showsSites = true;
    attachWith(std::nullopt);
    auto row = std::make_shared<ZorvelPortfolioData>();
    row->rowName = "More Sites";
    row->dataID = 333;
    drawer().portfolioData()->push_back(row);
    table().reloadData();
    select(16, static_cast<int>(drawer().portfolioData()->size()) - 1);
    EXPECT_EQ(apps.moreSitesTaps, 1);
    EXPECT_TRUE(opener->opened.empty());
}

// Against the query double: the extra rows the host asks for are fetched
// (sites only when the host does not show them itself), and a change of
// country asks again.
class AppRowsServiceTest : public AppRowsTest {
  public:
    AppRowsServiceTest() {
        zql.start();
        json hosts = zql.servicesJson();
        hosts["contentQueryHost"] = zql.options().host;
        hosts["requestTimeoutMs"] = 15000;
        std::ofstream(AppHome::root() / net::kServiceHostsFileName) << hosts.dump();
        net::ServiceHosts::reload();
        ui::Locale::setCurrent(ui::LocaleInfo{"en", "US"});
        zql.setContentAnswer(ContentKind::Apps, "US", json::array({app("Notes"), app("Maps")}));
        zql.setContentAnswer(ContentKind::Apps, "DE", json::array({app("Notizen")}));
        zql.setContentAnswer(ContentKind::Sites, "en-US", json::array({site("games")}));
    }
    ~AppRowsServiceTest() override {
        ZorvelSidebar::resetSharedManager();
        zql.waitUntilServed(std::chrono::seconds(10));
        dispatch::drainMainQueue();
        zql.stop();
        net::ServiceHosts::reload();
    }
    void settle() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ZorvelSidebarConnectionAPI::connectionsInFlight() != 0 &&
               std::chrono::steady_clock::now() < limit) {
            dispatch::drainMainQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(ZorvelSidebarConnectionAPI::connectionsInFlight(), 0u) << "a request was never answered";
        dispatch::drainMainQueue();
        driver.drain();
    }
    testservice::QueryService zql;
};

TEST_F(AppRowsServiceTest, ExtraRowsComeFromTheServiceAndFollowTheLocale) {
    struct Case {
        const char* what;
        std::optional<int> extra;
        bool hostShowsSites;
        std::size_t appRequests;
        std::size_t siteRequests;
        Names rows;
    };
    const Case cases[] = {
        {"none asked", std::nullopt, false, 0, 0, kBundled},
        {"apps", 1, false, 1, 0, {"Mail", "News", "Weather", "Finance", "More Apps", "My Bookmarks"}},
        {"apps and sites",
         3,
         false,
         1,
         1,
         {"Mail", "News", "Weather", "Finance", "More Apps", "More Sites", "My Bookmarks"}},
        {"sites shown by the host", 2, true, 0, 0, kBundled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        // A first run each time: no cached answers, nothing asked before.
        for (const char* file :
             {ZSMobileKVBClient::kAppsCacheFileName, ZSMobileKVBClient::kSitesCacheFileName})
            std::filesystem::remove(facade().cachesDirectory() / file);
        for (const char* key :
             {ZSMobileKVBClient::kLastAppsUpdateTimeKey, ZSMobileKVBClient::kLastSitesUpdateTimeKey,
              ZSMobileKVBClient::kLastAppsCountryKey, ZSMobileKVBClient::kLastSitesLocaleKey})
            UserDefaults::standard().removeObjectForKey(key);
        const std::size_t appsBefore = zql.contentRequests(ContentKind::Apps);
        const std::size_t sitesBefore = zql.contentRequests(ContentKind::Sites);
        apps.showsSites = c.hostShowsSites;
        attachWith(c.extra);
        settle();
        EXPECT_EQ(zql.contentRequests(ContentKind::Apps) - appsBefore, c.appRequests);
        EXPECT_EQ(zql.contentRequests(ContentKind::Sites) - sitesBefore, c.siteRequests);
        // The two answers land in either order: each row takes the next
        // place when its answer comes.
        Names rows = appsRows();
        if (rows.size() > 6 && rows[4] == "More Sites") std::swap(rows[4], rows[5]);
        EXPECT_EQ(rows, c.rows);
    }

    // The last drawer asked for apps and sites: a new country asks for that
    // country's apps.
    startOver();
    attachWith(1);
    settle();
    EXPECT_EQ(answered(), (Names{"Notes/1", "Maps/1"}));
    const std::size_t before = zql.contentRequests(ContentKind::Apps);
    ui::Locale::setCurrent(ui::LocaleInfo{"de", "DE"});
    settle();
    EXPECT_EQ(zql.contentRequests(ContentKind::Apps) - before, 1u);
    EXPECT_EQ(answered(), Names{"Notizen/1"});
}

}  // namespace
}  // namespace pellam::sidebar::test
