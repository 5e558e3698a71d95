#include "MessageView/ZPMessageWebView.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Color.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"

namespace pellam::messageview {

namespace {

// Defined in the app's script world after each load. It keeps a marker
// paragraph at the end of the body and answers the bottom of the body's
// last element, in CSS pixels from the top of the document: from the top
// of the body instead, the body's top margin would be missing, and the
// last line would end under the footer.
std::string rockBottomDefinition() {
    const std::string name = kZPRockBottomFunctionName;
    const std::string marker = kZPRockBottomMarkerID;
    return "function " + name +
           "() {"
           "   var bottom = -1;"
           "   var children = document.body.children;"
           "   var specialId = '" +
           marker +
           "';"
           "   var p = document.getElementById(specialId);"
           "   if (!p) {"
           "       p = document.createElement('p');"
           "       p.id = specialId;"
           "       document.body.appendChild(p);"
           "   }"
           "   var numberOfChildren = children.length;"
           "   var topRect = document.documentElement.getBoundingClientRect();"
           "   for (var i = 0; i < numberOfChildren; ++i) {"
           "       var child = children[i];"
           "       var rect = child.getBoundingClientRect();"
           "       bottom = Math.max(bottom, rect.bottom - topRect.top);"
           "   }"
           "   return bottom;"
           "}";
}

// Run in the app's script world after each load, before the body is
// measured. A mail body is a document that grows with its content, not a
// window: most newsletter and receipt templates make their wrappers as tall
// as the window ("html, body, #bodyTable { height:100% }", "min-height:
// 100vh"), which here is the page's own item, itself sized from the body's
// measure. Measured so, a body never ends where its content does: it is the
// item's height, and grows with every measure. Every height (and least
// height) given as a share of the window takes the height of what the
// element holds instead: in the window's units (vh, svh, lvh, dvh, vmin,
// vmax), or as a percentage, directly or through wrappers of no fixed
// height of their own (a page without a doctype resolves a percentage
// through those up to the window). A percentage of an element of fixed
// height, and what is placed by position, keep theirs.
//
// The window's units are resolved to pixels before any script sees a
// computed style, so they are told from what the sender wrote: the rules
// (keyframes included), style attributes and a picture's size attributes
// that give them are rewritten where they stand, which keeps the cascade as
// it was. Anywhere else than a
// height (padding, margins, places, grid rows, type, transforms, the values
// of the page's own variables) they would feed the body's measure back into
// the body just the same: there a window's height becomes a hundredth of the
// reading screen's, which the view keeps in --pellam-vh and which changes
// only when the screen does. Only rules that apply on screen are looked at
// (a mail of thousands of print rules is not a reason to wait), selectors
// are matched many at a time, and the walk stops after kGrowBudget
// milliseconds: what it reached by then is mended, the rest left as sent.
constexpr const char* kGrowWithContentScript = R"((function () {
    if (!document.body || !window.CSSStyleValue) return;
    var started = performance.now(), kGrowBudget = 200;
    function late() { return performance.now() - started > kGrowBudget; }
    var windowShare = /[0-9.](s|l|d)?v(h|b|min|max)\b/i;
    var mentionsShare = /%|[0-9.](s|l|d)?v(h|b|min|max)\b/i;
    // A number in the window's units, and what a value holds that is not
    // measured (an address, a quoted text).
    // An address may be quoted, and its quotes may hold a parenthesis.
    var quoted = String.raw`url\((?:"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|[^"')])*\)|"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'`;
    var inWindowUnits = new RegExp(quoted + String.raw`|(?<![\w.-])(-?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:e[+-]?[0-9]+)?)(?:s|l|d)?v(h|b|min|max)\b`, 'gi');
    function ofTheScreen(value) {
        return value.replace(inWindowUnits, function (whole, number, unit) {
            if (number === undefined) return whole;
            unit = unit.toLowerCase();
            var one = unit === 'min' ? 'min(1vw, var(--pellam-vh))'
                    : unit === 'max' ? 'max(1vw, var(--pellam-vh))' : 'var(--pellam-vh)';
            return 'calc(' + number + ' * ' + one + ')';
        });
    }
    // Every declaration in the window's units: a height (and least height)
    // made to hold its content, anything else given in the screen's.
    // Keyframes keep a height they can move through.
    var unwindowed = 0;
    function unwindow(style, keyframe) {
        if (!windowShare.test(style.cssText)) return;
        var before = style.cssText;
        var names = [];
        for (var i = 0; i < style.length; ++i) names.push(style[i]);
        var pending = false;
        names.forEach(function (name) {
            var value = style.getPropertyValue(name), priority = style.getPropertyPriority(name);
            if (!value) pending = true;
            if (!windowShare.test(value)) return;
            if (!keyframe && (name === 'height' || name === 'block-size'))
                style.setProperty(name, 'auto', priority);
            else if (!keyframe && (name === 'min-height' || name === 'min-block-size'))
                style.setProperty(name, '0', priority);
            else
                style.setProperty(name, ofTheScreen(value), priority);
        });
        // A shorthand that takes a variable (padding: var(--a) 0 100vh)
        // leaves its longhands empty until the page is laid out: it is
        // found in the declarations' text and given whole.
        if (!pending) return counted();
        var declaration = new RegExp(String.raw`([-\w]+)\s*:(?:` + quoted + String.raw`|[^;"'])*`, 'g');
        var shorthands = [], found;
        while ((found = declaration.exec(style.cssText))) {
            if (names.indexOf(found[1]) < 0 && shorthands.indexOf(found[1]) < 0) shorthands.push(found[1]);
        }
        shorthands.forEach(function (name) {
            var value = style.getPropertyValue(name);
            if (/var\(/i.test(value) && windowShare.test(value))
                style.setProperty(name, ofTheScreen(value), style.getPropertyPriority(name));
        });
        counted();
        // Only a style that now reads otherwise (not one whose address or
        // quoted text merely mentions the units) is told to the view.
        function counted() { if (style.cssText !== before) ++unwindowed; }
    }
    // Whether a conditional group's rules apply on screen now (a height
    // query is asked as the page is laid out now).
    var applies = new Map();
    function onScreen(rule) {
        var key, answer;
        if (window.CSSMediaRule && rule instanceof CSSMediaRule) key = 'm' + rule.media.mediaText;
        else if (window.CSSSupportsRule && rule instanceof CSSSupportsRule) key = 's' + rule.conditionText;
        else return true;
        if (applies.has(key)) return applies.get(key);
        try {
            answer = key[0] === 'm' ? !rule.media.mediaText || matchMedia(rule.media.mediaText).matches
                                    : CSS.supports(rule.conditionText);
        } catch (e) { answer = false; }
        applies.set(key, answer);
        return answer;
    }
    // Selectors of rules that give a percentage height, for the look at
    // the elements below; those that give the window's units are mended here.
    var selectors = [], looked = 0;
    function collect(rules) {
        for (var i = 0; i < rules.length && !late(); ++i) {
            var rule = rules[i];
            if (rule.style && rule.selectorText) {
                ++looked;
                unwindow(rule.style, false);
                if (mentionsShare.test(rule.style.height) || mentionsShare.test(rule.style.minHeight))
                    selectors.push(rule.selectorText);
            } else if (rule.style) {
                // A keyframe.
                unwindow(rule.style, true);
            } else if (rule.cssRules && onScreen(rule)) {
                collect(rule.cssRules);
            }
        }
    }
    for (var s = 0; s < document.styleSheets.length && !late(); ++s) {
        try {
            var sheet = document.styleSheets[s];
            // A <style media="print">.
            if (sheet.disabled || sheet.media.mediaText && !matchMedia(sheet.media.mediaText).matches) continue;
            collect(sheet.cssRules);
        } catch (e) {}
    }
    var candidates = new Set();
    function add(selector) {
        document.body.querySelectorAll(selector).forEach(function (e) { candidates.add(e); });
    }
    function addAll(group) {
        try { add(group.join(',')); } catch (e) {
            // One selector the query does not take spoils its group.
            group.forEach(function (one) { try { add(one); } catch (e) {} });
        }
    }
    addAll(['[style*="height" i]', '[height*="%"]', '[style*="vh" i]', '[style*="vb" i]', '[style*="vmin" i]',
            '[style*="vmax" i]', 'svg[height*="v" i]', 'svg[width*="v" i]']);
    for (var g = 0; g < selectors.length && !late(); g += 64) addAll(selectors.slice(g, g + 64));
    var root = document.documentElement, known = new Map();
    // '%' for a percentage, '' for anything else (the window's units are
    // pixels by now, or mended above).
    function share(v) {
        if (!v || v instanceof CSSKeywordValue) return '';
        if (v instanceof CSSUnitValue) return v.unit === 'percent' ? '%' : '';
        return String(v).indexOf('%') >= 0 ? '%' : '';
    }
    // Whether a percentage inside e is one of the window's.
    function ofWindow(e) {
        if (!e || e === root) return true;
        if (known.has(e)) return known.get(e);
        var height = e.computedStyleMap().get('height');
        var answer = (height instanceof CSSKeywordValue || share(height) === '%') && ofWindow(e.parentElement);
        known.set(e, answer);
        return answer;
    }
    // Wrappers first: a percentage inside one is the window's once it holds
    // its content.
    candidates.forEach(function (e) { if (!late() && e.style) unwindow(e.style, false); });
    // The body's and the root's own, which the query inside the body does
    // not reach.
    [document.body, root].forEach(function (e) { if (!late()) unwindow(e.style, false); });
    // A picture's size given in its attributes is a height as much as a
    // style's is, but it is what the picture shows: it takes the screen's.
    // Its style, where it gives one, is above the attribute already.
    candidates.forEach(function (e) {
        if (late() || !(window.SVGSVGElement && e instanceof SVGSVGElement)) return;
        ['width', 'height'].forEach(function (name) {
            var value = e.getAttribute(name);
            if (value && windowShare.test(value) && !e.style.getPropertyValue(name))
                e.style.setProperty(name, ofTheScreen(value));
        });
    });
    var grow = [];
    candidates.forEach(function (e) {
        if (late()) return;
        var style = e.computedStyleMap(), position = String(style.get('position'));
        if (position === 'absolute' || position === 'fixed') return;
        var fill = share(style.get('height')), least = share(style.get('min-height'));
        if (!fill && !least) return;
        var parentOfWindow = ofWindow(e.parentElement);
        grow.push([e, fill && parentOfWindow, least && parentOfWindow]);
    });
    grow.forEach(function (g) {
        if (g[1]) g[0].style.setProperty('height', 'auto', 'important');
        if (g[2]) g[0].style.setProperty('min-height', '0', 'important');
    });
    // What the walk did, for whoever looks into the page: rules looked at,
    // and whether it ran out of time.
    window.pellamGrowWalk = {rules: looked, late: late()};
    // How many declarations in the window's units were rewritten.
    return unwindowed;
})();)";

// What the measure answered: the body's bottom and, when the page said it,
// the width it was laid out at; none for anything else (the function is not
// there yet, or the page has no body).
struct BodyMeasure {
    double bottom = 0;
    std::optional<double> laidOutIn;
};

std::optional<BodyMeasure> measureOf(const std::string& answer) {
    const auto number = [](std::string_view text) -> std::optional<double> {
        double value = 0;
        const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || at != text.data() + text.size() || !std::isfinite(value))
            return std::nullopt;
        return value;
    };
    const std::string_view text = answer;
    const auto space = text.find(' ');
    const auto bottom = number(text.substr(0, space));
    if (!bottom) return std::nullopt;
    BodyMeasure measure{std::max(*bottom, 0.0), std::nullopt};
    if (space != std::string_view::npos) {
        measure.laidOutIn = number(text.substr(space + 1));
        if (!measure.laidOutIn) return std::nullopt;
    }
    return measure;
}

// A measure taken before a new width reached the page (a turn under way,
// its layout still the one before) is asked again a little later, for at
// most five seconds; the page's next measure after its new layout comes
// by itself only when its size changed.
constexpr auto kBodyMeasureRetryDelay = std::chrono::milliseconds(50);
constexpr int kBodyMeasureRetries = 100;
// A page that keeps changing its size (an animation of a height) is
// measured, and the screen laid out again, at most this often, not at
// every frame it draws.
constexpr auto kBodyMeasureInterval = std::chrono::milliseconds(250);

}  // namespace

// Hears the web view's scroll view (after the web view has placed the page,
// header and footer) and tells the view's delegate.
class ZPMessageWebView::ScrollForwarder : public ui::ScrollViewDelegate {
  public:
    explicit ScrollForwarder(ZPMessageWebView& owner) : owner_(owner) {}
    void scrollViewDidScroll(ui::ScrollView& scrollView) override {
        owner_.placeCover();
        if (auto* delegate = owner_.delegate_) delegate->scrollViewDidScroll(scrollView);
    }
    void scrollViewDidZoom(ui::ScrollView& scrollView) override {
        if (auto* delegate = owner_.delegate_) delegate->scrollViewDidZoom(scrollView);
    }
    void scrollViewDidEndZooming(ui::ScrollView& scrollView, ui::View* view, double scale) override {
        // The body's height is kept at the page's scale: the next layout
        // gives it at the new zoom.
        owner_.setNeedsLayout();
        if (auto* delegate = owner_.delegate_) delegate->scrollViewDidEndZooming(scrollView, view, scale);
    }
    void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override {
        if (auto* delegate = owner_.delegate_) delegate->scrollViewWillBeginDragging(scrollView);
    }
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override {
        if (auto* delegate = owner_.delegate_) delegate->scrollViewDidEndDecelerating(scrollView);
    }

  private:
    ZPMessageWebView& owner_;
};

ZPMessageWebView::ZPMessageWebView(const ui::Rect& frame) : ui::View(frame) {
    webView_ = std::make_shared<ui::WebView>(ui::Rect{{0, 0}, frame.size}, ui::WebContentKind::Mail);
    webView_->setDelegate(this);
    scrollForwarder_ = std::make_unique<ScrollForwarder>(*this);
    webView_->setScrollViewDelegate(scrollForwarder_.get());
    webView_->setScalesPageToFit(true);
    // A zoomed body panned sideways keeps its header and footer in sight.
    webView_->setHeaderAndFooterFollowSideways(true);
    ui::ScrollView& scrollView = webView_->scrollView();
    scrollView.setBouncesZoom(false);
    scrollView.setDecelerationRate(ui::ScrollView::kDecelerationRateNormal);
    scrollView.setBackgroundColor(ui::Color::white());
    webView_->setBackgroundColor(ui::Color::clear());
    webView_->setOpaque(false);
    // Telephone numbers, links, addresses and dates: all of them.
    webView_->setDataDetectorTypes(~0U);
    webView_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin |
                                  ui::FlexibleTopMargin | ui::FlexibleHeight | ui::FlexibleBottomMargin);
    // Until a body has been measured the page only fills the view.
    webView_->setMeasuredPageHeight(0.0);
    std::weak_ptr<bool> alive = alive_;
    webView_->setMessageHandler(kBodyDrawnMessage, [this, alive](const std::string& text) {
        if (alive.lock()) bodyDrawn(text);
    });
    pageSizeObservation_ = webView_->observeValueForKeyPath<ui::Size>(
        "pageContentSize", [this](const ui::KeyValueChange<ui::Size>&) {
            if (!awaitingFirstFrame_) measureBodySoon();
        });
    addSubview(webView_);

    cover_ = std::make_shared<ui::View>();
    cover_->setBackgroundColor(ui::Color::white());
    cover_->setUserInteractionEnabled(false);
    cover_->setHidden(true);
    coverLabel_ = std::make_shared<ui::Label>();
    coverLabel_->setText(Bundle::main().localizedString(kDownloadingRestMessage));
    coverLabel_->setTextColor(ui::Color::rgba8(132, 140, 145));
    coverLabel_->setFont(ui::Font{
        "HelveticaNeue", ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad ? 15.0 : 14.0});
    coverLabel_->setHidden(true);
    cover_->addSubview(coverLabel_);
    addSubview(cover_);
}

ZPMessageWebView::~ZPMessageWebView() {
    pageSizeObservation_.invalidate();
    webView_->setDelegate(nullptr);
    webView_->setScrollViewDelegate(nullptr);
}

// ---- the body ---------------------------------------------------------------------

void ZPMessageWebView::loadBodyOfMessage(const std::shared_ptr<ZPMessage>& message,
                                         const std::string& plainTextCSS, LoadCallback callback) {
    PELLAM_UI_CHECK_MAIN("the message body view");
    message_ = message;
    const std::uint64_t request = ++bodyRequest_;
    std::weak_ptr<bool> alive = alive_;
    webViewManager_.loadBodyOfMessage(
        message, plainTextCSS, *webView_,
        [this, alive, request, callback = std::move(callback)](
            bool success, const std::shared_ptr<ZPMessage>& shown, const std::string& html) {
            PELLAM_UI_CHECK_MAIN("the message body view");
            // Gone, or asked for another body since: not for this view.
            if (!alive.lock() || request != bodyRequest_ || shown != message_) return;
            if (html.size() > kZPLargeBodyBytes) {
                webView_->pageView().setHidden(true);
                coverBody(true);
            }
            webView_->loadHTMLString(html, std::nullopt);
            if (callback) callback(success, shown, html);
        });
}

void ZPMessageWebView::clearWebView() {
    PELLAM_UI_CHECK_MAIN("the message body view");
    // The old body is covered, not hidden nor wiped: the next load is asked
    // at once (a stored body, or the downloading line). Hiding the page
    // stopped a page loaded into a view not yet on screen from ever being
    // measured or drawn, and a wipe run in the page could land after the
    // next body.
    ++loadGeneration_;
    coverBody(false);
}

void ZPMessageWebView::coverBody(bool downloadingLine) {
    coverLabel_->setHidden(!downloadingLine);
    cover_->setHidden(false);
    bringSubviewToFront(cover_.get());
    placeCover();
}

void ZPMessageWebView::uncoverBody() {
    cover_->setHidden(true);
    coverLabel_->setHidden(true);
    webView_->pageView().setHidden(false);
}

// From the header's bottom as it is on screen to the view's bottom.
void ZPMessageWebView::placeCover() {
    if (cover_->isHidden()) return;
    double top = 0;
    if (const auto& head = header()) {
        const ui::Rect onScreen = head->convertRectToView(head->bounds(), this);
        top = std::clamp(onScreen.maxY(), 0.0, bounds().size.height);
    }
    cover_->setFrame({{0, top}, {bounds().size.width, bounds().size.height - top}});
    const bool pad = ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad;
    const double inset = pad ? 22 + 15 : 8;
    coverLabel_->setFrame({{inset, pad ? 11.0 : 8.0}, {std::max(0.0, bounds().size.width - 2 * inset), 20}});
}

// ---- header and footer --------------------------------------------------------------

void ZPMessageWebView::setHeader(const ui::ViewPtr& header) {
    if (header == webView_->headerView()) return;
    webView_->setHeaderView(header);
    setNeedsLayout();
}

void ZPMessageWebView::setFooter(const ui::ViewPtr& footer) {
    if (footer == webView_->footerView()) return;
    webView_->setFooterView(footer);
    setNeedsLayout();
}

// ---- scrolling ---------------------------------------------------------------------

bool ZPMessageWebView::scrollViewIsAtBottom() const {
    const ui::ScrollView& scrollView = webView_->scrollView();
    return scrollView.contentOffset().y + scrollView.frame().size.height >= scrollView.contentSize().height;
}

bool ZPMessageWebView::scrollViewIsDragging() const {
    return webView_->scrollView().isDragging();
}

ui::Point ZPMessageWebView::contentOffset() const {
    return webView_->scrollView().contentOffset();
}

void ZPMessageWebView::setContentOffset(ui::Point offset) {
    webView_->scrollView().setContentOffset(offset);
}

void ZPMessageWebView::setContentOffsetToTop() {
    // The header is part of the content, from its top.
    webView_->scrollView().setContentOffset({contentOffset().x, 0});
}

double ZPMessageWebView::currentMessageBodyHeight() const {
    return bodyHeight_ * webView_->pageZoom();
}

// ---- layout ------------------------------------------------------------------------

void ZPMessageWebView::layoutSubviews() {
    ui::View::layoutSubviews();
    webView_->setFrame({{0, 0}, bounds().size});
    tellScreenHeight(false);
    measureBody();
    placeBody();
    placeCover();
}

// A page's window is the reading screen, not the page's item, which is as
// tall as the body: what the sender gave in the window's units (rewritten
// by the grow script) is in hundredths of the screen's height, which the
// page hears when it loads and when the screen changes (a turn), not when
// the body grows.
void ZPMessageWebView::tellScreenHeight(bool always) {
    const double height = bounds().size.height;
    // A page just loaded has been told nothing: one loaded while the view
    // has no height hears it at the first layout that gives it one, even
    // when that is the height the page before heard.
    if (always) toldScreenHeight_ = 0;
    if (!loadGeneration_ || height <= 0 || (!always && std::abs(height - toldScreenHeight_) < 0.5)) return;
    toldScreenHeight_ = height;
    webView_->evaluateJavaScript(
        "document.documentElement && "
        "document.documentElement.style.setProperty('--pellam-vh', '" +
            ui::WebView::scriptNumber(height / 100) + "px', 'important')",
        nullptr);
}

// Asks the page for its body's height; the answer lays the view out again
// when it changes the height.
void ZPMessageWebView::measureBody(bool again) {
    if (!loadGeneration_) return;
    if (!again) measureRetries_ = 0;
    lastMeasureAsked_ = dispatch::Clock::now();
    std::weak_ptr<bool> alive = alive_;
    const std::uint64_t generation = loadGeneration_;
    webView_->evaluateJavaScript(kZPRockBottomMeasure, [this, alive, generation](std::string answer) {
        if (alive.lock()) bodyMeasured(generation, answer);
    });
}

void ZPMessageWebView::measureBodySoon() {
    PELLAM_UI_CHECK_MAIN("the message body view");
    if (measureWaiting_) return;
    const auto since = lastMeasureAsked_ ? dispatch::Clock::now() - *lastMeasureAsked_ : kBodyMeasureInterval;
    if (since >= kBodyMeasureInterval) {
        measureBody();
        return;
    }
    measureWaiting_ = true;
    std::weak_ptr<bool> alive = alive_;
    dispatch::Queue::main()->after(
        std::chrono::duration_cast<dispatch::Duration>(kBodyMeasureInterval - since), [this, alive] {
            if (!alive.lock()) return;
            measureWaiting_ = false;
            if (!awaitingFirstFrame_) measureBody();
        });
}

// The body follows the page both ways: taller when pictures arrive,
// shorter when a turn lays it out wider. Only a measure of the page laid
// out at its width now counts: one of the layout before would give a body
// that a quick turn and back leaves too short for its content. A body that
// flips between heights keeps the taller (see BodyHeights).
void ZPMessageWebView::bodyMeasured(std::uint64_t generation, const std::string& answer) {
    PELLAM_UI_CHECK_MAIN("the message body view");
    if (generation != loadGeneration_) return;
    const auto measure = measureOf(answer);
    if (!measure) return;
    const double width = webView_->pageLayoutWidth();
    if (measure->laidOutIn &&
        !ui::WebView::isLaidOutAtWidth(*measure->laidOutIn, width, webView_->pageZoom())) {
        if (measureRetries_ >= kBodyMeasureRetries) return;
        ++measureRetries_;
        std::weak_ptr<bool> alive = alive_;
        dispatch::Queue::main()->after(kBodyMeasureRetryDelay, [this, alive, generation] {
            if (alive.lock() && generation == loadGeneration_) measureBody(true);
        });
        return;
    }
    measureRetries_ = 0;
    const auto height = heights_.heightForMeasure(width, measure->bottom);
    if (!height || *height == bodyHeight_) return;
    const bool shorter = *height < bodyHeight_;
    bodyHeight_ = *height;
    placeBody();
    // A body that became shorter (turned, laid out wider) while scrolled
    // near its end would leave the view scrolled past its new end, blank
    // below it: the end comes up to the view's bottom, unless a finger or a
    // fling is moving it.
    ui::ScrollView& scrollView = webView_->scrollView();
    const ui::Point offset = scrollView.contentOffset();
    const double end = scrollView.maximumContentOffset().y;
    if (shorter && offset.y > end && !scrollView.isTracking() && !scrollView.isDecelerating())
        scrollView.setContentOffset({offset.x, end});
}

// The web view places header, page and footer for the body's height; then
// whoever places things around the body hears of it.
void ZPMessageWebView::placeBody() {
    webView_->setMeasuredPageHeight(bodyHeight_);
    webView_->layoutIfNeeded();
    if (delegate_) delegate_->scrollViewDidChangeContentSize();
    setNeedsDisplay();
}

// ---- the web view's delegate ---------------------------------------------------------

bool ZPMessageWebView::shouldStartLoadWithRequest(ui::WebView& webView, const ui::URLRequest& request,
                                                  ui::WebViewNavigationType type) {
    return webViewManager_.shouldLoadRequest(webView, request, type);
}

void ZPMessageWebView::webViewDidFinishLoad(ui::WebView& webView) {
    PELLAM_UI_CHECK_MAIN("the message body view");
    webViewManager_.webViewDidFinishLoad(webView);
    ++loadGeneration_;
    webView_->evaluateJavaScript(rockBottomDefinition(), nullptr);
    tellScreenHeight(true);
    if (header()) header()->setHidden(false);
    if (footer()) footer()->setHidden(false);
    // A large body, loaded out of sight.
    const bool outOfSight = webView_->pageView().isHidden();
    uncoverBody();
    bodyHeight_ = 0;
    heights_.reset();
    // The new page's first measure goes at once.
    lastMeasureAsked_.reset();
    awaitingFirstFrame_ = outOfSight;
    webView_->setMeasuredPageHeight(0.0);
    if (!outOfSight) {
        runGrowScript();
        setNeedsLayout();
        return;
    }
    // Drawn first, measured after: the measure looks at every element of
    // the body, which in a large body takes as long as drawing it, and the
    // engine does one after the other. The page says when it has drawn its
    // first frame; the layout pass that measures it comes then (any layout
    // pass before that measures it as well). The callbacks of the frame
    // after the first run once the first has been drawn.
    webView_->evaluateJavaScript(
        "requestAnimationFrame(function () { requestAnimationFrame(function () {"
        " pellam.postMessage('" +
            std::string(kBodyDrawnMessage) + "', '" + std::to_string(loadGeneration_) + "'); }); });",
        nullptr);
}

// Runs the grow script. A page that gave something in the window's units
// was laid out first at the page item's height, which until the first
// measure is the body before's: a headline a hundredth of that a unit can
// make it far wider than it is once rewritten, and a fitted page is only
// ever fitted again when it grows. It is fitted again from the view's
// width, as at a turn.
void ZPMessageWebView::runGrowScript() {
    std::weak_ptr<bool> alive = alive_;
    const std::uint64_t generation = loadGeneration_;
    webView_->evaluateJavaScript(kGrowWithContentScript,
                                 [this, alive, generation](const std::string& answer) {
                                     if (!alive.lock() || generation != loadGeneration_) return;
                                     if (!answer.empty() && answer != "0") webView_->fitPageAgain();
                                 });
}

// The page of load `text` has drawn its first frame since it was shown.
void ZPMessageWebView::bodyDrawn(const std::string& text) {
    PELLAM_UI_CHECK_MAIN("the message body view");
    if (text != std::to_string(loadGeneration_)) return;
    awaitingFirstFrame_ = false;
    runGrowScript();
    setNeedsLayout();
}

void ZPMessageWebView::didFailLoadWithError(ui::WebView& webView, const Error& error) {
    PELLAM_UI_CHECK_MAIN("the message body view");
    webViewManager_.didFailLoadWithError(webView, error);
    awaitingFirstFrame_ = false;
    // A load cancelled by the next one: the cover waits for that one.
    if (error.code != ui::kURLErrorCancelled) uncoverBody();
    if (header()) header()->setHidden(false);
    if (footer()) footer()->setHidden(false);
    setNeedsLayout();
}

}  // namespace pellam::messageview
