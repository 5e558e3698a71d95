#include "ZorvelSidebar/ZorvelSidebarSearchCell.h"

#include "platform/ui/Color.h"

namespace pellam::sidebar {

ZorvelSidebarSearchCell::ZorvelSidebarSearchCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, kZorvelSidebarSearchCellIdentifier) {}

std::shared_ptr<ZorvelSidebarSearchCell> ZorvelSidebarSearchCell::loadFromLayoutResource() {
    std::shared_ptr<ZorvelSidebarSearchCell> cell(new ZorvelSidebarSearchCell());
    cell->setFrame({0, 0, 320, defaultCellHeight()});
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setBackgroundColor(ui::Color::clear());
    // The bar sits at the top of the row, as tall as the platform's bar.
    cell->searchBar_ = std::make_shared<ui::SearchBar>(ui::Rect{0, 0, 320, ui::SearchBar::kBarHeight});
    cell->searchBar_->setAutoresizingMask(ui::FlexibleWidth);
    cell->contentView().addSubview(cell->searchBar_);
    return cell;
}

}  // namespace pellam::sidebar
