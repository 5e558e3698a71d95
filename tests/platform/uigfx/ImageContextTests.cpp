/*
 * Checks drawing into an off-screen bitmap and taking the result as an image. Each test paints
 * through the context's painter in points, asks the context for its image and reads single pixels
 * back from that. The second test also feeds a grey bitmap to maskedImage, so it covers the
 * context and the mask operation together.
 */
#include <gtest/gtest.h>

#include <QColor>

#include "platform/uigfx/ImageContext.h"
#include "platform/uigfx/ImageOps.h"
#include "platform/uigfx/QtImage.h"

using namespace pellam::ui;

namespace {

TEST(ImageContext, DrawsInPointsAtItsScale) {
    ImageContext context({10, 5}, false, 2);
    context.painter().fillRect(QRectF(0, 0, 5, 5), Qt::red);
    const auto image = context.image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size, (Size{10, 5}));
    EXPECT_EQ(image->scale, 2);
    const QImage pixels = qImageOf(*image);
    EXPECT_EQ(pixels.size(), QSize(20, 10));
    // Five points at scale 2 fill pixels 0 to 9, so pixel 9 is the last red one and pixel 10 is
    // still clear.
    EXPECT_EQ(pixels.pixelColor(9, 9), QColor(Qt::red));
    EXPECT_EQ(pixels.pixelColor(10, 0).alpha(), 0);

    // Scale 0 is the screen's; an opaque context has no alpha and starts black.
    ImageContext opaque({4, 4}, true, 0, 3);
    const QImage solid = qImageOf(*opaque.image());
    // Scale 0 gives way to the last argument, 3: 4 points become 12 pixels.
    EXPECT_EQ(solid.size(), QSize(12, 12));
    EXPECT_FALSE(solid.hasAlphaChannel());
    EXPECT_EQ(solid.pixelColor(0, 0), QColor(Qt::black));

    // A side of zero gives no image rather than an empty one.
    EXPECT_EQ(ImageContext({0, 4}, false, 2).image(), nullptr);
}

TEST(ImageContext, AGreyBitmapMakesAMaskAndHalfAlphaBlendsHalfWay) {
    // Black everywhere, white inside a one-pixel border: what shows.
    ImageContext mask(6, 6, ImageContext::Layout::Grey);
    mask.painter().fillRect(QRectF(1, 1, 4, 4), Qt::white);
    const auto border = mask.image();
    EXPECT_FALSE(qImageOf(*border).hasAlphaChannel());

    ImageContext picture({6, 6}, false, 1);
    picture.painter().fillRect(QRectF(0, 0, 6, 6), Qt::blue);
    const auto masked = maskedImage(*picture.image(), *border);
    EXPECT_EQ(qImageOf(*masked).pixelColor(0, 3).alpha(), 0);
    EXPECT_EQ(qImageOf(*masked).pixelColor(3, 3), QColor(Qt::blue));

    ImageContext blend(2, 1, ImageContext::Layout::NoAlpha);
    blend.painter().fillRect(QRectF(0, 0, 2, 1), Qt::white);
    blend.painter().setOpacity(0.5);
    blend.painter().fillRect(QRectF(0, 0, 1, 1), Qt::black);
    const QImage blended = qImageOf(*blend.image());
    // Black at half opacity over white leaves 255 * 0.5 = 127.5, hence the tolerance of one.
    EXPECT_NEAR(blended.pixelColor(0, 0).red(), 128, 1);
    EXPECT_EQ(blended.pixelColor(1, 0), QColor(Qt::white));
}

}  // namespace
