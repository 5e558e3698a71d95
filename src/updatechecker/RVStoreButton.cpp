/*
 * Draws the button as three stacked gradient layers under its title and drives its whole look from
 * one data value. Setting the data runs a single update that changes title, colours and enabled
 * state, resizes the layers, then resizes the button and moves it to its superview's top right.
 * The size is computed from the data's label, not from the title on show, so the title can be
 * blank during a fade without shrinking the button. The layers' widths are set before the button's
 * own frame, which lets a layout pass leave a running animation alone.
 */
#include "updatechecker/RVStoreButton.h"

#include <algorithm>

#include "platform/ui/TextMeasurer.h"
#include "platform/ui/Transaction.h"

namespace pellam::updatechecker {

namespace {

// Each rim and the fill sit this far inside the button on every side.
constexpr double kInsets[] = {0, 0.5, 0.75};

}  // namespace

// The value is const once made, so a different look needs a new value handed to the button.
std::shared_ptr<const RVStoreButtonData> RVStoreButtonData::dataWithLabel(std::string label,
                                                                          std::vector<ui::Color> colors,
                                                                          bool enabled) {
    return std::make_shared<const RVStoreButtonData>(
        RVStoreButtonData{std::move(label), std::move(colors), enabled});
}

std::vector<ui::Color> RVStoreButton::appStoreGreenColor() {
    return {{0.482, 0.674, 0.406, 1}, {0.299, 0.606, 0.163, 1}};
}

std::vector<ui::Color> RVStoreButton::appStoreBlueColor() {
    return {{0.306, 0.38, 0.547, 1}, {0.129, 0.22, 0.452, 1}};
}

std::vector<ui::Color> RVStoreButton::appStoreGrayColor() {
    return {ui::Color::rgba8(187, 189, 191), ui::Color::rgba8(210, 210, 210)};
}

// The padding is only stored here; the button stays at the origin until something aligns it, such
// as the first data set.
RVStoreButton::RVStoreButton(ui::Point padding) : RVStoreButton(ui::Rect{0, 0, 40, 25}) {
    padding_ = padding;
}

RVStoreButton::RVStoreButton(const ui::Rect& frame) : ui::Button(frame) {
    const double w = frame.size.width;
    const double h = frame.size.height;
    struct Look {
        std::vector<ui::Color> colors;
        double cornerRadius;
    };
    // Back to front, in the same order as the insets: two rims, then the fill. The fill has no
    // colours until data arrives, and it must stay last because fillLayer() returns the last
    // layer.
    const Look looks[] = {{{ui::Color::gray(0.4), ui::Color::white()}, 2.5},
                          {{ui::Color::gray(1.0 / 3), ui::Color::gray(2.0 / 3)}, 2.6},
                          {{}, 2.5}};
    for (std::size_t i = 0; i < std::size(looks); ++i) {
        auto layer = std::make_shared<ui::GradientLayer>();
        const double inset = kInsets[i];
        // For a 40 x 25 button the fill, inset by 0.75, becomes 38.5 x 23.5.
        layer->setFrame({inset, inset, w - 2 * inset, h - 2 * inset});
        layer->setCornerRadius(looks[i].cornerRadius);
        layer->setColors(looks[i].colors);
        if (i == 2) layer->setLocations({0, 1});
        this->layer().insertSublayerAtIndex(layer, i);
        layers_.push_back(std::move(layer));
    }
    titleLabel().setFont(titleFont());
    titleLabel().setLineBreakMode(ui::LineBreakMode::TruncatingMiddle);
    // The gradients were inserted at the bottom of the same layer tree; the title has to stay
    // above them to be readable.
    bringSubviewToFront(&titleLabel());
    addTarget(this, "buttonPressed:", ui::ControlEventTouchUpInside,
              [this](ui::Control&) { buttonPressed(); });
    // A touch that leaves the button before it lifts does nothing.
    addTarget(this, "touchedUpOutside:", ui::ControlEventTouchUpOutside, [](ui::Control&) {});
}

void RVStoreButton::buttonPressed() {
    // Without a delegate a tap is dropped.
    if (delegate_) delegate_->storeButtonFired(*this);
}

void RVStoreButton::setButtonData(RVStoreButtonDataPtr data, bool animated) {
    if (data != buttonData_) buttonData_ = std::move(data);
    updateButtonAnimated(animated);
}

// The proposed size is ignored. A label measuring 50 wide gives 50 + 24 = 74, one measuring 200
// gives 120 + 24 = 144, and an empty or missing label gives 24 x 25.
ui::Size RVStoreButton::sizeThatFits(ui::Size) const {
    const std::string label = buttonData_ ? buttonData_->label : std::string();
    if (label.empty()) return {kLabelPadding, kMinHeight};
    // A label too long for 120 pt is cut in the middle to fill them.
    const ui::Size text = ui::TextMeasurer::current().sizeOfText(label, titleFont(), {0, frame().size.height},
                                                                 ui::LineBreakMode::TruncatingMiddle, 1);
    const double width = std::min(text.width, kMaxLabelWidth);
    return {width + kLabelPadding, std::max(text.height, kMinHeight)};
}

void RVStoreButton::alignToSuperview() {
    // Must come first, since the x position below is worked out from the new width. In a parent
    // 320 wide, a button of 74 with a padding x of 8 lands at 320 - 74 - 16 = 230. Without a
    // superview only the size changes.
    sizeToFit();
    if (const ui::View* parent = superview()) {
        ui::Rect f = frame();
        f.origin.x = parent->bounds().size.width - f.size.width - 2 * padding_.x;
        f.origin.y = padding_.y;
        setFrame(f);
    }
}

// Changes widths only; origins and heights are left to layoutSubviews(). A width of 74 gives
// layers of 74, 73 and 72.5.
void RVStoreButton::fitLayersToWidth(double width, bool animated) {
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        ui::Transaction::begin();
        if (animated) {
            ui::Transaction::setAnimationDuration(kAnimationDuration);
            ui::Transaction::setAnimationTimingFunction(ui::TimingFunction::easeInEaseOut());
        } else {
            ui::Transaction::setDisableActions(true);
        }
        ui::Rect f = layers_[i]->frame();
        f.size.width = width - 2 * kInsets[i];
        layers_[i]->setFrame(f);
        ui::Transaction::commit();
    }
}

void RVStoreButton::layoutSubviews() {
    ui::Button::layoutSubviews();
    // The rims and the fill follow the button's size (an animated change
    // has set their width already and is left to run).
    const ui::Size size = bounds().size;
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        const double inset = kInsets[i];
        const ui::Rect wanted{inset, inset, size.width - 2 * inset, size.height - 2 * inset};
        // The match is exact, so the width formula here has to stay the same as in
        // fitLayersToWidth(). If they differed, this pass would overwrite the animated frames with
        // actions disabled and the layers would jump.
        if (layers_[i]->frame() == wanted) continue;
        ui::Transaction::begin();
        ui::Transaction::setDisableActions(true);
        layers_[i]->setFrame(wanted);
        ui::Transaction::commit();
    }
}

void RVStoreButton::updateButtonAnimated(bool animated) {
    // Every update takes a new number, animated or not. If update 5 is still fading when update 6
    // arrives, the end of 5 finds 6 here and leaves the title alone.
    const std::uint64_t update = ++update_;
    const std::string label = buttonData_ ? buttonData_->label : std::string();
    if (animated) {
        setTitle(std::string(), ui::ControlStateNormal);
        ui::View::beginAnimations(kAnimationID);
        // A change made in mid-animation carries on from what is on screen instead of jumping to
        // the earlier end state first.
        ui::View::setAnimationBeginsFromCurrentState(true);
        ui::View::setAnimationDuration(kAnimationDuration);
        // The label comes back when the fade ends, also when something cut
        // it short (a blank button helps nobody), unless a newer update has
        // taken over the button.
        std::weak_ptr<ui::View> weak = shared_from_this();
        ui::View::setAnimationDidStop([weak, update, label](const std::string&, bool, void*) {
            const auto self = std::static_pointer_cast<RVStoreButton>(weak.lock());
            if (self && self->update_ == update) self->setTitle(label, ui::ControlStateNormal);
        });
    } else {
        setTitle(label, ui::ControlStateNormal);
    }

    // Null data counts as disabled with an empty label, and the fill keeps its previous colours.
    const bool enabled = buttonData_ && buttonData_->isEnabled();
    setEnabled(enabled);
    if (buttonData_) fillLayer().setColors(buttonData_->colors);
    if (enabled) {
        setTitleShadowColor(ui::Color::gray(0.2), ui::ControlStateNormal);
        titleLabel().setShadowOffset({0, -0.6});
        setTitleColor(ui::Color::white(), ui::ControlStateNormal);
    } else {
        titleLabel().setShadowOffset({0, 0});
        setTitleColor(ui::Color::rgba8(148, 150, 151), ui::ControlStateNormal);
    }

    // Runs before alignToSuperview() so that the layers already have their target width when the
    // new frame triggers layout.
    fitLayersToWidth(sizeThatFits({}).width, animated);
    // Starts from the current insets so that the left one is kept.
    ui::EdgeInsets insets = titleEdgeInsets();
    insets.top = 2;
    insets.bottom = 0;
    insets.right = 0;
    setTitleEdgeInsets(insets);
    alignToSuperview();
    // Closes the block opened by beginAnimations() above; both depend on the same flag, and the
    // frame change in between has to stay inside it to be animated.
    if (animated) ui::View::commitAnimations();
}

}  // namespace pellam::updatechecker
