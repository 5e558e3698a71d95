// The unlock screen of a locked account (sign-in errors 1213 and 1214): the
// service's unlock page in a web view. When the page, solved, heads for the
// maker's mobile portal page, the account is unlocked: the screen refuses
// that load, stops listening to the page and tells its delegate, once. A
// page that fails to load offers to try again or to give up.
//
// The page is always fetched afresh (a cached challenge may be stale) and
// starts without any cookie of the maker's domain. The screen never
// dismisses itself: the sign-in screen, its delegate, does in both outcomes.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

namespace pellam::app {

class ZPWebCaptchaViewController;

inline constexpr const char* kZPWebCaptchaViewControllerTitleKey = "kZPWebCaptchaViewControllerTitle";
inline constexpr const char* kZPWebCaptchaViewFailToLoadMessageKey = "kZPWebCaptchaViewFailToLoadMessage";
inline constexpr const char* kZPWebCaptchaAppQuery = "&iosapp=1";
inline constexpr double kZPWebCaptchaTimeout = 30;  // seconds

class ZPCaptchaViewControllerDelegate {
  public:
    virtual ~ZPCaptchaViewControllerDelegate() = default;
    virtual void captchaViewControllerDidCancel(ZPWebCaptchaViewController& controller) = 0;
    virtual void captchaViewControllerDidSucceed(ZPWebCaptchaViewController& controller) = 0;
};

class ZPWebCaptchaViewController : public ui::ViewController,
                                   public ui::WebViewDelegate,
                                   public ui::AlertViewDelegate {
  public:
    // Titled, with the request for the current unlock page made.
    ZPWebCaptchaViewController();
    ~ZPWebCaptchaViewController() override;
    std::string className() const override { return "ZPWebCaptchaViewController"; }

    const ui::URLRequest& captchaURLRequest() const { return captchaURLRequest_; }
    // Held weakly.
    std::shared_ptr<ZPCaptchaViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZPCaptchaViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // The views, once the view has loaded.
    const std::shared_ptr<ui::WebView>& captchaWebView() const { return captchaWebView_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& loadingActivityIndicator() const {
        return loadingActivityIndicator_;
    }
    // The alert of the last failed load, while it is up.
    const std::shared_ptr<ui::AlertView>& failureAlert() const { return failureAlert_; }

    // The cancel button's action: tells the delegate.
    void navigationBarCancelButtonClicked();
    // Clears the maker's cookies, then loads the unlock page.
    void loadCaptchaRequest();
    // Deletes every cookie of the shared store whose domain, lower-cased,
    // ends with the maker's cookie domain.
    static void clearAllZorvelDomainCookies();
    void resizeNavButtonsWithOrientation(ui::InterfaceOrientation orientation);

    // Portrait only.
    unsigned supportedInterfaceOrientations() override;
    bool shouldAutorotate() override { return false; }
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
    void didReceiveMemoryWarning() override {}

    // ---- WebViewDelegate ----------------------------------------------------------
    bool shouldStartLoadWithRequest(ui::WebView& webView, const ui::URLRequest& request,
                                    ui::WebViewNavigationType type) override;
    void webViewDidStartLoad(ui::WebView& webView) override;
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const Error& error) override;

    // ---- AlertViewDelegate --------------------------------------------------------
    void willDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;

  protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

  private:
    ui::URLRequest captchaURLRequest_;
    std::weak_ptr<ZPCaptchaViewControllerDelegate> delegate_;
    std::shared_ptr<ui::WebView> captchaWebView_;
    std::shared_ptr<ui::ActivityIndicatorView> loadingActivityIndicator_;
    std::shared_ptr<ui::AlertView> failureAlert_;
};

}  // namespace pellam::app
