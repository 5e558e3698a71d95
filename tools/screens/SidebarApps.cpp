// The drawer's Apps section once the content service answered: the
// bundled rows, then More Apps and More Sites, the bookmarks last, with the
// drawer scrolled down to them; the list More Apps opens; a list of the
// host's own rows being edited; and the drawer's two sheets, Share This App
// from its Tools row and the footer's terms sheet.
#include <algorithm>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "Animations.h"
#include "Catalogue.h"
#include "SampleHost.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarChildViewController.h"
#include "ZorvelSidebar/ZorvelSidebarFooterView.h"
#include "ZorvelSidebar/ZorvelSidebarNavViewController.h"
#include "ZorvelSidebar/ZorvelSidebarNavigationController.h"
#include "ZorvelSidebar/ZorvelSidebarProductNavigationData.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Transaction.h"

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
                    {"URL", std::string("https://") + property + ".pellam.test/"},
                    {"icon", "zs-portfolio-navigation-icon-more-sites"}};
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

// The table section of a section type (the host's folders span several).
int tableSection(const sidebar::ZorvelSidebarNavViewController& drawer, int type) {
    return static_cast<int>(*drawer.sectionsData().sectionsWithSectionType(type).begin());
}

void buildDrawerAppsAnswered(ui::Window& window, ui::UserInterfaceIdiom) {
    auto& drawer = drawerWithAnswers(window);
    auto& table = *drawer.tableView();
    const int apps = tableSection(drawer, sidebar::ZorvelSidebarSectionTypePortfolio);
    table.layoutIfNeeded();
    table.scrollToRowAtIndexPath({apps, 0}, ui::TableViewScrollPosition::Top, false);
}

// Runs what shows a sheet without animation, then brings what the alert
// window holds over `window`, where the picture is taken.
void showSheetOver(ui::Window& window, sidebar::ZorvelSidebarNavViewController& drawer,
                   const std::function<void()>& show) {
    ui::discardAlertsAndActionSheets();
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    show();
    ui::Transaction::commit();
    const auto& info = drawer.actionSheetInfo();
    if (!info || !info->actionSheet) return;
    ui::View* alertWindow = info->actionSheet->window();
    if (!alertWindow) return;
    const auto views = alertWindow->subviews();
    for (const auto& v : views) window.addSubview(v);
}

// Share This App tapped: the sample host shares by mail only here.
void buildDrawerShareSheet(ui::Window& window, ui::UserInterfaceIdiom) {
    auto& drawer = drawerWithAnswers(window);
    auto& table = *drawer.tableView();
    const int tools = tableSection(drawer, sidebar::ZorvelSidebarSectionTypeTools);
    // Settings, Send Feedback, Share This App, Rate This App.
    const ui::IndexPath share{tools, 2};
    table.layoutIfNeeded();
    table.scrollToRowAtIndexPath(share, ui::TableViewScrollPosition::Middle, false);
    table.layoutIfNeeded();
    showSheetOver(window, drawer, [&] { drawer.didSelectRowAtIndexPath(table, share); });
}

// The footer's Terms | Privacy tapped.
void buildDrawerTermsSheet(ui::Window& window, ui::UserInterfaceIdiom) {
    auto& drawer = drawerWithAnswers(window);
    auto& table = *drawer.tableView();
    table.layoutIfNeeded();
    table.setContentOffset({0, std::max(0.0, table.contentSize().height - table.bounds().size.height)},
                           false);
    table.layoutIfNeeded();
    showSheetOver(window, drawer, [&] { drawer.mainFooterView()->actionSheetButtonPressed(); });
}

// More Apps tapped: the answered apps by name.
void buildDrawerMoreApps(ui::Window& window, ui::UserInterfaceIdiom) {
    auto& drawer = drawerWithAnswers(window);
    const auto& rows = *drawer.portfolioData();
    const auto at = std::find_if(rows.begin(), rows.end(),
                                 [](const auto& row) { return row->rowName == std::string("More Apps"); });
    if (at == rows.end()) return;
    const ui::IndexPath path{tableSection(drawer, sidebar::ZorvelSidebarSectionTypePortfolio),
                             static_cast<int>(at - rows.begin())};
    atOnce(window, [&] { drawer.didSelectRowAtIndexPath(*drawer.tableView(), path); });
}

// A list of the host's own rows, editable, in edit mode: the add item in
// place of the back button, a delete control on the rows that may go.
void buildDrawerChildEditing(ui::Window& window, ui::UserInterfaceIdiom) {
    drawerWithAnswers(window);
    ZorvelSidebar& facade = ZorvelSidebar::sharedManager();
    auto list = sidebar::ZorvelSidebarChildViewController::create("Saved Searches",
                                                                  facade.slidingViewController(), true);
    std::vector<sidebar::ZorvelSidebarDataPtr> rows;
    for (const char* name : {"From Ada", "Invoices 2026", "Photos", "Unread"}) {
        auto row = std::make_shared<sidebar::ZorvelSidebarProductNavigationData>();
        row->rowName = name;
        row->canRename = true;
        row->canDelete = std::string(name) != "Unread";
        rows.push_back(row);
    }
    atOnce(window, [&] {
        facade.sidebarNavigationController().pushViewControllerOnSidebar(list, true);
        list->setProductData(std::move(rows));
        list->setEditing(true, false);
    });
}

}  // namespace

PELLAM_SCREEN("drawer-apps-answered", buildDrawerAppsAnswered);
PELLAM_SCREEN("drawer-more-apps", buildDrawerMoreApps);
PELLAM_SCREEN("drawer-child-editing", buildDrawerChildEditing);
PELLAM_SCREEN("drawer-share-sheet", buildDrawerShareSheet);
PELLAM_SCREEN("drawer-terms-sheet", buildDrawerTermsSheet);

}  // namespace pellam::screens
