/*
 * Checks how font names turn into the shipped typeface and how text is measured in it, from a
 * single line up to caret positions and wrapped paragraphs. Line widths are held to sums of
 * character widths written out by hand. Caret offsets and wrapped lines are held to the measurer's
 * own widthOfLine instead, so those checks are only as good as the width test. The label test
 * installs a measurer as the current one and clears it at the end, while the other measuring tests
 * make their own locally.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <QFontInfo>

#include "platform/ui/Label.h"
#include "platform/uigfx/Fonts.h"
#include "platform/uigfx/QtTextMeasurer.h"

using namespace pellam::ui;

namespace {

struct FaceCase {
    std::string name;
    FontFace face;
};

// The family is asked for in two weights only, so the names in between fall to one side: Light
// expects the regular face and Medium the bold one. The two system fonts pass on whatever name
// Font gives them, so that name must map as well.
TEST(Fonts, EveryRequestedNameMapsToTheShippedFamilyInItsWeight) {
    for (const auto& c :
         {FaceCase{"Helvetica", {kShippedFamily, false}}, FaceCase{"Helvetica-Bold", {kShippedFamily, true}},
          FaceCase{"HelveticaNeue", {kShippedFamily, false}},
          FaceCase{"Helvetica Neue", {kShippedFamily, false}},
          FaceCase{"HelveticaNeue-Bold", {kShippedFamily, true}},
          FaceCase{"HelveticaNeue-Light", {kShippedFamily, false}},
          FaceCase{"HelveticaNeue-Medium", {kShippedFamily, true}},
          FaceCase{Font::systemFontOfSize(14).name, {kShippedFamily, false}},
          FaceCase{Font::boldSystemFontOfSize(13).name, {kShippedFamily, true}}}) {
        EXPECT_EQ(faceForFontName(c.name), c.face) << c.name;
    }
    // What Qt resolved is the shipped file, not a look-alike of the machine.
    const QFont bold = qFontFor({"HelveticaNeue-Bold", 17});
    EXPECT_EQ(QFontInfo(bold).family().toStdString(), kShippedFamily);
    EXPECT_TRUE(QFontInfo(bold).bold());
    EXPECT_EQ(bold.pointSizeF(), 17);
}

// The expected width in points is thousandths * pointSize / 1000. Inbox in the bold face adds up
// to 2667, which at 17 points makes 45.339.
struct WidthCase {
    std::string text;
    Font font;
    // The sum of the characters' widths in thousandths of an em, from the
    // published metrics of the faces the screens name.
    int thousandths;
};

TEST(QtTextMeasurer, WidthsAreThoseOfTheFacesTheScreensName) {
    QtTextMeasurer m;
    for (const auto& c : {WidthCase{"Inbox", {"HelveticaNeue-Bold", 17}, 278 + 3 * 611 + 556},
                          WidthCase{"Inbox", {"Helvetica", 13}, 278 + 3 * 556 + 500},
                          WidthCase{"Sent Mail", Font::systemFontOfSize(14),
                                    667 + 556 + 556 + 278 + 278 + 833 + 556 + 222 + 222},
                          WidthCase{"Settings", Font::boldSystemFontOfSize(13),
                                    667 + 556 + 333 + 333 + 278 + 611 + 611 + 556},
                          WidthCase{"mail", {"HelveticaNeue-Light", 10}, 833 + 556 + 222 + 222},
                          WidthCase{"1234567890", {"HelveticaNeue", 10}, 10 * 556}}) {
        const double expected = c.thousandths * c.font.pointSize / 1000;
        // The slack grows with the font, at 0.02 em: 0.34 points at size 17.
        EXPECT_NEAR(m.widthOfLine(c.text, c.font), expected, 0.02 * c.font.pointSize)
            << c.text << " " << c.font.name;
    }
}

TEST(QtTextMeasurer, LineHeightAndSizesComeFromTheShippedFace) {
    QtTextMeasurer m;
    const FontMetrics metrics = m.metrics({"Helvetica", 20});
    EXPECT_NEAR(metrics.ascent, 0.905 * 20, 0.1);
    EXPECT_NEAR(metrics.descent, 0.212 * 20, 0.1);
    // Ascent and descent make only 1.117 em, so the line height holds a further gap of 0.033 em:
    // 23 points at size 20 rather than 22.34.
    EXPECT_NEAR(metrics.lineHeight, 1.15 * 20, 0.1);
    // The same answer twice, and rounded up to whole points.
    const Size size = m.sizeOfText("Inbox", {"HelveticaNeue-Bold", 17});
    EXPECT_EQ(size, m.sizeOfText("Inbox", {"HelveticaNeue-Bold", 17}));
    // The hand-added width is 45.339 points, hence 46.
    EXPECT_EQ(size.width, 46);
    // Taking off 1e-7 first keeps a height a hair above a whole number from being rounded up by
    // another point.
    EXPECT_EQ(size.height, std::ceil(m.metrics({"HelveticaNeue-Bold", 17}).lineHeight - 1e-7));
}

TEST(QtTextMeasurer, LabelsMeasureAndTruncateWithIt) {
    // Labels take no measurer of their own but ask the current one, so it has to be in place
    // before the label lays out its text.
    TextMeasurer::setCurrent(std::make_shared<QtTextMeasurer>());
    auto label = std::make_shared<Label>(Rect{0, 0, 60, 20});
    label->setFont({"Helvetica", 13});
    label->setText("Notifications and more");
    const auto lines = label->displayedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().substr(lines.front().size() - 3), TextMeasurer::kEllipsis);
    EXPECT_LE(QtTextMeasurer().widthOfLine(lines.front(), label->font()), 60);
    // The fitted width is that of the whole text, not of the shortened line, which was at most 60.
    label->sizeToFit();
    EXPECT_GT(label->frame().size.width, 60);
    TextMeasurer::setCurrent(nullptr);
}

TEST(QtTextMeasurer, CaretOffsetsFromOneLayoutAgreeWithMeasuringEachPrefix) {
    QtTextMeasurer m;
    const Font font{"HelveticaNeue", 15};
    // An accented letter (two UTF-8 bytes) and one beyond the basic plane
    // (four bytes, two UTF-16 units).
    const std::string text = "Caf\xC3\xA9 \xF0\x9F\x93\xA7 mail";
    const auto at = utf8::boundaries(text);
    const auto x = m.caretOffsets(text, font);
    ASSERT_EQ(x.size(), at.size());
    // The boundaries are byte offsets, so no prefix ends inside a character, where it would be
    // broken UTF-8.
    for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_NEAR(x[i], m.widthOfLine(text.substr(0, at[i]), font), 0.01 * font.pointSize) << i;
    }
}

TEST(QtTextMeasurer, WrappedLinesFitAndTakeEveryWordThatFits) {
    QtTextMeasurer m;
    const Font font{"Helvetica", 13};
    const std::string text =
        "The quarterly figures are attached; please look them over before Thursday and send any questions to "
        "the "
        "list so that everyone sees the answers.";
    const double width = 200;
    const auto lines = m.lines(text, font, width, LineBreakMode::WordWrap, 0);
    ASSERT_GT(lines.size(), 1u);
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LE(m.widthOfLine(lines[i], font), width) << lines[i];
        // The last line has no following word to try. If a following line is a single word, find
        // gives npos and substr takes all of it.
        if (i + 1 < lines.size()) {
            // The next line's first word would not have fitted on this one.
            const std::string next = lines[i + 1].substr(0, lines[i + 1].find(' '));
            EXPECT_GT(m.widthOfLine(lines[i] + " " + next, font), width) << lines[i];
        }
        // A break swallows the space it falls on, so one space between lines must restore the text
        // exactly, with no word lost or repeated.
        if (i) joined += " ";
        joined += lines[i];
    }
    EXPECT_EQ(joined, text);
}

}  // namespace
