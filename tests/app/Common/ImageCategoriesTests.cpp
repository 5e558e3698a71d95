// The image operations on small pixel fixtures: every orientation undone,
// aspect fit and fill, the centred thumbnail, alpha, borders and corners.
#include <gtest/gtest.h>

#include <limits>

#include <QImage>

#include "app/Common/ImageCategories.h"
#include "platform/uigfx/QtImage.h"

namespace pellam::app {
namespace {

using ui::InterpolationQuality;

// Runs the image operations on small bitmaps with known pixels and reads the results back pixel by
// pixel. The helper bitmap paints a fixture, imageOf wraps it at scale 1, and the resize tests
// pair it with an orientation in an OrientedImage. The tests go from resizing, content modes and
// thumbnails on to alpha, borders and rounded corners. Refusals take two forms: a picture without
// pixels or an impossible size gives null, while an unsupported content mode throws.
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kGrey = qRgb(128, 128, 128);

// QImage shares its pixels until one side writes, so a caller may pass a named bitmap, keep it and
// use it again, as the orientation loop does with its raw pixels.
ui::ImagePtr imageOf(QImage pixels) {
    return ui::imageFromQImage(std::move(pixels), 1, "fixture");
}

// A bitmap of one colour with a few pixels set.
QImage bitmap(int w, int h, QRgb fill, std::vector<std::pair<QPoint, QRgb>> marks = {},
              QImage::Format format = QImage::Format_RGB32) {
    QImage image(w, h, format);
    // A new QImage has uninitialised pixels, so the fill comes before the marks. A QRgb selects
    // the overload that writes a raw pixel value, which is the colour itself in the RGB32 and
    // ARGB32 formats but not in all others: an 8-bit format takes the low byte alone, so kRed
    // fills it with 0. The alpha test uses such formats but compares no colours there.
    image.fill(fill);
    for (const auto& [at, colour] : marks) image.setPixel(at, colour);
    return image;
}

// QImage::pixel answers as ARGB whatever the bitmap's own format, so results can be compared with
// the constants above, whose alpha is 255. The position must lie inside the bitmap.
QRgb pixelAt(const ui::ImagePtr& image, int x, int y) {
    return ui::qImageOf(*image).pixel(x, y);
}

int alphaAt(const ui::ImagePtr& image, int x, int y) {
    return qAlpha(pixelAt(image, x, y));
}

TEST(ImageResize, EveryOrientationComesOutUprightPixelForPixel) {
    // The raw pixels, 3 x 2: red top-left, green top-right, blue bottom-left.
    const QImage raw = bitmap(3, 2, kGrey, {{{0, 0}, kRed}, {{2, 0}, kGreen}, {{0, 1}, kBlue}});
    struct Case {
        ImageOrientation orientation;
        QSize upright;
        // Where the three marks must land in the upright picture. Three corners are enough to tell
        // the eight orientations apart.
        QPoint red, green, blue;
    };
    using O = ImageOrientation;
    // Down is a half turn, (x, y) to (2 - x, 1 - y), so red moves from (0, 0) to (2, 1). Right is
    // a clockwise quarter turn, (x, y) to (1 - y, x), so green moves from (2, 0) to (1, 2) and the
    // size becomes 2 x 3.
    const Case cases[] = {
        {O::Up, {3, 2}, {0, 0}, {2, 0}, {0, 1}},
        {O::Down, {3, 2}, {2, 1}, {0, 1}, {2, 0}},
        {O::UpMirrored, {3, 2}, {2, 0}, {0, 0}, {2, 1}},
        {O::DownMirrored, {3, 2}, {0, 1}, {2, 1}, {0, 0}},
        // Taken turned: shown a quarter turn clockwise (right), anticlockwise
        // (left), and those mirrored.
        {O::Right, {2, 3}, {1, 0}, {1, 2}, {0, 0}},
        {O::Left, {2, 3}, {0, 2}, {0, 0}, {1, 2}},
        {O::LeftMirrored, {2, 3}, {0, 0}, {0, 2}, {1, 0}},
        {O::RightMirrored, {2, 3}, {1, 2}, {1, 0}, {0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        const OrientedImage source{imageOf(raw), c.orientation};
        // The reported size is already the upright one, with the sides swapped for the four turned
        // orientations.
        EXPECT_EQ(source.size(), (ui::Size{double(c.upright.width()), double(c.upright.height())}));
        // Resizing to its own size without interpolation maps pixels one to one, so exact colours
        // can be expected.
        const auto out = UIImageResize::resizedImage(source, source.size(), InterpolationQuality::None);
        ASSERT_TRUE(out);
        const QImage pixels = ui::qImageOf(*out);
        ASSERT_EQ(pixels.size(), c.upright);
        EXPECT_EQ(pixels.pixel(c.red), kRed);
        EXPECT_EQ(pixels.pixel(c.green), kGreen);
        EXPECT_EQ(pixels.pixel(c.blue), kBlue);
        EXPECT_EQ(out->scale, 1);
    }
}

TEST(ImageResize, APictureTakenRightIsDrawnTransposedToAnUprightResize) {
    // 200 x 100 raw pixels, left half red, right half blue, taken turned
    // right: upright it is 100 x 200 with red on top.
    QImage raw = bitmap(200, 100, kBlue);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) raw.setPixel(x, y, kRed);
    const OrientedImage source{imageOf(raw), ImageOrientation::Right};
    // The target is half of the upright 100 x 200, so the proportions hold. The probes at y 10 and
    // 90 stay clear of the seam at y 50, where smoothing may mix red and blue.
    const auto out = UIImageResize::resizedImage(source, {50, 100}, InterpolationQuality::High);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size, (ui::Size{50, 100}));
    EXPECT_EQ(pixelAt(out, 25, 10), kRed);
    EXPECT_EQ(pixelAt(out, 25, 90), kBlue);
    // The source is untouched.
    EXPECT_EQ(ui::qImageOf(*source.image).size(), QSize(200, 100));
}

TEST(ImageResize, ContentModesFitFillOrRefuse) {
    struct Case {
        const char* what;
        QSize raw;
        ImageOrientation orientation;
        int mode;
        ui::Size bounds;
        ui::Size result;
    };
    using O = ImageOrientation;
    // For 400 x 200 in 100 x 100 the ratios are 0.25 and 0.5: fill takes 0.5 and gives 200 x 100,
    // fit takes 0.25 and gives 100 x 50. Turned right the picture counts as 200 x 400, so fit
    // gives 50 x 100. For 30 x 20 in 10 x 10 the ratio is a third, and the height of 6.67 becomes
    // 7.
    const Case cases[] = {
        {"fill takes the larger ratio",
         {400, 200},
         O::Up,
         kContentModeScaleAspectFill,
         {100, 100},
         {200, 100}},
        {"fit takes the smaller ratio", {400, 200}, O::Up, kContentModeScaleAspectFit, {100, 100}, {100, 50}},
        {"a sideways picture fits by its upright size",
         {400, 200},
         O::Right,
         kContentModeScaleAspectFit,
         {100, 100},
         {50, 100}},
        {"a fractional size is made whole upwards",
         {30, 20},
         O::Up,
         kContentModeScaleAspectFit,
         {10, 10},
         {10, 7}},
    };
    for (const auto& c : cases) {
        const OrientedImage source{imageOf(bitmap(c.raw.width(), c.raw.height(), kGreen)), c.orientation};
        const auto out = UIImageResize::resizedImageWithContentMode(source, c.mode, c.bounds,
                                                                    InterpolationQuality::Default);
        ASSERT_TRUE(out) << c.what;
        EXPECT_EQ(out->size, c.result) << c.what;
    }
    const OrientedImage source{imageOf(bitmap(400, 200, kGreen))};
    // None of these is one of the two supported modes. The failure line after the call is reached
    // only if nothing was thrown, and the message must carry the number of the mode.
    for (int mode : {0, 3, -1}) {
        try {
            UIImageResize::resizedImageWithContentMode(source, mode, {100, 100},
                                                       InterpolationQuality::Default);
            ADD_FAILURE() << "mode " << mode << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "Unsupported content mode: " + std::to_string(mode));
        }
    }
}

TEST(ImageResize, ThumbnailsCropTheCentredSquareThenAddBorderAndCorners) {
    // 400 x 200 in three stripes: red up to x 100, green to x 300, blue after.
    // Filled into 100 x 100 it is 200 x 100, and the square at x 50 is all green.
    QImage raw = bitmap(400, 200, kGreen);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 100; ++x) {
            raw.setPixel(x, y, kRed);
            // Counting back from the last column paints x 300 to 399 in the same loop.
            raw.setPixel(399 - x, y, kBlue);
        }
    const OrientedImage source{imageOf(raw)};
    struct Probe {
        int x, y;
        bool transparent;
    };
    struct Case {
        const char* what;
        unsigned border, corner;
        // The border is added outside the thumbnail on both sides: 100 + 2 x 10 = 120 and 100 + 2
        // x 8 = 116.
        int side;
        std::vector<Probe> probes;
    };
    // The crop's edges fall on the colour changes, so a shifted square would show red or blue at
    // the edge probes. With border 8 and corner 16 the picture starts at 8, and (9, 9) is inside
    // it but still transparent: the arc's centre is at (24, 24), about 21 away, more than the
    // radius of 16. The probe (58, 9) lies on the straight part of the same edge and stays opaque.
    const Case cases[] = {
        {"plain", 0, 0, 100, {{2, 50, false}, {97, 50, false}, {0, 0, false}, {99, 99, false}}},
        {"with a border of 10",
         10,
         0,
         120,
         {{5, 60, true}, {60, 5, true}, {115, 60, true}, {12, 60, false}, {107, 60, false}}},
        {"with corners of 20", 0, 20, 100, {{1, 1, true}, {98, 98, true}, {50, 1, false}, {50, 50, false}}},
        {"border and corners", 8, 16, 116, {{2, 2, true}, {9, 9, true}, {58, 9, false}, {58, 58, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto thumb =
            UIImageResize::thumbnailImage(source, 100, c.border, c.corner, InterpolationQuality::High);
        ASSERT_TRUE(thumb);
        ASSERT_EQ(ui::qImageOf(*thumb).size(), QSize(c.side, c.side));
        for (const auto& p : c.probes) {
            const QRgb got = pixelAt(thumb, p.x, p.y);
            if (p.transparent) {
                EXPECT_EQ(qAlpha(got), 0) << p.x << "," << p.y;
            } else {
                EXPECT_EQ(qAlpha(got), 255) << p.x << "," << p.y;
                EXPECT_EQ(qRgb(qRed(got), qGreen(got), qBlue(got)), kGreen) << p.x << "," << p.y;
            }
        }
    }
}

TEST(ImageResize, NoPicturesOrImpossibleSizesGiveNoImage) {
    // A named image with no size and no pixels behind it.
    const auto placeholder = std::make_shared<ui::Image>(ui::Image{"missing", {0, 0}, 1, {}, nullptr});
    const auto picture = imageOf(bitmap(4, 2, kGreen));
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        ui::ImagePtr image;
        ui::Size size;
    };
    // Infinity and NaN are not caught by asking whether a side is zero or less, since NaN compares
    // false with every number. In the last row each side would fit an int, but the 1e18 pixels
    // would not.
    const Case cases[] = {
        {"a placeholder", placeholder, {10, 10}}, {"no size", picture, {0, 0}},
        {"a negative size", picture, {-4, 2}},    {"an infinite size", picture, {inf, 2}},
        {"not a number", picture, {nan, nan}},    {"past any bitmap", picture, {1e9, 1e9}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UIImageResize::resizedImage({c.image}, c.size, InterpolationQuality::High), nullptr)
            << c.what;
    // The thumbnail of a placeholder has infinite ratios on the way.
    EXPECT_EQ(UIImageResize::thumbnailImage({placeholder}, 100, 2, 4, InterpolationQuality::High), nullptr);
    // The mode is a supported one, so the empty picture gives null and not the exception that a
    // wrong mode raises.
    EXPECT_EQ(UIImageResize::resizedImageWithContentMode({placeholder}, kContentModeScaleAspectFit, {10, 10},
                                                         InterpolationQuality::High),
              nullptr);
}

TEST(ImageAlpha, WhichBitmapsHaveAlpha) {
    struct Case {
        QImage::Format format;
        bool alpha;
    };
    // The alpha-only Format_Alpha8 is expected to count as having no alpha, so it takes the
    // copying path below together with the opaque formats.
    const Case cases[] = {
        {QImage::Format_ARGB32, true},    {QImage::Format_ARGB32_Premultiplied, true},
        {QImage::Format_RGBA8888, true},  {QImage::Format_RGBA8888_Premultiplied, true},
        {QImage::Format_RGB32, false},    {QImage::Format_RGB888, false},
        {QImage::Format_RGBX8888, false}, {QImage::Format_Grayscale8, false},
        {QImage::Format_Alpha8, false},
    };
    for (const auto& c : cases) {
        const auto image = imageOf(bitmap(2, 2, kRed, {}, c.format));
        EXPECT_EQ(UIImageAlpha::hasAlpha(*image), c.alpha) << c.format;
        const auto withAlpha = UIImageAlpha::imageWithAlpha(image);
        ASSERT_TRUE(withAlpha);
        if (c.alpha) {
            // Pointer equality: an image that already has alpha is handed back as the same object,
            // so a caller must not take the result for a private copy.
            EXPECT_EQ(withAlpha, image) << "used unchanged";
        } else {
            EXPECT_NE(withAlpha, image);
            EXPECT_TRUE(UIImageAlpha::hasAlpha(*withAlpha)) << c.format;
            EXPECT_EQ(ui::qImageOf(*withAlpha).size(), QSize(2, 2));
        }
    }
    // The copy keeps the colours, fully opaque.
    const auto copy = UIImageAlpha::imageWithAlpha(imageOf(bitmap(2, 1, kRed, {{{1, 0}, kBlue}})));
    EXPECT_EQ(pixelAt(copy, 0, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(pixelAt(copy, 1, 0), qRgba(0, 0, 255, 255));
}

TEST(ImageAlpha, BorderMaskAndTransparentBorder) {
    const QImage mask = UIImageAlpha::newBorderMask(1, {5, 4});
    EXPECT_EQ(mask.format(), QImage::Format_Grayscale8);
    EXPECT_FALSE(mask.hasAlphaChannel());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            // A border of 1 on 5 x 4 leaves columns 1 to 3 and rows 1 to 2 white; the rest is
            // black.
            const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 2;
            EXPECT_EQ(qGray(mask.pixel(x, y)), inside ? 255 : 0) << x << "," << y;
        }

    // An opaque picture without alpha gets a transparent frame around it.
    const auto bordered = UIImageAlpha::transparentBorderImage(*imageOf(bitmap(2, 3, kRed)), 2);
    ASSERT_TRUE(bordered);
    // The border is added on both sides, so 2 x 3 grows to 2 + 4 = 6 by 3 + 4 = 7, and the picture
    // sits at x 2 to 3, y 2 to 4.
    ASSERT_EQ(ui::qImageOf(*bordered).size(), QSize(6, 7));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 2 && x <= 3 && y >= 2 && y <= 4;
            EXPECT_EQ(alphaAt(bordered, x, y), inside ? 255 : 0) << x << "," << y;
            if (inside) {
                EXPECT_EQ(pixelAt(bordered, x, y), qRgba(255, 0, 0, 255));
            }
        }
}

TEST(ImageRoundedCorner, CornersClipInsideTheBorder) {
    struct Case {
        const char* what;
        QImage source;
        int corner, border;
        std::vector<std::pair<QPoint, bool>> opaque;
    };
    // A border of 1 on 4 x 4 keeps the middle 2 x 2 pixels. With radius 8 on 20 x 20 the arcs
    // cover the first and last 8 pixels of a side, so (10, 0) lies on the straight part and stays
    // opaque. In the last row nothing is clipped, and the clear pixel comes from the source
    // itself.
    const Case cases[] = {
        {"corner 0 clips to the plain inner rectangle",
         bitmap(4, 4, kRed),
         0,
         1,
         {{{0, 0}, false}, {{1, 1}, true}, {{2, 1}, true}, {{2, 2}, true}, {{3, 3}, false}, {{1, 3}, false}}},
        {"no border, no corner keeps it all", bitmap(3, 3, kRed), 0, 0, {{{0, 0}, true}, {{2, 2}, true}}},
        {"rounded corners",
         bitmap(20, 20, kRed),
         8,
         0,
         {{{0, 0}, false},
          {{19, 0}, false},
          {{0, 19}, false},
          {{19, 19}, false},
          {{10, 0}, true},
          {{0, 10}, true},
          {{10, 10}, true}}},
        {"an image with alpha keeps its own transparency inside",
         bitmap(4, 4, qRgba(255, 0, 0, 255), {{{2, 2}, qRgba(0, 0, 0, 0)}}, QImage::Format_ARGB32),
         0,
         0,
         {{{1, 1}, true}, {{2, 2}, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = UIImageRoundedCorner::roundedCornerImage(*imageOf(c.source), c.corner, c.border);
        ASSERT_TRUE(out);
        // The result has an alpha channel even when the source has none and nothing is clipped.
        EXPECT_TRUE(UIImageAlpha::hasAlpha(*out));
        // The size stays that of the source: here the border is cut out of the picture, whereas
        // transparentBorderImage adds it around.
        EXPECT_EQ(ui::qImageOf(*out).size(), c.source.size());
        for (const auto& [at, opaque] : c.opaque)
            EXPECT_EQ(alphaAt(out, at.x(), at.y()), opaque ? 255 : 0) << at.x() << "," << at.y();
    }
}

}  // namespace
}  // namespace pellam::app
