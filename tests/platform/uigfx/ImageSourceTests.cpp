/*
 * Checks how an image name becomes an image: which file variant is chosen for a device, what a
 * failed look-up returns and when the pixels are read. The fixture writes small PNGs into a
 * temporary bundle, and their differing sides show which file was picked. Other tests run the same
 * look-up over the images of the main bundle. One test applies device settings, which are shared
 * by the whole process, and puts the earlier ones back at its end. The last passes bytes directly
 * to the source with a limit on the decoded size.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <zlib.h>
#include <QBuffer>
#include <QColor>
#include <QImage>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Device.h"
#include "platform/uigfx/QtImage.h"
#include "support/TempHome.h"

using namespace pellam::ui;

namespace {

// A bundle whose images folder holds small PNGs of known sizes.
class ImageSourceTest : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directories(home.path() / "images"); }
    // The side is in pixels, and writing a name again replaces the file. A failed assertion here
    // leaves only this helper, not the test that called it.
    void png(const std::string& file, int side) {
        QImage pixels(side, side, QImage::Format_ARGB32);
        pixels.fill(Qt::red);
        ASSERT_TRUE(pixels.save(QString::fromStdString((home.path() / "images" / file).string())));
    }
    // Builds a new source for each look-up, so the traits given here decide and not the current
    // device.
    ImagePtr named(const std::string& name, ImageTraits traits) {
        return BundleImageSource(bundle, traits).imageNamed(name);
    }
    pellam::test::TempHome home;
    // Declared after the temporary home because it is initialised from that folder's path, and
    // members are built in the order they are declared.
    pellam::Bundle bundle{home.path()};
};

TEST_F(ImageSourceTest, PicksTheVariantForTheDeviceAndKeepsTheName) {
    png("btn.png", 10);
    png("btn@2x.png", 20);
    png("btn~ipad.png", 30);
    png("Default.png", 8);
    png("Default-568h@2x.png", 16);
    struct Case {
        std::string name;
        ImageTraits traits;
        Size size;
        double scale;
    };
    // The traits are tablet, tall phone and scale. At scale 2 the 20-pixel @2x file gives 10
    // points. The tablet file has no @2x partner, so its 30 pixels stay 30 points at scale 1.
    // Default on a tall phone uses the 568h file, 16 pixels or 8 points; on another phone only the
    // plain file is left, at scale 1.
    for (const auto& c :
         {Case{"btn", {false, false, 2}, {10, 10}, 2}, Case{"btn", {false, false, 1}, {10, 10}, 1},
          Case{"btn", {true, false, 2}, {30, 30}, 1}, Case{"Default", {false, true, 2}, {8, 8}, 2},
          Case{"Default", {false, false, 2}, {8, 8}, 1}}) {
        const auto image = named(c.name, c.traits);
        ASSERT_NE(image, nullptr) << c.name;
        EXPECT_EQ(image->name, c.name);
        EXPECT_EQ(image->size, c.size)
            << c.name << " tablet " << c.traits.tablet << " tall " << c.traits.tallPhone;
        EXPECT_EQ(image->scale, c.scale) << c.name;
        EXPECT_FALSE(qImageOf(*image).isNull());
    }
}

TEST_F(ImageSourceTest, MissingNamesAndPathsGiveAPlaceholderWithTheName) {
    png("btn.png", 10);
    {
        // This file really exists, one level above the images folder, so the name with two dots
        // would reach it if look-ups could leave that folder. The inner block closes the stream
        // first.
        std::ofstream outside(home.path() / "secret.png");
        outside << "x";
    }
    for (const std::string name : {"nothing-here", "../secret", "/etc/passwd"}) {
        const auto image = named(name, {});
        // A failed look-up is not null: callers get an image that carries the name, has no size
        // and holds no pixels.
        ASSERT_NE(image, nullptr) << name;
        EXPECT_EQ(image->name, name);
        EXPECT_EQ(image->size, Size{}) << name;
        EXPECT_TRUE(qImageOf(*image).isNull()) << name;
    }
}

// The pixels are read when first asked for, not at the look-up, and come at
// the size the file's header gave the image: a file that changed in between
// in size draws nothing rather than at a size the layout did not expect.
TEST_F(ImageSourceTest, PixelsAreReadWhenFirstAskedForAtTheSizeTheHeaderGave) {
    const struct {
        const char* what;
        int side;
        bool drawn;
    } cases[] = {{"the same size, other pixels", 10, true}, {"another size", 20, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written afresh in each round, since the round before left its replacement under this
        // name.
        png("btn.png", 10);
        const auto image = named("btn", {false, false, 1});
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size, (Size{10, 10}));
        QImage other(c.side, c.side, QImage::Format_ARGB32);
        other.fill(Qt::blue);
        // The file is replaced between the look-up and the first request for pixels, so blue
        // pixels prove that nothing was decoded earlier.
        ASSERT_TRUE(other.save(QString::fromStdString((home.path() / "images" / "btn.png").string())));
        const QImage pixels = qImageOf(*image);
        EXPECT_EQ(!pixels.isNull(), c.drawn);
        if (c.drawn) {
            EXPECT_EQ(pixels.pixelColor(5, 5), QColor(Qt::blue));
        }
    }
}

// Every image we ship: the size looked up from its header is the size of
// its pixels, at both scales.
TEST(ShippedImages, HeaderSizesAreThePixelsSizes) {
    // One known image is looked up only to find the folder that holds them all.
    const auto folder = pellam::Bundle::main().imagePath("Default.svg")->parent_path();
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto file = entry.path().filename().string();
        // Files with a scale or device suffix are variants reached through the plain name, not
        // names to look up themselves.
        if (file.find('@') != std::string::npos || file.find('~') != std::string::npos) continue;
        const std::string name = entry.path().stem().string();
        for (double scale : {1.0, 2.0}) {
            const BundleImageSource source(pellam::Bundle::main(), ImageTraits{false, false, scale});
            const auto image = source.imageNamed(name);
            ASSERT_NE(image, nullptr) << file;
            const QImage pixels = qImageOf(*image);
            ASSERT_FALSE(pixels.isNull()) << file << " at " << scale;
            // Size is in points, so multiplying by the image's own scale must give the decoded
            // width exactly. That scale can differ from the one asked for when only a plain file
            // exists.
            EXPECT_EQ(pixels.width(), image->size.width * image->scale) << file << " at " << scale;
            EXPECT_EQ(pixels.height(), image->size.height * image->scale) << file << " at " << scale;
        }
        ++checked;
    }
    // Keeps the test from passing because the folder was nearly empty and the loop had little to
    // check.
    EXPECT_GT(checked, 100);
}

TEST(ShippedImages, OurDrawingsLoadAtTheScreensScale) {
    const BundleImageSource source(pellam::Bundle::main(), ImageTraits{false, false, 2});
    for (const std::string name : {"icn-backarrow", "icn-cancel", "generic-button-bg-right",
                                   "icn-messageview-btn-tile", "sdbr-icn-inbox"}) {
        const auto image = source.imageNamed(name);
        ASSERT_NE(image, nullptr);
        EXPECT_FALSE(qImageOf(*image).isNull()) << name;
        EXPECT_EQ(image->scale, 2) << name;
        EXPECT_EQ(qImageOf(*image).width(), image->size.width * 2) << name;
    }
    EXPECT_EQ(source.imageNamed("generic-button-bg-right")->size, (Size{9, 44}));
    const BundleImageSource tablet(pellam::Bundle::main(), ImageTraits{true, false, 2});
    EXPECT_EQ(tablet.imageNamed("envelope-icon")->size, (Size{64, 48}));
    // The same name that gives the tablet a picture gives the phone the placeholder with no size.
    EXPECT_EQ(source.imageNamed("envelope-icon")->size, Size{});
}

TEST_F(ImageSourceTest, WithoutTraitsItFollowsTheDeviceAsItChanges) {
    png("btn.png", 10);
    png("btn@2x.png", 20);
    png("btn~ipad.png", 30);
    png("Default.png", 8);
    png("Default-568h@2x.png", 16);
    const auto before = DeviceSettings::current();
    // Built once without traits and kept through all the changes below: each look-up has to
    // consult the device settings of that moment.
    const BundleImageSource source(bundle);
    // Default settings describe a tall phone at scale 2, as the sizes expected below show.
    DeviceSettings phone;
    phone.apply();
    EXPECT_EQ(source.imageNamed("btn")->size, (Size{10, 10}));
    EXPECT_EQ(source.imageNamed("btn")->scale, 2);
    // The tall phone's screen is the phone's default.
    EXPECT_EQ(source.imageNamed("Default")->size, (Size{8, 8}));
    EXPECT_EQ(source.imageNamed("Default")->scale, 2);
    DeviceSettings pad;
    pad.idiom = UserInterfaceIdiom::Pad;
    pad.apply();
    EXPECT_EQ(source.imageNamed("btn")->size, (Size{30, 30}));
    DeviceSettings small;
    small.scale = 1;
    // With this shorter screen and scale 1 the 568h file no longer applies, so Default comes from
    // the plain file.
    small.screenSize = Size{320, 480};
    small.apply();
    EXPECT_EQ(source.imageNamed("btn")->scale, 1);
    EXPECT_EQ(source.imageNamed("Default")->scale, 1);
    // Later tests in this process would otherwise run with the small phone's settings.
    before.apply();
}

// Data from outside: a picture decodes within the cap; one whose header
// announces more pixels than the cap allows is refused before a pixel is
// decoded (a few hundred bytes can announce gigabytes); what is no picture
// gives nothing.
TEST_F(ImageSourceTest, DataFromOutsideDecodesOnlyWithinItsPixelCap) {
    auto pngBytes = [](int side) {
        QImage pixels(side, side, QImage::Format_ARGB32);
        pixels.fill(Qt::blue);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        pixels.save(&buffer, "PNG");
        return pellam::Bytes(bytes.begin(), bytes.end());
    };
    // The same small file claiming 30000 x 30000 pixels, its header's
    // checksum made right so that only the size gives it away.
    pellam::Bytes bomb = pngBytes(2);
    auto put32 = [&bomb](std::size_t at, std::uint32_t v) {
        // Writes the number highest byte first, as PNG stores it: the shifts are 24, 16, 8 and 0.
        for (int i = 0; i < 4; ++i) bomb[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    // The width sits at byte 16 and the height at 20, after 8 bytes of signature, 4 of length and
    // 4 of chunk type.
    put32(16, 30000);
    put32(20, 30000);
    // Has to follow both size changes, as it covers them: 17 bytes from offset 12 are the type and
    // its 13 bytes of data, and the checksum is stored right after, at 12 + 17 = 29.
    put32(29, static_cast<std::uint32_t>(crc32(0, bomb.data() + 12, 17)));
    const pellam::Bytes text{'<', 'h', 't', 'm', 'l', '>'};
    const BundleImageSource source(bundle);
    struct Case {
        const char* what;
        pellam::Bytes data;
        std::size_t cap;
        bool decodes;
    };
    // The cap counts bytes at four a pixel: 16 x 16 needs 1024 and just fits, 17 x 17 needs 1156
    // and does not. The forged header asks for 3.6 billion against 64 MiB.
    for (const Case& c : {Case{"small", pngBytes(16), 16 * 16 * 4, true},
                          Case{"over the cap", pngBytes(17), 16 * 16 * 4, false},
                          Case{"a header over the cap", bomb, 64u * 1024 * 1024, false},
                          Case{"text", text, 64u * 1024 * 1024, false}, Case{"nothing", {}, 1024, false}}) {
        const ImagePtr image = source.imageWithData(c.data, c.cap);
        EXPECT_EQ(image != nullptr, c.decodes) << c.what;
        if (image) {
            EXPECT_EQ(image->size, (Size{16, 16}));
        }
    }
    // The model's own source decodes nothing.
    ImageSource::setCurrent(nullptr);
    // Four pixels a side need only 64 bytes, far below this cap, so the null comes from the source
    // itself and not from the limit.
    EXPECT_EQ(ImageSource::current().imageWithData(pngBytes(4), 1024), nullptr);
}

}  // namespace
