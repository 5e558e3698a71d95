/*
 * Keeps a spinner's rotation and its visibility in step. Starting shows the view and gives its
 * layer an endless turn; stopping removes that turn by the same key and hides the view if asked
 * to. The animating flag guards both, so a repeated start or stop changes nothing.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <numbers>

namespace pellam::ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View(Rect{{0, 0}, sizeForStyle(style)}), style_(style) {
    // A spinner that is not spinning is not shown, from the start.
    setHidden(true);
    setUserInteractionEnabled(false);
}

Size ActivityIndicatorView::sizeForStyle(ActivityIndicatorStyle style) {
    return style == ActivityIndicatorStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle style) {
    style_ = style;
    // Bounds rather than frame, so the view resizes about its centre: going from 20 to 37 points
    // moves each edge out by 8.5.
    setBounds({bounds().origin, sizeForStyle(style)});
    markDirty(DirtyContent);
}

Color ActivityIndicatorView::color() const {
    if (color_) return *color_;
    return style_ == ActivityIndicatorStyle::Gray ? Color::gray(0.5) : Color::white();
}

void ActivityIndicatorView::setColor(std::optional<Color> color) {
    color_ = color;
    markDirty(DirtyContent);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // A turning spinner stays as it is; its next stop reads the new setting.
    if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    LayerAnimation spin;
    spin.keyPath = "transform.rotation";
    spin.fromValue = 0.0;
    // A whole turn at linear speed ends where it began, so the repeats join without a jump.
    spin.toValue = 2 * std::numbers::pi;
    spin.duration = kTurnDuration;
    spin.timing = TimingFunction::linear();
    spin.repeatCount = LayerAnimation::kRepeatForever;
    layer().addAnimation(spin, kSpinAnimationKey);
}

void ActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    layer().removeAnimationForKey(kSpinAnimationKey);
    if (hidesWhenStopped_) setHidden(true);
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
    return sizeForStyle(style_);
}

void ActivityIndicatorView::dumpProperties(nlohmann::json& entry) const {
    // Indexed by the enum's value, so the order must match ActivityIndicatorStyle.
    static const char* styles[] = {"whiteLarge", "white", "gray"};
    entry["style"] = styles[static_cast<int>(style_)];
    entry["color"] = color().hex();
    entry["animating"] = animating_;
}

}  // namespace pellam::ui
