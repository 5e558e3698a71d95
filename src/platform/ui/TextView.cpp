/*
 * Keeps an editable string, a selection in byte offsets and the text an input method is composing,
 * and shows them with a label, a caret view and one bar per lit or underlined line. Edits by the
 * user run through replace(), which asks the delegate, changes the text and selection, and then
 * reports. refresh() hands the drawn text to the label and asks for layout, and layoutSubviews()
 * then places the caret and the bars. Layout, hit testing and content size all take their lines
 * from layoutLines(), so they agree on where a line starts.
 */
#include "platform/ui/TextView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::ui {

namespace {

constexpr double kTextCaretWidth = 2;

void post(const char* name, const TextView* view) {
    NotificationCenter::defaultCenter().post(name, view);
}

}  // namespace

// The label and the caret ignore touches so that these land on the text view itself. Both must
// exist before refresh(), which writes to them without a null check.
TextView::TextView(const Rect& frame) : View(frame) {
    font_ = Font{"Helvetica", 12};
    setBackgroundColor(Color::white());
    setClipsToBounds(true);
    label_ = std::make_shared<Label>();
    label_->setUserInteractionEnabled(false);
    label_->setNumberOfLines(0);
    label_->setLineBreakMode(LineBreakMode::WordWrap);
    addSubview(label_);
    caret_ = std::make_shared<View>();
    caret_->setUserInteractionEnabled(false);
    caret_->setHidden(true);
    addSubview(caret_);
    refresh();
}

TextView::~TextView() = default;

// Old offsets may lie past the end of the new text, so the caret goes to its end and a composition
// in progress is dropped.
void TextView::setText(std::string text) {
    PELLAM_UI_CHECK_MAIN("a text view");
    text_ = std::move(text);
    marked_.clear();
    selection_ = {text_.size(), 0};
    anchor_ = selection_.location;
    refresh();
}

void TextView::setMarkedText(std::string text) {
    PELLAM_UI_CHECK_MAIN("a text view");
    if (!editing_) return;
    marked_ = editing::acceptedText(text, true);
    refresh();
}

void TextView::unmarkText() {
    PELLAM_UI_CHECK_MAIN("a text view");
    if (marked_.empty()) return;
    marked_.clear();
    refresh();
}

void TextView::setFont(Font font) {
    font_ = std::move(font);
    refresh();
}

void TextView::setTextColor(Color color) {
    textColor_ = color;
    refresh();
}

void TextView::setEditable(bool editable) {
    editable_ = editable;
    if (!editable_ && isFirstResponder()) resignFirstResponder();
}

// The range is snapped before it is compared, so one that snaps to the present selection changes
// nothing and tells nobody. Otherwise anchor_ moves to the start of the range; a caller whose
// fixed end is elsewhere has to put anchor_ back afterwards, as keyPressed() and touchesMoved()
// do.
void TextView::setSelectedRange(TextRange range) {
    PELLAM_UI_CHECK_MAIN("a text view");
    const TextRange next = editing::snapped(text_, range);
    if (next == selection_) return;
    selection_ = next;
    anchor_ = selection_.location;
    refresh();
    if (!editing_) return;
    if (const auto delegate = delegate_.lock()) delegate->textViewDidChangeSelection(*this);
}

void TextView::setTextContainerInset(const EdgeInsets& inset) {
    PELLAM_UI_CHECK_MAIN("a text view");
    inset_ = inset;
    setNeedsLayout();
}

// A 320 point wide view with the default insets leaves 320 - 0 - 0 - 2 * 5 = 310. The result stops
// at 0 for very narrow views, and the measurer reads 0 as no limit, so lines then break at line
// feeds alone.
double TextView::textWidth() const {
    return std::max(0.0, bounds().size.width - inset_.left - inset_.right - 2 * kLinePadding);
}

// Returns the cached lines when the key and the text match, and otherwise wraps just the
// paragraphs the cache lacks. The result is shared and never changed once built, so a caller's
// lines outlive a later call that replaces the cache.
TextView::Lines TextView::layoutLines(const std::string& text) const {
    const TextMeasurer& measurer = TextMeasurer::current();
    const LayoutKey key{TextMeasurer::currentGeneration(), font_, textWidth()};
    // Another measurer, font or width makes the wrapped paragraphs as stale as the lines, so the
    // whole cache goes.
    if (!(layout_.key == key)) {
        layout_ = {};
        layout_.key = key;
    } else if (layout_.lines && layout_.text == text) {
        return layout_.lines;
    }
    // Paragraphs wrap on their own, so the whole text's lines are its
    // paragraphs' in turn; a paragraph seen last time keeps its lines. Only
    // this text's paragraphs are kept for the next time.
    std::vector<std::string> wrapped;
    std::unordered_map<std::string, std::vector<std::string>> kept;
    // Empty text skips the loop and gets its single empty line further down. Text that ends in a
    // line feed yields a last, empty paragraph: "a\n" gives "a" and "".
    for (std::size_t from = 0; !text.empty();) {
        const std::size_t nl = text.find('\n', from);
        std::string paragraph = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
        auto found = kept.find(paragraph);
        if (found == kept.end()) {
            // Moves the entry out of the old cache without copying its strings. A paragraph that
            // occurs twice is found in `kept` the second time, since the old cache no longer has
            // it.
            auto node = layout_.paragraphs.extract(paragraph);
            if (node.empty()) {
                // An empty paragraph is an empty line, as within a text.
                std::vector<std::string> set = paragraph.empty() ? std::vector<std::string>{std::string{}}
                                                                 : measurer.lines(paragraph, font_, key.width,
                                                                                  LineBreakMode::WordWrap, 0);
                found = kept.emplace(std::move(paragraph), std::move(set)).first;
            } else {
                found = kept.insert(std::move(node)).position;
            }
        }
        // Copied, not moved: `kept` needs its lines for the next call and for a repeat of the same
        // paragraph.
        wrapped.insert(wrapped.end(), found->second.begin(), found->second.end());
        if (nl == std::string::npos) break;
        from = nl + 1;
    }
    auto out = std::make_shared<std::vector<Line>>();
    out->reserve(wrapped.size() + 1);
    std::size_t pos = 0;
    // The measurer returns strings without offsets, so each line is looked up in the text from
    // where the last one ended. If "ab cd\nef" wraps to "ab", "cd" and "ef", the starts are 0, 3
    // and 6, with the space and the line feed stepped over in between.
    for (std::string& line : wrapped) {
        std::size_t start = line.empty() ? pos : text.find(line, pos);
        // A line that is not found word for word takes the current position, which keeps the
        // starts in ascending order and inside the text.
        if (start == std::string::npos) start = pos;
        pos = std::min(text.size(), start + line.size());
        // What the break consumed: a line feed, or the spaces a wrap ate.
        if (pos < text.size() && text[pos] == '\n') {
            ++pos;
        } else {
            while (pos < text.size() && text[pos] == ' ') ++pos;
        }
        out->push_back({start, std::move(line)});
    }
    // After a final line feed the caret stands on a line of its own.
    if (out->empty() || (!text.empty() && text.back() == '\n' && out->back().start < text.size()))
        out->push_back({text.size(), ""});
    layout_.text = text;
    layout_.lines = out;
    layout_.paragraphs = std::move(kept);
    return out;
}

// Counts the lines of text_ alone, without text being composed. The small slack before rounding up
// keeps floating point noise from adding a point: five lines of 14.4 are 72, but a product a hair
// above that would round to 73. With the default insets the height is then 88.
Size TextView::contentSize() const {
    const double lineHeight = TextMeasurer::current().metrics(font_).lineHeight;
    const double lines = static_cast<double>(layoutLines()->size());
    return {bounds().size.width, std::ceil(lines * lineHeight - 1e-7) + inset_.top + inset_.bottom};
}

// The delegate is asked before the responder changes, and editing_ is set only once the base class
// has agreed. Each start of editing puts the caret at the end of the text, whatever was selected
// before. The same delegate object is held throughout, so the one that was asked is the one told.
bool TextView::becomeFirstResponder() {
    PELLAM_UI_CHECK_MAIN("a text view");
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !window()) return false;
    const auto delegate = delegate_.lock();
    if (delegate && !delegate->textViewShouldBeginEditing(*this)) return false;
    if (!View::becomeFirstResponder()) return false;
    editing_ = true;
    selection_ = {text_.size(), 0};
    anchor_ = selection_.location;
    refresh();
    if (delegate) delegate->textViewDidBeginEditing(*this);
    post(kTextViewTextDidBeginEditingNotification, this);
    return true;
}

bool TextView::resignFirstResponder() {
    PELLAM_UI_CHECK_MAIN("a text view");
    if (!isFirstResponder()) return true;
    const auto delegate = delegate_.lock();
    if (delegate && !delegate->textViewShouldEndEditing(*this)) return false;
    if (!View::resignFirstResponder()) return false;
    endEditing();
    return true;
}

// editing_ can outlast the responder status when that was lost without resignFirstResponder()
// running here. The end is then reported late, and the delegate is not asked whether it may
// happen.
void TextView::willMoveToWindow(View* newWindow) {
    if (editing_ && !isFirstResponder()) endEditing();
    View::willMoveToWindow(newWindow);
}

// A composition still open is thrown away, not inserted. The flag is cleared first, so a delegate
// or observer that reads isEditing() already sees false.
void TextView::endEditing() {
    editing_ = false;
    marked_.clear();
    refresh();
    if (const auto delegate = delegate_.lock()) delegate->textViewDidEndEditing(*this);
    post(kTextViewTextDidEndEditingNotification, this);
}

// Typing, deleting and cutting all end here. The delegate is asked even when nothing would change,
// and it hears of the new caret through textViewDidChange(), not through the selection callback.
void TextView::replace(TextRange range, const std::string& replacement) {
    if (const auto delegate = delegate_.lock()) {
        if (!delegate->textViewShouldChangeTextInRange(*this, range, replacement)) return;
    }
    // The delegate's answer may have come with side effects, such as ending editing or setting
    // shorter text, so the range is checked against the text as it is now.
    if (!editing_ || range.end() > text_.size()) return;
    marked_.clear();
    if (range.length == 0 && replacement.empty()) return;
    text_.replace(range.location, range.length, replacement);
    // The caret lands behind the new text: replacing {1, 3} in "hello" with "ipp" gives "hippo"
    // and a caret at 4.
    selection_ = {range.location + replacement.size(), 0};
    anchor_ = selection_.location;
    refresh();
    // Locked again, because the delegate may have been released or exchanged since it was asked.
    if (const auto delegate = delegate_.lock()) delegate->textViewDidChange(*this);
    post(kTextViewTextDidChangeNotification, this);
}

void TextView::insertText(const std::string& text) {
    PELLAM_UI_CHECK_MAIN("a text view");
    if (!editing_) return;
    const std::string taken = editing::acceptedText(text, true);
    // The commit of a composition replaces what the marked text stood for,
    // even when the delegate refuses it.
    unmarkText();
    if (!taken.empty()) replace(selection_, taken);
}

void TextView::deleteBackward() {
    PELLAM_UI_CHECK_MAIN("a text view");
    if (editing_) replace(editing::backwardDeletion(text_, selection_), "");
}

std::optional<std::string> TextView::copySelection(bool cut) {
    if (!editing_ || selection_.length == 0) return View::copySelection(cut);
    // Copied first, since the cut changes both text_ and selection_.
    std::string copied = text_.substr(selection_.location, selection_.length);
    // A cut is a deletion of the selection, which the delegate may refuse;
    // the text is copied either way.
    if (cut) replace(selection_, "");
    return copied;
}

// Returns true for keys used up here; the others, and all keys while not editing, are left to the
// base class.
bool TextView::keyPressed(const KeyPress& press) {
    if (!editing_) return View::keyPressed(press);
    using Key = KeyPress::Key;
    switch (press.key) {
        case Key::Text:
            // With Control or Meta held the key is a shortcut, not typing.
            if (press.modifiers & (KeyPress::Control | KeyPress::Meta)) return View::keyPressed(press);
            insertText(press.text);
            return true;
        case Key::Return:
            insertText("\n");
            return true;
        case Key::Tab:
            insertText("\t");
            return true;
        case Key::Backspace:
            deleteBackward();
            return true;
        case Key::Delete: {
            const TextRange range = editing::forwardDeletion(text_, selection_);
            // With nothing to delete the delegate is not asked.
            if (range.length) replace(range, "");
            return true;
        }
        case Key::Left:
        case Key::Right: {
            const bool left = press.key == Key::Left;
            if (press.modifiers & KeyPress::Shift) {
                // setSelectedRange() moves anchor_ to the start of the selection. If shift and
                // Left took a caret at 2 to {1, 1}, the anchor would become 1; putting 2 back lets
                // the next press go on from the same fixed end.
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
        default:
            return View::keyPressed(press);
    }
}

std::size_t TextView::offsetAt(Point p) const {
    const Lines laidOut = layoutLines();
    const std::vector<Line>& lines = *laidOut;
    const double lineHeight = TextMeasurer::current().metrics(font_).lineHeight;
    // Points above or below the text are clamped to the first or last line. There is at least one
    // line even for empty text, so size() - 1 cannot wrap around.
    const double row = lineHeight > 0 ? std::floor((p.y - inset_.top) / lineHeight) : 0;
    const Line& line =
        lines[static_cast<std::size_t>(std::clamp(row, 0.0, static_cast<double>(lines.size() - 1)))];
    const std::vector<double> edges = TextMeasurer::current().caretOffsets(line.text, font_);
    std::size_t best = 0;
    for (std::size_t i = 1; i < edges.size(); ++i)
        if (std::abs(textLeft() + edges[i] - p.x) < std::abs(textLeft() + edges[best] - p.x)) best = i;
    // `best` counts characters while offsets count bytes, so the offset is walked there one
    // boundary at a time.
    std::size_t offset = line.start;
    for (std::size_t i = 0; i < best; ++i) offset = editing::nextBoundary(text_, offset);
    return offset;
}

void TextView::touchesBegan(const TouchSet& touches, const Event&) {
    // Cleared before the early return, so that a tap that is to start editing does not inherit the
    // flags of an earlier drag or double click.
    dragged_ = false;
    wordSelected_ = false;
    if (touches.empty() || !editing_) return;
    const Touch& touch = *touches.front();
    pressOffset_ = offsetAt(touch.locationInView(this));
    if (touch.tapCount() == 2) {
        unmarkText();
        setSelectedRange(editing::wordAt(text_, pressOffset_));
        // Keeps the move and the release of this same touch from replacing the word.
        wordSelected_ = true;
    }
}

void TextView::touchesMoved(const TouchSet& touches, const Event&) {
    if (touches.empty() || !editing_ || wordSelected_) return;
    const Point p = touches.front()->locationInView(this);
    const std::size_t offset = offsetAt(p);
    // Until the pointer reaches another character edge the touch still counts as a tap. After
    // that, coming back to the press updates the selection too.
    if (!dragged_ && offset == pressOffset_) return;
    dragged_ = true;
    unmarkText();
    setSelectedRange(editing::between(pressOffset_, offset));
    // The press is the fixed end even when dragging backwards: from 8 to 3 the selection starts at
    // 3, but the anchor has to be 8.
    anchor_ = pressOffset_;
    if (!scrollEnabled_) return;
    // Near an edge the text moves a line the pointer's way, so a selection
    // can reach what is out of sight.
    const double lineHeight = TextMeasurer::current().metrics(font_).lineHeight;
    Rect b = bounds();
    // The bounds' origin is the scroll position, kept between 0 and the height that does not fit.
    // With 160 points of content in a 100 point view the limit is 60, so a 14.4 point step from 50
    // stops there.
    const double maxY = std::max(0.0, contentSize().height - b.size.height);
    double y = b.origin.y;
    if (p.y < b.minY() + lineHeight) y = std::max(0.0, y - lineHeight);
    if (p.y > b.maxY() - lineHeight) y = std::min(maxY, y + lineHeight);
    if (y == b.origin.y) return;
    b.origin.y = y;
    setBounds(b);
}

void TextView::touchesEnded(const TouchSet& touches, const Event&) {
    if (touches.empty() || !editable_ || dragged_ || wordSelected_) return;
    if (!editing_) {
        // The first tap only starts editing, which puts the caret at the end of the text and not
        // where the tap was.
        becomeFirstResponder();
        return;
    }
    // A tap puts the caret at the nearest character edge of the line tapped.
    unmarkText();
    setSelectedRange({offsetAt(touches.front()->locationInView(this)), 0});
}

// The range must be in offsets of the same text the lines were made from. Bars are reused from one
// layout to the next, filled from the top line down, and the surplus is hidden; selectionEnds()
// relies on that order.
void TextView::placeSpans(const std::vector<Line>& lines, TextRange range,
                          std::vector<std::shared_ptr<View>>& spans, Color color, bool underline) {
    const TextMeasurer& measurer = TextMeasurer::current();
    const FontMetrics metrics = measurer.metrics(font_);
    std::size_t used = 0;
    for (std::size_t row = 0; range.length > 0 && row < lines.size(); ++row) {
        const Line& line = lines[row];
        // Cuts the range to this line. For {2, 6} over "abcd" at 0 and "efgh" at 5 that is 2 to 4
        // and then 5 to 8. A line with no character in the range gets no bar.
        const std::size_t from = std::max(range.location, line.start);
        const std::size_t to = std::min(range.end(), line.start + line.text.size());
        if (from >= to) continue;
        if (used == spans.size()) {
            auto span = std::make_shared<View>();
            span->setUserInteractionEnabled(false);
            // Highlights behind the text, underlines over it; the caret on top.
            insertSubviewBelowSubview(span, underline ? caret_.get() : label_.get());
            spans.push_back(span);
        }
        // Both ends are measured as prefixes of the line, the way the caret is, so bars and caret
        // meet exactly.
        const double x0 = measurer.widthOfLine(line.text.substr(0, from - line.start), font_);
        const double x1 = measurer.widthOfLine(line.text.substr(0, to - line.start), font_);
        const double top = inset_.top + static_cast<double>(row) * metrics.lineHeight;
        spans[used]->setFrame(underline ? Rect{{textLeft() + x0, top + metrics.ascent + 1}, {x1 - x0, 1}}
                                        : Rect{{textLeft() + x0, top}, {x1 - x0, metrics.lineHeight}});
        spans[used]->setBackgroundColor(color);
        spans[used]->setHidden(false);
        ++used;
    }
    for (std::size_t i = used; i < spans.size(); ++i) spans[i]->setHidden(true);
}

void TextView::layoutSubviews() {
    View::layoutSubviews();
    const TextMeasurer& measurer = TextMeasurer::current();
    TextRange markedRange;
    const std::string drawn = editing::withMarkedText(text_, selection_, marked_, &markedRange);
    // The lines come from the same combined string refresh() gives the label. While composing,
    // offsets into text_ do not fit these lines, which is why markedRange is used below and the
    // selection is not lit.
    const Lines laidOut = layoutLines(drawn);
    const std::vector<Line>& lines = *laidOut;
    const double lineHeight = measurer.metrics(font_).lineHeight;
    label_->setFrame(
        {{textLeft(), inset_.top}, {textWidth(), static_cast<double>(lines.size()) * lineHeight}});
    // The caret's line is the last one starting at or before it; after the
    // marked text while there is one.
    const std::size_t caretAt = marked_.empty() ? selection_.location : markedRange.end();
    std::size_t row = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].start <= caretAt) row = i;
    const Line& line = lines[row];
    // A caret among the spaces a wrap ate has no character on the line to stand at, so it stays at
    // the line's end.
    const std::size_t upTo = std::min(caretAt - line.start, line.text.size());
    const double x = measurer.widthOfLine(line.text.substr(0, upTo), font_);
    caret_->setFrame({{textLeft() + x, inset_.top + static_cast<double>(row) * lineHeight},
                      {kTextCaretWidth, lineHeight}});
    const bool selecting = editing_ && selection_.length > 0 && marked_.empty();
    placeSpans(lines, selecting ? selection_ : TextRange{}, highlights_, Color::rgba8(0xb4, 0xd5, 0xfe),
               false);
    placeSpans(lines, markedRange, underlines_, textColor_, true);
}

// Reads the answer off the laid-out views, so pending layout has to run first.
std::pair<Rect, Rect> TextView::selectionEnds() {
    PELLAM_UI_CHECK_MAIN("a text view");
    layoutIfNeeded();
    const Rect caret = caret_->frame();
    // While composing, the marked text stands in for the selection.
    if (!marked_.empty() || selection_.length == 0) return {caret, caret};
    // The caret stays laid out at the selection's start while it hides; the
    // last line lit ends where the selection does.
    const auto last = std::find_if(highlights_.rbegin(), highlights_.rend(),
                                   [](const std::shared_ptr<View>& span) { return !span->isHidden(); });
    // A selection can light nothing, for example when it holds just a line feed.
    if (last == highlights_.rend()) return {caret, caret};
    const Rect lit = (*last)->frame();
    const Rect end{{lit.maxX(), lit.minY()}, caret.size};
    // A selection grows and shrinks at the end away from where it began.
    return anchor_ == selection_.location ? std::pair{end, caret} : std::pair{caret, end};
}

// Pushes all the state to the subviews whichever part changed, and leaves positions to the next
// layout. The caret hides behind a selection but shows while composing, even if text is selected.
void TextView::refresh() {
    label_->setText(editing::withMarkedText(text_, selection_, marked_));
    label_->setFont(font_);
    label_->setTextColor(textColor_);
    caret_->setBackgroundColor(textColor_);
    caret_->setHidden(!editing_ || (selection_.length > 0 && marked_.empty()));
    setNeedsLayout();
}

// Selection, marked text and a switched-off scrollEnabled appear only when they apply, so a
// missing key has a meaning.
void TextView::dumpProperties(nlohmann::json& entry) const {
    View::dumpProperties(entry);
    entry["text"] = text_;
    entry["font"] = {{"name", font_.name}, {"size", font_.pointSize}};
    entry["editing"] = editing_;
    if (editing_) entry["selection"] = {selection_.location, selection_.length};
    if (!marked_.empty()) entry["markedText"] = marked_;
    if (!scrollEnabled_) entry["scrollEnabled"] = false;
}

}  // namespace pellam::ui
