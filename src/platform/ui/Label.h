// A label: text in a font and colour, aligned in its bounds, with an
// optional shadow, a number of lines, a line-break mode and an optional
// shrinking of the font to fit the width. It keeps the font it was given
// (name and size) for tests; the text measurer decides the lines.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/ui/View.h"

namespace pellam::ui {

class Label : public View {
  public:
    explicit Label(const Rect& frame = {});

    const std::string& text() const { return text_; }
    // Observers of "text" hear every call.
    void setText(std::string text);
    const Font& font() const { return font_; }
    void setFont(Font font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    std::optional<Color> highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<Color> color);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    // No shadow colour: no shadow.
    std::optional<Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> color);
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset);
    // 0: as many lines as the height holds.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode);
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double size);

    // What is drawn: the font after any shrinking, the lines after breaking
    // and truncation, and where the text block sits in the bounds (centred
    // vertically, as the platform does).
    Font displayedFont() const;
    std::vector<std::string> displayedLines() const;
    Rect textRectForBounds(const Rect& bounds) const;

    // The text's size within `size` (no limit where 0): a one-line label
    // measures its text on one line.
    Size sizeThatFits(Size size) const override;

    void dumpProperties(nlohmann::json& entry) const override;

  protected:
    // "text", and the view's.
    KeyValueNotifierBase* notifierForKeyPath(std::string_view keyPath) override;

  private:
    void changedText();

    std::string text_;
    Font font_ = Font::systemFontOfSize(17);
    Color textColor_ = Color::black();
    std::optional<Color> highlightedTextColor_;
    std::optional<Color> shadowColor_;
    Size shadowOffset_{0, -1};
    TextAlignment alignment_ = TextAlignment::Left;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::TruncatingTail;
    bool adjustsFontSize_ = false;
    double minimumFontSize_ = 0;
    bool highlighted_ = false;
    bool enabled_ = true;
    KeyValueNotifier<std::string> textNotifier_{"text"};
};

}  // namespace pellam::ui
