/*
 * Builds a header strip whose height, background skin and label all follow from one thing: whether
 * a title was given. The constructor puts its parts in through the same two replace methods that
 * hosts call later, so there is one path for adding and removing a part. Both methods check for
 * the main thread and accept null, which leaves that part out.
 */
#include "ZorvelSidebar/ZorvelSidebarSectionHeaderView.h"

#include "platform/ui/MainThread.h"

namespace pellam::sidebar {

ui::Color ZorvelSidebarSectionHeaderView::titleColor() {
    return ui::Color{0.8, 0.8078, 0.8157, 1};
}

ZorvelSidebarSectionHeaderView::ZorvelSidebarSectionHeaderView(std::optional<std::string> title)
    : ui::View(ui::Rect{0, 0, kWidth, title ? kHeightWithTitle : kHeightWithoutTitle}) {
    setAutoresizingMask(ui::FlexibleWidth);
    auto background = std::make_shared<ZSImageSkin>();
    background->setFrame(frame());
    background->setAutoresizingMask(ui::FlexibleWidth);
    background->setContentMode(ui::ContentMode::ScaleToFill);
    background->setSkinName(title ? kSidebarSectionHeader : kSidebarSectionHeaderThin);
    replaceBackgroundImageView(std::move(background));
    if (title) {
        auto label = std::make_shared<ui::Label>(kLabelFrame);
        label->setFont(ui::Font{"Helvetica", kFontSize});
        label->setMinimumFontSize(kFontSize);
        label->setAdjustsFontSizeToFitWidth(false);
        label->setTextColor(titleColor());
        label->setBackgroundColor(ui::Color::clear());
        // The string is moved out of the optional here, so nothing after this may read the title.
        label->setText(std::move(*title));
        replaceLabel(std::move(label));
    }
}

void ZorvelSidebarSectionHeaderView::replaceBackgroundImageView(ui::ViewPtr view) {
    PELLAM_UI_CHECK_MAIN("section header background");
    if (backgroundImageView_) backgroundImageView_->removeFromSuperview();
    backgroundImageView_ = std::move(view);
    // Behind the label, whichever came first.
    if (backgroundImageView_) insertSubviewAtIndex(backgroundImageView_, 0);
}

void ZorvelSidebarSectionHeaderView::replaceLabel(std::shared_ptr<ui::Label> label) {
    PELLAM_UI_CHECK_MAIN("section header label");
    // The old label leaves the view tree before label_ lets go of it; otherwise it would stay on
    // the strip beside the new one.
    if (label_) label_->removeFromSuperview();
    label_ = std::move(label);
    if (label_) addSubview(label_);
}

}  // namespace pellam::sidebar
