// The facade's side of the in-sidebar browser: opening an address in a new
// browser on top of the container.
#include "ZorvelSidebar/ZSLogger.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarAnalytics.h"
#include "ZorvelSidebar/ZorvelWebViewController.h"
#include "platform/ui/MainThread.h"

namespace pellam::sidebar {

void ZorvelSidebar::loadURLStringInSidebar(const std::string& urlString, bool notifiesDelegate,
                                           bool requiresSignIn) {
    PELLAM_UI_CHECK_MAIN("the sidebar's browser");
    ZS_LOG_DEBUG("Entered: {} urlString={}", "loadURLStringInSidebar", urlString);
    // The delegate hears of the address before loadURLInSidebar checks set-up and sign-in, so
    // willLoadURL does not promise that a page opens.
    if (notifiesDelegate && delegate_) delegate_->willLoadURL(*this, urlString);
    loadURLInSidebar(urlString, requiresSignIn);
    ZS_LOG_DEBUG("Complete: {} urlString={}", "loadURLStringInSidebar", urlString);
}

void ZorvelSidebar::loadURLInSidebar(const std::string& url, bool requiresSignIn) {
    PELLAM_UI_CHECK_MAIN("the sidebar's browser");
    ZS_LOG_DEBUG("Entered: {}", "loadURLInSidebar");
    if (!sliding_) {
        ZS_LOG_ERROR("CANNOT open a page in the sidebar before set-up");
        return;
    }
    // The address is not kept when sign-in is missing: the delegate gets the login tap, and the
    // page has to be asked for again afterwards.
    if (requiresSignIn && !navigationController_->isSignedIn()) {
        if (delegate_) delegate_->zorvelSidebarLoginTapped(*this);
        return;
    }
    auto browser = ZorvelWebViewController::create();
    // The old top's frame is copied before setTopViewController replaces it, so the browser starts
    // where the old page stood, slid aside or not. A top whose view is not loaded gives no frame,
    // and the browser keeps its own.
    const ui::ViewControllerPtr& top = sliding_->topViewController();
    const std::optional<ui::Rect> frame =
        top && top->isViewLoaded() ? std::optional<ui::Rect>(top->view()->frame()) : std::nullopt;
    setTopViewController(browser);
    if (frame) browser->view()->setFrame(*frame);
    if (!sidebarStaysOpen_) {
        // Logged as an automatic dismissal, since no tap on the sidebar closed it.
        if (analytics_) analytics_->logEventWithSection(SidebarMenu, ZI13NActionAuto, SidebarDismissed);
        sliding_->resetTopViewAnimated(true);
    }
    browser->setLoadURL(url);
    ZS_LOG_DEBUG("Complete: {}", "loadURLInSidebar");
}

}  // namespace pellam::sidebar
