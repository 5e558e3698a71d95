// The icon's effects on the update screen: fitted into its square, rounded,
// mirrored below itself, and the checker's images read in the resolution
// that suits the screen.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/ui/Device.h"
#include "platform/uigfx/QtImage.h"
#include "support/TempHome.h"
#include "updatechecker/TolvekImageAdditions.h"

namespace pellam::updatechecker {
namespace {

using Effects = TolvekImageAdditions;

// Feeds one-colour images through the icon helpers and checks the size, scale and alpha that come
// out. The inputs are given in pixels with a scale, and their size in points is the one divided by
// the other, so 114 pixels at scale 2 are 57 points. The screen's scale comes from scoped device
// settings, which must be alive while a helper that depends on it runs. The last test reads real
// files from a temporary home instead of images made in memory.
ui::ImagePtr solid(int w, int h, double scale, QColor color = Qt::red,
                   QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
    QImage pixels(w, h, format);
    pixels.fill(color);
    return ui::imageFromQImage(pixels, scale, "icon.png");
}

ui::DeviceSettings atScale(double scale) {
    ui::DeviceSettings settings;
    settings.scale = scale;
    return settings;
}

TEST(TolvekImageAdditions, FittingKeepsTheAspectRatioAndRoundsToTheNearestPoint) {
    ui::ScopedDeviceSettings device(atScale(2));
    struct Case {
        int w, h;
        double scale;
        bool honor;
        ui::Size points;
    };
    // 100 by 50 shrinks by 57/100 to 57 by 28.5, and the half rounds up to 29. With the scale
    // honoured on this 2x screen that makes 114 by 58 pixels. The 200 by 200 case ignores the
    // scale and gets 57 by 57 pixels.
    for (const Case& c : {Case{100, 50, 1, true, {57, 29}}, Case{50, 100, 1, true, {29, 57}},
                          Case{114, 114, 2, true, {57, 57}}, Case{200, 200, 1, false, {57, 57}},
                          Case{57, 57, 1, true, {57, 57}}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "@" << c.scale);
        const auto fitted = Effects::imageToFitSize(*solid(c.w, c.h, c.scale), {57, 57}, c.honor);
        ASSERT_NE(fitted, nullptr);
        EXPECT_EQ(fitted->size, c.points);
        // At the screen's scale when the scale counts, else at 1.
        const double scale = c.honor ? 2 : 1;
        EXPECT_EQ(fitted->scale, scale);
        EXPECT_EQ(ui::qImageOf(*fitted).size(),
                  QSize(static_cast<int>(c.points.width * scale), static_cast<int>(c.points.height * scale)));
    }
    // A target with no width gives null, not an empty image, so callers have to check the result.
    EXPECT_EQ(Effects::imageToFitSize(*solid(10, 10, 1), {0, 57}, true), nullptr);
}

TEST(TolvekImageAdditions, AReflectionIsAStripBelowTheIconThatFadesOut) {
    ui::ScopedDeviceSettings device(atScale(2));
    const auto icon = Effects::imageToFitSize(*solid(114, 114, 2), {57, 57}, true);
    // A strip of no height is null as well.
    EXPECT_EQ(Effects::reflectedImageWithHeight(*icon, 0, 0.5, 0), nullptr);
    // 20 points at scale 2 are 40 rows. The alpha runs from 0.5 in row 0, about 128 of 255, down
    // to 0 in row 39.
    const auto reflection = Effects::reflectedImageWithHeight(*icon, 20, 0.5, 0);
    ASSERT_NE(reflection, nullptr);
    EXPECT_EQ(reflection->size, (ui::Size{57, 20}));
    const QImage px = ui::qImageOf(*reflection);
    EXPECT_EQ(px.size(), QSize(114, 40));
    EXPECT_NEAR(px.pixelColor(50, 0).alpha(), 128, 1);
    EXPECT_EQ(px.pixelColor(50, 39).alpha(), 0);
    // A 1x image is redrawn at the screen's scale, its width cut to whole points.
    const auto narrow = Effects::reflectedImageWithHeight(*solid(57, 57, 1), 20, 0.5, 0);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow->scale, 2);
    EXPECT_EQ(ui::qImageOf(*narrow).size(), QSize(114, 40));
}

TEST(TolvekImageAdditions, CornersAreRoundedInsideTheBorder) {
    const auto image = solid(40, 40, 1);
    // A border of 3 clears pixels 0 to 2 and 37 to 39 on each side and leaves 3 to 36 opaque. With
    // radius 0 the inner corners stay square, so (3, 3) is solid.
    const auto square = Effects::roundedCornerImage(*image, 0, 3);
    const QImage sq = ui::qImageOf(*square);
    EXPECT_EQ(sq.pixelColor(2, 20).alpha(), 0);
    EXPECT_EQ(sq.pixelColor(3, 3).alpha(), 255);
    EXPECT_EQ(sq.pixelColor(36, 36).alpha(), 255);
    EXPECT_EQ(sq.pixelColor(37, 37).alpha(), 0);
    // The corner's circle has its centre at (10, 10). The middle of pixel (1, 1) is about 12 away
    // from it, beyond the radius of 10, so it is clear, while (20, 0) lies on the straight part of
    // the edge.
    const auto rounded = Effects::roundedCornerImage(*image, 10, 0);
    const QImage ro = ui::qImageOf(*rounded);
    EXPECT_EQ(ro.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(ro.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(ro.pixelColor(20, 0).alpha(), 255);
    EXPECT_EQ(ro.pixelColor(10, 10).alpha(), 255);
}

TEST(TolvekImageAdditions, AnOpaqueIconGetsAlphaAndKeepsItsPixels) {
    // RGB32 stores no alpha, which is what hasAlpha reports before the conversion. The converted
    // image must keep both its 114 pixels and its scale, or its 57 points would change.
    const auto opaque = solid(114, 114, 2, Qt::blue, QImage::Format_RGB32);
    EXPECT_FALSE(Effects::hasAlpha(*opaque));
    const auto withAlpha = Effects::imageWithAlpha(opaque);
    ASSERT_NE(withAlpha, nullptr);
    EXPECT_TRUE(Effects::hasAlpha(*withAlpha));
    EXPECT_EQ(ui::qImageOf(*withAlpha).size(), QSize(114, 114));
    EXPECT_EQ(withAlpha->size, (ui::Size{57, 57}));
}

TEST(TolvekImageAdditions, TheDoubleResolutionFileIsReadOnlyOnADoubleScreen) {
    pellam::test::TempHome home;
    const auto dir = home.path() / "Tolvek.bundle";
    // Saving an image does not create folders, so the bundle's folder has to be there first.
    std::filesystem::create_directories(dir);
    // A failed assertion leaves only this lambda: the test is marked as failed but runs on to the
    // checks below.
    auto write = [&](const std::string& name, int side) {
        QImage pixels(side, side, QImage::Format_ARGB32);
        pixels.fill(Qt::green);
        ASSERT_TRUE(pixels.save(QString::fromStdString((dir / name).string())));
    };
    write("gear.png", 20);
    write("gear@2x.png", 40);
    write("only.png", 20);
    struct Case {
        double screen;
        const char* name;
        double scale;
        int pixels;
    };
    // On a 2x screen the 40 pixel file is taken at scale 2; without such a file the plain one
    // serves at scale 1. A 3x screen also gets the plain file, as only a scale of exactly 2 picks
    // the larger one here. Each case comes out at 20 points, so the choice of file does not move
    // the layout.
    for (const Case& c : {Case{2, "gear.png", 2, 40}, Case{2, "only.png", 1, 20}, Case{1, "gear.png", 1, 20},
                          Case{3, "gear.png", 1, 20}}) {
        SCOPED_TRACE(testing::Message() << c.name << " on " << c.screen);
        ui::ScopedDeviceSettings device(atScale(c.screen));
        const auto image = Effects::imageWithContentsOfResolutionIndependentFile(dir / c.name);
        ASSERT_NE(image, nullptr);
        // The image keeps the name that was asked for, even when its pixels came from the @2x
        // file.
        EXPECT_EQ(image->name, c.name);
        EXPECT_EQ(image->scale, c.scale);
        EXPECT_EQ(image->size, (ui::Size{20, 20}));
        EXPECT_EQ(ui::qImageOf(*image).width(), c.pixels);
    }
    EXPECT_EQ(Effects::imageWithContentsOfResolutionIndependentFile(dir / "missing.png"), nullptr);
}

}  // namespace
}  // namespace pellam::updatechecker
