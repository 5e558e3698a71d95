// The drawer itself: the controller whose table fills the sliding
// container's left under view. Its sections come from the host's section
// mask (identity, search, the host's own rows, related apps, apps, tools);
// the host answers the protocols and drives it through its handle, never
// directly. Over the table lies the identity row's view, which follows or
// covers the table's first row as the table scrolls; under the last section
// sits the footer; above the first row, when the host asks for it, the
// pull-to-refresh strip.
//
// The facade makes one when the host attaches the drawer and keeps it for
// the process; it also serves as the facade's drawer hooks. Main thread only
// (checked).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZorvelSidebar/ZSMobileKVBClient.h"
#include "ZorvelSidebar/ZSSearchDisplayController.h"
#include "ZorvelSidebar/ZSSectionData.h"
#include "ZorvelSidebar/ZSSelectedCellInfo.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarFooterView.h"
#include "ZorvelSidebar/ZorvelSidebarIdentityCell.h"
#include "ZorvelSidebar/ZorvelSidebarPullToRefreshView.h"
#include "ZorvelSidebar/ZorvelSidebarSearchCell.h"
#include "ZorvelSidebar/ZorvelSidebarSectionHeaderView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/PlatformServices.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace pellam::sidebar {

class ZorvelSidebarCell;

// The layout resources by idiom.
inline constexpr const char* kZorvelSidebarNavViewControllerNib = "ZorvelSidebarNavViewController";
inline constexpr const char* kZorvelSidebarNavViewControllerPadNib = "ZorvelSidebarNavViewController_iPad";
// The identity placeholder row's reuse identifier.
inline constexpr const char* kZSDummyCellIdentifier = "DummyCell";
// The maker's mail application's scheme and icon, for the "Mail" row a host
// that is not the mail application may show (its store identifier is a
// setting: ZSMailAppStoreID).
inline constexpr const char* kZSMailAppURLScheme = "zvmail://";
inline constexpr const char* kZSMailRowIconKey = "Sidebar-Portfolio-Navigation-Icon-Mail";
// The copyright line of the footer, with the year in place of %@.
inline constexpr const char* kZSCopyrightFormat = "\xC2\xA9 %@ Zorvel! Inc.";

// A default section header that also says what accessibility clients hear.
class ZSDrawerSectionHeaderView : public ZorvelSidebarSectionHeaderView {
  public:
    ZSDrawerSectionHeaderView(std::optional<std::string> title,
                              std::optional<std::string> accessibilityLabel);
    std::string className() const override { return "ZSDrawerSectionHeaderView"; }
    bool isAccessibilityElement() const { return true; }
    const std::optional<std::string>& accessibilityLabel() const { return accessibilityLabel_; }
    void dumpProperties(nlohmann::json& entry) const override;

  private:
    std::optional<std::string> accessibilityLabel_;
};

class ZorvelSidebarNavViewController : public ui::ViewController,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate,
                                       public ZorvelSidebarFooterViewDelegate,
                                       public ZSDrawerHooks,
                                       public ZSSearchDisplayControllerDelegate,
                                       public ui::ActionSheetDelegate {
  public:
    // Builds the section list from the host's mask at once (the facade sets
    // the data source first). `nibName` is the layout resource by idiom;
    // both idioms lay the drawer out alike.
    ZorvelSidebarNavViewController(ZorvelSidebar& sidebar, std::string nibName);
    ~ZorvelSidebarNavViewController() override;

    std::string className() const override { return "ZorvelSidebarNavViewController"; }
    const std::string& nibName() const { return nibName_; }

    // The facade is going (a test starting over): the drawer stops hearing
    // notifications and stops answering its table, which may outlive it in
    // a window that still shows the old container.
    void detachFromSidebar();

    // ---- fields ----------------------------------------------------------------------------
    const std::shared_ptr<ui::TableView>& tableView();
    const std::shared_ptr<ZorvelSlidingViewController>& slidingViewController() const { return sliding_; }
    void setSlidingViewController(std::shared_ptr<ZorvelSlidingViewController> c) { sliding_ = std::move(c); }
    const ZSSectionsData& sectionsData() const { return sectionsData_; }
    const std::string& userName() const { return userName_; }
    const ui::ImagePtr& userImage() const { return userImage_; }
    const ZSRowListPtr& portfolioData() const { return portfolioData_; }
    const ZSRowListPtr& relatedPortfolioData() const { return relatedPortfolioData_; }
    const std::shared_ptr<ZorvelSidebarIdentityCell>& identityCell() const { return identityCell_; }
    const std::shared_ptr<ZorvelSidebarSearchCell>& searchCell() const { return searchCell_; }
    // Made with the search cell.
    const std::shared_ptr<ZSSearchDisplayController>& sidebarSearchDisplayController() const {
        return sidebarSearchDisplayController_;
    }
    bool searchIsVisible() const { return searchIsVisible_; }
    bool isSearching() const { return isSearching_; }
    bool firstLaunch() const { return firstLaunch_; }
    const std::shared_ptr<ZorvelSidebarFooterView>& mainFooterView() const { return mainFooterView_; }
    // Null unless the host's mask asked for the strip.
    ZSPullToRefreshView* pullToRefreshView() const { return pullToRefreshView_.get(); }
    const ZSSelectedCellInfoPtr& selectedCellInfo() const { return selectedCellInfo_; }
    const std::vector<ZSSheetButton>& termsActionSheetButtons() const { return termsActionSheetButtons_; }
    const std::vector<ZSSheetButton>& identityCellActionSheetButtons() const {
        return identityCellActionSheetButtons_;
    }
    bool hideIdentityMailBtn() const { return hideIdentityMailBtn_; }

    // ---- what the facade and the handle call (ZSDrawerHooks) ------------------------------
    bool isSearchActive() const override;
    void setSearchActive(bool active) override;
    void reloadForLanguageChange() override;
    bool isUserDidSelectRow() const override { return userDidSelectRow_; }
    void updateIdentityRow() override;
    void updateMainFooterView() override;
    // Reloads the table sections of every section type in the mask; nothing
    // when the mask shares no bit with the host's.
    void reloadDataForSidebarSections(int sectionMask, ui::TableViewRowAnimation animation) override;
    unsigned sectionWithSectionType(int sectionType) const override;
    // A child list pushed on the drawer's stack gets the drawer's marker, so
    // the selected look shows on one row of the drawer and its lists.
    void populateSelectedCellIndexPath(const ui::ViewControllerPtr& controller) override;
    void refreshDidFinish() override;
    void addIdentityActionSheetButton(ZSSheetButton button) override;
    void addTermsActionSheetButton(ZSSheetButton button) override;
    std::shared_ptr<ui::NavigationController> drawerNavigationController() const override;
    std::shared_ptr<ui::TableView> sidebarTableView() const override { return table_; }
    ui::ViewPtr defaultViewForHeaderWithSidebarSectionIndex(unsigned tableSection) override;

    // Hides the identity row's mail button and puts the maker's mail app
    // first in the Apps section (unless this is the mail app).
    void demoteMailFeature();

    // ---- the Apps and Related Apps sections --------------------------------------------------
    // The apps and sites the content service answered, behind More Apps
    // and More Sites; never the bundled rows.
    const ZSRowListPtr& allPortfolioData() const { return allPortfolioData_; }
    // The extra rows the host asks for in the Apps section (mask bit 16),
    // and the fetches behind them.
    void updateMoreAppsAndMoreSites(int sectionMask);
    // The device's country or language changed: the extra rows and their
    // lists again.
    void handleLocaleChanged();
    void fetchAppsPortfolioData();
    void fetchSitesPortfolioData();
    // A Services array of the content service (anything else is logged and
    // changes nothing).
    void loadAppsPortfolioFromData(const nlohmann::json& data);
    void loadSitesPortfolioFromData(const nlohmann::json& data);
    // Bookmarks and Read Later go last in the Apps section.
    void reorganizePortfolioList();
    // The host's related entries (without this app); the Apps section drops
    // what they show already.
    void setRelatedPortfolio(std::vector<std::shared_ptr<ZorvelPortfolioData>> related) override;
    void filterPortfolioList();
    // A tap on an app row of the Apps (16) or Related Apps (8) section.
    void processSelectApp(ui::IndexPath indexPath, const ZorvelPortfolioData& record, int sectionType);

    // ---- scrolling and refresh --------------------------------------------------------------
    void refreshWillStart();
    void refreshRestore();
    // Scrolls to the top unless a search is under way.
    void statusBarTapped();

    // ---- the search mode's hooks -------------------------------------------------------------
    // Opens the drawer beside the top view and holds the table still while
    // a search runs; the end lets it scroll again.
    void sidebarSearchDisplayControllerWillBeginSearch();
    void sidebarSearchDisplayControllerWillEndSearch();
    void sidebarSearchDisplayControllerDidEndSearch();
    void sidebarSearchDisplayControllerWillBeginSearch(ZSSearchDisplayController&) override;
    void sidebarSearchDisplayControllerWillEndSearch(ZSSearchDisplayController&) override;
    void sidebarSearchDisplayControllerDidEndSearch(ZSSearchDisplayController&) override;

    // ---- table -------------------------------------------------------------------------------
    int numberOfSectionsInTableView(ui::TableView& table) override;
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<double> heightForHeaderInSection(ui::TableView& table, int section) override;
    ui::ViewPtr viewForHeaderInSection(ui::TableView& table, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView& table, int section) override;
    ui::ViewPtr viewForFooterInSection(ui::TableView& table, int section) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
    // The table scrolls to the top on a status-bar tap through the drawer.
    bool scrollViewShouldScrollToTop(ui::ScrollView&) override { return false; }

    // The action button of a product row: acts on the row the cell shows
    // now.
    void accessoryButtonTapped(ZorvelSidebarCell& cell);

    // The selected-row marker is on this row of the drawer's table.
    bool isEqualToSelectedCell(ui::IndexPath indexPath) const;

    // ---- the footer -------------------------------------------------------------------------
    void showTermsActionSheetFromFrame(const ui::Rect& frame) override;

    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    // ---- the Tools rows' sheets, composers and review page ---------------------------------
    // (ZorvelSidebarNavViewControllerSheets.cpp)
    // The drawer's sheet on screen, kept to show it again after a turn:
    // the Share This App sheet with its row, or the terms sheet with the
    // footer's rectangle it came from (and the host's extra items it
    // offered).
    struct ActionSheetInfo {
        std::shared_ptr<ui::ActionSheet> actionSheet;
        std::string sheetType;
        std::optional<ui::IndexPath> indexPath;
        std::optional<ui::Rect> frame;
        std::vector<ZSSheetButton> extraButtons;
    };
    const std::optional<ActionSheetInfo>& actionSheetInfo() const { return actionSheetInfo_; }
    // A sheet went down for a turn and comes back after it.
    bool needReshowActionSheet() const { return needReshowActionSheet_; }
    // The share sheet for a row, not shown yet: "Email" when the host's
    // share services have it, "Tweet" when they have it and a tweet
    // composer exists here, then "Cancel". Null, and nothing recorded, when
    // neither is offered.
    std::shared_ptr<ui::ActionSheet> createShareThisAppActionSheet(ui::IndexPath indexPath);
    // The host's composer when it takes the mail, else ours, else the
    // "Can't Send Mail" alert.
    void shareAppByMail();
    void shareAppByTwitter();
    void mailComposeControllerDidFinishWithResult(ui::MailComposer::Result result);
    void tweetComposeControllerDidFinishWithResult(ui::TweetComposer::Result result);
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;

  private:
    // The Share This App and Rate This App rows once the host left them to
    // the drawer.
    void shareThisAppRowTapped(ui::IndexPath indexPath);
    void rateThisAppRowTapped();
    void showShareSheetAtRow(ui::IndexPath indexPath);
    void termsSheetChoice(int buttonIndex, const ActionSheetInfo& info, int cancelIndex);
    std::shared_ptr<ui::ActionSheetDelegate> asSheetDelegate();

    std::optional<ActionSheetInfo> actionSheetInfo_;
    bool needReshowActionSheet_ = false;

  protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

  private:
    ZorvelSidebarNavigationDataSource* dataSource() const;
    ZorvelSidebarNavigationDelegate* navigationDelegate() const;
    int hostSectionMask() const;
    void buildPortfolioList();
    void createPullToRefresh();
    void processPullForScrollView(ui::ScrollView& scrollView);
    void placeIdentityView(ui::ScrollView& scrollView);
    void setSearchFieldEnabled(bool enabled);
    void applySearchPlaceholder();
    void markSelectedStateIfAny(ui::IndexPath indexPath, ui::TableViewCell& cell) const;
    void moveSelectedMarkerTo(ui::IndexPath indexPath);
    void selectToolsRow(ui::IndexPath indexPath, const ZSToolsSectionData& tools);
    void selectProductRow(ui::IndexPath indexPath);
    void selectPortfolioRow(ui::IndexPath indexPath, const ZSSectionData& entry);
    // The answered apps (type 1) or sites (type 2) by name, in a list
    // pushed inside the drawer and titled by the row.
    void pushAnsweredList(const ZorvelPortfolioData& row, int type);
    ZSMobileKVBClient& contentClient();

    ui::TableViewCellPtr productCell(ui::IndexPath indexPath, ZSProductSectionData& entry);
    ui::TableViewCellPtr portfolioCell(ui::IndexPath indexPath, const ZSSectionData& entry);
    ui::TableViewCellPtr toolsCell(ui::IndexPath indexPath, const ZSSectionData& entry);
    ui::TableViewCellPtr searchRowCell();
    void applyShadow(ZorvelSidebarCell& cell, ui::IndexPath indexPath, ui::IndexPath askedPath);
    ui::ViewPtr defaultHeaderView(const ZSSectionData& entry);

    ZorvelSidebar& sidebar_;
    std::string nibName_;
    std::shared_ptr<ui::TableView> table_;
    std::shared_ptr<ZorvelSlidingViewController> sliding_;
    ZSRowListPtr portfolioData_ = std::make_shared<ZSRowList>();
    ZSRowListPtr relatedPortfolioData_ = std::make_shared<ZSRowList>();
    ZSRowListPtr allPortfolioData_ = std::make_shared<ZSRowList>();
    std::shared_ptr<ZSMobileKVBClient> contentClient_;
    NotificationCenter::Token localeToken_ = 0;
    ZSSectionsData sectionsData_;
    std::string userName_;
    ui::ImagePtr userImage_;
    std::shared_ptr<ZorvelSidebarIdentityCell> identityCell_;
    std::shared_ptr<ZorvelSidebarSearchCell> searchCell_;
    std::shared_ptr<ZSSearchDisplayController> sidebarSearchDisplayController_;
    bool searchIsVisible_ = false;
    bool isSearching_ = false;
    bool firstLaunch_ = true;
    std::shared_ptr<ZorvelSidebarFooterView> mainFooterView_;
    std::shared_ptr<ZorvelSidebarPullToRefreshView> pullToRefreshView_;
    ZSSelectedCellInfoPtr selectedCellInfo_ = std::make_shared<ZSSelectedCellInfo>();
    bool userDidSelectRow_ = false;
    // Set when a refresh ends, so a start learns the host ended it inside
    // its own call.
    bool refreshFinishedDuringCall_ = false;
    std::vector<ZSSheetButton> termsActionSheetButtons_;
    std::vector<ZSSheetButton> identityCellActionSheetButtons_;
    bool hideIdentityMailBtn_ = false;
    bool detached_ = false;
    NotificationCenter::Token coveredToken_ = 0;
    NotificationCenter::Token statusBarToken_ = 0;
};

// The drawer of a controller shown inside it: going up from the
// controller's parent, the first drawer, or the drawer at the root of a
// navigation controller on the way (a screen pushed inside the drawer is the
// drawer's sibling on the drawer's navigation stack, not its child); null
// when there is none, as for the host's own screens.
ZorvelSidebarNavViewController* sidebarViewController(const ui::ViewController& controller);

}  // namespace pellam::sidebar
