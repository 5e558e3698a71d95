// The small overlay the screens show while they work, or to say that there
// is no network: a rounded box with a spinner and a line of text, centred
// in the view it covers and staying centred when that view resizes.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace pellam::app {

inline constexpr const char* kNoNetworkOverlayMessageKey = "kNoNetworkOverlayMessage";

class ActivityIndicatorOverlay {
  public:
    virtual ~ActivityIndicatorOverlay() = default;
    virtual void showOverlayWithText(const std::string& text, ui::View& parent) = 0;
    virtual void showOverlayWithStyle(ui::ActivityIndicatorStyle style, ui::View& parent) = 0;
    virtual void showActivityIndicatorOverylayWithNoNetworkTextInParentView(ui::View& parent) = 0;
    virtual void hideActivityIndicatorOverlay() = 0;
};

class ZPActivityIndicatorOverlay : public ui::View, public ActivityIndicatorOverlay {
  public:
    // The box's size, and how long the no-network text stays before it fades.
    static constexpr ui::Size kOverlaySize{160, 100};
    static constexpr double kCornerRadius = 8;
    static constexpr double kOverlayAlpha = 0.8;
    static constexpr double kNoNetworkFadeDelay = 1.0;
    static constexpr double kNoNetworkFadeDuration = 1.0;

    // Views are shared: the overlay is made through this.
    static std::shared_ptr<ZPActivityIndicatorOverlay> create();

    std::string className() const override { return "ZPActivityIndicatorOverlay"; }

    ui::Label& updatingLabel() const { return *updatingLabel_; }
    ui::ActivityIndicatorView& activityIndicator() const { return *activityIndicator_; }

    // Alpha 0.8, the text in the label and the spinner, centred in the parent.
    void showOverlayWithText(const std::string& text, ui::View& parent) override;
    // The spinner alone in that style, black, on a clear background, fully
    // shown.
    void showOverlayWithStyle(ui::ActivityIndicatorStyle style, ui::View& parent) override;
    // On the main queue: the no-network text without the spinner, which
    // fades out after a second and then leaves its parent.
    void showActivityIndicatorOverylayWithNoNetworkTextInParentView(ui::View& parent) override;
    // The same with any text: a short word that something is done.
    void showFadingOverlayWithText(const std::string& text, ui::View& parent);
    void hideActivityIndicatorOverlay() override;

    ZPActivityIndicatorOverlay();

  private:
    void centreAndAdd(ui::View& parent);

    std::shared_ptr<ui::Label> updatingLabel_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    // Counts the showings (main thread).
    unsigned showing_ = 0;
};

}  // namespace pellam::app
