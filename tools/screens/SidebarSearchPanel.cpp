// The sample host's drawer searching its folders: the field focused with
// nothing typed (the drawer lifted under the dark cover) and with "r"
// typed (the matching folders listed over the drawer); and the host's
// floating panel, a message over the inbox, covering it and pushed aside
// to peek at the right edge with its grab strip beside it. Each is placed
// as a finished move leaves it.
#include <functional>
#include <memory>

#include "Animations.h"
#include "Catalogue.h"
#include "SampleHost.h"
#include "ZorvelSidebar/ZSSearchBar.h"
#include "ZorvelSidebar/ZSSearchDisplayController.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarNavViewController.h"
#include "ZorvelSidebar/ZorvelSlidingViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Animation.h"

namespace pellam::screens {

namespace {

using sidebar::ZorvelSidebar;

sidebarhost::SampleDrawerHost& searchHost() {
    static sidebarhost::SampleDrawerHost host;
    return host;
}

ZorvelSidebar& installed(ui::Window& window) {
    ZorvelSidebar::resetSharedManager();
    auto shared = std::static_pointer_cast<ui::Window>(window.shared_from_this());
    sidebarhost::installSampleHost(shared, searchHost());
    window.makeKeyAndVisible();
    ZorvelSidebar& facade = ZorvelSidebar::sharedManager();
    facade.sendSidebarSetupDoneNotification();
    return facade;
}

// The drawer open at its top and the search field tapped.
sidebar::ZSSearchDisplayController* searching(ui::Window& window) {
    ZorvelSidebar& facade = installed(window);
    facade.showSidebar(sidebar::ZorvelSidebarKindLeft, sidebar::ZorvelSidebarCoverageNormal, false);
    auto& drawer = *facade.sidebarNavViewController();
    drawer.tableView()->setContentOffset({0, 0}, false);
    window.layoutIfNeeded();
    const auto& display = drawer.sidebarSearchDisplayController();
    if (!display || !display->searchBar()) return nullptr;
    atOnce(window, [&] { display->searchBar()->searchField().becomeFirstResponder(); });
    return display.get();
}

void buildSearchFocused(ui::Window& window, ui::UserInterfaceIdiom) {
    searching(window);
}

void buildSearchResults(ui::Window& window, ui::UserInterfaceIdiom) {
    sidebar::ZSSearchDisplayController* display = searching(window);
    if (!display) return;
    atOnce(window, [&] { display->searchBar()->searchField().insertText("r"); });
}

// "Panel" tapped over the inbox, the slide-in over.
ZorvelSidebar& withPanel(ui::Window& window) {
    ZorvelSidebar& facade = installed(window);
    atOnce(window, [] { sidebarhost::toggleFloatingPanel(); });
    return facade;
}

void buildPanelCovering(ui::Window& window, ui::UserInterfaceIdiom) {
    withPanel(window);
}

// Flicked to the right: the panel's left edge shows at the screen's right
// edge, the grab strip beside it.
void buildPanelPeeking(ui::Window& window, ui::UserInterfaceIdiom) {
    auto& sliding = *withPanel(window).slidingViewController();
    const ui::ViewControllerPtr& top = sliding.topViewController();
    if (!top) return;
    sliding.updateFloatingViewToMatchView(top->view().get(), false);
}

}  // namespace

PELLAM_SCREEN("drawer-search-focused", buildSearchFocused);
PELLAM_SCREEN("drawer-search-results", buildSearchResults);
PELLAM_SCREEN("sidebar-floating-panel", buildPanelCovering);
PELLAM_SCREEN("sidebar-floating-panel-peeking", buildPanelPeeking);

}  // namespace pellam::screens
