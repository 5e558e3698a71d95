// The compose screen's message text: a text view that grows with its text
// (the screen's scroll view scrolls the whole message, so the field never
// scrolls itself) and, for replies and forwards, a show/hide button under
// the text with the quoted original under it, read-only.
//
// The text leaves the field in one HTML form, the same for sending and for
// keeping a draft (see ComposeBodyMarkup.h): what the user typed reaches the
// recipient as typed, markup included.
//
// The quoted original is a stranger's mail: it shows in a mail web view (no
// page script, nothing fetched, no navigation of its own), its links go
// where a body's links go, and a plain-text original shows as its text.
//
// Text the screen sets (the signature, a prepopulated body, a draft's text)
// leaves the field clean; the first edit by the user makes it dirty for
// good.
//
// A keystroke costs what the text view's own layout costs: the field's
// height follows a line count that measures only the paragraphs an edit
// touched (ComposeBodyLineCount.h), never the whole text.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "MessageCompose/Body/ComposeBodyLineCount.h"
#include "MessageView/ZPWebViewManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyValueObserving.h"
#include "platform/ui/TextView.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"

namespace pellam::compose {

inline constexpr const char* kShowOriginalButtonTitle = "kShowOriginalButtonTitle";
inline constexpr const char* kHideOriginalButtonTitle = "kHideOriginalButtonTitle";
inline constexpr const char* kComposeBodyBackgroundImageName = "main-bg";
// The compose action logged when the user starts editing the body.
inline constexpr const char* kBodyTappedComposeAction = "bodyTapped";

// The compose screen, which places the field.
class MessageComposeBodyFieldViewDelegate {
  public:
    virtual ~MessageComposeBodyFieldViewDelegate() = default;
    // The field changed its height.
    virtual void bodyViewResized() = 0;
    // The frame of the screen's view: the quoted original takes its width.
    virtual ui::Rect frameOfParent() = 0;
};

class ZPMessageComposeBodyFieldView : public ui::View, private ui::WebViewDelegate {
  public:
    // The field's least height, and the gap around the button and the
    // quoted original.
    static constexpr double kMinimumHeight = 80;
    static constexpr double kSpacing = 20;
    // The blank lines the signature stands under; the caret starts above
    // them.
    static constexpr const char* kSignatureSeparator = "\n\n\n";

    explicit ZPMessageComposeBodyFieldView(const ui::Rect& frame = {});
    ~ZPMessageComposeBodyFieldView() override;
    std::string className() const override { return "ZPMessageComposeBodyFieldView"; }

    // Held weakly: the screen clears it before it goes.
    void setDelegate(MessageComposeBodyFieldViewDelegate* delegate) { delegate_ = delegate; }
    MessageComposeBodyFieldViewDelegate* delegate() const { return delegate_; }

    // The typed text as it leaves for the savers, sent and kept alike: see
    // composeBodyHTML.
    std::string messageBody() const;
    // The typed text itself (a sent message's text part).
    const std::string& bodyText() const { return bodyTextView_->text(); }

    // Sets the text without making the field dirty, lays out, and puts the
    // caret at the start, where it still is when the user first starts
    // editing without having placed it.
    void setupBodyText(const std::string& text);
    // The signature under three blank lines, the caret above them.
    void setupSignature(const std::string& signature);
    bool isDirty() const { return dirty_; }

    // The quoted original of a reply or forward, by its stored body and
    // content type; the show/hide button appears, the original stays hidden
    // until the user taps it.
    void setQuotedOriginal(std::string_view body, const std::optional<std::string>& contentType);

    bool canBecomeFirstResponder() const override { return true; }
    // The text view's answer.
    bool becomeFirstResponder() override;

    // Places the button and the quoted original under the text and sizes
    // the field to hold them; tells the delegate.
    void relayout();
    static void changeYPosition(ui::View& view, double y);
    // The button's title as wide as it is set in the title's font.
    double expectedShowOriginalButtonWidth() const;
    void showOriginalButtonTapped();

    ui::TextView& bodyTextView() const { return *bodyTextView_; }
    ui::WebView& bodyWebView() const { return *bodyWebView_; }
    ui::Button& showOriginalButton() const { return *showOriginalButton_; }
    messageview::ZPWebViewManager& webViewManager() { return webViewManager_; }

  private:
    class TextDelegate;
    void textWillChange(ui::TextRange range, std::size_t replacementSize);
    void textDidChange();
    void textDidBeginEditing();
    // The text's height for the text view's width, as the text view sets
    // it (without its insets).
    double textHeight();
    void sizeWebViewToFit();

    // ui::WebViewDelegate
    bool shouldStartLoadWithRequest(ui::WebView& webView, const ui::URLRequest& request,
                                    ui::WebViewNavigationType type) override;
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const Error& error) override;

    bool dirty_ = false;
    // Set by setupBodyText until the user first edits: the caret then goes
    // to the start, not to the end where a text view starts editing.
    bool caretAtStart_ = false;
    std::shared_ptr<ui::TextView> bodyTextView_;
    std::shared_ptr<ui::WebView> bodyWebView_;
    std::shared_ptr<ui::Button> showOriginalButton_;
    messageview::ZPWebViewManager webViewManager_;
    MessageComposeBodyFieldViewDelegate* delegate_ = nullptr;
    std::shared_ptr<TextDelegate> textDelegate_;
    ComposeBodyLineCount lineCount_;
    // The edit the text view announced and is about to make.
    struct PendingEdit {
        ui::TextRange range;
        std::size_t replacementSize = 0;
    };
    std::optional<PendingEdit> pendingEdit_;
    ui::KeyValueObservation pageSizeObservation_;
};

}  // namespace pellam::compose
