// The message body view: one mail web view (a stranger's page: it runs no
// script of its own, fetches nothing from outside and navigates nowhere by
// itself) with a header above the body and a footer below it, all three
// scrolling together in the web view's scroll view.
//
// A body the store holds is shown at once; a body it lacks shows a grey
// "downloading" line while "GetMessage" fetches it, then the body read
// again from the store, or the failure line when it is still missing. An
// answer for a message the view no longer shows is dropped.
//
// The scrollable height follows the body as the app's own script world
// measures it in the page (the "zp_rockBottom" function the view defines
// there after each load): the bottom of the body's last element, not the
// engine's content height, which never falls below the height the page was
// last laid out in (after a long message a short one would keep its
// length). A measure arrives after the layout that asked for it, and the
// view lays out again when it does; one of an earlier page is dropped.
// Between loads the height only grows; it is kept at the page's own scale,
// so a zoom rescales it.
//
// Header and footer sit in the web view's scroll view: the header from the
// top of the content, the page under it, the footer under the page.
//
// Taking the body away (clearWebView) covers the page at once, below the
// header, until the next page has loaded: the old body never shows under a
// new header. Nothing is run in the page for it, so nothing can reach a page
// loaded after it was asked, and the page itself stays in place (a page
// loaded into a view not yet on screen is measured and drawn as any).
//
// A body larger than kZPLargeBodyBytes loads with its page hidden, so the
// engine draws no frame of it while it streams in (each such frame lays the
// growing page out again: a 10 MiB body took many times as long); the
// header and the downloading line show meanwhile, and the page shows at once
// when it has loaded. It is measured once it has drawn its first frame: the
// measure and the first frame each take long in such a body, and the engine
// does one after the other.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "MessageView/BodyHeights.h"
#include "MessageView/ZPWebViewManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"

namespace pellam {
class ZPMessage;
}

namespace pellam::messageview {

// The height script's function and the marker paragraph it keeps at the end
// of the body.
inline constexpr const char* kZPRockBottomFunctionName = "zp_rockBottom";
inline constexpr const char* kZPRockBottomMarkerID = "8F168A17-EB6B-4A09-92C8-F27924744A8C";
// What measures: the function, once the page has it (a layout between a
// page's start and its end asks a page that does not have it yet, which
// answers nothing rather than a script error), and the width the page was
// laid out at when it measured.
inline constexpr const char* kZPRockBottomMeasure =
    "typeof zp_rockBottom === 'function' ? zp_rockBottom() + ' ' + innerWidth : '';";
// A body past this many bytes of HTML loads out of sight (see above).
inline constexpr std::size_t kZPLargeBodyBytes = std::size_t{1} << 20;
// What the page posts (with the number of its load) when a large body has
// drawn its first frame.
inline constexpr const char* kBodyDrawnMessage = "pellamBodyDrawn";

// Whoever places things around the body: the scroll view's events of the
// body view, and a word after each layout pass.
class MessageWebViewDelegate : public ui::ScrollViewDelegate {
  public:
    virtual void scrollViewDidChangeContentSize() {}
};

class ZPMessageWebView : public ui::View, private ui::WebViewDelegate {
  public:
    // success, the message the answer is for, and the page shown (the body,
    // or the failure line when the body could not be had).
    using LoadCallback =
        std::function<void(bool success, const std::shared_ptr<ZPMessage>& message, const std::string& html)>;

    explicit ZPMessageWebView(const ui::Rect& frame = {});
    ~ZPMessageWebView() override;
    std::string className() const override { return "ZPMessageWebView"; }

    ui::WebView& webView() const { return *webView_; }
    ZPWebViewManager& webViewManager() { return webViewManager_; }
    const std::shared_ptr<ZPMessage>& message() const { return message_; }

    // Held weakly: the owner clears it before it goes.
    void setMessageWebViewDelegate(MessageWebViewDelegate* delegate) { delegate_ = delegate; }
    MessageWebViewDelegate* messageWebViewDelegate() const { return delegate_; }

    // Shows the message's body (see above). The callback runs once the body
    // or the failure line is loaded, only while the message is still the
    // one this view shows; null for none.
    void loadBodyOfMessage(const std::shared_ptr<ZPMessage>& message, const std::string& plainTextCSS,
                           LoadCallback callback);

    // The view above (below) the body; it is placed at the next layout.
    void setHeader(const ui::ViewPtr& header);
    void setFooter(const ui::ViewPtr& footer);
    const ui::ViewPtr& header() const { return webView_->headerView(); }
    const ui::ViewPtr& footer() const { return webView_->footerView(); }

    // Covers the shown body at once and drops what is still on its way for
    // it (its measure); the cover goes when the next page has loaded (or
    // failed), so nothing can blank a body loaded after.
    void clearWebView();
    // The body is covered (taken away, or a large body still loading).
    bool isBodyCovered() const { return !cover_->isHidden(); }
    // The cover's downloading line shows (a large body still loading).
    bool coverShowsDownloadingLine() const { return !coverLabel_->isHidden() && !cover_->isHidden(); }
    const ui::View& cover() const { return *cover_; }

    // Whether the bottom of the footer (or of the body) is in sight.
    bool scrollViewIsAtBottom() const;
    bool scrollViewIsDragging() const;
    ui::Point contentOffset() const;
    void setContentOffset(ui::Point offset);
    // Scrolls so that the header is wholly in sight at the top.
    void setContentOffsetToTop();

    // The body's height at the current zoom as last measured (0 right after
    // a load, until the first measure comes).
    double currentMessageBodyHeight() const;

    void layoutSubviews() override;

  private:
    bool shouldStartLoadWithRequest(ui::WebView& webView, const ui::URLRequest& request,
                                    ui::WebViewNavigationType type) override;
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const Error& error) override;

    void bodyDrawn(const std::string& text);
    void coverBody(bool downloadingLine);
    void uncoverBody();
    void placeCover();

    class ScrollForwarder;
    // `again`: the page measured at a width it no longer has is asked
    // again, as often as kBodyMeasureRetries.
    void measureBody(bool again = false);
    // A measure for the page's own change of size: at most one each
    // kBodyMeasureInterval, the last change measured when it is over.
    void measureBodySoon();
    void bodyMeasured(std::uint64_t generation, const std::string& answer);
    void placeBody();
    // Tells the page the reading screen's height, which its window's units
    // stand for; `always`: a new page, which has not heard it yet.
    void tellScreenHeight(bool always);
    void runGrowScript();

    std::shared_ptr<ui::WebView> webView_;
    ZPWebViewManager webViewManager_;
    std::unique_ptr<ScrollForwarder> scrollForwarder_;
    // The page laid out again (a turn, a new fit) is measured again; a
    // large body not before its first frame has been drawn.
    ui::KeyValueObservation pageSizeObservation_;
    bool awaitingFirstFrame_ = false;
    // Over the page, below the header: white, with the downloading line
    // while a large body loads. Takes no touch.
    std::shared_ptr<ui::View> cover_;
    std::shared_ptr<ui::Label> coverLabel_;
    MessageWebViewDelegate* delegate_ = nullptr;
    std::shared_ptr<ZPMessage> message_;
    // The body's height at the page's own scale (CSS pixels), as measured
    // since the last load.
    double bodyHeight_ = 0;
    BodyHeights heights_;
    // The reading screen's height the page was last told.
    double toldScreenHeight_ = 0;
    int measureRetries_ = 0;
    // When the last measure was asked, and whether one waits for the
    // interval to pass.
    std::optional<dispatch::TimePoint> lastMeasureAsked_;
    bool measureWaiting_ = false;
    // Counts the pages loaded, so that a late measure of an earlier page is
    // dropped; 0 while none has.
    std::uint64_t loadGeneration_ = 0;
    // Counts the bodies asked for, so that only the answer for the last one
    // is shown.
    std::uint64_t bodyRequest_ = 0;
    // Guards what arrives later (a fetch's answer, a script's) against a
    // view that has gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pellam::messageview
