// A drawer screen of the host's own rows on a screen of their own: the rows
// come from a product data source and their taps go to a product delegate,
// as the drawer's product section does. The drawer handle makes one and
// pushes it on the drawer's navigation stack. Main thread only (checked).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZorvelSidebar/ZorvelSidebarProtocols.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace pellam::sidebar {

inline constexpr const char* kZorvelSidebarViewControllerNib = "ZorvelSidebarViewController";

class ZorvelSidebarViewController : public ui::ViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate {
  public:
    static constexpr double kFooterHeight = 13;

    // Keeps both for its life.
    ZorvelSidebarViewController(std::shared_ptr<ZorvelSidebarProductNavigationDelegate> delegate,
                                std::shared_ptr<ZorvelSidebarProductNavigationDataSource> dataSource);
    ~ZorvelSidebarViewController() override;

    std::string className() const override { return "ZorvelSidebarViewController"; }
    const std::string& nibName() const { return nibName_; }
    const std::shared_ptr<ui::TableView>& sidebarTableView();
    const std::shared_ptr<ZorvelSidebarProductNavigationDelegate>& navigationDelegate() const {
        return delegate_;
    }
    const std::shared_ptr<ZorvelSidebarProductNavigationDataSource>& navigationDataSource() const {
        return dataSource_;
    }

    // Scrolls to the first row.
    void statusBarTapped();
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    // ---- table ----------------------------------------------------------------------------------
    int numberOfSectionsInTableView(ui::TableView& table) override;
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<double> heightForHeaderInSection(ui::TableView& table, int section) override;
    ui::ViewPtr viewForHeaderInSection(ui::TableView& table, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView& table, int section) override;
    ui::ViewPtr viewForFooterInSection(ui::TableView& table, int section) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    // A status-bar tap reaches the screen through statusBarTapped instead.
    bool scrollViewShouldScrollToTop(ui::ScrollView&) override { return false; }

  protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

  private:
    void stopObservingStatusBar();

    std::string nibName_ = kZorvelSidebarViewControllerNib;
    std::shared_ptr<ZorvelSidebarProductNavigationDelegate> delegate_;
    std::shared_ptr<ZorvelSidebarProductNavigationDataSource> dataSource_;
    std::shared_ptr<ui::TableView> table_;
    NotificationCenter::Token statusBarToken_ = 0;
};

}  // namespace pellam::sidebar
