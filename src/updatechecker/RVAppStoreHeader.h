// The header at the top of the update screen, like the head of a store's
// product page: the application's icon (fitted, rounded and mirrored below
// itself), its name in large bold text, the version in small bold text and
// a line with the release date and size, on a grey that darkens towards the
// top. Each text stays on one line and ends in an ellipsis when it does not
// fit between its left edge and the header's right margin.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

namespace pellam::updatechecker {

class RVAppStoreHeader : public ui::View {
  public:
    static ui::Color pageGrey() { return ui::Color::rgba8(200, 202, 204); }
    static ui::Color bandGrey() { return ui::Color::rgba8(140, 141, 142); }
    static ui::Color textGrey() { return ui::Color::rgba8(48, 48, 48); }
    static ui::Color shadowColor() { return ui::Color::white().withAlpha(0.6); }
    static constexpr ui::Size kShadowOffset{1, 1};
    static constexpr double kTextLeft = 73;
    // The texts end this far before the right edge (the icon's margin).
    static constexpr double kTextRightMargin = 8;
    static constexpr double kIconSide = 57;
    static constexpr double kReflectionHeight = 20;

    explicit RVAppStoreHeader(const ui::Rect& frame);
    std::string className() const override { return "RVAppStoreHeader"; }

    const std::string& headerLabel() const { return header_->text(); }
    void setHeaderLabel(const std::optional<std::string>& text);
    const std::string& middleHeaderLabel() const { return middle_->text(); }
    void setMiddleHeaderLabel(const std::optional<std::string>& text);
    const std::string& subHeaderLabel() const { return sub_->text(); }
    void setSubHeaderLabel(const std::optional<std::string>& text);

    // The icon as shown: fitted into 57 x 57 at the screen's scale with
    // corners of 10; a null image removes it and its reflection.
    const ui::ImagePtr& iconImage() const { return icon_->image(); }
    void setIconImage(const ui::ImagePtr& image);
    const ui::ImagePtr& reflectedImage() const { return reflection_->image(); }

    // The width each text has: the frame's width less the texts' left edge
    // and the right margin.
    double textWidth() const { return frame().size.width - kTextLeft - kTextRightMargin; }

    const ui::Label& headerLabelView() const { return *header_; }
    const ui::Label& middleHeaderLabelView() const { return *middle_; }
    const ui::Label& subHeaderLabelView() const { return *sub_; }
    const ui::ImageView& iconView() const { return *icon_; }
    const ui::ImageView& reflectionView() const { return *reflection_; }
    const ui::GradientLayer& backgroundGradient() const { return *gradient_; }

    void layoutSubviews() override;

  private:
    std::shared_ptr<ui::GradientLayer> gradient_;
    std::shared_ptr<ui::ImageView> icon_;
    std::shared_ptr<ui::ImageView> reflection_;
    std::shared_ptr<ui::Label> header_;
    std::shared_ptr<ui::Label> middle_;
    std::shared_ptr<ui::Label> sub_;
    ui::ImagePtr givenIcon_;
};

}  // namespace pellam::updatechecker
