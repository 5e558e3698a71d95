// Which optional features are on, and which have shown their one-time cue.
// The masks persist in the signed-in account's record; the holder is loaded
// from there when the main UI starts and never writes the record itself:
// callers that change a mask write it back.
//
// Features are numbered 0 to 30; feature n is bit n of each mask. The holder
// belongs to the main thread (checked).
#pragma once

#include <cstdint>

namespace pellam::app {

enum ZPFeature : int {
    ZPFeatureFullScreenReading = 0,
    ZPFeatureAttachmentSlideShow = 1,
};

inline constexpr int kZPFeatureFlagHighestFeature = 30;

class ZPFeatureFlag {
  public:
    static ZPFeatureFlag& sharedInstance();

    ZPFeatureFlag() = default;

    bool featureEnabled(int feature) const;
    void enableFeature(int feature);
    void disableFeature(int feature);
    void toggleFeature(int feature);
    // Every bit of the mask, so features added later are on as well.
    void enableAllFeatures();
    void disableAllFeatures();

    bool featureCueShown(int feature) const;
    void markFeatureCueAsShown(int feature);

    std::uint64_t featureFlags() const;
    void setFeatureFlags(std::uint64_t mask);
    std::uint64_t featureFlagCueShown() const;
    void setFeatureFlagCueShown(std::uint64_t mask);

  private:
    std::uint64_t featureFlags_ = 0;
    std::uint64_t featureFlagCueShown_ = 0;
};

}  // namespace pellam::app
