// The screens tool's contrast check on small trees and pictures made here:
// which elements it measures, what it measures a label's text and a
// button's icon against, how it tells covered text from text the colour of
// its background, and the file of recorded reasons.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>

#include "Contrast.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace {

using namespace pellam;
using screens::ContrastElement;
using screens::ContrastKind;

constexpr double kScale = 2;

QImage filled(QRgb colour, int width = 200, int height = 80) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// "Glyphs": vertical strokes two pixels wide, every fourth pixel across
// the rectangle (in points), in `ink`; a stroke's edge columns half-mixed
// with what is under them, as anti-aliasing leaves them.
void drawStrokes(QImage& image, const ui::Rect& points, QRgb ink) {
    for (int y = static_cast<int>(points.minY() * kScale); y < static_cast<int>(points.maxY() * kScale);
         ++y) {
        for (int x = static_cast<int>(points.minX() * kScale);
             x + 2 < static_cast<int>(points.maxX() * kScale); x += 4) {
            const QRgb under = image.pixel(x + 2, y);
            image.setPixel(x, y, ink);
            image.setPixel(x + 1, y, ink);
            image.setPixel(x + 2, y,
                           qRgb((qRed(ink) + qRed(under)) / 2, (qGreen(ink) + qGreen(under)) / 2,
                                (qBlue(ink) + qBlue(under)) / 2));
        }
    }
}

ContrastElement textElement(QRgb colour, ui::Rect frame = {10, 10, 80, 20}) {
    ContrastElement element;
    element.kind = ContrastKind::Text;
    element.className = "Label";
    element.content = "Select All";
    element.frame = frame;
    element.textColour = colour;
    return element;
}

ui::ImagePtr image(const std::string& name, ui::Size size) {
    auto made = std::make_shared<ui::Image>();
    made->name = name;
    made->size = size;
    return made;
}

TEST(ScreensContrast, RatiosFollowTheRelativeLuminance) {
    EXPECT_DOUBLE_EQ(screens::contrastRatio(qRgb(0, 0, 0), qRgb(255, 255, 255)), 21);
    EXPECT_DOUBLE_EQ(screens::contrastRatio(qRgb(0x12, 0x34, 0x56), qRgb(0x12, 0x34, 0x56)), 1);
    // The same either way round, and the usual landmarks either side of 4.5.
    EXPECT_DOUBLE_EQ(screens::contrastRatio(qRgb(255, 255, 255), qRgb(0x76, 0x76, 0x76)),
                     screens::contrastRatio(qRgb(0x76, 0x76, 0x76), qRgb(255, 255, 255)));
    EXPECT_NEAR(screens::contrastRatio(qRgb(0x76, 0x76, 0x76), qRgb(255, 255, 255)), 4.54, 0.01);
    EXPECT_NEAR(screens::contrastRatio(qRgb(0x77, 0x77, 0x77), qRgb(255, 255, 255)), 4.48, 0.01);
    EXPECT_EQ(screens::requiredContrast(ContrastKind::Text), 4.5);
    EXPECT_EQ(screens::requiredContrast(ContrastKind::Icon), 3.0);
}

// A label drawn over a background, against the same picture without it.
TEST(ScreensContrast, TextIsMeasuredAgainstWhatIsDrawnBehindIt) {
    struct Case {
        const char* what;
        QRgb background;
        QRgb text;  // its alpha the opacity the label is drawn at
        bool passes;
        double ratio;
    };
    const Case cases[] = {
        {"white on light grey", qRgb(0xeb, 0xeb, 0xf0), qRgb(255, 255, 255), false, 1.19},
        {"black on white", qRgb(255, 255, 255), qRgb(0, 0, 0), true, 21},
        {"#222 on the bar's light grey", qRgb(0xeb, 0xeb, 0xf0), qRgb(0x22, 0x22, 0x22), true, 13.39},
        {"grey just dark enough", qRgb(255, 255, 255), qRgb(0x76, 0x76, 0x76), true, 4.54},
        {"black at half opacity", qRgb(255, 255, 255), qRgba(0, 0, 0, 128), false, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ContrastElement label = textElement(c.text);
        const QImage without = filled(c.background);
        QImage with = without;
        const QRgb ink =
            qRgb((qRed(c.text) * qAlpha(c.text) + qRed(c.background) * (255 - qAlpha(c.text))) / 255,
                 (qGreen(c.text) * qAlpha(c.text) + qGreen(c.background) * (255 - qAlpha(c.text))) / 255,
                 (qBlue(c.text) * qAlpha(c.text) + qBlue(c.background) * (255 - qAlpha(c.text))) / 255);
        drawStrokes(with, {14, 14, 60, 12}, ink);
        const auto measure = screens::measureContrast(label, with, without, kScale);
        ASSERT_TRUE(measure);
        EXPECT_NEAR(measure->ratio, c.ratio, 0.02);
        EXPECT_EQ(measure->ratio >= screens::requiredContrast(ContrastKind::Text), c.passes);
        EXPECT_EQ(measure->background & 0xffffff, c.background & 0xffffff);
    }
}

// What stands behind most of the text decides, not the frame's other
// pixels nor a few glyphs over something else.
TEST(ScreensContrast, TextStandsOnTheBackgroundUnderMostOfItsGlyphs) {
    const ContrastElement label = textElement(qRgb(255, 255, 255), {0, 0, 100, 40});
    // A dark strip under the first fifth of the text, light grey elsewhere
    // (most of the frame is dark, but not where the text is).
    QImage without = filled(qRgb(0x20, 0x20, 0x28));
    for (int y = 20; y < 40; ++y)
        for (int x = 20; x < 200; ++x)
            without.setPixel(x, y, x < 50 ? qRgb(0x20, 0x20, 0x28) : qRgb(0xeb, 0xeb, 0xf0));
    QImage with = without;
    drawStrokes(with, {10, 10, 90, 10}, qRgb(255, 255, 255));
    const auto measure = screens::measureContrast(label, with, without, kScale);
    ASSERT_TRUE(measure);
    EXPECT_LT(measure->ratio, 1.5);
    EXPECT_EQ(measure->background & 0xffffff, 0xebebf0u);
}

TEST(ScreensContrast, AnIconIsMeasuredByItsOwnPixels) {
    struct Case {
        const char* what;
        QRgb background;
        QRgb icon;
        bool passes;
    };
    const Case cases[] = {
        {"purple on the drawer's slate", qRgb(0x2b, 0x30, 0x38), qRgb(0x67, 0x00, 0x8a), false},
        {"purple on a light bar", qRgb(0xeb, 0xeb, 0xf0), qRgb(0x67, 0x00, 0x8a), true},
        {"pale grey on white", qRgb(255, 255, 255), qRgb(0xa4, 0x9f, 0xb0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContrastElement icon;
        icon.kind = ContrastKind::Icon;
        icon.className = "Button";
        icon.content = "generic-icn-delete";
        icon.frame = {20, 8, 24, 24};
        const QImage without = filled(c.background);
        QImage with = without;
        drawStrokes(with, {22, 10, 20, 20}, c.icon);
        const auto measure = screens::measureContrast(icon, with, without, kScale);
        ASSERT_TRUE(measure);
        EXPECT_EQ(measure->foreground & 0xffffff, c.icon & 0xffffff);
        EXPECT_EQ(measure->ratio >= screens::requiredContrast(ContrastKind::Icon), c.passes);
    }
}

// Text that changes no pixel: covered (it changes none in the probe
// colour either) is left out; the very colour of its background measures
// 1:1. Off the picture there is nothing to measure.
TEST(ScreensContrast, TextThatChangesNothingIsCoveredOrInvisible) {
    const QRgb slate = qRgb(0x6e, 0x32, 0x9d);
    const ContrastElement label = textElement(slate);
    const QImage without = filled(slate);
    QImage probe = without;
    drawStrokes(probe, {14, 14, 60, 12}, qRgb(255, 255, 255));

    EXPECT_FALSE(screens::measureContrast(label, without, without, kScale));
    EXPECT_FALSE(screens::measureContrast(label, without, without, kScale, &without));
    const auto invisible = screens::measureContrast(label, without, without, kScale, &probe);
    ASSERT_TRUE(invisible);
    EXPECT_DOUBLE_EQ(invisible->ratio, 1);

    const ContrastElement offPicture = textElement(qRgb(0, 0, 0), {150, 10, 40, 20});
    EXPECT_FALSE(screens::measureContrast(offPicture, probe, without, kScale, &probe));
}

class ScreensContrastTree : public ::testing::Test {
  protected:
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect{0, 0, 100, 40});

    void SetUp() override { window->setHidden(false); }

    std::shared_ptr<ui::Label> addLabel(const std::string& text, ui::Rect frame, ui::View* parent = nullptr) {
        auto label = std::make_shared<ui::Label>(frame);
        label->setText(text);
        label->setTextColor(ui::Color::white());
        (parent ? *parent : *window).addSubview(label);
        return label;
    }

    std::vector<std::string> measured() {
        std::vector<std::string> names;
        for (const ContrastElement& e : screens::contrastElements(*window))
            names.push_back(screens::describeElement(e));
        return names;
    }
};

TEST_F(ScreensContrastTree, MeasuresWhatAUserSees) {
    addLabel("Select All", {10, 10, 80, 20});
    addLabel("", {10, 10, 80, 20});
    addLabel("hidden", {10, 10, 80, 20})->setHidden(true);
    addLabel("faded out", {10, 10, 80, 20})->setAlpha(0.005);
    auto dimmed = std::make_shared<ui::View>(ui::Rect{0, 0, 100, 40});
    dimmed->setAlpha(0.5);
    window->addSubview(dimmed);
    addLabel("half", {0, 0, 50, 20}, dimmed.get());

    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setFrame({60, 0, 40, 40});
    button->setImage(image("generic-icn-delete", {24, 24}), ui::ControlStateNormal);
    window->addSubview(button);
    auto disabled = ui::Button::buttonWithType(ui::ButtonType::Custom);
    disabled->setFrame({0, 20, 40, 20});
    disabled->setTitle("Move", ui::ControlStateNormal);
    disabled->setImage(image("generic-icn-move-to-folder", {16, 16}), ui::ControlStateNormal);
    disabled->setEnabled(false);
    window->addSubview(disabled);
    auto bar = ui::Button::buttonWithType(ui::ButtonType::Custom);
    bar->setFrame({0, 0, 100, 60});
    bar->setImage(image("zs-identity-bar", {100, 60}), ui::ControlStateNormal);
    window->insertSubviewAtIndex(bar, 0);  // the face of a button under the rest: a background
    window->layoutIfNeeded();

    EXPECT_EQ(measured(), (std::vector<std::string>{"Label \"Select All\"", "Label \"half\"",
                                                    "Button generic-icn-delete"}));
    const auto elements = screens::contrastElements(*window);
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(qAlpha(elements[1].textColour), 128);
    // The icon where the button lays its image out, in the window's points.
    EXPECT_EQ(elements[2].frame.size, (ui::Size{24, 24}));
    EXPECT_TRUE(ui::Rect(60, 0, 40, 40).contains(elements[2].frame));
}

// Under something drawn above it that paints over its middle (an alert's
// backdrop, a sheet) a label is not there to be read; a clear view over
// it, or a fill drawn below it, changes nothing.
TEST_F(ScreensContrastTree, LeavesOutWhatIsCovered) {
    auto row = std::make_shared<ui::View>(ui::Rect{0, 0, 100, 40});
    row->setBackgroundColor(ui::Color::white());
    window->addSubview(row);
    addLabel("under the backdrop", {0, 0, 100, 20}, row.get());
    addLabel("beside it", {0, 20, 100, 20}, row.get());
    auto clearView = std::make_shared<ui::View>(ui::Rect{0, 0, 100, 40});
    clearView->setBackgroundColor(ui::Color::clear());
    window->addSubview(clearView);
    auto backdrop = std::make_shared<ui::View>(ui::Rect{0, 0, 100, 20});
    backdrop->setBackgroundColor(ui::Color::black().withAlpha(0.4));
    window->addSubview(backdrop);

    EXPECT_EQ(measured(), (std::vector<std::string>{"Label \"beside it\""}));
}

TEST_F(ScreensContrastTree, ElementsThatMeetAreTakenOutApartAndPutBack) {
    auto first = addLabel("first", {0, 0, 50, 20});
    auto second = addLabel("second", {40, 0, 50, 20});
    auto third = addLabel("third", {0, 25, 50, 10});
    second->setShadowColor(ui::Color::black());
    const auto elements = screens::contrastElements(*window);
    const auto groups = screens::separateElements(elements);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].size(), 2u);  // "first" and "third"
    EXPECT_EQ(groups[1].front()->content, "second");
    {
        const screens::ElementsTakenOut out(groups[1], screens::ElementsTakenOut::Text::Clear);
        EXPECT_EQ(second->textColor(), ui::Color::clear());
        EXPECT_FALSE(second->shadowColor());
        EXPECT_EQ(first->textColor(), ui::Color::white());
    }
    EXPECT_EQ(second->textColor(), ui::Color::white());
    EXPECT_EQ(second->shadowColor(), ui::Color::black());
    {
        // White text probes in black, the colour farthest from it.
        const screens::ElementsTakenOut probe(groups[1], screens::ElementsTakenOut::Text::Probe);
        EXPECT_EQ(second->textColor(), ui::Color::black());
    }
    EXPECT_EQ(third->textColor(), ui::Color::white());
}

TEST(ScreensContrastAllowances, ReadsOneReasonAnElement) {
    std::string error;
    const auto allowances = screens::parseContrastAllowances(
        "# why\n\n drawer | Sidebar header | the design fixes white on it \n* | 10:27 AM | a | b\n", error);
    ASSERT_TRUE(allowances) << error;
    ASSERT_EQ(allowances->size(), 2u);
    EXPECT_EQ((*allowances)[0].reason, "the design fixes white on it");
    // Only the first and last bars divide: the text between may hold one.
    EXPECT_EQ((*allowances)[1].content, "10:27 AM | a");
    EXPECT_EQ(screens::findAllowance(*allowances, "drawer", "Sidebar header"), &(*allowances)[0]);
    EXPECT_EQ(screens::findAllowance(*allowances, "app-drawer", "Sidebar header"), nullptr);
    EXPECT_EQ(screens::findAllowance(*allowances, "list-inbox", "10:27 AM | a"), &(*allowances)[1]);

    for (const char* bad :
         {"drawer | Sidebar header\n", "drawer |  | reason\n", "| x | reason\n", "a | b |\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(screens::parseContrastAllowances(std::string("# fine\n") + bad, error));
        EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
    }
}

}  // namespace
