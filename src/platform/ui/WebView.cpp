#include "platform/ui/WebView.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Window.h"

namespace pellam::ui {

namespace {

// Guarded by the main thread, like every view.
WebView::EngineFactory& engineFactory() {
    static WebView::EngineFactory factory;
    return factory;
}

const char* kindName(WebContentKind kind) {
    switch (kind) {
        case WebContentKind::Mail:
            return "mail";
        case WebContentKind::Maker:
            return "maker";
        case WebContentKind::ReleaseNotes:
            return "releaseNotes";
    }
    return "?";
}

}  // namespace

// Tells the web view when a scroll moved the page on screen: a scroll lays
// the scroll view out again.
class WebView::PageScrollView : public ScrollView {
  public:
    PageScrollView(WebView& owner, const Rect& frame) : ScrollView(frame), owner_(owner) {}
    void layoutSubviews() override {
        ScrollView::layoutSubviews();
        owner_.reportVisibleRect();
    }

  private:
    WebView& owner_;
};

// ---- taps on the page ------------------------------------------------------------

namespace {

// How far a finger may wander and still tap, as the tap recognizer allows.
constexpr double kTapSlop = 10;

}  // namespace

// ---- boxes of the page that scroll ------------------------------------------------

std::optional<std::size_t> pageScrollBoxFor(const std::vector<PageScrollBox>& boxes, Point point,
                                            Point delta) {
    // Inner boxes come after the boxes around them.
    for (std::size_t i = boxes.size(); i-- > 0;) {
        if (!boxes[i].frame.contains(point)) continue;
        const Point takes = pageScrollBoxTakes(boxes[i], delta);
        if (takes.x != 0 || takes.y != 0) return i;
    }
    return std::nullopt;
}

Point pageScrollBoxTakes(const PageScrollBox& box, Point delta) {
    const auto axis = [](double offset, double maximum, double d) {
        return std::clamp(offset + d, 0.0, std::max(maximum, 0.0)) -
               std::clamp(offset, 0.0, std::max(maximum, 0.0));
    };
    return {axis(box.offset.x, box.maximum.x, delta.x), axis(box.offset.y, box.maximum.y, delta.y)};
}

// The page view is the page at the fit; the page's boxes are in its own
// units.
std::optional<int> WebView::pageScrollBoxAt(Point point, Point delta) const {
    if (!engine_ || fitZoom_ <= 0) return std::nullopt;
    const auto found = pageScrollBoxFor(pageBoxes_, {point.x / fitZoom_, point.y / fitZoom_},
                                        {delta.x / fitZoom_, delta.y / fitZoom_});
    if (!found) return std::nullopt;
    return pageBoxes_[*found].id;
}

bool WebView::scrollPageBox(int id, Point delta) {
    PELLAM_UI_CHECK_MAIN("a web view");
    auto box = std::find_if(pageBoxes_.begin(), pageBoxes_.end(),
                            [id](const PageScrollBox& b) { return b.id == id; });
    if (box == pageBoxes_.end() || !engine_ || fitZoom_ <= 0) return false;
    if (!std::isfinite(delta.x) || !std::isfinite(delta.y)) return false;
    const Point takes = pageScrollBoxTakes(*box, {delta.x / fitZoom_, delta.y / fitZoom_});
    if (takes.x == 0 && takes.y == 0) return false;
    // Counted here at once, so that the next turn of the wheel, before the
    // page has told of this one, knows where the box will be.
    box->offset = box->offset + takes;
    engine_->scrollPageBox(id, takes);
    return true;
}

bool WebView::scrollPageBoxAt(Point point, Point delta) {
    const auto id = pageScrollBoxAt(point, delta);
    return id && scrollPageBox(*id, delta);
}

void WebView::engineScrollBoxesChanged(std::vector<PageScrollBox> boxes) {
    PELLAM_UI_CHECK_MAIN("a web view");
    pageBoxes_ = std::move(boxes);
}

// A drag that starts over a box of the page that can follow it, the way it
// first goes, scrolls that box for as long as the finger is down, as far as
// the box goes (the screen stays where it is, as in a browser); any other
// drag fails here and is the scroll view's.
class WebPageView::BoxPan : public PanGestureRecognizer {
  public:
    explicit BoxPan(WebPageView& owner) : owner_(owner) {
        setMaximumNumberOfTouches(1);
        addTarget(this, [this](GestureRecognizer&) { moved(); });
    }
    std::string className() const override { return "WebPageBoxPanGestureRecognizer"; }

    void touchesBegan(const TouchSet& touches, const Event& event) override {
        // The touches it watches already count the new ones.
        if (touches.size() == 1 && numberOfTouches() <= 1) start_ = touches.front()->locationInView(&owner_);
        PanGestureRecognizer::touchesBegan(touches, event);
    }
    void reset() override {
        PanGestureRecognizer::reset();
        box_.reset();
    }

  protected:
    bool shouldBeginForMovement(Point root) override {
        if (std::hypot(root.x, root.y) < kHysteresis) return false;
        const Point now = locationInView(&owner_);
        // The content follows the finger: a drag down shows what is above.
        box_ = owner_.webView_.pageScrollBoxAt(start_, start_ - now);
        if (!box_) {
            setState(GestureState::Failed);
            return false;
        }
        last_ = start_;
        return true;
    }

  private:
    void moved() {
        if (!box_ || (state() != GestureState::Began && state() != GestureState::Changed)) return;
        const Point now = locationInView(&owner_);
        const Point delta = last_ - now;
        last_ = now;
        // Past the box's end (or with the box gone from the page) the drag
        // moves nothing.
        owner_.webView_.scrollPageBox(*box_, delta);
    }

    WebPageView& owner_;
    Point start_;
    Point last_;
    std::optional<int> box_;
};

WebPageView::WebPageView(WebView& webView) : webView_(webView) {
    boxPan_ = std::make_shared<BoxPan>(*this);
    addGestureRecognizer(boxPan_);
}

bool WebPageView::scrollContentWithWheel(Point point, Point delta) {
    // The wheel is in the screen's points; the page view is zoomed by the
    // scroll view around it.
    const double zoom = webView_.scrollView().zoomScale();
    if (zoom <= 0) return false;
    return webView_.scrollPageBoxAt(point, {delta.x / zoom, delta.y / zoom});
}

void WebPageView::touchesBegan(const TouchSet& touches, const Event&) {
    // A second finger makes it no tap at all.
    if (tapTouch_ || touches.size() != 1) {
        tapTouch_ = nullptr;
        return;
    }
    tapTouch_ = touches.front().get();
    tapStart_ = tapTouch_->locationInView(this);
}

void WebPageView::touchesMoved(const TouchSet& touches, const Event&) {
    for (const TouchPtr& touch : touches) {
        if (touch.get() != tapTouch_) continue;
        const Point at = touch->locationInView(this);
        if (std::abs(at.x - tapStart_.x) > kTapSlop || std::abs(at.y - tapStart_.y) > kTapSlop)
            tapTouch_ = nullptr;
    }
}

void WebPageView::touchesEnded(const TouchSet& touches, const Event&) {
    for (const TouchPtr& touch : touches) {
        if (touch.get() != tapTouch_) continue;
        tapTouch_ = nullptr;
        webView_.pageTapped(touch->locationInView(this));
    }
}

void WebPageView::touchesCancelled(const TouchSet&, const Event&) {
    // The scroll view took the touch for a drag.
    tapTouch_ = nullptr;
}

// Zooms the page view with two fingers: the scroll view scales it, and the
// web view lays the header and footer around it again and has the engine
// draw the page at the new scale. A scroll places the header and footer
// sideways. Every event then goes on to the owner's delegate.
class WebView::PageZoom : public ScrollViewDelegate {
  public:
    explicit PageZoom(WebView& owner) : owner_(owner) {}
    View* viewForZoomingInScrollView(ScrollView&) override { return owner_.pageView_.get(); }
    void scrollViewDidZoom(ScrollView& scrollView) override {
        owner_.zoomChanged();
        if (auto* next = owner_.scrollDelegate_) next->scrollViewDidZoom(scrollView);
    }
    void scrollViewDidScroll(ScrollView& scrollView) override {
        owner_.placeHeaderAndFooterSideways();
        if (auto* next = owner_.scrollDelegate_) next->scrollViewDidScroll(scrollView);
    }
    void scrollViewWillBeginDragging(ScrollView& scrollView) override {
        if (auto* next = owner_.scrollDelegate_) next->scrollViewWillBeginDragging(scrollView);
    }
    void scrollViewWillEndDragging(ScrollView& scrollView, Point velocity, Point& target) override {
        if (auto* next = owner_.scrollDelegate_)
            next->scrollViewWillEndDragging(scrollView, velocity, target);
    }
    void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) override {
        if (auto* next = owner_.scrollDelegate_) next->scrollViewDidEndDragging(scrollView, willDecelerate);
    }
    void scrollViewWillBeginDecelerating(ScrollView& scrollView) override {
        if (auto* next = owner_.scrollDelegate_) next->scrollViewWillBeginDecelerating(scrollView);
    }
    void scrollViewDidEndDecelerating(ScrollView& scrollView) override {
        if (auto* next = owner_.scrollDelegate_) next->scrollViewDidEndDecelerating(scrollView);
    }
    void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) override {
        if (auto* next = owner_.scrollDelegate_) next->scrollViewDidEndScrollingAnimation(scrollView);
    }
    bool scrollViewShouldScrollToTop(ScrollView& scrollView) override {
        auto* next = owner_.scrollDelegate_;
        return !next || next->scrollViewShouldScrollToTop(scrollView);
    }
    void scrollViewDidScrollToTop(ScrollView& scrollView) override {
        if (auto* next = owner_.scrollDelegate_) next->scrollViewDidScrollToTop(scrollView);
    }
    void scrollViewDidEndZooming(ScrollView& scrollView, View* view, double scale) override {
        if (auto* next = owner_.scrollDelegate_) next->scrollViewDidEndZooming(scrollView, view, scale);
    }

  private:
    WebView& owner_;
};

void WebView::setEngineFactory(EngineFactory factory) {
    PELLAM_UI_CHECK_MAIN("the web view engine factory");
    engineFactory() = std::move(factory);
}

WebView::WebView(const Rect& frame, WebContentKind kind) : View(frame), kind_(kind) {
    scrollView_ = std::make_shared<PageScrollView>(*this, Rect{{0, 0}, frame.size});
    scrollView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    pageView_ = std::make_shared<WebPageView>(*this);
    scrollView_->addSubview(pageView_);
    pageZoom_ = std::make_unique<PageZoom>(*this);
    scrollView_->setDelegate(pageZoom_.get());
    addSubview(scrollView_);
    if (engineFactory()) engine_ = engineFactory()(*this);
    layoutPage();
}

WebView::~WebView() {
    if (scrollView_->delegate() == pageZoom_.get()) scrollView_->setDelegate(nullptr);
    // The engine goes first: nothing it still has under way may reach a view
    // that is half gone.
    engine_.reset();
}

// ---- loading ------------------------------------------------------------------

void WebView::loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) {
    WebContent content;
    content.source = WebContent::Source::HTMLString;
    content.html = html;
    content.mimeType = "text/html";
    content.textEncodingName = "utf-8";
    content.baseURL = baseURL;
    startLoad(std::move(content));
}

void WebView::loadData(const Bytes& data, const std::string& mimeType, const std::string& textEncodingName,
                       const std::optional<std::string>& baseURL) {
    WebContent content;
    content.source = WebContent::Source::Data;
    content.data = data;
    content.mimeType = mimeType;
    content.textEncodingName = textEncodingName;
    content.baseURL = baseURL;
    startLoad(std::move(content));
}

void WebView::loadRequest(const URLRequest& request) {
    WebContent content;
    content.source = WebContent::Source::Request;
    content.request = request;
    content.request.mainFrame = true;
    startLoad(std::move(content));
}

void WebView::startLoad(WebContent content) {
    PELLAM_UI_CHECK_MAIN("a web view");
    // A load under way is cancelled by the next one, as the delegate hears
    // on the platform, before the new one starts.
    if (loading_) engineDidFailLoad({kURLErrorDomain, kURLErrorCancelled, "cancelled"});
    content_ = std::move(content);
    pageBoxes_.clear();
    if (!engine_) {
        LOG_WARN("a web view has no engine; nothing is shown");
        return;
    }
    engine_->load(*content_);
}

void WebView::stopLoading() {
    PELLAM_UI_CHECK_MAIN("a web view");
    if (engine_) engine_->stopLoading();
    if (loading_) engineDidFailLoad({kURLErrorDomain, kURLErrorCancelled, "cancelled"});
}

void WebView::reload() {
    PELLAM_UI_CHECK_MAIN("a web view");
    if (engine_) engine_->reload();
}

void WebView::goBack() {
    PELLAM_UI_CHECK_MAIN("a web view");
    if (engine_ && engine_->canGoBack()) engine_->goBack();
}

void WebView::goForward() {
    PELLAM_UI_CHECK_MAIN("a web view");
    if (engine_ && engine_->canGoForward()) engine_->goForward();
}

bool WebView::canGoBack() const {
    return engine_ && engine_->canGoBack();
}

bool WebView::canGoForward() const {
    return engine_ && engine_->canGoForward();
}

void WebView::evaluateJavaScript(const std::string& script, std::function<void(std::string)> answer) {
    PELLAM_UI_CHECK_MAIN("a web view");
    if (!engine_) {
        LOG_WARN("a script was evaluated in a web view with no engine");
        return;
    }
    engine_->evaluateJavaScript(script, std::move(answer));
}

void WebView::findNavigationCause(const std::string& url, std::function<void(NavigationCause)> answer) {
    PELLAM_UI_CHECK_MAIN("a web view");
    if (!engine_) {
        answer(NavigationCause::Unknown);
        return;
    }
    engine_->findNavigationCause(url, std::move(answer));
}

void WebView::setMessageHandler(const std::string& name, MessageHandler handler) {
    PELLAM_UI_CHECK_MAIN("a web view");
    if (handler)
        messageHandlers_[name] = std::move(handler);
    else
        messageHandlers_.erase(name);
}

void WebView::engineReceivedMessage(const std::string& name, const std::string& text) {
    PELLAM_UI_CHECK_MAIN("a web view");
    auto found = messageHandlers_.find(name);
    if (found == messageHandlers_.end()) {
        LOG_INFO("a web view's message went to no handler");
        return;
    }
    // The handler may replace itself while it runs.
    auto handler = found->second;
    handler(text);
}

// ---- typing -------------------------------------------------------------------------

bool WebView::canBecomeFirstResponder() const {
    return kind_ == WebContentKind::Maker && pageEditing_;
}

bool WebView::isEditable() const {
    return kind_ == WebContentKind::Maker && pageEditing_;
}

bool WebView::becomeFirstResponder() {
    const bool was = isFirstResponder();
    if (!View::becomeFirstResponder()) return false;
    if (!was && engine_) engine_->setPageFocused(true);
    return true;
}

bool WebView::resignFirstResponder() {
    const bool was = isFirstResponder();
    if (!View::resignFirstResponder()) return false;
    pageEditing_ = false;
    firstOpenTap_ = 0;
    if (was && engine_) engine_->setPageFocused(false);
    return true;
}

bool WebView::keyPressed(const KeyPress& press) {
    PELLAM_UI_CHECK_MAIN("a web view");
    if (!isFirstResponder() || !engine_) return View::keyPressed(press);
    engine_->keyPressed(press);
    return true;
}

const View* WebView::windowFirstResponder() const {
    const auto* shownIn = dynamic_cast<const Window*>(window());
    return shownIn ? shownIn->firstResponder() : nullptr;
}

void WebView::pageTapped(Point point) {
    ++lastTap_;
    // The first tap since the keys last moved opens; later ones, with the
    // keys where they were, answer along with it.
    if (!firstOpenTap_ || tapResponder_ != windowFirstResponder()) {
        firstOpenTap_ = lastTap_;
        tapResponder_ = windowFirstResponder();
    }
    if (engine_) engine_->pageTapped(point, lastTap_);
}

void WebView::engineFocusChanged(bool focused, bool takesText, std::uint64_t tap) {
    PELLAM_UI_CHECK_MAIN("a web view");
    if (kind_ != WebContentKind::Maker) {
        // A field in a message is something to read: it gives the focus
        // back at once, and no keyboard comes for it.
        if (focused && engine_) engine_->setPageFocused(false);
        return;
    }
    if (!focused) {
        if (isFirstResponder()) resignFirstResponder();
        pageEditing_ = false;
        return;
    }
    if (isFirstResponder()) {
        // Still the keys' place; the keyboard follows what has the focus.
        if (pageEditing_ == takesText) return;
        pageEditing_ = takesText;
        Keyboard::sharedKeyboard().firstResponderDidChange();
        return;
    }
    if (!takesText) return;
    const bool answersTap = firstOpenTap_ && tap >= firstOpenTap_ && tapResponder_ == windowFirstResponder();
    if (!answersTap) {
        if (engine_) engine_->setPageFocused(false);
        return;
    }
    firstOpenTap_ = 0;
    pageEditing_ = true;
    // Refused (no window, or the one in place would not resign): the page
    // does not keep a focus no key would ever reach.
    if (!becomeFirstResponder()) {
        pageEditing_ = false;
        if (engine_) engine_->setPageFocused(false);
    }
}

void WebView::setScalesPageToFit(bool on) {
    scalesPageToFit_ = on;
    scrollView_->setMaximumZoomScale(on ? 4 : 1);
    if (!on) scrollView_->setZoomScale(1);
    layoutPage();
}

void WebView::zoomChanged() {
    layoutPage();
}

// ---- header, page and footer ------------------------------------------------------

void WebView::setHeaderView(ViewPtr header) {
    if (header_) header_->removeFromSuperview();
    header_ = std::move(header);
    if (header_) scrollView_->addSubview(header_);
    setNeedsLayout();
}

void WebView::setFooterView(ViewPtr footer) {
    if (footer_) footer_->removeFromSuperview();
    footer_ = std::move(footer);
    if (footer_) scrollView_->addSubview(footer_);
    setNeedsLayout();
}

void WebView::layoutSubviews() {
    layoutPage();
}

void WebView::layoutPage() {
    const Size size = bounds().size;
    // Another width: the page is laid out at it before it is fitted again.
    // A fit kept from the width before would lay the page out as wide as
    // that, and the page, filling it, would measure as wide: the fit of a
    // wider view sticks, and the text stays small.
    if (size.width != pageWidthForViewWidth_) {
        pageWidthForViewWidth_ = size.width;
        forgetPageWidth();
    }
    scrollView_->setFrame({{0, 0}, size});
    const double headerHeight = header_ ? header_->frame().size.height : 0;
    const double footerHeight = footer_ ? footer_->frame().size.height : 0;
    if (header_) header_->setFrame({{0, 0}, {size.width, headerHeight}});
    // A page wider than the view fits it when asked to; the pinch zoom
    // scales the page view from there (its bounds stay at the fit).
    const double oldFit = fitZoom_;
    const double ownWidth = pageWidth_ > 0 ? pageWidth_ : size.width;
    fitZoom_ = scalesPageToFit_ && ownWidth > size.width && size.width > 0
                   ? std::max(size.width / ownWidth, kMinimumPageFit)
                   : 1;
    const double zoom = scrollView_->zoomScale();
    // The page fills what the header and the footer leave of the view even
    // when it is shorter, so the page's background reaches the footer. The
    // footer follows the page's own content, over the fill where that is
    // shorter: a message's attachments right under its last line, not at
    // the view's bottom. (The engine's own height never falls below the
    // fill, so there it is the fill's bottom.)
    const EdgeInsets inset = scrollView_->contentInset();
    const double visible = size.height - inset.top - inset.bottom;
    const double ownHeight = std::max(measuredPageHeight_.value_or(pageContentSize_.height), 0.0) * fitZoom_;
    const double pageHeight = std::max(ownHeight, (visible - headerHeight - footerHeight) / zoom);
    const double pageWidth = std::max(ownWidth * fitZoom_, size.width / zoom);
    pageView_->setFrame({{0, headerHeight}, {pageWidth * zoom, std::max(pageHeight, 0.0) * zoom}});
    const double pageBottom = headerHeight + pageView_->frame().size.height;
    if (footer_) footer_->setFrame({{0, headerHeight + ownHeight * zoom}, {size.width, footerHeight}});
    scrollView_->setContentSize({std::max(pageWidth * zoom, size.width), pageBottom + footerHeight});
    placeHeaderAndFooterSideways();
    if (engine_ && (oldFit != fitZoom_ || lastZoom_ != zoom)) engine_->viewChanged();
    lastZoom_ = zoom;
    reportVisibleRect();
}

void WebView::forgetPageWidth() {
    pageWidth_ = 0;
    fitMeasured_ = 0;
    widthMeasured_ = 0;
}

double WebView::pageLayoutWidth() const {
    // What the engine lays the page out in: the page view's width, at most
    // three views (see QuickWebViewEngine), at the page's own scale.
    const double width = std::min(pageView_->bounds().size.width, 3 * std::max(bounds().size.width, 1.0));
    return width / fitZoom_;
}

void WebView::fitPageAgain() {
    PELLAM_UI_CHECK_MAIN("a web view");
    forgetPageWidth();
    layoutPage();
}

void WebView::setMeasuredPageHeight(std::optional<double> height) {
    PELLAM_UI_CHECK_MAIN("a web view");
    if (height == measuredPageHeight_) return;
    measuredPageHeight_ = height;
    layoutPage();
}

void WebView::setHeaderAndFooterFollowSideways(bool follow) {
    followSideways_ = follow;
    placeHeaderAndFooterSideways();
}

// As wide as the view, header and footer follow a sideways pan of a wider
// page when asked to, held at the content's left and right edges (and at
// the left one while the page is pulled past it).
void WebView::placeHeaderAndFooterSideways() {
    if (!followSideways_) return;
    const double offset = scrollView_->contentOffset().x;
    const double contentWidth = scrollView_->contentSize().width;
    for (const ViewPtr& view : {header_, footer_}) {
        if (!view) continue;
        Rect frame = view->frame();
        if (offset < 0)
            frame.origin.x = 0;
        else if (offset + frame.size.width > contentWidth)
            frame.origin.x = std::max(contentWidth - frame.size.width, 0.0);
        else
            frame.origin.x = offset;
        view->setFrame(frame);
    }
}

Rect WebView::visiblePageRect() const {
    const Rect visible = pageView_->convertRectFromView(scrollView_->bounds(), scrollView_.get());
    return visible.intersection(pageView_->bounds());
}

void WebView::reportVisibleRect() {
    if (engine_) engine_->visibleRectChanged(visiblePageRect());
}

void WebView::dumpProperties(nlohmann::json& entry) const {
    entry["contentKind"] = kindName(kind_);
    if (content_) {
        switch (content_->source) {
            case WebContent::Source::HTMLString:
                entry["loaded"] = "html";
                break;
            case WebContent::Source::Data:
                entry["loaded"] = "data " + content_->mimeType;
                break;
            case WebContent::Source::Request:
                entry["loaded"] = content_->request.url;
                break;
        }
    }
    if (loading_) entry["loading"] = true;
    if (scalesPageToFit_) entry["scalesPageToFit"] = true;
}

// ---- what the engine reports --------------------------------------------------------

bool WebView::engineShouldStartLoad(const URLRequest& request, WebViewNavigationType type,
                                    bool startedByView) {
    PELLAM_UI_CHECK_MAIN("a web view");
    const bool answer = !delegate_ || delegate_->shouldStartLoadWithRequest(*this, request, type);
    if (startedByView || kind_ == WebContentKind::Maker) return answer;
    if (answer) LOG_INFO("a {} page's own navigation was refused in place", kindName(kind_));
    return false;
}

void WebView::engineDidStartLoad() {
    PELLAM_UI_CHECK_MAIN("a web view");
    if (loading_) return;
    loading_ = true;
    // The next page is laid out at the view's width first, not at the
    // width the page before was fitted to.
    forgetPageWidth();
    layoutPage();
    if (delegate_) delegate_->webViewDidStartLoad(*this);
}

void WebView::engineDidFinishLoad() {
    PELLAM_UI_CHECK_MAIN("a web view");
    // One end per start: a late report of a load already ended (stopped, or
    // cancelled by the next) is not news to the delegate.
    if (!loading_) return;
    loading_ = false;
    if (delegate_) delegate_->webViewDidFinishLoad(*this);
}

void WebView::engineDidFailLoad(const Error& error) {
    PELLAM_UI_CHECK_MAIN("a web view");
    if (!loading_) return;
    loading_ = false;
    if (delegate_) delegate_->didFailLoadWithError(*this, error);
}

void WebView::engineContentSizeChanged(Size size, bool newDocument) {
    PELLAM_UI_CHECK_MAIN("a web view");
    // Laid out at the view's width (or not fitted at all), the page is as
    // wide as it measures. Fitted, it is laid out wider, and measures at
    // least that wide: only growth at the same layout is the page's own.
    // A new page laid out for the one before is fitted again from the
    // view's width.
    const bool atViewWidth = !scalesPageToFit_ || fitZoom_ == 1;
    const bool grew = fitZoom_ == fitMeasured_ && size.width > widthMeasured_ + 0.5;
    const bool ownWidth = atViewWidth || (!newDocument && grew);
    if (newDocument) forgetPageWidth();
    if (ownWidth) pageWidth_ = size.width;
    fitMeasured_ = fitZoom_;
    widthMeasured_ = size.width;
    const Size old = std::exchange(pageContentSize_, size);
    layoutPage();
    if (size != old) pageContentSizeNotifier_.notify(old, size);
}

KeyValueNotifierBase* WebView::notifierForKeyPath(std::string_view keyPath) {
    if (keyPath == pageContentSizeNotifier_.keyPath()) return &pageContentSizeNotifier_;
    return View::notifierForKeyPath(keyPath);
}

std::string WebView::scriptNumber(double value) {
    if (!std::isfinite(value)) value = 0;
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0");
}

}  // namespace pellam::ui
