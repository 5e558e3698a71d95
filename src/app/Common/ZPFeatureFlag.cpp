/*
 * Keeps two separate 64-bit masks, one for features that are on and one for cues already shown,
 * and reaches single bits through one helper that turns a feature number into its bit. A number
 * out of range becomes an empty mask, so queries answer false and changes leave the mask alone.
 */
#include "app/Common/ZPFeatureFlag.h"

#include "platform/ui/MainThread.h"

namespace pellam::app {

namespace {

// A number outside 0 to 30 names no feature: it must not shift past the
// mask's width (undefined) nor touch a bit another feature may take later.
std::uint64_t bitFor(int feature) {
    if (feature < 0 || feature > kZPFeatureFlagHighestFeature) return 0;
    // The one is 64 bits wide before the shift: feature 1 gives 2, feature 30 gives 1073741824.
    return std::uint64_t{1} << feature;
}

}  // namespace

ZPFeatureFlag& ZPFeatureFlag::sharedInstance() {
    static ZPFeatureFlag holder;
    return holder;
}

bool ZPFeatureFlag::featureEnabled(int feature) const {
    PELLAM_UI_CHECK_MAIN("ZPFeatureFlag::featureEnabled");
    const auto bit = bitFor(feature);
    return bit != 0 && (featureFlags_ & bit) != 0;
}

void ZPFeatureFlag::enableFeature(int feature) {
    PELLAM_UI_CHECK_MAIN("ZPFeatureFlag::enableFeature");
    featureFlags_ |= bitFor(feature);
}

void ZPFeatureFlag::disableFeature(int feature) {
    PELLAM_UI_CHECK_MAIN("ZPFeatureFlag::disableFeature");
    // For a number out of range the complement of 0 is all ones, so nothing is cleared.
    featureFlags_ &= ~bitFor(feature);
}

void ZPFeatureFlag::toggleFeature(int feature) {
    PELLAM_UI_CHECK_MAIN("ZPFeatureFlag::toggleFeature");
    featureFlags_ ^= bitFor(feature);
}

void ZPFeatureFlag::enableAllFeatures() {
    PELLAM_UI_CHECK_MAIN("ZPFeatureFlag::enableAllFeatures");
    // Bits 31 to 63 are set too, though featureEnabled still answers false for those numbers.
    featureFlags_ = ~std::uint64_t{0};
}

void ZPFeatureFlag::disableAllFeatures() {
    PELLAM_UI_CHECK_MAIN("ZPFeatureFlag::disableAllFeatures");
    featureFlags_ = 0;
}

bool ZPFeatureFlag::featureCueShown(int feature) const {
    PELLAM_UI_CHECK_MAIN("ZPFeatureFlag::featureCueShown");
    const auto bit = bitFor(feature);
    return bit != 0 && (featureFlagCueShown_ & bit) != 0;
}

void ZPFeatureFlag::markFeatureCueAsShown(int feature) {
    PELLAM_UI_CHECK_MAIN("ZPFeatureFlag::markFeatureCueAsShown");
    featureFlagCueShown_ |= bitFor(feature);
}

std::uint64_t ZPFeatureFlag::featureFlags() const {
    PELLAM_UI_CHECK_MAIN("ZPFeatureFlag::featureFlags");
    return featureFlags_;
}

void ZPFeatureFlag::setFeatureFlags(std::uint64_t mask) {
    PELLAM_UI_CHECK_MAIN("ZPFeatureFlag::setFeatureFlags");
    // Taken whole: bits above the highest feature are kept and come back from featureFlags.
    featureFlags_ = mask;
}

std::uint64_t ZPFeatureFlag::featureFlagCueShown() const {
    PELLAM_UI_CHECK_MAIN("ZPFeatureFlag::featureFlagCueShown");
    return featureFlagCueShown_;
}

void ZPFeatureFlag::setFeatureFlagCueShown(std::uint64_t mask) {
    PELLAM_UI_CHECK_MAIN("ZPFeatureFlag::setFeatureFlagCueShown");
    featureFlagCueShown_ = mask;
}

}  // namespace pellam::app
