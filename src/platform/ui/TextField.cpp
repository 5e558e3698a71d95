#include "platform/ui/TextField.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/MainThread.h"

namespace pellam::ui {

namespace {

constexpr double kClearButtonSize = 19;
// How far left of the cross a press still clears.
constexpr double kClearButtonSlop = 6;
constexpr double kCaretWidth = 2;
constexpr double kBorderInset = 7;
// U+2022, what a secure field shows for each character.
constexpr const char* kBullet = "\xE2\x80\xA2";

void post(const char* name, const TextField* field) {
    NotificationCenter::defaultCenter().post(name, field);
}

}  // namespace

TextField::TextField(const Rect& frame) : Control(frame) {
    font_ = Font::systemFontOfSize(17);
    highlight_ = std::make_shared<View>();
    highlight_->setUserInteractionEnabled(false);
    highlight_->setHidden(true);
    highlight_->setBackgroundColor(Color::rgba8(0xb4, 0xd5, 0xfe));
    addSubview(highlight_);
    label_ = std::make_shared<Label>();
    label_->setUserInteractionEnabled(false);
    addSubview(label_);
    caret_ = std::make_shared<View>();
    caret_->setUserInteractionEnabled(false);
    caret_->setHidden(true);
    addSubview(caret_);
    underline_ = std::make_shared<View>();
    underline_->setUserInteractionEnabled(false);
    underline_->setHidden(true);
    addSubview(underline_);
    auto clear = Button::buttonWithType(ButtonType::Custom);
    clear->setTitle(std::string("\xC3\x97"), ControlStateNormal);  // U+00D7
    clear->setTitleColor(Color::gray(0.42), ControlStateNormal);
    clear->setHidden(true);
    // Only drawn: the field tracks a press on it itself, so the press is one
    // on the field, which stays (or becomes) the one being edited. A button
    // of its own would be a tap beside the field for the screen's recognisers
    // (a screen that takes the focus away on a tap elsewhere, say).
    clear->setUserInteractionEnabled(false);
    clearButton_ = clear;
    addSubview(clearButton_);
    refresh();
}

TextField::~TextField() = default;

void TextField::setText(std::string text) {
    PELLAM_UI_CHECK_MAIN("a text field");
    text_ = std::move(text);
    marked_.clear();
    selection_ = {text_.size(), 0};
    anchor_ = selection_.location;
    refresh();
}

void TextField::setMarkedText(std::string text) {
    PELLAM_UI_CHECK_MAIN("a text field");
    if (!editing_) return;
    // Only whole characters of one line, as typed text is taken.
    marked_ = editing::acceptedText(text, false);
    refresh();
}

void TextField::unmarkText() {
    PELLAM_UI_CHECK_MAIN("a text field");
    if (marked_.empty()) return;
    marked_.clear();
    refresh();
}

void TextField::setPlaceholder(std::string placeholder) {
    placeholder_ = std::move(placeholder);
    refresh();
}

void TextField::setFont(Font font) {
    font_ = std::move(font);
    refresh();
}

void TextField::setTextColor(Color color) {
    textColor_ = color;
    refresh();
}

void TextField::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    refresh();
}

void TextField::setSecureTextEntry(bool secure) {
    secure_ = secure;
    refresh();
}

void TextField::setBorderStyle(TextBorderStyle style) {
    borderStyle_ = style;
    if (style == TextBorderStyle::RoundedRect) {
        setBackgroundColor(Color::white());
        layer().setCornerRadius(6);
        layer().setBorderWidth(1);
        layer().setBorderColor(Color::rgba8(0xc8, 0xc6, 0xd0));
    }
    setNeedsLayout();
}

void TextField::setClearButtonMode(TextFieldViewMode mode) {
    clearButtonMode_ = mode;
    refresh();
}

void TextField::setSelectedRange(TextRange range) {
    selection_ = editing::snapped(text_, range);
    anchor_ = selection_.location;
    refresh();
}

std::string TextField::shown(const std::string& text) const {
    if (!secure_) return text;
    std::string bullets;
    for (std::size_t i = utf8::codePointCount(text); i > 0; --i) bullets += kBullet;
    return bullets;
}

std::string TextField::displayedText() const {
    return shown(editing::withMarkedText(text_, selection_, marked_));
}

bool TextField::isClearButtonShown() const {
    if (text_.empty()) return false;
    switch (clearButtonMode_) {
        case TextFieldViewMode::Never:
            return false;
        case TextFieldViewMode::WhileEditing:
            return editing_;
        case TextFieldViewMode::UnlessEditing:
            return !editing_;
        case TextFieldViewMode::Always:
            return true;
    }
    return false;
}

bool TextField::canBecomeFirstResponder() const {
    return isEnabled();
}

bool TextField::becomeFirstResponder() {
    PELLAM_UI_CHECK_MAIN("a text field");
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !window()) return false;
    const auto delegate = delegate_.lock();
    if (delegate && !delegate->textFieldShouldBeginEditing(*this)) return false;
    if (!Control::becomeFirstResponder()) return false;
    editing_ = true;
    selection_ = {text_.size(), 0};
    anchor_ = selection_.location;
    refresh();
    if (delegate) delegate->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    post(kTextFieldTextDidBeginEditingNotification, this);
    return true;
}

bool TextField::resignFirstResponder() {
    PELLAM_UI_CHECK_MAIN("a text field");
    if (!isFirstResponder()) return true;
    const auto delegate = delegate_.lock();
    if (delegate && !delegate->textFieldShouldEndEditing(*this)) return false;
    if (!Control::resignFirstResponder()) return false;
    endEditing();
    return true;
}

void TextField::willMoveToWindow(View* newWindow) {
    // Taken out of its window, the field has already lost the first
    // responder without being asked; editing still ends as usual.
    if (editing_ && !isFirstResponder()) endEditing();
    Control::willMoveToWindow(newWindow);
}

void TextField::endEditing() {
    editing_ = false;
    marked_.clear();
    refresh();
    if (const auto delegate = delegate_.lock()) delegate->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    post(kTextFieldTextDidEndEditingNotification, this);
}

void TextField::replace(TextRange range, const std::string& replacement) {
    if (const auto delegate = delegate_.lock()) {
        if (!delegate->textFieldShouldChangeCharactersInRange(*this, range, replacement)) return;
    }
    // The delegate may have changed the text or ended editing meanwhile.
    if (!editing_ || range.location + range.length > text_.size()) return;
    marked_.clear();
    if (range.length == 0 && replacement.empty()) return;  // nothing to change
    text_.replace(range.location, range.length, replacement);
    selection_ = {range.location + replacement.size(), 0};
    anchor_ = selection_.location;
    refresh();
    sendActionsForControlEvents(ControlEventEditingChanged);
    post(kTextFieldTextDidChangeNotification, this);
}

void TextField::insertText(const std::string& text) {
    PELLAM_UI_CHECK_MAIN("a text field");
    if (!editing_) return;
    const std::string taken = editing::acceptedText(text, false, lineBreak_);
    // The commit of a composition replaces what the marked text stood for,
    // even when the delegate refuses it.
    unmarkText();
    if (!taken.empty()) replace(selection_, taken);
}

void TextField::deleteBackward() {
    PELLAM_UI_CHECK_MAIN("a text field");
    if (!editing_) return;
    // At the start (an empty field included) the delegate still hears of the
    // key, as an empty range before the caret.
    replace(editing::backwardDeletion(text_, selection_), "");
}

void TextField::returnKey() {
    PELLAM_UI_CHECK_MAIN("a text field");
    if (!editing_) return;
    const auto delegate = delegate_.lock();
    if (delegate && !delegate->textFieldShouldReturn(*this)) return;
    sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
}

void TextField::clearButtonTapped() {
    PELLAM_UI_CHECK_MAIN("a text field");
    if (text_.empty()) return;
    const auto delegate = delegate_.lock();
    if (delegate && !delegate->textFieldShouldClear(*this)) return;
    text_.clear();
    selection_ = {};
    anchor_ = selection_.location;
    refresh();
    if (editing_) {
        sendActionsForControlEvents(ControlEventEditingChanged);
        post(kTextFieldTextDidChangeNotification, this);
    }
}

std::optional<std::string> TextField::copySelection(bool cut) {
    if (!editing_ || selection_.length == 0) return Control::copySelection(cut);
    std::string copied = text_.substr(selection_.location, selection_.length);
    // A cut is a deletion of the selection, which the delegate may refuse;
    // the text is copied either way.
    if (cut) replace(selection_, "");
    return copied;
}

bool TextField::keyPressed(const KeyPress& press) {
    if (!editing_) return Control::keyPressed(press);
    using Key = KeyPress::Key;
    const bool shortcut = (press.modifiers & (KeyPress::Control | KeyPress::Meta)) != 0;
    switch (press.key) {
        case Key::Text:
            if (shortcut) return Control::keyPressed(press);
            insertText(press.text);
            return true;
        case Key::Backspace:
            deleteBackward();
            return true;
        case Key::Return:
            returnKey();
            return true;
        case Key::Left:
        case Key::Right: {
            const bool left = press.key == Key::Left;
            if (press.modifiers & KeyPress::Shift) {
                const std::size_t anchor = anchor_;
                setSelectedRange(editing::extended(text_, selection_, anchor, left));
                anchor_ = anchor;
            } else {
                setSelectedRange(left ? editing::caretMovedLeft(text_, selection_)
                                      : editing::caretMovedRight(text_, selection_));
            }
            return true;
        }
        case Key::SelectAll:
            setSelectedRange({0, text_.size()});
            return true;
        case Key::Delete: {
            // Nothing after the caret: nothing to ask about.
            const TextRange range = editing::forwardDeletion(text_, selection_);
            if (range.length) replace(range, "");
            return true;
        }
        default:
            return Control::keyPressed(press);
    }
}

std::size_t TextField::offsetAt(const Touch& touch) const {
    const double x = touch.locationInView(label_.get()).x;
    const std::vector<double> edges = TextMeasurer::current().caretOffsets(shown(text_), font_);
    const Rect textBlock = label_->textRectForBounds(label_->bounds());
    std::size_t best = 0;
    for (std::size_t i = 1; i < edges.size(); ++i)
        if (std::abs(textBlock.origin.x + edges[i] - x) < std::abs(textBlock.origin.x + edges[best] - x))
            best = i;
    // From a character index back to a byte offset of the text.
    std::size_t offset = 0;
    for (std::size_t i = 0; i < best; ++i) offset = editing::nextBoundary(text_, offset);
    return offset;
}

bool TextField::onClearButton(const Touch& touch) const {
    // The whole height of the field from a little before the cross to the
    // field's end: more than the drawn cross, as a finger needs.
    const Rect cross = clearButtonFrame();
    const double left = cross.minX() - kClearButtonSlop;
    const Rect area{{left, 0}, {bounds().maxX() - left, bounds().height()}};
    return area.contains(touch.locationInView(this));
}

bool TextField::beginTrackingWithTouch(const Touch& touch, const Event& event) {
    if (!Control::beginTrackingWithTouch(touch, event)) return false;
    dragged_ = false;
    wordSelected_ = false;
    clearPressed_ = isClearButtonShown() && onClearButton(touch);
    if (clearPressed_) {
        clearButton_->setHighlighted(true);
        return true;
    }
    pressOffset_ = offsetAt(touch);
    if (editing_ && touch.tapCount() == 2) {
        unmarkText();
        // A secure field does not give its word boundaries away.
        setSelectedRange(secure_ ? TextRange{0, text_.size()} : editing::wordAt(text_, pressOffset_));
        wordSelected_ = true;
    }
    return true;
}

bool TextField::continueTrackingWithTouch(const Touch& touch, const Event& event) {
    if (!Control::continueTrackingWithTouch(touch, event)) return false;
    if (clearPressed_) {
        clearButton_->setHighlighted(onClearButton(touch));
        return true;
    }
    if (!editing_ || wordSelected_) return true;
    const std::size_t offset = offsetAt(touch);
    if (!dragged_ && offset == pressOffset_) return true;
    dragged_ = true;
    unmarkText();
    setSelectedRange(editing::between(pressOffset_, offset));
    anchor_ = pressOffset_;
    return true;
}

void TextField::endTrackingWithTouch(const Touch* touch, const Event* event) {
    Control::endTrackingWithTouch(touch, event);
    if (clearPressed_) {
        clearPressed_ = false;
        clearButton_->setHighlighted(false);
        if (!touch || !onClearButton(*touch)) return;
        // Clearing is editing: a field not being edited (its cross shown
        // unless editing, or the focus just taken away by the same tap)
        // begins, so the caret is in the emptied field.
        if (!editing_) becomeFirstResponder();
        clearButtonTapped();
        return;
    }
    // A drag's selection stays wherever the pointer was let go.
    if (!touch || dragged_ || wordSelected_ || !isTouchInside()) return;
    if (!editing_) {
        becomeFirstResponder();
        return;
    }
    // A tap while editing puts the caret at the nearest character edge.
    unmarkText();
    setSelectedRange({offsetAt(*touch), 0});
}

Rect TextField::textRect() const {
    // A bordered field keeps its text (and clear button) off the rim.
    const double inset = borderStyle_ == TextBorderStyle::None ? 0 : kBorderInset;
    Rect r = bounds();
    r.origin.x += inset;
    r.size.width = std::max(0.0, r.size.width - 2 * inset);
    if (isClearButtonShown()) r.size.width = std::max(0.0, r.size.width - kClearButtonSize - 4);
    return r;
}

Rect TextField::clearButtonFrame() const {
    const Rect b = bounds();
    const double inset = borderStyle_ == TextBorderStyle::None ? 0 : kBorderInset;
    return {{b.maxX() - inset - kClearButtonSize, b.midY() - kClearButtonSize / 2},
            {kClearButtonSize, kClearButtonSize}};
}

void TextField::layoutSubviews() {
    Control::layoutSubviews();
    const Rect b = bounds();
    label_->setFrame(textRect());
    clearButton_->setFrame(clearButtonFrame());
    // The caret sits after the characters before it, as the label sets
    // them: after the marked text while there is one.
    TextRange markedRange;
    const std::string drawn = editing::withMarkedText(text_, selection_, marked_, &markedRange);
    const std::vector<double> edges = TextMeasurer::current().caretOffsets(shown(drawn), font_);
    const auto edgeAt = [&](std::size_t offset) {
        if (edges.empty()) return 0.0;
        return edges[std::min(utf8::codePointCount(drawn.substr(0, offset)), edges.size() - 1)];
    };
    const Rect textBlock = label_->textRectForBounds(label_->bounds());
    const FontMetrics metrics = TextMeasurer::current().metrics(font_);
    const double height = metrics.ascent + metrics.descent;
    const double left = label_->frame().origin.x + textBlock.origin.x;
    const double top = b.midY() - height / 2;
    const std::size_t caretAt = marked_.empty() ? selection_.location : markedRange.end();
    caret_->setFrame({{left + edgeAt(caretAt), top}, {kCaretWidth, height}});
    const double selStart = edgeAt(selection_.location);
    highlight_->setFrame({{left + selStart, top}, {edgeAt(selection_.end()) - selStart, height}});
    const double markStart = edgeAt(markedRange.location);
    underline_->setFrame(
        {{left + markStart, top + metrics.ascent + 1}, {edgeAt(markedRange.end()) - markStart, 1}});
}

std::pair<Rect, Rect> TextField::selectionEnds() {
    PELLAM_UI_CHECK_MAIN("a text field");
    layoutIfNeeded();
    const Rect caret = caret_->frame();
    // While composing, the marked text stands in for the selection.
    if (!marked_.empty() || selection_.length == 0) return {caret, caret};
    // The caret stays laid out at the selection's start while it hides.
    const Rect lit = highlight_->frame();
    Rect end = caret;
    end.origin.x = lit.maxX();
    // A selection grows and shrinks at the end away from where it began.
    return anchor_ == selection_.location ? std::pair{end, caret} : std::pair{caret, end};
}

void TextField::refresh() {
    const bool showPlaceholder = text_.empty() && !placeholder_.empty();
    label_->setText(showPlaceholder ? placeholder_ : displayedText());
    label_->setFont(font_);
    // The placeholder is lighter than typed text, yet still 4.5:1 on white.
    label_->setTextColor(showPlaceholder ? Color::gray(0.46) : textColor_);
    label_->setTextAlignment(alignment_);
    // Text too long for the field: while it is edited the end the caret
    // works at must show whole, so it is cut there plain; otherwise it ends
    // in an ellipsis, as a label's does, so the cut shows.
    label_->setLineBreakMode(editing_ ? LineBreakMode::Clip : LineBreakMode::TruncatingTail);
    label_->setNumberOfLines(1);
    caret_->setBackgroundColor(textColor_);
    caret_->setHidden(!editing_ || (selection_.length > 0 && marked_.empty()));
    highlight_->setHidden(!editing_ || selection_.length == 0 || !marked_.empty());
    underline_->setBackgroundColor(textColor_);
    underline_->setHidden(marked_.empty());
    clearButton_->setHidden(!isClearButtonShown());
    setNeedsLayout();
}

void TextField::dumpProperties(nlohmann::json& entry) const {
    Control::dumpProperties(entry);
    // A secure field's dump shows what its screen shows: a bullet for each
    // character, never the password.
    entry["text"] = secure_ ? shown(text_) : text_;
    if (!placeholder_.empty()) entry["placeholder"] = placeholder_;
    if (!accessibilityLabel_.empty()) entry["accessibilityLabel"] = accessibilityLabel_;
    entry["font"] = {{"name", font_.name}, {"size", font_.pointSize}};
    if (secure_) entry["secure"] = true;
    entry["editing"] = editing_;
    if (editing_) entry["selection"] = {selection_.location, selection_.length};
    if (!marked_.empty()) entry["markedText"] = marked_;
}

}  // namespace pellam::ui
