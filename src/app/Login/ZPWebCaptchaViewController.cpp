/*
 * Runs the unlock page in a web view and turns what happens there into one of two answers for the
 * delegate: succeeded or cancelled. Each appearance clears the maker's cookies and loads the page;
 * a failed load raises an alert whose answer either repeats that step or cancels. Success is
 * recognised from the address the page is about to load, before the load starts. The delegate is
 * held weakly, so an answer is dropped if it is gone.
 */
#include "app/Login/ZPWebCaptchaViewController.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "app/Common/ZPGraphicManip.h"
#include "app/Common/ZPNavigationBarDecorator.h"
#include "app/Login/ZPMakerPages.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/net/CookieStorage.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationItem.h"

namespace pellam::app {

namespace {

std::string lowercased(std::string text) {
    // Goes through unsigned char because std::tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A bar button's custom view takes the size of its orientation on a phone
// (smaller in landscape); a tablet's bar does not change.
void resizeNavButton(ui::View* button, bool landscape) {
    // A null button is a side of the bar that has no item or no custom view.
    if (!button || ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad) return;
    const double side = landscape ? 32 : kZPNavBarButtonSide;
    button->setFrame({0, 0, side, side});
}

}  // namespace

ZPWebCaptchaViewController::ZPWebCaptchaViewController() {
    setTitle(localized(kZPWebCaptchaViewControllerTitleKey));
    // The address is fixed when the screen is made. The cookie clearing and the portal check ask
    // for the current pages each time, so an override set in between reaches them but not this
    // request.
    captchaURLRequest_.url = ZPMakerPages::current().captchaURL + kZPWebCaptchaAppQuery;
    // Each visit gets a fresh challenge: a cached page would show one the
    // service no longer accepts.
    captchaURLRequest_.cachePolicy = ui::URLRequestCachePolicy::ReloadIgnoringLocalCacheData;
    captchaURLRequest_.timeoutInterval = kZPWebCaptchaTimeout;
}

ZPWebCaptchaViewController::~ZPWebCaptchaViewController() {
    // The web view was given a plain pointer to this screen, and others may still hold the view
    // through its shared pointer. Clearing the delegate keeps it from calling a destroyed object.
    if (captchaWebView_) captchaWebView_->setDelegate(nullptr);
    if (failureAlert_) failureAlert_->setDelegate({});
}

void ZPWebCaptchaViewController::loadView() {
    // Only a starting size; viewWillLayoutSubviews fits the web view and the spinner to the real
    // bounds.
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
    root->setBackgroundColor(ui::Color::white());
    captchaWebView_ = std::make_shared<ui::WebView>(ui::Rect{0, 0, 320, 480}, ui::WebContentKind::Maker);
    loadingActivityIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    loadingActivityIndicator_->setHidesWhenStopped(true);
    // The web view goes in first so that the spinner lies above it.
    root->addSubview(captchaWebView_);
    root->addSubview(loadingActivityIndicator_);
    setView(root);
}

void ZPWebCaptchaViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // The screen's own navigation item holds the button, so a strong pointer in its action would
    // keep the screen alive.
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    navigationItem().setLeftBarButtonItem(ZPGraphicManip::navBarButtonItemWithIcon(
        ui::Image::imageNamed("icn-cancel"),
        {this, "navigationBarCancelButtonClicked", [weakSelf] {
             if (auto self = weakSelf.lock())
                 static_cast<ZPWebCaptchaViewController&>(*self).navigationBarCancelButtonClicked();
         }}));
    ZPNavigationBarDecorator::sharedInstance().addEdges(navigationItem());
    captchaWebView_->setDelegate(this);
}

void ZPWebCaptchaViewController::viewWillLayoutSubviews() {
    ui::ViewController::viewWillLayoutSubviews();
    const ui::Rect bounds = view()->bounds();
    captchaWebView_->setFrame(bounds);
    loadingActivityIndicator_->setCenter({bounds.size.width / 2, bounds.size.height / 2});
}

void ZPWebCaptchaViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    resizeNavButtonsWithOrientation(ui::Application::sharedApplication().statusBarOrientation());
}

void ZPWebCaptchaViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Runs on every appearance, not just the first, so coming back to the screen starts over with
    // a new challenge.
    loadCaptchaRequest();
}

void ZPWebCaptchaViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                                                  double duration) {
    ui::ViewController::willRotateToInterfaceOrientation(orientation, duration);
    resizeNavButtonsWithOrientation(orientation);
}

void ZPWebCaptchaViewController::resizeNavButtonsWithOrientation(ui::InterfaceOrientation orientation) {
    const bool landscape = orientation != ui::InterfaceOrientation::Portrait;
    ui::NavigationItem& item = navigationItem();
    // Both views are picked up before either item is replaced, and these pointers keep them alive
    // while the old items go.
    auto right = item.rightBarButtonItem() ? item.rightBarButtonItem()->customView() : nullptr;
    auto left = item.leftBarButtonItem() ? item.leftBarButtonItem()->customView() : nullptr;
    resizeNavButton(right.get(), landscape);
    resizeNavButton(left.get(), landscape);
    // New items around the same views, so the bar lays them out anew.
    item.setRightBarButtonItem(right ? ui::BarButtonItem::withCustomView(right) : nullptr);
    item.setLeftBarButtonItem(left ? ui::BarButtonItem::withCustomView(left) : nullptr);
}

unsigned ZPWebCaptchaViewController::supportedInterfaceOrientations() {
    return ui::InterfaceOrientationMaskPortrait;
}

void ZPWebCaptchaViewController::navigationBarCancelButtonClicked() {
    if (auto delegate = delegate_.lock()) delegate->captchaViewControllerDidCancel(*this);
}

void ZPWebCaptchaViewController::loadCaptchaRequest() {
    PELLAM_UI_CHECK_MAIN("the captcha screen");
    // Must come before the load, or the request could carry the old session's cookies.
    clearAllZorvelDomainCookies();
    // There is no web view until loadView has run; a call before that only clears the cookies.
    if (captchaWebView_) captchaWebView_->loadRequest(captchaURLRequest_);
}

void ZPWebCaptchaViewController::clearAllZorvelDomainCookies() {
    const std::string makerDomain = lowercased(ZPMakerPages::current().cookieDomain);
    // An empty domain would match every cookie.
    if (makerDomain.empty()) return;
    net::CookieStorage& store = net::CookieStorage::sharedStorage();
    for (const net::Cookie& cookie : store.cookies()) {
        const std::string domain = lowercased(cookie.domain);
        // Compares the end of the domain. With ".example.com" (12 characters), "shop.example.com"
        // matches from position 4, while "myexample.com" does not, for want of the dot. The length
        // test comes first because the subtraction would wrap round for a shorter domain.
        if (domain.size() >= makerDomain.size() &&
            domain.compare(domain.size() - makerDomain.size(), makerDomain.size(), makerDomain) == 0)
            store.deleteCookie(cookie);
    }
}

bool ZPWebCaptchaViewController::shouldStartLoadWithRequest(ui::WebView& webView,
                                                            const ui::URLRequest& request,
                                                            ui::WebViewNavigationType) {
    PELLAM_UI_CHECK_MAIN("the captcha screen");
    // Every address off the portal page is let through, so the unlock page can move between its
    // own steps.
    if (!ZPURLIsOnPage(request.url, ZPMakerPages::current().mobilePortalURL)) return true;
    // Solved. The portal page itself is no business of this screen, and
    // nothing the page does after this may report a second outcome.
    webView.setDelegate(nullptr);
    // Comes after the delegate is cleared: a failure reported for the stopped load would otherwise
    // raise the alert on an account just unlocked.
    webView.stopLoading();
    if (auto delegate = delegate_.lock()) delegate->captchaViewControllerDidSucceed(*this);
    return false;
}

void ZPWebCaptchaViewController::webViewDidStartLoad(ui::WebView&) {
    loadingActivityIndicator_->startAnimating();
}

void ZPWebCaptchaViewController::webViewDidFinishLoad(ui::WebView&) {
    loadingActivityIndicator_->stopAnimating();
}

void ZPWebCaptchaViewController::didFailLoadWithError(ui::WebView&, const Error& error) {
    LOG_ERROR("webView:(UIWebView *)webView didFailLoadWithError: {} {} {}", error.domain, error.code,
              error.description);
    loadingActivityIndicator_->stopAnimating();
    // Shares ownership of the screen but points at its AlertViewDelegate part, the type the alert
    // takes.
    std::shared_ptr<ui::AlertViewDelegate> self(shared_from_this(), this);
    // The cancel button gives up; OK, the other button, tries again.
    failureAlert_ = std::make_shared<ui::AlertView>(
        std::string(), localized(kZPWebCaptchaViewFailToLoadMessageKey), self,
        localized("kCancelButtonTitle"), std::vector<std::string>{localized("kOK")});
    failureAlert_->show();
}

void ZPWebCaptchaViewController::willDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) {
    // A further failure replaces failureAlert_, so an older alert that closes afterwards must not
    // count as the user's answer.
    if (&alert != failureAlert_.get()) return;
    // Read before the reset below, which may release the last pointer to the alert and leave the
    // reference dangling.
    const bool cancelled = buttonIndex == alert.cancelButtonIndex();
    failureAlert_.reset();
    if (cancelled) {
        if (auto delegate = delegate_.lock()) delegate->captchaViewControllerDidCancel(*this);
    } else {
        // A retry takes the full path again, cookies included. The slot is already empty, so a new
        // failure can store its own alert.
        loadCaptchaRequest();
    }
}

}  // namespace pellam::app
