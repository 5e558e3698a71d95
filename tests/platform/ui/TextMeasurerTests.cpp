/*
 * Checks how text is broken into lines, truncated, measured and shrunk, with FixedTextMeasurer,
 * whose widths can be worked out by hand. One table of cases compares the strings that lines()
 * returns, a second the size that sizeOfText() reports for text broken the same way. Two plain
 * tests cover shrinking the font and replacing the measurer that TextMeasurer::current() hands
 * out, which is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/TextMeasurer.h"

using namespace pellam::ui;

namespace {

// The fake sets every character half the point size wide and a line 1.2
// times the point size tall: at 10 points a character is 5 wide, a line 12.
const Font kTen{"Helvetica", 10};

// The name becomes part of the test's name, so Google Test needs it unique within the table and
// without spaces or punctuation.
struct LinesCase {
    const char* name;
    std::string text;
    double width;
    LineBreakMode mode;
    // The most lines to return; 0 sets no limit.
    int lines;
    std::vector<std::string> expected;
};

class Lines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(Lines, BreakAndTruncateAsTheModeSays) {
    const auto& c = GetParam();
    EXPECT_EQ(FixedTextMeasurer().lines(c.text, kTen, c.width, c.mode, c.lines), c.expected);
}

// Measures as one character. Being a std::string, it can be joined to a literal with +.
const std::string kEllipsis = TextMeasurer::kEllipsis;

// Width 30 holds six characters: tail truncation keeps five letters and the ellipsis, middle
// truncation three before it and two after. Width 40 holds eight: wrapping ends with "three" and
// drops "four", while tail truncation fills the last line from all the remaining text. Width 3
// holds none, which still gives one empty line, whereas empty text gives no lines.
INSTANTIATE_TEST_SUITE_P(
    TextMeasurer, Lines,
    ::testing::Values(
        LinesCase{
            "WordsThatFitStayOnOneLine", "hello world", 100, LineBreakMode::WordWrap, 0, {"hello world"}},
        LinesCase{
            "WordWrapBreaksAtTheSpace", "hello world", 30, LineBreakMode::WordWrap, 0, {"hello", "world"}},
        LinesCase{"AWordWiderThanTheLineIsBrokenInside",
                  "abcdefghij",
                  22,
                  LineBreakMode::WordWrap,
                  0,
                  {"abcd", "efgh", "ij"}},
        LinesCase{
            "CharWrapIgnoresWords", "ab cdefgh", 30, LineBreakMode::CharacterWrap, 0, {"ab cde", "fgh"}},
        LinesCase{"WrappedLinesStopAtTheLineCount",
                  "one two three four",
                  40,
                  LineBreakMode::WordWrap,
                  2,
                  {"one two", "three"}},
        LinesCase{"TailTruncatesTheLastLineWithTheRest",
                  "one two three four",
                  40,
                  LineBreakMode::TruncatingTail,
                  2,
                  {"one two", "three f" + kEllipsis}},
        LinesCase{
            "TailOnOneLine", "hello world", 30, LineBreakMode::TruncatingTail, 1, {"hello" + kEllipsis}},
        LinesCase{
            "HeadOnOneLine", "hello world", 30, LineBreakMode::TruncatingHead, 1, {kEllipsis + "world"}},
        LinesCase{"MiddleOnOneLine",
                  "hello world",
                  30,
                  LineBreakMode::TruncatingMiddle,
                  1,
                  {"hel" + kEllipsis + "ld"}},
        LinesCase{"ClipKeepsTheWholeLine", "hello world", 30, LineBreakMode::Clip, 1, {"hello world"}},
        LinesCase{"TruncationLeavesTextThatFits", "hello", 25, LineBreakMode::TruncatingTail, 1, {"hello"}},
        LinesCase{"NoRoomEvenForTheEllipsis", "hello", 3, LineBreakMode::TruncatingTail, 1, {""}},
        LinesCase{"LineFeedsAlwaysBreak", "a\nb", 0, LineBreakMode::WordWrap, 0, {"a", "b"}},
        LinesCase{"AnEmptyParagraphIsAnEmptyLine", "a\n\nb", 100, LineBreakMode::WordWrap, 0, {"a", "", "b"}},
        LinesCase{"CharactersAreCodePointsNotBytes",
                  "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                  10,
                  LineBreakMode::WordWrap,
                  0,
                  {"\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
        LinesCase{"NoTextNoLines", "", 100, LineBreakMode::WordWrap, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
    const char* name;
    std::string text;
    Font font;
    // A zero width or height sets no limit in that direction.
    Size constraint;
    LineBreakMode mode;
    int lines;
    Size expected;
};

class SizeOfText : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeOfText, IsTheWidestLineByTheLinesThatFitRoundedUp) {
    const auto& c = GetParam();
    EXPECT_EQ(FixedTextMeasurer().sizeOfText(c.text, c.font, c.constraint, c.mode, c.lines), c.expected);
}

// The result is the size of the broken lines, not of the constraint: "hello" over "world" is 25 by
// 24 in a width of 30. At 13 points three characters are 19.5 wide and a line is 15.6 tall, hence
// 20 by 16.
INSTANTIATE_TEST_SUITE_P(
    TextMeasurer, SizeOfText,
    ::testing::Values(
        SizeCase{"Unconstrained", "hello world", kTen, {}, LineBreakMode::WordWrap, 0, {55, 12}},
        SizeCase{"WrappedInAWidth", "hello world", kTen, {30, 0}, LineBreakMode::WordWrap, 0, {25, 24}},
        SizeCase{"HeightHoldsOneLine", "hello world", kTen, {30, 13}, LineBreakMode::WordWrap, 0, {25, 12}},
        SizeCase{
            "TruncatedToTheWidth", "hello world", kTen, {32, 0}, LineBreakMode::TruncatingTail, 1, {30, 12}},
        SizeCase{"FractionsRoundUp", "abc", Font{"Helvetica", 13}, {}, LineBreakMode::WordWrap, 0, {20, 16}},
        SizeCase{"Empty", "", kTen, {}, LineBreakMode::WordWrap, 0, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextMeasurer, ShrinksByWholePointsToTheWidthButNotBelowTheMinimum) {
    FixedTextMeasurer m;
    const Font twenty{"HelveticaNeue-Bold", 20};
    // Ten characters: 100 wide at 20 points, 60 at 12.
    EXPECT_EQ(m.fittingFontSize("abcdefghij", twenty, 8, 60), 12);
    EXPECT_EQ(m.fittingFontSize("abcdefghij", twenty, 8, 200), 20);
    double actual = 0;
    // Held at 14, where it still does not fit: truncated there.
    const Size size =
        m.sizeOfTextShrinking("abcdefghij", twenty, 14, 60, LineBreakMode::TruncatingTail, &actual);
    EXPECT_EQ(actual, 14);
    // At 14 points a character is 7 wide, so 60 holds eight, seven letters and the ellipsis: 56
    // wide, with the height of 16.8 rounded up.
    EXPECT_EQ(size, (Size{56, 17}));
    EXPECT_EQ(m.lines("abcdefghij", Font{twenty.name, actual}, 60, LineBreakMode::TruncatingTail, 1),
              std::vector<std::string>{"abcdefg" + kEllipsis});
}

TEST(TextMeasurer, TheInstalledMeasurerIsWhatViewsUseAndResetsToTheFake) {
    // Only the width of a line changes; sizeOfText() must go through this override to give 20
    // instead of 10.
    struct Wide : FixedTextMeasurer {
        double widthOfLine(const std::string& t, const Font& f) const override {
            return 2 * FixedTextMeasurer::widthOfLine(t, f);
        }
    };
    TextMeasurer::setCurrent(std::make_shared<Wide>());
    EXPECT_EQ(TextMeasurer::current().sizeOfText("ab", kTen).width, 20);
    // Null brings the fake back; without this the doubled widths would carry over into later tests
    // in the same process.
    TextMeasurer::setCurrent(nullptr);
    EXPECT_EQ(TextMeasurer::current().sizeOfText("ab", kTen).width, 10);
}

}  // namespace
