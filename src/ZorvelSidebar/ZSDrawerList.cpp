/*
 * Builds the root view and the table that a drawer list shows, and returns both so that the caller
 * can reach the table without searching the subviews.
 */
#include "ZorvelSidebar/ZSDrawerList.h"

#include "platform/ui/Device.h"

namespace pellam::sidebar {

ZSDrawerListViews ZSMakeDrawerListViews(ui::TableViewDataSource* dataSource,
                                        ui::TableViewDelegate* delegate) {
    // The 320 by screen-height frame is only a starting size; the flexible masks on root and table
    // let both follow a later resize.
    const double height = ui::Screen::mainScreen().bounds().size.height;
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 320, height});
    root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    auto table = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Plain);
    table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->setBackgroundColor(ui::Color::clear());
    table->setDataSource(dataSource);
    table->setDelegate(delegate);
    root->addSubview(table);
    return {root, table};
}

}  // namespace pellam::sidebar
