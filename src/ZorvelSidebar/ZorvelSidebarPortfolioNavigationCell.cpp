#include "ZorvelSidebar/ZorvelSidebarPortfolioNavigationCell.h"

#include "ZorvelSidebar/ZorvelSidebar.h"

namespace pellam::sidebar {

namespace {

constexpr ui::Rect kRowFrame{0, 0, 320, 44};
constexpr ui::Rect kIconFrame{15, 7, 30, 30};
constexpr ui::Rect kNameFrame{60, 11, ZorvelSidebarPortfolioNavigationCell::kNameWidth, 22};

}  // namespace

ZorvelSidebarPortfolioNavigationCell::ZorvelSidebarPortfolioNavigationCell()
    : ZorvelSidebarCell(std::string(kPortfolioNavigationCellIdentifier)) {
    backgroundImage_ = std::make_shared<ZSImageSkin>();
    backgroundImage_->setFrame(kRowFrame);
    backgroundImage_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    selectedView_ = std::make_shared<ZSImageSkin>();
    selectedView_->setFrame(kRowFrame);
    selectedView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    productIcon_ = std::make_shared<ZSImageSkin>();
    productIcon_->setFrame(kIconFrame);
    productIcon_->setContentMode(ui::ContentMode::ScaleAspectFit);
    productName_ = std::make_shared<ui::Label>(kNameFrame);
    productName_->setFont(ui::Font::boldSystemFontOfSize(14));
    productName_->setTextColor(ui::Color::white());
    productName_->setBackgroundColor(ui::Color::clear());
    std::size_t index = 0;
    for (const ui::ViewPtr& view : {ui::ViewPtr(backgroundImage_), ui::ViewPtr(selectedView_),
                                    ui::ViewPtr(productIcon_), ui::ViewPtr(productName_)}) {
        contentView().insertSubviewAtIndex(view, index++);
    }
}

std::shared_ptr<ZorvelSidebarPortfolioNavigationCell>
ZorvelSidebarPortfolioNavigationCell::loadFromLayoutResource() {
    auto cell = std::make_shared<ZorvelSidebarPortfolioNavigationCell>();
    cell->awakeFromNib();
    return cell;
}

void ZorvelSidebarPortfolioNavigationCell::awakeFromNib() {
    ZorvelSidebarCell::awakeFromNib();
    backgroundImage_->setSkinName(kSidebarRowKey);
    backgroundImage_->setHighlightedSkinName(kSidebarRowHighlightedKey);
    if (auto skin = ZSSelectedRowSkinName(ZorvelSidebar::sharedManager().rowSelectedEffect())) {
        selectedView_->setSkinName(*skin);
    }
    selectedView_->setHidden(true);
}

void ZorvelSidebarPortfolioNavigationCell::setSidebarCellAccessoryType(ZorvelSidebarCellAccessoryType type) {
    ZorvelSidebarCell::setSidebarCellAccessoryType(type);
    ui::Rect name = productName_->frame();
    // The kind asked for decides: a pill that fell back to the arrow still
    // ends the name before the arrow.
    if (type == ZorvelSidebarCellAccessoryOpen || type == ZorvelSidebarCellAccessoryFree) {
        name.size.width = accessoryImage().frame().origin.x - kNameGapBeforePill - name.origin.x;
    } else {
        name.size.width = kNameWidth;
    }
    productName_->setFrame(name);
}

void ZorvelSidebarPortfolioNavigationCell::setSelected(bool selected, bool animated) {
    ZorvelSidebarCell::setSelected(selected, animated);
    backgroundImage_->setHighlighted(selected);
}

void ZorvelSidebarPortfolioNavigationCell::setHighlighted(bool highlighted, bool animated) {
    ZorvelSidebarCell::setHighlighted(highlighted, animated);
    backgroundImage_->setHighlighted(highlighted);
}

}  // namespace pellam::sidebar
