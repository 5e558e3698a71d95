// The drawer's second-level list: a plain table of sidebar records pushed on
// the drawer's navigation stack when a row with children is opened (the
// More Apps and More Sites rows, a product row with sub-rows, or a row of
// such a list itself). A product row with children opens the next level; an
// app or site row opens it through the drawer's launch policy. When the
// list may be edited, the user adds, renames and deletes product rows; the
// edits stay in this list.
//
// Every list shares the drawer's selected-row marker and tags it with a tag
// of its own, so the selected look shows on one row of one list at a time,
// however deep the lists go and whatever their titles.
//
// Main thread only (checked).
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZorvelSidebar/ZSRowSelecting.h"
#include "ZorvelSidebar/ZSSelectedCellInfo.h"
#include "ZorvelSidebar/ZorvelSidebarData.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace pellam::sidebar {

class ZorvelSlidingViewController;

inline constexpr const char* kZorvelSidebarChildViewControllerNib = "ZorvelSidebarChildViewController";
// The image a downloaded icon shows in place of until it has come.
inline constexpr const char* kSidebarProductNavigationPlaceholderKey =
    "Sidebar-Product-Navigation-Placeholder";

class ZorvelSidebarChildViewController : public ui::ViewController,
                                         public ui::TableViewDataSource,
                                         public ui::TableViewDelegate,
                                         public ui::AlertViewDelegate,
                                         public ZSRowSelecting {
  public:
    // The alerts' tags.
    static constexpr int kRenameAlertTag = 100;
    static constexpr int kCreateAlertTag = 101;
    // An icon's pixels past this are not decoded (1024 x 1024 at 4 bytes).
    static constexpr std::size_t kMaxIconPixelBytes = 4u * 1024 * 1024;
    static constexpr double kFooterHeight = 13;

    // A list ready to push: its title (none for a list opened from a row of
    // another), the window's sliding container and whether the bar offers
    // Edit.
    static std::shared_ptr<ZorvelSidebarChildViewController> create(
        std::optional<std::string> title, std::shared_ptr<ZorvelSlidingViewController> sliding,
        bool canEditTable);

    explicit ZorvelSidebarChildViewController(std::string nibName = kZorvelSidebarChildViewControllerNib);
    ~ZorvelSidebarChildViewController() override;

    std::string className() const override { return "ZorvelSidebarChildViewController"; }
    const std::string& nibName() const { return nibName_; }

    // ---- fields -------------------------------------------------------------------------------
    const std::vector<ZorvelSidebarDataPtr>& productData() const { return productData_; }
    // Replaces the rows (the pushers' way).
    void setProductData(std::vector<ZorvelSidebarDataPtr> rows);
    // Appends the rows and reloads the table.
    void setProductNavigation(const std::vector<ZorvelSidebarDataPtr>& rows);
    const std::shared_ptr<ui::TableView>& sidebarTableView();
    const std::shared_ptr<ZorvelSlidingViewController>& slidingViewController() const { return sliding_; }
    void setSlidingViewController(std::shared_ptr<ZorvelSlidingViewController> c) { sliding_ = std::move(c); }
    // Read when the view loads: the bar then offers Edit.
    bool canEditTable() const { return canEditTable_; }
    void setCanEditTable(bool can) { canEditTable_ = can; }
    // The record whose name is being edited.
    const ZorvelSidebarDataPtr& selectedData() const { return selectedData_; }
    // The drawer-wide marker; a list made outside the drawer has one of its
    // own until the drawer hands it the shared one.
    const ZSSelectedCellInfoPtr& selectedCellInfo() const { return selectedCellInfo_; }
    void setSelectedCellInfo(ZSSelectedCellInfoPtr info);
    // What this list tags the marker with: unique to the list.
    const std::string& tableContainerTag() const { return containerTag_; }
    bool isUserDidSelectRow() const override { return userDidSelectRow_; }

    // The marker is on this row of this list.
    bool isEqualToSelectedCell(ui::IndexPath indexPath) const;
    // Scrolls to the first row.
    void statusBarTapped();
    // What the root of the navigation stack answers.
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    void setEditing(bool editing, bool animated) override;
    // The plus button: asks for the new row's name.
    void addButtonPressed();

    // ---- table ----------------------------------------------------------------------------------
    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    bool canEditRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    void commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                            ui::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    // A status-bar tap reaches the list through statusBarTapped instead.
    bool scrollViewShouldScrollToTop(ui::ScrollView&) override { return false; }

    // ---- the rename and create alerts -------------------------------------------------------------
    void clickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) override;

  protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

  private:
    ui::TableViewCellPtr productNavigationCell(const ZorvelSidebarData& record);
    ui::TableViewCellPtr portfolioNavigationCell(const ZorvelSidebarDataPtr& record);
    ui::TableViewCellPtr otherCell(const ZorvelSidebarData& record);
    void fetchIconIfNeeded(const ZorvelSidebarDataPtr& record);
    void iconArrived(const std::shared_ptr<ZorvelSidebarData>& record, const Bytes& data);
    void openSubNavigation(const ZorvelSidebarData& record, ui::IndexPath indexPath);
    void openPortfolioRecord(const ZorvelSidebarData& record, ui::IndexPath indexPath);
    void moveSelectedMarkerTo(ui::IndexPath indexPath);
    void showNameAlert(int tag, const std::string& title);
    void stopObservingStatusBar();
    std::shared_ptr<ui::AlertViewDelegate> alertDelegate();

    std::string nibName_;
    std::vector<ZorvelSidebarDataPtr> productData_;
    std::shared_ptr<ui::TableView> table_;
    std::shared_ptr<ZorvelSlidingViewController> sliding_;
    bool canEditTable_ = false;
    ZorvelSidebarDataPtr selectedData_;
    ZSSelectedCellInfoPtr selectedCellInfo_ = std::make_shared<ZSSelectedCellInfo>();
    std::string containerTag_;
    bool userDidSelectRow_ = false;
    ui::BarButtonItemPtr addItem_;
    // Records whose icon was asked for, in flight or answered: a redraw
    // never asks again.
    std::set<std::weak_ptr<const ZorvelSidebarData>, std::owner_less<>> iconRequested_;
    NotificationCenter::Token statusBarToken_ = 0;
};

}  // namespace pellam::sidebar
