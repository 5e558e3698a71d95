// The sidebar's own small browser: a maker page (scripts on, the session's
// cookies only for the maker's domain) under a toolbar with back, forward,
// reload, stop, share and the three-bar button, which toggles the drawer.
// The facade makes a new one for every address and puts it on top.
//
// Addresses come from service data and pages choose the rest, so every
// load (the first one, and each main-frame or sub-frame navigation) must be
// an http or https page; anything else is refused in place and never
// reaches the system. A link the reader taps to anything else is answered
// here, by the rule every view of pages follows (ui::PageNavigationRule): a
// mail link opens compose filled from it, and any other says in an alert's
// one line that it cannot be opened here. The engine calls a script's
// navigation a link's: the page, asked, says whether the reader tapped a
// link to the address; a page's script gets nothing out of the browser,
// but a mail link followed while the reader's gesture was under way, which
// may or may not be the reader's doing, asks before composing. A new window
// goes the same way: one the reader's gesture asked for opens its page in
// this one, and its mail link composes only for a tap on that very link. A
// failed load is told in an alert over the page.
//
// Each load of the page's own (not a frame's, not one beside it) goes to
// the facade's network-activity hook, start and end (the host counts them
// with its own work); without one the browser shows a small spinner in its
// toolbar. It never sets the application's indicator, which may be on for
// the host's own work.
//
// "Open in Browser" (the share sheet's first item, for the desktop's own
// browser) and the share items take the page shown: the last page that
// finished loading, not an address asked for since.
//
// The share sheet's e-mail item goes to the ui layer's mail composer with
// the page's URL in the body; the host's share-app hook is not asked, since
// its answer would take over with the app's texts and drop the URL. This
// platform has no tweet composer route, so the tweet item shows only where
// one is set.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ZorvelSidebar/ZSButtonSkin.h"
#include "ZorvelSidebar/ZSToolbar.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

namespace pellam::sidebar {

inline constexpr const char* kZorvelWebViewControllerNibName = "ZorvelWebViewController";
inline constexpr const char* kZSBrowserMenuImage = "Sidebar-Inline-Browser-3-White-Bars";
inline constexpr const char* kZSBrowserMenuImageHighlighted =
    "Sidebar-Inline-Browser-3-White-Bars-Highlighted";
// The toolbar's other buttons and its share item.
inline constexpr const char* kZSBrowserBackImage = "Sidebar-Inline-Browser-Back";
inline constexpr const char* kZSBrowserForwardImage = "Sidebar-Inline-Browser-Forward";
inline constexpr const char* kZSBrowserReloadImage = "Sidebar-Inline-Browser-Reload";
inline constexpr const char* kZSBrowserStopImage = "Sidebar-Inline-Browser-Stop";
inline constexpr const char* kZSBrowserActionImage = "Sidebar-Inline-Browser-Action";
// How long after a finished load the browser looks again whether the page
// is still loading (frames finish one by one).
inline constexpr double kZSBrowserLoadingCheckDelay = 3.0;

class ZorvelWebViewController : public ui::ViewController,
                                public ui::WebViewDelegate,
                                public ui::ActionSheetDelegate {
  public:
    // What the layout "ZorvelWebViewController" makes: the browser with its
    // views built and connected.
    static std::shared_ptr<ZorvelWebViewController> create();

    ZorvelWebViewController();
    ~ZorvelWebViewController() override;
    std::string className() const override { return kZorvelWebViewControllerNibName; }

    // ---- the views (null before the view loads and after it is unloaded) ----------
    const std::shared_ptr<ui::WebView>& sidebarWebView() const { return webView_; }
    const std::shared_ptr<ui::Button>& backButton() const { return backButton_; }
    const std::shared_ptr<ui::Button>& forwardButton() const { return forwardButton_; }
    const std::shared_ptr<ui::Button>& refreshButton() const { return refreshButton_; }
    const std::shared_ptr<ui::Button>& stopButton() const { return stopButton_; }
    // The three-bar button: it sends sidebarButtonPressed (toggles the
    // drawer), as the menu button of every top view does.
    const std::shared_ptr<ZSButtonSkin>& doneButton() const { return doneButton_; }
    const ui::BarButtonItemPtr& doneBarButtonItem() const { return doneBarButtonItem_; }
    const ui::BarButtonItemPtr& actionButton() const { return actionButton_; }
    const std::shared_ptr<ZSToolbar>& webToolBar() const { return webToolBar_; }
    // The spinner shown while loading when the host has no activity hook.
    const std::shared_ptr<ui::ActivityIndicatorView>& activitySpinner() const { return spinner_; }

    // ---- loading -----------------------------------------------------------------
    const std::optional<std::string>& loadURL() const { return loadURL_; }
    // Stores the address and loads it, when it is a web page; otherwise the
    // browser stays empty (logged).
    void setLoadURL(std::string url);
    void refreshWebViewButtons();
    // Whether the browser reports a load in progress (to the hook or with
    // its spinner).
    bool showsActivity() const { return activityShown_; }
    // Whether the check after a finished load is pending.
    bool isLoadingCheckPending() const { return pendingCheck_ != 0; }
    void checkIfWebViewIsLoading();
    // The alert of the last failed load, while it is up.
    const std::shared_ptr<ui::AlertView>& failureAlert() const { return failureAlert_; }
    // The alert of the last tapped link the browser cannot open.
    const std::shared_ptr<ui::AlertView>& linkAlert() const { return linkAlert_; }
    // The question before composing from a mail link the reader may not
    // have tapped (the last one asked).
    const std::shared_ptr<ui::AlertView>& linkQuestion() const { return linkQuestion_; }

    // ---- the buttons -------------------------------------------------------------
    void backButtonPressed();
    void forwardButtonPressed();
    void refreshButtonPressed();
    void stopButtonPressed();
    void actionButtonPressed();
    void sidebarButtonPressed();
    void doneButtonPressed();
    // The share sheet, while it is up (or last shown).
    const std::shared_ptr<ui::ActionSheet>& shareSheet() const { return shareSheet_; }

    // ---- rotation: the host's answers, else all four ------------------------------
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    bool shouldAutorotate() override;
    unsigned supportedInterfaceOrientations() override;

    // ---- WebViewDelegate ------------------------------------------------------------
    bool shouldStartLoadWithRequest(ui::WebView& webView, const ui::URLRequest& request,
                                    ui::WebViewNavigationType type) override;
    void webViewDidStartLoad(ui::WebView& webView) override;
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const Error& error) override;

    // ---- ActionSheetDelegate --------------------------------------------------------
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) override;

    void viewDidUnload() override;

  protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

  private:
    void setActivity(bool on);
    void cancelLoadingCheck() { pendingCheck_ = 0; }
    void logOutcome(const char* outcome);
    std::string currentURL() const;
    // Runs `step` on the main queue after the engine's question, while the
    // browser lives.
    void later(std::function<void(ZorvelWebViewController&)> step);
    // A tapped link to what is no web page.
    void linkCannotLoad(const std::string& url);
    // A link to what is no web page that the engine calls a link's: the
    // reader's tap, or the page's own script.
    void linkMayHaveBeenTapped(const std::string& url);
    void askBeforeComposing(const std::string& url);
    void shareByEmail();
    void showCantSendMail();

    std::shared_ptr<ui::WebView> webView_;
    std::shared_ptr<ui::Button> backButton_;
    std::shared_ptr<ui::Button> forwardButton_;
    std::shared_ptr<ui::Button> refreshButton_;
    std::shared_ptr<ui::Button> stopButton_;
    std::shared_ptr<ZSButtonSkin> doneButton_;
    ui::BarButtonItemPtr doneBarButtonItem_;
    std::shared_ptr<ZSToolbar> webToolBar_;
    ui::BarButtonItemPtr actionButton_;
    std::shared_ptr<ui::ActivityIndicatorView> spinner_;
    std::optional<std::string> loadURL_;
    // The page's own load under way (the last let through), and the page
    // shown: the one that last finished.
    std::optional<std::string> requestedURL_;
    std::optional<std::string> shownURL_;
    // The number of the pending check (0: none); a check that fires with
    // another number was cancelled.
    std::uint64_t pendingCheck_ = 0;
    std::uint64_t checks_ = 0;
    // Whether a start was reported to the host's hook (or the spinner runs)
    // and not yet its end: the browser reports at most one load at a time,
    // and ends it before it goes.
    bool activityShown_ = false;
    bool reportedToHook_ = false;
    std::shared_ptr<ui::ActionSheet> shareSheet_;
    std::shared_ptr<ui::AlertView> failureAlert_;
    std::shared_ptr<ui::AlertView> mailAlert_;
    std::shared_ptr<ui::AlertView> linkAlert_;
    std::shared_ptr<ui::AlertView> linkQuestion_;
    // A mail link was asked about since the page began to load.
    bool askedOnThisPage_ = false;
};

}  // namespace pellam::sidebar
