/*
 * Ties a table to its controller in both directions: the controller shares ownership of the table,
 * while the table calls back through its data source and delegate. Loading the view makes a table
 * if none was given, and setTableView swaps one in; both then connect the callbacks before handing
 * the table to setView.
 */
#include "platform/ui/TableViewController.h"

#include "platform/ui/Device.h"

namespace pellam::ui {

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

TableViewController::~TableViewController() {
    // The table may outlive its controller (a screen that keeps the view):
    // it must not call back into a controller that is gone.
    if (table_) {
        // Each role is checked by itself, so one since given to another object stays as it is.
        if (table_->dataSource() == this) table_->setDataSource(nullptr);
        if (table_->delegate() == this) table_->setDelegate(nullptr);
    }
}

std::string TableViewController::className() const {
    return "TableViewController";
}

void TableViewController::loadView() {
    // A table given beforehand is kept, and style_ then plays no part.
    if (!table_) {
        auto table = std::make_shared<TableView>(Screen::mainScreen().applicationFrame(), style_);
        table->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        table_ = table;
    }
    table_->setDataSource(this);
    table_->setDelegate(this);
    setView(table_);
}

TableView& TableViewController::tableView() {
    view();
    return *table_;
}

const std::shared_ptr<TableView>& TableViewController::tableViewPtr() {
    view();
    return table_;
}

void TableViewController::setTableView(std::shared_ptr<TableView> table) {
    // Setting the same table again skips the disconnecting.
    if (table_ && table_ != table) {
        if (table_->dataSource() == this) table_->setDataSource(nullptr);
        if (table_->delegate() == this) table_->setDelegate(nullptr);
    }
    table_ = std::move(table);
    if (!table_) return;
    table_->setDataSource(this);
    table_->setDelegate(this);
    setView(table_);
}

void TableViewController::setEditing(bool editing, bool animated) {
    ViewController::setEditing(editing, animated);
    // Going through tableView() loads the view first if needed.
    tableView().setEditing(editing, animated);
}

void TableViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (clearsSelection_) {
        if (auto selected = table_->indexPathForSelectedRow())
            table_->deselectRowAtIndexPath(*selected, animated);
    }
}

}  // namespace pellam::ui
