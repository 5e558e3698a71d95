// The feature masks: one bit a feature, all on, toggles, cues, and numbers
// that name no feature.
#include <gtest/gtest.h>

#include "app/Common/ZPFeatureFlag.h"

namespace pellam::app {
namespace {

// Checks the feature mask and the cue mask of a flag holder, both as raw 64-bit numbers and as
// answers for one feature at a time. Most cases load a mask, make one change and read the result
// back both ways. The two views can differ: the raw mask keeps bits that belong to no feature,
// while a question about a number outside the range is answered with false.
TEST(ZPFeatureFlag, AFreshHolderHasEveryFeatureAndCueOff) {
    ZPFeatureFlag flags;
    // The highest feature is itself a valid number, so the loop includes it.
    for (int f = 0; f <= kZPFeatureFlagHighestFeature; ++f) {
        EXPECT_FALSE(flags.featureEnabled(f)) << f;
        EXPECT_FALSE(flags.featureCueShown(f)) << f;
    }
    EXPECT_EQ(flags.featureFlags(), 0u);
    EXPECT_EQ(flags.featureFlagCueShown(), 0u);
}

TEST(ZPFeatureFlag, EachOperationChangesOnlyItsFeaturesBit) {
    struct Case {
        const char* what;
        std::uint64_t before;
        std::function<void(ZPFeatureFlag&)> change;
        std::uint64_t after;
    };
    const Case cases[] = {
        {"enable feature 0", 0, [](ZPFeatureFlag& f) { f.enableFeature(ZPFeatureFullScreenReading); }, 0b1},
        {"enable feature 30", 0b1, [](ZPFeatureFlag& f) { f.enableFeature(30); }, (1ull << 30) | 0b1},
        {"enable an enabled feature", 0b10, [](ZPFeatureFlag& f) { f.enableFeature(1); }, 0b10},
        {"disable feature 1 of three", 0b111, [](ZPFeatureFlag& f) { f.disableFeature(1); }, 0b101},
        {"toggle on", 0b100, [](ZPFeatureFlag& f) { f.toggleFeature(0); }, 0b101},
        {"toggle off", 0b101, [](ZPFeatureFlag& f) { f.toggleFeature(2); }, 0b001},
        {"toggle twice restores", 0b1001,
         [](ZPFeatureFlag& f) {
             // Bit 3 starts set and bit 5 clear, so both directions are covered: 0b1001 becomes
             // 0b0001 and returns, then becomes 0b101001 and returns.
             f.toggleFeature(3);
             f.toggleFeature(3);
             f.toggleFeature(5);
             f.toggleFeature(5);
         },
         0b1001},
        {"enable all sets every bit of the mask", 0, [](ZPFeatureFlag& f) { f.enableAllFeatures(); },
         ~std::uint64_t{0}},
        {"disable all clears the mask", ~std::uint64_t{0}, [](ZPFeatureFlag& f) { f.disableAllFeatures(); },
         0},
        // Numbers outside 0 to 30 name no feature and touch no bit.
        {"enable 31", 0, [](ZPFeatureFlag& f) { f.enableFeature(31); }, 0},
        {"enable 64", 0, [](ZPFeatureFlag& f) { f.enableFeature(64); }, 0},
        {"enable -1", 0, [](ZPFeatureFlag& f) { f.enableFeature(-1); }, 0},
        {"toggle 63", 0b1, [](ZPFeatureFlag& f) { f.toggleFeature(63); }, 0b1},
        {"disable 40 of all", ~std::uint64_t{0}, [](ZPFeatureFlag& f) { f.disableFeature(40); },
         ~std::uint64_t{0}},
    };
    for (const auto& c : cases) {
        ZPFeatureFlag flags;
        flags.setFeatureFlags(c.before);
        // Two cue bits are set beforehand, so an operation that wrongly cleared the cue mask would
        // show as well as one that set bits in it.
        flags.setFeatureFlagCueShown(0b11);
        c.change(flags);
        EXPECT_EQ(flags.featureFlags(), c.after) << c.what;
        EXPECT_EQ(flags.featureFlagCueShown(), 0b11u) << c.what << ": the cues stay";
        // Each feature must agree with its bit in the expected mask: for 0b101, features 0 and 2
        // are on and the rest off.
        for (int f = 0; f <= kZPFeatureFlagHighestFeature; ++f)
            EXPECT_EQ(flags.featureEnabled(f), ((c.after >> f) & 1u) != 0) << c.what << ", feature " << f;
    }
}

TEST(ZPFeatureFlag, AllOnThenOneOff) {
    ZPFeatureFlag flags;
    flags.enableAllFeatures();
    flags.disableFeature(ZPFeatureAttachmentSlideShow);
    for (int f = 0; f <= kZPFeatureFlagHighestFeature; ++f)
        EXPECT_EQ(flags.featureEnabled(f), f != ZPFeatureAttachmentSlideShow) << f;
    // Enabling everything sets bit 31 of the mask as well, so this false must come from the range
    // of feature numbers, not from the bit.
    EXPECT_FALSE(flags.featureEnabled(31));
    EXPECT_FALSE(flags.featureEnabled(-1));
}

TEST(ZPFeatureFlag, CuesAreTheirOwnMaskAndMarkingKeepsTheFeatures) {
    ZPFeatureFlag flags;
    flags.setFeatureFlags(0b10);
    flags.markFeatureCueAsShown(ZPFeatureFullScreenReading);
    // Marked twice on purpose: marking sets the bit, and a toggle would have cleared it again.
    flags.markFeatureCueAsShown(ZPFeatureFullScreenReading);
    // If 31 were accepted, the mask below would be 0x80000001 instead of 1.
    flags.markFeatureCueAsShown(31);
    EXPECT_EQ(flags.featureFlagCueShown(), 0b1u);
    EXPECT_TRUE(flags.featureCueShown(ZPFeatureFullScreenReading));
    EXPECT_FALSE(flags.featureCueShown(ZPFeatureAttachmentSlideShow));
    EXPECT_EQ(flags.featureFlags(), 0b10u);
    EXPECT_FALSE(flags.featureEnabled(ZPFeatureFullScreenReading));

    // Masks loaded from an account come back whole.
    flags.setFeatureFlagCueShown(0xF0F0F0F0F0F0F0F0ull);
    // Bits above 30 survive too, so the setter does not trim the mask to the known features.
    EXPECT_EQ(flags.featureFlagCueShown(), 0xF0F0F0F0F0F0F0F0ull);
    // The lowest byte is 0xF0, with bits 4 to 7 set and 0 to 3 clear, so 4 and 3 sit on either
    // side of the edge.
    EXPECT_TRUE(flags.featureCueShown(4));
    EXPECT_FALSE(flags.featureCueShown(3));
}

}  // namespace
}  // namespace pellam::app
