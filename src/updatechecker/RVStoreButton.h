// The small rounded, gradient-filled button in the update screen's header
// that, like a store's buy button, offers to check, shows that a check runs,
// offers the update, shows the installation, or shows that nothing can be
// done. Its look and label come from a RVStoreButtonData value; a change of
// value can animate the button to its new width while the label fades out
// and back in. A tap goes to the delegate.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Layer.h"

namespace pellam::updatechecker {

class RVStoreButton;

struct RVStoreButtonData {
    std::string label;
    // The fill gradient's top and bottom.
    std::vector<ui::Color> colors;
    bool enabled = false;

    bool isEnabled() const { return enabled; }
    static std::shared_ptr<const RVStoreButtonData> dataWithLabel(std::string label,
                                                                  std::vector<ui::Color> colors,
                                                                  bool enabled);
};
using RVStoreButtonDataPtr = std::shared_ptr<const RVStoreButtonData>;

class RVStoreButtonDelegate {
  public:
    virtual ~RVStoreButtonDelegate() = default;
    virtual void storeButtonFired(RVStoreButton& button) = 0;
};

class RVStoreButton : public ui::Button {
  public:
    static constexpr double kMaxLabelWidth = 120;
    static constexpr double kLabelPadding = 24;
    static constexpr double kMinHeight = 25;
    static constexpr double kAnimationDuration = 0.25;
    static constexpr const char* kAnimationID = "storeButtonUpdate";

    static std::vector<ui::Color> appStoreGreenColor();
    static std::vector<ui::Color> appStoreBlueColor();
    static std::vector<ui::Color> appStoreGrayColor();
    static ui::Font titleFont() { return ui::Font::boldSystemFontOfSize(13); }

    // 40 x 25 at the origin; `padding` is kept from the superview's right
    // edge (twice its x) and top (its y).
    explicit RVStoreButton(ui::Point padding);
    explicit RVStoreButton(const ui::Rect& frame);
    std::string className() const override { return "RVStoreButton"; }

    const RVStoreButtonDataPtr& buttonData() const { return buttonData_; }
    // Refreshes the button even when the data is the same.
    void setButtonData(RVStoreButtonDataPtr data) { setButtonData(std::move(data), false); }
    void setButtonData(RVStoreButtonDataPtr data, bool animated);

    // Held weakly: the owner clears it before it goes.
    RVStoreButtonDelegate* buttonDelegate() const { return delegate_; }
    void setButtonDelegate(RVStoreButtonDelegate* delegate) { delegate_ = delegate; }

    ui::Point customPadding() const { return padding_; }
    void setCustomPadding(ui::Point padding) { padding_ = padding; }

    // Sizes the button to its label, then places it at the superview's
    // top right, inside the padding.
    void alignToSuperview();

    // The label's width in the title font (at most 120 pt, cut in the
    // middle) plus 24, and its height, at least 25.
    ui::Size sizeThatFits(ui::Size size) const override;
    void layoutSubviews() override;

    // The rims and the fill, back to front.
    const std::vector<std::shared_ptr<ui::GradientLayer>>& gradientLayers() const { return layers_; }
    ui::GradientLayer& fillLayer() const { return *layers_.back(); }

  private:
    void buttonPressed();
    void updateButtonAnimated(bool animated);
    void fitLayersToWidth(double width, bool animated);

    RVStoreButtonDataPtr buttonData_;
    RVStoreButtonDelegate* delegate_ = nullptr;
    ui::Point padding_;
    std::vector<std::shared_ptr<ui::GradientLayer>> layers_;
    // Counts the updates: a fade's end puts the label back only for the
    // update that started it.
    std::uint64_t update_ = 0;
};

}  // namespace pellam::updatechecker
