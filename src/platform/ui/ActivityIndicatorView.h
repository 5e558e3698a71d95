// The spinner: a style that fixes its size and default colour, a colour,
// and animating on or off. Stopped, it hides unless told not to. While it
// animates its layer turns under the key "spin", so the renderer shows it
// turning and the frame pass keeps frames coming.
#pragma once

#include <optional>

#include "platform/ui/View.h"

namespace pellam::ui {

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
  public:
    static constexpr const char* kSpinAnimationKey = "spin";
    // One turn takes this long.
    static constexpr double kTurnDuration = 1.0;

    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);

    ActivityIndicatorStyle style() const { return style_; }
    // Keeps the centre and takes the style's size.
    void setStyle(ActivityIndicatorStyle style);
    // The style's colour until one is set.
    Color color() const;
    void setColor(std::optional<Color> color);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }

    static Size sizeForStyle(ActivityIndicatorStyle style);
    Size sizeThatFits(Size size) const override;
    void dumpProperties(nlohmann::json& entry) const override;

  private:
    ActivityIndicatorStyle style_;
    std::optional<Color> color_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
};

}  // namespace pellam::ui
