/*
 * Builds a tools row from a skinned background, a centred icon and a title, then switches the
 * background between its plain and highlighted skins. Selection and touch both drive the same flag
 * on the background, so the later call decides the look.
 */
#include "ZorvelSidebar/ZorvelSidebarFooterCell.h"

namespace pellam::sidebar {

ZorvelSidebarFooterCell::ZorvelSidebarFooterCell() : ZorvelSidebarCell(std::string(kFooterCellIdentifier)) {
    backgroundImage_ = makeRowSkin();
    icon_ = std::make_shared<ui::ImageView>(kRowIconFrame);
    icon_->setContentMode(ui::ContentMode::Center);
    title_ = makeRowLabel(kRowTitleFrame);
    insertBehindAccessories({backgroundImage_, icon_, title_});
}

std::shared_ptr<ZorvelSidebarFooterCell> ZorvelSidebarFooterCell::loadFromLayoutResource() {
    auto cell = std::make_shared<ZorvelSidebarFooterCell>();
    // The skin names are set in awakeFromNib, not in the constructor, so a cell made without this
    // call has no skins on its background.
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
