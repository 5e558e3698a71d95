/*
 * Shows a short text in a pill that resizes and moves itself to fit. The text, the padding and the
 * left start are set separately, in whatever order, and all lead to the same layout step, which
 * reads the stored values together. A change of padding or start while the badge is hidden is only
 * stored; the next non-empty text picks it up.
 */
#include "ZorvelSidebar/ZSBadgeView.h"

#include <algorithm>

#include "ZorvelSidebar/ZorvelSidebar.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::sidebar {

ZSBadgeView::ZSBadgeView(const ui::Rect& frame) : ui::View(frame) {
    const ui::Rect inside{0, 0, frame.size.width, frame.size.height};
    badgeBackground_ = std::make_shared<ui::ImageView>(inside);
    badgeBackground_->setAutoresizingMask(ui::FlexibleWidth);
    badgeTitle_ = std::make_shared<ui::Label>(inside);
    badgeTitle_->setAutoresizingMask(ui::FlexibleWidth);
    badgeTitle_->setBackgroundColor(ui::Color::clear());
    badgeTitle_->setTextAlignment(ui::TextAlignment::Center);
    badgeTitle_->setTextColor(ui::Color::white());
    // The label's own family, at the badge's size.
    badgeTitle_->setFont(ui::Font{badgeTitle_->font().name, kTitleFontSize});
    addSubview(badgeBackground_);
    addSubview(badgeTitle_);
    setHidden(true);
}

void ZSBadgeView::setBadgeTitle(const std::optional<std::string>& text) {
    badgeTitle_->setText(text.value_or(std::string{}));
    layoutForTitle();
}

void ZSBadgeView::setBadgePadding(std::int32_t padding) {
    badgePadding_ = padding;
    // A reused row may get its padding after its text; the badge must not
    // stay where the last row's padding put it.
    if (!isHidden()) layoutForTitle();
}

void ZSBadgeView::setLeftAlignedMinX(double x) {
    // Converting a negative double to unsigned is undefined, so the sign is tested first. 57.8
    // becomes 57, and -3 becomes 0.
    leftAlignedMinX_ = x > 0 ? static_cast<std::uint32_t>(x) : 0;
    if (!isHidden()) layoutForTitle();
}

void ZSBadgeView::layoutForTitle() {
    const std::string& text = badgeTitle_->text();
    if (text.empty()) {
        setHidden(true);
        return;
    }
    setHidden(false);
    const ui::Rect old = frame();
    const ui::Size textSize = ui::TextMeasurer::current().sizeOfText(
        text, badgeTitle_->font(), ui::Size{kMeasureWidth, badgeTitle_->frame().size.height});
    // A text 24 points wide gives a badge of 34; one of 7 would give 17 and is raised to 20.
    const double width = std::max(textSize.width + kTextMargin, kMinimumWidth);
    double x = old.origin.x;
    switch (ZorvelSidebar::sharedManager().badgeAlignStyle()) {
        case 0:
            // The start is widened to double before the sum, so a negative padding subtracts
            // instead of wrapping in unsigned arithmetic.
            x = static_cast<double>(leftAlignedMinX_) + badgePadding_;
            break;
        case 1: {
            const double containerWidth = superview() ? superview()->bounds().size.width : 0;
            // In a container 320 wide, padding 8 and width 34 give x = 278, so the right edge
            // stays put as the text grows. Without a superview the container counts as 0 wide and
            // x normally comes out negative.
            x = containerWidth - badgePadding_ - width;
            break;
        }
        default:
            // Other styles keep the x the badge already had; only its width changes.
            break;
    }
    setFrame({x, old.origin.y, width, old.size.height});
}

}  // namespace pellam::sidebar
