/*
 * Puts the row's views together in the constructor, dresses them with skins in awakeFromNib, and
 * later adjusts just the name's width and the background's look. loadFromLayoutResource runs the
 * first two steps in order; a cell that is only constructed has not had its skins set or its
 * marker hidden here. The overrides call the base class first and then add the row's own part.
 */
#include "ZorvelSidebar/ZorvelSidebarPortfolioNavigationCell.h"

#include "ZorvelSidebar/ZorvelSidebar.h"

namespace pellam::sidebar {

namespace {

// In a 44 pt row, y 11 and height 22 leave 11 pt above and below the name.
constexpr ui::Rect kNameFrame{60, 11, ZorvelSidebarPortfolioNavigationCell::kNameWidth, 22};

}  // namespace

ZorvelSidebarPortfolioNavigationCell::ZorvelSidebarPortfolioNavigationCell()
    : ZorvelSidebarCell(std::string(kPortfolioNavigationCellIdentifier)) {
    backgroundImage_ = makeRowSkin();
    selectedView_ = makeRowSkin();
    productIcon_ = std::make_shared<ZSImageSkin>();
    productIcon_->setFrame(kRowIconFrame);
    productIcon_->setContentMode(ui::ContentMode::ScaleAspectFit);
    productName_ = makeRowLabel(kNameFrame);
    insertBehindAccessories({backgroundImage_, selectedView_, productIcon_, productName_});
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
    // The base goes first, because the width below is measured from the accessory image it sets
    // up.
    ZorvelSidebarCell::setSidebarCellAccessoryType(type);
    ui::Rect name = productName_->frame();
    // The kind asked for decides: a pill that fell back to the arrow still
    // ends the name before the arrow.
    if (type == ZorvelSidebarCellAccessoryOpen || type == ZorvelSidebarCellAccessoryFree) {
        // With the image at x 250 and the name at x 60, the width is 250 - 12 - 60 = 178.
        name.size.width = accessoryImage().frame().origin.x - kNameGapBeforePill - name.origin.x;
    } else {
        // Undoes the width left by an earlier pill.
        name.size.width = kNameWidth;
    }
    productName_->setFrame(name);
}

void ZorvelSidebarPortfolioNavigationCell::setSelected(bool selected, bool animated) {
    ZorvelSidebarCell::setSelected(selected, animated);
    // setHighlighted writes this same flag, so the later of the two calls decides the background.
    backgroundImage_->setHighlighted(selected);
}

void ZorvelSidebarPortfolioNavigationCell::setHighlighted(bool highlighted, bool animated) {
    ZorvelSidebarCell::setHighlighted(highlighted, animated);
    backgroundImage_->setHighlighted(highlighted);
}

}  // namespace pellam::sidebar
