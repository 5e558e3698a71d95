// The web view: a page shown inside a scroll view, with a header view above
// it and a footer view below it that scroll with it (a message's header sits
// above its body). What draws the page and runs its scripts is an engine
// behind WebViewEngine: the WebEngine one in the application, a recording
// fake in model tests. The view owns the behaviour both share: what the
// delegate is asked and told, in which order, and which navigations a kind
// of content may ever make.
//
// Script answers arrive later than a caller on the phone platform expects
// (there they are synchronous): whatever lays out from an answer does so
// again when it comes.
//
// Views live on the main thread; the engine calls back on it too.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Types.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace pellam::ui {

class WebView;

// The platform's cache policies (its numbering).
enum class URLRequestCachePolicy {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
};

struct URLRequest {
    std::string url;
    URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy;
    double timeoutInterval = 60;  // seconds
    // Whether the load replaces the page itself, not a frame inside it.
    bool mainFrame = true;
    // A request for a new window (a link with a target, a script's
    // window.open): beside the page (not its main frame), and nothing loads
    // for it unless the delegate loads it itself.
    bool newWindow = false;
};

// Why a load is about to start (the platform's numbering).
enum class WebViewNavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

// What started a navigation the page made, as far as the engine can tell:
// the reader's tap on a link to it; a gesture of the reader's that was
// still under way (the page's own script may have used it to go anywhere:
// the engine cannot tell which); or the page alone, with no gesture of the
// reader's. The navigation type cannot say: a script's navigation is a
// link's to the engine.
enum class NavigationCause { ReaderTap, Unknown, PageAlone };

// What failures the delegate hears, in the platform's domains and codes.
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* kWebKitErrorDomain = "WebKitErrorDomain";
inline constexpr long kURLErrorCancelled = -999;
inline constexpr long kURLErrorTimedOut = -1001;
inline constexpr long kWebKitErrorCannotShowMIMEType = 100;
inline constexpr long kWebKitErrorFrameLoadInterruptedByPolicyChange = 102;

// What a web view shows decides what its page may do; the engine gives each
// kind a profile of its own.
enum class WebContentKind {
    // Mail bodies, quoted originals, drafts, attachments shown inline:
    // written by strangers. No page script, nothing fetched but what the
    // app serves, and the page never goes anywhere by itself.
    Mail,
    // The maker's own pages that need the session (captcha, forgot
    // password, the sidebar's browser): scripts on, the maker's cookies
    // shared with the app, the delegate decides every navigation.
    Maker,
    // Release notes: no script and no network at all.
    ReleaseNotes,
};

class WebViewDelegate {
  public:
    virtual ~WebViewDelegate() = default;
    virtual bool shouldStartLoadWithRequest(WebView&, const URLRequest&, WebViewNavigationType) {
        return true;
    }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void didFailLoadWithError(WebView&, const Error&) {}
};

// A box inside the page that scrolls content of its own (a log's block, a
// wide table's frame), as the page last reported it, in the page's own
// units (CSS pixels at scale 1): its frame in the document, how far its
// content is scrolled and how far it can be. The page numbers its boxes.
struct PageScrollBox {
    int id = 0;
    Rect frame;
    Point offset;
    Point maximum;
};

// The box a scroll by `delta` (in page units, positive towards the end)
// at `point` (in the document) goes to: the innermost box under the point
// that can still move some way the delta asks. Boxes come outer before
// inner, in document order. None: the screen scrolls.
std::optional<std::size_t> pageScrollBoxFor(const std::vector<PageScrollBox>& boxes, Point point,
                                            Point delta);
// The part of `delta` the box can take, each way within its range.
Point pageScrollBoxTakes(const PageScrollBox& box, Point delta);

// What a web view was asked to show.
struct WebContent {
    enum class Source { HTMLString, Data, Request };
    Source source = Source::HTMLString;
    std::string html;  // HTMLString
    Bytes data;        // Data
    std::string mimeType;
    std::string textEncodingName;
    std::optional<std::string> baseURL;  // HTMLString and Data
    URLRequest request;                  // Request
};

// What draws the page and runs its scripts. It reports back through the
// view's engine... functions, on the main thread.
class WebViewEngine {
  public:
    virtual ~WebViewEngine() = default;
    virtual void load(const WebContent& content) = 0;
    virtual void stopLoading() = 0;
    virtual void reload() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    // Runs the script in the app's own world, apart from the page's scripts,
    // and answers its result as text ("" when it failed or gave nothing),
    // later, on the main thread. No answer comes once the engine has gone.
    virtual void evaluateJavaScript(const std::string& script, std::function<void(std::string)> answer) = 0;
    // The view's looks or settings changed: the engine reads what it needs.
    virtual void viewChanged() {}
    // The part of the page on screen changed (in the page view's
    // coordinates; empty when none of it is): an engine need only draw
    // around it, however long the page.
    virtual void visibleRectChanged(const Rect& /*visible*/) {}
    // A tap on the page at `point` (in the page view's coordinates): the
    // page gets it as a click where it is, as from a mouse. `tap` numbers
    // it (1, 2, ... for the view): the page learns the number before the
    // click, and every focus report it makes from then on carries it back
    // (engineFocusChanged), so that a report still on its way from an
    // earlier tap is told from one that answers this tap.
    virtual void pageTapped(Point /*point*/, std::uint64_t /*tap*/) {}
    // A key for the element that has the page's focus, while its view is
    // the first responder: the page hears it go down and up. An input
    // method composes in the page itself while the page has the keys.
    virtual void keyPressed(const KeyPress& /*press*/) {}
    // The view became the first responder (the page has the keys) or
    // stopped being one: then whatever has the page's focus loses it.
    virtual void setPageFocused(bool /*focused*/) {}
    // What started the page's last navigation to `url` (a link, a form or a
    // script), answered later on the main thread (no answer once the engine
    // has gone). A tap is taken by the first question about its link.
    virtual void findNavigationCause(const std::string& /*url*/,
                                     std::function<void(NavigationCause)> answer) {
        answer(NavigationCause::Unknown);
    }
    // Scrolls the page's box `id` by `delta` page units, as far as it goes.
    // The page reports the box's new offset (engineScrollBoxesChanged).
    virtual void scrollPageBox(int /*id*/, Point /*delta*/) {}
};

// The view inside a web view that the page is drawn in. A tap on it goes
// to the page as a click. A drag or the wheel over a box of the page that
// can still scroll that way scrolls the box; any other is the scroll
// view's, and the page hears nothing of it.
class WebPageView : public View {
  public:
    explicit WebPageView(WebView& webView);
    WebView& webView() const { return webView_; }
    bool scrollContentWithWheel(Point point, Point delta) override;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

  private:
    class BoxPan;
    WebView& webView_;
    // Drags a box of the page; it fails at once for a drag no box under
    // its start can follow, which the scroll view then takes.
    std::shared_ptr<PanGestureRecognizer> boxPan_;
    // The one touch that may still become a tap, and where it went down.
    const Touch* tapTouch_ = nullptr;
    Point tapStart_;
};

class WebView : public View {
  public:
    // Makes the engine for a new web view. The application sets the
    // WebEngine one; with none set a web view has no engine, loads nothing
    // and logs it.
    using EngineFactory = std::function<std::unique_ptr<WebViewEngine>(WebView&)>;
    static void setEngineFactory(EngineFactory factory);

    explicit WebView(const Rect& frame = {}, WebContentKind kind = WebContentKind::Mail);
    ~WebView() override;

    WebContentKind contentKind() const { return kind_; }
    WebViewEngine* engine() const { return engine_.get(); }

    // Held weakly: the owner clears it before it goes.
    WebViewDelegate* delegate() const { return delegate_; }
    void setDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }

    // ---- loading -------------------------------------------------------------
    void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL);
    void loadData(const Bytes& data, const std::string& mimeType, const std::string& textEncodingName,
                  const std::optional<std::string>& baseURL);
    void loadRequest(const URLRequest& request);
    // What was asked last (none before the first load).
    const std::optional<WebContent>& content() const { return content_; }
    void stopLoading();
    void reload();
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const { return loading_; }

    // ---- scripts -------------------------------------------------------------
    void evaluateJavaScript(const std::string& script, std::function<void(std::string)> answer);

    // What started the page's navigation to `url`, which the delegate was
    // just asked about (see NavigationCause): a delegate that acts for a
    // tapped link asks before it acts. Answered later, on the main thread;
    // Unknown without an engine.
    void findNavigationCause(const std::string& url, std::function<void(NavigationCause)> answer);

    // ---- messages from the app's own scripts ----------------------------------
    // The app's scripts (those it evaluates, which run apart from the
    // page's) send a message with `pellam.postMessage(name, text)`; it
    // reaches the handler set under that name, on the main thread. A page's
    // own scripts have no way to send one. A null handler removes the name.
    using MessageHandler = std::function<void(const std::string& text)>;
    void setMessageHandler(const std::string& name, MessageHandler handler);

    // ---- looks and settings ----------------------------------------------------
    // With it set, a page wider than the view is drawn smaller until it
    // fits (no smaller than kMinimumPageFit: wider still, it scrolls
    // sideways), and two fingers zoom it (the scroll view's zoom, from 1 to
    // 4) from there; without it the page is drawn at its own size, wider
    // pages scroll sideways, and it does not zoom. How wide the page is
    // comes from laying it out at the view's width: when the view's width
    // changes and when another page comes, the page is laid out at the
    // view's width again and fitted from there, so its text keeps its size
    // through a turn and back.
    static constexpr double kMinimumPageFit = 0.25;
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool on);
    // The scale the engine draws the page at: the fit times the scroll
    // view's zoom.
    double pageZoom() const { return fitZoom_ * scrollView_->zoomScale(); }
    // The platform finds telephone numbers, addresses and dates in pages;
    // nothing here does. The setting is kept so callers read back what they
    // set.
    unsigned dataDetectorTypes() const { return dataDetectorTypes_; }
    void setDataDetectorTypes(unsigned types) { dataDetectorTypes_ = types; }

    // The page sits in this scroll view between the header and the footer.
    // The web view is the scroll view's delegate (it zooms the page); what
    // the scroll view tells it goes on to this delegate after the web view
    // has done its part. Held weakly: the owner clears it before it goes.
    ScrollView& scrollView() const { return *scrollView_; }
    ScrollViewDelegate* scrollViewDelegate() const { return scrollDelegate_; }
    void setScrollViewDelegate(ScrollViewDelegate* delegate) { scrollDelegate_ = delegate; }
    // The view the engine draws the page in: the renderer hosts the engine's
    // item there.
    WebPageView& pageView() const { return *pageView_; }
    // Views above and below the page, as wide as the web view, at the height
    // they have; they scroll with the page. The footer sits right under the
    // page's own height (see measuredPageHeight), also where the page view
    // fills more of the view than that. After changing one's height,
    // call setNeedsLayout. They sit at the content's left edge, unless told
    // to follow a sideways pan: then they stay in sight while a page wider
    // than the view (zoomed in) is panned, never past the content's edges.
    const ViewPtr& headerView() const { return header_; }
    void setHeaderView(ViewPtr header);
    const ViewPtr& footerView() const { return footer_; }
    void setFooterView(ViewPtr footer);
    bool headerAndFooterFollowSideways() const { return followSideways_; }
    void setHeaderAndFooterFollowSideways(bool follow);
    // The page's own size at scale 1, as the engine measured it. Its height
    // never falls below the height the page was last given to lay out in,
    // so after a long page a short one still measures as tall as that.
    // Observers of "pageContentSize" hear each new measure (it may come
    // after the load has finished).
    Size pageContentSize() const { return pageContentSize_; }
    // The width at scale 1 the page is laid out in: the view's width until
    // the page has been measured wider, the width the page is fitted to
    // after. The engine measures the page only once it is laid out so.
    double pageLayoutWidth() const;
    // Whether a page that says it was laid out `laidOutIn` CSS pixels wide
    // was laid out at `width`, drawn at `zoom`. The page gives its width in
    // whole CSS pixels, and the engine's item is a whole number of device
    // pixels wide, each 1/zoom CSS pixels: far out (or in), a fixed slack
    // would refuse every measure.
    static bool isLaidOutAtWidth(double laidOutIn, double width, double zoom) {
        return std::abs(laidOutIn - width) <= 1.5 + 1 / std::max(zoom, 0.01);
    }
    // A number as a script reads it, to three decimals: always with a
    // point, where printf would write the user's decimal comma (Qt takes
    // the process's locale from the environment).
    static std::string scriptNumber(double value);
    // The page's height at scale 1 as its owner measured it in the page (the
    // bottom of its content), in place of the engine's height; none: the
    // engine's. The page view still fills what the header and footer leave
    // of the view, under the footer where that is more than the height.
    std::optional<double> measuredPageHeight() const { return measuredPageHeight_; }
    void setMeasuredPageHeight(std::optional<double> height);
    // Lays the page out at the view's width again and fits it from there, as
    // a new width does: for a page its owner changed in a way a fitted
    // layout cannot show (it became narrower, which a page laid out wider
    // than the view never measures).
    void fitPageAgain();
    // The part of the page view inside the scroll view's bounds.
    Rect visiblePageRect() const;
    // The boxes of the page that scroll content of their own, as the page
    // last reported them (with the moves asked of them since).
    const std::vector<PageScrollBox>& pageScrollBoxes() const { return pageBoxes_; }
    // The box under `point` (in the page view's coordinates) that can still
    // move by `delta` (in the page view's points, positive towards the end),
    // if any.
    std::optional<int> pageScrollBoxAt(Point point, Point delta) const;
    // Scrolls the box by as much of `delta` as it can take; false when it
    // takes none of it.
    bool scrollPageBox(int id, Point delta);
    // Both: false when no box there takes the delta.
    bool scrollPageBoxAt(Point point, Point delta);

    // The engine draws the page over the view's background colour, and
    // shows it through where the page has none when the view is not opaque.
    void layoutSubviews() override;
    void dumpProperties(nlohmann::json& entry) const override;

    // ---- typing ----------------------------------------------------------------
    // A maker page becomes the first responder when an element of it that
    // takes text gets the page's focus (a tap on a field), which brings the
    // keyboard up; keys then go to the page. It stays the first responder
    // while anything in the page has the focus (a tab to the form's button
    // still takes Enter), the keyboard up only while what has it takes text.
    // Resigning takes the page's focus away. Mail and release notes are
    // read: their fields never take the focus.
    bool canBecomeFirstResponder() const override;
    bool isEditable() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool keyPressed(const KeyPress& press) override;

    // ---- what the engine reports ---------------------------------------------
    // Whether a load may start: the delegate is asked about every one. A
    // load the view itself started (its content, a reload, back or forward)
    // goes as the delegate answers. Any other — a link, a form, a script,
    // a refresh, a frame — goes as the delegate answers only on maker pages:
    // mail and release notes never leave what the app gave them, so there it
    // is refused in place whatever the answer (the delegate opens the link
    // elsewhere when it wants). A request for a new window (a link with a
    // target, a script's window.open) is asked about as a load beside the
    // page (not its main frame, newWindow set); no window opens and nothing
    // loads for it, whatever the answer (the delegate may load it in this
    // view itself).
    bool engineShouldStartLoad(const URLRequest& request, WebViewNavigationType type, bool startedByView);
    void engineDidStartLoad();
    void engineDidFinishLoad();
    void engineDidFailLoad(const Error& error);
    // A measure of the page laid out at pageLayoutWidth(); `newDocument`
    // when it is the first of a page that replaced the one measured before
    // (which was laid out for that one).
    void engineContentSizeChanged(Size size, bool newDocument = false);
    // A message an app script sent; dropped when no handler has the name.
    void engineReceivedMessage(const std::string& name, const std::string& text);
    // The page's focus moved: whether an element of it has the focus now,
    // whether that element takes text, and the number of the last tap the
    // page had when it moved (0: none yet).
    void engineFocusChanged(bool focused, bool takesText, std::uint64_t tap);
    // The page's scrolling boxes now (none for a new page until it says).
    void engineScrollBoxesChanged(std::vector<PageScrollBox> boxes);

  protected:
    // "pageContentSize", and the view's.
    KeyValueNotifierBase* notifierForKeyPath(std::string_view keyPath) override;

  private:
    class PageScrollView;
    class PageZoom;
    void startLoad(WebContent content);
    void zoomChanged();
    void layoutPage();
    void forgetPageWidth();
    void placeHeaderAndFooterSideways();
    void reportVisibleRect();

    WebContentKind kind_;
    std::unique_ptr<WebViewEngine> engine_;
    WebViewDelegate* delegate_ = nullptr;
    std::optional<WebContent> content_;
    bool loading_ = false;
    bool scalesPageToFit_ = false;
    unsigned dataDetectorTypes_ = 0;
    double fitZoom_ = 1;
    double lastZoom_ = 1;  // the scroll view's zoom the engine last heard of
    std::shared_ptr<ScrollView> scrollView_;
    std::unique_ptr<ScrollViewDelegate> pageZoom_;
    ScrollViewDelegate* scrollDelegate_ = nullptr;
    bool followSideways_ = false;
    std::shared_ptr<WebPageView> pageView_;
    ViewPtr header_;
    ViewPtr footer_;
    Size pageContentSize_;
    KeyValueNotifier<Size> pageContentSizeNotifier_{"pageContentSize"};
    // The page's own width, laid out at the view's width (0: not measured
    // since the page or the view's width last changed): what the fit is
    // for, and what a page not fitted is laid out at. A page fitted to it
    // measures at least as wide again at the wider layout (a box of the
    // whole width plus a margin measures wider still): only a page that
    // grows while its layout stays is measured wider, never one that
    // answers its own new layout, else the fit would shrink without end.
    double pageWidth_ = 0;
    double pageWidthForViewWidth_ = -1;  // the view's width pageWidth_ belongs to
    double fitMeasured_ = 0;             // the fit at the last measure
    double widthMeasured_ = 0;           // the page's width at the last measure
    std::optional<double> measuredPageHeight_;
    std::vector<PageScrollBox> pageBoxes_;
    std::map<std::string, MessageHandler> messageHandlers_;
    // Whether what has the page's focus takes text (maker pages only).
    bool pageEditing_ = false;
    // Only a tap gives the page the keys: a focus the page reports without
    // one is the page's own script, or a report still on its way from
    // before the keys moved (the view resigned, a text field took them),
    // and neither may take the keys from where the user put them. A report
    // answers a tap when it carries the number of one made since the keys
    // last moved: from firstOpenTap_ (0: none open), while the window's
    // first responder is still tapResponder_, who had the keys at that tap
    // (compared, never used).
    std::uint64_t lastTap_ = 0;
    std::uint64_t firstOpenTap_ = 0;
    const View* tapResponder_ = nullptr;
    const View* windowFirstResponder() const;

    friend class WebPageView;
    void pageTapped(Point point);
};

}  // namespace pellam::ui
