/*
 * Shows the host's product rows in a table. The table calls back into the screen for counts,
 * cells, heights and taps, and the screen passes each question to the data source or the delegate,
 * filling in its own answer where there is no host object or the host gives none. Many host
 * answers are optionals, so an empty one means no answer, as distinct from a null or a zero.
 * Between viewWillAppear and viewWillDisappear the screen also listens for status-bar taps.
 */
#include "ZorvelSidebar/ZorvelSidebarViewController.h"

#include "ZorvelSidebar/ZSDrawerEvents.h"
#include "ZorvelSidebar/ZSDrawerList.h"
#include "ZorvelSidebar/ZSHostAnswers.h"
#include "ZorvelSidebar/ZSImageSkin.h"
#include "ZorvelSidebar/ZSLogger.h"
#include "ZorvelSidebar/ZSStatusBar.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarAnalytics.h"
#include "ZorvelSidebar/ZorvelSidebarFooterView.h"
#include "ZorvelSidebar/ZorvelSidebarProductNavigationCell.h"
#include "ZorvelSidebar/ZorvelSlidingViewController.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"

namespace pellam::sidebar {

namespace {

ZorvelSidebar& facade() {
    return ZorvelSidebar::sharedManager();
}

}  // namespace

ZorvelSidebarViewController::ZorvelSidebarViewController(
    std::shared_ptr<ZorvelSidebarProductNavigationDelegate> delegate,
    std::shared_ptr<ZorvelSidebarProductNavigationDataSource> dataSource)
    : delegate_(std::move(delegate)), dataSource_(std::move(dataSource)) {
    PELLAM_UI_CHECK_MAIN("the product screen");
}

// The table was given this screen as its data source and delegate, and someone else may still
// share the table, so both are cleared here. table_ is null if the view was never loaded.
ZorvelSidebarViewController::~ZorvelSidebarViewController() {
    stopObservingStatusBar();
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

const std::shared_ptr<ui::TableView>& ZorvelSidebarViewController::sidebarTableView() {
    // Asking for the view makes loadView run first if it hasn't yet, since that is where table_ is
    // set.
    view();
    return table_;
}

void ZorvelSidebarViewController::loadView() {
    ZSDrawerListViews views = ZSMakeDrawerListViews(this, this);
    table_ = views.table;
    // This is also the height heightForRowAtIndexPath falls back to when the delegate gives none.
    table_->setRowHeight(ZorvelSidebarProductNavigationCell::defaultCellHeight());
    setView(views.root);
}

void ZorvelSidebarViewController::viewDidLoad() {
    table_->setScrollsToTop(false);
    auto background = std::make_shared<ZSImageSkin>(kZSSlidingBackgroundSkinName);
    background->setFrame(view()->bounds());
    background->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    view()->insertSubviewBelowSubview(background, table_.get());
    auto footer = std::make_shared<ZSImageSkin>(kSidebarSectionFooter);
    footer->setFrame({0, 0, 320, kFooterHeight});
    footer->setContentMode(ui::ContentMode::ScaleAspectFill);
    table_->setTableFooterView(footer);
}

void ZorvelSidebarViewController::viewWillAppear(bool) {
    // A non-zero token means an observer is already there; a second would scroll twice, and its
    // token would overwrite the first, which could then not be removed.
    if (statusBarToken_ != 0) return;
    // Held weakly, so the observer doesn't keep the screen alive and a tap after its end does
    // nothing.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    statusBarToken_ = NotificationCenter::defaultCenter().addObserver(
        ZSStatusBarTapped, nullptr, [weak](const Notification&) {
            if (auto self = weak.lock()) static_cast<ZorvelSidebarViewController&>(*self).statusBarTapped();
        });
}

void ZorvelSidebarViewController::viewWillDisappear(bool) {
    stopObservingStatusBar();
}

void ZorvelSidebarViewController::stopObservingStatusBar() {
    if (statusBarToken_ == 0) return;
    NotificationCenter::defaultCenter().removeObserver(statusBarToken_);
    statusBarToken_ = 0;
}

void ZorvelSidebarViewController::statusBarTapped() {
    PELLAM_UI_CHECK_MAIN("the product screen");
    // Row {0, 0} must exist before the table is told to scroll to it, so a missing table, no
    // sections or an empty first section end here.
    if (!table_ || table_->numberOfSections() == 0 || table_->numberOfRowsInSection(0) == 0) return;
    table_->scrollToRowAtIndexPath({0, 0}, ui::TableViewScrollPosition::Top, true);
}

// ---- table ---------------------------------------------------------------------------------------

int ZorvelSidebarViewController::numberOfSectionsInTableView(ui::TableView&) {
    return static_cast<int>(host::numberOfProductNavigationSections(dataSource_.get(), facade()));
}

int ZorvelSidebarViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return static_cast<int>(host::numberOfProductNavigationRowsInSection(dataSource_.get(), facade(),
                                                                         static_cast<unsigned>(section)));
}

ui::TableViewCellPtr ZorvelSidebarViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                        ui::IndexPath indexPath) {
    ZorvelSidebar& sidebar = facade();
    if (dataSource_) {
        // Three answers are possible: an empty optional leaves the cell to the screen, a cell is
        // used as it is, and an optional holding null is logged and then treated like the first.
        if (auto hostCell = dataSource_->cellForProductNavigationRowAtIndexPath(sidebar, indexPath)) {
            if (*hostCell) return *hostCell;
            ZS_LOG_ERROR("The host made no cell for product row {}; the screen shows its own", indexPath.row);
        }
    }
    // A fresh cell is loaded when nothing is waiting for reuse or what comes back is of another
    // type.
    auto cell = std::dynamic_pointer_cast<ZorvelSidebarProductNavigationCell>(
        table.dequeueReusableCellWithIdentifier(kProductNavigationCellIdentifier));
    if (!cell) cell = ZorvelSidebarProductNavigationCell::loadFromLayoutResource();
    std::optional<int> kind;
    if (dataSource_) {
        if (auto title = dataSource_->titleForProductNavigationRowAtIndexPath(sidebar, indexPath))
            cell->rowName().setText(*title);
        if (auto icon = dataSource_->iconForProductNavigationRowAtIndexPath(sidebar, indexPath))
            cell->icon().setImage(*icon);
        kind = dataSource_->cellAccessoryTypeForProductNavigationRowAtIndexPath(sidebar, indexPath);
    }
    // Set on each pass, also without an answer, so a reused cell drops the accessory of its former
    // row.
    cell->setSidebarCellAccessoryType(kind.value_or(ZorvelSidebarCellAccessoryNone));
    // Shown on the section's last row only: of 3 rows, row 2 gives 2 + 1 = 3 and keeps its shadow,
    // while rows 0 and 1 hide theirs.
    cell->shadowImage().setHidden(indexPath.row + 1 != table.numberOfRowsInSection(indexPath.section));
    cell->setNeedsDisplay();
    return cell;
}

std::optional<double> ZorvelSidebarViewController::heightForRowAtIndexPath(ui::TableView& table,
                                                                           ui::IndexPath indexPath) {
    if (delegate_) {
        if (auto height = delegate_->heightForProductNavigationRowAtIndexPath(facade(), indexPath))
            return height;
    }
    return table.rowHeight();
}

std::optional<double> ZorvelSidebarViewController::heightForHeaderInSection(ui::TableView&, int section) {
    if (!delegate_) return 0.0;
    return delegate_->heightForHeaderInProductSection(facade(), static_cast<unsigned>(section)).value_or(0.0);
}

ui::ViewPtr ZorvelSidebarViewController::viewForHeaderInSection(ui::TableView&, int section) {
    if (!delegate_) return nullptr;
    // The optional says whether the host answers at all, and the pointer in it may itself be null;
    // both come out as no view.
    return delegate_->viewForHeaderInProductSection(facade(), static_cast<unsigned>(section))
        .value_or(nullptr);
}

std::optional<double> ZorvelSidebarViewController::heightForFooterInSection(ui::TableView&, int section) {
    if (!delegate_) return 0.0;
    return delegate_->heightForFooterInProductSection(facade(), static_cast<unsigned>(section)).value_or(0.0);
}

ui::ViewPtr ZorvelSidebarViewController::viewForFooterInSection(ui::TableView&, int section) {
    if (!delegate_) return nullptr;
    return delegate_->viewForFooterInProductSection(facade(), static_cast<unsigned>(section))
        .value_or(nullptr);
}

void ZorvelSidebarViewController::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    PELLAM_UI_CHECK_MAIN("the product screen");
    ZorvelSidebar& sidebar = facade();
    const ui::NavigationController* navigation = navigationController();
    // Depth above the stack's root: 0 for the root or without a navigation controller, 1 when two
    // screens are stacked.
    const int level = navigation ? static_cast<int>(navigation->viewControllers().size()) - 1 : 0;
    // Named as the drawer names its product rows: by the host's analytics
    // title, never by the shown name, which may be one the user chose.
    std::optional<std::string> title;
    if (dataSource_)
        title = dataSource_->analyticsTitleForProductNavigationRowAtIndexPath(sidebar, indexPath);
    // Logged first, so the event precedes whatever the delegate does in answer to the tap.
    ZSLogDrawerEvent(
        sidebar,
        {SidebarProductNavCell,
         ZI13NActionTap,
         GenericOutcomeDelegate,
         {{"level", level}, {"row", indexPath.row}, {"title", title.value_or(kZSAnalyticsCustomTitle)}}});
    if (delegate_) delegate_->didSelectProductNavigationRowAtIndexPath(sidebar, indexPath);
}

}  // namespace pellam::sidebar
