/*
 * Checks the operations that make one image from another, and the guarded ways of decoding and
 * resizing. Sources are tiny bitmaps painted by a function of the pixel's position, so the colour
 * read back from a result tells which source pixel it came from. Sizes are checked twice where
 * scale matters: in pixels on the bitmap and in points on the image. The SafeImage tests build
 * their own PNG bytes, good and bad, and expect null for whatever cannot become a picture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>
#include <QPainter>

#include "platform/uigfx/ImageOps.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/SafeImage.h"

using namespace pellam::ui;

namespace {

// A small image whose pixels say where they came from.
ImagePtr filled(int w, int h, double scale, const std::function<QColor(int, int)>& color) {
    // Width and height are in pixels; the scale only changes the size in points the image reports,
    // so 4 pixels at scale 2 make 2 points.
    QImage pixels(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) pixels.setPixelColor(x, y, color(x, y));
    }
    return imageFromQImage(pixels, scale, "test");
}

ImagePtr solid(int w, int h, QColor color, double scale = 1) {
    return filled(w, h, scale, [&](int, int) { return color; });
}

QColor at(const ImagePtr& image, int x, int y) {
    return qImageOf(*image).pixelColor(x, y);
}

TEST(ImageOps, CropTakesWholePixelsInsideTheBitmap) {
    const auto source = filled(4, 4, 2, [](int x, int y) { return QColor(x * 60, y * 60, 0); });
    // The rectangle is in pixels although the image has scale 2: two pixels a side come out, which
    // is one point.
    const auto cropped = croppedImage(*source, {1, 2, 2, 2});
    ASSERT_NE(cropped, nullptr);
    EXPECT_EQ(qImageOf(*cropped).size(), QSize(2, 2));
    EXPECT_EQ(cropped->size, (Size{1, 1}));
    // Pixel (0, 0) of the result is source pixel (1, 2), painted as 1 * 60 and 2 * 60.
    EXPECT_EQ(at(cropped, 0, 0), QColor(60, 120, 0));
    EXPECT_EQ(at(cropped, 1, 1), QColor(120, 180, 0));
    // Only pixel (3, 3) of this rectangle lies inside the 4 x 4 bitmap, so the crop shrinks to it;
    // the next rectangle misses the bitmap entirely and gives null.
    EXPECT_EQ(qImageOf(*croppedImage(*source, {3, 3, 5, 5})).size(), QSize(1, 1));
    EXPECT_EQ(croppedImage(*source, {10, 10, 2, 2}), nullptr);
}

TEST(ImageOps, ScalingSamplesOrFiltersByQuality) {
    const auto source =
        filled(2, 1, 1, [](int x, int) { return x == 0 ? QColor(Qt::red) : QColor(Qt::blue); });
    const auto nearest = scaledImage(*source, {8, 1}, InterpolationQuality::None);
    const auto smooth = scaledImage(*source, {8, 1}, InterpolationQuality::High);
    ASSERT_NE(nearest, nullptr);
    EXPECT_EQ(nearest->size, (Size{8, 1}));
    // Two pixels spread over eight give four each, so without filtering the colour changes sharply
    // between pixels 3 and 4.
    EXPECT_EQ(at(nearest, 3, 0), QColor(Qt::red));
    EXPECT_EQ(at(nearest, 4, 0), QColor(Qt::blue));
    // Filtering blends across the middle.
    EXPECT_GT(at(smooth, 3, 0).blue(), 0);
    EXPECT_GT(at(smooth, 4, 0).red(), 0);
    EXPECT_EQ(scaledImage(*source, {0, 1}, InterpolationQuality::High), nullptr);
}

TEST(ImageOps, RoundCornersBordersAndClipsLeaveTransparencyOutside) {
    const auto red = solid(20, 20, Qt::red);
    // The arguments are the corner radius and then the border, so this rounds without an inset and
    // the call below insets without rounding.
    const auto rounded = roundedCornerImage(*red, 6, 0);
    EXPECT_EQ(at(rounded, 0, 0).alpha(), 0);
    EXPECT_EQ(at(rounded, 10, 0).alpha(), 255);
    EXPECT_EQ(at(rounded, 10, 10), QColor(Qt::red));

    // The border is cut out of the image: columns 0 and 1 turn clear and the size stays.
    // transparentBorderImage adds its border outside instead, so 20 pixels grow to 20 + 2 * 3 =
    // 26.
    const auto inset = roundedCornerImage(*red, 0, 2);
    EXPECT_EQ(at(inset, 1, 10).alpha(), 0);
    EXPECT_EQ(at(inset, 2, 10).alpha(), 255);

    const auto bordered = transparentBorderImage(*red, 3);
    EXPECT_EQ(qImageOf(*bordered).size(), QSize(26, 26));
    EXPECT_EQ(at(bordered, 2, 2).alpha(), 0);
    EXPECT_EQ(at(bordered, 3, 3), QColor(Qt::red));

    // The clip path is in points: a 10-point ellipse covers all 20 pixels at scale 2. Taken as
    // pixels it would end short of (10, 10), which must be red.
    const auto oval = clippedImage(*solid(20, 20, Qt::red, 2), Path::ellipse({0, 0, 10, 10}));
    EXPECT_EQ(at(oval, 1, 1).alpha(), 0);
    EXPECT_EQ(at(oval, 10, 10), QColor(Qt::red));
}

TEST(ImageOps, AReflectionIsUpsideDownAndFadesOut) {
    // Top half red, bottom half blue.
    const auto source =
        filled(10, 10, 1, [](int, int y) { return y < 5 ? QColor(Qt::red) : QColor(Qt::blue); });
    const auto reflection = reflectedImage(*source, 4, 0.5);
    ASSERT_NE(reflection, nullptr);
    EXPECT_EQ(qImageOf(*reflection).size(), QSize(10, 4));
    const QColor top = at(reflection, 5, 0);
    const QColor bottom = at(reflection, 5, 3);
    // The source's bottom edge, at about half alpha, fading towards none.
    EXPECT_EQ(top.red(), 0);
    EXPECT_GT(top.blue(), 0);
    // A row's alpha is taken at its middle: for the first of four rows that is 0.5 * 255 * (1 -
    // 0.125), about 112. The last row comes to about 16, under the limit of 20 below.
    EXPECT_NEAR(top.alpha(), 0.5 * 255 * (1 - 0.5 / 4), 4);
    EXPECT_LT(bottom.alpha(), 20);
    EXPECT_GT(top.alpha(), bottom.alpha());
}

TEST(ImageOps, MasksShowByGreyLevelOrAlpha) {
    const auto red = solid(4, 2, Qt::red);
    const auto grey =
        filled(2, 1, 1, [](int x, int) { return x == 0 ? QColor(Qt::white) : QColor(Qt::black); });
    // A mask without alpha works by its grey level, white showing and black hiding, so the alpha
    // of the source bitmap is dropped here.
    QImage greyPixels = qImageOf(*grey).convertToFormat(QImage::Format_Grayscale8);
    // The 2 x 1 mask is stretched over the 4 x 2 image, so its white pixel covers the left half
    // and its black one the right.
    const auto byGrey = maskedImage(*red, *imageFromQImage(greyPixels));
    EXPECT_EQ(at(byGrey, 0, 0), QColor(Qt::red));
    EXPECT_EQ(at(byGrey, 3, 1).alpha(), 0);

    // This mask is black as well as clear, and its single pixel covers the whole image.
    const auto byAlpha = maskedImage(*red, *solid(1, 1, QColor(0, 0, 0, 0)));
    EXPECT_EQ(at(byAlpha, 1, 1).alpha(), 0);
}

TEST(ImageOps, StretchableImagesKeepTheirCapsWhenDrawn) {
    // A 9-point image whose first column is black: with a one-point left cap
    // the black stays one point wide however wide the image is drawn.
    const auto source =
        filled(9, 4, 1, [](int x, int) { return x == 0 ? QColor(Qt::black) : QColor(Qt::white); });
    // The painter has to end before the bitmap it paints on is returned.
    auto draw = [](const Image& image) {
        QImage target(30, 4, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        QPainter painter(&target);
        drawImage(painter, image, QRectF(0, 0, 30, 4));
        painter.end();
        return target;
    };
    const QImage capped = draw(*Image::resizableImage(source, {0, 1, 0, 0}));
    EXPECT_EQ(capped.pixelColor(0, 2), QColor(Qt::black));
    EXPECT_EQ(capped.pixelColor(1, 2), QColor(Qt::white));
    EXPECT_EQ(capped.pixelColor(29, 2), QColor(Qt::white));
    const QImage stretched = draw(*source);
    // Without caps each source column is drawn 30 / 9, about 3.3 pixels wide, so the black reaches
    // pixel 2.
    EXPECT_EQ(stretched.pixelColor(2, 2), QColor(Qt::black));
}

TEST(ImageOps, GradientImagesRunTopToBottom) {
    const auto gradient = linearGradientImage({2, 10}, Color{1, 0, 0, 1}, Color{0, 0, 1, 1}, 2);
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(qImageOf(*gradient).size(), QSize(4, 20));
    EXPECT_GT(at(gradient, 0, 0).red(), 240);
    EXPECT_GT(at(gradient, 0, 19).blue(), 240);
}

// A PNG of the given size with nothing after its header: enough for a reader
// to learn the size.
pellam::Bytes pngHeader(std::uint32_t width, std::uint32_t height) {
    pellam::Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Chunk type and data are gathered apart from the signature because the checksum covers
    // exactly these bytes and not the length before them.
    pellam::Bytes chunk{'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {width, height}) {
        // PNG numbers are big-endian, so the highest byte goes first.
        for (int shift : {24, 16, 8, 0}) chunk.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    // Eight bits a channel, colour with alpha, and zero for the compression, filter and interlace
    // methods.
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
    const auto crc = crc32(0, chunk.data(), static_cast<uInt>(chunk.size()));
    // The length counts the data alone: 4 + 4 + 5 = 13 bytes, without the four of the type.
    for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<std::uint8_t>(13 >> shift));
    png.insert(png.end(), chunk.begin(), chunk.end());
    for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<std::uint8_t>(crc >> shift));
    return png;
}

TEST(SafeImage, OnlyDataThatDecodesToAPictureWithAreaMakesAnImage) {
    const auto good = pngRepresentation(*solid(3, 2, Qt::green));
    ASSERT_FALSE(good.empty());
    const auto image = zp_safeImageWithData(good);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size, (Size{3, 2}));
    const std::string text = "not a picture";
    // The truncated case keeps 20 bytes: 8 of signature, 8 of chunk length and type, and the
    // width, so it stops just before the height.
    for (const auto& [name, data] : std::vector<std::pair<std::string, pellam::Bytes>>{
             {"empty", {}},
             {"text", pellam::Bytes(text.begin(), text.end())},
             {"zero width", pngHeader(0, 5)},
             {"truncated", pellam::Bytes(good.begin(), good.begin() + 20)},
             // Claims 100,000 x 100,000 pixels: refused before any is allocated.
             {"absurd size", pngHeader(100000, 100000)}}) {
        EXPECT_EQ(zp_safeImageWithData(data), nullptr) << name;
    }
}

TEST(SafeImage, RatioResizeScalesBothSidesAndRefusesRatiosThatLeaveNothing) {
    const auto source = solid(10, 6, Qt::blue, 2);
    const auto half = zorvel_imageResizedWithRatio(source, 0.5);
    ASSERT_NE(half, nullptr);
    // The source is 5 x 3 points at scale 2. Half of that is 2.5 x 1.5 points, or 5 x 3 pixels,
    // and the scale is kept.
    EXPECT_EQ(half->size, (Size{2.5, 1.5}));
    EXPECT_EQ(qImageOf(*half).size(), QSize(5, 3));
    EXPECT_EQ(half->scale, 2);
    EXPECT_EQ(zorvel_imageResizedWithRatio(nullptr, 0.5), nullptr);
    // NaN compares false with everything, so a guard that only asks whether the ratio is at or
    // below zero would let it through.
    for (double ratio : {0.0, -1.0, std::nan("")}) {
        EXPECT_EQ(zorvel_imageResizedWithRatio(source, ratio), nullptr) << ratio;
    }
}

}  // namespace
