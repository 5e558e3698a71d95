// The message list: the current folder's messages straight from the store,
// kept live by a fetched-results controller on the main-queue context (each
// saved or merged change moves, inserts, deletes or redraws just the rows it
// touches), with check mail when a folder shows and on a pull, pages loaded
// as the user scrolls towards the end, the rows around the visible ones
// asked again once scrolling rests, and server search into the account's
// search folder. The coordinators switch its folder and hear its selection;
// the message screens page through it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MessageList/SideSwipeController/ZPSideSwipeController.h"
#include "MessageList/ZPMessageListCell.h"
#include "MessageList/ZPMessageListDelegates.h"
#include "Toolbars/ZPMessageListToolbarButtons.h"
#include "Toolbars/ZPToolbarActions.h"
#include "Toolbars/ZPTriageListScreen.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/Predicate.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/TableViewController.h"

namespace pellam {

class ZPAccount;
class ZPFolder;
class ZPMessage;
class ZPEmptyListView;
class ZPMessageListInfiniteScrollHandler;
class ZPPullToRefreshView;
class ZPVisibleRowsRefresh;
namespace app {
class ZPActivityIndicatorOverlay;
class ZPFullScreenModalActivityOverlay;
}  // namespace app

// The list's colours and sizes.
inline constexpr double kZPMessageListRowHeight = 68;
inline constexpr double kZPMessageListSearchRowHeight = 90;
// Rows the list's fetch loads at a time: a screenful and some, so that a
// folder of any size costs the same to open.
inline constexpr std::size_t kZPMessageListFetchBatchSize = 40;
// How many messages a check mail asks for when a folder shows, and on a pull.
inline constexpr std::size_t kZPCheckMailOnShowCount = 30;
inline constexpr std::size_t kZPCheckMailOnPullCount = 100;
// The page listed behind the scenes after a folder shows.
inline constexpr std::size_t kZPBackgroundPageStart = 30;
inline constexpr std::size_t kZPBackgroundPageSize = 100;

// How long the phone's triage toolbar takes to slide away.
inline constexpr double kZPTriageToolbarHideDuration = 0.15;

// What the list needs of the application above it: the drawer's folder list
// reloaded after a check mail, a draft opened in compose on phones, and the
// network's state. Unset hooks do nothing.
struct ZPMessageListShell {
    std::function<void()> reloadSidebar;
    std::function<void(const std::shared_ptr<ZPMessage>&)> openDraftInCompose;
    // Whether the service can be reached (the shared reachability manager
    // when unset); the answer may come on any queue.
    std::function<void(std::function<void(bool)>)> checkReachability;
};

class ZPMessageListViewController : public ui::TableViewController,
                                    public store::FetchedResultsControllerDelegate,
                                    public MessageListCellEditSelectionDelegate,
                                    public MessageListIterationDelegate,
                                    public ui::SearchBarDelegate,
                                    public ui::SearchDisplayDelegate,
                                    public ui::GestureRecognizerDelegate,
                                    public ZPTriageListScreen,
                                    public ZPMessageListToolbarButtonsParent,
                                    public ToolbarUtilityDelegate,
                                    public SideSwipeDelegate {
  public:
    ZPMessageListViewController();
    ~ZPMessageListViewController() override;
    std::string className() const override { return "ZPMessageListViewController"; }

    // The list the application shows (the one made last that is still alive).
    static std::shared_ptr<ZPMessageListViewController> sharedInstance();

    void setShell(ZPMessageListShell shell) { shell_ = std::move(shell); }
    void setSelectionDelegate(ZPMessageListViewSelectionDelegate* d) { selectionDelegate_ = d; }
    void setLoadingDelegate(ZPMessageListViewLoadingDelegate* d) { loadingDelegate_ = d; }
    void setTriageSelectionDelegate(ZPMessageListTriageSelectionDelegate* d) { triageSelectionDelegate_ = d; }
    ZPMessageListViewSelectionDelegate* selectionDelegate() const { return selectionDelegate_; }
    ZPMessageListTriageSelectionDelegate* triageSelectionDelegate() const { return triageSelectionDelegate_; }

    // ---- the folder -----------------------------------------------------------
    const std::shared_ptr<ZPFolder>& currentFolder() const { return currentFolder_; }
    void setCurrentFolder(const std::shared_ptr<ZPFolder>& folder);
    // The folder's id, "Inbox" without a folder.
    std::string currentFolderID() const override;
    bool currentFolderIsStarredFolder() const override;
    std::shared_ptr<ZPAccount> currentAccount() const;
    void displayLocalMessages();
    void clearMessageListForUserLogout();
    void clearAllMessages();

    // The list's fetch for a folder id, and its predicate.
    static store::FetchRequest fetchRequestForMessagesInFolderWithID(const std::string& folderID,
                                                                     const std::string& email);
    static Result<store::Predicate> fetchedResultPredicateForFolderID(const std::string& folderID,
                                                                      const std::string& email);

    // ---- rows and selection ----------------------------------------------------
    store::FetchedResultsController* fetchedResultsController() const { return folderRows_.get(); }
    store::FetchedResultsController* searchResultsFetchedResultsController() const {
        return searchRows_.get();
    }
    store::FetchedResultsController* currentFetchedResultsController() const;
    ui::TableView& currentTableView();
    std::shared_ptr<ZPMessage> selectedMessage() const;
    void setSelectedMessage(const std::shared_ptr<ZPMessage>& message);
    void selectCellForMessage(const std::shared_ptr<ZPMessage>& message) {
        selectCellForMessage(message, true);
    }
    void selectCellForMessage(const std::shared_ptr<ZPMessage>& message, bool scrollToMessage);
    void selectCellForSelectedMessageAndScrollToMessage(bool scroll);
    // Whether a store save selects the chosen row again (tablets). The
    // message screen turns it off while a triage takes its message away, so
    // that the save does not select the row that is going.
    bool highlightSelectedMessageOnSave() const { return highlightSelectedMessageOnSave_; }
    void setHighlightSelectedMessageOnSave(bool highlight) { highlightSelectedMessageOnSave_ = highlight; }
    void restoreSelectedCell();
    void scrollToSelectedMessage();
    void loadSelectedMessageOntoSharedDetailsViewController();
    ZPMessageListCell* selectedCell();
    void scrollToIndexPath(ui::IndexPath path, ui::TableView& table);
    std::optional<ui::IndexPath> indexPathOfMessage(const std::shared_ptr<ZPMessage>& message);
    // The draft to go on writing for a message shown: a search hit is the
    // search's copy, and the draft is the Draft folder's own record of that
    // id (writing on the copy would save a second draft); any other message
    // is its own draft. On the records' context.
    static std::shared_ptr<ZPMessage> draftToContinue(const std::shared_ptr<ZPMessage>& message);
    std::shared_ptr<ZPMessage> firstMessage() const;
    std::size_t fetchedObjectsCount() const;
    bool isCurrentMessageInDetailsViewControllerIsPresentInMessageList(
        const std::vector<std::shared_ptr<ZPMessage>>& messages) const;
    // Edit mode: rows checked for triage.
    bool isCurrentlyEditing() const;
    bool hasMessagesToTriage() const override { return isCurrentlyEditing(); }
    const std::set<std::shared_ptr<ZPMessage>>& checkedMessages() const;
    // The checked rows of the table shown, in the order of the rows.
    std::vector<std::shared_ptr<ZPMessage>> selectedMessages() const;
    void selectAllMessages() override;
    void clearSelectedMessages();
    void addMessagesToSelectedListOfEditMessages(
        const std::vector<std::shared_ptr<ZPMessage>>& messages) override;
    void removeMessagesFromSelectedListOfEditMessages(
        const std::vector<std::shared_ptr<ZPMessage>>& messages) override;
    void removeMessageIfPresentInTriageList(const std::shared_ptr<ZPMessage>& message) override;

    // ---- the phone's triage toolbar and the edit-mode bar -----------------------
    void setupMessageListToolbar();
    void restoreToolbar() override;
    void determineToolbarButtonImages();
    void hideTriageToolbarWithAnimation(bool animated);
    void restoreOriginalNavigationBarButtonItems();
    ZPMessageListToolbarButtons& messageListToolbarButtons() { return *messageListToolbarButtons_; }
    const ui::BarButtonItemPtr& selectAllItem() const { return selectAllItem_; }
    const ui::BarButtonItemPtr& exitEditModeItem() const { return exitEditModeItem_; }
    const std::shared_ptr<ui::Label>& editModeTitleLabel() const { return editModeTitleLabel_; }

    // ---- triage -------------------------------------------------------------------
    ZPToolbarActions& toolbarActions() { return *toolbarActions_; }
    void moveToFolder() override;
    void trashMessage() override;
    void spamMessage() override;
    void unspamMessage() override;
    void markMessageUnread() override;
    void starMessage() override;
    void compose();

    // ---- ToolbarUtilityDelegate -------------------------------------------------
    void willFinishTriagingOperation(ZPTriageOperation operation, const ZPTriageMessages& messages) override;
    void didFinishTriagingOperation(ZPTriageOperation operation, const ZPTriageMessages& messages,
                                    bool saved) override;
    void didCancelTriagingOperation(ZPTriageOperation, const ZPTriageMessages&) override {}
    ZPTriageMessages messagesToTriage() override { return selectedMessages(); }
    ZPTriagingInFolder triagingInFolder() override;
    double timeToShowNotificationToast() override { return 1.0; }
    double timeToDismissNotificationToast() override { return 0.2; }
    bool shouldShowToolbarAfterMessageTriageOperation(ZPTriageOperation operation) override;
    ZPTriageScreen triageScreen() const override { return ZPTriageScreen::MessageList; }

    // ---- the row side swipe -------------------------------------------------------
    ZPSideSwipeController& sideSwipeController() { return *sideSwipeController_; }
    ui::PanGestureRecognizer& panGestureRecognizer() { return *panGestureRecognizer_; }
    ZPMessageListCell* swipedCell() const;
    void restoreFromSwipedState() { restoreFromSwipedStateAnimated(true); }
    void restoreFromSwipedStateAnimated(bool animated) override;
    bool isMessageInSwipedState(const std::vector<std::shared_ptr<ZPMessage>>& messages) const override;
    void setNavigationInteractionEnabled(bool enabled) override;
    void didDeSelectAllCellsForTriaging() override;
    void moveCell(ui::PanGestureRecognizer& recognizer);
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;
    void swipeDidAppearForCell(ZPMessageListCell& cell) override;
    void swipeViewDidDisappear() override;
    void removeMessageFromListVCTriageList(const std::shared_ptr<ZPMessage>& message,
                                           ZPMessageListCell& cell) override;

    // ---- iteration (the message screens) ----------------------------------------
    std::shared_ptr<ZPMessage> previousMessageFromMessage(const std::shared_ptr<ZPMessage>& message) override;
    std::shared_ptr<ZPMessage> previousMessageFromMessage(const std::shared_ptr<ZPMessage>& message,
                                                          bool selectMessage) override;
    std::shared_ptr<ZPMessage> nextMessageFromMessage(const std::shared_ptr<ZPMessage>& message) override;
    std::shared_ptr<ZPMessage> nextMessageFromMessage(const std::shared_ptr<ZPMessage>& message,
                                                      bool selectMessage) override;
    std::optional<std::vector<std::shared_ptr<ZPMessage>>> previousNMessagesFromMessage(
        const std::shared_ptr<ZPMessage>& message, std::size_t n) override;
    std::optional<std::vector<std::shared_ptr<ZPMessage>>> nextNMessagesFromMessage(
        const std::shared_ptr<ZPMessage>& message, std::size_t n) override;
    bool isFirstMessage(const std::shared_ptr<ZPMessage>& message) override;
    bool isLastMessage(const std::shared_ptr<ZPMessage>& message) override;
    std::size_t totalNumberOfMessages() override;

    // ---- title, empty list, spinners --------------------------------------------
    void setTitleForNavigationBar() override;
    void didShowSideBar() { needsPageView_ = true; }
    bool needsPageView() const { return needsPageView_; }
    void updateEmptyListViewVisibility();
    const std::shared_ptr<ZPEmptyListView>& emptyListView() const { return emptyListView_; }
    bool isEmptyListViewShown() const;
    void showActivityIndicator();
    void hideActivityIndicator();
    void showFullScreenActivityIndicator() override;
    void hideFullScreenActivityIndicator() override;
    bool isActivityIndicatorShown() const { return activityShown_; }
    bool isFullScreenActivityIndicatorShown() const { return fullScreenShown_; }
    // The triage toast at the foot of the screen.
    const ui::ViewPtr& bottomStatusView() const override { return bottomStatusView_; }
    const std::shared_ptr<ui::Label>& bottomStatusLabel() const override { return bottomStatusLabel_; }
    ui::NavigationController* triageNavigationController() override { return navigationController(); }
    const ui::ViewPtr& messageFetchingView() const { return messageFetchingView_; }

    // ---- check mail, pull, paging -----------------------------------------------
    void checkMailWithNumberOfMessages(std::size_t count, std::function<void(bool)> callback);
    bool checkMailInProgress() const { return checkMailInProgress_; }
    ZPPullToRefreshView* pullToRefreshView() const { return pullToRefreshView_.get(); }
    void processPullForScrollView(ui::ScrollView& scrollView);
    void refreshWillStart();
    void refreshRestore(bool updated);
    void refreshDidFinish();
    bool checkSyncOfFolderMessagesWithCurrentFetchedResultsController();
    bool userHasScrolled() const { return userHasScrolled_; }
    bool autoFetchMessagesBehindTheScenes() const { return autoFetchMessagesBehindTheScenes_; }
    void setAutoFetchMessagesBehindTheScenes(bool fetch) { autoFetchMessagesBehindTheScenes_ = fetch; }
    ZPMessageListInfiniteScrollHandler& currentInfiniteScrollHandler();

    // ---- the rows on screen, asked again ----------------------------------------
    void refreshVisibleMessages();
    void cancelPendingRefreshMessageCalls();
    ZPVisibleRowsRefresh& visibleRowsRefresh() { return *visibleRefresh_; }

    // ---- search ----------------------------------------------------------------
    bool isInSearchTable() const;
    void dismissSearchView();
    ui::SearchDisplayController* searchDisplayController() const { return searchDisplay_.get(); }
    const std::shared_ptr<ui::SearchBar>& searchBar() const { return searchBar_; }
    void setSearchBarVisibilityForFolder(const std::shared_ptr<ZPFolder>& folder);
    void createFetchedResultsControllerForSearch();
    void recreateFetchedResultsControllerForSearch();
    void moveLocalSearchResults();
    bool shouldShowEmptySearchResultBody() const { return shouldShowEmptySearchResultBody_; }
    const std::shared_ptr<ZPFolder>& searchFolder();

    // ---- ui::TableViewDataSource / Delegate --------------------------------------
    int numberOfSectionsInTableView(ui::TableView& table) override;
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath path) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath path) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath path) override;

    // ---- ui::ScrollViewDelegate -------------------------------------------------
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    bool scrollViewShouldScrollToTop(ui::ScrollView& scrollView) override;

    // ---- store::FetchedResultsControllerDelegate --------------------------------
    void controllerWillChangeContent(store::FetchedResultsController& controller) override;
    void controllerDidChangeSection(store::FetchedResultsController& controller,
                                    const store::SectionInfo& section, std::size_t index,
                                    store::ChangeType type) override;
    void controllerDidChangeObject(store::FetchedResultsController& controller,
                                   const store::ObjectPtr& object, std::optional<store::IndexPath> indexPath,
                                   store::ChangeType type,
                                   std::optional<store::IndexPath> newIndexPath) override;
    void controllerDidChangeContent(store::FetchedResultsController& controller) override;

    // ---- MessageListCellEditSelectionDelegate -----------------------------------
    void didSelectCellForEditWithMessage(const std::shared_ptr<ZPMessage>& message) override;
    void didDeselectCellForEditWithMessage(const std::shared_ptr<ZPMessage>& message) override;

    // ---- ui::SearchBarDelegate / SearchDisplayDelegate ---------------------------
    bool searchBarShouldBeginEditing(ui::SearchBar& bar) override;
    bool searchBarShouldEndEditing(ui::SearchBar& bar) override;
    void searchBarTextDidChange(ui::SearchBar& bar, const std::string& text) override;
    void searchBarSearchButtonClicked(ui::SearchBar& bar) override;
    void willShowSearchResultsTableView(ui::SearchDisplayController& c, ui::TableView& table) override;
    void willUnloadSearchResultsTableView(ui::SearchDisplayController& c, ui::TableView& table) override;
    void searchDisplayControllerWillEndSearch(ui::SearchDisplayController& c) override;
    void searchDisplayControllerDidEndSearch(ui::SearchDisplayController& c) override;

  protected:
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation orientation) override;

  private:
    class TrackerState;
    bool isPad() const;
    bool isSearchTable(const ui::TableView& table) const;
    store::FetchedResultsController* fetchedResultsControllerForTableView(const ui::TableView& table) const;
    ui::TableView* tableViewForFetchedResultsController(const store::FetchedResultsController& controller);
    std::unique_ptr<store::FetchedResultsController> makeRowsController(const std::string& folderID);
    void safelyResetFetchedResultsController();
    std::set<std::shared_ptr<ZPMessage>>& currentCheckedSet();
    std::shared_ptr<ZPMessage> messageAt(const store::FetchedResultsController& controller,
                                         std::size_t row) const;
    std::vector<std::shared_ptr<ZPMessage>> rowsOf(const store::FetchedResultsController* controller) const;
    std::shared_ptr<ZPMessage> stepFromMessage(const std::shared_ptr<ZPMessage>& message, bool forward,
                                               bool selectMessage);
    std::optional<std::vector<std::shared_ptr<ZPMessage>>> runFromMessage(
        const std::shared_ptr<ZPMessage>& message, std::size_t n, bool forward);
    std::string folderIDForSelectedMessageAtIndexPath(const ui::TableView& table, ui::IndexPath path);
    void restoreCellTappedStateTemporarily();
    void resizeNavButtonsWithOrientation(ui::InterfaceOrientation orientation);
    void reselectSelectedMessage(bool animated, ui::TableViewScrollPosition position);
    void configureMessageListTableView(ui::TableView& table);
    void createPullToRefresh();
    void setPullInsets(double top, bool animated);
    void fetchPageIfNeeded();
    void loadNonLocalFolder();
    void searchFinished(bool success);
    void checkReachability(std::function<void(bool)> answer);
    void makeEditModeItems();
    void setEditModeTitle();
    bool everyRowChecked();
    std::size_t numberOfRowsInCurrentTable();
    void reloadVisibleRowsOfCurrentTable();
    bool isToolbarShown();

    ZPMessageListShell shell_;
    ZPMessageListViewSelectionDelegate* selectionDelegate_ = nullptr;
    ZPMessageListViewLoadingDelegate* loadingDelegate_ = nullptr;
    ZPMessageListTriageSelectionDelegate* triageSelectionDelegate_ = nullptr;

    std::shared_ptr<ZPFolder> currentFolder_;
    std::shared_ptr<ZPFolder> searchFolder_;
    std::unique_ptr<store::FetchedResultsController> folderRows_;
    std::unique_ptr<store::FetchedResultsController> searchRows_;
    std::shared_ptr<ZPMessage> selectedMessageForMessageList_;
    std::shared_ptr<ZPMessage> selectedMessageForSearch_;
    std::set<std::shared_ptr<ZPMessage>> selectedMessagesForMessageListEdit_;
    std::set<std::shared_ptr<ZPMessage>> selectedMessagesForSearchEdit_;
    std::vector<std::shared_ptr<ZPMessage>> removedCheckedMessages_;
    std::optional<ui::IndexPath> lastSelectionOutsideEditMode_;
    bool highlightSelectedMessageOnSave_ = true;
    bool autoFetchMessagesBehindTheScenes_ = true;
    bool checkMailInProgress_ = false;
    bool userHasScrolled_ = false;
    bool shouldShowEmptySearchResultBody_ = false;
    bool needsPageView_ = true;
    bool activityShown_ = false;
    bool fullScreenShown_ = false;
    // A batch of row changes is open on this table between will- and
    // did-change; a change the table refuses falls back to a reload.
    ui::TableView* updatingTable_ = nullptr;
    bool updateFailed_ = false;

    std::unique_ptr<ZPMessageListInfiniteScrollHandler> folderScrollHandler_;
    std::unique_ptr<ZPMessageListInfiniteScrollHandler> searchScrollHandler_;
    std::unique_ptr<ZPVisibleRowsRefresh> visibleRefresh_;
    std::shared_ptr<ZPPullToRefreshView> pullToRefreshView_;
    std::shared_ptr<ZPEmptyListView> emptyListView_;
    std::shared_ptr<app::ZPActivityIndicatorOverlay> activityOverlay_;
    std::shared_ptr<app::ZPActivityIndicatorOverlay> noNetworkOverlay_;
    std::shared_ptr<app::ZPFullScreenModalActivityOverlay> modalActivityIndicator_;
    ui::ViewPtr bottomStatusView_;
    std::shared_ptr<ui::Label> bottomStatusLabel_;
    // The bar's own items, given back when edit mode ends.
    ui::BarButtonItemPtr normalLeftItem_;
    ui::BarButtonItemPtr normalRightItem_;
    ui::BarButtonItemPtr selectAllItem_;
    ui::BarButtonItemPtr exitEditModeItem_;
    std::shared_ptr<ui::Label> editModeTitleLabel_;
    std::shared_ptr<ZPToolbarActions> toolbarActions_;
    std::unique_ptr<ZPMessageListToolbarButtons> messageListToolbarButtons_;
    std::unique_ptr<ZPSideSwipeController> sideSwipeController_;
    std::shared_ptr<ui::PanGestureRecognizer> panGestureRecognizer_;
    // The row whose panel is open.
    std::weak_ptr<ui::View> swipedCell_;
    ui::ViewPtr messageFetchingView_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    std::unique_ptr<ui::SearchDisplayController> searchDisplay_;
    std::shared_ptr<TrackerState> trackerState_;
    // Callbacks that outlive the list (engine replies, reachability) hold this.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pellam
