#include "ZorvelSidebar/ZorvelSidebarFooterCell.h"

namespace pellam::sidebar {

namespace {

constexpr ui::Rect kRowFrame{0, 0, 320, 44};
constexpr ui::Rect kIconFrame{15, 7, 30, 30};
constexpr ui::Rect kTitleFrame{55, 11, 180, 22};

}  // namespace

ZorvelSidebarFooterCell::ZorvelSidebarFooterCell() : ZorvelSidebarCell(std::string(kFooterCellIdentifier)) {
    backgroundImage_ = std::make_shared<ZSImageSkin>();
    backgroundImage_->setFrame(kRowFrame);
    backgroundImage_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    icon_ = std::make_shared<ui::ImageView>(kIconFrame);
    icon_->setContentMode(ui::ContentMode::Center);
    title_ = std::make_shared<ui::Label>(kTitleFrame);
    title_->setFont(ui::Font::boldSystemFontOfSize(14));
    title_->setTextColor(ui::Color::white());
    title_->setBackgroundColor(ui::Color::clear());
    std::size_t index = 0;
    for (const ui::ViewPtr& view : {ui::ViewPtr(backgroundImage_), ui::ViewPtr(icon_), ui::ViewPtr(title_)}) {
        contentView().insertSubviewAtIndex(view, index++);
    }
}

std::shared_ptr<ZorvelSidebarFooterCell> ZorvelSidebarFooterCell::loadFromLayoutResource() {
    auto cell = std::make_shared<ZorvelSidebarFooterCell>();
    cell->awakeFromNib();
    return cell;
}

void ZorvelSidebarFooterCell::awakeFromNib() {
    ZorvelSidebarCell::awakeFromNib();
    backgroundImage_->setSkinName(kSidebarRowKey);
    backgroundImage_->setHighlightedSkinName(kSidebarRowHighlightedKey);
}

void ZorvelSidebarFooterCell::setSelected(bool selected, bool animated) {
    ZorvelSidebarCell::setSelected(selected, animated);
    backgroundImage_->setHighlighted(selected);
}

void ZorvelSidebarFooterCell::setHighlighted(bool highlighted, bool animated) {
    ZorvelSidebarCell::setHighlighted(highlighted, animated);
    backgroundImage_->setHighlighted(highlighted);
}

}  // namespace pellam::sidebar
