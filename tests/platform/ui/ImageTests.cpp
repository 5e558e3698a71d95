/*
 * Checks how an image name turns into a list of file variants to try, and how Image objects are
 * derived, looked up and used as pattern colours. The variant lists are a parameterised test, one
 * row for each kind of device or name. The other tests build Image values by hand, mostly without
 * a bitmap, because they compare names, sizes and cap insets and not pixels. Named lookup goes
 * through a source installed for the whole process, so the test that installs one also removes it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Image.h"
#include "platform/ui/TestDriver.h"

using namespace pellam::ui;

namespace {

struct VariantCase {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores and needs each name to be unique.
    const char* name;
    std::string image;
    ImageTraits traits;
    std::vector<ImageVariant> expected;
};

class ImageVariants : public ::testing::TestWithParam<VariantCase> {};

TEST_P(ImageVariants, ComeInThePlatformsOrder) {
    const auto& c = GetParam();
    // Vectors compare element by element, so a right set of variants in the wrong order fails too.
    EXPECT_EQ(imageVariantCandidates(c.image, c.traits), c.expected);
}

// The values are, in order, whether it is a tablet, whether the screen is tall, and the screen's
// scale.
const ImageTraits kPhone{false, false, 2};
const ImageTraits kTallPhone{false, true, 2};
const ImageTraits kTablet{true, false, 2};
const ImageTraits kOldPhone{false, false, 1};

// Variants for the device come before general ones, -568h before plain within each group, and the
// screen's own scale before the other. A device suffix already in the name leaves out the general
// group, and an explicit @2x leaves out scale 1.
INSTANTIATE_TEST_SUITE_P(
    Image, ImageVariants,
    ::testing::Values(
        VariantCase{
            "Phone",
            "icn-cancel",
            kPhone,
            {{"icn-cancel@2x~iphone", 2}, {"icn-cancel~iphone", 1}, {"icn-cancel@2x", 2}, {"icn-cancel", 1}}},
        VariantCase{
            "ScaleOneTriesOneXFirst",
            "icn-cancel",
            kOldPhone,
            {{"icn-cancel~iphone", 1}, {"icn-cancel@2x~iphone", 2}, {"icn-cancel", 1}, {"icn-cancel@2x", 2}}},
        VariantCase{"TabletTriesBothSpellings",
                    "envelope-icon",
                    kTablet,
                    {{"envelope-icon@2x~ipad", 2},
                     {"envelope-icon~ipad", 1},
                     {"envelope-icon@2x~iPad", 2},
                     {"envelope-icon~iPad", 1},
                     {"envelope-icon@2x", 2},
                     {"envelope-icon", 1}}},
        VariantCase{"TallPhoneTries568hFirst",
                    "Default",
                    kTallPhone,
                    {{"Default-568h@2x~iphone", 2},
                     {"Default-568h~iphone", 1},
                     {"Default@2x~iphone", 2},
                     {"Default~iphone", 1},
                     {"Default-568h@2x", 2},
                     {"Default-568h", 1},
                     {"Default@2x", 2},
                     {"Default", 1}}},
        VariantCase{"ANamedDeviceSuffixIsKeptEvenOnAPhone",
                    "generic-split-view-seperator~iPad",
                    kPhone,
                    {{"generic-split-view-seperator@2x~iPad", 2}, {"generic-split-view-seperator~iPad", 1}}},
        VariantCase{"AnExtensionStaysLast",
                    "bg-toolbar.png",
                    kPhone,
                    {{"bg-toolbar@2x~iphone.png", 2},
                     {"bg-toolbar~iphone.png", 1},
                     {"bg-toolbar@2x.png", 2},
                     {"bg-toolbar.png", 1}}},
        VariantCase{"AnExplicitTwoXIsTheOnlyScale",
                    "Default-568h@2x",
                    kTallPhone,
                    {{"Default-568h@2x~iphone", 2}, {"Default-568h@2x", 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Image, StretchableImagesKeepNameAndPixelsAndGetTheirCaps) {
    const auto bitmap = std::make_shared<ImageBitmap>();
    const auto source = std::make_shared<Image>(Image{"generic-button-bg-right", {9, 44}, 2, {}, bitmap});
    const auto resizable = Image::resizableImage(source, {0, 1, 0, 0});
    EXPECT_EQ(resizable->name, "generic-button-bg-right");
    // Compares pointers: the new image shares the source's bitmap and does not copy it.
    EXPECT_EQ(resizable->bitmap, bitmap);
    EXPECT_EQ(resizable->capInsets, (EdgeInsets{0, 1, 0, 0}));
    // The caps go on a new Image, so others holding the source see no change.
    EXPECT_EQ(source->capInsets, EdgeInsets{});
    // The older form: one stretching point after each cap.
    EXPECT_EQ(Image::stretchableImage(source, 4, 20)->capInsets, (EdgeInsets{20, 4, 23, 4}));
    // Caps of zero mean no insets at all, not the 43 and 8 that the same sum would give.
    EXPECT_EQ(Image::stretchableImage(source, 0, 0)->capInsets, EdgeInsets{});
    EXPECT_EQ(Image::resizableImage(nullptr, {}), nullptr);
}

TEST(Image, NamesComeFromTheInstalledSourceAndMissingOnesKeepTheirName) {
    EXPECT_EQ(Image::imageNamed(""), nullptr);
    // Expects no source to be installed yet; one left behind by an earlier test would change the
    // size checked below.
    const auto placeholder = Image::imageNamed("sdbr-icn-star");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->name, "sdbr-icn-star");
    EXPECT_EQ(placeholder->size, Size{});

    struct Fixed : ImageSource {
        ImagePtr imageNamed(const std::string& name) const override {
            return std::make_shared<Image>(Image{name, {24, 24}, 2, {}, nullptr});
        }
    };
    ImageSource::setCurrent(std::make_shared<Fixed>());
    // The same name gave an empty size a moment ago, so the earlier placeholder must not be
    // remembered once a source is there.
    EXPECT_EQ(Image::imageNamed("sdbr-icn-star")->size, (Size{24, 24}));
    // Takes the source out again for later tests in this process, and shows that its image is not
    // kept either.
    ImageSource::setCurrent(nullptr);
    EXPECT_EQ(Image::imageNamed("sdbr-icn-star")->size, Size{});
}

TEST(Image, PatternColoursKeepTheirImageThroughDumpsAndAnimations) {
    const auto tile = std::make_shared<Image>(Image{"swipe-bg", {4, 4}, 2, {}, nullptr});
    const Color pattern = Color::colorWithPatternImage(tile);
    EXPECT_EQ(pattern.description(), "pattern:swipe-bg");
    // Changing the alpha gives a new colour that still points to the same tile.
    EXPECT_EQ(pattern.withAlpha(0.5).patternImage, tile);
    EXPECT_EQ(Color::white().description(), "#ffffffff");
    // Nothing to blend: half-way is already the pattern.
    EXPECT_EQ(std::get<Color>(interpolate(Color::white(), pattern, 0.5)), pattern);
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    view->setBackgroundColor(pattern);
    EXPECT_EQ(TestDriver::dump(*view)["background"], "pattern:swipe-bg");
}

}  // namespace
