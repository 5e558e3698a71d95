/*
 * Keeps a label's text and style and works out on demand what is drawn from them. The setters
 * store a value and pass through changedText to ask for a redraw; no layout is cached.
 * displayedFont settles the size, displayedLines breaks the text in that font, and
 * textRectForBounds measures those lines to place the block. Text changes are also told to
 * observers through textNotifier_, which notifierForKeyPath hands out.
 */
#include "platform/ui/Label.h"

#include <algorithm>
#include <utility>

namespace pellam::ui {

namespace {
const char* alignmentName(TextAlignment a) {
    switch (a) {
        case TextAlignment::Center:
            return "center";
        case TextAlignment::Right:
            return "right";
        default:
            return "left";
    }
}
// TruncatingTail has no case of its own and is named by the default.
const char* lineBreakName(LineBreakMode m) {
    switch (m) {
        case LineBreakMode::WordWrap:
            return "wordWrap";
        case LineBreakMode::CharacterWrap:
            return "charWrap";
        case LineBreakMode::Clip:
            return "clip";
        case LineBreakMode::TruncatingHead:
            return "head";
        case LineBreakMode::TruncatingMiddle:
            return "middle";
        default:
            return "tail";
    }
}
}  // namespace

Label::Label(const Rect& frame) : View(frame) {
    // Labels take no touches unless asked, so a tap goes to what is behind.
    setUserInteractionEnabled(false);
}

// Marks the content dirty as well as asking for display; a setter that changes how the text looks
// has to end here.
void Label::changedText() {
    markDirty(DirtyContent);
    setNeedsDisplay();
}

void Label::setText(std::string text) {
    // An equal text skips the redraw but still notifies, with the same string as old and new
    // value.
    if (text_ == text) {
        textNotifier_.notify(text_, text_);
        return;
    }
    std::string old = std::exchange(text_, std::move(text));
    // Runs before the notice, so an observer that reads text() gets the new value and finds the
    // redraw already requested.
    changedText();
    textNotifier_.notify(old, text_);
}

KeyValueNotifierBase* Label::notifierForKeyPath(std::string_view keyPath) {
    if (keyPath == textNotifier_.keyPath()) return &textNotifier_;
    return View::notifierForKeyPath(keyPath);
}

void Label::setFont(Font font) {
    font_ = std::move(font);
    changedText();
}

void Label::setTextColor(Color color) {
    textColor_ = color;
    changedText();
}

void Label::setHighlightedTextColor(std::optional<Color> color) {
    highlightedTextColor_ = color;
    changedText();
}

void Label::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    changedText();
}

void Label::setEnabled(bool enabled) {
    enabled_ = enabled;
    changedText();
}

void Label::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    changedText();
}

void Label::setShadowColor(std::optional<Color> color) {
    shadowColor_ = color;
    changedText();
}

void Label::setShadowOffset(Size offset) {
    shadowOffset_ = offset;
    changedText();
}

void Label::setNumberOfLines(int lines) {
    // A negative count becomes 0, which means as many lines as fit.
    numberOfLines_ = std::max(0, lines);
    changedText();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    lineBreakMode_ = mode;
    changedText();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
    adjustsFontSize_ = adjusts;
    changedText();
}

void Label::setMinimumFontSize(double size) {
    minimumFontSize_ = size;
    changedText();
}

Font Label::displayedFont() const {
    // Shrinking applies to one-line labels only, as on the platform.
    if (!adjustsFontSize_ || numberOfLines_ != 1 || text_.empty()) return font_;
    const double size =
        TextMeasurer::current().fittingFontSize(text_, font_, minimumFontSize_, bounds().width());
    return {font_.name, size};
}

std::vector<std::string> Label::displayedLines() const {
    const auto& measurer = TextMeasurer::current();
    const Font font = displayedFont();
    int lines = numberOfLines_;
    const double lineHeight = measurer.metrics(font).lineHeight;
    // Guards the division; with no line height the requested count goes to the measurer unchanged.
    if (lineHeight > 0) {
        // No more lines than the bounds hold, at least one.
        const int fitting = std::max(1, static_cast<int>(bounds().height() / lineHeight + 1e-9));
        // With height 60 and line height 20, three lines fit: a setting of 0 or 5 gives 3, and 2
        // stays 2. The small term added above keeps a quotient that rounding left just under 3
        // from being cut to 2.
        lines = lines == 0 ? fitting : std::min(lines, fitting);
    }
    return measurer.lines(text_, font, bounds().width(), lineBreakMode_, lines);
}

// Font and lines follow the label's own bounds; the argument only caps the width and positions the
// block.
Rect Label::textRectForBounds(const Rect& bounds) const {
    const auto& measurer = TextMeasurer::current();
    const Font font = displayedFont();
    const auto shown = displayedLines();
    double width = 0;
    for (const auto& l : shown) width = std::max(width, measurer.widthOfLine(l, font));
    // A line wider than the bounds would otherwise give a negative offset when centred or
    // right-aligned.
    width = std::min(width, bounds.width());
    const double height = measurer.metrics(font).lineHeight * static_cast<double>(shown.size());
    double x = bounds.minX();
    // A 40-point text in 100 points of width starts 30 points in when centred and 60 when
    // right-aligned.
    if (alignment_ == TextAlignment::Center) x += (bounds.width() - width) / 2;
    if (alignment_ == TextAlignment::Right) x += bounds.width() - width;
    return {x, bounds.minY() + (bounds.height() - height) / 2, width, height};
}

// Measures with font_ as set, not the shrunken font, so the answer does not depend on the current
// bounds.
Size Label::sizeThatFits(Size size) const {
    if (numberOfLines_ == 1) {
        return TextMeasurer::current().sizeOfText(text_, font_, {0, 0}, lineBreakMode_, 1);
    }
    // Wrapped in the width given, as tall as the lines need.
    return TextMeasurer::current().sizeOfText(text_, font_, {size.width, 0}, lineBreakMode_, numberOfLines_);
}

void Label::dumpProperties(nlohmann::json& entry) const {
    entry["text"] = text_;
    // The font as given, before any shrinking.
    entry["font"] = {{"name", font_.name}, {"size", font_.pointSize}};
    entry["textColor"] = textColor_.hex();
    entry["alignment"] = alignmentName(alignment_);
    entry["lines"] = numberOfLines_;
    entry["lineBreak"] = lineBreakName(lineBreakMode_);
    // The shadow, minimum size and highlight are written only when in use, so a missing key means
    // the feature is off.
    if (shadowColor_) {
        entry["shadow"] = {{"color", shadowColor_->hex()},
                           {"offset", {shadowOffset_.width, shadowOffset_.height}}};
    }
    if (adjustsFontSize_) entry["minimumFontSize"] = minimumFontSize_;
    if (highlighted_) entry["highlighted"] = true;
}

}  // namespace pellam::ui
