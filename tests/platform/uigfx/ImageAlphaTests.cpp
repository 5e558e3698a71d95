// Reflections with an exact fade from the top row to the bottom row, and
// adding an alpha channel to an opaque bitmap.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/uigfx/ImageOps.h"
#include "platform/uigfx/QtImage.h"

using namespace pellam::ui;

namespace {

ImagePtr rows(int w, int h, double scale, QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
    // Top half red, bottom half blue.
    QImage pixels(w, h, format);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            pixels.setPixelColor(x, y, y < h / 2 ? QColor(Qt::red) : QColor(Qt::blue));
    }
    return imageFromQImage(pixels, scale, "icon");
}

TEST(ImageAlpha, AReflectionFadesFromItsTopRowToItsBottomRow) {
    struct Case {
        double scale, height, top, bottom;
        QSize pixels;
    };
    for (const Case& c : {Case{1, 20, 0.5, 0, {57, 20}}, Case{2, 20, 0.5, 0, {114, 40}},
                          Case{1, 10, 1, 0.25, {57, 10}}, Case{2, 20.7, 0.5, 0, {114, 41}}}) {
        SCOPED_TRACE(c.scale);
        const auto reflection =
            reflectedImage(*rows(57 * static_cast<int>(c.scale), 57 * static_cast<int>(c.scale), c.scale),
                           c.height, c.top, c.bottom);
        ASSERT_NE(reflection, nullptr);
        const QImage px = qImageOf(*reflection);
        EXPECT_EQ(px.size(), c.pixels);
        EXPECT_EQ(reflection->scale, c.scale);
        // The source's bottom row (blue) comes first.
        const QColor top = px.pixelColor(3, 0);
        EXPECT_EQ(top.red(), 0);
        EXPECT_NEAR(top.alpha(), c.top * 255, 1);
        EXPECT_NEAR(px.pixelColor(3, px.height() - 1).alpha(), c.bottom * 255, 1);
        EXPECT_NEAR(px.pixelColor(3, px.height() / 2).alpha(), (c.top + c.bottom) / 2 * 255,
                    255.0 / px.height() + 1);
    }
}

TEST(ImageAlpha, AReflectionOfNoHeightIsNoImage) {
    EXPECT_EQ(reflectedImage(*rows(10, 10, 1), 0, 0.5, 0), nullptr);
    EXPECT_EQ(reflectedImage(*rows(10, 10, 2), 0.2, 0.5, 0), nullptr);
    // Taller than the image: only as many rows as it has.
    EXPECT_EQ(qImageOf(*reflectedImage(*rows(10, 10, 1), 30, 0.5, 0)).height(), 10);
}

TEST(ImageAlpha, AnOpaqueImageGetsAlphaAtItsOwnPixelSize) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const auto opaque = rows(114, 114, scale, QImage::Format_RGB32);
        EXPECT_FALSE(hasAlphaChannel(*opaque));
        const auto withAlpha = imageWithAlphaChannel(opaque);
        ASSERT_NE(withAlpha, nullptr);
        EXPECT_NE(withAlpha, opaque);
        EXPECT_TRUE(hasAlphaChannel(*withAlpha));
        EXPECT_EQ(qImageOf(*withAlpha).size(), QSize(114, 114));
        EXPECT_EQ(withAlpha->size, opaque->size);
        EXPECT_EQ(qImageOf(*withAlpha).pixelColor(5, 100), QColor(Qt::blue));
    }
    // One that has alpha comes back as it is.
    const auto translucent = rows(4, 4, 2);
    EXPECT_EQ(imageWithAlphaChannel(translucent), translucent);
    // An alpha-only bitmap has no colour: it does not count as having alpha.
    QImage alphaOnly(4, 4, QImage::Format_Alpha8);
    alphaOnly.fill(Qt::transparent);
    EXPECT_FALSE(hasAlphaChannel(*imageFromQImage(alphaOnly)));
    EXPECT_EQ(imageWithAlphaChannel(nullptr), nullptr);
}

}  // namespace
