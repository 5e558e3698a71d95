// Text measuring for labels, buttons and every screen that computes frames
// from text. The line breaking and truncation live here, once, on top of two
// questions a font backend answers (how wide is this run of text, how tall is
// a line), so the fixed fake that model tests use and the one on our shipped
// fonts break lines the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace pellam::ui {

enum class LineBreakMode { WordWrap, CharacterWrap, Clip, TruncatingHead, TruncatingTail, TruncatingMiddle };

enum class TextAlignment { Left, Center, Right };

// A font's vertical measures in points.
struct FontMetrics {
    double ascent = 0;
    double descent = 0;  // positive, below the baseline
    double lineHeight = 0;
};

class TextMeasurer {
  public:
    // The ellipsis truncated text ends, starts or is cut with.
    static constexpr const char* kEllipsis = "\xE2\x80\xA6";

    virtual ~TextMeasurer() = default;

    // The advance of `text` set on one line in `font`, unrounded.
    virtual double widthOfLine(const std::string& text, const Font& font) const = 0;
    virtual FontMetrics metrics(const Font& font) const = 0;
    // Where each character starts when `text` is set on one line: entry i is
    // the advance of the first i code points, so there is one entry more
    // than characters. Line breaking reads widths of runs off these. The
    // default measures every prefix; a backend that can do it in one pass
    // overrides it.
    virtual std::vector<double> caretOffsets(const std::string& text, const Font& font) const;

    // The lines `text` is set in within `width` (<= 0: no limit), at most
    // `numberOfLines` of them (0: no limit). Wrapping modes break at spaces
    // and, for a word wider than the line, inside it; the truncating modes
    // and clip keep to one line unless more lines are allowed, and then only
    // the last line is truncated. Explicit line feeds always break.
    std::vector<std::string> lines(const std::string& text, const Font& font, double width,
                                   LineBreakMode mode, int numberOfLines) const;

    // The size the text takes within `constraint` (a zero width or height
    // means no limit there): the widest line and the lines that fit the
    // height, each rounded up to whole points as the platform's measuring
    // returns them. Empty text is 0 x 0.
    Size sizeOfText(const std::string& text, const Font& font, Size constraint = {},
                    LineBreakMode mode = LineBreakMode::WordWrap, int numberOfLines = 0) const;

    // The size a one-line text takes within `width`, shrinking the font by
    // whole points down to `minimumSize` until it fits; `actualFontSize`
    // receives the size chosen. What still does not fit at the minimum is
    // truncated by `mode`.
    Size sizeOfTextShrinking(const std::string& text, const Font& font, double minimumSize, double width,
                             LineBreakMode mode, double* actualFontSize = nullptr) const;
    double fittingFontSize(const std::string& text, const Font& font, double minimumSize, double width) const;

    // The measurer views use; the fixed fake until the application (or a
    // test) installs another. Main thread only.
    static const TextMeasurer& current();
    static void setCurrent(std::shared_ptr<const TextMeasurer> measurer);
    // Another number each time `setCurrent` installs a measurer (a new one
    // may sit where the one it replaced was), so what was measured with an
    // earlier one can tell it is stale. Main thread only.
    static std::uint64_t currentGeneration();

  private:
    std::string truncate(const std::string& line, const Font& font, double width, LineBreakMode mode) const;
    void wrapParagraph(const std::string& paragraph, const Font& font, double width, bool byWord,
                       std::vector<std::string>& out) const;
};

// Every character (code point) advances half the point size, and a line is
// 1.2 times the point size (ascent 0.9, descent 0.3): widths a test can work
// out by hand.
class FixedTextMeasurer : public TextMeasurer {
  public:
    double widthOfLine(const std::string& text, const Font& font) const override;
    FontMetrics metrics(const Font& font) const override;
};

// UTF-8 helpers the line breaking shares with the font backends.
namespace utf8 {
// The byte offsets where each code point starts, plus the text's length.
std::vector<std::size_t> boundaries(const std::string& text);
std::size_t codePointCount(const std::string& text);
}  // namespace utf8

}  // namespace pellam::ui
