// Editable text of many lines, word-wrapped to the view's width. Typing,
// pasting, backspace and return ask the delegate first and report a change
// through did-change and the text-did-change notification; setting `text`
// from code does neither. Its content size is the height the text takes
// (with the platform's insets), which screens that grow with their text
// read; with scrolling off it never scrolls (the owner sizes the view).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/View.h"

namespace pellam::ui {

class Label;
class TextView;

inline constexpr const char* kTextViewTextDidBeginEditingNotification =
    "UITextViewTextDidBeginEditingNotification";
inline constexpr const char* kTextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
inline constexpr const char* kTextViewTextDidEndEditingNotification =
    "UITextViewTextDidEndEditingNotification";

class TextViewDelegate {
  public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool textViewShouldChangeTextInRange(TextView&, TextRange, const std::string&) { return true; }
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidChangeSelection(TextView&) {}
};

class TextView : public View {
  public:
    // Between the bounds and the text: the text container's inset (by
    // default kVerticalInset above and below, none at the sides) and the
    // padding each line has at its ends.
    static constexpr double kVerticalInset = 8;
    static constexpr double kLinePadding = 5;

    explicit TextView(const Rect& frame = {});
    ~TextView() override;

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const Font& font() const { return font_; }
    void setFont(Font font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    // The keyboard comes up for an editable text view that becomes the
    // first responder.
    bool isEditable() const override { return editable_; }
    void setEditable(bool editable);
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool scrolls) { scrollsToTop_ = scrolls; }

    void setDelegate(std::weak_ptr<TextViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }

    bool isEditing() const { return editing_; }
    TextRange selectedRange() const { return selection_; }
    // Tells the delegate of the selection change while editing.
    void setSelectedRange(TextRange range);
    // The width of the bounds by the height of the text and insets (one
    // line at least, where the caret goes).
    Size contentSize() const;
    const EdgeInsets& textContainerInset() const { return inset_; }
    void setTextContainerInset(const EdgeInsets& inset);
    // The width lines are broken at: the bounds' less the insets and the
    // lines' padding.
    double textWidth() const;

    void insertText(const std::string& text);
    void deleteBackward();

    // Text an input method is composing, shown at the caret in place of the
    // selection and underlined; the text and the delegate are left alone
    // until `insertText` brings the commit. `unmarkText` drops it.
    void setMarkedText(std::string text);
    void unmarkText();
    const std::string& markedText() const { return marked_; }

    // In the bounds, as drawn: the caret (after the marked text while
    // there is one; with a selection, at the end that moves), and the
    // selection's other end (the caret again without one). An input method
    // shows its candidates by them.
    Rect caretRect() { return selectionEnds().first; }
    Rect selectionAnchorRect() { return selectionEnds().second; }

    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool keyPressed(const KeyPress& press) override;
    std::optional<std::string> copySelection(bool cut) override;
    void willMoveToWindow(View* newWindow) override;
    // Touches stop here: the text view is the one that takes them. While
    // editing, a press and a drag select from the press to the pointer
    // (scrolling a line at a time while the pointer is within a line of the
    // top or bottom edge), a double click selects the word, a tap places
    // the caret. The model cannot tell a mouse from a finger, so this holds
    // for touches on every idiom.
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet&, const Event&) override {}
    void layoutSubviews() override;
    void dumpProperties(nlohmann::json& entry) const override;

  private:
    void replace(TextRange range, const std::string& replacement);
    void endEditing();
    void refresh();
    // Where each laid-out line starts in the text, and its text.
    struct Line {
        std::size_t start;
        std::string text;
    };
    using Lines = std::shared_ptr<const std::vector<Line>>;
    Lines layoutLines(const std::string& text) const;
    Lines layoutLines() const { return layoutLines(text_); }
    // Where a line's text begins.
    double textLeft() const { return inset_.left + kLinePadding; }
    // {caret, anchor} for caretRect and selectionAnchorRect, from the
    // laid-out caret and selection.
    std::pair<Rect, Rect> selectionEnds();
    // The text offset at the character edge nearest to `p` (in the view's
    // bounds).
    std::size_t offsetAt(Point p) const;
    // Lays one bar per line over `range` of the laid-out `lines`.
    void placeSpans(const std::vector<Line>& lines, TextRange range,
                    std::vector<std::shared_ptr<View>>& spans, Color color, bool underline);

    std::string text_;
    EdgeInsets inset_{kVerticalInset, 0, kVerticalInset, 0};
    Font font_;
    Color textColor_ = Color::black();
    bool editable_ = true;
    bool scrollEnabled_ = true;
    bool scrollsToTop_ = true;
    std::weak_ptr<TextViewDelegate> delegate_;
    bool editing_ = false;
    TextRange selection_;
    std::size_t anchor_ = 0;  // where a selection made with shift began
    std::string marked_;
    std::size_t pressOffset_ = 0;  // where the touch now down went down
    bool dragged_ = false;
    bool wordSelected_ = false;
    std::shared_ptr<Label> label_;
    std::shared_ptr<View> caret_;
    std::vector<std::shared_ptr<View>> highlights_;  // behind the selection, a line each
    std::vector<std::shared_ptr<View>> underlines_;  // under the marked text, a line each

    // What was laid out, while the measurer, the font and the width it was
    // laid out with stay: the lines of the last text (asked for several
    // times per change) and the wrapped lines of each of its paragraphs
    // (text between line feeds), so a keystroke wraps again only the
    // paragraph it changed however long the text is.
    struct LayoutKey {
        std::uint64_t measurer = 0;
        Font font;
        double width = -1;
        friend bool operator==(const LayoutKey&, const LayoutKey&) = default;
    };
    struct Layout {
        LayoutKey key;
        std::string text;
        Lines lines;
        std::unordered_map<std::string, std::vector<std::string>> paragraphs;
    };
    mutable Layout layout_;
};

}  // namespace pellam::ui
