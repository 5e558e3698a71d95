/*
 * Breaks text into lines that fit a width, shortens lines with an ellipsis, and works out the
 * size, or the reduced font size, that a text needs. The work rests on two answers from the
 * concrete measurer, widthOfLine and metrics. sizeOfTextShrinking settles a font size and hands it
 * to sizeOfText, which turns a height into a line limit and calls lines, which wraps paragraphs
 * and truncates. Cuts are counted in code points and mapped to byte offsets through
 * utf8::boundaries, so no character is split. The installed measurer is shared process-wide, with
 * a generation number that rises at each install.
 */
#include "platform/ui/TextMeasurer.h"

#include <cmath>

#include "platform/ui/MainThread.h"

namespace pellam::ui {

namespace utf8 {
// Byte offset of each code point's start, then the text's size, so entry i to entry i + 1 spans
// code point i. "aé" takes three bytes and gives 0, 1, 3; empty text gives just 0, so the count is
// the size less one.
std::vector<std::size_t> boundaries(const std::string& text) {
    std::vector<std::size_t> at;
    at.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) never start a code point.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) at.push_back(i);
    }
    at.push_back(text.size());
    return at;
}
std::size_t codePointCount(const std::string& text) {
    return boundaries(text).size() - 1;
}
}  // namespace utf8

namespace {

// Built on first use, so a measurer exists before anyone calls setCurrent.
std::shared_ptr<const TextMeasurer>& installed() {
    static std::shared_ptr<const TextMeasurer> measurer = std::make_shared<FixedTextMeasurer>();
    return measurer;
}

std::uint64_t& installedGeneration() {
    static std::uint64_t generation = 0;
    return generation;
}

// Sizes come out of sums of fractions; a hair above a whole point is a
// rounding error, not another point.
double ceilPoints(double v) {
    // 40.00000001 stays 40, while 40.1 becomes 41.
    return std::ceil(v - 1e-7);
}

bool isTruncating(LineBreakMode mode) {
    return mode == LineBreakMode::TruncatingHead || mode == LineBreakMode::TruncatingTail ||
           mode == LineBreakMode::TruncatingMiddle;
}

std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string trimLeft(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

// The largest n in [0, hi] for which fits(n) holds, given that it holds for
// every smaller n when it holds for n (fits(0) is not asked).
template <typename Fits>
std::size_t largestFitting(std::size_t hi, const Fits& fits) {
    std::size_t lo = 0;
    while (lo < hi) {
        // Rounded up, so mid is at least 1: callers may index with n - 1, and hi = mid - 1 cannot
        // wrap below zero. Rounded down, lo = 0 and hi = 1 would give mid = 0 and the loop could
        // run forever.
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(mid)) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

}  // namespace

// The reference is to the installed object; setCurrent drops that ownership, so don't keep the
// reference across a change.
const TextMeasurer& TextMeasurer::current() {
    PELLAM_UI_CHECK_MAIN("the current text measurer");
    return *installed();
}

void TextMeasurer::setCurrent(std::shared_ptr<const TextMeasurer> measurer) {
    PELLAM_UI_CHECK_MAIN("the current text measurer");
    // Null puts the fixed measurer back, so current() has an object to return.
    installed() = measurer ? std::move(measurer) : std::make_shared<FixedTextMeasurer>();
    // Counts installs, not different measurers: installing the same one again also raises it.
    ++installedGeneration();
}

std::uint64_t TextMeasurer::currentGeneration() {
    PELLAM_UI_CHECK_MAIN("the current text measurer");
    return installedGeneration();
}

void TextMeasurer::wrapParagraph(const std::string& paragraph, const Font& font, double width, bool byWord,
                                 std::vector<std::string>& out) const {
    const auto at = utf8::boundaries(paragraph);
    const std::size_t count = at.size() - 1;
    std::size_t start = 0;  // in code points
    // An empty paragraph still takes up a line, which keeps blank lines between paragraphs.
    if (count == 0) {
        out.emplace_back();
        return;
    }
    // One measuring pass for the paragraph: a run's width is the difference
    // of its ends' offsets, with spaces at its end hanging outside.
    const auto x = caretOffsets(paragraph, font);
    // Width of code points from..to without the spaces at the end, so a space that falls past the
    // edge doesn't push its word to the next line.
    auto span = [&](std::size_t from, std::size_t to) {
        while (to > from && paragraph[at[to - 1]] == ' ') --to;
        return x[to] - x[from];
    };
    auto piece = [&](std::size_t from, std::size_t to) {
        return paragraph.substr(at[from], at[to] - at[from]);
    };
    while (start < count) {
        if (span(start, count) <= width) {
            out.push_back(trimRight(piece(start, count)));
            break;
        }
        std::size_t end = 0;
        if (byWord) {
            // The last word end after which the words so far still fit.
            std::vector<std::size_t> wordEnds;
            for (std::size_t i = start + 1; i < count; ++i) {
                // A word ends at the first space after a non-space. The paragraph's own end isn't
                // listed, as the test above has already found that the whole rest is too wide. At
                // 5 points a character and width 30, "aa bbb cc" has ends 2 and 6; 6 measures
                // exactly 30, so the line is "aa bbb" and the next starts at "cc".
                if (paragraph[at[i]] == ' ' && paragraph[at[i - 1]] != ' ') wordEnds.push_back(i);
            }
            const std::size_t fitting = largestFitting(
                wordEnds.size(), [&](std::size_t n) { return span(start, wordEnds[n - 1]) <= width; });
            if (fitting > 0) end = wordEnds[fitting - 1];
        }
        // Zero can only mean that no break was found, since a found one lies beyond start.
        if (end == 0) {
            // No word boundary fits (or wrapping by character): as many
            // characters as fit, at least one so the text moves on.
            end = start + std::max<std::size_t>(1, largestFitting(count - start, [&](std::size_t n) {
                                                    return span(start, start + n) <= width;
                                                }));
        }
        out.push_back(trimRight(piece(start, end)));
        start = end;
        while (start < count && paragraph[at[start]] == ' ') ++start;
    }
}

// Measures each prefix from the beginning, one widthOfLine call per boundary, so the cost grows
// quickly with long text. Entries line up with utf8::boundaries.
std::vector<double> TextMeasurer::caretOffsets(const std::string& text, const Font& font) const {
    const auto at = utf8::boundaries(text);
    std::vector<double> x;
    x.reserve(at.size());
    for (std::size_t end : at) x.push_back(widthOfLine(text.substr(0, end), font));
    return x;
}

std::string TextMeasurer::truncate(const std::string& line, const Font& font, double width,
                                   LineBreakMode mode) const {
    if (!isTruncating(mode) || width <= 0 || widthOfLine(line, font) <= width) return line;
    const auto at = utf8::boundaries(line);
    const std::size_t count = at.size() - 1;
    const std::string ellipsis = kEllipsis;
    // The line with `keep` of its code points left, the ellipsis not counted. Spaces next to the
    // cut are dropped.
    auto candidate = [&](std::size_t keep) {
        switch (mode) {
            case LineBreakMode::TruncatingHead:
                return ellipsis + trimLeft(line.substr(at[count - keep]));
            case LineBreakMode::TruncatingMiddle: {
                // An odd character goes to the head: keeping 5 of "abcdefgh" leaves "abc" and "gh"
                // around the ellipsis.
                const std::size_t head = (keep + 1) / 2;
                const std::size_t tail = keep - head;
                return trimRight(line.substr(0, at[head])) + ellipsis +
                       trimLeft(line.substr(at[count - tail]));
            }
            default:
                return trimRight(line.substr(0, at[keep])) + ellipsis;
        }
    };
    // The full line is known to be too wide, so at least one character goes.
    const std::size_t keep =
        largestFitting(count - 1, [&](std::size_t n) { return widthOfLine(candidate(n), font) <= width; });
    // The search never tests zero, so a result of 0 doesn't prove that the bare ellipsis fits.
    if (keep == 0 && widthOfLine(ellipsis, font) > width) return {};
    return candidate(keep);
}

std::vector<std::string> TextMeasurer::lines(const std::string& text, const Font& font, double width,
                                             LineBreakMode mode, int numberOfLines) const {
    std::vector<std::string> out;
    // Empty text has no lines at all, whereas "a\n" has two, the second empty.
    if (text.empty()) return out;
    std::vector<std::string> paragraphs;
    for (std::size_t from = 0;;) {
        const std::size_t nl = text.find('\n', from);
        paragraphs.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
        if (nl == std::string::npos) break;
        from = nl + 1;
    }
    const bool wraps = mode == LineBreakMode::WordWrap || mode == LineBreakMode::CharacterWrap;
    // One line per paragraph, uncut by width: nothing to wrap in, or a single
    // line that truncation or clipping shortens.
    const bool setWhole = width <= 0 || (numberOfLines == 1 && !wraps);
    if (setWhole) {
        out = paragraphs;
    } else {
        for (const auto& p : paragraphs)
            wrapParagraph(p, font, width, mode != LineBreakMode::CharacterWrap, out);
    }
    const auto limit = static_cast<std::size_t>(numberOfLines);
    // Zero lines means no limit; the sign is tested first because a negative count would turn into
    // a huge limit.
    const bool dropsLines = numberOfLines > 0 && out.size() > limit;
    if (dropsLines && isTruncating(mode)) {
        // The last line that shows carries the rest of the text, cut where
        // the mode says.
        std::string rest;
        // With a limit of 2 and four lines, the second to fourth are joined by spaces and then
        // cut. For a single line "a\nb" becomes "a b", with no ellipsis if that fits.
        for (std::size_t i = limit - 1; i < out.size(); ++i) {
            if (!rest.empty()) rest += ' ';
            rest += out[i];
        }
        out.resize(limit);
        out.back() = truncate(rest, font, width, mode);
    } else if (dropsLines) {
        out.resize(limit);
    }
    if (setWhole && isTruncating(mode)) {
        for (auto& l : out) l = truncate(l, font, width, mode);
    }
    return out;
}

Size TextMeasurer::sizeOfText(const std::string& text, const Font& font, Size constraint, LineBreakMode mode,
                              int numberOfLines) const {
    if (text.empty()) return {};
    const double lineHeight = metrics(font).lineHeight;
    int maxLines = numberOfLines;
    if (constraint.height > 0 && lineHeight > 0) {
        // With a line height of 12, a height of 30 holds 2 lines, and a height of 5 still gets
        // one. The small addend keeps a height of exactly three lines from rounding down to two.
        const int fitting = std::max(1, static_cast<int>(std::floor(constraint.height / lineHeight + 1e-9)));
        maxLines = maxLines == 0 ? fitting : std::min(maxLines, fitting);
    }
    const auto set = lines(text, font, constraint.width, mode, maxLines);
    double width = 0;
    for (const auto& l : set) width = std::max(width, widthOfLine(l, font));
    // A line can be wider than the constraint, through clipping or a single character that doesn't
    // fit. Rounding up comes after this cap, so a constraint of 30.5 can return 31.
    if (constraint.width > 0) width = std::min(width, constraint.width);
    return {ceilPoints(width), ceilPoints(lineHeight * static_cast<double>(set.size()))};
}

double TextMeasurer::fittingFontSize(const std::string& text, const Font& font, double minimumSize,
                                     double width) const {
    // Goes down in whole points without passing the minimum: from 12.5 with a minimum of 10 it
    // tries 11.5 and 10.5.
    double size = font.pointSize;
    while (size - 1 >= minimumSize && width > 0 && widthOfLine(text, Font{font.name, size}) > width)
        size -= 1;
    // Still too wide, so settle for the minimum itself; std::min keeps a font that began below the
    // minimum from growing.
    if (width > 0 && widthOfLine(text, Font{font.name, size}) > width) size = std::min(size, minimumSize);
    return std::max(size, 0.0);
}

Size TextMeasurer::sizeOfTextShrinking(const std::string& text, const Font& font, double minimumSize,
                                       double width, LineBreakMode mode, double* actualFontSize) const {
    const double size = fittingFontSize(text, font, minimumSize, width);
    if (actualFontSize) *actualFontSize = size;
    // At the smallest size the text may still be too wide, and `mode` then decides how the single
    // line is cut.
    return sizeOfText(text, Font{font.name, size}, {width, 0}, mode, 1);
}

double FixedTextMeasurer::widthOfLine(const std::string& text, const Font& font) const {
    // Half the point size per code point: four characters at size 10 measure 20, whatever the
    // font's name.
    return static_cast<double>(utf8::codePointCount(text)) * font.pointSize / 2;
}

FontMetrics FixedTextMeasurer::metrics(const Font& font) const {
    return {font.pointSize * 0.9, font.pointSize * 0.3, font.pointSize * 1.2};
}

}  // namespace pellam::ui
