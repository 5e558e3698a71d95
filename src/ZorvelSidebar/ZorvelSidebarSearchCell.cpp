/*
 * Builds the search row in code: the loader makes the cell, sizes and styles it, then has
 * awakeFromNib load a search bar for the given sidebar and put it into the content view.
 */
#include "ZorvelSidebar/ZorvelSidebarSearchCell.h"

#include "platform/ui/Color.h"

namespace pellam::sidebar {

ZorvelSidebarSearchCell::ZorvelSidebarSearchCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, kZorvelSidebarSearchCellIdentifier) {}

std::shared_ptr<ZorvelSidebarSearchCell> ZorvelSidebarSearchCell::loadFromLayoutResource(
    ZorvelSidebar& sidebar) {
    std::shared_ptr<ZorvelSidebarSearchCell> cell(new ZorvelSidebarSearchCell());
    cell->setFrame({0, 0, 320, defaultCellHeight()});
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setBackgroundColor(ui::Color::clear());
    cell->awakeFromNib(sidebar);
    return cell;
}

void ZorvelSidebarSearchCell::awakeFromNib(ZorvelSidebar& sidebar) {
    // searchBar() dereferences this pointer, so a cell is ready for use only once this has run.
    searchBar_ = ZSSearchBar::loadFromLayoutResource(sidebar);
    contentView().addSubview(searchBar_);
}

}  // namespace pellam::sidebar
