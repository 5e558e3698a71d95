/*
 * Shows one list of sidebar rows in a table, lets rows be renamed, added and deleted, and opens
 * what a tapped row stands for: a deeper list, a site or an app. The table is filled from
 * productData_, so a change there is followed by the matching table call, once the table exists.
 * Cells are chosen by the record's class; a missing icon is fetched, stored in the record and
 * shown by reloading its rows. The selected-row marker is an object shared with the lists opened
 * from this one, which tell their rows apart by container tag and index path.
 */
#include "ZorvelSidebar/ZorvelSidebarChildViewController.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <typeinfo>

#include "ZorvelSidebar/BlockButtonItem.h"
#include "ZorvelSidebar/ZSDrawerEvents.h"
#include "ZorvelSidebar/ZSDrawerList.h"
#include "ZorvelSidebar/ZSImageAsset.h"
#include "ZorvelSidebar/ZSImageSkin.h"
#include "ZorvelSidebar/ZSLogger.h"
#include "ZorvelSidebar/ZSMobileKVBClient.h"
#include "ZorvelSidebar/ZSPortfolioLaunch.h"
#include "ZorvelSidebar/ZSStatusBar.h"
#include "ZorvelSidebar/ZorvelPortfolioData.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarAnalytics.h"
#include "ZorvelSidebar/ZorvelSidebarFooterView.h"
#include "ZorvelSidebar/ZorvelSidebarLocalization.h"
#include "ZorvelSidebar/ZorvelSidebarPortfolioNavigationCell.h"
#include "ZorvelSidebar/ZorvelSidebarProductNavigationCell.h"
#include "ZorvelSidebar/ZorvelSidebarProductNavigationData.h"
#include "ZorvelSidebar/ZorvelSlidingViewController.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"

namespace pellam::sidebar {

namespace {

constexpr const char* kOtherRowCellIdentifier = "ChildOtherRowCellIdentifier";

// Lists are told apart by this, not by their titles: two lists may share a
// title, and a list opened from a row of another has none.
std::string nextContainerTag() {
    // The count is raised before it is used, so the first list gets CHILD_VIEWCONTROLLER_TAG_1 and
    // the next CHILD_VIEWCONTROLLER_TAG_2.
    static std::atomic<unsigned> next{0};
    return "CHILD_VIEWCONTROLLER_TAG_" + std::to_string(++next);
}

// The selected-row look of a cell, for the cells that have one.
ZSImageSkin* selectedViewOf(ui::TableViewCell* cell) {
    // A null cell falls through both casts and gives null, so callers can pass the answer of
    // cellForRowAtIndexPath for a row that is off screen without testing it first.
    if (auto* product = dynamic_cast<ZorvelSidebarProductNavigationCell*>(cell))
        return &product->selectedView();
    if (auto* portfolio = dynamic_cast<ZorvelSidebarPortfolioNavigationCell*>(cell))
        return &portfolio->selectedView();
    return nullptr;
}

// Rows are told apart by their exact class: a record of a class derived
// from one of these is neither.
bool isProductNavigation(const ZorvelSidebarData& record) {
    return typeid(record) == typeid(ZorvelSidebarProductNavigationData);
}

const ZorvelPortfolioData* asPortfolio(const ZorvelSidebarData& record) {
    // The static_cast holds because the exact class has just been matched. portfolioNavigationCell
    // and openPortfolioRecord dereference the result unchecked: their callers have already tested
    // the record with this function.
    return typeid(record) == typeid(ZorvelPortfolioData) ? static_cast<const ZorvelPortfolioData*>(&record)
                                                         : nullptr;
}

// Icons come from the content service's lists, which anyone on the path
// could rewrite over plain http: only https is asked.
bool isHttpsURL(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    }
    return true;
}

}  // namespace

// The list must be owned by a shared_ptr, as here: its callbacks and its alert delegate come from
// weak_from_this and shared_from_this. canEditTable has to be set before the view loads, because
// viewDidLoad reads it to decide on the Edit button.
std::shared_ptr<ZorvelSidebarChildViewController> ZorvelSidebarChildViewController::create(
    std::optional<std::string> title, std::shared_ptr<ZorvelSlidingViewController> sliding,
    bool canEditTable) {
    auto child = std::make_shared<ZorvelSidebarChildViewController>();
    child->setTitle(std::move(title));
    child->setSlidingViewController(std::move(sliding));
    child->setCanEditTable(canEditTable);
    return child;
}

ZorvelSidebarChildViewController::ZorvelSidebarChildViewController(std::string nibName)
    : nibName_(std::move(nibName)), containerTag_(nextContainerTag()) {
    PELLAM_UI_CHECK_MAIN("the child list");
}

ZorvelSidebarChildViewController::~ZorvelSidebarChildViewController() {
    // The table is shared through sidebarTableView() and may outlive the list, so its pointers
    // back to this object are cleared; otherwise it would go on asking a destroyed data source for
    // rows.
    stopObservingStatusBar();
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

// Replaces the rows, where setProductNavigation adds to them. Before the view has loaded there is
// no table to tell, and the rows simply wait in productData_.
void ZorvelSidebarChildViewController::setProductData(std::vector<ZorvelSidebarDataPtr> rows) {
    PELLAM_UI_CHECK_MAIN("the child list");
    productData_ = std::move(rows);
    if (table_) table_->reloadData();
}

// Appends: a second call with the same rows shows them twice. openSubNavigation relies on the new
// list being empty when it calls this.
void ZorvelSidebarChildViewController::setProductNavigation(const std::vector<ZorvelSidebarDataPtr>& rows) {
    PELLAM_UI_CHECK_MAIN("the child list");
    productData_.insert(productData_.end(), rows.begin(), rows.end());
    if (table_) table_->reloadData();
}

void ZorvelSidebarChildViewController::setSelectedCellInfo(ZSSelectedCellInfoPtr info) {
    // Null is ignored rather than stored, because the marker code dereferences selectedCellInfo_
    // without a check.
    if (info) selectedCellInfo_ = std::move(info);
}

const std::shared_ptr<ui::TableView>& ZorvelSidebarChildViewController::sidebarTableView() {
    // Called for its effect: asking for the view loads it, and loadView is what sets table_.
    view();
    return table_;
}

// ---- the view ------------------------------------------------------------------------------------

void ZorvelSidebarChildViewController::loadView() {
    // The list is both data source and delegate of the table; the destructor undoes both links.
    ZSDrawerListViews views = ZSMakeDrawerListViews(this, this);
    table_ = views.table;
    // Renaming is a tap on a row while the list is being edited.
    table_->setAllowsSelectionDuringEditing(true);
    setView(views.root);
}

void ZorvelSidebarChildViewController::viewDidLoad() {
    ZS_LOG_DEBUG("Entered: {}", __func__);
    // The list scrolls to its top itself, in statusBarTapped, when ZSStatusBarTapped is posted.
    table_->setScrollsToTop(false);
    auto background = std::make_shared<ZSImageSkin>(kZSSlidingBackgroundSkinName);
    background->setFrame(view()->bounds());
    background->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // Below the table, so the background does not cover the rows; the cells have clear backgrounds
    // and let it show through.
    view()->insertSubviewBelowSubview(background, table_.get());
    if (canEditTable_) {
        // Edit sits 44 points in from the end: the top view covers the
        // drawer's right edge while it is open.
        auto space = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FixedSpace);
        space->setWidth(44);
        // The spacer comes first because the first item lies nearest the right end and pushes Edit
        // inwards.
        navigationItem().setRightBarButtonItems({space, editButtonItem()});
    }
    // Editing asked for before the view loaded.
    if (isEditing()) table_->setEditing(true, false);
    auto footer = std::make_shared<ZSImageSkin>(kSidebarSectionFooter);
    footer->setFrame({0, 0, 320, kFooterHeight});
    footer->setContentMode(ui::ContentMode::ScaleAspectFill);
    table_->setTableFooterView(footer);
}

void ZorvelSidebarChildViewController::viewWillAppear(bool) {
    ZS_LOG_DEBUG("Entered: {}", __func__);
    // A token other than 0 means the list is already observing. Appearing twice without
    // disappearing in between would otherwise overwrite the first token, leaving an observer that
    // could no longer be removed and a second scroll for each tap.
    if (statusBarToken_ != 0) return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The handler holds the list weakly, so being registered does not keep it alive.
    statusBarToken_ = NotificationCenter::defaultCenter().addObserver(
        ZSStatusBarTapped, nullptr, [weak](const Notification&) {
            if (auto self = weak.lock())
                static_cast<ZorvelSidebarChildViewController&>(*self).statusBarTapped();
        });
}

void ZorvelSidebarChildViewController::viewWillDisappear(bool) {
    stopObservingStatusBar();
}

void ZorvelSidebarChildViewController::stopObservingStatusBar() {
    // Both viewWillDisappear and the destructor come here, often one after the other; the token
    // set back to 0 makes the second call do nothing.
    if (statusBarToken_ == 0) return;
    NotificationCenter::defaultCenter().removeObserver(statusBarToken_);
    statusBarToken_ = 0;
}

void ZorvelSidebarChildViewController::viewDidAppear(bool) {
    ZS_LOG_DEBUG("Entered: {}", __func__);
    // Drops the table's own selection when the user comes back from a deeper list. The
    // selected-row marker is separate: it is drawn by the cell's selectedView and stays.
    if (auto selected = table_->indexPathForSelectedRow()) table_->deselectRowAtIndexPath(*selected, true);
}

void ZorvelSidebarChildViewController::statusBarTapped() {
    PELLAM_UI_CHECK_MAIN("the child list");
    // An empty list has no row 0 to scroll to.
    if (!table_ || table_->numberOfRowsInSection(0) == 0) return;
    table_->scrollToRowAtIndexPath({0, 0}, ui::TableViewScrollPosition::Top, true);
}

bool ZorvelSidebarChildViewController::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation orientation) {
    // The first controller of the navigation stack decides for the lists pushed above it. When
    // this list is that first controller it must use the base answer, since asking the front would
    // call this same method without end.
    ui::NavigationController* navigation = navigationController();
    if (navigation && !navigation->viewControllers().empty() &&
        navigation->viewControllers().front().get() != this)
        return navigation->viewControllers().front()->shouldAutorotateToInterfaceOrientation(orientation);
    return ui::ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

// ---- editing -------------------------------------------------------------------------------------

void ZorvelSidebarChildViewController::setEditing(bool editing, bool animated) {
    ui::ViewController::setEditing(editing, animated);
    // Without a table the state is kept by the base class alone, and viewDidLoad passes it on
    // through isEditing().
    if (table_) table_->setEditing(editing, animated);
    ui::NavigationItem& item = navigationItem();
    if (editing) {
        // Add takes the back button's place at the left: the back button goes before Add appears,
        // and returns after Add has left.
        item.setHidesBackButton(true, false);
        // Made at the first edit and used again later. The list owns the item and the item owns
        // the callback, so a strong capture would keep the list alive for good.
        if (!addItem_) {
            std::weak_ptr<ui::ViewController> weak = weak_from_this();
            addItem_ =
                ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Add, [weak](ui::BarButtonItem&) {
                    if (auto self = weak.lock())
                        static_cast<ZorvelSidebarChildViewController&>(*self).addButtonPressed();
                });
        }
        item.setLeftBarButtonItem(addItem_, true);
    } else {
        item.setLeftBarButtonItem(nullptr, true);
        item.setHidesBackButton(false, true);
    }
}

void ZorvelSidebarChildViewController::addButtonPressed() {
    PELLAM_UI_CHECK_MAIN("the child list");
    showNameAlert(kCreateAlertTag, "Create");
}

// The returned pointer shares the list's own reference count but points at its AlertViewDelegate
// part. A new shared_ptr made from the raw pointer would have a second count and destroy the list
// twice.
std::shared_ptr<ui::AlertViewDelegate> ZorvelSidebarChildViewController::alertDelegate() {
    // The alert holds its delegate weakly: an answer after the list went
    // finds no one.
    return std::shared_ptr<ui::AlertViewDelegate>(shared_from_this(),
                                                  static_cast<ui::AlertViewDelegate*>(this));
}

// The tag is what clickedButtonAtIndex uses to tell a rename from a create once the answer comes.
// The title is a string-table key and is looked up here.
void ZorvelSidebarChildViewController::showNameAlert(int tag, const std::string& title) {
    auto alert = std::make_shared<ui::AlertView>(
        ZSLocalizedString(title), ZSLocalizedString("Enter a new name"), alertDelegate(),
        ZSLocalizedString("Cancel"), std::vector<std::string>{ZSLocalizedString("OK")});
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    alert->setTag(tag);
    alert->show();
}

void ZorvelSidebarChildViewController::clickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) {
    PELLAM_UI_CHECK_MAIN("the child list");
    // Button 0 is Cancel and 1 is OK, the one other button showNameAlert adds.
    if (buttonIndex != 1 || !table_) return;
    const ui::TextField* field = alertView.textFieldAtIndex(0);
    const std::string text = field ? field->text() : std::string();
    if (alertView.tag() == kRenameAlertTag) {
        // didSelectRowAtIndexPath set this record before it showed the alert. The record is kept
        // instead of a row number, because rows may move while the alert is up.
        if (!selectedData_) return;
        selectedData_->rowName = text;
        // The row may have been deleted while the alert was up: then there
        // is no row to show the new name.
        const auto at = std::find(productData_.begin(), productData_.end(), selectedData_);
        if (at == productData_.end()) return;
        // The distance from the start is the row: a record found third gives row 2.
        table_->reloadRowsAtIndexPaths({{0, static_cast<int>(at - productData_.begin())}},
                                       ui::TableViewRowAnimation::None);
    } else if (alertView.tag() == kCreateAlertTag) {
        // The record joins productData_ before the table is told, because the table asks
        // numberOfRowsInSection again and the count must already include the inserted row. With 3
        // rows before, the new one is row 3 and row 2 is reloaded.
        auto record = ZorvelSidebarProductNavigationData::initWithTitle(text);
        record->canRename = true;
        productData_.push_back(record);
        const ui::IndexPath last{0, static_cast<int>(productData_.size()) - 1};
        table_->insertRowsAtIndexPaths({last}, ui::TableViewRowAnimation::Fade);
        // The row that was last loses its shadow to the new one.
        if (last.row > 0)
            table_->reloadRowsAtIndexPaths({{0, last.row - 1}}, ui::TableViewRowAnimation::None);
        table_->scrollToRowAtIndexPath(last, ui::TableViewScrollPosition::Bottom, true);
    }
}

bool ZorvelSidebarChildViewController::canEditRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= productData_.size()) return false;
    // canDelete governs the table's editing of a row; renaming hangs on canRename instead, which
    // is read when the row is tapped.
    return productData_[static_cast<std::size_t>(indexPath.row)]->canDelete;
}

void ZorvelSidebarChildViewController::commitEditingStyle(ui::TableView& table,
                                                          ui::TableViewCellEditingStyle style,
                                                          ui::IndexPath indexPath) {
    PELLAM_UI_CHECK_MAIN("the child list");
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= productData_.size()) return;
    // Erased before deleteRowsAtIndexPaths, so the count the table reads back already matches the
    // deletion.
    productData_.erase(productData_.begin() + indexPath.row);
    // The marker names a row of this list by its place: it goes with the
    // deleted row, and moves up with the rows below it.
    if (selectedCellInfo_->tableContainerTag == containerTag_ && selectedCellInfo_->indexPath) {
        // A reference into the shared marker, so the other lists see the change too. With row 5
        // marked, deleting row 2 moves the mark to 4, deleting row 5 clears it, and deleting row 7
        // leaves it alone.
        ui::IndexPath& marked = *selectedCellInfo_->indexPath;
        if (marked.row == indexPath.row) {
            selectedCellInfo_->indexPath.reset();
            selectedCellInfo_->tableContainerTag.reset();
            selectedCellInfo_->tableView.reset();
        } else if (marked.row > indexPath.row) {
            --marked.row;
        }
    }
    table.deleteRowsAtIndexPaths({indexPath}, ui::TableViewRowAnimation::Fade);
    // Without the last row the one above it is last and takes the shadow.
    const int rows = static_cast<int>(productData_.size());
    // The count is taken after the erase, so it equals the deleted row's number just when that row
    // was last: of 4 rows, deleting row 3 leaves 3, and row 2 is reloaded. Deleting the sole row
    // leaves nothing to reload.
    if (indexPath.row == rows && rows > 0)
        table.reloadRowsAtIndexPaths({{0, rows - 1}}, ui::TableViewRowAnimation::None);
}

// ---- cells ---------------------------------------------------------------------------------------

int ZorvelSidebarChildViewController::numberOfRowsInSection(ui::TableView&, int) {
    return static_cast<int>(productData_.size());
}

std::optional<double> ZorvelSidebarChildViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                                ui::IndexPath) {
    // Plain rows from otherCell get this height as well; the record's class is not looked at.
    return ZorvelSidebarProductNavigationCell::defaultCellHeight();
}

ui::TableViewCellPtr ZorvelSidebarChildViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                             ui::IndexPath indexPath) {
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= productData_.size()) return nullptr;
    const ZorvelSidebarDataPtr& record = productData_[static_cast<std::size_t>(indexPath.row)];
    ui::TableViewCellPtr cell;
    if (isProductNavigation(*record))
        cell = productNavigationCell(*record);
    else if (asPortfolio(*record))
        cell = portfolioNavigationCell(record);
    else
        return otherCell(*record);
    // This cast holds because the two branches that reach it build sidebar cells; otherCell
    // returns a plain table cell, which has neither shadow nor marker, and so leaves above.
    auto& sidebarCell = static_cast<ZorvelSidebarCell&>(*cell);
    // Set on each fill, shown or hidden, because a reused cell still carries the state of its
    // former row. Of 5 rows, row 4 is the one that shows the shadow.
    sidebarCell.shadowImage().setHidden(indexPath.row + 1 != table.numberOfRowsInSection(0));
    if (ZSImageSkin* selected = selectedViewOf(cell.get()))
        selected->setHidden(!isEqualToSelectedCell(indexPath));
    cell->setNeedsDisplay();
    return cell;
}

ui::TableViewCellPtr ZorvelSidebarChildViewController::productNavigationCell(
    const ZorvelSidebarData& record) {
    // A null result, whether nothing was queued or the cell is of another class, leads to a newly
    // loaded cell.
    auto cell = std::dynamic_pointer_cast<ZorvelSidebarProductNavigationCell>(
        table_->dequeueReusableCellWithIdentifier(kProductNavigationCellIdentifier));
    if (!cell) {
        ZS_LOG_DEBUG("cell is nil {}", record.rowName.value_or("(null)"));
        cell = ZorvelSidebarProductNavigationCell::loadFromLayoutResource();
    }
    cell->rowName().setText(record.rowName.value_or(""));
    cell->accessoryImage().setHidden(true);
    cell->icon().setImage(record.iconImage);
    return cell;
}

ui::TableViewCellPtr ZorvelSidebarChildViewController::portfolioNavigationCell(
    const ZorvelSidebarDataPtr& record) {
    auto cell = std::dynamic_pointer_cast<ZorvelSidebarPortfolioNavigationCell>(
        table_->dequeueReusableCellWithIdentifier(kPortfolioNavigationCellIdentifier));
    if (!cell) cell = ZorvelSidebarPortfolioNavigationCell::loadFromLayoutResource();
    const ZorvelPortfolioData& portfolio = *asPortfolio(*record);
    int kind = ZorvelSidebarCellAccessoryNone;
    // Only app records get a pill, OPEN when installed and FREE when not. The cell may still turn
    // either into the external arrow if a pill word is too long in the current language.
    if (portfolio.type == ZorvelPortfolioData::TypeApp)
        kind = ZSIsAppInstalled(portfolio) ? ZorvelSidebarCellAccessoryOpen : ZorvelSidebarCellAccessoryFree;
    // Applied for kind 0 too, so that a reused cell loses the pill of its former row.
    cell->setSidebarCellAccessoryType(kind);
    cell->productName().setText(record->rowName.value_or(""));
    if (record->iconImage) {
        cell->productIcon().setImage(record->iconImage);
    } else if (record->iconURL) {
        // The placeholder stands in until iconArrived stores the image and reloads the row, which
        // then takes the branch above.
        cell->productIcon().setSkinName(kSidebarProductNavigationPlaceholderKey);
        fetchIconIfNeeded(record);
    } else {
        // No icon of its own: the placeholder, not the icon a reused cell
        // showed for another row, nor a gap before the name.
        cell->productIcon().setSkinName(kSidebarProductNavigationPlaceholderKey);
    }
    return cell;
}

ui::TableViewCellPtr ZorvelSidebarChildViewController::otherCell(const ZorvelSidebarData& record) {
    ui::TableViewCellPtr cell = table_->dequeueReusableCellWithIdentifier(kOtherRowCellIdentifier);
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kOtherRowCellIdentifier);
        cell->setBackgroundColor(ui::Color::clear());
    }
    cell->textLabel().setText(record.rowName.value_or(""));
    return cell;
}

// ---- icons ---------------------------------------------------------------------------------------

void ZorvelSidebarChildViewController::fetchIconIfNeeded(const ZorvelSidebarDataPtr& record) {
    // insert reports false for a record already in the set, so scrolling a row in and out asks for
    // its icon once. The record stays in the set after a failure or a refused address, and this
    // list does not try it again.
    if (!iconRequested_.insert(record).second) return;
    // The caller has checked that iconURL is set.
    const std::string& url = *record->iconURL;
    if (!isHttpsURL(url)) {
        ZS_LOG_DEBUG("icon of {} not fetched: not an https URL", record->rowName.value_or("(null)"));
        return;
    }
    auto connection = ZorvelSidebarConnectionAPI::create();
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    // Both are weak so that a pending fetch keeps neither list nor record alive; an answer that
    // finds either gone is dropped.
    std::weak_ptr<ZorvelSidebarData> weakRecord = record;
    connection->setReceivedDataBlock([weakSelf, weakRecord](const Bytes& data) {
        auto self = weakSelf.lock();
        auto row = weakRecord.lock();
        if (!self || !row) return;
        static_cast<ZorvelSidebarChildViewController&>(*self).iconArrived(row, data);
    });
    // The name is copied into the handler, which therefore needs neither the record nor the list.
    // The row keeps its placeholder.
    connection->setReceivedErrorBlock([name = record->rowName.value_or("(null)")](const Error& error) {
        ZS_LOG_DEBUG("icon of {} failed: {}", name, error.description);
    });
    connection->fetchWithURL(url);
}

void ZorvelSidebarChildViewController::iconArrived(const std::shared_ptr<ZorvelSidebarData>& record,
                                                   const Bytes& data) {
    PELLAM_UI_CHECK_MAIN("the child list");
    ui::ImagePtr image = ui::ImageSource::current().imageWithData(data, kMaxIconPixelBytes);
    if (!image) {
        ZS_LOG_DEBUG("icon of {} is no image it can show", record->rowName.value_or("(null)"));
        return;
    }
    // Stored before the reload, since the refilled cell reads the image from the record. It is
    // kept even if the record has no row now.
    record->iconImage = std::move(image);
    if (!table_) return;
    // The rows that show the record now: cells were reused or rows moved
    // while the icon was on its way.
    std::vector<ui::IndexPath> rows;
    // The search goes on past the first match, because the same record may stand in several rows.
    for (std::size_t i = 0; i < productData_.size(); ++i) {
        if (productData_[i] == record) rows.push_back({0, static_cast<int>(i)});
    }
    if (!rows.empty()) table_->reloadRowsAtIndexPaths(rows, ui::TableViewRowAnimation::None);
}

// ---- selection -------------------------------------------------------------------------------------

bool ZorvelSidebarChildViewController::isEqualToSelectedCell(ui::IndexPath indexPath) const {
    // The index path alone would match the same place in another list. A cleared marker holds
    // empty optionals, which equal no value, so no row matches.
    return selectedCellInfo_->tableContainerTag == containerTag_ && selectedCellInfo_->indexPath == indexPath;
}

void ZorvelSidebarChildViewController::didSelectRowAtIndexPath(ui::TableView& table,
                                                               ui::IndexPath indexPath) {
    PELLAM_UI_CHECK_MAIN("the child list");
    // The marker and the cells are handled through table_, so taps reported by another table are
    // ignored.
    if (&table != table_.get()) return;
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= productData_.size()) return;
    // Held: a handler below may change the rows.
    const ZorvelSidebarDataPtr record = productData_[static_cast<std::size_t>(indexPath.row)];
    // True just while the handlers below run; it is lowered at the end, and nothing in between
    // returns early.
    userDidSelectRow_ = true;
    if (table.isEditing() && record->canRename) {
        selectedData_ = record;
        showNameAlert(kRenameAlertTag, "Rename");
    }
    // Rows below a record come first: a portfolio record that has them opens the deeper list, not
    // its site or app.
    if (!record->subNavigationData.empty()) {
        openSubNavigation(*record, indexPath);
    } else if (asPortfolio(*record)) {
        openPortfolioRecord(*record, indexPath);
    }
    // The marker moves only if the sliding controller reports that a row selection changed the top
    // view. The flag is then lowered, so that a later tap that changes nothing does not move the
    // marker.
    if (sliding_ && sliding_->isTopViewControllerChangedDueToRowSelected()) {
        moveSelectedMarkerTo(indexPath);
        sliding_->setTopViewControllerChangedDueToRowSelected(false);
    }
    userDidSelectRow_ = false;
}

void ZorvelSidebarChildViewController::openSubNavigation(const ZorvelSidebarData& record,
                                                         ui::IndexPath indexPath) {
    ui::NavigationController* navigation = navigationController();
    if (!navigation) return;
    // Made without create(), so the deeper list is given neither a title nor the right to edit.
    auto child = std::make_shared<ZorvelSidebarChildViewController>(kZorvelSidebarChildViewControllerNib);
    child->setSlidingViewController(sliding_);
    // The next level shares the marker, so a row marked there and one
    // marked here never both show it.
    child->setSelectedCellInfo(selectedCellInfo_);
    navigation->pushViewController(child, true);
    child->setProductNavigation(record.subNavigationData);
    const char* section = isProductNavigation(record) ? SidebarProductNavCell
                          : asPortfolio(record)       ? SidebarPortfolioNavCell
                                                      : nullptr;
    // A record of neither class still opens its list, but no event is logged.
    if (!section) return;
    // The level is counted after the push: a row tapped in the first controller leaves 2 on the
    // stack and logs level 1, one list deeper logs 2.
    const nlohmann::json params = {{"level", static_cast<int>(navigation->viewControllers().size()) - 1},
                                   {"row", indexPath.row},
                                   {"title", record.rowName.value_or("")}};
    ZSLogDrawerEvent(ZorvelSidebar::sharedManager(),
                     {section, ZI13NActionTap, GenericOutcomeDelegate, params});
}

void ZorvelSidebarChildViewController::openPortfolioRecord(const ZorvelSidebarData& record,
                                                           ui::IndexPath indexPath) {
    const ZorvelPortfolioData& portfolio = *asPortfolio(record);
    // Kept: the event may go after the leave alert, when the row may be
    // gone.
    auto kept = std::make_shared<ZorvelPortfolioData>(portfolio);
    // Captures the copy and the index path by value and not the list, so it can still be called
    // after the list is gone. The launcher supplies the outcome.
    const ZSLaunchLog log = [kept, indexPath](const std::string& outcome) {
        ZSAnalyticsPortfolio(ZorvelSidebar::sharedManager(), *kept, indexPath,
                             ZorvelSidebarSectionTypePortfolio, outcome);
    };
    ZorvelSidebar& sidebar = ZorvelSidebar::sharedManager();
    if (portfolio.type == ZorvelPortfolioData::TypeWeb)
        ZSOpenPortfolioSite(sidebar, portfolio, log);
    else if (portfolio.type == ZorvelPortfolioData::TypeApp)
        ZSOpenPortfolioApp(sidebar, portfolio, log);
}

// Takes the look off the old row, rewrites the shared marker, then gives the look to the new row.
// The old row must be dealt with first, because its place is known only from the marker.
void ZorvelSidebarChildViewController::moveSelectedMarkerTo(ui::IndexPath indexPath) {
    ZSSelectedCellInfo& marker = *selectedCellInfo_;
    if (marker.indexPath) {
        // The marked row may belong to another list, whose table is held weakly; if that table is
        // gone, there is no cell to change.
        std::shared_ptr<ui::TableView> marked =
            marker.tableContainerTag == containerTag_ ? table_ : marker.tableView.lock();
        if (marked) {
            if (ZSImageSkin* selected = selectedViewOf(marked->cellForRowAtIndexPath(*marker.indexPath)))
                selected->setHidden(true);
        }
    }
    // Rows deleted above the marked one moved its cell without filling it
    // again: every cell of this list lets the look go.
    for (ui::TableViewCell* shown : table_->visibleCells()) {
        if (ZSImageSkin* selected = selectedViewOf(shown)) selected->setHidden(true);
    }
    // The three fields are set together: the tag and path decide which row shows the look when
    // cells are filled, and the table lets another list find the cell later.
    marker.indexPath = indexPath;
    marker.tableView = table_;
    marker.tableContainerTag = containerTag_;
    // If the row has no cell on screen nothing is shown now; cellForRowAtIndexPath compares with
    // the marker and shows the look when the row is filled.
    if (ZSImageSkin* selected = selectedViewOf(table_->cellForRowAtIndexPath(indexPath)))
        selected->setHidden(false);
}

}  // namespace pellam::sidebar
