/*
 * Shows one page or one attachment in a modal screen under a title bar, and decides what each load
 * or link may do. The web view's content kind is fixed when loadView builds it and then picks the
 * path: mail content arrives as bytes for the web view or, for a PDF, for a pages view, while a
 * maker's page loads as a request. The web view's delegate pointer doubles as the sign that the
 * viewer is still listening: closing and a failed load clear it, and the callbacks that bring
 * attachment bytes or a link's cause compare it with the viewer before they act. The address and
 * MIME type must be set before the view loads.
 */
#include "MessageView/Common/InAppWebViewController.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <utility>

#include "Common/MailtoLink.h"
#include "app/Common/ZPGraphicManip.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/net/CookieDomain.h"
#include "platform/net/HttpClientURL.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"

namespace pellam::messageview {

namespace {

constexpr double kToolbarHeight = 44;
constexpr double kTitleInset = 60;  // keeps the title clear of the close button
// Every kind the platform finds: telephone numbers, links, addresses and dates.
constexpr unsigned kAllDataDetectorTypes = ~0u;

bool isFileURL(const std::string& url) {
    return url.size() >= 5 && (url.compare(0, 5, "file:") == 0 || url.compare(0, 5, "FILE:") == 0);
}

// What a log line may show of an address: queries can carry secrets.
std::string loggable(const std::string& url) {
    if (auto parsed = net::parseHttpURL(url)) return parsed->withoutQuery();
    return url.substr(0, url.find('?'));
}

}  // namespace

// A viewer made through makeWithURL is given no message of its own, so this default is what its
// failure alert shows.
InAppWebViewController::InAppWebViewController() : errorMessage_(localized(kErrorOpenPageKey)) {}

InAppWebViewController::~InAppWebViewController() {
    // A page still loading must not report to a screen that has gone.
    if (webView_) webView_->setDelegate(nullptr);
    // The accessors hand these views out as shared pointers, so a view can outlive the viewer
    // whose raw pointer it holds as delegate. The null checks cover a viewer destroyed before its
    // view ever loaded.
    if (scrollView_) scrollView_->setDelegate(nullptr);
    if (failureAlert_) failureAlert_->setDelegate({});
}

std::shared_ptr<InAppWebViewController> InAppWebViewController::create(std::string url) {
    return create(std::move(url), std::string(), localized(kErrorOpenPageKey));
}

std::shared_ptr<InAppWebViewController> InAppWebViewController::createWithTitle(
    std::string url, std::optional<std::string> title) {
    return create(std::move(url), std::move(title), localized(kErrorOpenPageKey));
}

std::shared_ptr<InAppWebViewController> InAppWebViewController::createWithErrorMessage(
    std::string url, std::string errorMessage) {
    return create(std::move(url), std::string(), std::move(errorMessage));
}

// Builds the views without their final frames, which viewWillLayoutSubviews sets; the 320 by 480
// root is only a starting size.
void InAppWebViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
    root->setBackgroundColor(ui::Color::white());

    toolbar_ = std::make_shared<ui::Toolbar>(ui::Rect{0, 0, 320, kToolbarHeight});
    toolbar_->setAutoresizingMask(ui::FlexibleWidth);
    close_ = std::make_shared<ui::Button>();
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->setBackgroundColor(ui::Color::clear());
    rightButton_ = std::make_shared<ui::Button>();
    rightButton_->setHidden(true);
    toolbar_->addSubview(titleLabel_);
    toolbar_->addSubview(close_);
    toolbar_->addSubview(rightButton_);

    scrollView_ = std::make_shared<ui::ScrollView>();
    // Stays hidden until webViewDidFinishLoad, so the reader sees the spinner and not a
    // half-loaded page.
    scrollView_->setHidden(true);
    // The virtual webContentKind is asked once, here. Later decisions read the kind back from the
    // web view, so a changed address does not change the profile of a view already built.
    webView_ = std::make_shared<ui::WebView>(ui::Rect{}, webContentKind());
    scrollView_->addSubview(webView_);

    activity_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    activity_->setHidesWhenStopped(true);

    // Order of stacking: the toolbar lies over the content and the spinner over both.
    root->addSubview(scrollView_);
    root->addSubview(toolbar_);
    root->addSubview(activity_);
    setView(root);
}

void InAppWebViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    webView_->setDataDetectorTypes(kAllDataDetectorTypes);
    toolbar_->setBackgroundImage(ui::Image::imageNamed("headerbg_no_separator"), ui::ToolbarPosition::Any,
                                 ui::BarMetrics::Default);
    toolbar_->setShadowImage(ui::Image::imageNamed("header-shadow"), ui::ToolbarPosition::Any);
    titleLabel_->setText(title().value_or(""));
    // The viewer owns the button and the button keeps this action; a strong pointer in it would be
    // a cycle that keeps the viewer alive.
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    app::ZPGraphicManip::setupNavBarButton(*close_, ui::Image::imageNamed("icn-cancel"),
                                           {this, "onClose", [weakSelf] {
                                                if (auto self = weakSelf.lock())
                                                    static_cast<InAppWebViewController&>(*self).onClose();
                                            }});
    // The delegates are set before the load begins, so that its first navigation question and its
    // end both reach the viewer. loadAttachmentPage also needs this: its callback drops the bytes
    // if the delegate is not this viewer.
    scrollView_->setDelegate(this);
    webView_->setDelegate(this);
    activity_->startAnimating();
    if (webView_->contentKind() == ui::WebContentKind::Mail)
        loadAttachmentPage();
    else
        webView_->loadRequest({url_});
}

void InAppWebViewController::viewWillLayoutSubviews() {
    ui::ViewController::viewWillLayoutSubviews();
    const ui::Rect bounds = view()->bounds();
    toolbar_->setFrame({0, 0, bounds.size.width, kToolbarHeight});
    close_->setFrame({0, 0, app::kZPNavBarButtonSide, kToolbarHeight});
    rightButton_->setFrame(
        {bounds.size.width - app::kZPNavBarButtonSide, 0, app::kZPNavBarButtonSide, kToolbarHeight});
    // The inset is taken from both sides to keep the title centred: a width of 320 gives a title
    // from 60 to 260. The clamp matters below 120, where the width would turn negative.
    titleLabel_->setFrame(
        {kTitleInset, 0, std::max(0.0, bounds.size.width - 2 * kTitleInset), kToolbarHeight});
    // What is left under the toolbar: bounds of 320 by 480 give a content area 436 high starting
    // at 44, with the spinner centred at (160, 262).
    const ui::Rect content{0, kToolbarHeight, bounds.size.width,
                           std::max(0.0, bounds.size.height - kToolbarHeight)};
    scrollView_->setFrame(content);
    // The web view sits inside the scroll view, so its origin is zero. The PDF view is the scroll
    // view's sibling and takes the content frame as it stands.
    webView_->setFrame({0, 0, content.size.width, content.size.height});
    if (pdfView_) pdfView_->setFrame(content);
    activity_->setCenter({bounds.size.width / 2, kToolbarHeight + content.size.height / 2});
}

ui::WebContentKind InAppWebViewController::webContentKind() const {
    // A local file is an attachment someone sent: it gets the profile of
    // mail, which runs no script and goes nowhere. A page of the web (the
    // maker's forms) needs scripts and its own navigations.
    return isFileURL(url_) ? ui::WebContentKind::Mail : ui::WebContentKind::Maker;
}

void InAppWebViewController::loadAttachmentPage() {
    // The page never reads or fetches anything itself: it is given the
    // bytes, and only if the screen is still there and still listening
    // (not closing) when they come.
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    loadAttachmentContent(contentAttachment(), url_, mimeType_,
                          [weakSelf](Result<ZPAttachmentContent> content) {
                              auto self = weakSelf.lock();
                              if (!self) return;
                              auto& viewer = static_cast<InAppWebViewController&>(*self);
                              if (!viewer.webView_ || viewer.webView_->delegate() != &viewer) return;
                              if (!content) {
                                  // Takes the same way as a failed page load, so an attachment
                                  // that cannot be had ends in the same log line, alert and
                                  // closing.
                                  viewer.didFailLoadWithError(*viewer.webView_, content.error());
                                  return;
                              }
                              // A PDF leaves the web view unloaded and shownContent_ empty; code
                              // that reads shownContent_ must allow for that.
                              if (content.value().pdfPages) {
                                  viewer.showPdf(std::move(content.value().pdfPages));
                                  return;
                              }
                              // Kept in the member before the load, so that the bytes the page was
                              // given stay available through shownContent() afterwards.
                              viewer.shownContent_ = std::move(content).value();
                              const ZPAttachmentContent& shown = *viewer.shownContent_;
                              viewer.webView_->loadData(shown.data, shown.mimeType, "UTF-8", shown.baseURL);
                          });
}

// Puts the pages over the still hidden scroll view and below the toolbar. The web view loads
// nothing on this path, so no webViewDidFinishLoad comes and the spinner has to be stopped here.
void InAppWebViewController::showPdf(std::shared_ptr<ZPPdfPages> pages) {
    pdfView_ = std::make_shared<ZPPdfPagesView>(scrollView_->frame());
    view()->insertSubviewAboveSubview(pdfView_, scrollView_.get());
    pdfView_->setPages(std::move(pages));
    activity_->stopAnimating();
}

// More than a question: each orientation it accepts is also passed to adjustToolbar. Only a phone
// held upside down is refused, and then the hook is not called.
bool InAppWebViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    if (ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Phone &&
        orientation == ui::InterfaceOrientation::PortraitUpsideDown)
        return false;
    adjustToolbar(orientation);
    return true;
}

void InAppWebViewController::dismissActionSheet() {
    if (!shareButtonActionSheet_) return;
    // Dismissed with the cancel button's index, so that closing the viewer does not count as
    // picking one of the sheet's actions.
    shareButtonActionSheet_->dismissWithClickedButtonIndex(shareButtonActionSheet_->cancelButtonIndex(),
                                                           true);
    shareButtonActionSheet_.reset();
}

void InAppWebViewController::onClose() {
    PELLAM_UI_CHECK_MAIN("the in-app web viewer");
    // Cleared first: a load that ends while the screen goes shows no alert.
    if (webView_) webView_->setDelegate(nullptr);
    dismissActionSheet();
    if (auto* presenter = presentingViewController()) presenter->dismissViewControllerAnimated(true);
}

ui::PageNavigationRule InAppWebViewController::navigationRule() const {
    // The rule holds a raw pointer to the viewer through this lambda. Callers build it, use it at
    // once and drop it; a stored rule must not outlive the viewer.
    return ui::PageNavigationRule([this](const std::string& url) { return isMakerSitePage(url); });
}

// A page passes in one of two ways: its host equals that of the address the viewer was opened on,
// or it falls under the service's cookie domain. An address that does not parse as HTTP fails
// both.
bool InAppWebViewController::isMakerSitePage(const std::string& url) const {
    const auto page = net::parseHttpURL(url);
    if (!page) return false;
    if (const auto opened = net::parseHttpURL(url_); opened && opened->host == page->host) return true;
    std::string domain = net::ServiceHosts::current().cookieDomain;
    // Brought to the form the match needs: ".Example.COM" becomes "example.com".
    if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
    std::transform(domain.begin(), domain.end(), domain.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // An empty domain matches nothing here. A public suffix such as "com" is turned down because
    // each site below it would otherwise count as the maker's.
    return !domain.empty() && !net::isPublicSuffix(domain) && net::domainMatches(page->host, domain);
}

bool InAppWebViewController::shouldStartLoadWithRequest(ui::WebView& webView, const ui::URLRequest& request,
                                                        ui::WebViewNavigationType type) {
    PELLAM_UI_CHECK_MAIN("the in-app web viewer");
    // An attachment is mail: the manager's rule for what strangers wrote.
    if (webView.contentKind() != ui::WebContentKind::Maker)
        return webViewManager_.shouldLoadRequest(webView, request, type);
    using Start = ui::PageNavigationRule::Start;
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    // Runs a step on the main queue after this method has returned. The step takes its own copy of
    // the address, since the request is only borrowed for the call, and is dropped if the viewer
    // has gone by then.
    auto later = [weakSelf](std::function<void(InAppWebViewController&)> step) {
        // Not inside the engine's question: the answer goes back first.
        dispatch::Queue::main()->async([weakSelf, step = std::move(step)] {
            if (auto self = weakSelf.lock()) step(static_cast<InAppWebViewController&>(*self));
        });
    };
    switch (navigationRule().start(request, type)) {
        case Start::Load:
            return true;
        case Start::LoadInView:
            later([url = request.url](InAppWebViewController& self) {
                if (self.webView_) self.webView_->loadRequest({url});
            });
            return false;
        case Start::AskTheCause:
            later([url = request.url](InAppWebViewController& self) { self.followLink(url); });
            return false;
        case Start::Refuse:
            break;
    }
    // Names just the sort of load, not its address.
    LOG_INFO("The in-app viewer refused a load ({}) that no tap asked for or that is no web page",
             request.newWindow   ? "new window"
             : request.mainFrame ? "page"
                                 : "frame");
    return false;
}

void InAppWebViewController::followLink(const std::string& url) {
    // Checked here and again in the callback, because the viewer can close or fail while the page
    // is being asked for the cause.
    if (!webView_ || webView_->delegate() != this) return;
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    webView_->findNavigationCause(url, [weakSelf, url](ui::NavigationCause cause) {
        auto self = std::static_pointer_cast<InAppWebViewController>(weakSelf.lock());
        // A viewer closing (its page no longer reports) acts no more.
        if (!self || !self->webView_ || self->webView_->delegate() != self.get()) return;
        using Outcome = ui::PageNavigationRule::Outcome;
        // askedOnThisPage_ tells the rule whether this page has already brought up the compose
        // question.
        switch (self->navigationRule().outcome(url, cause, self->askedOnThisPage_)) {
            case Outcome::Compose:
                ZPWebViewManager::composeFromMailLink(url);
                return;
            case Outcome::AskBeforeComposing:
                self->askBeforeComposing(url);
                return;
            case Outcome::OpenOutside:
                ui::Application::sharedApplication().openURL(url);
                return;
            case Outcome::CannotOpen:
                LOG_INFO("The in-app viewer refused a tapped link it cannot open");
                return;
            case Outcome::Nothing:
                LOG_DEBUG("A page went to a link of its own, with no tap of the reader's on it");
                return;
        }
    });
}

void InAppWebViewController::askBeforeComposing(const std::string& url) {
    // Set before the link is parsed, so a mail link that does not parse also counts as this page's
    // question. The next load to start clears it.
    askedOnThisPage_ = true;
    const auto link = MailtoLink::parse(url);
    if (!link) return;
    std::string recipients;
    // Joins the recipients for the alert's text: two of them read "first, second", and the first
    // gets no comma before it.
    for (const std::string& to : link->to) recipients += (recipients.empty() ? "" : ", ") + to;
    linkQuestion_ = std::make_shared<ui::AlertView>(
        localized(kOpenMailLinkQuestionKey), recipients, std::weak_ptr<ui::AlertViewDelegate>(),
        localized("kCancelButtonTitle"), std::vector<std::string>{localized(kOpenButtonTitleKey)});
    // The page asked, not the reader: Return cancels.
    linkQuestion_->setCancelIsDefault(true);
    // Captures the address and not the viewer, so the answer still works once the viewer has
    // closed. The alert has no delegate, which keeps this answer away from clickedButtonAtIndex,
    // where a click closes the viewer.
    linkQuestion_->setClickedCallback([url](ui::AlertView& alert, int index) {
        if (index != alert.cancelButtonIndex()) ZPWebViewManager::composeFromMailLink(url);
    });
    linkQuestion_->show();
}

void InAppWebViewController::webViewDidStartLoad(ui::WebView&) {
    askedOnThisPage_ = false;
}

// Reveals the page. A cancelled load stops the spinner too but does not come through here, so a
// page not yet revealed stays hidden until a load finishes.
void InAppWebViewController::webViewDidFinishLoad(ui::WebView&) {
    activity_->stopAnimating();
    scrollView_->setHidden(false);
}

void InAppWebViewController::didFailLoadWithError(ui::WebView& webView, const Error& error) {
    PELLAM_UI_CHECK_MAIN("the in-app web viewer");
    // A stopped load is none of the reader's concern; a PDF locked with a
    // password is the sender's choice, which the alert names ("could not be
    // opened" would not say why); the rest is an error the alert tells.
    const bool locked = error.domain == kZPAttachmentContentErrorDomain &&
                        error.code == ZPAttachmentContentErrorPasswordProtected;
    // Cancelled loads and locked PDFs are expected outcomes and are logged as information; other
    // failures are logged as errors.
    PELLAM_LOG_AT(error.code == ui::kURLErrorCancelled || locked ? spdlog::level::info : spdlog::level::err,
                  "InAppWebViewController failed to load.\n\tURL: {}\n\tMimeType: {}\n\tError: {} {} {}",
                  loggable(url_), mimeType_, error.domain, error.code, error.description);
    activity_->stopAnimating();
    // A load cut short by the next one (a link followed in place) leaves the
    // viewer listening: without its delegate the page's later navigations
    // would go unchecked. A failure closes the viewer, which hears no more.
    if (error.code == ui::kURLErrorCancelled) return;
    webView.setDelegate(nullptr);
    // Shares ownership with the viewer but points at its AlertViewDelegate part, since
    // shared_from_this gives a pointer to the view controller base.
    std::shared_ptr<ui::AlertViewDelegate> self(shared_from_this(), this);
    failureAlert_ = std::make_shared<ui::AlertView>(
        localized(kZorvelMailKey), locked ? localized(kPdfProtectedByPasswordKey) : errorMessage_, self,
        localized(kCloseButtonKey));
    failureAlert_->show();
}

// Whichever button is clicked, the viewer closes. The comparison ignores an alert that is not the
// current failure alert.
void InAppWebViewController::clickedButtonAtIndex(ui::AlertView& alert, int) {
    if (&alert != failureAlert_.get()) return;
    failureAlert_.reset();
    if (auto* presenter = presentingViewController()) presenter->dismissViewControllerAnimated(true);
}

// Zooming scales the web view inside the scroll view; the toolbar lies outside it and keeps its
// size.
ui::View* InAppWebViewController::viewForZoomingInScrollView(ui::ScrollView&) {
    return webView_.get();
}

}  // namespace pellam::messageview
