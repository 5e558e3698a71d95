#include <gtest/gtest.h>

#include <QImage>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/View.h"
#include "platform/uigfx/ImageOps.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/QtTextMeasurer.h"
#include "platform/uigfx/ViewRenderer.h"

using namespace pellam::ui;

namespace {

template <typename T = View, typename... Args>
std::shared_ptr<T> make(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
}

TEST(ViewRenderer, DrawsAChildOutsideItsParentUnlessTheParentClips) {
    auto root = make(Rect{0, 0, 40, 40});
    auto parent = make(Rect{0, 0, 20, 20});
    auto child = make(Rect{15, 15, 10, 10});
    root->addSubview(parent);
    parent->addSubview(child);
    child->setBackgroundColor(Color{1, 0, 0, 1});
    EXPECT_EQ(renderViewToQImage(*root, 1).pixelColor(22, 22), QColor(Qt::red));
    parent->setClipsToBounds(true);
    EXPECT_EQ(renderViewToQImage(*root, 1).pixelColor(22, 22).alpha(), 0);
    EXPECT_EQ(renderViewToQImage(*root, 1).pixelColor(17, 17), QColor(Qt::red));
}

TEST(ViewRenderer, RoundedMasksBordersAndHalfPointEdgesAtScaleTwo) {
    auto root = make(Rect{0, 0, 20, 20});
    root->setBackgroundColor(Color{0, 1, 0, 1});
    root->layer().setCornerRadius(10);
    root->layer().setMasksToBounds(true);
    auto corner = make(Rect{0, 0, 5, 5});
    corner->setBackgroundColor(Color{0, 0, 1, 1});
    root->addSubview(corner);
    const QImage image = renderViewToQImage(*root, 2);
    EXPECT_EQ(image.size(), QSize(40, 40));
    // The child's corner is outside the parent's circle, its inner part in.
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(image.pixelColor(9, 9), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::green));

    // A half-point edge at scale 2 lands on a pixel edge: pixels 1 and 2 are
    // covered whole, their neighbours not at all.
    auto plain = make(Rect{0, 0, 4, 4});
    plain->setBackgroundColor(Color{0, 1, 0, 1});
    auto sliver = make(Rect{0.5, 0, 1, 4});
    sliver->setBackgroundColor(Color{0, 0, 1, 1});
    plain->addSubview(sliver);
    const QImage sharp = renderViewToQImage(*plain, 2);
    EXPECT_EQ(sharp.pixelColor(0, 4), QColor(Qt::green));
    EXPECT_EQ(sharp.pixelColor(1, 4), QColor(Qt::blue));
    EXPECT_EQ(sharp.pixelColor(2, 4), QColor(Qt::blue));
    EXPECT_EQ(sharp.pixelColor(3, 4), QColor(Qt::green));

    auto boxed = make(Rect{0, 0, 20, 20});
    boxed->setBackgroundColor(Color::white());
    boxed->layer().setBorderWidth(2);
    boxed->layer().setBorderColor(Color{0, 0, 1, 1});
    const QImage bordered = renderViewToQImage(*boxed, 1);
    EXPECT_EQ(bordered.pixelColor(0, 10), QColor(Qt::blue));
    EXPECT_EQ(bordered.pixelColor(1, 10), QColor(Qt::blue));
    EXPECT_EQ(bordered.pixelColor(2, 10), QColor(Qt::white));
}

TEST(ViewRenderer, DrawsImagesWithTheirContentModeAndLabelsText) {
    auto root = make(Rect{0, 0, 100, 40});
    root->setBackgroundColor(Color::white());
    QImage pixels(10, 10, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    auto icon = make<ImageView>(imageFromQImage(pixels, 1, "red"));
    icon->setFrame({0, 0, 40, 20});
    icon->setContentMode(ContentMode::Center);
    root->addSubview(icon);
    TextMeasurer::setCurrent(std::make_shared<QtTextMeasurer>());
    auto label = make<Label>(Rect{50, 0, 50, 40});
    label->setText("WW");
    label->setFont({"Helvetica-Bold", 20});
    root->addSubview(label);

    const QImage image = renderViewToQImage(*root, 1);
    // Centred 10 x 10 in 40 x 20: from (15, 5) to (25, 15).
    EXPECT_EQ(image.pixelColor(14, 10), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(15, 10), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(24, 14), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(25, 10), QColor(Qt::white));
    // Dark ink inside the label's text block, none right of it.
    const Rect text = label->textRectForBounds(label->bounds()).offsetBy(50, 0);
    int ink = 0;
    int stray = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 50; x < 100; ++x) {
            if (image.pixelColor(x, y).lightness() >= 128) continue;
            (text.insetBy(-1, -1).contains(Point{x + 0.5, y + 0.5}) ? ink : stray)++;
        }
    }
    EXPECT_GT(ink, 40);
    EXPECT_EQ(stray, 0);
    TextMeasurer::setCurrent(nullptr);
}

TEST(ViewRenderer, PatternColoursTileTheirImageFromTheViewsOrigin) {
    // Two points wide at scale 2: red then blue, a point each.
    QImage tile(4, 2, QImage::Format_ARGB32);
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 2; ++y) tile.setPixelColor(x, y, x < 2 ? QColor(Qt::red) : QColor(Qt::blue));
    }
    auto root = make(Rect{0, 0, 10, 4});
    auto swipe = make(Rect{3, 0, 6, 4});
    swipe->setBackgroundColor(Color::colorWithPatternImage(imageFromQImage(tile, 2, "swipe-bg")));
    root->addSubview(swipe);
    const QImage image = renderViewToQImage(*root, 1);
    for (int x = 3; x < 9; ++x) {
        EXPECT_EQ(image.pixelColor(x, 2), (x - 3) % 2 == 0 ? QColor(Qt::red) : QColor(Qt::blue)) << x;
    }
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
}

TEST(ViewRenderer, TextIsDrawnAsWideAsItWasMeasured) {
    // Small sizes at scale 1 are where a face's pixel-grid advances would
    // widen drawn text past what layout measured.
    TextMeasurer::setCurrent(std::make_shared<QtTextMeasurer>());
    for (const Font& font :
         {Font{"HelveticaNeue-Bold", 17}, Font{"Helvetica", 9}, Font{"HelveticaNeue", 10}}) {
        for (int scale : {1, 2}) {
            auto label = make<Label>(Rect{0, 0, 300, 30});
            label->setText("xxxxxxxxxxxxxxxxxxxx");
            label->setFont(font);
            const double measured = TextMeasurer::current().widthOfLine(label->text(), font);
            const QImage image = renderViewToQImage(*label, scale);
            int rightmost = -1;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (image.pixelColor(x, y).alpha() > 64) rightmost = std::max(rightmost, x);
                }
            }
            EXPECT_NEAR(static_cast<double>(rightmost + 1) / scale, measured, 1.0)
                << font.name << " " << font.pointSize << " at scale " << scale;
        }
    }
    TextMeasurer::setCurrent(nullptr);
}

TEST(ViewRenderer, AMaskLayerShowsTheLayerOnlyWhereTheMaskIsOpaque) {
    auto root = make(Rect{0, 0, 20, 20});
    auto card = make(Rect{5, 5, 10, 10});
    card->setBackgroundColor(Color{1, 0, 0, 1});
    auto mask = std::make_shared<Layer>();
    mask->setFrame({0, 0, 10, 5});
    mask->setBackgroundColor(Color::black());
    card->layer().setMask(mask);
    root->addSubview(card);
    const QImage image = renderViewToQImage(*root, 2);
    EXPECT_EQ(image.pixelColor(20, 14), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(20, 24).alpha(), 0);
    EXPECT_EQ(image.pixelColor(4, 4).alpha(), 0);
}

TEST(ViewRenderer, ControlsShowTheirState) {
    auto toggle = make<Switch>(Rect{0, 0, 0, 0});
    toggle->setOnTintColor(Color{0, 0, 1, 1});
    // The knob sits at the off end, then at the on end over the tint.
    const QImage off = renderViewToQImage(*toggle, 1);
    EXPECT_EQ(off.pixelColor(12, 15), QColor(Qt::white));
    EXPECT_NE(off.pixelColor(40, 15), QColor(Qt::white));
    toggle->setOn(true);
    const QImage on = renderViewToQImage(*toggle, 1);
    EXPECT_EQ(on.pixelColor(12, 15), QColor(Qt::blue));
    EXPECT_EQ(on.pixelColor(38, 15), QColor(Qt::white));

    auto pages = make<PageControl>(Rect{0, 0, 48, 36});
    pages->setNumberOfPages(3);
    pages->setCurrentPage(1);
    pages->setCurrentPageIndicatorTintColor(Color{1, 0, 0, 1});
    pages->setPageIndicatorTintColor(Color{0, 0, 1, 1});
    const QImage dots = renderViewToQImage(*pages, 1);
    EXPECT_EQ(dots.pixelColor(8, 18), QColor(Qt::blue));
    EXPECT_EQ(dots.pixelColor(24, 18), QColor(Qt::red));
    EXPECT_EQ(dots.pixelColor(40, 18), QColor(Qt::blue));

    auto spinner = make<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
    auto inked = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y).alpha() > 0) return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(inked(renderViewToQImage(*spinner, 2)));
    spinner->startAnimating();
    EXPECT_TRUE(inked(renderViewToQImage(*spinner, 2)));
    spinner->stopAnimating();
}

}  // namespace
