/*
 * Keeps the typed text, the button and the quoted page stacked: each change of text, page height
 * or visibility ends in relayout(), which derives the positions from the text's height. A user's
 * edit comes in two steps through TextDelegate: textWillChange() keeps the announced range, then
 * textDidChange() uses it to update lineCount_ before the layout reads it. Text set by the screen
 * goes through setupBodyText(), which counts afresh. The page's height comes separately, from the
 * web view's load callbacks and its observed content size.
 */
#include "MessageCompose/Body/ZPMessageComposeBodyFieldView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "MessageCompose/Body/ComposeBodyMarkup.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::compose {

namespace {

const ui::Font kBodyFont{"HelveticaNeue", 17};
const ui::Font kButtonFont{"HelveticaNeue", 14};
const ui::Color kBodyTextColor = ui::Color::rgba8(34, 34, 34);
const ui::Color kButtonTitleColor = ui::Color::rgba8(110, 50, 157);
// From the field's edges to its text, as the recipient rows and the
// subject have it.
constexpr double kTextInset = 15;

}  // namespace

// The text view holds its delegate weakly; the field owns this one, which
// only passes the events on.
class ZPMessageComposeBodyFieldView::TextDelegate : public ui::TextViewDelegate {
  public:
    explicit TextDelegate(ZPMessageComposeBodyFieldView& field) : field_(field) {}
    bool textViewShouldChangeTextInRange(ui::TextView&, ui::TextRange range,
                                         const std::string& text) override {
        field_.textWillChange(range, text.size());
        return true;
    }
    void textViewDidChange(ui::TextView&) override { field_.textDidChange(); }
    void textViewDidBeginEditing(ui::TextView&) override { field_.textDidBeginEditing(); }

  private:
    ZPMessageComposeBodyFieldView& field_;
};

ZPMessageComposeBodyFieldView::ZPMessageComposeBodyFieldView(const ui::Rect& frame) : ui::View(frame) {
    PELLAM_UI_CHECK_MAIN("the compose body field");
    ui::Rect own = this->frame();
    own.size.height = kMinimumHeight;
    setFrame(own);
    const double screenWidth = ui::Screen::mainScreen().bounds().size.width;

    bodyTextView_ = std::make_shared<ui::TextView>(bounds());
    bodyTextView_->setBackgroundColor(ui::Color::white());
    bodyTextView_->setFont(kBodyFont);
    bodyTextView_->setTextColor(kBodyTextColor);
    bodyTextView_->setAutoresizingMask(ui::FlexibleWidth);
    bodyTextView_->setScrollEnabled(false);
    bodyTextView_->setScrollsToTop(false);
    // The text starts where the fields above start theirs (and the
    // show-original button under it), not at the text view's own edge.
    bodyTextView_->setTextContainerInset(
        {ui::TextView::kVerticalInset, kTextInset - ui::TextView::kLinePadding, ui::TextView::kVerticalInset,
         kTextInset - ui::TextView::kLinePadding});
    textDelegate_ = std::make_shared<TextDelegate>(*this);
    bodyTextView_->setDelegate(textDelegate_);

    // This frame and the button's are starting places. relayout() sets both y positions from the
    // text, while changeYPosition() leaves the x of 15 alone, so that inset has to be right here.
    bodyWebView_ = std::make_shared<ui::WebView>(
        ui::Rect{{15, bounds().origin.y + 90}, {screenWidth, bounds().size.height}},
        ui::WebContentKind::Mail);
    bodyWebView_->setDelegate(this);
    bodyWebView_->setScalesPageToFit(true);
    // Its inset stays under the button's across a turn: only its width
    // follows the field.
    bodyWebView_->setAutoresizingMask(ui::FlexibleWidth);
    bodyWebView_->layer().setContents(ui::Image::imageNamed(kComposeBodyBackgroundImageName));
    // The content size can change apart from the load callbacks, so it is watched as well. The
    // handler captures this, which is why the destructor has to end the observation.
    pageSizeObservation_ = bodyWebView_->observeValueForKeyPath<ui::Size>(
        "pageContentSize", [this](const ui::KeyValueChange<ui::Size>&) { sizeWebViewToFit(); });

    showOriginalButton_ = std::make_shared<ui::Button>(ui::Rect{{15, 70}, {screenWidth, 20}});
    showOriginalButton_->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
    showOriginalButton_->setTitle(localized(kShowOriginalButtonTitle), ui::ControlStateNormal);
    showOriginalButton_->setTitleColor(kButtonTitleColor, ui::ControlStateNormal);
    showOriginalButton_->titleLabel().setFont(kButtonFont);
    showOriginalButton_->titleLabel().setNumberOfLines(1);
    ui::Rect buttonFrame = showOriginalButton_->frame();
    buttonFrame.size.width = expectedShowOriginalButtonWidth();
    showOriginalButton_->setFrame(buttonFrame);
    showOriginalButton_->setAutoresizingMask(ui::FlexibleWidth);
    showOriginalButton_->addTarget(this, "showOriginalButtonTapped", ui::ControlEventTouchDown,
                                   [this](ui::Control&) { showOriginalButtonTapped(); });
    showOriginalButton_->setHidden(true);
    // Under the text, so it moves with it.
    bodyTextView_->addSubview(showOriginalButton_);

    addSubview(bodyTextView_);
    bodyWebView_->setHidden(true);
    addSubview(bodyWebView_);
    // Width 0 is a placeholder: as soon as textHeight() sees another text width, it counts again
    // for that one.
    lineCount_.reset(bodyTextView_->text(), bodyTextView_->font(), 0);
    relayout();
}

ZPMessageComposeBodyFieldView::~ZPMessageComposeBodyFieldView() {
    // The observation and the web view would both call back into this object, and the shared web
    // view may outlive it. The text view needs no such step, as it holds its delegate weakly.
    pageSizeObservation_.invalidate();
    bodyWebView_->setDelegate(nullptr);
}

std::string ZPMessageComposeBodyFieldView::messageBody() const {
    return composeBodyHTML(bodyTextView_->text());
}

void ZPMessageComposeBodyFieldView::setupBodyText(const std::string& text) {
    PELLAM_UI_CHECK_MAIN("the compose body field");
    bodyTextView_->setText(text);
    // A range announced for the old text means nothing in the new one; left in place, it could be
    // applied to the next change.
    pendingEdit_.reset();
    lineCount_.reset(bodyTextView_->text(), bodyTextView_->font(), lineCount_.width());
    relayout();
    bodyTextView_->setSelectedRange({0, 0});
    caretAtStart_ = true;
}

void ZPMessageComposeBodyFieldView::setupSignature(const std::string& signature) {
    // Replaces the whole text, so anything set before is lost. With "Regards" as the signature,
    // the caret stands on the first of three blank lines and "Regards" on the fourth line.
    setupBodyText(kSignatureSeparator + signature);
}

void ZPMessageComposeBodyFieldView::setQuotedOriginal(std::string_view body,
                                                      const std::optional<std::string>& contentType) {
    PELLAM_UI_CHECK_MAIN("the compose body field");
    bodyWebView_->loadHTMLString(quotedOriginalPage(body, contentType), std::nullopt);
    // No relayout() is needed for this: the button's height is counted whether it is hidden or
    // not, so its room is already there.
    showOriginalButton_->setHidden(false);
}

bool ZPMessageComposeBodyFieldView::becomeFirstResponder() {
    // The screen's own focusing puts the caret above the signature; a tap
    // goes to the text view itself and keeps the caret where it landed.
    const bool atStart = caretAtStart_;
    // Starting to edit can run textDidBeginEditing(), which clears caretAtStart_, so the flag is
    // copied before this call.
    const bool began = bodyTextView_->becomeFirstResponder();
    if (began && atStart) bodyTextView_->setSelectedRange({0, 0});
    return began;
}

double ZPMessageComposeBodyFieldView::textHeight() {
    const double width = bodyTextView_->textWidth();
    // Comparing sizes instead of whole texts keeps this check cheap. It misses a change that keeps
    // the length, so code that changes the text has to update lineCount_ itself, as
    // setupBodyText() and textDidChange() do.
    if (width != lineCount_.width() || !(bodyTextView_->font() == lineCount_.font()) ||
        lineCount_.textSize() != bodyTextView_->text().size()) {
        lineCount_.reset(bodyTextView_->text(), bodyTextView_->font(), width);
    }
    const double lineHeight = ui::TextMeasurer::current().metrics(bodyTextView_->font()).lineHeight;
    // The small subtraction keeps rounding noise from adding a point: 60.00000001 gives 60, while
    // a true 61.2 still gives 62.
    return std::ceil(static_cast<double>(lineCount_.lineCount()) * lineHeight - 1e-7);
}

void ZPMessageComposeBodyFieldView::relayout() {
    PELLAM_UI_CHECK_MAIN("the compose body field");
    const double width = bounds().size.width;
    // The width comes first, because textHeight() counts lines for the text view's current width.
    // The old height stays until the new one is known.
    if (bodyTextView_->frame().size.width != width) {
        bodyTextView_->setFrame({{0, 0}, {width, bodyTextView_->frame().size.height}});
    }
    const double h = textHeight();
    const double buttonHeight = showOriginalButton_->frame().size.height;
    // With a text height of 42 and a button 20 high, the button goes to 62 and the quoted page to
    // 82. A shown page 300 high then makes the field 82 + 300 + 20 = 402.
    changeYPosition(*showOriginalButton_, h + kSpacing);
    changeYPosition(*bodyWebView_, h + buttonHeight + kSpacing);
    double height = h + buttonHeight + kSpacing;
    if (!bodyWebView_->isHidden()) {
        if (delegate_) {
            ui::Rect web = bodyWebView_->frame();
            // From its inset to the screen's right edge, not past it.
            web.size.width = std::max(0.0, delegate_->frameOfParent().size.width - web.origin.x);
            bodyWebView_->setFrame(web);
        }
        height += bodyWebView_->frame().size.height + kSpacing;
    }
    height = std::max(height, kMinimumHeight);
    bodyTextView_->setFrame({{0, 0}, {width, height}});
    setFrame({frame().origin, {width, height}});
    // Sent last, when the frames are set, and on each pass even if the height came out the same. A
    // delegate that called relayout() from here would recurse.
    if (delegate_) delegate_->bodyViewResized();
}

void ZPMessageComposeBodyFieldView::changeYPosition(ui::View& view, double y) {
    ui::Rect frame = view.frame();
    frame.origin.y = y;
    view.setFrame(frame);
}

double ZPMessageComposeBodyFieldView::expectedShowOriginalButtonWidth() const {
    const ui::Label& title = showOriginalButton_->titleLabel();
    return ui::TextMeasurer::current()
        .sizeOfText(showOriginalButton_->currentTitle().value_or(""), title.font(),
                    {9999, bounds().size.height}, title.lineBreakMode())
        .width;
}

void ZPMessageComposeBodyFieldView::showOriginalButtonTapped() {
    PELLAM_UI_CHECK_MAIN("the compose body field");
    // The web view's hidden flag is the only record of the state. relayout() has to follow, as it
    // counts the page's height only while the page is shown.
    const bool show = bodyWebView_->isHidden();
    bodyWebView_->setHidden(!show);
    showOriginalButton_->setTitle(localized(show ? kHideOriginalButtonTitle : kShowOriginalButtonTitle),
                                  ui::ControlStateNormal);
    relayout();
}

void ZPMessageComposeBodyFieldView::textWillChange(ui::TextRange range, std::size_t replacementSize) {
    pendingEdit_ = PendingEdit{range, replacementSize};
}

void ZPMessageComposeBodyFieldView::textDidChange() {
    dirty_ = true;
    caretAtStart_ = false;
    // Taken out as it is read, so that a later change that was not announced finds no stale range
    // and is counted afresh.
    const std::optional<PendingEdit> edit = std::exchange(pendingEdit_, std::nullopt);
    // Only the paragraphs the edit touched are measured again; anything the
    // count cannot follow is counted afresh.
    if (!edit || !lineCount_.applyEdit(bodyTextView_->text(), edit->range, edit->replacementSize)) {
        lineCount_.reset(bodyTextView_->text(), bodyTextView_->font(), lineCount_.width());
    }
    relayout();
}

void ZPMessageComposeBodyFieldView::textDidBeginEditing() {
    caretAtStart_ = false;
    app::ZPTracker::sharedInstance().logComposeAction(kBodyTappedComposeAction);
}

void ZPMessageComposeBodyFieldView::sizeWebViewToFit() {
    const double height = bodyWebView_->pageContentSize().height;
    // A height of zero or less gives nothing to size to, so the old frame stays. The test for an
    // equal height also ends a circle: relayout() can change the page's width, and a new content
    // size leads back here.
    if (height <= 0 || height == bodyWebView_->frame().size.height) return;
    ui::Rect web = bodyWebView_->frame();
    web.size.height = height;
    bodyWebView_->setFrame(web);
    relayout();
}

bool ZPMessageComposeBodyFieldView::shouldStartLoadWithRequest(ui::WebView& webView,
                                                               const ui::URLRequest& request,
                                                               ui::WebViewNavigationType type) {
    return webViewManager_.shouldLoadRequest(webView, request, type);
}

void ZPMessageComposeBodyFieldView::webViewDidFinishLoad(ui::WebView& webView) {
    // The manager handles the event first; the page is then sized even while hidden, so its height
    // is ready when the button shows it.
    webViewManager_.webViewDidFinishLoad(webView);
    sizeWebViewToFit();
}

void ZPMessageComposeBodyFieldView::didFailLoadWithError(ui::WebView& webView, const Error& error) {
    webViewManager_.didFailLoadWithError(webView, error);
    sizeWebViewToFit();
}

}  // namespace pellam::compose
