/*
 * Runs the message list screen: store fetches for the current folder and for the search-results
 * folder become table rows, and scrolling, mail checks, searching and selection act on them. The
 * folder table and the search table have their own rows controller, checked set, selected message
 * and scroll handler, and isInSearchTable picks the pair member that the "current" helpers return.
 * setCurrentFolder drops the old rows first, then displayLocalMessages builds new ones from the
 * store and, for a folder that is not local, starts a sync followed by a mail check. Store changes
 * reach a table as one batch between the will-change and did-change reports, with a full reload as
 * the way out. Replies that come later and use the controller carry a weak copy of alive_ and test
 * it first.
 */
#include "MessageList/ZPMessageListViewController.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "Common/TextUtilities.h"
#include "Common/ZPDateFormatter.h"
#include "Common/ZPStopWatch.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/PellamModel.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPClientStateManager.h"
#include "MailProcessing/ZPFolderProcessor.h"
#include "MailProcessing/ZPMailFetcher.h"
#include "MailProcessing/ZPMailSyncer.h"
#include "MailProcessing/ZPMailTriager.h"
#include "MessageList/ZPEmptyListView.h"
#include "MessageList/ZPMessageListInfiniteScrollHandler.h"
#include "MessageList/ZPMessageListSearchResultCell.h"
#include "MessageList/ZPVisibleRowsRefresh.h"
#include "PullToRefresh/ZPPullToRefreshView.h"
#include "app/Common/ZPActivityIndicatorOverlay.h"
#include "app/Common/ZPDeviceInfo.h"
#include "app/Common/ZPFullScreenModalActivityOverlay.h"
#include "app/Common/ZPGraphicManip.h"
#include "app/Common/ZPNavButtonResizer.h"
#include "app/Common/ZPNavigationBarDecorator.h"
#include "app/services/ZPBadgeNumberUpdater.h"
#include "app/services/ZPReachabilityManager.h"
#include "mobile_instrumentation/TavrelReporting.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Window.h"

namespace pellam {

namespace {

// Identifies the one inert row the search table shows while shouldShowEmptySearchResultBody_ is
// set. viewDidLoad does not register it, so cellForRowAtIndexPath makes the cell itself when the
// dequeue gives none.
constexpr const char* kPlaceholderCellIdentifier = "SearchResultPlaceHolderCell";
constexpr const char* kReadMailEvent = "read_mail";

// The table's format with its first "%@" taken by `name` (as typed: a folder
// the user named may hold "%d" itself) and, after it, its first count
// placeholder by `count` when there is one.
std::string withName(const std::string& format, const std::string& name,
                     std::optional<long long> count = {}) {
    // The format is cut at the name's place and the count goes into the part behind it alone. With
    // "%@ (%d)", the name "50%d" and a count of 3, the head is empty and the rest is " (%d)", so
    // the "%d" inside the name is left as it stands.
    const auto at = format.find("%@");
    // A format without a place for the name drops the name but still gets its count.
    if (at == std::string::npos) return count ? stringWithCountFormat(format, *count) : format;
    // The 2 skips the two characters of "%@". A format that ends there gives an empty rest, since
    // substr accepts a start equal to the length.
    const std::string rest = format.substr(at + 2);
    return format.substr(0, at) + name + (count ? stringWithCountFormat(rest, *count) : rest);
}

ui::IndexPath toUi(const store::IndexPath& p) {
    return {static_cast<int>(p.section), static_cast<int>(p.item)};
}

// Gives null for a null object or one of another type, so callers test the result before using it.
std::shared_ptr<ZPMessage> asMessage(const store::ObjectPtr& object) {
    return std::dynamic_pointer_cast<ZPMessage>(object);
}

// The number of the folder's messages, counted by the store: a folder may
// hold tens of thousands, and the list only needs how many.
std::size_t messageCountOf(const std::shared_ptr<ZPFolder>& folder) {
    // The count takes in the whole folder by its primary key, without the filters on retrieved or
    // locallyDeleted that the list's rows go through, so it can be higher than the number of rows.
    store::FetchRequest request(datamodel::kEntityMessage);
    auto predicate = store::Predicate::parse("folder = %@", {store::Value(folder->objectID().primaryKey())});
    // Loading the messages and taking their number is the slow way, kept for a predicate that does
    // not parse or, below, a count that fails.
    if (!predicate) return folder->messages().size();
    request.predicate = std::move(*predicate);
    auto counted = zorvel_managedObjectContext()->count(std::move(request));
    return counted ? *counted : folder->messages().size();
}

// Guards sharedList, which viewDidLoad writes and sharedInstance reads. The pointer is weak, so
// being the shared list does not keep a screen alive.
std::mutex sharedMutex;
std::weak_ptr<ZPMessageListViewController> sharedList;

}  // namespace

// What the tracker reads of the list, which sits above it.
class ZPMessageListViewController::TrackerState : public app::ZPTrackerMessageListState {
  public:
    explicit TrackerState(ZPMessageListViewController& list) : list_(list) {}
    bool isInSearchTable() const override { return list_.isInSearchTable(); }
    std::optional<std::string> currentFolderID() const override {
        // No folder is reported as no value here, unlike the list's own currentFolderID, which
        // answers with the inbox. The tracker can thus tell "nothing chosen yet" from "inbox".
        if (!list_.currentFolder()) return std::nullopt;
        return list_.currentFolder()->fid();
    }

  private:
    ZPMessageListViewController& list_;
};

// Sets up what needs no view and no shared pointer to the list. Steps that call shared_from_this,
// such as registering the shared list or handing the search bar its delegate, wait for
// viewDidLoad, because no shared_ptr owns the object while its constructor runs.
ZPMessageListViewController::ZPMessageListViewController()
    : autoFetchMessagesBehindTheScenes_(!app::ZPDeviceInfo::isLaggardDevice()),
      visibleRefresh_(std::make_unique<ZPVisibleRowsRefresh>()),
      activityOverlay_(app::ZPActivityIndicatorOverlay::create()),
      noNetworkOverlay_(app::ZPActivityIndicatorOverlay::create()),
      bottomStatusView_(std::make_shared<ui::View>(ui::Rect{})),
      bottomStatusLabel_(std::make_shared<ui::Label>(ui::Rect{})),
      trackerState_(std::make_shared<TrackerState>(*this)) {
    bottomStatusView_->setAlpha(0);
    bottomStatusLabel_->setFrame(bottomStatusView_->bounds());
    // The label is given the bounds of a view made with a default rectangle, so it depends on both
    // flexible masks to grow when the view gets its real size.
    bottomStatusLabel_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    bottomStatusLabel_->setTextAlignment(ui::TextAlignment::Center);
    // Dark: the toast takes the light confirmation colours (white on the
    // toggles' yellow read at 1.6:1).
    bottomStatusLabel_->setTextColor(ui::Color::rgba8(17, 17, 17));
    bottomStatusLabel_->setFont(ui::Font::boldSystemFontOfSize(15));
    bottomStatusView_->addSubview(bottomStatusLabel_);
    toolbarActions_ = std::make_shared<ZPToolbarActions>(this);
    messageListToolbarButtons_ = std::make_unique<ZPMessageListToolbarButtons>(*this);
    sideSwipeController_ = std::make_unique<ZPSideSwipeController>(this);
    makeEditModeItems();
    // At its own size: the list centres it on the table by its height.
    emptyListView_ = std::make_shared<ZPEmptyListView>();
    // The question is set for the cell class as a whole and not for one list, so it looks up the
    // shared list when asked instead of capturing this. With no list alive the answer is "not
    // editing".
    ZPMessageListCell::setListEditingQuery([] {
        auto list = sharedInstance();
        return list && list->isCurrentlyEditing();
    });
    app::ZPTracker::sharedInstance().setMessageListState(trackerState_);
}

// alive_ goes with the object, after which a weak copy of it no longer locks and late replies stop
// at their first test. The collaborators below were given a plain pointer to this list, so they
// are detached before the members are torn down.
ZPMessageListViewController::~ZPMessageListViewController() {
    *alive_ = false;
    // Replies still on their way find no screen to call.
    toolbarActions_->setToolbarUtilityDelegate(nullptr);
    sideSwipeController_->setSideSwipeDelegate(nullptr);
    if (folderRows_) folderRows_->setDelegate(nullptr);
    if (searchRows_) searchRows_->setDelegate(nullptr);
    if (searchDisplay_) searchDisplay_->setDelegate(nullptr);
}

// Null until a list has loaded its view, and null again once that list is gone. The caller gets a
// strong pointer, so the list cannot vanish while it is being used.
std::shared_ptr<ZPMessageListViewController> ZPMessageListViewController::sharedInstance() {
    std::lock_guard lock(sharedMutex);
    return sharedList.lock();
}

bool ZPMessageListViewController::isPad() const {
    return ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad;
}

// ---------------------------------------------------------------- view set-up

void ZPMessageListViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    {
        // The list the cells and the shell ask for is the one on screen.
        std::lock_guard lock(sharedMutex);
        // A list that loads its view later takes the place of an earlier one. The block around
        // this ends the lock before the rest of the set-up runs.
        sharedList = std::static_pointer_cast<ZPMessageListViewController>(shared_from_this());
    }
    ZPTriageListScreen::setShared(std::static_pointer_cast<ZPMessageListViewController>(shared_from_this()));
    modalActivityIndicator_ = std::make_shared<app::ZPFullScreenModalActivityOverlay>();
    // The spinner stays until displayLocalMessages finds rows in the store or a local folder, or
    // until the first mail check has answered.
    showActivityIndicator();
    setTitle(localized("kInboxSideBarTitle"));

    view()->addSubview(bottomStatusView_);

    auto& table = tableView();
    configureMessageListTableView(table);
    table.setRowHeight(kZPMessageListRowHeight);
    table.registerCellForReuseIdentifier(ZPMessageListCell::kReuseIdentifier, [](const std::string&) {
        return std::make_shared<ZPMessageListCell>();
    });
    // The folder table needs this cell too, because the Starred folder's rows are drawn with it.
    // The search results table gets its own registration when it is about to show.
    table.registerCellForReuseIdentifier(
        ZPMessageListSearchResultCell::kReuseIdentifier,
        [](const std::string&) { return std::make_shared<ZPMessageListSearchResultCell>(); });

    searchBar_ = std::make_shared<ui::SearchBar>(
        ui::Rect{{0, 0}, {table.bounds().size.width, ui::SearchBar::kBarHeight}});
    searchBar_->setAutoresizingMask(ui::FlexibleWidth);
    // Its Cancel in the app's own colour, as the bars' buttons.
    searchBar_->setTintColor(app::ZPGraphicManip::titleColor());
    // The bar hears its delegate weakly: the list owns the bar, never the
    // other way round.
    searchBar_->setDelegate(std::shared_ptr<ui::SearchBarDelegate>(shared_from_this(), this));
    // The display controller and the rows controllers know this list by plain pointer, which is
    // why the destructor clears their delegates.
    searchDisplay_ = std::make_unique<ui::SearchDisplayController>(searchBar_, this);
    searchDisplay_->setDelegate(this);
    searchDisplay_->setSearchResultsDataSource(this);
    searchDisplay_->setSearchResultsDelegate(this);
    table.setTableHeaderView(searchBar_);

    panGestureRecognizer_ = std::make_shared<ui::PanGestureRecognizer>();
    // The downcast holds because this action is added to the pan recognizer made just above and to
    // no other. The member keeps the recognizer alive while typing in the search bar has taken it
    // off the table.
    panGestureRecognizer_->addTarget(this, [this](ui::GestureRecognizer& recognizer) {
        moveCell(static_cast<ui::PanGestureRecognizer&>(recognizer));
    });
    panGestureRecognizer_->setDelegate(this);
    table.addGestureRecognizer(panGestureRecognizer_);
    navigationItem().setRightBarButtonItem(app::ZPGraphicManip::navBarButtonItemWithIcon(
        ui::Image::imageNamed("icn-compose-navbar"), {this, "compose:", [this] { compose(); }}));
    // The footer for the end of the list: fetchPageIfNeeded puts it under the rows when the last
    // one shows while a page is fetched, and takes it away when the page is in.
    messageFetchingView_ = std::make_shared<ui::View>(ui::Rect{{0, 0}, {table.bounds().size.width, 44}});
    createPullToRefresh();
    // Starts the table just below its header, so the search bar is out of sight until the user
    // pulls down. setCurrentFolder uses the same offset after a switch.
    table.setContentOffset({0, ui::SearchBar::kBarHeight + 1});
    emptyListView_->updateForFolderWithFolderID(currentFolderID());
    app::ZPNavigationBarDecorator::sharedInstance().addEdges(navigationItem());
}

void ZPMessageListViewController::viewDidUnload() {
    // Both are made again by viewDidLoad. Until then pullToRefreshView_ is null, which is why
    // later code, replies included, tests it before use.
    messageFetchingView_.reset();
    pullToRefreshView_.reset();
    TableViewController::viewDidUnload();
}

// Gives the folder table and the search results table the same look; the second is set up from
// willShowSearchResultsTableView.
void ZPMessageListViewController::configureMessageListTableView(ui::TableView& table) {
    table.setBackgroundColor(ui::Color{0.9490196, 0.9450980, 0.9450980, 1});
    table.setBackgroundView(std::make_shared<ui::ImageView>(ui::Image::imageNamed("main-bg")));
    table.setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
}

void ZPMessageListViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // While this is false, scrollViewDidScroll ignores offsets set by code, so appearing does not
    // start a page fetch or move the pull strip. A drag of the folder table or scrollToIndexPath
    // sets it.
    userHasScrolled_ = false;
    restoreCellTappedStateTemporarily();
    setTitleForNavigationBar();
    resizeNavButtonsWithOrientation(ui::Application::sharedApplication().statusBarOrientation());
}

void ZPMessageListViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                                                   double duration) {
    TableViewController::willRotateToInterfaceOrientation(orientation, duration);
    resizeNavButtonsWithOrientation(orientation);
    if (modalActivityIndicator_ && !modalActivityIndicator_->superview())
        modalActivityIndicator_->rotateToOrientation(orientation);
}

// The bar's buttons are smaller on a phone lying on its side, as its bar is.
void ZPMessageListViewController::resizeNavButtonsWithOrientation(ui::InterfaceOrientation orientation) {
    const bool landscape = orientation == ui::InterfaceOrientation::LandscapeLeft ||
                           orientation == ui::InterfaceOrientation::LandscapeRight;
    auto& item = navigationItem();
    for (const auto& button : {item.leftBarButtonItem(), item.rightBarButtonItem()})
        if (button) app::ZPNavButtonResizer::resizeNavButton(button, landscape);
}

void ZPMessageListViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    // A switch of folder logs its own page view and clears the flag, so the appearance that
    // follows does not log a second one. Coming back from another screen does log, since
    // viewWillDisappear has set the flag.
    if (needsPageView_) app::ZPTracker::sharedInstance().logMessageListPageView();
}

void ZPMessageListViewController::viewWillDisappear(bool animated) {
    TableViewController::viewWillDisappear(animated);
    needsPageView_ = true;
}

// Shows the user which row they came back from. The row is selected again; on a phone its
// highlight then fades over 0.4 seconds, after which the row and the selected message are both
// cleared, while on a tablet the row stays selected beside the pane. A checked message is left
// alone, as is one with no row.
void ZPMessageListViewController::restoreCellTappedStateTemporarily() {
    const auto message = selectedMessage();
    if (!message || currentCheckedSet().count(message)) return;
    const auto path = indexPathOfMessage(message);
    if (!path) return;
    auto& table = currentTableView();
    table.selectRowAtIndexPath(*path, false, ui::TableViewScrollPosition::None);
    if (isPad()) return;
    auto* cell = table.cellForRowAtIndexPath(*path);
    if (!cell || !cell->selectedBackgroundView()) return;
    std::weak_ptr<bool> alive = alive_;
    ui::View::animateWithDuration(
        0.4, 0, ui::AnimationOptionCurveLinear, [cell] { cell->selectedBackgroundView()->setAlpha(0.7); },
        [this, alive, path = *path](bool) {
            if (!alive.lock()) return;
            currentTableView().deselectRowAtIndexPath(path, false);
            setSelectedMessage(nullptr);
        });
}

// ---------------------------------------------------------------- folder

std::string ZPMessageListViewController::currentFolderID() const {
    // A missing folder and a folder without an id both count as the inbox, so callers have an id
    // to compare and query with.
    if (!currentFolder_) return kInboxFolderID;
    return currentFolder_->fid().value_or(kInboxFolderID);
}

bool ZPMessageListViewController::currentFolderIsStarredFolder() const {
    return currentFolderID() == kStarredFolderID;
}

std::shared_ptr<ZPAccount> ZPMessageListViewController::currentAccount() const {
    return ZPAccount::currentAccountForMainQueue();
}

Result<store::Predicate> ZPMessageListViewController::fetchedResultPredicateForFolderID(
    const std::string& folderID, const std::string& email) {
    // The text and the argument list grow together: an argument must be added in the same order as
    // its "%@". For the inbox the result reads "folder.account.email = %@ and locallyDeleted = nil
    // and folder.fid = %@ and retrieved = YES", with the address and then the folder id as
    // arguments.
    std::string format = "folder.account.email = %@ and locallyDeleted = nil";
    std::vector<store::PredicateArgument> args{store::Value(email)};
    // Starred rows are not looked up by folder. They are the account's flagged messages from its
    // folders, less drafts, outbox, search results, spam and trash; leaving out the search folder
    // keeps a hit from standing beside its source message.
    if (folderID == kStarredFolderID) {
        format += " and flagged = YES and not folder.fid in %@";
        args.emplace_back(std::vector<store::Value>{
            store::Value(std::string(kDraftFolderID)), store::Value(std::string(kOutboxFolderID)),
            store::Value(std::string(kSearchFolderID)), store::Value(std::string(kSpamFolderID)),
            store::Value(std::string(kTrashFolderID))});
    } else {
        format += " and folder.fid = %@";
        args.emplace_back(store::Value(folderID));
    }
    if (folderID == kDraftFolderID) {
        // A draft shows once it is one here or its content came from the
        // service. Rows the engine holds only an id for keep retrieved at
        // its default NO, which a test for nil would let through as empty
        // rows.
        format += " and (draft = YES or retrieved = YES)";
    } else if (folderID == kOutboxFolderID) {
        // Outbox rows are the client's own and are listed whether retrieved or not.
    } else if (folderID == kSearchFolderID) {
        // moveLocalSearchResults marks old hits as moved before they really leave the folder.
        // Testing for that here takes them out of the rows as soon as the mark is saved.
        format += " and (moved = nil || moved = NO) and retrieved = YES";
    } else {
        format += " and retrieved = YES";
    }
    return store::Predicate::parse(format, std::move(args));
}

store::FetchRequest ZPMessageListViewController::fetchRequestForMessagesInFolderWithID(
    const std::string& folderID, const std::string& email) {
    store::FetchRequest request(datamodel::kEntityMessage);
    auto predicate = fetchedResultPredicateForFolderID(folderID, email);
    if (predicate) request.predicate = std::move(*predicate);
    // Sorts by time received, newest first, and by subject where two times are equal. Row 0 is
    // therefore the newest message, and "next" in the stepping methods below means down the list,
    // towards older ones.
    request.sortDescriptors = {{"received", false}, {"subject", true}};
    request.fetchBatchSize = kZPMessageListFetchBatchSize;
    return request;
}

std::unique_ptr<store::FetchedResultsController> ZPMessageListViewController::makeRowsController(
    const std::string& folderID) {
    // The rows are tied to the address of the account that is current now, so another account
    // needs a new controller. A failed fetch is logged and the controller is returned all the
    // same: callers such as displayLocalMessages use the result without a null test.
    ZPStopWatch stopWatch("Create FRC for display");
    const auto account = currentAccount();
    const std::string email = account ? account->email().value_or("") : "";
    auto controller = std::make_unique<store::FetchedResultsController>(
        zorvel_managedObjectContext(), fetchRequestForMessagesInFolderWithID(folderID, email));
    controller->setDelegate(this);
    if (auto fetched = controller->performFetch(); !fetched)
        LOG_ERROR("Failed to fetch messages for folder {}: {}", folderID, fetched.error().description);
    stopWatch.tick();
    return controller;
}

// The one way into a folder. A real switch first clears the rows, checks and strip of the old
// folder, then stores the new one; the steps after that block run for the same folder too, so
// choosing it again starts a fresh sync and mail check.
void ZPMessageListViewController::setCurrentFolder(const std::shared_ptr<ZPFolder>& folder) {
    PELLAM_UI_CHECK_MAIN("the message list's folder");
    const std::string folderID = folder ? folder->fid().value_or(kInboxFolderID) : kInboxFolderID;
    // Must come before the offset is set further down, which depends on whether the table has the
    // search bar as its header.
    setSearchBarVisibilityForFolder(folder);
    // Folders are compared by id and not by pointer, so another object for the same folder keeps
    // the rows and the scroll position. A null folder counts as a switch each time.
    const bool another = !currentFolder_ || !folder || currentFolder_->fid() != folder->fid();
    if (another) {
        ZPStopWatch stopWatch("MessageListVC folder switching");
        // This method logs the page view itself at its end, so viewDidAppear must not add one.
        needsPageView_ = false;
        currentTableView().setTableFooterView(nullptr);
        // Besides emptying the tables this leaves folderRows_ null, which is what makes
        // displayLocalMessages build a controller for the new folder. It works on the old folder's
        // rows, so it comes before currentFolder_ changes.
        clearAllMessages();
        showActivityIndicator();
        clearSelectedMessages();
        // Checks left in the table not shown belong to the folder left too.
        selectedMessagesForMessageListEdit_.clear();
        selectedMessagesForSearchEdit_.clear();
        // The strip of the folder left goes back to rest; it says the list
        // was updated only once a check of this folder has worked.
        refreshRestore(false);
        if (pullToRefreshView_) pullToRefreshView_->setState(ZPPullToRefreshStateNormal);
        // With a header the bar's height plus one point is scrolled away; without one, as in the
        // outbox and Starred, the rows start at 0.
        tableView().setContentOffset({0, tableView().tableHeaderView() ? ui::SearchBar::kBarHeight + 1 : 0});
        if (searchBar_ && folder)
            searchBar_->setPlaceholder(
                withName(localized("kSearchBarPlaceholder"), folder->displayNameOnSidebar()));
        visibleRefresh_->setRefreshMessagesRequestInProgress(false);
        currentFolder_ = folder;
        // Starred rows use the search result cell, which has an extra line for the folder's name
        // and needs the taller row.
        tableView().setRowHeight(folderID == kStarredFolderID ? kZPMessageListSearchRowHeight
                                                              : kZPMessageListRowHeight);
        if (isPad()) {
            loadSelectedMessageOntoSharedDetailsViewController();
            if (triageSelectionDelegate_) triageSelectionDelegate_->didDeSelectAllCellsForTriaging();
        }
        stopWatch.tick();
    }
    setupMessageListToolbar();
    sideSwipeController_->updateButtonStateForFolderWithID(folderID);
    // updateEmptyListViewVisibility sets the placeholder's words for a folder only when it puts
    // the view in. Taking it out here makes it come back, if needed, with the new folder's words.
    if (emptyListView_->superview()) emptyListView_->removeFromSuperview();
    displayLocalMessages();
    restoreFromSwipedState();
    app::ZPTracker::sharedInstance().logMessageListPageView();
}

// The delegates go first, so controllers on their way out cannot report into the tables. The
// tables are reloaded while both pointers are null, which makes them ask again and get no
// sections, instead of holding on to rows that are gone.
void ZPMessageListViewController::clearAllMessages() {
    if (folderRows_) folderRows_->setDelegate(nullptr);
    if (searchRows_) searchRows_->setDelegate(nullptr);
    folderRows_.reset();
    searchRows_.reset();
    tableView().reloadData();
    if (searchDisplay_ && searchDisplay_->isSearchResultsTableViewLoaded())
        searchDisplay_->searchResultsTableView().reloadData();
}

void ZPMessageListViewController::clearMessageListForUserLogout() {
    PELLAM_UI_CHECK_MAIN("clearing the message list");
    currentFolder_.reset();
    // This is a cached folder of the account that is leaving; searchFolder looks it up again for
    // the account that is current when next asked.
    searchFolder_.reset();
    selectedMessagesForMessageListEdit_.clear();
    selectedMessagesForSearchEdit_.clear();
    restoreFromSwipedStateAnimated(false);
    clearAllMessages();
    cancelPendingRefreshMessageCalls();
    setSelectedMessage(nullptr);
}

// Shows what the store already holds, then has the service asked for more. A local folder ends
// here with no check; other folders go on to loadNonLocalFolder.
void ZPMessageListViewController::displayLocalMessages() {
    PELLAM_UI_CHECK_MAIN("showing the list's rows");
    hideFullScreenActivityIndicator();
    setTitleForNavigationBar();
    userHasScrolled_ = false;
    // The rows are still there when the same folder is chosen again, and they are kept, having
    // been brought up to date by store changes. They are null after a switch or a logout.
    if (!folderRows_) {
        folderRows_ = makeRowsController(currentFolderID());
        tableView().reloadData();
    }
    // With rows on screen the spinner has done its work. An empty list keeps it, because the mail
    // check may still bring messages.
    if (folderRows_->numberOfObjects(0) > 0) hideActivityIndicator();

    const auto account = currentAccount();
    if (account) {
        // Runs whichever folder is being shown, so a visit to the inbox also sets off the work on
        // the account's outbox and drafts.
        auto& processor = mailprocessing::ZPFolderProcessor::sharedInstance();
        processor.processMessagesInOutboxForAccountObjectID(account->objectID());
        processor.processMessagesInDraftFolderForAccountWithObjectID(account->objectID());
    }
    // A folder that does not say whether it is local is taken as one the service knows, so it gets
    // a check and a pull strip.
    const bool local = currentFolder_ && currentFolder_->isLocalFolder().value_or(false);
    if (pullToRefreshView_) pullToRefreshView_->viewValue()->setHidden(local);
    if (local) {
        hideActivityIndicator();
        updateEmptyListViewVisibility();
        return;
    }
    loadNonLocalFolder();
}

void ZPMessageListViewController::loadNonLocalFolder() {
    const auto account = currentAccount();
    std::weak_ptr<bool> alive = alive_;
    // Runs once the check has answered, well or badly. The spinner goes in both cases, but the
    // strip's time and the empty placeholder change after a success only.
    auto afterCheck = [this, alive](bool success) {
        if (!alive.lock()) return;
        hideActivityIndicator();
        // The account and folder are read again here, since a logout or a switch may have come in
        // while the check ran. The result is not waited for: what it stores reaches the rows as
        // store changes.
        if (autoFetchMessagesBehindTheScenes_ && currentAccount() && currentFolder_)
            mailprocessing::ZPMailFetcher::listMessagesForAccount(
                currentAccount(), currentFolder_, kZPBackgroundPageStart, kZPBackgroundPageSize, [](bool) {});
        setTitleForNavigationBar();
        if (success) {
            if (pullToRefreshView_) pullToRefreshView_->setLastUpdateDateToCurrentDate();
            updateEmptyListViewVisibility();
        } else if (loadingDelegate_) {
            // A check that failed says nothing of what the folder holds: the
            // empty-folder placeholder would tell the user it holds nothing.
            loadingDelegate_->messageListViewDidFinishLoadingWithFirstMessage(firstMessage());
        }
    };
    // Without an account there is nothing to sync. checkMailWithNumberOfMessages then answers
    // false, so afterCheck still runs and the spinner does not stay up.
    if (!account) {
        checkMailWithNumberOfMessages(kZPCheckMailOnShowCount, afterCheck);
        return;
    }
    // The check goes once the service has answered the pushes, so its reply
    // already holds what they changed.
    mailprocessing::ZPMailSyncer::sharedInstance().syncAllLocallyModifiedMessagesForAccountThenAfterReplies(
        account, currentFolder_, [this, alive, afterCheck]() mutable {
            // The reply may come on another queue, and the check must start on the main one. It
            // reads currentFolder_ at that moment, so after a quick switch it checks the folder
            // now shown and not the one the sync began with.
            dispatch::Queue::main()->async([this, alive, afterCheck = std::move(afterCheck)]() mutable {
                if (!alive.lock()) return;
                checkMailWithNumberOfMessages(kZPCheckMailOnShowCount, std::move(afterCheck));
            });
        });
}

// ---------------------------------------------------------------- check mail and pull

void ZPMessageListViewController::checkMailWithNumberOfMessages(std::size_t count,
                                                                std::function<void(bool)> callback) {
    // Checks the current folder and gives the result to the callback on the main queue, unless the
    // list has gone meanwhile. The folder, its id and the account are fixed at the start, so the
    // work after the reply concerns the folder that was checked even if the user has moved on.
    PELLAM_UI_CHECK_MAIN("check mail from the list");
    const auto account = currentAccount();
    if (!account) {
        LOG_WARN(
            "In checkMailWithNumberOfMessages:callback:, currentAccount is nil. Probably due to logout. Skip "
            "checkMail.");
        // The caller's spinners and pull strip wait for this answer: without
        // an account there is nothing to check, so it is a failure now.
        if (callback) dispatch::Queue::main()->async([callback = std::move(callback)] { callback(false); });
        return;
    }
    const std::string folderID = currentFolderID();
    auto stopWatch = std::make_shared<ZPStopWatch>(fmt::format("CheckMail within folder {}", folderID));
    // While this is set, changes to the folder's rows cause them to be compared with the folder's
    // count; see controllerDidChangeContent.
    checkMailInProgress_ = true;
    std::weak_ptr<bool> alive = alive_;
    auto folder = currentFolder_;
    mailprocessing::ZPMailFetcher::checkMailForAccount(
        account, folder, count,
        [this, alive, stopWatch, folder, folderID, account, callback = std::move(callback)](bool success) {
            dispatch::Queue::main()->async([=, this] {
                if (!alive.lock()) return;
                stopWatch->tick();
                if (folder) {
                    // The service's total and the store's count go into the log with the network
                    // state and are used for nothing else here, which is why that answer need not
                    // come back to the main queue.
                    const auto total = folder->total().value_or(0);
                    const auto local = messageCountOf(folder);
                    checkReachability([total, local, folderID](bool reachable) {
                        LOG_INFO("Total number of messages on server: {} for folder: {}, networkStatus: {}",
                                 total, folderID, reachable ? 1 : 0);
                        LOG_INFO("Total number of messages in local database: {} for folder: {}", local,
                                 folderID);
                    });
                }
                // The callback must run before the flag below is cleared. The one from
                // refreshWillStart ends by comparing the rows with the folder, and that comparison
                // does nothing once no check is in progress.
                if (callback) callback(success);
                checkMailInProgress_ = false;
                app::ZPBadgeNumberUpdater::updateBadgeNumberForFolder(folder, false);
                mailprocessing::ZPClientStateManager::removeDuplicateFolderForAccount(account, folderID);
                if (shell_.reloadSidebar) shell_.reloadSidebar();
            });
        });
}

void ZPMessageListViewController::createPullToRefresh() {
    auto& table = tableView();
    pullToRefreshView_ =
        ZPPullToRefreshView::make(table.frame(), true, localized("kRefreshPullDownToUpdateMessage"));
    auto& strip = *pullToRefreshView_->viewValue();
    auto shadow =
        std::make_shared<ui::ImageView>(app::ZPGraphicManip::stretchableImageForCap("header-shadow"));
    // The shadow begins 2 points above the strip's lower edge and is 5 high, so it hangs 3 points
    // over the rows. For a strip 400 high it runs from 398 to 403.
    shadow->setFrame({{0, strip.frame().size.height - 2}, {strip.frame().size.width, 5}});
    shadow->setAutoresizingMask(ui::FlexibleWidth);
    strip.addSubview(shadow);
    pullToRefreshView_->setDateFormatter(std::make_shared<ZPDateFormatter>());
    pullToRefreshView_->setLastUpdateDateToCurrentDate();
    table.addSubview(pullToRefreshView_->viewValue());
}

// An inset of the message area's height holds the strip open above the rows while it loads; 0 lets
// the rows close over it.
void ZPMessageListViewController::setPullInsets(double top, bool animated) {
    auto& table = tableView();
    auto apply = [&table, top] { table.setContentInset({top, 0, 0, 0}); };
    if (animated)
        ui::View::animateWithDuration(0.2, apply);
    else
        apply();
}

// Moves the strip between its states as the table scrolls: 0 is at rest, 1 is pulled far enough
// that letting go refreshes, 2 is loading. With a message area of 60, dragging to -70 gives 1 and
// dragging back to -30 gives 0 again. The bounce after letting go changes neither, because both
// steps ask for a drag.
void ZPMessageListViewController::processPullForScrollView(ui::ScrollView& scrollView) {
    if (!pullToRefreshView_) return;
    auto& strip = *pullToRefreshView_;
    const double h = strip.heightOfMessageArea();
    const double y = scrollView.contentOffset().y;
    switch (strip.state()) {
        case 0:
        case 3:
            if (scrollView.isDragging() && y < -h) strip.setState(1);
            break;
        case 1:
            if (scrollView.isDragging() && y > -h && y < 0) strip.setState(0);
            break;
        case 2:
            // While loading, the inset follows the offset between 0 and the strip's height. For a
            // height of 60, an offset of -25 gives 25, -100 gives 60, and 40 gives 0, so the strip
            // scrolls away with the rows instead of leaving a gap.
            scrollView.setContentInset({std::min(std::max(0.0, -y), h), 0, 0, 0});
            break;
        default:
            break;
    }
}

// Begins a refresh after a pull. The strip opens in its loading state at once, and the network is
// asked for afterwards; with no network both steps are undone and the overlay says so.
void ZPMessageListViewController::refreshWillStart() {
    app::ZPTracker::sharedInstance().logMessageListAction("pullRefresh");
    pullToRefreshView_->setState(2);
    setPullInsets(pullToRefreshView_->heightOfMessageArea(), true);
    std::weak_ptr<bool> alive = alive_;
    checkReachability([this, alive](bool reachable) {
        dispatch::Queue::main()->async([this, alive, reachable] {
            // The strip is tested as well as the list, because viewDidUnload may have dropped it
            // while the answer was on its way.
            if (!alive.lock() || !pullToRefreshView_) return;
            if (!reachable) {
                noNetworkOverlay_->showActivityIndicatorOverylayWithNoNetworkTextInParentView(*view());
                pullToRefreshView_->setState(0);
                setPullInsets(0, true);
                return;
            }
            checkMailWithNumberOfMessages(kZPCheckMailOnPullCount, [this, alive](bool success) {
                if (!alive.lock()) return;
                if (success) {
                    refreshDidFinish();
                } else {
                    // Failed: the strip keeps the time of the last update that
                    // worked, and says why when it next shows. It leaves its
                    // loading state now: while loading it holds itself open
                    // as the rows scroll, which the bounce after the release
                    // does until the error state comes.
                    setTitleForNavigationBar();
                    if (pullToRefreshView_) pullToRefreshView_->setState(ZPPullToRefreshStateNormal);
                    refreshRestore(false);
                    // Asks again because the network may have gone during the check. The code
                    // tells the two cases apart: 1 when the network is up and the check failed all
                    // the same, 0 when there is no network.
                    checkReachability([this, alive](bool up) {
                        dispatch::Queue::main()->async([this, alive, up] {
                            if (alive.lock() && pullToRefreshView_)
                                pullToRefreshView_->setErrorStateWithCode(up ? 1 : 0);
                        });
                    });
                }
                // Runs after success and failure alike, since a check that failed may have stored
                // part of its messages.
                checkSyncOfFolderMessagesWithCurrentFetchedResultsController();
            });
        });
    });
}

// Closes the strip, and moves its "last updated" time only when told that an update worked. The
// failed refresh and the folder switch pass false.
void ZPMessageListViewController::refreshRestore(bool updated) {
    setPullInsets(0, true);
    if (updated && pullToRefreshView_) pullToRefreshView_->setLastUpdateDateToCurrentDate();
}

void ZPMessageListViewController::refreshDidFinish() {
    setTitleForNavigationBar();
    refreshRestore(true);
    if (pullToRefreshView_) pullToRefreshView_->setState(0);
}

// True means the rows were left alone: either no check is running or their number equals the
// folder's. With 40 rows against 42 messages in the store it makes a new controller and returns
// false.
bool ZPMessageListViewController::checkSyncOfFolderMessagesWithCurrentFetchedResultsController() {
    if (!checkMailInProgress_) return true;
    if (folderRows_ && currentFolder_ && folderRows_->numberOfSections() > 0 &&
        folderRows_->numberOfObjects(0) == messageCountOf(currentFolder_))
        return true;
    safelyResetFetchedResultsController();
    return false;
}

// Swaps the folder's controller for one with a fresh fetch. The old one loses its delegate first
// so that it cannot report during the swap, touches are off until the new one is in place, and the
// reload comes last because it reads the new rows. Calling this from within a report of
// folderRows_ would destroy the controller that is reporting.
void ZPMessageListViewController::safelyResetFetchedResultsController() {
    auto& table = tableView();
    table.setUserInteractionEnabled(false);
    if (folderRows_) folderRows_->setDelegate(nullptr);
    folderRows_ = makeRowsController(currentFolderID());
    table.setUserInteractionEnabled(true);
    table.reloadData();
}

// ---------------------------------------------------------------- scrolling

ZPMessageListInfiniteScrollHandler& ZPMessageListViewController::currentInfiniteScrollHandler() {
    // One handler for each table, made when first needed. The search one is dropped when a search
    // starts or old hits are cleared, so paging begins anew for each set of hits.
    if (isInSearchTable()) {
        if (!searchScrollHandler_)
            searchScrollHandler_ = std::make_unique<ZPMessageListSearchResultsInfiniteScrollHandler>();
        // The cast holds because the line above is where searchScrollHandler_ is filled, and it
        // makes this type. The query is passed on each call, so a kept handler follows the text in
        // the bar.
        static_cast<ZPMessageListSearchResultsInfiniteScrollHandler&>(*searchScrollHandler_)
            .setQuery(searchBar_ ? searchBar_->text() : std::string());
        return *searchScrollHandler_;
    }
    if (!folderScrollHandler_) folderScrollHandler_ = std::make_unique<ZPMessageListInfiniteScrollHandler>();
    return *folderScrollHandler_;
}

void ZPMessageListViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    // Moving again calls off the refresh of visible rows that a previous stop had scheduled.
    visibleRefresh_->invalidateTimer();
    // The table lays its rows out for the new offset on its next pass; the
    // paging below asks which rows show now.
    scrollView.layoutIfNeeded();
    const bool local = currentFolder_ && currentFolder_->isLocalFolder().value_or(false);
    // Offsets changed by code before the user's first drag are not a wish for more messages, and a
    // local folder has no more to fetch.
    if (!userHasScrolled_ || local) return;
    if (!isInSearchTable()) processPullForScrollView(scrollView);
    fetchPageIfNeeded();
}

void ZPMessageListViewController::fetchPageIfNeeded() {
    const auto account = currentAccount();
    if (!account || !currentFolder_) return;
    // During a search the hits lie in the search folder, so loaded rows are counted there, while
    // the folder searched in is passed beside it.
    auto countIn = isInSearchTable() ? searchFolder() : currentFolder_;
    auto& table = currentTableView();
    std::weak_ptr<bool> alive = alive_;
    currentInfiniteScrollHandler().fetchDataIfNeededForTableView(
        table, account, countIn, currentFolder_,
        [this, alive, &table](bool lastRow) {
            // The footer goes in when the handler says the last row is showing; a page fetched
            // ahead of that leaves the table as it is.
            if (!alive.lock() || !lastRow) return;
            table.setTableFooterView(messageFetchingView_);
            table.reloadData();
        },
        [this, alive] {
            if (!alive.lock()) return;
            // The table is looked up anew, as a search may have begun or ended while the page was
            // fetched.
            auto& t = currentTableView();
            if (t.tableFooterView()) t.setTableFooterView(nullptr);
            t.reloadData();
        });
}

void ZPMessageListViewController::scrollViewWillBeginDragging(ui::ScrollView& scrollView) {
    visibleRefresh_->invalidateTimer();
    if (!isInSearchTable() && &scrollView == &tableView()) userHasScrolled_ = true;
    restoreFromSwipedState();
    // During editing the toolbar stays through a scroll; without checked messages it is in the way
    // and is hidden at once.
    if (!isCurrentlyEditing() && isToolbarShown()) navigationController()->setToolbarHidden(true, false);
}

void ZPMessageListViewController::scrollViewDidEndDragging(ui::ScrollView&, bool) {
    const bool local = currentFolder_ && currentFolder_->isLocalFolder().value_or(false);
    if (local || isInSearchTable() || !pullToRefreshView_) return;
    // The state was settled by processPullForScrollView during the drag, so letting go has just to
    // read it: 1 means the strip was past its height at the end.
    if (pullToRefreshView_->state() == 1) refreshWillStart();
}

// Once the rows have come to rest, the visible ones are refreshed after a pause. A new drag or
// scroll stops the timer, so passing through a long list does not ask for the rows on the way.
void ZPMessageListViewController::scrollViewDidEndDecelerating(ui::ScrollView&) {
    const bool local = currentFolder_ && currentFolder_->isLocalFolder().value_or(false);
    if (local || isInSearchTable()) return;
    std::weak_ptr<bool> alive = alive_;
    visibleRefresh_->scheduleAfterRest([this, alive] {
        if (alive.lock()) refreshVisibleMessages();
    });
}

void ZPMessageListViewController::refreshVisibleMessages() {
    // There are no rows between a folder switch clearing them and the new ones being made, nor
    // after a logout.
    if (!folderRows_) return;
    const auto* rows = folderRows_.get();
    visibleRefresh_->refreshVisibleMessages(
        currentTableView().indexPathsForVisibleRows(), rows->numberOfObjects(0),
        [this, rows](std::size_t row) { return messageAt(*rows, row); }, currentAccount(), currentFolder_);
}

void ZPMessageListViewController::cancelPendingRefreshMessageCalls() {
    visibleRefresh_->cancelPendingRefreshMessageCalls();
}

// ---------------------------------------------------------------- rows

bool ZPMessageListViewController::isSearchTable(const ui::TableView& table) const {
    // Compares by address, and asks for the results table only after it is known to be loaded.
    // This is not the same question as isInSearchTable: the results table can stay loaded after
    // the search has ended.
    return searchDisplay_ && searchDisplay_->isSearchResultsTableViewLoaded() &&
           &table == &searchDisplay_->searchResultsTableView();
}

store::FetchedResultsController* ZPMessageListViewController::fetchedResultsControllerForTableView(
    const ui::TableView& table) const {
    // Chosen by the table that asks and not by whether a search is active, since either table may
    // ask for its rows while the other is in front.
    return isSearchTable(table) ? searchRows_.get() : folderRows_.get();
}

ui::TableView* ZPMessageListViewController::tableViewForFetchedResultsController(
    const store::FetchedResultsController& controller) {
    // Hits can change while there is no results table to show them, and null then tells the
    // reports that there is nothing to update. A controller other than the search one is taken to
    // be the folder's.
    if (&controller == searchRows_.get())
        return searchDisplay_ && searchDisplay_->isSearchResultsTableViewLoaded()
                   ? &searchDisplay_->searchResultsTableView()
                   : nullptr;
    return &tableView();
}

store::FetchedResultsController* ZPMessageListViewController::currentFetchedResultsController() const {
    return isInSearchTable() ? searchRows_.get() : folderRows_.get();
}

ui::TableView& ZPMessageListViewController::currentTableView() {
    if (isInSearchTable()) return searchDisplay_->searchResultsTableView();
    return tableView();
}

// Two sets keep the folder's checks through a search: they are out of use while it is active and
// are picked up again by searchDisplayControllerDidEndSearch.
std::set<std::shared_ptr<ZPMessage>>& ZPMessageListViewController::currentCheckedSet() {
    return isInSearchTable() ? selectedMessagesForSearchEdit_ : selectedMessagesForMessageListEdit_;
}

const std::set<std::shared_ptr<ZPMessage>>& ZPMessageListViewController::checkedMessages() const {
    return isInSearchTable() ? selectedMessagesForSearchEdit_ : selectedMessagesForMessageListEdit_;
}

// There is no separate edit flag. The first checked message starts editing and the loss of the
// last one ends it, also when the store deletes that message.
bool ZPMessageListViewController::isCurrentlyEditing() const {
    return !checkedMessages().empty();
}

std::shared_ptr<ZPMessage> ZPMessageListViewController::messageAt(
    const store::FetchedResultsController& controller, std::size_t row) const {
    // A controller with no rows may have no section either, so that is asked before the count. A
    // row past the end gives null: with 3 rows, row 3 does.
    if (controller.numberOfSections() == 0 || row >= controller.numberOfObjects(0)) return nullptr;
    return asMessage(controller.objectAtIndexPath({0, row}));
}

std::vector<std::shared_ptr<ZPMessage>> ZPMessageListViewController::rowsOf(
    const store::FetchedResultsController* controller) const {
    std::vector<std::shared_ptr<ZPMessage>> out;
    if (!controller) return out;
    for (const auto& object : controller->fetchedObjects())
        if (auto message = asMessage(object)) out.push_back(message);
    return out;
}

int ZPMessageListViewController::numberOfSectionsInTableView(ui::TableView& table) {
    // The placeholder's one section and one row must be answered here, in numberOfRowsInSection
    // and in cellForRowAtIndexPath alike, or the table would ask for a row that another answer
    // denies.
    if (isSearchTable(table) && shouldShowEmptySearchResultBody_) return 1;
    auto* controller = fetchedResultsControllerForTableView(table);
    return controller ? static_cast<int>(controller->numberOfSections()) : 0;
}

int ZPMessageListViewController::numberOfRowsInSection(ui::TableView& table, int section) {
    if (isSearchTable(table) && shouldShowEmptySearchResultBody_) return 1;
    auto* controller = fetchedResultsControllerForTableView(table);
    // The table may ask about a section whose rows have gone, and that counts as empty.
    if (!controller || static_cast<std::size_t>(section) >= controller->numberOfSections()) return 0;
    return static_cast<int>(controller->numberOfObjects(static_cast<std::size_t>(section)));
}

ui::TableViewCellPtr ZPMessageListViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                        ui::IndexPath path) {
    const bool search = isSearchTable(table);
    if (search && shouldShowEmptySearchResultBody_) {
        auto cell = table.dequeueReusableCellWithIdentifier(kPlaceholderCellIdentifier);
        if (!cell)
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default,
                                                       kPlaceholderCellIdentifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        // The placeholder stands for no message, so it must not take taps: selecting it would look
        // up a row the controller does not have.
        cell->setUserInteractionEnabled(false);
        return cell;
    }
    // Search hits and Starred rows come from several folders, so both use the cell that names the
    // folder. The choice must agree with the row height set in setCurrentFolder.
    const bool searchCell = search || currentFolderIsStarredFolder();
    const char* identifier =
        searchCell ? ZPMessageListSearchResultCell::kReuseIdentifier : ZPMessageListCell::kReuseIdentifier;
    auto cell =
        std::dynamic_pointer_cast<ZPMessageListCell>(table.dequeueReusableCellWithIdentifier(identifier));
    if (!cell) {
        if (searchCell)
            cell = std::make_shared<ZPMessageListSearchResultCell>();
        else
            cell = std::make_shared<ZPMessageListCell>();
    }
    auto* controller = fetchedResultsControllerForTableView(table);
    // If the controller has no message for this row, the cell is returned without being bound.
    auto message = controller ? messageAt(*controller, static_cast<std::size_t>(path.row)) : nullptr;
    if (message) {
        // Picked by the table being drawn, so a folder row shows the folder's checks even if it is
        // drawn during a search.
        const auto& checked = search ? selectedMessagesForSearchEdit_ : selectedMessagesForMessageListEdit_;
        cell->bindMessage(message, checked.count(message) > 0, this);
    }
    return cell;
}

std::optional<ui::IndexPath> ZPMessageListViewController::willSelectRowAtIndexPath(ui::TableView& table,
                                                                                   ui::IndexPath path) {
    // Returning no path refuses the tap. That happens for the table not in front and while a
    // swiped row is still closing, when a tap would act on a row in motion; otherwise an open
    // swipe is put back before the row is selected.
    if (&table != &currentTableView()) return std::nullopt;
    if (sideSwipeController_->swipeManager().sideSwipeState() == ZPSideSwipeState::Closing)
        return std::nullopt;
    restoreFromSwipedState();
    return path;
}

std::string ZPMessageListViewController::folderIDForSelectedMessageAtIndexPath(const ui::TableView& table,
                                                                               ui::IndexPath path) {
    auto* controller = fetchedResultsControllerForTableView(table);
    auto message = controller ? messageAt(*controller, static_cast<std::size_t>(path.row)) : nullptr;
    if (!message) return {};
    // A hit's own folder is the search folder, so its source id is what tells a draft from other
    // mail.
    if (isInSearchTable()) return message->srcFid().value_or("");
    auto folder = message->folder();
    return folder ? folder->fid().value_or("") : std::string();
}

// While messages are checked a tap goes to the cell's check; otherwise it opens the message. A
// draft opens in compose on a phone and in the pane on a tablet, and other mail goes to the
// selection delegate.
void ZPMessageListViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath path) {
    if (isCurrentlyEditing()) {
        if (auto* cell = dynamic_cast<ZPMessageListCell*>(table.cellForRowAtIndexPath(path)))
            cell->selectForEdit();
        // Asked again because the tap may have unchecked the last message and so ended editing.
        // While editing goes on, the check marks the row and the table's own highlight is removed.
        if (isCurrentlyEditing()) table.deselectRowAtIndexPath(path, false);
        return;
    }
    // reselectSelectedMessage needs this to be set, as a sign that the user has chosen a row; the
    // row itself is looked up afresh there.
    lastSelectionOutsideEditMode_ = path;
    auto* controller = fetchedResultsControllerForTableView(table);
    auto message = controller ? messageAt(*controller, static_cast<std::size_t>(path.row)) : nullptr;
    if (!message) return;
    // The pane already shows this message, so a second tap must not load or log it again. On a
    // phone the tap goes on and opens it.
    if (isPad() && message == selectedMessage()) return;
    table.selectRowAtIndexPath(path, false, ui::TableViewScrollPosition::None);
    setSelectedMessage(message);
    instrumentation::TavrelReporting::shared().send(kReadMailEvent);

    auto& tracker = app::ZPTracker::sharedInstance();
    if (folderIDForSelectedMessageAtIndexPath(table, path) == kDraftFolderID) {
        if (isPad()) {
            tracker.logEvent("loadMsgCellIntoSplitViewForDraft", app::kZPSpaceIDDraft);
            if (selectionDelegate_) selectionDelegate_->messageListViewDidSelectMessageForDisplay(message);
        } else {
            tracker.logEvent("loadMsgCellIntoCompose", app::kZPSpaceIDDraft);
            if (shell_.openDraftInCompose) shell_.openDraftInCompose(draftToContinue(message));
        }
        return;
    }
    tracker.logMessageListAction("messageView");
    if (selectionDelegate_) selectionDelegate_->messageListViewDidSelectMessageForDisplay(message);
}

std::shared_ptr<ZPMessage> ZPMessageListViewController::draftToContinue(
    const std::shared_ptr<ZPMessage>& message) {
    // Turns a draft found by search into the one stored under Drafts, so that compose continues
    // the real draft and not the hit in the search folder. They are matched by message id; a draft
    // from another folder, or one with no match, is returned as it came.
    if (!message) return nullptr;
    const auto folder = message->folder();
    if (!folder || folder->fid() != kSearchFolderID) return message;
    const auto account = folder->account();
    const auto drafts = account ? account->zp_folderWithID(kDraftFolderID) : nullptr;
    const auto mid = message->mid();
    if (!drafts || !mid) return message;
    auto stored = drafts->zp_messageWithID(*mid);
    return stored ? stored : message;
}

// ---------------------------------------------------------------- store changes

void ZPMessageListViewController::controllerWillChangeContent(store::FetchedResultsController& controller) {
    auto* table = tableViewForFetchedResultsController(controller);
    // A new batch starts with a clean flag. From here updatingTable_ means "this table has an open
    // batch that must be closed", and null means "no batch, reload at the end".
    updateFailed_ = false;
    updatingTable_ = table;
    // The placeholder row of a search waiting for its hits is not the
    // controller's: those changes go in with a reload instead.
    if (table && !(isSearchTable(*table) && shouldShowEmptySearchResultBody_))
        table->beginUpdates();
    else
        updatingTable_ = nullptr;
}

void ZPMessageListViewController::controllerDidChangeSection(store::FetchedResultsController&,
                                                             const store::SectionInfo&, std::size_t index,
                                                             store::ChangeType type) {
    // A folder's rows have a section while there are rows: it comes with
    // the first row and goes with the last, in the same batch as they do.
    if (!updatingTable_ || updateFailed_) return;
    const int section = static_cast<int>(index);
    std::optional<Error> error;
    if (type == store::ChangeType::Insert)
        error = updatingTable_->insertSections({section}, ui::TableViewRowAnimation::Fade);
    else if (type == store::ChangeType::Delete)
        error = updatingTable_->deleteSections({section}, ui::TableViewRowAnimation::Fade);
    // A refused change leaves the table out of step with the controller, so the rest of the batch
    // is skipped and controllerDidChangeContent reloads the whole table.
    if (error) {
        LOG_WARN("MSG_LIST, a section change the table refused ({}); the table reloads", error->description);
        updateFailed_ = true;
    }
}

void ZPMessageListViewController::controllerDidChangeObject(store::FetchedResultsController&,
                                                            const store::ObjectPtr& object,
                                                            std::optional<store::IndexPath> indexPath,
                                                            store::ChangeType type,
                                                            std::optional<store::IndexPath> newIndexPath) {
    auto message = asMessage(object);
    if (message) {
        auto& checked = currentCheckedSet();
        if (type == store::ChangeType::Delete) {
            ZPStopWatch stopWatch("process object deletion");
            // Deleted messages are gathered and reported to the triage delegate together at the
            // end of the batch, rather than one by one while the rows are still changing.
            if (checked.erase(message)) removedCheckedMessages_.push_back(message);
            // The message is about to leave the rows, so it must not remain as the one a later
            // step or reselection starts from.
            if (message == selectedMessage()) setSelectedMessage(nullptr);
        } else if ((type == store::ChangeType::Move || type == store::ChangeType::Update) &&
                   checked.count(message) && triageSelectionDelegate_) {
            triageSelectionDelegate_->messageStateChanged(message);
        }
    }
    // The upkeep of checks and selection above has to happen even if no batch is open; what
    // follows touches the table only.
    if (!updatingTable_ || updateFailed_) return;
    auto& table = *updatingTable_;
    std::optional<Error> error;
    switch (type) {
        case store::ChangeType::Insert:
            // The paths are read without a test: an insert must come with the new path, a delete
            // or an update with the old one, and a move with both. A row moving from 5 to 0 is
            // deleted at 5 and inserted at 0.
            error = table.insertRowsAtIndexPaths({toUi(*newIndexPath)}, ui::TableViewRowAnimation::Fade);
            break;
        case store::ChangeType::Delete:
            error = table.deleteRowsAtIndexPaths({toUi(*indexPath)}, ui::TableViewRowAnimation::Fade);
            break;
        case store::ChangeType::Move:
            // It moved because its values changed: it comes back redrawn.
            error = table.deleteRowsAtIndexPaths({toUi(*indexPath)}, ui::TableViewRowAnimation::Fade);
            if (!error)
                error = table.insertRowsAtIndexPaths({toUi(*newIndexPath)}, ui::TableViewRowAnimation::Fade);
            break;
        case store::ChangeType::Update:
            error = table.reloadRowsAtIndexPaths({toUi(*indexPath)}, ui::TableViewRowAnimation::None);
            break;
    }
    if (error) {
        LOG_WARN("MSG_LIST, a row change the table refused ({}); the table reloads", error->description);
        updateFailed_ = true;
    }
}

void ZPMessageListViewController::controllerDidChangeContent(store::FetchedResultsController& controller) {
    auto* table = tableViewForFetchedResultsController(controller);
    if (updatingTable_) {
        // endUpdates is called even after a refused change, since the open batch has to be closed
        // before the reload. The reload follows if either this call or an earlier change in the
        // batch failed.
        if (auto error = updatingTable_->endUpdates(); error || updateFailed_) {
            if (error) LOG_WARN("MSG_LIST, a batch of row changes the table refused: {}", error->description);
            updatingTable_->reloadData();
        }
        updatingTable_ = nullptr;
    } else if (table) {
        // No batch was opened, as when the placeholder row is showing, so the table reads
        // everything again. A search table that is not loaded is null here and needs nothing.
        table->reloadData();
    }
    if (&controller == folderRows_.get() && checkMailInProgress_) {
        // While a check mail runs, the rows are compared with the folder once
        // this report is over: a reset drops the controller that is making it.
        std::weak_ptr<bool> alive = alive_;
        dispatch::Queue::main()->async([this, alive] {
            if (alive.lock()) checkSyncOfFolderMessagesWithCurrentFetchedResultsController();
        });
    }
    if (!removedCheckedMessages_.empty()) {
        // The list is taken over and emptied before the delegate hears of it, so changes that its
        // answer sets off are gathered for the next call and not reported twice.
        auto removed = std::move(removedCheckedMessages_);
        removedCheckedMessages_.clear();
        if (triageSelectionDelegate_)
            triageSelectionDelegate_->removeDeSelectCellsForTriagingWithMessages(removed);
    }
    if (isPad() && highlightSelectedMessageOnSave_) selectCellForSelectedMessageAndScrollToMessage(false);
    if (isPad() && table && table->numberOfSections() > 0 && table->numberOfRowsInSection(0) == 0)
        restoreFromSwipedStateAnimated(false);
    std::weak_ptr<bool> alive = alive_;
    // Queued so that the loading delegate, which updateEmptyListViewVisibility calls, does its
    // work after this report is over and not in the middle of it.
    dispatch::Queue::main()->async([this, alive] {
        if (!alive.lock()) return;
        setTitleForNavigationBar();
        updateEmptyListViewVisibility();
    });
}

// ---------------------------------------------------------------- edit selection

// ---------------------------------------------------------------- selection

std::shared_ptr<ZPMessage> ZPMessageListViewController::selectedMessage() const {
    // The folder and the search remember their own message, so opening a hit does not lose the one
    // chosen in the folder.
    return isInSearchTable() ? selectedMessageForSearch_ : selectedMessageForMessageList_;
}

void ZPMessageListViewController::setSelectedMessage(const std::shared_ptr<ZPMessage>& message) {
    if (isInSearchTable())
        selectedMessageForSearch_ = message;
    else
        selectedMessageForMessageList_ = message;
}

void ZPMessageListViewController::loadSelectedMessageOntoSharedDetailsViewController() {
    if (!selectionDelegate_) return;
    if (auto message = selectedMessage())
        selectionDelegate_->messageListViewDidSelectMessageForDisplay(message);
    else
        selectionDelegate_->loadFirstMessageOnSharedDetailsViewController();
}

void ZPMessageListViewController::restoreSelectedCell() {
    // Only a tablet shows list and message side by side, and there checked rows take the place of
    // the highlight while editing.
    if (!isPad() || isCurrentlyEditing()) return;
    if (!selectedMessage()) {
        if (selectionDelegate_) selectionDelegate_->loadFirstMessageOnSharedDetailsViewController();
        return;
    }
    reselectSelectedMessage(false, ui::TableViewScrollPosition::None);
}

void ZPMessageListViewController::scrollToSelectedMessage() {
    if (!isPad() || isCurrentlyEditing() || !selectedMessage()) return;
    reselectSelectedMessage(true, ui::TableViewScrollPosition::Top);
}

void ZPMessageListViewController::reselectSelectedMessage(bool animated,
                                                          ui::TableViewScrollPosition position) {
    // The row is looked up from the message, since rows may have shifted since the tap. Without a
    // row, or before a first tap, the selection is dropped and the pane loads the first message.
    auto* controller = currentFetchedResultsController();
    const auto found = controller ? controller->indexPathForObject(selectedMessage()) : std::nullopt;
    if (lastSelectionOutsideEditMode_ && found) {
        currentTableView().selectRowAtIndexPath(toUi(*found), animated, position);
        return;
    }
    // The message the pane showed is gone from the rows: the pane starts over.
    setSelectedMessage(nullptr);
    if (selectionDelegate_) selectionDelegate_->loadFirstMessageOnSharedDetailsViewController();
}

void ZPMessageListViewController::selectCellForMessage(const std::shared_ptr<ZPMessage>& message,
                                                       bool scrollToMessage) {
    // Selects the message's row. If the message is no longer among the rows, the top visible row
    // takes its place, and that row's message becomes the selected one so that the highlight and
    // the selection agree.
    if (!message || (isPad() && isCurrentlyEditing())) return;
    auto* controller = currentFetchedResultsController();
    if (!controller) return;
    auto& table = currentTableView();
    std::optional<ui::IndexPath> path;
    if (auto found = controller->indexPathForObject(message)) path = toUi(*found);
    bool found = path.has_value();
    std::shared_ptr<ZPMessage> chosen = message;
    if (!found) {
        LOG_WARN("MSG_LIST, in {}, message is not in FRC fetchedObjects. MID: {}", "selectCellForMessage",
                 message->mid().value_or(""));
        const auto visible = table.indexPathsForVisibleRows();
        if (visible.empty()) return;
        path = visible.front();
        chosen = messageAt(*controller, static_cast<std::size_t>(path->row));
    }
    setSelectedMessage(chosen);
    // A row found for the message is selected without moving the list; the replacement row is
    // lined up with the top edge.
    table.selectRowAtIndexPath(*path, false,
                               found ? ui::TableViewScrollPosition::None : ui::TableViewScrollPosition::Top);
    if (!scrollToMessage) return;
    const auto visible = table.indexPathsForVisibleRows();
    if (visible.size() < 2) return;
    // Scrolls only if the row is out of sight. With rows 3 to 9 visible, row 5 stays where it is
    // and row 12 is scrolled to.
    if (path->row >= visible.front().row && path->row <= visible.back().row) return;
    table.scrollToRowAtIndexPath(*path, ui::TableViewScrollPosition::None, false);
}

void ZPMessageListViewController::selectCellForSelectedMessageAndScrollToMessage(bool scroll) {
    auto message = selectedMessage();
    if (message && !currentCheckedSet().count(message)) selectCellForMessage(message, scroll);
}

void ZPMessageListViewController::scrollToIndexPath(ui::IndexPath path, ui::TableView& table) {
    // Counts as the user's scroll, so that scrollViewDidScroll acts on the new offset and can
    // fetch the next page.
    userHasScrolled_ = true;
    // The path may be older than the rows, so a section or row that no longer exists is left
    // alone.
    if (path.section < table.numberOfSections() && path.row < table.numberOfRowsInSection(path.section))
        table.scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::None, false);
}

std::optional<ui::IndexPath> ZPMessageListViewController::indexPathOfMessage(
    const std::shared_ptr<ZPMessage>& message) {
    auto* controller = currentFetchedResultsController();
    if (!controller || !message) return std::nullopt;
    // The table can still show a row the controller has already lost, so the visible paths below
    // are checked against this count before they are used.
    const std::size_t count = controller->numberOfSections() ? controller->numberOfObjects(0) : 0;
    // The visible rows are tried first, as the message wanted is usually on screen; the
    // controller's lookup covers the rest.
    for (const auto& path : currentTableView().indexPathsForVisibleRows())
        if (static_cast<std::size_t>(path.row) < count &&
            messageAt(*controller, static_cast<std::size_t>(path.row)) == message)
            return path;
    if (auto found = controller->indexPathForObject(message))
        return ui::IndexPath{0, static_cast<int>(found->item)};
    return std::nullopt;
}

ZPMessageListCell* ZPMessageListViewController::selectedCell() {
    auto path = indexPathOfMessage(selectedMessage());
    if (!path) return nullptr;
    return dynamic_cast<ZPMessageListCell*>(currentTableView().cellForRowAtIndexPath(*path));
}

std::shared_ptr<ZPMessage> ZPMessageListViewController::firstMessage() const {
    auto* controller = currentFetchedResultsController();
    return controller ? messageAt(*controller, 0) : nullptr;
}

std::size_t ZPMessageListViewController::fetchedObjectsCount() const {
    auto* controller = currentFetchedResultsController();
    return controller && controller->numberOfSections() ? controller->numberOfObjects(0) : 0;
}

bool ZPMessageListViewController::isCurrentMessageInDetailsViewControllerIsPresentInMessageList(
    const std::vector<std::shared_ptr<ZPMessage>>& messages) const {
    const auto selected = selectedMessage();
    return selected && std::find(messages.begin(), messages.end(), selected) != messages.end();
}

// ---------------------------------------------------------------- iteration

std::shared_ptr<ZPMessage> ZPMessageListViewController::stepFromMessage(
    const std::shared_ptr<ZPMessage>& message, bool forward, bool selectMessage) {
    // Finds the neighbour one row down when going forward and one row up otherwise, among the rows
    // of the table in front. Null means there is none: fewer than two rows, a message not in the
    // rows, or an end of the list.
    auto* controller = currentFetchedResultsController();
    const std::size_t count = fetchedObjectsCount();
    if (!controller || count < 2 || !message) return nullptr;
    const auto found = controller->indexPathForObject(message);
    if (!found) {
        LOG_WARN("MSG_LIST, in {}, message is not in FRC fetchedObjects. MID: {}",
                 forward ? "nextMessageFromMessage" : "previousMessageFromMessage",
                 message->mid().value_or(""));
        return nullptr;
    }
    const std::size_t index = found->item;
    // Tested before the subtraction below, because the index is unsigned and 0 - 1 would wrap
    // round. With 3 rows, index 2 has no next row and index 0 no previous one, while index 1 leads
    // to 2 or 0.
    if (forward ? index + 1 >= count : index == 0) return nullptr;
    const std::size_t neighbour = forward ? index + 1 : index - 1;
    auto next = messageAt(*controller, neighbour);
    if (selectMessage && next) {
        setSelectedMessage(next);
        currentTableView().selectRowAtIndexPath(ui::IndexPath{0, static_cast<int>(neighbour)}, false,
                                                ui::TableViewScrollPosition::None);
    }
    return next;
}

std::shared_ptr<ZPMessage> ZPMessageListViewController::previousMessageFromMessage(
    const std::shared_ptr<ZPMessage>& message) {
    // The form without a flag also moves the selection to the neighbour; pass false to the other
    // one to look without selecting.
    return stepFromMessage(message, false, true);
}
std::shared_ptr<ZPMessage> ZPMessageListViewController::previousMessageFromMessage(
    const std::shared_ptr<ZPMessage>& message, bool selectMessage) {
    return stepFromMessage(message, false, selectMessage);
}
std::shared_ptr<ZPMessage> ZPMessageListViewController::nextMessageFromMessage(
    const std::shared_ptr<ZPMessage>& message) {
    return stepFromMessage(message, true, true);
}
std::shared_ptr<ZPMessage> ZPMessageListViewController::nextMessageFromMessage(
    const std::shared_ptr<ZPMessage>& message, bool selectMessage) {
    return stepFromMessage(message, true, selectMessage);
}

std::optional<std::vector<std::shared_ptr<ZPMessage>>> ZPMessageListViewController::runFromMessage(
    const std::shared_ptr<ZPMessage>& message, std::size_t n, bool forward) {
    // Returns up to n messages next to the given one, without that message itself. They come in
    // list order in both directions, so going backwards the nearest is the last. No value means
    // there was nothing to return; a shorter run is normal near an end.
    if (n == 0) {
        LOG_WARN("MSG_LIST, in {}, amount is less than one.",
                 forward ? "nextNMessagesFromMessage" : "previousNMessagesFromMessage");
        return std::nullopt;
    }
    auto* controller = currentFetchedResultsController();
    if (!controller || !message) return std::nullopt;
    const auto found = controller->indexPathForObject(message);
    if (!found) {
        LOG_WARN("MSG_LIST, in {}, message is not in FRC fetchedObjects. MID: {}",
                 forward ? "nextNMessagesFromMessage" : "previousNMessagesFromMessage",
                 message->mid().value_or(""));
        return std::nullopt;
    }
    const auto count = static_cast<long long>(fetchedObjectsCount());
    const auto index = static_cast<long long>(found->item);
    // Signed numbers are used because going back can start before row 0. For index 2 and n 5 the
    // start is -3, so the length shrinks to 2 and rows 0 and 1 come back. For index 0 the length
    // shrinks to 0 and there is no result.
    long long start = forward ? index + 1 : index - static_cast<long long>(n);
    long long length = static_cast<long long>(n);
    if (start >= count) return std::nullopt;
    if (start < 0) {
        length += start;
        if (length <= 0) return std::nullopt;
        start = 0;
    }
    std::vector<std::shared_ptr<ZPMessage>> out;
    // The end is cut at the number of rows: with 10 rows, index 8 and n 5, the run would be 9 to
    // 13 and gives row 9 alone.
    for (long long row = start; row < std::min(count, start + length); ++row)
        out.push_back(messageAt(*controller, static_cast<std::size_t>(row)));
    return out;
}

std::optional<std::vector<std::shared_ptr<ZPMessage>>>
ZPMessageListViewController::previousNMessagesFromMessage(const std::shared_ptr<ZPMessage>& message,
                                                          std::size_t n) {
    return runFromMessage(message, n, false);
}

std::optional<std::vector<std::shared_ptr<ZPMessage>>> ZPMessageListViewController::nextNMessagesFromMessage(
    const std::shared_ptr<ZPMessage>& message, std::size_t n) {
    return runFromMessage(message, n, true);
}

// Between two folders (a tablet's pane shows its message again while the
// folder switched to has no rows made yet) there are no rows to place a
// message among: that is the switch, not a fault, and the pane asks again
// when the folder's first message comes. A folder's rows that are there and
// empty are worth the warning.
namespace {
void logNoRows(const char* what, const void* controller) {
    PELLAM_LOG_AT(controller ? spdlog::level::warn : spdlog::level::debug,
                  "MSG_LIST {} [[FRC fetchedObjects] count] is not greater than 0. FRC: {}", what,
                  controller);
}
}  // namespace

bool ZPMessageListViewController::isFirstMessage(const std::shared_ptr<ZPMessage>& message) {
    auto* controller = currentFetchedResultsController();
    if (!controller || fetchedObjectsCount() == 0) {
        logNoRows("isFirstMessage", controller);
        return false;
    }
    // Compared by message id and not by pointer, so another object for the same message also
    // counts as the first.
    return message && messageAt(*controller, 0)->mid() == message->mid();
}

bool ZPMessageListViewController::isLastMessage(const std::shared_ptr<ZPMessage>& message) {
    auto* controller = currentFetchedResultsController();
    const std::size_t count = fetchedObjectsCount();
    if (!controller || count == 0) {
        logNoRows("isLastMessage", controller);
        return false;
    }
    // This is the last message held in the rows. The service may have older ones that paging has
    // not brought in yet, so totalNumberOfMessages can be higher than this position suggests.
    return message && messageAt(*controller, count - 1)->mid() == message->mid();
}

std::size_t ZPMessageListViewController::totalNumberOfMessages() {
    // Search hits and Starred rows are drawn from several folders, so no single folder's total
    // fits them and the loaded rows are counted.
    if (isInSearchTable() || currentFolderIsStarredFolder()) return fetchedObjectsCount();
    if (!currentFolder_) return 0;
    if (currentFolder_->isLocalFolder().value_or(false)) return messageCountOf(currentFolder_);
    // The service's total includes messages not fetched yet. A negative total is raised to 0
    // first, since turning -1 into an unsigned size would give a huge number.
    return static_cast<std::size_t>(std::max<std::int64_t>(0, currentFolder_->total().value_or(0)));
}

// ---------------------------------------------------------------- title, empty list, spinners

void ZPMessageListViewController::setTitleForNavigationBar() {
    // During editing the title belongs to the checked messages. The many callers of this method
    // can thus call it at any time without wiping that title.
    if (isCurrentlyEditing()) {
        setEditModeTitle();
        return;
    }
    restoreOriginalNavigationBarButtonItems();
    if (!currentFolder_) return;
    const std::string folderID = currentFolderID();
    std::int64_t count = currentFolder_->unread().value_or(0);
    if (folderID == kDraftFolderID || folderID == kOutboxFolderID) {
        auto& table = currentTableView();
        // In drafts and the outbox the title counts the rows shown instead of unread mail. The
        // number comes from the table, so it is right once the table has taken in the latest
        // changes.
        count = table.numberOfSections() > 0 ? table.numberOfRowsInSection(0) : 0;
    }
    const std::string name = currentFolder_->displayNameOnSidebar();
    if (count == 0)
        setTitle(name);
    else
        setTitle(withName(localized("kMessageListTitleFormatForNormalState"), name, count));
}

bool ZPMessageListViewController::isEmptyListViewShown() const {
    return emptyListView_ && emptyListView_->superview() != nullptr;
}

void ZPMessageListViewController::updateEmptyListViewVisibility() {
    auto& table = tableView();
    const bool hasRows =
        folderRows_ && folderRows_->numberOfSections() > 0 && folderRows_->numberOfObjects(0) > 0;
    // The two tests make repeated calls harmless: the placeholder is taken out only if it is in,
    // and put in, with its fade, only if it is out.
    if (hasRows && isEmptyListViewShown()) {
        emptyListView_->removeFromSuperview();
    } else if (!hasRows && !isEmptyListViewShown()) {
        emptyListView_->updateForFolderWithFolderID(currentFolderID());
        // The height is read after the words are set, as they may change it. In a table 400 high,
        // a placeholder of 100 is put at 150.
        const double height = emptyListView_->frame().size.height;
        emptyListView_->setFrame(
            {{0, (table.bounds().size.height - height) / 2}, {table.bounds().size.width, height}});
        emptyListView_->setAlpha(0);
        table.addSubview(emptyListView_);
        // The copy keeps the view alive for the half second of the fade, even if the list goes
        // away.
        auto view = emptyListView_;
        ui::View::animateWithDuration(0.5, [view] { view->setAlpha(1); });
    }
    // The delegate is told on each call, also when the placeholder did not change, since the first
    // message may be a different one.
    if (loadingDelegate_) loadingDelegate_->messageListViewDidFinishLoadingWithFirstMessage(firstMessage());
}

void ZPMessageListViewController::showActivityIndicator() {
    activityOverlay_->showOverlayWithStyle(ui::ActivityIndicatorStyle::WhiteLarge, *view());
    activityShown_ = true;
}

void ZPMessageListViewController::hideActivityIndicator() {
    activityOverlay_->hideActivityIndicatorOverlay();
    activityShown_ = false;
}

void ZPMessageListViewController::showFullScreenActivityIndicator() {
    if (!modalActivityIndicator_) return;
    // Touches on the list are off until hideFullScreenActivityIndicator, which must therefore
    // follow in the end.
    view()->setUserInteractionEnabled(false);
    ui::View* host = view().get();
    // The first view in the key window covers the bars as well as the list; the list's own view
    // serves when there is no window or it is empty.
    if (auto* window = ui::Application::sharedApplication().keyWindow();
        window && !window->subviews().empty())
        host = window->subviews().front().get();
    host->addSubview(modalActivityIndicator_);
    fullScreenShown_ = true;
}

void ZPMessageListViewController::hideFullScreenActivityIndicator() {
    if (modalActivityIndicator_) modalActivityIndicator_->removeFromSuperview();
    // Asked first so that hiding an indicator does not touch the view of a screen that has not
    // loaded it.
    if (isViewLoaded()) view()->setUserInteractionEnabled(true);
    fullScreenShown_ = false;
}

// ---------------------------------------------------------------- search

bool ZPMessageListViewController::isInSearchTable() const {
    // This answer steers the "current" helpers, and it changes when a search starts or ends. Code
    // that runs after a reply should ask again and not rely on what held before.
    return searchDisplay_ && searchDisplay_->isActive();
}

void ZPMessageListViewController::dismissSearchView() {
    if (searchDisplay_) searchDisplay_->setActive(false, true);
}

const std::shared_ptr<ZPFolder>& ZPMessageListViewController::searchFolder() {
    // Looked up on first use and then kept. Without an account it stays null, and the next call
    // tries again.
    if (!searchFolder_)
        if (auto account = currentAccount()) searchFolder_ = account->zp_folderWithID(kSearchFolderID);
    return searchFolder_;
}

void ZPMessageListViewController::setSearchBarVisibilityForFolder(const std::shared_ptr<ZPFolder>& folder) {
    if (!searchBar_) return;
    const std::string fid = folder ? folder->fid().value_or(kInboxFolderID) : kInboxFolderID;
    const bool hidden = fid == kOutboxFolderID || fid == kStarredFolderID;
    searchBar_->setHidden(hidden);
    // A hidden bar is also taken out of the header, or its empty space would remain above the
    // rows.
    tableView().setTableHeaderView(hidden ? nullptr : searchBar_);
}

void ZPMessageListViewController::createFetchedResultsControllerForSearch() {
    // Rows that exist are kept; recreateFetchedResultsControllerForSearch is the way to get a
    // fresh fetch.
    if (searchRows_) return;
    searchRows_ = makeRowsController(kSearchFolderID);
    if (searchDisplay_ && searchDisplay_->isSearchResultsTableViewLoaded())
        searchDisplay_->searchResultsTableView().reloadData();
}

void ZPMessageListViewController::recreateFetchedResultsControllerForSearch() {
    if (searchRows_) searchRows_->setDelegate(nullptr);
    searchRows_.reset();
    // This first reload happens while there is no controller, so the table lets go of the old hits
    // before the new ones are counted. The call below reloads it again with the new rows.
    if (searchDisplay_ && searchDisplay_->isSearchResultsTableViewLoaded())
        searchDisplay_->searchResultsTableView().reloadData();
    createFetchedResultsControllerForSearch();
    if (selectionDelegate_) selectionDelegate_->loadFirstMessageOnSharedDetailsViewController();
}

// Clears the hits of the last search in two steps. They are marked as moved and saved at once, so
// the search predicate no longer lets them in; the move back to their source folders then runs in
// the background, grouped by folder.
void ZPMessageListViewController::moveLocalSearchResults() {
    selectedMessagesForSearchEdit_.clear();
    searchScrollHandler_.reset();
    if (!searchRows_ || searchRows_->numberOfSections() == 0 || searchRows_->numberOfObjects(0) == 0) return;
    std::vector<store::ObjectID> ids;
    for (const auto& message : rowsOf(searchRows_.get())) {
        message->setMoved(true);
        // Ids are collected because the messages belong to the main context. The background
        // context looks up its own objects from them.
        ids.push_back(message->objectID());
    }
    if (auto saved = zorvel_managedObjectContext()->save(); !saved)
        LOG_ERROR("Unable to save after deleting search results: {}", saved.error().description);
    // The delegate goes before the controller does, so that the table gets a single reload here
    // and no further reports.
    searchRows_->setDelegate(nullptr);
    searchRows_.reset();
    if (searchDisplay_ && searchDisplay_->isSearchResultsTableViewLoaded())
        searchDisplay_->searchResultsTableView().reloadData();
    dispatch::Queue::global()->async([ids = std::move(ids)] {
        auto context = sharedBackgroundContext();
        context->performAndWait([&] {
            std::map<std::string, mailprocessing::ZPMessageList> bySource;
            for (const auto& id : ids) {
                auto message = zorvel_safeObjectWithID<ZPMessage>(context, id);
                // A message may have been deleted between the save and this lookup.
                if (!message) continue;
                const auto source = message->srcFid().value_or("");
                // Grouped so that one call serves a whole folder: two hits from the inbox and one
                // from Sent make two calls. A hit that names no source has nowhere to go and is
                // left out.
                if (!source.empty()) bySource[source].push_back(message);
            }
            for (const auto& [fid, messages] : bySource)
                mailprocessing::ZPMailTriager::locallyMoveMessages(messages, fid);
        });
    });
}

bool ZPMessageListViewController::searchBarShouldBeginEditing(ui::SearchBar& bar) {
    if (bar.text().empty() && loadingDelegate_)
        loadingDelegate_->sharedMessageDetailsViewControllerShouldStartFading();
    return true;
}

bool ZPMessageListViewController::searchBarShouldEndEditing(ui::SearchBar& bar) {
    if (!bar.text().empty() && loadingDelegate_)
        loadingDelegate_->sharedMessageDetailsViewControllerShouldRemoveFading();
    return true;
}

void ZPMessageListViewController::searchBarTextDidChange(ui::SearchBar&, const std::string&) {
    // Hits belong to the words they were found with, so a change to the text clears them, and the
    // placeholder row stands in until a search has finished.
    moveLocalSearchResults();
    shouldShowEmptySearchResultBody_ = true;
    tableView().removeGestureRecognizer(panGestureRecognizer_.get());
}

void ZPMessageListViewController::searchBarSearchButtonClicked(ui::SearchBar& bar) {
    updateEmptyListViewVisibility();
    auto& tracker = app::ZPTracker::sharedInstance();
    tracker.logEvent("search", tracker.currentSpaceIDForFolderID(currentFolderID()));
    std::weak_ptr<bool> alive = alive_;
    // Copied now, because the user can go on typing while the network is being checked.
    const std::string query = bar.text();
    checkReachability([this, alive, query](bool reachable) {
        dispatch::Queue::main()->async([this, alive, query, reachable] {
            if (!alive.lock()) return;
            if (!reachable) {
                noNetworkOverlay_->showActivityIndicatorOverylayWithNoNetworkTextInParentView(*view());
                return;
            }
            // The paging of the previous search must not carry over to this one.
            searchScrollHandler_.reset();
            showFullScreenActivityIndicator();
            mailprocessing::ZPMailFetcher::searchMessagesWithQuery(
                query, currentAccount(), currentFolder_, [this, alive](bool success) {
                    dispatch::Queue::main()->async([this, alive, success] {
                        if (alive.lock()) searchFinished(success);
                    });
                });
        });
    });
}

void ZPMessageListViewController::checkReachability(std::function<void(bool)> answer) {
    // The shell's own check is used if it has set one. Neither is assumed to answer on the main
    // queue, so callers that touch the screen go there themselves.
    if (shell_.checkReachability)
        shell_.checkReachability(std::move(answer));
    else
        app::ZPReachabilityManager::sharedInstance().checkReachability(std::move(answer));
}

void ZPMessageListViewController::searchFinished(bool success) {
    // Cleared before the rows are made again; otherwise the reload would still show the
    // placeholder row instead of the hits.
    shouldShowEmptySearchResultBody_ = false;
    tableView().addGestureRecognizer(panGestureRecognizer_);
    // Runs after a failure too, so the table leaves its waiting state and shows whatever hits the
    // store holds.
    recreateFetchedResultsControllerForSearch();
    hideFullScreenActivityIndicator();
    if (success) return;
    // A failed search is not "no results": say why nothing came.
    std::weak_ptr<bool> alive = alive_;
    checkReachability([this, alive](bool reachable) {
        dispatch::Queue::main()->async([this, alive, reachable] {
            if (!alive.lock()) return;
            if (reachable)
                noNetworkOverlay_->showOverlayWithText(localized("kSearchFailedMessage"), *view());
            else
                noNetworkOverlay_->showActivityIndicatorOverylayWithNoNetworkTextInParentView(*view());
        });
    });
}

void ZPMessageListViewController::willShowSearchResultsTableView(ui::SearchDisplayController&,
                                                                 ui::TableView& table) {
    app::ZPTracker::sharedInstance().logScreenViewWithSpaceID(app::kZPSpaceIDSearchResults);
    // Hits left from an earlier search must be gone before the table first shows its rows.
    moveLocalSearchResults();
    table.setRowHeight(kZPMessageListSearchRowHeight);
    // The results table is separate from the folder's, so the cell set up in viewDidLoad is not
    // known to it.
    table.registerCellForReuseIdentifier(
        ZPMessageListSearchResultCell::kReuseIdentifier,
        [](const std::string&) { return std::make_shared<ZPMessageListSearchResultCell>(); });
    table.reloadData();
    configureMessageListTableView(table);
    if (!isPad() && navigationController()) navigationController()->setToolbarHidden(true, true);
}

void ZPMessageListViewController::willUnloadSearchResultsTableView(ui::SearchDisplayController&,
                                                                   ui::TableView&) {
    moveLocalSearchResults();
}

void ZPMessageListViewController::searchDisplayControllerWillEndSearch(ui::SearchDisplayController&) {
    // Hits live in the store only for the search they answer: the results
    // table stays loaded after the search ends, so waiting for it to unload
    // would leave them in the search folder until the next search (for good
    // across a restart).
    moveLocalSearchResults();
    app::ZPTracker::sharedInstance().logMessageListPageView();
    if (loadingDelegate_) loadingDelegate_->sharedMessageDetailsViewControllerShouldRemoveFading();
    std::weak_ptr<bool> alive = alive_;
    // The result is not looked at: the title and the placeholder are brought up to date from the
    // store whether or not the check worked.
    checkMailWithNumberOfMessages(kZPCheckMailOnShowCount, [this, alive](bool) {
        if (!alive.lock()) return;
        setTitleForNavigationBar();
        updateEmptyListViewVisibility();
    });
}

void ZPMessageListViewController::searchDisplayControllerDidEndSearch(ui::SearchDisplayController&) {
    setTitleForNavigationBar();
    tableView().reloadData();
    if (isPad()) {
        // On a tablet the pane goes back to what the folder had before the search. With two or
        // more messages still checked, the triage view is emptied and then filled with the
        // folder's set, so none of the search's checks remain in it; with one or none, the pane
        // shows the selected message.
        if (selectedMessagesForMessageListEdit_.size() >= 2 && triageSelectionDelegate_) {
            triageSelectionDelegate_->didDeSelectAllCellsForTriaging();
            triageSelectionDelegate_->didSelectAllCellsForTriagingWithMessages(
                {selectedMessagesForMessageListEdit_.begin(), selectedMessagesForMessageListEdit_.end()});
        } else {
            loadSelectedMessageOntoSharedDetailsViewController();
        }
    } else if (navigationController()) {
        // On a phone the toolbar comes back only if the folder still has checked messages to act
        // on.
        navigationController()->setToolbarHidden(!isCurrentlyEditing(), true);
    }
}

}  // namespace pellam
