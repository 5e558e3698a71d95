// The in-app web viewer: one web page or one local file in a modal screen
// with a top bar that holds the title and a close button. The attachment
// viewer and the sign-in screen's forgot-password page derive from it.
//
// What the page is decides what it may do: an attachment (a local file, or
// any address of a subclass that shows attachments) is mail content, given
// its bytes by the attachment content rules (only files of the attachment
// cache, or the mail host's downloads through the shared cache) and shown
// with its MIME type (a PDF by a pages view of its own, each page drawn from
// the file as it comes near the screen); a page of the maker's loads as a request with the
// maker's profile. Which links load in place is the web-view manager's
// decision for an attachment; a page follows the rule of every view of
// pages (ui::PageNavigationRule): pages of the maker's sites (the maker's
// cookie domain, and the site the viewer was opened on) load in place, a
// link elsewhere the reader tapped opens in the desktop's browser, a mail
// link composes when tapped and asks first when the page may have followed
// it by itself, and nothing else leaves the page. A failed load shows an alert with the error message given
// at creation (none for a cancelled load, none once the viewer is closing), and closing that alert closes the
// viewer.
//
// Made through the create... factories; a subclass's factory makes itself
// through make<T> (or makeWithURL<T>). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "MessageView/Attachments/ZPAttachmentContent.h"
#include "MessageView/Attachments/ZPPdfPagesView.h"
#include "MessageView/ZPWebViewManager.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageNavigationRule.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

namespace pellam::messageview {

// String-table keys of the viewer.
inline constexpr const char* kErrorOpenPageKey = "kErrorOpenPage";
inline constexpr const char* kOpenMailLinkQuestionKey = "kOpenMailLinkQuestion";
inline constexpr const char* kOpenButtonTitleKey = "kOpenButtonTitle";
inline constexpr const char* kZorvelMailKey = "kZorvelMail";
inline constexpr const char* kCloseButtonKey = "kCloseButton";
inline constexpr const char* kInAppWebViewControllerNibName = "InAppWebViewController";

class InAppWebViewController : public ui::ViewController,
                               public ui::WebViewDelegate,
                               public ui::ScrollViewDelegate,
                               public ui::AlertViewDelegate {
  public:
    // A viewer with the URL, the title and the error message set.
    static std::shared_ptr<InAppWebViewController> create(std::string url, std::optional<std::string> title,
                                                          std::string errorMessage) {
        return make<InAppWebViewController>(std::move(url), std::move(title), std::move(errorMessage));
    }
    // A viewer for a local file (or a page) shown with its MIME type; title
    // and error message stay as made. A subclass has one of its own that
    // makes itself.
    static std::shared_ptr<InAppWebViewController> inAppWebViewControllerWithURL(std::string url,
                                                                                 std::string mimeType) {
        return makeWithURL<InAppWebViewController>(std::move(url), std::move(mimeType));
    }
    // The empty (or given) title, and the default (or given) error message.
    static std::shared_ptr<InAppWebViewController> create(std::string url);
    static std::shared_ptr<InAppWebViewController> createWithTitle(std::string url,
                                                                   std::optional<std::string> title);
    static std::shared_ptr<InAppWebViewController> createWithErrorMessage(std::string url,
                                                                          std::string errorMessage);

    // Made through the factories (a subclass through its own, which calls
    // make); public so that the factories of subclasses can reach it.
    InAppWebViewController();
    ~InAppWebViewController() override;
    std::string className() const override { return kInAppWebViewControllerNibName; }

    const std::string& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    const std::string& mimeType() const { return mimeType_; }
    void setMimeType(std::string mimeType) { mimeType_ = std::move(mimeType); }
    const std::string& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::string message) { errorMessage_ = std::move(message); }

    // The views, once the view has loaded.
    const std::shared_ptr<ui::WebView>& webView() const { return webView_; }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activity() const { return activity_; }
    const std::shared_ptr<ui::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<ui::Button>& close() const { return close_; }
    const std::shared_ptr<ui::Button>& rightButton() const { return rightButton_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    // A PDF's pages, shown in the web view's place; null for anything else.
    const std::shared_ptr<ZPPdfPagesView>& pdfView() const { return pdfView_; }
    ZPWebViewManager& webViewManager() { return webViewManager_; }
    // The bytes the page was given and their type, once they have come (an
    // attachment's; none for a page loaded as a request).
    const std::optional<ZPAttachmentContent>& shownContent() const { return shownContent_; }
    // The alert of the last failed load, while it is up.
    const std::shared_ptr<ui::AlertView>& failureAlert() const { return failureAlert_; }
    // The question before composing from a mail link the reader may not
    // have tapped (the last one asked).
    const std::shared_ptr<ui::AlertView>& linkQuestion() const { return linkQuestion_; }
    // Whether a web page is one of the maker's sites, which load here.
    bool isMakerSitePage(const std::string& url) const;

    // An action sheet a subclass has open: closing dismisses it.
    const std::shared_ptr<ui::ActionSheet>& shareButtonActionSheet() const { return shareButtonActionSheet_; }
    void setShareButtonActionSheet(std::shared_ptr<ui::ActionSheet> sheet) {
        shareButtonActionSheet_ = std::move(sheet);
    }
    void dismissActionSheet();

    // The close button's action: the page stops reporting, an open sheet
    // goes, and the presenter dismisses the viewer.
    void onClose();

    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    // A hook for subclasses, called with each orientation the viewer takes.
    virtual void adjustToolbar(ui::InterfaceOrientation /*orientation*/) {}

    // ---- WebViewDelegate ----------------------------------------------------------
    bool shouldStartLoadWithRequest(ui::WebView& webView, const ui::URLRequest& request,
                                    ui::WebViewNavigationType type) override;
    void webViewDidStartLoad(ui::WebView& webView) override;
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const Error& error) override;

    // ---- AlertViewDelegate --------------------------------------------------------
    void clickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

    // ---- ScrollViewDelegate -------------------------------------------------------
    ui::View* viewForZoomingInScrollView(ui::ScrollView& scrollView) override;

  protected:
    // An instance of T (this class or a subclass) with the three values set.
    template <typename T>
    static std::shared_ptr<T> make(std::string url, std::optional<std::string> title,
                                   std::string errorMessage) {
        auto controller = std::make_shared<T>();
        controller->setUrl(std::move(url));
        controller->setTitle(std::move(title));
        controller->setErrorMessage(std::move(errorMessage));
        return controller;
    }
    // An instance of T with the URL and the MIME type set.
    template <typename T>
    static std::shared_ptr<T> makeWithURL(std::string url, std::string mimeType) {
        auto controller = std::make_shared<T>();
        controller->setUrl(std::move(url));
        controller->setMimeType(std::move(mimeType));
        return controller;
    }
    // The kind of content the page shows: a local file is an attachment
    // someone sent (mail), any other address a page of the maker's.
    virtual ui::WebContentKind webContentKind() const;
    // The attachment whose content is shown (its download comes through the
    // attachment cache); none here.
    virtual std::shared_ptr<ZPAttachment> contentAttachment() const { return nullptr; }
    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

  private:
    ui::PageNavigationRule navigationRule() const;
    void loadAttachmentPage();
    void showPdf(std::shared_ptr<ZPPdfPages> pages);
    // A page's navigation the engine calls a link's: what follows waits
    // for the page's word on whether the reader tapped it.
    void followLink(const std::string& url);
    void askBeforeComposing(const std::string& url);

    std::string url_;
    std::string mimeType_;
    std::string errorMessage_;
    std::shared_ptr<ui::WebView> webView_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::ActivityIndicatorView> activity_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    std::shared_ptr<ui::Button> close_;
    std::shared_ptr<ui::Button> rightButton_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ZPPdfPagesView> pdfView_;
    ZPWebViewManager webViewManager_;
    std::shared_ptr<ui::ActionSheet> shareButtonActionSheet_;
    std::shared_ptr<ui::AlertView> failureAlert_;
    std::shared_ptr<ui::AlertView> linkQuestion_;
    // A mail link was asked about since the page began to load.
    bool askedOnThisPage_ = false;
    std::optional<ZPAttachmentContent> shownContent_;
};

}  // namespace pellam::messageview
