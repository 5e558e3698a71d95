/*
 * Builds the header's gradient, icon, reflection and three text lines once in the constructor,
 * then only repositions or refills them. Layout depends on the width alone for the texts, while
 * the icon and its reflection keep frames set by the constructor or by the last icon that was
 * given. The text setters pass straight through to the labels; the icon setter does the image work
 * and remembers its input so that repeated refreshes stay cheap.
 */
#include "updatechecker/RVAppStoreHeader.h"

#include "platform/ui/Transaction.h"
#include "updatechecker/TolvekImageAdditions.h"

namespace pellam::updatechecker {

namespace {

// The background is cleared so that the gradient behind the text shows through.
std::shared_ptr<ui::Label> makeLabel(const ui::Font& font, const ui::Color& color, bool shadow) {
    auto label = std::make_shared<ui::Label>();
    label->setFont(font);
    label->setTextColor(color);
    label->setBackgroundColor(std::nullopt);
    label->setNumberOfLines(1);
    label->setLineBreakMode(ui::LineBreakMode::TruncatingTail);
    if (shadow) {
        label->setShadowColor(RVAppStoreHeader::shadowColor());
        label->setShadowOffset(RVAppStoreHeader::kShadowOffset);
    } else {
        label->setShadowColor(std::nullopt);
    }
    return label;
}

}  // namespace

RVAppStoreHeader::RVAppStoreHeader(const ui::Rect& frame) : ui::View(frame) {
    setAutoresizingMask(ui::FlexibleWidth);
    setBackgroundColor(pageGrey());
    // Band grey at the top to page grey 20 pt above the bottom; the page
    // grey of the view shows below that.
    gradient_ = std::make_shared<ui::GradientLayer>();
    gradient_->setColors({bandGrey(), pageGrey()});
    gradient_->setLocations({0, 1});
    // Index 0 puts the gradient behind the layers of the subviews added below.
    layer().insertSublayerAtIndex(gradient_, 0);

    icon_ = std::make_shared<ui::ImageView>();
    icon_->setFrame({8, 8, kIconSide, kIconSide});
    reflection_ = std::make_shared<ui::ImageView>();
    reflection_->setFrame({8, 8 + kIconSide, kIconSide, kReflectionHeight});
    header_ = makeLabel(ui::Font::boldSystemFontOfSize(20), ui::Color::black(), true);
    middle_ = makeLabel(ui::Font::boldSystemFontOfSize(12), textGrey(), true);
    sub_ = makeLabel(ui::Font::systemFontOfSize(12), textGrey(), false);
    for (const ui::ViewPtr& view : {ui::ViewPtr(icon_), ui::ViewPtr(reflection_), ui::ViewPtr(header_),
                                    ui::ViewPtr(middle_), ui::ViewPtr(sub_)})
        addSubview(view);
    // Comes last because it dereferences the gradient and all three labels.
    layoutSubviews();
}

// The gradient is a bare layer, whose frame changes would animate by default; disabling actions
// makes it follow a resize at once. Widths and heights are clamped at zero for very small frames.
// At a width of 320 each text gets 320 - 73 - 8 = 239.
void RVAppStoreHeader::layoutSubviews() {
    const ui::Size size = bounds().size;
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    gradient_->setFrame({0, 0, size.width, std::max(0.0, size.height - 20)});
    ui::Transaction::commit();
    const double w = std::max(0.0, textWidth());
    header_->setFrame({kTextLeft, 8, w, 20});
    middle_->setFrame({kTextLeft, 33, w, 20});
    sub_->setFrame({kTextLeft, 53, w, 16});
}

// A missing text becomes an empty one, so the getter cannot tell the two apart.
void RVAppStoreHeader::setHeaderLabel(const std::optional<std::string>& text) {
    header_->setText(text.value_or(""));
}

void RVAppStoreHeader::setMiddleHeaderLabel(const std::optional<std::string>& text) {
    middle_->setText(text.value_or(""));
}

void RVAppStoreHeader::setSubHeaderLabel(const std::optional<std::string>& text) {
    sub_->setText(text.value_or(""));
}

void RVAppStoreHeader::setIconImage(const ui::ImagePtr& image) {
    // Compares pointers with the image as it was given, not with the fitted result on show. An
    // image changed in place is therefore not drawn again. Null passes this test and clears both
    // views.
    if (image && image == givenIcon_) return;
    givenIcon_ = image;
    if (!image) {
        icon_->setImage(nullptr);
        reflection_->setImage(nullptr);
        return;
    }
    // The order matters: rounding works on the fitted size, and the reflection is made from the
    // rounded image so that its corners match.
    auto fitted = TolvekImageAdditions::imageToFitSize(*image, {kIconSide, kIconSide}, true);
    if (fitted) fitted = TolvekImageAdditions::roundedCornerImage(*fitted, 10, 0);
    icon_->setImage(fitted);
    reflection_->setImage(fitted ? TolvekImageAdditions::reflectedImageWithHeight(
                                       *fitted, static_cast<unsigned>(kReflectionHeight), 0.5, 0.0)
                                 : nullptr);
    // The icon is drawn at its own size from the top-left corner.
    if (fitted) {
        icon_->setFrame({8, 8, fitted->size.width, fitted->size.height});
        // The reflection starts where the fitted icon ends: an icon fitted to 57 x 40 puts it at y
        // = 48 instead of 65.
        reflection_->setFrame({8, 8 + fitted->size.height, fitted->size.width, kReflectionHeight});
    }
}

}  // namespace pellam::updatechecker
