// The view of every list shown inside the drawer: 320 points wide and as
// tall as the screen, a plain table filling it without separators over a
// clear background (the drawer's skin shows through), the list's controller
// its data source and delegate.
#pragma once

#include <memory>

#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

namespace pellam::sidebar {

struct ZSDrawerListViews {
    ui::ViewPtr root;
    std::shared_ptr<ui::TableView> table;
};

ZSDrawerListViews ZSMakeDrawerListViews(ui::TableViewDataSource* dataSource, ui::TableViewDelegate* delegate);

}  // namespace pellam::sidebar
