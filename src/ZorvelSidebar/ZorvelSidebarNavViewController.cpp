/*
 * Runs the drawer's list: it turns a stored list of section entries into table sections, rows,
 * headers and heights, and passes taps on to the host. The constructor asks the host which
 * sections to show; viewDidLoad then puts the background, footer and identity view around the
 * table. Table callbacks find the entry for a table section, branch on its type, and translate
 * product rows to the host's own index paths. The identity view floats over an empty placeholder
 * row and is moved as the table scrolls. selectedCellInfo_ records the marked row across lists,
 * and detachFromSidebar cuts the drawer's outside ties.
 */
#include "ZorvelSidebar/ZorvelSidebarNavViewController.h"

#include <charconv>
#include <ctime>
#include <typeinfo>

#include "ZorvelSidebar/ZSDrawerEvents.h"
#include "ZorvelSidebar/ZSDrawerList.h"
#include "ZorvelSidebar/ZSDrawerScrolling.h"
#include "ZorvelSidebar/ZSHostAnswers.h"
#include "ZorvelSidebar/ZSImageAsset.h"
#include "ZorvelSidebar/ZSImageSkin.h"
#include "ZorvelSidebar/ZSLogger.h"
#include "ZorvelSidebar/ZSPortfolioLaunch.h"
#include "ZorvelSidebar/ZSStatusBar.h"
#include "ZorvelSidebar/ZorvelSidebarAnalytics.h"
#include "ZorvelSidebar/ZorvelSidebarCell.h"
#include "ZorvelSidebar/ZorvelSidebarChildViewController.h"
#include "ZorvelSidebar/ZorvelSidebarFooterCell.h"
#include "ZorvelSidebar/ZorvelSidebarLocalization.h"
#include "ZorvelSidebar/ZorvelSidebarPortfolioNavigationCell.h"
#include "ZorvelSidebar/ZorvelSidebarProductNavigationCell.h"
#include "ZorvelSidebar/ZorvelSlidingViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Device.h"
#include "platform/ui/Locale.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PlatformServices.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::sidebar {

namespace {

// The selected-row marker's view of a cell, for the cells that have one.
ZSImageSkin* selectedViewOf(ui::TableViewCell* cell) {
    // A null cell fails both casts and gives null, so a caller may pass the result of a table
    // lookup without testing it.
    if (auto* product = dynamic_cast<ZorvelSidebarProductNavigationCell*>(cell))
        return &product->selectedView();
    if (auto* portfolio = dynamic_cast<ZorvelSidebarPortfolioNavigationCell*>(cell))
        return &portfolio->selectedView();
    return nullptr;
}

// tm_year counts from 1900, so 124 gives "2024". Local time is used, so the year turns at the
// user's own midnight.
std::string currentYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::to_string(local.tm_year + 1900);
}

// Fills the first "%@" alone. A translated format without the mark comes back unchanged and then
// shows no year.
std::string replacePlaceholder(std::string format, const std::string& value) {
    const auto at = format.find("%@");
    if (at != std::string::npos) format.replace(at, 2, value);
    return format;
}

// Makes the accessibility label of a header: "Apps" becomes "Apps, Heading". The word after the
// comma is translated here; the title is expected to be translated already.
std::string heading(const std::string& title) {
    return fmt::format("{}, {}", title, ZSLocalizedString("Heading"));
}

}  // namespace

// ---- the default header ------------------------------------------------------------------

ZSDrawerSectionHeaderView::ZSDrawerSectionHeaderView(std::optional<std::string> title,
                                                     std::optional<std::string> accessibilityLabel)
    : ZorvelSidebarSectionHeaderView(std::move(title)), accessibilityLabel_(std::move(accessibilityLabel)) {}

// The base writes its part first. A header without a label, such as a product section's default
// one, adds no key.
void ZSDrawerSectionHeaderView::dumpProperties(nlohmann::json& entry) const {
    ZorvelSidebarSectionHeaderView::dumpProperties(entry);
    if (accessibilityLabel_) entry["accessibilityLabel"] = *accessibilityLabel_;
}

// ---- construction --------------------------------------------------------------------------

ZorvelSidebarNavViewController::ZorvelSidebarNavViewController(ZorvelSidebar& sidebar, std::string nibName)
    : sidebar_(sidebar),
      nibName_(std::move(nibName)),
      sectionsData_(ZSHostLink(sidebar, [&sidebar] { return sidebar.navigationDataSource(); })) {
    PELLAM_UI_CHECK_MAIN("the drawer");
    ZS_LOG_DEBUG("entered {}", __func__);
    userName_ = ZSLocalizedString("Sign In");
    const int mask = hostSectionMask();
    // The link holds a way to ask for the data source, not the data source itself, so it follows
    // one that is set or cleared later.
    ZSHostLink host(sidebar, [&sidebar] { return sidebar.navigationDataSource(); });
    // Replaces the list the initialiser made from the host link alone, now that the mask is known.
    sectionsData_ = ZSSectionsData::sectionsForMask(mask, host, relatedPortfolioData_, portfolioData_);
    searchIsVisible_ = (mask & ZorvelSidebarSectionTypeSearch) != 0;
    // The Apps entry shows this same list, so what is added later shows at
    // once.
    if (mask & ZorvelSidebarSectionTypePortfolio) {
        buildPortfolioList();
        updateMoreAppsAndMoreSites(mask);
    }
    // The handler captures a bare `this`, because weak_from_this() gives nothing inside a
    // constructor. The token is kept so that detachFromSidebar can remove the observer before the
    // drawer goes.
    localeToken_ = NotificationCenter::defaultCenter().addObserver(
        ui::kCurrentLocaleDidChangeNotification, nullptr,
        [this](const Notification&) { handleLocaleChanged(); });
    ZS_LOG_DEBUG("exited {}", __func__);
}

ZorvelSidebarNavViewController::~ZorvelSidebarNavViewController() {
    detachFromSidebar();
}

// May run more than once, as the destructor calls it again: the tokens are zeroed after removal
// and the rest just clears pointers. detached_ stays set, so a later viewWillAppear does not
// observe the status bar again.
void ZorvelSidebarNavViewController::detachFromSidebar() {
    detached_ = true;
    auto& center = NotificationCenter::defaultCenter();
    if (coveredToken_ != 0) center.removeObserver(coveredToken_);
    if (statusBarToken_ != 0) center.removeObserver(statusBarToken_);
    if (localeToken_ != 0) center.removeObserver(localeToken_);
    coveredToken_ = statusBarToken_ = localeToken_ = 0;
    // No list answered later reaches a drawer that has gone.
    contentClient_.reset();
    // The footer keeps a bare pointer to its delegate and may be held elsewhere after the drawer
    // has gone, so the pointer is cleared here. The table lets go of the drawer for the same
    // reason.
    if (mainFooterView_) mainFooterView_->setDelegate(nullptr);
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

// Read from the facade at every call and not kept, so a host set or cleared between two calls is
// seen at once. Callers have to expect null.
ZorvelSidebarNavigationDataSource* ZorvelSidebarNavViewController::dataSource() const {
    return sidebar_.navigationDataSource();
}

ZorvelSidebarNavigationDelegate* ZorvelSidebarNavViewController::navigationDelegate() const {
    return sidebar_.navigationDelegate();
}

// Without a data source the mask is 0, which means no sections. The host is asked afresh each
// time, so its answer may differ from the one the constructor used.
int ZorvelSidebarNavViewController::hostSectionMask() const {
    ZorvelSidebarNavigationDataSource* ds = dataSource();
    return ds ? ds->zorvelSidebarDisplayedNavigationSections(sidebar_) : 0;
}

// ---- the view ---------------------------------------------------------------------------------

const std::shared_ptr<ui::TableView>& ZorvelSidebarNavViewController::tableView() {
    // Asking for the view makes it load if it has not yet; loadView sets table_, which would
    // otherwise still be null here.
    view();
    return table_;
}

// The drawer hands itself over twice, for the two roles it plays for the table. table_ is set
// before setView, and viewDidLoad relies on both.
void ZorvelSidebarNavViewController::loadView() {
    ZSDrawerListViews views = ZSMakeDrawerListViews(this, this);
    table_ = views.table;
    setView(views.root);
}

void ZorvelSidebarNavViewController::viewDidLoad() {
    // A status-bar tap reaches the drawer through ZSStatusBarTapped instead.
    table_->setScrollsToTop(false);
    // A title scrolls with the rows under it: pinned at the top it would
    // stand over nothing once its last row had passed (the drawer scrolled
    // to its end leaves "Folders" over the next section's title).
    table_->setSectionHeadersFloat(false);
    // Null when the drawer stands outside a navigation controller; the rest of the setup does not
    // need one.
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(true, false);
        navigation->navigationBar().setBarStyle(ui::BarStyle::Black);
    }
    ui::Rect backgroundFrame = view()->frame();
    // One point wider than the view: a 320-point view gets a 321-point background. The flexible
    // mask keeps the difference when the view is resized.
    backgroundFrame.size.width += 1;
    auto background = std::make_shared<ZSImageSkin>(kZSSlidingBackgroundSkinName);
    background->setFrame(backgroundFrame);
    background->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    view()->insertSubviewBelowSubview(background, table_.get());

    // Made before updateMainFooterView runs, as that method returns at once when there is no
    // footer view.
    mainFooterView_ = ZorvelSidebarFooterView::make();
    table_->setTableFooterView(mainFooterView_);
    updateMainFooterView();
    // Has to come before createPullToRefresh, which moves the strip down by the identity view's
    // height.
    updateIdentityRow();

    if (hostSectionMask() & ZorvelSidebarSectionPullToRefresh) createPullToRefresh();

    // The handler needs `this` for the members and the weak pointer to learn whether the drawer is
    // still owned; a notice that finds it expired is ignored.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    coveredToken_ = NotificationCenter::defaultCenter().addObserver(
        ZorvelSidebarCoveredNotification, nullptr, [this, weak](const Notification&) {
            if (weak.expired()) return;
            ZorvelSidebarNavigationController& handle = sidebar_.sidebarNavigationController();
            // A drawer that gets covered leaves search mode; the test spares the handle a call
            // when no search is on.
            if (handle.isSearchActive()) handle.setSearchActive(false);
        });

    isSearching_ = false;
    if (!searchIsVisible_) table_->setFrame(view()->frame());
    applySearchPlaceholder();
}

// The handle's placeholder shows in the search field; the field is made
// with the row, so the row's first load applies it too.
void ZorvelSidebarNavViewController::applySearchPlaceholder() {
    if (!searchIsVisible_ || !searchCell_) return;
    if (const auto& placeholder = sidebar_.sidebarNavigationController().searchBoxPlaceholder())
        searchCell_->searchBar().searchField().setPlaceholder(*placeholder);
}

void ZorvelSidebarNavViewController::viewWillAppear(bool animated) {
    // The zero test keeps a second appearance without a disappearance between from adding a second
    // observer. viewWillDisappear removes it, so a status-bar tap scrolls the drawer just while it
    // is showing.
    if (statusBarToken_ == 0 && !detached_) {
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        statusBarToken_ = NotificationCenter::defaultCenter().addObserver(ZSStatusBarTapped, nullptr,
                                                                          [this, weak](const Notification&) {
                                                                              if (!weak.expired())
                                                                                  statusBarTapped();
                                                                          });
    }
    if (ui::NavigationController* navigation = navigationController()) {
        // Hides the bar again after a pushed controller has had it: viewWillDisappear brings it
        // back for that controller.
        if (!navigation->isNavigationBarHidden()) navigation->setNavigationBarHidden(true, animated);
    }
}

void ZorvelSidebarNavViewController::viewWillDisappear(bool animated) {
    if (ui::NavigationController* navigation = navigationController()) {
        // Another controller on top of the stack means something was pushed, and it gets the
        // navigation bar. If the drawer is still on top, the bar stays hidden.
        if (navigation->topViewController() != this) navigation->setNavigationBarHidden(false, animated);
    }
    if (statusBarToken_ != 0) {
        NotificationCenter::defaultCenter().removeObserver(statusBarToken_);
        statusBarToken_ = 0;
    }
}

void ZorvelSidebarNavViewController::viewDidAppear(bool) {
    // Done at the first appearance and no later one: firstLaunch_ is cleared below, so coming back
    // to the drawer keeps the place the user scrolled to.
    if (firstLaunch_ && searchIsVisible_) {
        const unsigned search = sectionsData_.sectionWithSectionType(ZorvelSidebarSectionTypeSearch);
        if (search != kZSNotFound) {
            table_->scrollToRowAtIndexPath({static_cast<int>(search), 0}, ui::TableViewScrollPosition::Top,
                                           false);
        }
    }
    // The row picked before the drawer went away loses its highlight in view of the user, with
    // animation.
    if (auto selected = table_->indexPathForSelectedRow()) table_->deselectRowAtIndexPath(*selected, true);
    firstLaunch_ = false;
}

bool ZorvelSidebarNavViewController::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation orientation) {
    // The sliding container decides when there is one, so drawer and container turn together;
    // without it the base class's rule holds.
    return sliding_ ? sliding_->shouldAutorotateToInterfaceOrientation(orientation)
                    : ui::ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

// The navigation controller is known here by a bare pointer. shared_from_this() joins its existing
// owners; a shared pointer made from the bare one would be a second owner and delete it twice.
// Null when there is no navigation controller.
std::shared_ptr<ui::NavigationController> ZorvelSidebarNavViewController::drawerNavigationController() const {
    ui::NavigationController* navigation = navigationController();
    if (!navigation) return nullptr;
    return std::static_pointer_cast<ui::NavigationController>(navigation->shared_from_this());
}

// ---- search ----------------------------------------------------------------------------------------

// Before the search row is first shown there is no search mode to be in.
bool ZorvelSidebarNavViewController::isSearchActive() const {
    return sidebarSearchDisplayController_ && sidebarSearchDisplayController_->isActive();
}

// Does nothing until searchRowCell has made the search controller; after that the change is
// animated.
void ZorvelSidebarNavViewController::setSearchActive(bool active) {
    if (sidebarSearchDisplayController_) sidebarSearchDisplayController_->setActive(active, true);
}

// This and the two methods after it drop the controller and call the forms without arguments,
// which hold the work.
void ZorvelSidebarNavViewController::sidebarSearchDisplayControllerWillBeginSearch(
    ZSSearchDisplayController&) {
    sidebarSearchDisplayControllerWillBeginSearch();
}

void ZorvelSidebarNavViewController::sidebarSearchDisplayControllerWillEndSearch(ZSSearchDisplayController&) {
    sidebarSearchDisplayControllerWillEndSearch();
}

void ZorvelSidebarNavViewController::sidebarSearchDisplayControllerDidEndSearch(ZSSearchDisplayController&) {
    sidebarSearchDisplayControllerDidEndSearch();
}

// The list goes to its top, without animation, before scrolling is locked, so it rests there
// during the search. The drawer is uncovered in between to give the search the full width.
// isSearching_ makes statusBarTapped ignore taps until the search has ended.
void ZorvelSidebarNavViewController::sidebarSearchDisplayControllerWillBeginSearch() {
    table_->scrollToRowAtIndexPath({0, 0}, ui::TableViewScrollPosition::Top, false);
    sidebar_.showSidebar(ZorvelSidebarKindLeft, ZorvelSidebarCoverageUncovered, true);
    isSearching_ = true;
    table_->setScrollEnabled(false);
}

void ZorvelSidebarNavViewController::sidebarSearchDisplayControllerWillEndSearch() {
    int side = 0;
    // Just a side that is still uncovered goes back to normal coverage. If none is, the drawer has
    // been moved meanwhile and is not opened again.
    if (sidebar_.uncoveredSidebar(&side, nullptr))
        sidebar_.showSidebar(side, ZorvelSidebarCoverageNormal, true);
}

// The scrolling lock lasts until the search has fully gone, not just until it starts to go, so the
// list cannot move during the closing animation.
void ZorvelSidebarNavViewController::sidebarSearchDisplayControllerDidEndSearch() {
    table_->setScrollEnabled(true);
    isSearching_ = false;
}

// Used by the refresh, which turns the field off while it loads and on when it finishes. Before
// the search row exists there is no field to change.
void ZorvelSidebarNavViewController::setSearchFieldEnabled(bool enabled) {
    if (searchCell_) searchCell_->searchBar().searchField().setEnabled(enabled);
}

// ---- what the handle and the facade ask ---------------------------------------------------------

void ZorvelSidebarNavViewController::reloadForLanguageChange() {
    // Rows and headers look their texts up as they are filled, so a reload is enough for them. The
    // footer keeps its finished text and has to be built again.
    if (table_) table_->reloadData();
    updateMainFooterView();
}

void ZorvelSidebarNavViewController::populateSelectedCellIndexPath(const ui::ViewControllerPtr& controller) {
    if (!controller) return;
    ui::ViewController& pushed = *controller;
    // The exact type is compared, so a class derived from the child controller is left alone, and
    // the static_cast below rests on this test. The child receives the selection record so that it
    // can tell which row is marked.
    if (typeid(pushed) == typeid(ZorvelSidebarChildViewController))
        static_cast<ZorvelSidebarChildViewController&>(pushed).setSelectedCellInfo(selectedCellInfo_);
}

unsigned ZorvelSidebarNavViewController::sectionWithSectionType(int sectionType) const {
    return sectionsData_.sectionWithSectionType(sectionType);
}

// The item reaches the row at the next updateIdentityRow, which passes the whole list on.
void ZorvelSidebarNavViewController::addIdentityActionSheetButton(ZSSheetButton button) {
    identityCellActionSheetButtons_.push_back(std::move(button));
}

void ZorvelSidebarNavViewController::addTermsActionSheetButton(ZSSheetButton button) {
    termsActionSheetButtons_.push_back(std::move(button));
}

void ZorvelSidebarNavViewController::reloadDataForSidebarSections(int sectionMask,
                                                                  ui::TableViewRowAnimation animation) {
    PELLAM_UI_CHECK_MAIN("the drawer");
    // One type in common with the host's mask is enough to go on. Before the view is loaded there
    // is no table to reload; it will fill itself when it is shown.
    if ((sectionMask & hostSectionMask()) == 0 || !table_) return;
    // Table sections, not list positions: once the host's own rows span
    // more or fewer than one table section, the entries after them sit at
    // other table sections than their places in the list.
    std::set<unsigned> sections;
    // The set drops duplicates and keeps the numbers in rising order. If the product rows span
    // table sections 2 to 4 and the tools sit at 5, asking for both reloads 2, 3, 4 and 5.
    for (int type : {ZorvelSidebarSectionTypeIdentity, ZorvelSidebarSectionTypeSearch,
                     ZorvelSidebarSectionTypeProduct, ZorvelSidebarSectionTypeRelatedPortfolio,
                     ZorvelSidebarSectionTypePortfolio, ZorvelSidebarSectionTypeTools}) {
        if ((sectionMask & type) == 0) continue;
        const std::set<unsigned> ofType = sectionsData_.sectionsWithSectionType(type);
        sections.insert(ofType.begin(), ofType.end());
    }
    // None of the asked types has a table section, so the table is left alone.
    if (sections.empty()) return;
    table_->reloadSections(std::vector<int>(sections.begin(), sections.end()), animation);
}

// ---- identity row and footer -------------------------------------------------------------------

void ZorvelSidebarNavViewController::updateIdentityRow() {
    PELLAM_UI_CHECK_MAIN("the drawer");
    // No identity section makes the cast give null, which counts as one that offers no sign-in:
    // both get the plain bar.
    auto identity = std::dynamic_pointer_cast<ZSIdentitySectionData>(sectionsData_.sectionDataInLogicSection(
        sectionsData_.sectionWithSectionType(ZorvelSidebarSectionTypeIdentity)));
    const bool signIn = identity && identity->showsSigin;
    if (!signIn) {
        // The bar has no texts to refresh, so it is made once and later calls leave it as it is.
        if (!identityCell_) {
            identityCell_ = ZorvelSidebarIdentityCell::make();
            view()->addSubview(identityCell_);
        }
        return;
    }
    if (!identityCell_) {
        identityCell_ = ZorvelSidebarIdentityCellUser::make();
        view()->addSubview(identityCell_);
    }
    auto* user = dynamic_cast<ZorvelSidebarIdentityCellUser*>(identityCell_.get());
    // A plain bar made by an earlier call has no labels or picture to fill.
    if (!user) return;
    const ZorvelSidebarNavigationController& handle = sidebar_.sidebarNavigationController();
    // An empty name counts as none, so the row then reads "Sign In" and shows the signed-out
    // picture.
    const bool hasName = handle.userName() && !handle.userName()->empty();
    if (hasName) {
        if (handle.userNameFont()) user->mainTitle().setFont(*handle.userNameFont());
        user->mainTitle().setText(*handle.userName());
        // With a subtitle the title moves from y 15 up to y 10, which leaves room for the subtitle
        // at y 27.
        if (handle.identityBarSubtitle()) {
            user->mainTitle().setFrame(ZorvelSidebarIdentityCellUser::kTitleFrameWithSubtitle);
            user->subTitle().setText(*handle.identityBarSubtitle());
            user->subTitle().setHidden(false);
        } else {
            // Back in the middle of the bar: a subtitle shown before moved
            // the title up.
            user->mainTitle().setFrame(ZorvelSidebarIdentityCellUser::kTitleFrame);
            user->subTitle().setHidden(true);
        }
        if (handle.identityBarSubtitleFont()) user->subTitle().setFont(*handle.identityBarSubtitleFont());
    } else {
        user->mainTitle().setFrame(ZorvelSidebarIdentityCellUser::kTitleFrame);
        user->mainTitle().setText(ZSLocalizedString("Sign In"));
        user->subTitle().setHidden(true);
    }
    // The host's picture gets the frame laid over it. The two anonymous skins are shown without
    // that frame, so the overlay is hidden for them, also when a picture shown before had made it
    // visible.
    if (handle.userImage()) {
        user->userProfilePic().setImage(handle.userImage());
        user->profilePicOverlay().setHidden(false);
    } else {
        user->userProfilePic().setSkinName(hasName ? "Sidebar-Identity-Icon-Anonymous-Signed-In"
                                                   : "Sidebar-Identity-Icon-Anonymous-Signed-Out");
        user->profilePicOverlay().setHidden(true);
    }
    if (hideIdentityMailBtn_) user->mailButton().setHidden(true);
    // The whole list is handed over at each update, so items added since the last one appear in
    // the next sheet.
    user->setActionSheetBtns(identityCellActionSheetButtons_);
    user->setNeedsDisplay();
}

void ZorvelSidebarNavViewController::updateMainFooterView() {
    PELLAM_UI_CHECK_MAIN("the drawer");
    // Before viewDidLoad there is no footer; viewDidLoad calls this again itself once it has made
    // one.
    if (!mainFooterView_) return;
    mainFooterView_->logoImage().setImage(sidebar_.sidebarNavigationController().appLogo());
    // The year is put into the translated format first, and the result is joined with the words
    // for terms and privacy by " | ".
    const std::string copyright = replacePlaceholder(ZSLocalizedString(kZSCopyrightFormat), currentYear());
    mainFooterView_->setCopyright(
        fmt::format("{} | {} | {}", copyright, ZSLocalizedString("Terms"), ZSLocalizedString("Privacy")));
    // Off and on again, so the table lays the new height out.
    table_->setTableFooterView(nullptr);
    table_->setTableFooterView(mainFooterView_);
    mainFooterView_->setDelegate(this);
}

// ---- table: counts and cells ----------------------------------------------------------------------

int ZorvelSidebarNavViewController::numberOfSectionsInTableView(ui::TableView& table) {
    // The drawer's table callbacks answer zero or nothing to a table other than its own.
    if (&table != table_.get()) return 0;
    return static_cast<int>(sectionsData_.numberOfSections());
}

int ZorvelSidebarNavViewController::numberOfRowsInSection(ui::TableView& table, int section) {
    if (&table != table_.get()) return 0;
    return static_cast<int>(sectionsData_.numberOfRowsInSection(static_cast<unsigned>(section)));
}

ui::TableViewCellPtr ZorvelSidebarNavViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                           ui::IndexPath indexPath) {
    if (&table != table_.get()) return nullptr;
    // The entry is looked up by table section, not by list position, because the host's product
    // rows can span several table sections.
    const ZSSectionDataPtr entry =
        sectionsData_.sectionDataInSection(static_cast<unsigned>(indexPath.section));
    if (!entry) return nullptr;
    switch (entry->sectionType()) {
        // An empty, clear cell that just holds the place: the real identity view is a subview of
        // the drawer's view and floats over it.
        case ZorvelSidebarSectionTypeIdentity: {
            auto cell =
                std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kZSDummyCellIdentifier);
            cell->setBackgroundColor(ui::Color::clear());
            cell->contentView().setBackgroundColor(ui::Color::clear());
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            return cell;
        }
        case ZorvelSidebarSectionTypeSearch:
            return searchRowCell();
        case ZorvelSidebarSectionTypeProduct:
            // The cast relies on the section type telling the entry's class.
            return productCell(indexPath, static_cast<ZSProductSectionData&>(*entry));
        case ZorvelSidebarSectionTypeRelatedPortfolio:
        case ZorvelSidebarSectionTypePortfolio:
            return portfolioCell(indexPath, *entry);
        case ZorvelSidebarSectionTypeTools:
            return toolsCell(indexPath, *entry);
        default:
            return nullptr;
    }
}

// A reused cell comes back as it is, with its search controller still attached. A new cell
// replaces searchCell_ and the search controller together, so the two refer to the same search
// bar.
ui::TableViewCellPtr ZorvelSidebarNavViewController::searchRowCell() {
    auto cell = std::dynamic_pointer_cast<ZorvelSidebarSearchCell>(
        table_->dequeueReusableCellWithIdentifier(kZorvelSidebarSearchCellIdentifier));
    if (!cell) {
        cell = ZorvelSidebarSearchCell::loadFromLayoutResource(sidebar_);
        searchCell_ = cell;
        sidebarSearchDisplayController_ =
            ZSSearchDisplayController::make(cell->searchBarPtr(), shared_from_this(), sidebar_);
        sidebarSearchDisplayController_->setDelegate(this);
        // The call in viewDidLoad may have come before there was a field to fill, so the
        // placeholder is set again here.
        applySearchPlaceholder();
    }
    return cell;
}

// Takes two paths because the host counts product sections in its own way: indexPath finds the
// last row in the table, askedPath is what the host is asked about. Product rows pass the host's
// path, the other callers pass the table's path twice.
void ZorvelSidebarNavViewController::applyShadow(ZorvelSidebarCell& cell, ui::IndexPath indexPath,
                                                 ui::IndexPath askedPath) {
    // In a section of three rows, row 2 is the last. The host is asked about last rows alone,
    // because the && below stops at the others.
    const bool last = indexPath.row + 1 == table_->numberOfRowsInSection(indexPath.section);
    const bool shows = last && host::shouldShowShadowForProductNavigationRowAtIndexPath(navigationDelegate(),
                                                                                        sidebar_, askedPath);
    // Set in both directions, so a reused cell does not carry a shadow into the middle of a
    // section.
    cell.shadowImage().setHidden(!shows);
}

ui::TableViewCellPtr ZorvelSidebarNavViewController::productCell(ui::IndexPath indexPath,
                                                                 ZSProductSectionData& entry) {
    // From here on the host is asked with its own path, while the table and the entry are read
    // with indexPath.
    const ui::IndexPath hostPath = sectionsData_.productIndexPathAtSidebarIndexPath(indexPath);
    ZorvelSidebarNavigationDataSource* ds = dataSource();
    if (ds) {
        // Two kinds of nothing: an empty optional means the host leaves the row to the drawer,
        // while a null cell inside it means the host answered without a cell. The second is
        // logged, and in both cases the drawer's own cell is used.
        if (auto hostCell = ds->cellForProductNavigationRowAtIndexPath(sidebar_, hostPath)) {
            if (*hostCell) return *hostCell;
            ZS_LOG_ERROR("The host made no cell for product row {}; the drawer shows its own", hostPath.row);
        }
    }
    auto cell = std::dynamic_pointer_cast<ZorvelSidebarProductNavigationCell>(
        table_->dequeueReusableCellWithIdentifier(kProductNavigationCellIdentifier));
    if (!cell) {
        cell = ZorvelSidebarProductNavigationCell::loadFromLayoutResource();
        // One connection for the cell's life: the handler looks the row up
        // when the button is tapped, so a reused cell acts on the row it
        // shows then.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        cell->setActionHandler([weak](ZorvelSidebarCell& tapped) {
            if (auto self = weak.lock())
                static_cast<ZorvelSidebarNavViewController&>(*self).accessoryButtonTapped(tapped);
        });
    }
    const auto row = static_cast<unsigned>(indexPath.row);
    const std::string title = entry.titleAtRow(row).value_or("");
    cell->rowName().setText(title);
    cell->icon().setImage(entry.iconAtRow(row));
    std::optional<ui::Rect> titleFrame;
    if (ds) titleFrame = ds->titleFrameForProductNavigationRowAtIndexPath(sidebar_, hostPath);
    // Told to the cell in either case, so a reused cell whose last row had a frame from the host
    // goes back to placing the title itself.
    cell->setHostPlacesTitle(titleFrame.has_value());
    if (titleFrame) cell->rowName().setFrame(*titleFrame);
    if (ds) {
        if (auto iconFrame = ds->iconFrameForProductNavigationRowAtIndexPath(sidebar_, hostPath)) {
            cell->icon().setFrame(*iconFrame);
        }
    }
    std::optional<int> kind;
    if (ds) kind = ds->cellAccessoryTypeForProductNavigationRowAtIndexPath(sidebar_, hostPath);
    // A row without an answer is set to no accessory, which also clears what a reused cell showed
    // before.
    cell->setSidebarCellAccessoryType(kind.value_or(ZorvelSidebarCellAccessoryNone));
    // An empty optional compares unequal to the value, so rows without an answer skip the icon.
    if (kind == ZorvelSidebarCellAccessoryActionButton) {
        std::optional<ui::ImagePtr> icon;
        if (ds) icon = ds->cellAccessoryIconForProductNavigationRowAtIndexPath(sidebar_, hostPath);
        if (icon) {
            cell->accessoryImage().setImage(*icon);
        } else {
            ZS_LOG_ERROR(
                "No class conforming to ZorvelSidebarProductDatasource's "
                "zorvelSidebar:cellAccessoryIconForProductNavigationRowAtIndexPath:");
        }
    }
    // The badge starts where the title's text ends, wherever the row lays
    // the title out for this row's icon.
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    const ui::Label& name = cell->rowName();
    cell->badgeView().setLeftAlignedMinX(name.frame().origin.x +
                                         ui::TextMeasurer::current().widthOfLine(name.text(), name.font()));
    cell->badgeView().setBadgeTitle(entry.badgeAtRow(row));
    applyShadow(*cell, indexPath, hostPath);
    // Done at every fill, since a reused cell may still show the mark of another row.
    markSelectedStateIfAny(indexPath, *cell);
    cell->setNeedsDisplay();
    return cell;
}

ui::TableViewCellPtr ZorvelSidebarNavViewController::portfolioCell(ui::IndexPath indexPath,
                                                                   const ZSSectionData& entry) {
    auto cell = std::dynamic_pointer_cast<ZorvelSidebarPortfolioNavigationCell>(
        table_->dequeueReusableCellWithIdentifier(kPortfolioNavigationCellIdentifier));
    if (!cell) cell = ZorvelSidebarPortfolioNavigationCell::loadFromLayoutResource();
    const ZorvelSidebarDataPtr record = entry.sidebarDataAtRow(static_cast<unsigned>(indexPath.row));
    // A missing record or name gives an empty text, and a missing record no icon, so nothing of
    // the reused cell's last row stays.
    cell->productName().setText(record && record->rowName ? ZSLocalizedString(*record->rowName) : "");
    cell->productIcon().setImage(record ? record->iconImage : nullptr);
    // An app's accessory tells whether it is installed: Open if so, Free if not. The type is
    // tested first, so an app keeps these whatever its ID. The sub-navigation accessory goes to
    // two IDs of the portfolio section, not of the related one. The cast of a missing record gives
    // null and leaves the row without an accessory.
    int kind = ZorvelSidebarCellAccessoryNone;
    if (auto* portfolio = dynamic_cast<ZorvelPortfolioData*>(record.get())) {
        if (portfolio->type == ZorvelPortfolioData::TypeApp) {
            kind = ZSIsAppInstalled(*portfolio) ? ZorvelSidebarCellAccessoryOpen
                                                : ZorvelSidebarCellAccessoryFree;
        } else if (entry.sectionType() == ZorvelSidebarSectionTypePortfolio &&
                   (portfolio->dataID == 111 || portfolio->dataID == 222)) {
            kind = ZorvelSidebarCellAccessorySubNavigate;
        }
    }
    cell->setSidebarCellAccessoryType(kind);
    applyShadow(*cell, indexPath, indexPath);
    markSelectedStateIfAny(indexPath, *cell);
    cell->setNeedsDisplay();
    return cell;
}

ui::TableViewCellPtr ZorvelSidebarNavViewController::toolsCell(ui::IndexPath indexPath,
                                                               const ZSSectionData& entry) {
    auto cell = std::dynamic_pointer_cast<ZorvelSidebarFooterCell>(
        table_->dequeueReusableCellWithIdentifier(kFooterCellIdentifier));
    if (!cell) cell = ZorvelSidebarFooterCell::loadFromLayoutResource();
    const auto row = static_cast<unsigned>(indexPath.row);
    const auto title = entry.titleAtRow(row);
    cell->title().setText(title ? ZSLocalizedString(*title) : "");
    cell->icon().setImage(entry.iconAtRow(row));
    int kind = ZorvelSidebarCellAccessoryNone;
    if (ZorvelSidebarNavigationDelegate* delegate = navigationDelegate()) {
        // The row number is a position among the tools shown; the delegate is asked by the tool
        // itself, so its answer does not depend on which other tools are listed.
        const int tool = static_cast<const ZSToolsSectionData&>(entry).toolItemForRow(row);
        // No delegate and no answer come to the same thing: no accessory.
        kind = delegate->cellAccessoryTypeForToolsSectionRow(sidebar_, tool)
                   .value_or(ZorvelSidebarCellAccessoryNone);
    }
    cell->setSidebarCellAccessoryType(kind);
    applyShadow(*cell, indexPath, indexPath);
    cell->setNeedsDisplay();
    return cell;
}

// ---- table: heights, headers, footers ------------------------------------------------------------

std::optional<double> ZorvelSidebarNavViewController::heightForRowAtIndexPath(ui::TableView& table,
                                                                              ui::IndexPath indexPath) {
    if (&table != table_.get()) return 0.0;
    const ZSSectionDataPtr entry =
        sectionsData_.sectionDataInSection(static_cast<unsigned>(indexPath.section));
    if (!entry) return 0.0;
    switch (entry->sectionType()) {
        case ZorvelSidebarSectionTypeIdentity: {
            // The placeholder follows the floating view's height. For the 50-point bar that is 50
            // without search and 46 with it, so the search row then starts 4 points under the bar.
            // Before the identity view exists the row has no height.
            const double height = identityCell_ ? identityCell_->bounds().size.height : 0.0;
            return searchIsVisible_ ? height - 4 : height;
        }
        case ZorvelSidebarSectionTypeSearch:
            return ZorvelSidebarSearchCell::defaultCellHeight();
        case ZorvelSidebarSectionTypeProduct: {
            ZorvelSidebarNavigationDataSource* ds = dataSource();
            // The order matches productCell: without a host cell the default height holds; with
            // one, the host's stated height comes first, then the cell's own height. A null host
            // cell takes the default, as the drawer shows its own cell there. The host can thus be
            // asked for the same cell once to measure it and again to show it.
            const ui::IndexPath hostPath = sectionsData_.productIndexPathAtSidebarIndexPath(indexPath);
            auto hostCell =
                ds ? ds->cellForProductNavigationRowAtIndexPath(sidebar_, hostPath) : std::nullopt;
            if (!hostCell) return ZorvelSidebarProductNavigationCell::defaultCellHeight();
            if (auto height = host::heightForProductNavigationRowAtIndexPath(ds, sidebar_, hostPath))
                return height;
            return *hostCell ? (*hostCell)->bounds().size.height
                             : ZorvelSidebarProductNavigationCell::defaultCellHeight();
        }
        case ZorvelSidebarSectionTypeRelatedPortfolio:
        case ZorvelSidebarSectionTypePortfolio:
            return ZorvelSidebarPortfolioNavigationCell::defaultCellHeight();
        case ZorvelSidebarSectionTypeTools:
            return ZorvelSidebarFooterCell::defaultCellHeight();
        default:
            return 0.0;
    }
}

std::optional<double> ZorvelSidebarNavViewController::heightForHeaderInSection(ui::TableView& table,
                                                                               int section) {
    if (&table != table_.get()) return 0.0;
    const auto tableSection = static_cast<unsigned>(section);
    const ZSSectionDataPtr entry = sectionsData_.sectionDataInSection(tableSection);
    if (!entry) return 0.0;
    switch (entry->sectionType()) {
        // The host is asked about a product section by the number in entry->section. The other
        // sections go by their type and their place in the table.
        case ZorvelSidebarSectionTypeProduct:
            return host::heightForHeaderInProductSection(navigationDelegate(), dataSource(), sidebar_,
                                                         entry->section);
        case ZorvelSidebarSectionTypeRelatedPortfolio:
        case ZorvelSidebarSectionTypePortfolio:
        case ZorvelSidebarSectionTypeTools:
            return host::heightForHeaderWithSidebarSectionType(navigationDelegate(), sidebar_,
                                                               entry->sectionType(), tableSection,
                                                               sectionsData_.numberOfSections());
        default:
            return 0.0;
    }
}

ui::ViewPtr ZorvelSidebarNavViewController::viewForHeaderInSection(ui::TableView& table, int section) {
    if (&table != table_.get()) return nullptr;
    const auto tableSection = static_cast<unsigned>(section);
    const ZSSectionDataPtr entry = sectionsData_.sectionDataInSection(tableSection);
    if (!entry) return nullptr;
    ZorvelSidebarNavigationDelegate* delegate = navigationDelegate();
    switch (entry->sectionType()) {
        case ZorvelSidebarSectionTypeProduct:
            if (delegate) {
                // An empty optional falls through to the default header. A null view inside it is
                // returned as it is, so a host can ask for no header at all.
                if (auto view = delegate->viewForHeaderInProductSection(sidebar_, entry->section))
                    return *view;
            }
            return defaultHeaderView(*entry);
        case ZorvelSidebarSectionTypeRelatedPortfolio:
        case ZorvelSidebarSectionTypePortfolio:
        case ZorvelSidebarSectionTypeTools:
            if (delegate) {
                if (auto view = delegate->viewForHeaderWithSidebarSectionType(sidebar_, entry->sectionType(),
                                                                              tableSection))
                    return *view;
            }
            return defaultHeaderView(*entry);
        default:
            return nullptr;
    }
}

ui::ViewPtr ZorvelSidebarNavViewController::defaultHeaderView(const ZSSectionData& entry) {
    switch (entry.sectionType()) {
        case ZorvelSidebarSectionTypeProduct:
            // The host's title is shown as given, without a lookup in the sidebar's string table,
            // and gets no accessibility label.
            return std::make_shared<ZSDrawerSectionHeaderView>(entry.sectionTitle(), std::nullopt);
        case ZorvelSidebarSectionTypeRelatedPortfolio: {
            // The section's own title serves as a string-table key here, with "Related Apps" as
            // the key when there is none.
            const std::string title = ZSLocalizedString(entry.sectionTitle().value_or("Related Apps"));
            return std::make_shared<ZSDrawerSectionHeaderView>(title, heading(title));
        }
        case ZorvelSidebarSectionTypePortfolio: {
            const std::string title = ZSLocalizedString("Apps");
            return std::make_shared<ZSDrawerSectionHeaderView>(title, heading(title));
        }
        case ZorvelSidebarSectionTypeTools: {
            const std::string title = ZSLocalizedString("Tools");
            // A drawer of the identity row and the tools alone has a thin
            // header with no title.
            const bool thin = sectionsData_.numberOfSections() == 2;
            // The accessibility label keeps the title even when the thin header shows none.
            auto view = std::make_shared<ZSDrawerSectionHeaderView>(
                thin ? std::nullopt : std::optional(title), heading(title));
            view->setAutoresizingMask(ui::FlexibleWidth);
            return view;
        }
        default:
            return nullptr;
    }
}

// Goes straight to the drawer's own header without asking the delegate, so a host can call it from
// inside its own header callback without being called again.
ui::ViewPtr ZorvelSidebarNavViewController::defaultViewForHeaderWithSidebarSectionIndex(
    unsigned tableSection) {
    const ZSSectionDataPtr entry = sectionsData_.sectionDataInSection(tableSection);
    return entry ? defaultHeaderView(*entry) : nullptr;
}

std::optional<double> ZorvelSidebarNavViewController::heightForFooterInSection(ui::TableView& table,
                                                                               int section) {
    if (&table != table_.get()) return 0.0;
    const ZSSectionDataPtr entry = sectionsData_.sectionDataInSection(static_cast<unsigned>(section));
    // Footers belong to the product sections; other types get no height here and no view below.
    if (!entry || entry->sectionType() != ZorvelSidebarSectionTypeProduct) return 0.0;
    return host::heightForFooterInProductSection(navigationDelegate(), sidebar_, entry->section);
}

ui::ViewPtr ZorvelSidebarNavViewController::viewForFooterInSection(ui::TableView& table, int section) {
    if (&table != table_.get()) return nullptr;
    const ZSSectionDataPtr entry = sectionsData_.sectionDataInSection(static_cast<unsigned>(section));
    if (!entry || entry->sectionType() != ZorvelSidebarSectionTypeProduct) return nullptr;
    ZorvelSidebarNavigationDelegate* delegate = navigationDelegate();
    if (!delegate) return nullptr;
    // Unlike in the header, no answer and a null view mean the same: there is no default footer.
    return delegate->viewForFooterInProductSection(sidebar_, entry->section).value_or(nullptr);
}

// ---- taps ------------------------------------------------------------------------------------------------

void ZorvelSidebarNavViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    PELLAM_UI_CHECK_MAIN("the drawer");
    ZS_LOG_DEBUG("{}", __func__);
    if (&table != table_.get()) return;
    const ZSSectionDataPtr entry =
        sectionsData_.sectionDataInSection(static_cast<unsigned>(indexPath.section));
    // The identity view floats over its placeholder row and handles its own touches, so a
    // selection of that row is not acted on.
    if (!entry || entry->sectionType() == ZorvelSidebarSectionTypeIdentity) return;
    // Stays true while the handlers below run, which covers whatever they make the host do during
    // the call.
    userDidSelectRow_ = true;
    switch (entry->sectionType()) {
        case ZorvelSidebarSectionTypeProduct:
            selectProductRow(indexPath);
            break;
        case ZorvelSidebarSectionTypeRelatedPortfolio:
        case ZorvelSidebarSectionTypePortfolio:
            selectPortfolioRow(indexPath, *entry);
            break;
        case ZorvelSidebarSectionTypeTools:
            selectToolsRow(indexPath, static_cast<const ZSToolsSectionData&>(*entry));
            break;
        default:
            break;
    }
    // The mark moves just when the tap led to a new top controller; a row that opened something
    // else leaves it where it was. The flag is cleared here so that it does not count for the next
    // tap.
    if (sliding_ && sliding_->isTopViewControllerChangedDueToRowSelected()) {
        moveSelectedMarkerTo(indexPath);
        sliding_->setTopViewControllerChangedDueToRowSelected(false);
    }
    userDidSelectRow_ = false;
}

void ZorvelSidebarNavViewController::selectProductRow(ui::IndexPath indexPath) {
    const ui::IndexPath hostPath = sectionsData_.productIndexPathAtSidebarIndexPath(indexPath);
    ZorvelSidebarNavigationDataSource* ds = dataSource();
    const std::optional<std::string> analyticsTitle =
        ds ? ds->analyticsTitleForProductNavigationRowAtIndexPath(sidebar_, hostPath) : std::nullopt;
    const std::optional<std::string> sectionTitle =
        host::titleForHeaderInProductNavigationSection(ds, sidebar_, static_cast<unsigned>(hostPath.section));
    // Logged before the host hears of the tap, so the event comes ahead of what the host does in
    // answer, and it is logged even without a delegate.
    ZSLogDrawerEvent(sidebar_, ZSProductRowEvent(hostPath, analyticsTitle, sectionTitle));
    if (ZorvelSidebarNavigationDelegate* delegate = navigationDelegate()) {
        delegate->didSelectProductNavigationRowAtIndexPath(sidebar_, hostPath);
    }
    // Takes the table's path, not the host's. The lasting sign of the chosen row is the marker
    // view, not the table's selection.
    table_->deselectRowAtIndexPath(indexPath, false);
}

void ZorvelSidebarNavViewController::selectToolsRow(ui::IndexPath indexPath,
                                                    const ZSToolsSectionData& tools) {
    // The cases below go by the tool and not by the row, so the order in which the tools are
    // listed does not matter.
    const int tool = tools.toolItemForRow(static_cast<unsigned>(indexPath.row));
    const nlohmann::json rowParams = {{"row", indexPath.row}};
    auto toolsEvent = [&](const char* outcome) {
        ZSLogDrawerEvent(sidebar_, {SidebarTools, ZI13NActionTap, outcome, rowParams});
    };
    ZorvelSidebarNavigationDelegate* delegate = navigationDelegate();
    switch (tool) {
        case ZorvelSidebarToolsItemSettings:
        case ZorvelSidebarToolsItemHelp:
        case ZorvelSidebarToolsItemSendFeedback:
            // The highlight goes before the host is called, so it is off by the time the host
            // shows something.
            table_->deselectRowAtIndexPath(indexPath, false);
            toolsEvent(tool == ZorvelSidebarToolsItemSettings ? SidebarSettings
                       : tool == ZorvelSidebarToolsItemHelp   ? SidebarHelp
                                                              : SidebarSendFeedback);
            host::didSelectRowInToolsSection(delegate, sidebar_, tool);
            break;
        case ZorvelSidebarToolsItemShareThisApp:
            table_->deselectRowAtIndexPath(indexPath, false);
            // The host has the first say: if it answers, the case ends here, and otherwise the
            // drawer does the sharing itself.
            if (host::didSelectRowInToolsSection(delegate, sidebar_, tool)) break;
            shareThisAppRowTapped(indexPath);
            break;
        case ZorvelSidebarToolsItemRateThisApp:
            table_->deselectRowAtIndexPath(indexPath, false);
            // As with sharing, an answer from the host ends the case. The event below is therefore
            // logged just when the drawer handles the rating.
            if (host::didSelectRowInToolsSection(delegate, sidebar_, tool)) break;
            toolsEvent(SidebarRate);
            rateThisAppRowTapped();
            break;
        default:
            break;
    }
}

void ZorvelSidebarNavViewController::markSelectedStateIfAny(ui::IndexPath indexPath,
                                                            ui::TableViewCell& cell) const {
    // Sets the marker both ways, because a reused cell may bring a visible one with it.
    if (ZSImageSkin* selected = selectedViewOf(&cell)) selected->setHidden(!isEqualToSelectedCell(indexPath));
}

bool ZorvelSidebarNavViewController::isEqualToSelectedCell(ui::IndexPath indexPath) const {
    // The tag says which list the record belongs to. The record is also handed to child lists,
    // where an equal index path would mean another row. With no row recorded, the optional
    // compares unequal.
    return selectedCellInfo_->tableContainerTag == kZSRootViewControllerTag &&
           selectedCellInfo_->indexPath == indexPath;
}

void ZorvelSidebarNavViewController::moveSelectedMarkerTo(ui::IndexPath indexPath) {
    // The old mark may sit in another list, held weakly: one that has gone needs no clearing. Its
    // cell may be out of sight, in which case there is no view to hide.
    if (auto oldTable = selectedCellInfo_->tableView.lock(); oldTable && selectedCellInfo_->indexPath) {
        if (ZSImageSkin* selected =
                selectedViewOf(oldTable->cellForRowAtIndexPath(*selectedCellInfo_->indexPath)))
            selected->setHidden(true);
    }
    // A row inserted or deleted above the marked one moves its cell without
    // filling it again, so the cell at the marker's index path need not be
    // the one that shows it: every cell of this table lets it go.
    for (ui::TableViewCell* shown : table_->visibleCells()) {
        if (ZSImageSkin* selected = selectedViewOf(shown)) selected->setHidden(true);
    }
    // The record is what counts for cells filled from now on, through markSelectedStateIfAny. So
    // if the new row is not on screen, the last step finds no cell, and the mark appears when the
    // row is filled.
    selectedCellInfo_->indexPath = indexPath;
    selectedCellInfo_->tableView = table_;
    selectedCellInfo_->tableContainerTag = kZSRootViewControllerTag;
    if (ZSImageSkin* selected = selectedViewOf(table_->cellForRowAtIndexPath(indexPath)))
        selected->setHidden(false);
}

// Called by the handler that productCell gave the cell. It turns the cell back into the host's
// path; a cell that is no longer in the table has no path, and the tap is dropped.
void ZorvelSidebarNavViewController::accessoryButtonTapped(ZorvelSidebarCell& cell) {
    PELLAM_UI_CHECK_MAIN("the drawer");
    if (!table_) return;
    // Where the cell is now: rows may have come and gone since it was
    // filled.
    const std::optional<ui::IndexPath> indexPath = table_->indexPathForCell(cell);
    if (!indexPath) return;
    const ZSSectionDataPtr entry =
        sectionsData_.sectionDataInSection(static_cast<unsigned>(indexPath->section));
    // The cell's place is looked up anew, so its section is checked again before the host is told
    // of a product row.
    if (!entry || entry->sectionType() != ZorvelSidebarSectionTypeProduct) return;
    if (ZorvelSidebarNavigationDelegate* delegate = navigationDelegate()) {
        delegate->actionButtonTappedForProductNavigationRowWithIndexPath(
            sidebar_, sectionsData_.productIndexPathAtSidebarIndexPath(*indexPath));
    }
}

// ---- scrolling
// ----------------------------------------------------------------------------------------------

void ZorvelSidebarNavViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    PELLAM_UI_CHECK_MAIN("the drawer");
    if (&scrollView != table_.get()) return;
    // The strip follows every pull, with or without the search row.
    if (pullToRefreshView_) processPullForScrollView(scrollView);
    // Comes after the pull step, which may change the top inset that the placement reads.
    placeIdentityView(scrollView);
}

void ZorvelSidebarNavViewController::placeIdentityView(ui::ScrollView& scrollView) {
    if (!identityCell_) return;
    ui::Rect frame = identityCell_->frame();
    // The distance scrolled from rest: 0 at rest, negative while pulled down. Adding the inset
    // keeps an open refresh strip from counting as a pull: offset -60 with inset 60 gives 0.
    const double s = scrollView.contentOffset().y + scrollView.contentInset().top;
    // No value means the view stays where it is, so the frame is not set again for nothing.
    if (auto y = ZSIdentityOverlayY(sidebar_.pullDownStyle(), searchIsVisible_, s, frame.origin.y)) {
        frame.origin.y = *y;
        identityCell_->setFrame(frame);
    }
}

// ZSProcessPull works out the step from the strip's state, the drag, the offset and the strip's
// height; this method just applies it. A part of the step that is empty leaves the state or the
// inset as it was.
void ZorvelSidebarNavViewController::processPullForScrollView(ui::ScrollView& scrollView) {
    const ZSPullStep step =
        ZSProcessPull(pullToRefreshView_->state(), scrollView.isDragging(), scrollView.contentOffset().y,
                      pullToRefreshView_->heightOfMessageArea());
    if (step.state) pullToRefreshView_->setState(*step.state);
    if (step.insetTop) scrollView.setContentInset({*step.insetTop, 0, 0, 0});
}

void ZorvelSidebarNavViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool) {
    if (&scrollView != table_.get() || !pullToRefreshView_) return;
    // Letting go starts a refresh just from the pulling state; a short pull, or a drag while
    // loading, ends without one.
    if (pullToRefreshView_->state() != ZSPullToRefreshStatePulling) return;
    ZS_LOG_DEBUG("Need to refresh data");
    refreshWillStart();
}

void ZorvelSidebarNavViewController::createPullToRefresh() {
    auto strip =
        ZorvelSidebarPullToRefreshView::make(table_->frame(), ZSLocalizedString(kZSPullDownToUpdate));
    strip->setLastUpdateDateToCurrentDate();
    table_->addSubview(strip->viewValue());
    pullToRefreshView_ = strip;
    // Down by the identity view's height: the strip shows just above the
    // rows, under the identity view.
    ui::Rect frame = strip->frame();
    // With a 50-point identity view, a strip made at y -60 moves to -10.
    frame.origin.y += identityCell_ ? identityCell_->frame().size.height : 0.0;
    strip->setFrame(frame);
}

void ZorvelSidebarNavViewController::refreshWillStart() {
    PELLAM_UI_CHECK_MAIN("the drawer");
    ZS_LOG_DEBUG("{}", __func__);
    ZorvelSidebarNavigationDelegate* delegate = navigationDelegate();
    // The host hears first: a host that answers nothing must not see the
    // strip enter loading (the strip reports every entry into loading), and
    // one that ends its refresh inside the call has ended it already.
    refreshFinishedDuringCall_ = false;
    // A missing delegate counts as no answer and ends in the same branch below.
    const ZSAnswered answered =
        delegate ? delegate->zorvelSidebarPullToRefreshDidBeginRefresh() : std::nullopt;
    if (!answered) {
        ZS_LOG_ERROR(
            "In order for p2r to begin you must implement zorvelSidebarPullToRefreshDidBeginRefresh.");
        // Back to normal: a strip left pulling says "Release to update"
        // over a table at rest.
        if (pullToRefreshView_) pullToRefreshView_->setState(ZSPullToRefreshStateNormal);
        return;
    }
    // refreshDidFinish has already run inside the call. Going on would put the strip into loading
    // and turn the search field off with nothing left to undo it.
    if (refreshFinishedDuringCall_) return;
    setSearchFieldEnabled(false);
    if (pullToRefreshView_) pullToRefreshView_->setState(ZSPullToRefreshStateLoading);
    const double h = pullToRefreshView_ ? pullToRefreshView_->heightOfMessageArea() : 0.0;
    // Opens the top inset by the height of the message, so the strip stays in sight above the rows
    // while the host loads.
    ui::View::animateWithDuration(kZSRefreshInsetDuration, [this, h] {
        table_->setContentInset({h, 0, 0, 0});
    });
}

// Undoes what refreshWillStart set up: the inset, the strip's state and the search field. The flag
// is set first, so a refreshWillStart still waiting for the host's answer sees that the refresh is
// over.
void ZorvelSidebarNavViewController::refreshDidFinish() {
    PELLAM_UI_CHECK_MAIN("the drawer");
    ZS_LOG_DEBUG("{}", __func__);
    refreshFinishedDuringCall_ = true;
    refreshRestore();
    if (pullToRefreshView_) pullToRefreshView_->setState(ZSPullToRefreshStateNormal);
    setSearchFieldEnabled(true);
}

void ZorvelSidebarNavViewController::refreshRestore() {
    ZS_LOG_DEBUG("{}", __func__);
    if (!table_) return;
    ui::View::animateWithDuration(kZSRefreshInsetDuration, [this] {
        table_->setContentInset({});
        // The table at rest inside the open inset goes back with it.
        const ui::Point offset = table_->contentOffset();
        // Read after the inset has closed. If the least offset is then 0, a table resting at -60
        // moves to 0, while one scrolled to 200 stays put. Both changes sit in one animation, so
        // they move together.
        const ui::Point least = table_->minimumContentOffset();
        if (offset.y < least.y) table_->setContentOffset({offset.x, least.y}, false);
    });
    if (pullToRefreshView_) pullToRefreshView_->setLastUpdateDateToCurrentDate();
}

void ZorvelSidebarNavViewController::statusBarTapped() {
    PELLAM_UI_CHECK_MAIN("the drawer");
    // During a search the list is locked at its top, so the tap is ignored.
    if (isSearching_ || !table_) return;
    // An empty table has no row {0, 0} to scroll to.
    if (table_->numberOfSections() == 0) return;
    table_->scrollToRowAtIndexPath({0, 0}, ui::TableViewScrollPosition::Top, true);
}

// ---- the extension
// -----------------------------------------------------------------------------------------

ZorvelSidebarNavViewController* sidebarViewController(const ui::ViewController& controller) {
    // Walks up the parents, nearest first. The drawer is either a parent itself or the first
    // controller in the stack of a navigation parent; the second case serves a controller pushed
    // over the drawer, whose parent is the navigation controller. The search starts above the
    // given controller and gives null when no drawer is found.
    for (ui::ViewController* parent = controller.parentViewController(); parent;
         parent = parent->parentViewController()) {
        if (auto* drawer = dynamic_cast<ZorvelSidebarNavViewController*>(parent)) return drawer;
        if (auto* navigation = dynamic_cast<ui::NavigationController*>(parent)) {
            const auto& stack = navigation->viewControllers();
            if (!stack.empty()) {
                if (auto* drawer = dynamic_cast<ZorvelSidebarNavViewController*>(stack.front().get()))
                    return drawer;
            }
        }
    }
    return nullptr;
}

}  // namespace pellam::sidebar
