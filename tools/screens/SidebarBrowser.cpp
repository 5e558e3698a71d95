// The sidebar's own browser as the sample host opens it from its drawer's
// "Web Page" row: its first page, served by the host on the loopback
// address, under the browser's toolbar; the share sheet from the toolbar's
// action item (a box beside the item on a tablet, a sheet from the bottom
// of the browser on a phone); and the alert of a tapped link it cannot
// open. The page itself shows in the Release tree's tool, which runs
// WebEngine; elsewhere the browser's page stays empty.
#include <functional>
#include <memory>

#include "Animations.h"
#include "Catalogue.h"
#include "SampleHost.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSlidingViewController.h"
#include "ZorvelSidebar/ZorvelWebViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Transaction.h"

namespace pellam::screens {

namespace {

using sidebar::ZorvelSidebar;

// The host's two pages, served for as long as the tool runs.
const sidebarhost::LoopbackPages& pages() {
    static const sidebarhost::LoopbackPages served;
    return served;
}

sidebarhost::SampleDrawerHost& browserHost() {
    static sidebarhost::SampleDrawerHost host;
    return host;
}

// The sample host set up in this window with its page to open, and the
// page opened as its row does.
std::shared_ptr<sidebar::ZorvelWebViewController> browserOnPage(ui::Window& window) {
    ZorvelSidebar::resetSharedManager();
    sidebarhost::SampleDrawerHost& host = browserHost();
    host.pageURL = pages().url();
    auto shared = std::static_pointer_cast<ui::Window>(window.shared_from_this());
    sidebarhost::installSampleHost(shared, host);
    window.makeKeyAndVisible();
    ZorvelSidebar& facade = ZorvelSidebar::sharedManager();
    facade.sendSidebarSetupDoneNotification();
    atOnce(window, [&] { facade.loadURLStringInSidebar(host.pageURL, true, false); });
    return std::dynamic_pointer_cast<sidebar::ZorvelWebViewController>(
        facade.slidingViewController()->topViewController());
}

void buildBrowser(ui::Window& window, ui::UserInterfaceIdiom) {
    browserOnPage(window);
}

// The share item tapped: Open in Browser and Share by Email (the host asks
// for tweets too, which this platform cannot send).
void buildBrowserShareSheet(ui::Window& window, ui::UserInterfaceIdiom) {
    const auto browser = browserOnPage(window);
    if (!browser) return;
    ui::discardAlertsAndActionSheets();
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    browser->actionButtonPressed();
    ui::Transaction::commit();
    const auto& sheet = browser->shareSheet();
    if (!sheet) return;
    // What the alert window holds, over the picture's window.
    ui::View* alertWindow = sheet->window();
    if (!alertWindow) return;
    const auto views = alertWindow->subviews();
    for (const auto& v : views) window.addSubview(v);
}

// A tapped telephone number: the one line that says it cannot be opened
// here.
void buildBrowserLinkAlert(ui::Window& window, ui::UserInterfaceIdiom) {
    const auto browser = browserOnPage(window);
    if (!browser || !browser->sidebarWebView()) return;
    ui::discardAlertsAndActionSheets();
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    browser->shouldStartLoadWithRequest(*browser->sidebarWebView(), {"tel:+15555550100"},
                                        ui::WebViewNavigationType::LinkClicked);
    dispatch::drainMainQueue();
    ui::Transaction::commit();
    const auto& alert = browser->linkAlert();
    ui::View* alertWindow = alert ? alert->window() : nullptr;
    if (!alertWindow) return;
    const auto views = alertWindow->subviews();
    for (const auto& v : views) window.addSubview(v);
}

}  // namespace

PELLAM_SCREEN("sidebar-browser", buildBrowser);
PELLAM_SCREEN("sidebar-browser-share-sheet", buildBrowserShareSheet);
PELLAM_SCREEN("sidebar-browser-link-alert", buildBrowserLinkAlert);

}  // namespace pellam::screens
