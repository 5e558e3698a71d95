// The drawer's Apps section once the content service answered: the
// bundled rows, then More Apps and More Sites, the bookmarks last, with the
// drawer scrolled down to them.
#include <memory>

#include <nlohmann/json.hpp>

#include "Catalogue.h"
#include "SampleHost.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarNavViewController.h"

namespace pellam::screens {

namespace {

using nlohmann::json;
using sidebar::ZorvelSidebar;

sidebarhost::SampleDrawerHost& appsHost() {
    static sidebarhost::SampleDrawerHost host;
    return host;
}

// What the service answers for the apps and the sites of one market.
json answeredApps() {
    auto app = [](const char* name, const char* property, int id) {
        return json{{"DisplayName", name},
                    {"PropertyName", property},
                    {"AppID", id},
                    {"Type", "App"},
                    {"ProductProtocol", std::string("pellam") + property + "://"}};
    };
    return json::array({app("Pellam Weather", "weather", 910000101),
                        app("Pellam Finance", "finance", 910000102),
                        app("Pellam Headlines", "news", 910000103)});
}
json answeredSites() {
    auto site = [](const char* name, const char* property) {
        return json{{"DisplayName", name},
                    {"PropertyName", property},
                    {"Type", "Web"},
                    {"URL", std::string("https://") + property + ".pellam.test/"}};
    };
    return json::array({site("Pellam Games", "games"), site("Pellam Recipes", "recipes")});
}

// The sample host's drawer, open, with both answers in: the extra rows are
// the host's (it asks for none here, so nothing is fetched while drawing).
sidebar::ZorvelSidebarNavViewController& drawerWithAnswers(ui::Window& window) {
    ZorvelSidebar::resetSharedManager();
    auto shared = std::static_pointer_cast<ui::Window>(window.shared_from_this());
    sidebarhost::installSampleHost(shared, appsHost());
    window.makeKeyAndVisible();
    ZorvelSidebar& facade = ZorvelSidebar::sharedManager();
    facade.sendSidebarSetupDoneNotification();
    facade.showSidebar(sidebar::ZorvelSidebarKindLeft, sidebar::ZorvelSidebarCoverageNormal, false);
    auto& drawer = *facade.sidebarNavViewController();
    drawer.loadAppsPortfolioFromData(answeredApps());
    drawer.loadSitesPortfolioFromData(answeredSites());
    return drawer;
}

void buildDrawerAppsAnswered(ui::Window& window, ui::UserInterfaceIdiom) {
    auto& drawer = drawerWithAnswers(window);
    auto& table = *drawer.tableView();
    const int apps =
        static_cast<int>(drawer.sectionWithSectionType(sidebar::ZorvelSidebarSectionTypePortfolio));
    table.layoutIfNeeded();
    table.scrollToRowAtIndexPath({apps, 0}, ui::TableViewScrollPosition::Top, false);
}

}  // namespace

PELLAM_SCREEN("drawer-apps-answered", buildDrawerAppsAnswered);

}  // namespace pellam::screens
