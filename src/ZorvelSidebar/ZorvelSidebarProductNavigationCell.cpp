#include "ZorvelSidebar/ZorvelSidebarProductNavigationCell.h"

#include "ZorvelSidebar/ZSImageAsset.h"
#include "ZorvelSidebar/ZorvelSidebar.h"

namespace pellam::sidebar {

namespace {

// The layout resource's row: background and marker fill it, the icon sits
// at the left, the title after it.
constexpr ui::Rect kRowFrame{0, 0, 320, 44};
constexpr ui::Rect kIconFrame{15, 7, 30, 30};
constexpr ui::Rect kTitleFrame{55, 11, 180, 22};

}  // namespace

ZorvelSidebarProductNavigationCell::ZorvelSidebarProductNavigationCell()
    : ZorvelSidebarCell(std::string(kProductNavigationCellIdentifier)) {
    backgroundImage_ = std::make_shared<ZSImageSkin>();
    backgroundImage_->setFrame(kRowFrame);
    backgroundImage_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    selectedView_ = std::make_shared<ZSImageSkin>();
    selectedView_->setFrame(kRowFrame);
    selectedView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    icon_ = std::make_shared<ui::ImageView>(kIconFrame);
    icon_->setContentMode(ui::ContentMode::Center);
    rowName_ = std::make_shared<ui::Label>(kTitleFrame);
    rowName_->setFont(ui::Font::boldSystemFontOfSize(14));
    rowName_->setTextColor(ui::Color::white());
    rowName_->setBackgroundColor(ui::Color::clear());
    // Behind the accessories the base cell already put in the row.
    std::size_t index = 0;
    for (const ui::ViewPtr& view : {ui::ViewPtr(backgroundImage_), ui::ViewPtr(selectedView_),
                                    ui::ViewPtr(icon_), ui::ViewPtr(rowName_)}) {
        contentView().insertSubviewAtIndex(view, index++);
    }
}

std::shared_ptr<ZorvelSidebarProductNavigationCell>
ZorvelSidebarProductNavigationCell::loadFromLayoutResource() {
    auto cell = std::make_shared<ZorvelSidebarProductNavigationCell>();
    cell->awakeFromNib();
    return cell;
}

void ZorvelSidebarProductNavigationCell::awakeFromNib() {
    ZorvelSidebarCell::awakeFromNib();
    backgroundImage_->setSkinName(kSidebarRowKey);
    backgroundImage_->setHighlightedSkinName(kSidebarRowHighlightedKey);
    icon_->setImage(ZSImageAsset::sharedManager().imageWithKey(kSidebarProductNavigationIconPlaceholderKey));
    if (ui::ImagePtr badge = ZSImageAsset::sharedManager().imageWithKey(kSidebarToolsBadgingKey)) {
        badgeView().badgeBackground().setImage(ui::Image::resizableImage(badge, kBadgeCapInsets));
    }
    if (auto skin = ZSSelectedRowSkinName(ZorvelSidebar::sharedManager().rowSelectedEffect())) {
        selectedView_->setSkinName(*skin);
    }
    selectedView_->setHidden(true);
}

void ZorvelSidebarProductNavigationCell::setHostPlacesTitle(bool places) {
    if (hostPlacesTitle_ == places) return;
    hostPlacesTitle_ = places;
    setNeedsLayout();
}

void ZorvelSidebarProductNavigationCell::setSelected(bool selected, bool animated) {
    ZorvelSidebarCell::setSelected(selected, animated);
    backgroundImage_->setHighlighted(selected);
}

void ZorvelSidebarProductNavigationCell::setHighlighted(bool highlighted, bool animated) {
    ZorvelSidebarCell::setHighlighted(highlighted, animated);
    backgroundImage_->setHighlighted(highlighted);
}

void ZorvelSidebarProductNavigationCell::layoutSubviews() {
    ZorvelSidebarCell::layoutSubviews();
    // The host that answers where the title goes has had the drawer put it
    // there; moving it here would undo that on every pass.
    if (hostPlacesTitle_) return;
    ui::Rect title = rowName_->frame();
    const bool hasIcon = icon_->image() != nullptr;
    title.origin.x = hasIcon ? kTitleXWithIcon : kTitleXWithoutIcon;
    rowName_->setFrame(title);
    icon_->setHidden(!hasIcon);
}

}  // namespace pellam::sidebar
