/*
 * Runs a small web browser: a toolbar over a web view, with sharing and the handling of links that
 * can't load in the page. An address given to setLoadURL builds the view if needed and starts the
 * load; the web view then asks shouldStartLoadWithRequest and reports start, finish or failure
 * through its delegate calls. The address asked for becomes the shown one when a load finishes,
 * and sharing reads it through currentURL. Activity goes through setActivity, to the host's hook
 * or else the spinner. Deferred work holds the browser weakly, and the view's parts are gone after
 * an unload.
 */
#include "ZorvelSidebar/ZorvelWebViewController.h"

#include <chrono>
#include <utility>

#include "Common/MailtoLink.h"
#include "ZorvelSidebar/ZSHostAnswers.h"
#include "ZorvelSidebar/ZSImageAsset.h"
#include "ZorvelSidebar/ZSLogger.h"
#include "ZorvelSidebar/ZSPortfolioLaunch.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarAnalytics.h"
#include "ZorvelSidebar/ZorvelSidebarLocalization.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/PageNavigationRule.h"
#include "platform/ui/PlatformServices.h"

namespace pellam::sidebar {

namespace {

constexpr double kToolbarHeight = 44;
constexpr double kButtonWidth = 44;
constexpr const char* kCantOpenPageTitle = "Can't Open Page";
constexpr const char* kCantOpenPageMessage = "The page could not be loaded.";
constexpr const char* kCantOpenLinkHere = "Can't open this link here.";
constexpr const char* kOpenMailLinkQuestion = "Open this mail link?";

std::string fillPair(const std::string& first, const std::string& second) {
    return first + " " + second;
}

// Every web page loads here: the sidebar's browser is the reader's way
// round the maker's sites and what they link to.
const ui::PageNavigationRule& sidebarRule() {
    // Built once and shared by all browsers, so what belongs to one page, such as whether it has
    // asked already, is kept in the browser and passed in.
    static const ui::PageNavigationRule rule(&ZSIsWebPageURL);
    return rule;
}

}  // namespace

std::shared_ptr<ZorvelWebViewController> ZorvelWebViewController::create() {
    auto browser = std::make_shared<ZorvelWebViewController>();
    const auto& sidebar = ZorvelSidebar::sharedManager();
    ZS_LOG_DEBUG("MEM PRE-WebVC sidebar memory free: {} Kb used {} Kb", sidebar.memoryAvailable() / 1024,
                 sidebar.memoryUsed() / 1024);
    // Builds the view now instead of at first display. This can't move into the constructor:
    // loadView takes weak_from_this, which is empty until the shared pointer exists.
    browser->view();
    return browser;
}

ZorvelWebViewController::ZorvelWebViewController() = default;

ZorvelWebViewController::~ZorvelWebViewController() {
    // The web view keeps a plain pointer to this object and may be held elsewhere, so the pointer
    // is cleared first.
    if (webView_) webView_->setDelegate(nullptr);
    if (shareSheet_) shareSheet_->setDelegate({});
    // A load still reported to the host ends with the browser.
    if (reportedToHook_) {
        // Calls the hook directly with false, to pair with the last true it was given. Otherwise
        // the host would go on showing activity for a browser that no longer exists.
        if (const auto& hook = ZorvelSidebar::sharedManager().networkActivityHook()) hook(false);
    }
    ZS_LOG_DEBUG("FREED ZorvelWebViewController");
}

void ZorvelWebViewController::loadView() {
    // These sizes are provisional; viewWillLayoutSubviews fits the toolbar and web view to the
    // real bounds.
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
    root->setBackgroundColor(ui::Color::white());

    webToolBar_ = std::make_shared<ZSToolbar>(ui::Rect{0, 0, 320, kToolbarHeight});
    webToolBar_->setAutoresizingMask(ui::FlexibleWidth);
    webView_ = std::make_shared<ui::WebView>(ui::Rect{0, kToolbarHeight, 320, 480 - kToolbarHeight},
                                             ui::WebContentKind::Maker);
    webView_->setScalesPageToFit(true);

    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    // Turns a member function into a button callback. The weak pointer avoids a cycle, since the
    // browser owns the buttons that own the callbacks, and the generic parameter lets one callback
    // serve both buttons and bar items, whose senders differ in type.
    auto action = [weakSelf](void (ZorvelWebViewController::*op)()) {
        return [weakSelf, op](auto&) {
            if (auto self = weakSelf.lock()) (static_cast<ZorvelWebViewController&>(*self).*op)();
        };
    };
    // Drawn images from the skin: the shipped fonts have no arrow or
    // reload glyphs, which would show as empty boxes.
    const ZSImageAsset& skin = ZSImageAsset::sharedManager();
    auto makeButton = [&](const char* image, const char* name, void (ZorvelWebViewController::*op)()) {
        auto button = std::make_shared<ui::Button>(ui::Rect{0, 0, kButtonWidth, kToolbarHeight});
        button->setImage(skin.imageWithKey(image), ui::ControlStateNormal);
        button->addTarget(this, name, ui::ControlEventTouchUpInside, action(op));
        return button;
    };
    backButton_ =
        makeButton(kZSBrowserBackImage, "backButtonPressed", &ZorvelWebViewController::backButtonPressed);
    forwardButton_ = makeButton(kZSBrowserForwardImage, "forwardButtonPressed",
                                &ZorvelWebViewController::forwardButtonPressed);
    refreshButton_ = makeButton(kZSBrowserReloadImage, "refreshButtonPressed",
                                &ZorvelWebViewController::refreshButtonPressed);
    stopButton_ =
        makeButton(kZSBrowserStopImage, "stopButtonPressed", &ZorvelWebViewController::stopButtonPressed);
    doneButton_ = std::make_shared<ZSButtonSkin>(ui::Rect{0, 0, kButtonWidth, kToolbarHeight});
    // Despite the field's name, this button runs sidebarButtonPressed, not doneButtonPressed.
    doneButton_->addTarget(this, "sidebarButtonPressed", ui::ControlEventTouchUpInside,
                           action(&ZorvelWebViewController::sidebarButtonPressed));
    doneBarButtonItem_ = ui::BarButtonItem::withCustomView(doneButton_);
    // The share item: the platform has no system item for it ("+" is Add).
    actionButton_ =
        ui::BarButtonItem::withImage(skin.imageWithKey(kZSBrowserActionImage), ui::BarButtonItemStyle::Plain,
                                     action(&ZorvelWebViewController::actionButtonPressed));
    spinner_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::White);
    // The spinner turns only when the host has set no activity hook; hidden when stopped, it
    // leaves no still wheel in the bar.
    spinner_->setHidesWhenStopped(true);

    // The flexible spaces on either side keep the page buttons in the middle, with the menu button
    // at the left end and the share item at the right.
    webToolBar_->setItems(
        {doneBarButtonItem_, ui::BarButtonItem::flexibleSpace(),
         ui::BarButtonItem::withCustomView(backButton_), ui::BarButtonItem::withCustomView(forwardButton_),
         ui::BarButtonItem::withCustomView(refreshButton_), ui::BarButtonItem::withCustomView(stopButton_),
         ui::BarButtonItem::withCustomView(spinner_), ui::BarButtonItem::flexibleSpace(), actionButton_});
    doneButton_->setSkinNameForState(kZSBrowserMenuImage, ui::ControlStateNormal);
    doneButton_->setSkinNameForState(kZSBrowserMenuImageHighlighted, ui::ControlStateHighlighted);

    // The web view goes in first, so the toolbar lies above it wherever the two meet.
    root->addSubview(webView_);
    root->addSubview(webToolBar_);
    setView(root);
}

void ZorvelWebViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // The delegate is set once the view exists. The refresh that follows gives the buttons their
    // first state, with back and forward off while there is no history.
    webView_->setDelegate(this);
    refreshWebViewButtons();
    const auto& sidebar = ZorvelSidebar::sharedManager();
    ZS_LOG_DEBUG("MEM POST-WebVC sidebar memory free: {} Kb used {} Kb", sidebar.memoryAvailable() / 1024,
                 sidebar.memoryUsed() / 1024);
}

void ZorvelWebViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The browser can be dragged aside like any top view.
    if (auto pan = ZorvelSidebar::sharedManager().slidingViewPanGesture()) view()->addGestureRecognizer(pan);
}

void ZorvelWebViewController::viewWillLayoutSubviews() {
    ui::ViewController::viewWillLayoutSubviews();
    const ui::Rect bounds = view()->bounds();
    webToolBar_->setFrame({0, 0, bounds.size.width, kToolbarHeight});
    // The page gets what the toolbar leaves: bounds of 768 by 1024 give a web view 980 high at y
    // 44. Bounds only 30 high would give -14, which is raised to 0.
    webView_->setFrame(
        {0, kToolbarHeight, bounds.size.width, std::max(0.0, bounds.size.height - kToolbarHeight)});
}

void ZorvelWebViewController::viewDidUnload() {
    ZS_LOG_DEBUG("UNLOADED WebView controller {}", loadURL_.value_or(""));
    // The waiting check is dropped and the delegate cleared before the parts go, so nothing calls
    // back into a half-emptied browser. loadURL_ and shownURL_ stay, and currentURL still answers.
    cancelLoadingCheck();
    if (webView_) webView_->setDelegate(nullptr);
    webView_.reset();
    backButton_.reset();
    forwardButton_.reset();
    refreshButton_.reset();
    stopButton_.reset();
    doneButton_.reset();
    doneBarButtonItem_.reset();
    webToolBar_.reset();
    actionButton_.reset();
    spinner_.reset();
    ui::ViewController::viewDidUnload();
    // The spinner has gone by now, so this matters for the host's hook, which would otherwise be
    // left at true.
    setActivity(false);
}

// ---- loading ------------------------------------------------------------------------------------

void ZorvelWebViewController::setLoadURL(std::string url) {
    PELLAM_UI_CHECK_MAIN("the sidebar's browser");
    // Stored as a copy, because url is moved into the request below. It is what currentURL falls
    // back on until a page has finished.
    loadURL_ = url;
    // Asking for the view runs loadView if that has not happened yet, which creates webView_.
    view();
    if (!webView_) return;
    webView_->loadRequest({std::move(url)});
}

void ZorvelWebViewController::setActivity(bool on) {
    activityShown_ = on;
    const auto& hook = ZorvelSidebar::sharedManager().networkActivityHook();
    if (hook) {
        // The host hears of changes, not of every call. A page load sets activity in
        // shouldStartLoadWithRequest and again in webViewDidStartLoad, yet the hook gets a single
        // true. reportedToHook_ also tells the destructor whether a closing false is due.
        if (on != reportedToHook_) {
            reportedToHook_ = on;
            hook(on);
        }
    } else if (spinner_) {
        on ? spinner_->startAnimating() : spinner_->stopAnimating();
    }
}

void ZorvelWebViewController::refreshWebViewButtons() {
    // After an unload the buttons are gone together with the web view, so this one test covers
    // them too.
    if (!webView_) return;
    backButton_->setEnabled(webView_->canGoBack());
    forwardButton_->setEnabled(webView_->canGoForward());
    // Takes the state from the web view itself, so it can turn activity on again straight after a
    // caller turned it off.
    setActivity(webView_->isLoading());
}

bool ZorvelWebViewController::shouldStartLoadWithRequest(ui::WebView&, const ui::URLRequest& request,
                                                         ui::WebViewNavigationType type) {
    PELLAM_UI_CHECK_MAIN("the sidebar's browser");
    using Start = ui::PageNavigationRule::Start;
    // The rule gives the first answer. Only Load returns true to the engine; the other answers
    // refuse the request here, and some lead to a later step of the browser's own.
    const Start start = sidebarRule().start(request, type);
    if (start == Start::Load) {
        // A frame's load, or one beside the page, never ends as the page's
        // does: only the page's own loads are shown as activity.
        if (request.mainFrame) {
            // Held apart from shownURL_ until the load finishes, so that sharing during a load, or
            // after a failed one, still gives the page on screen.
            requestedURL_ = request.url;
            setActivity(true);
        }
        return true;
    }
    if (!ui::PageNavigationRule::isWebPage(request.url)) {
        ZS_LOG_WARN("Refused a load that is not a web page ({})", request.newWindow   ? "new window"
                                                                  : request.mainFrame ? "page"
                                                                                      : "frame");
    } else if (start == Start::Refuse) {
        ZS_LOG_DEBUG("Refused a new window that no tapped link asked for");
    }
    if (start == Start::LoadInView) {
        // A phone's browser has one window: a link the reader's gesture
        // sent to another opens here, in the history.
        later([url = request.url](ZorvelWebViewController& self) {
            if (self.webView_) self.webView_->loadRequest({url});
        });
    } else if (start == Start::AskTheCause) {
        // The request alone does not settle this case, so the page is asked whether the reader
        // tapped such a link.
        later([url = request.url](ZorvelWebViewController& self) { self.linkMayHaveBeenTapped(url); });
    }
    return false;
}

// Queues a step on the main queue and skips it if the browser has been freed by then. The view may
// have been unloaded during the wait, so a step has to test webView_ itself.
void ZorvelWebViewController::later(std::function<void(ZorvelWebViewController&)> step) {
    // Not inside the engine's question: the answer goes back first.
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    dispatch::Queue::main()->async([weakSelf, step = std::move(step)] {
        if (auto self = weakSelf.lock()) step(static_cast<ZorvelWebViewController&>(*self));
    });
}

// The page knows whether the reader tapped a link to the address; what
// follows is the rule's (a mail link the page may have followed with the
// reader's gesture asks first, once a page).
void ZorvelWebViewController::linkMayHaveBeenTapped(const std::string& url) {
    if (!webView_) return;
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    // The answer comes in a callback, by which time the browser may be gone; hence the weak
    // pointer and the test at its start.
    webView_->findNavigationCause(url, [weakSelf, url](ui::NavigationCause cause) {
        auto self = std::static_pointer_cast<ZorvelWebViewController>(weakSelf.lock());
        if (!self) return;
        using Outcome = ui::PageNavigationRule::Outcome;
        switch (sidebarRule().outcome(url, cause, self->askedOnThisPage_)) {
            // Both outcomes can share a call because linkCannotLoad sorts them by the address: a
            // mail link opens the composer, anything else gets the alert.
            case Outcome::Compose:
            case Outcome::CannotOpen:
                self->linkCannotLoad(url);
                return;
            case Outcome::AskBeforeComposing:
                self->askBeforeComposing(url);
                return;
            case Outcome::OpenOutside:
                ui::Application::sharedApplication().openURL(url);
                return;
            case Outcome::Nothing:
                // The one outcome that reaches the log line below; the others return from inside
                // the switch.
                break;
        }
        ZS_LOG_DEBUG("A page went to a link of its own, with no tap of the reader's on it");
    });
}

void ZorvelWebViewController::askBeforeComposing(const std::string& url) {
    // Set before the question is shown and cleared when a load starts, so a page that keeps going
    // to mail links can't bring up one question after another.
    askedOnThisPage_ = true;
    const auto link = MailtoLink::parse(url);
    std::string recipients;
    // Joins the recipients for the alert's text: x and y give "x, y", one gives just itself, and
    // none leaves the text empty.
    for (const std::string& to : link->to) recipients += (recipients.empty() ? "" : ", ") + to;
    linkQuestion_ = std::make_shared<ui::AlertView>(
        ZSLocalizedString(kOpenMailLinkQuestion), recipients, std::weak_ptr<ui::AlertViewDelegate>(),
        ZSLocalizedString("Cancel"), std::vector<std::string>{ZSLocalizedString("Open")});
    // The page asked, not the reader: Return cancels.
    linkQuestion_->setCancelIsDefault(true);
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    // The alert has no delegate, so the answer comes through this callback. Any button but Cancel
    // goes on to linkCannotLoad, which finds the mail link again and opens the composer.
    linkQuestion_->setClickedCallback([weakSelf, url](ui::AlertView& alert, int index) {
        auto self = std::static_pointer_cast<ZorvelWebViewController>(weakSelf.lock());
        if (self && index != alert.cancelButtonIndex()) self->linkCannotLoad(url);
    });
    linkQuestion_->show();
}

void ZorvelWebViewController::linkCannotLoad(const std::string& url) {
    if (const auto link = MailtoLink::parse(url)) {
        // Mail the page offers to write is written here, as a mail link in
        // a message is.
        ui::MailComposer::Draft draft;
        draft.toRecipients = link->to;
        draft.ccRecipients = link->cc;
        draft.bccRecipients = link->bcc;
        draft.subject = link->subject;
        draft.messageBody = link->body;
        // One alert covers both ways to fail: a device that can't send mail, where present is not
        // tried, and a composer that would not open.
        if (!ui::MailComposer::canSendMail() || !ui::MailComposer::present(draft)) showCantSendMail();
        return;
    }
    // A telephone number, an app, anything else: the browser has nothing
    // to open it with, and says so.
    if (linkAlert_ && linkAlert_->isVisible()) return;
    linkAlert_ =
        std::make_shared<ui::AlertView>(ZSLocalizedString(kCantOpenLinkHere), std::string(),
                                        std::weak_ptr<ui::AlertViewDelegate>(), ZSLocalizedString("OK"));
    linkAlert_->show();
}

void ZorvelWebViewController::webViewDidStartLoad(ui::WebView&) {
    ZS_LOG_DEBUG("Entered: {}", "webViewDidStartLoad");
    // A new load counts as a new page, which may ask about a mail link once more.
    askedOnThisPage_ = false;
    setActivity(true);
    // A check still waiting belongs to the load before this one.
    cancelLoadingCheck();
}

void ZorvelWebViewController::webViewDidFinishLoad(ui::WebView&) {
    ZS_LOG_DEBUG("Entered: {}", "webViewDidFinishLoad");
    // Moves the asked-for address into shownURL_ and empties requestedURL_ in one step. If nothing
    // was asked for, the shown address stays as it was.
    if (requestedURL_) shownURL_ = std::exchange(requestedURL_, std::nullopt);
    logOutcome(BrowserOutcomePageLoad);
    setActivity(false);
    // The web view may still say it is loading at this point, and the refresh at the end would
    // then turn activity back on; the delayed check looks again. The number marks the latest
    // check: if two loads finish close together, the timer of check 1 finds pendingCheck_ at 2 and
    // returns.
    const std::uint64_t check = ++checks_;
    pendingCheck_ = check;
    // Held weakly: a new address replaces the browser while this may wait.
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    dispatch::Queue::main()->after(std::chrono::duration_cast<dispatch::Duration>(
                                       std::chrono::duration<double>(kZSBrowserLoadingCheckDelay)),
                                   [weakSelf, check] {
                                       auto self =
                                           std::static_pointer_cast<ZorvelWebViewController>(weakSelf.lock());
                                       if (!self || self->pendingCheck_ != check) return;
                                       self->checkIfWebViewIsLoading();
                                   });
    refreshWebViewButtons();
}

void ZorvelWebViewController::checkIfWebViewIsLoading() {
    cancelLoadingCheck();
    // If a load is still running, the buttons and the activity are left as they are, and no
    // further check is set from here.
    if (!webView_ || webView_->isLoading()) return;
    refreshWebViewButtons();
}

// The tidying comes first and applies to every error; only then are the quiet ones sorted out.
// Pressing stop gives a cancelled load, which must turn off the activity but show no alert.
void ZorvelWebViewController::didFailLoadWithError(ui::WebView&, const Error& error) {
    ZS_LOG_DEBUG("Entered: {}", "didFailLoadWithError");
    // The page stays as it was: what was asked for is not what shows.
    requestedURL_.reset();
    setActivity(false);
    refreshWebViewButtons();
    // A stop, or a new load that replaced this one, is no failure to tell.
    if (error.code == ui::kURLErrorCancelled ||
        (error.domain == ui::kWebKitErrorDomain &&
         error.code == ui::kWebKitErrorFrameLoadInterruptedByPolicyChange))
        return;
    ZS_LOG_WARN("The page failed to load: {} {}", error.domain, error.code);
    // An alert already on screen stands for later failures as well.
    if (failureAlert_ && failureAlert_->isVisible()) return;
    failureAlert_ = std::make_shared<ui::AlertView>(
        ZSLocalizedString(kCantOpenPageTitle), ZSLocalizedString(kCantOpenPageMessage),
        std::weak_ptr<ui::AlertViewDelegate>(), ZSLocalizedString("OK"));
    failureAlert_->show();
}

// ---- the buttons --------------------------------------------------------------------------------

void ZorvelWebViewController::logOutcome(const char* outcome) {
    // Analytics are optional, and without them this does nothing. Section and action are the same
    // for every outcome, a finished page load included, so the outcome string is what tells events
    // apart.
    if (const auto& analytics = ZorvelSidebar::sharedManager().zorvelSidebarAnalytics())
        analytics->logEventWithSection(SidebarBrowser, ZI13NActionTap, outcome);
}

void ZorvelWebViewController::backButtonPressed() {
    ZS_LOG_DEBUG("Entered: urlString=backButtonPressed");
    // Logged before the web view is tested, so the press is counted even when there is nothing to
    // move back in. The forward, reload and stop buttons keep the same order.
    logOutcome(BrowserOutcomeBack);
    if (!webView_) return;
    webView_->goBack();
    // Updates both arrows at once instead of waiting for the load to finish.
    refreshWebViewButtons();
}

void ZorvelWebViewController::forwardButtonPressed() {
    ZS_LOG_DEBUG("Entered:  urlString=forwardButtonPressed");
    logOutcome(BrowserOutcomeForward);
    if (!webView_) return;
    webView_->goForward();
    refreshWebViewButtons();
}

void ZorvelWebViewController::refreshButtonPressed() {
    ZS_LOG_DEBUG("Entered: refreshButtonPressed urlString=forwardButtonPressed");
    logOutcome(BrowserOutcomeRefresh);
    // No refresh is needed here: the load's own callbacks bring the buttons and the activity up to
    // date.
    if (webView_) webView_->reload();
}

void ZorvelWebViewController::stopButtonPressed() {
    ZS_LOG_DEBUG("Entered: refreshButtonPressed urlString=stopButtonPressed");
    logOutcome(BrowserOutcomeStop);
    if (webView_) webView_->stopLoading();
}

void ZorvelWebViewController::sidebarButtonPressed() {
    auto& sidebar = ZorvelSidebar::sharedManager();
    if (webView_ && webView_->isLoading()) webView_->stopLoading();
    // When the sidebar does not stay open beside the page, the web view gives up the focus first,
    // so a keyboard opened by the page does not remain up over the sidebar.
    if (!sidebar.sidebarStaysOpen() && webView_) webView_->resignFirstResponder();
    sidebar.sidebarButtonTapped(ZorvelSidebarKindLeft);
}

void ZorvelWebViewController::doneButtonPressed() {
    if (webView_ && webView_->isLoading()) webView_->stopLoading();
    // The way out for a browser shown modally; the sidebar does the dismissing.
    ZorvelSidebar::sharedManager().sidebarDismissModalViewControllerAnimated(true);
}

std::string ZorvelWebViewController::currentURL() const {
    // The last page that finished, else the address first given, else an empty string. If page A
    // is showing and a link to B is still loading, this gives A until B finishes.
    return shownURL_.value_or(loadURL_.value_or(""));
}

void ZorvelWebViewController::actionButtonPressed() {
    ZS_LOG_DEBUG("Entered: refreshButtonPressed urlString=actionButtonPressed");
    if (!webView_) return;
    const unsigned services = ZorvelSidebar::sharedManager().shareServices();
    // The aliasing form of shared_ptr: it counts as an owner of the browser but points at its
    // ActionSheetDelegate part.
    std::shared_ptr<ui::ActionSheetDelegate> self(shared_from_this(), this);
    shareSheet_ = std::make_shared<ui::ActionSheet>(std::string(), self, std::nullopt, std::nullopt);
    // Has to stay the first button, since clickedButtonAtIndex knows it by index 0. The others
    // come and go with the host's services and the device, so they are known by title: Twitter is
    // button 2 with email offered and button 1 without.
    shareSheet_->addButtonWithTitle(ZSLocalizedString("Open in Browser"));
    if (services & ZorvelSidebarShareServiceEmail)
        shareSheet_->addButtonWithTitle(ZSLocalizedString("Share by Email"));
    if ((services & ZorvelSidebarShareServiceTweet) && ui::TweetComposer::canSendTweet())
        shareSheet_->addButtonWithTitle(ZSLocalizedString("Share on Twitter"));
    // Added last, and its index is taken from the call because the number of buttons before it
    // varies.
    shareSheet_->setCancelButtonIndex(shareSheet_->addButtonWithTitle(ZSLocalizedString("Cancel")));
    // On a tablet the sheet is anchored to the bar item it came from; elsewhere it is shown in the
    // browser's view.
    if (ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad && actionButton_)
        shareSheet_->showFromBarButtonItem(*actionButton_, true);
    else
        shareSheet_->showInView(*view());
}

void ZorvelWebViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) {
    // An answer from a sheet that has since been replaced is ignored.
    if (&sheet != shareSheet_.get()) return;
    if (buttonIndex == 0) {
        logOutcome(BrowserOutcomeOpenInSafari);
        ui::Application::sharedApplication().openURL(currentURL());
        return;
    }
    // Titles are compared in their localized form, so each key here must match the one
    // actionButtonPressed used. Cancel matches neither and nothing happens.
    const std::string title = sheet.buttonTitleAtIndex(buttonIndex);
    if (title == ZSLocalizedString("Share by Email")) {
        logOutcome(BrowserOutcomeShareByEmail);
        shareByEmail();
    } else if (title == ZSLocalizedString("Share on Twitter")) {
        logOutcome(BrowserOutcomeShareByTweet);
        auto& sidebar = ZorvelSidebar::sharedManager();
        // The host supplies the wording, and the page's address is added after it with a space
        // between.
        const auto texts = host::shareSiteTexts(sidebar.delegate(), sidebar);
        ui::TweetComposer::present(fillPair(texts.twitterBody, currentURL()));
    }
}

void ZorvelWebViewController::shareByEmail() {
    // Tested before the host is asked for its texts, which are of no use if no mail can be sent.
    if (!ui::MailComposer::canSendMail()) {
        showCantSendMail();
        return;
    }
    auto& sidebar = ZorvelSidebar::sharedManager();
    const auto texts = host::shareSiteTexts(sidebar.delegate(), sidebar);
    ui::MailComposer::Draft draft;
    draft.subject = texts.emailSubject;
    draft.messageBody = fillPair(texts.emailBody, currentURL());
    // The host says whether its text is HTML, and the mark covers the whole body, the added
    // address included.
    draft.isHTML = texts.emailBodyIsHTML;
    if (!ui::MailComposer::present(draft)) showCantSendMail();
}

void ZorvelWebViewController::showCantSendMail() {
    // Serves both the share sheet and the mail links in pages. A new alert is made at each call,
    // and the member keeps it alive while it shows.
    mailAlert_ = std::make_shared<ui::AlertView>(
        ZSLocalizedString("Can't Send Mail"),
        ZSLocalizedString("Your device is not configured to send mail.  If you would like to send mail you "
                          "must configure a mail account."),
        std::weak_ptr<ui::AlertViewDelegate>(), std::string("OK"));
    mailAlert_->show();
}

// ---- rotation -----------------------------------------------------------------------------------

bool ZorvelWebViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    auto& sidebar = ZorvelSidebar::sharedManager();
    // Rotation is for the host to decide: this method and the two after it pass the question on
    // with the sidebar's delegate and add no rule of their own.
    return host::shouldAutorotateToInterfaceOrientation(sidebar.delegate(), sidebar, orientation);
}

bool ZorvelWebViewController::shouldAutorotate() {
    auto& sidebar = ZorvelSidebar::sharedManager();
    return host::shouldAutorotate(sidebar.delegate(), sidebar);
}

unsigned ZorvelWebViewController::supportedInterfaceOrientations() {
    auto& sidebar = ZorvelSidebar::sharedManager();
    return host::supportedInterfaceOrientations(sidebar.delegate(), sidebar);
}

}  // namespace pellam::sidebar
