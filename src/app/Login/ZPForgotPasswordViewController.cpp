#include "app/Login/ZPForgotPasswordViewController.h"

#include "app/Login/ZPMakerPages.h"
#include "platform/ui/MainThread.h"

namespace pellam::app {

bool ZPForgotPasswordViewController::shouldStartLoadWithRequest(ui::WebView& webView,
                                                                const ui::URLRequest& request,
                                                                ui::WebViewNavigationType type) {
    PELLAM_UI_CHECK_MAIN("the forgot-password screen");
    if (!ZPURLIsOnPage(request.url, ZPMakerPages::current().homePageURL))
        return InAppWebViewController::shouldStartLoadWithRequest(webView, request, type);
    // Done: the recovery mail is on its way, and the home page is no
    // business of this screen.
    webView.setDelegate(nullptr);
    dismissViewControllerAnimated(true);
    return false;
}

}  // namespace pellam::app
