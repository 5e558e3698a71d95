// A one-line editable text. Typing, pasting, backspace, return and the
// clear button ask the delegate first, as the platform does, and report a
// change through the editing-changed action and the text-did-change
// notification; setting `text` from code does neither. Editing begins when
// the field becomes first responder (by code or a tap) and ends when it
// resigns or leaves its window.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::ui {

class Label;
class TextField;

// Posted with the field as the object.
inline constexpr const char* kTextFieldTextDidBeginEditingNotification =
    "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* kTextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* kTextFieldTextDidEndEditingNotification =
    "UITextFieldTextDidEndEditingNotification";

class TextFieldDelegate {
  public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    // `range` of the text is to be replaced by `replacement` (empty for a
    // deletion).
    virtual bool textFieldShouldChangeCharactersInRange(TextField&, TextRange, const std::string&) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

// What the keyboard is asked for; recorded, since this platform's keyboard
// is a real one.
enum class KeyboardType {
    Default,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    EmailAddress = 7
};
enum class TextAutocapitalizationType { None, Words, Sentences, AllCharacters };
enum class TextAutocorrectionType { Default, No, Yes };
enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
// None and Line draw nothing of their own here (a line border is the
// layer's to draw); the rounded rectangle is white with a grey rim, and its
// text keeps clear of the rim.
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };

class TextField : public Control {
  public:
    explicit TextField(const Rect& frame = {});
    ~TextField() override;

    const std::string& text() const { return text_; }
    // Puts the caret at the end; asks and tells nobody.
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    // What a screen reader says the field is for.
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    const Font& font() const { return font_; }
    void setFont(Font font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    // What a line break in typed or pasted text becomes in this one-line
    // field: a space unless set. A field that reads a list sets its
    // separator, so that the rows of a pasted column stay apart.
    const std::string& lineBreakReplacement() const { return lineBreak_; }
    void setLineBreakReplacement(std::string text) { lineBreak_ = std::move(text); }
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle style);
    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode mode);

    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    TextAutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
    void setAutocapitalizationType(TextAutocapitalizationType type) { autocapitalization_ = type; }
    TextAutocorrectionType autocorrectionType() const { return autocorrection_; }
    void setAutocorrectionType(TextAutocorrectionType type) { autocorrection_ = type; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }

    // Not owned: a delegate that goes away is simply no longer asked.
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }

    bool isEditing() const { return editing_; }
    // The caret (an empty range) or the selection.
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange range);

    // What the user does while editing (no effect otherwise). Each goes
    // through the delegate.
    void insertText(const std::string& text);  // typing and pasting
    void deleteBackward();
    void returnKey();
    void clearButtonTapped();
    bool isClearButtonShown() const;

    // Text an input method is composing: shown at the caret in place of the
    // selection, underlined, while the text itself and the delegate stay
    // untouched. What the input method finally commits comes through
    // `insertText`, which ends the composition; `unmarkText` drops it
    // (cancelled), as do `setText` and the end of editing.
    void setMarkedText(std::string text);
    void unmarkText();
    const std::string& markedText() const { return marked_; }

    // The text as drawn: with the marked text in it, bullets for secure
    // entry.
    std::string displayedText() const;

    // In the bounds, as drawn: the caret (after the marked text while
    // there is one; with a selection, at the end that moves), and the
    // selection's other end (the caret again without one). An input method
    // shows its candidates by them.
    Rect caretRect() { return selectionEnds().first; }
    Rect selectionAnchorRect() { return selectionEnds().second; }

    bool canBecomeFirstResponder() const override;
    // The keyboard comes up while the field is the first responder.
    bool isEditable() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool keyPressed(const KeyPress& press) override;
    std::optional<std::string> copySelection(bool cut) override;
    void willMoveToWindow(View* newWindow) override;
    void layoutSubviews() override;
    void dumpProperties(nlohmann::json& entry) const override;

  protected:
    // A press while editing and a drag from it select from the press to the
    // pointer; a double click selects the word. The model cannot tell a
    // mouse from a finger, so this holds for touches on every idiom.
    bool beginTrackingWithTouch(const Touch& touch, const Event& event) override;
    bool continueTrackingWithTouch(const Touch& touch, const Event& event) override;
    void endTrackingWithTouch(const Touch* touch, const Event* event) override;

  private:
    // Whether a touch is where the clear button is (shown or not).
    bool onClearButton(const Touch& touch) const;
    void replace(TextRange range, const std::string& replacement);
    void endEditing();
    // The text offset at the character edge nearest to the touch.
    std::size_t offsetAt(const Touch& touch) const;
    std::string shown(const std::string& text) const;
    void refresh();
    Rect textRect() const;
    // {caret, anchor} for caretRect and selectionAnchorRect, from the
    // laid-out caret and selection.
    std::pair<Rect, Rect> selectionEnds();
    Rect clearButtonFrame() const;

    std::string text_;
    std::string placeholder_;
    std::string accessibilityLabel_;
    Font font_;
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    bool secure_ = false;
    std::string lineBreak_ = " ";
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    KeyboardType keyboardType_ = KeyboardType::Default;
    TextAutocapitalizationType autocapitalization_ = TextAutocapitalizationType::Sentences;
    TextAutocorrectionType autocorrection_ = TextAutocorrectionType::Default;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    std::weak_ptr<TextFieldDelegate> delegate_;
    bool editing_ = false;
    TextRange selection_;
    std::size_t anchor_ = 0;  // where a selection made with shift began
    std::string marked_;
    // Where the touch now tracked went down, and whether it has selected.
    std::size_t pressOffset_ = 0;
    bool dragged_ = false;
    bool wordSelected_ = false;
    bool clearPressed_ = false;  // the touch tracked went down on the clear button
    std::shared_ptr<Label> label_;
    std::shared_ptr<View> caret_;
    std::shared_ptr<View> highlight_;  // behind the selected characters
    std::shared_ptr<View> underline_;  // under the marked text
    std::shared_ptr<Control> clearButton_;
};

}  // namespace pellam::ui
