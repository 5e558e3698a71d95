// A controller whose view is a table, with itself as the table's data source
// and delegate (so also its scroll delegate: a pull-to-refresh strip above
// row 0 hears the drag through scrollViewDidScroll and
// scrollViewDidEndDragging). Subclasses answer the data source and delegate
// calls they need.
//
// The table first asks its data source when it is first laid out or asked
// about its rows, so after viewDidLoad: what viewDidLoad prepares is seen.
// On each appearance, in viewWillAppear, the selected row is deselected,
// animated, unless clearsSelectionOnViewWillAppear is off (a list that keeps
// showing what was opened from it).
#pragma once

#include <memory>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace pellam::ui {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
  public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);
    ~TableViewController() override;

    std::string className() const override;
    TableViewStyle style() const { return style_; }

    // Loads the view when it is not loaded yet.
    TableView& tableView();
    const std::shared_ptr<TableView>& tableViewPtr();
    // A table of the screen's own becomes the view, with this controller as
    // its data source and delegate.
    void setTableView(std::shared_ptr<TableView> table);

    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool clears) { clearsSelection_ = clears; }

    // Editing the controller edits the table.
    void setEditing(bool editing, bool animated) override;

    // An empty table until a subclass says otherwise.
    int numberOfRowsInSection(TableView&, int) override { return 0; }
    TableViewCellPtr cellForRowAtIndexPath(TableView&, IndexPath) override { return nullptr; }

  protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

  private:
    TableViewStyle style_;
    std::shared_ptr<TableView> table_;
    bool clearsSelection_ = true;
};

}  // namespace pellam::ui
