// The message list's triage: rows checked in edit mode with the edit-mode bar
// and, on phones, the triage toolbar at the foot; the toolbar's buttons and
// the handler's questions; and a row swiped aside to uncover its own
// buttons.
#include <algorithm>
#include <cmath>

#include "Common/ZPStopWatch.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MessageList/ZPMessageListViewController.h"
#include "Toolbars/ZPTriagingManager.h"
#include "app/Common/ZPGraphicManip.h"
#include "app/Common/ZPNavigationBarDecorator.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"

namespace pellam {

// ---------------------------------------------------------------- the checked rows

std::vector<std::shared_ptr<ZPMessage>> ZPMessageListViewController::selectedMessages() const {
    // The search table and the message list each keep their own checked rows, so checks made in
    // one do not show up in the other.
    const auto& checked =
        isInSearchTable() ? selectedMessagesForSearchEdit_ : selectedMessagesForMessageListEdit_;
    // In the order of the rows, so that the first is the one on top; each is
    // looked up rather than every row read, which a large folder would make
    // slow. Checked messages the rows no longer hold go last.
    auto* controller = currentFetchedResultsController();
    std::vector<std::pair<std::size_t, std::shared_ptr<ZPMessage>>> placed;
    placed.reserve(checked.size());
    for (const auto& message : checked) {
        const auto path = controller ? controller->indexPathForObject(message) : std::nullopt;
        // SIZE_MAX sorts after any real row. Checked messages at rows 5 and 2, plus one the
        // controller no longer finds, get the keys 5, 2 and SIZE_MAX and come out as row 2, row 5,
        // then the missing one.
        placed.emplace_back(path ? path->item : SIZE_MAX, message);
    }
    // Messages without a row all share one key; the stable sort keeps them in the order in which
    // the checked set was walked.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::shared_ptr<ZPMessage>> out;
    out.reserve(placed.size());
    for (auto& entry : placed) out.push_back(std::move(entry.second));
    return out;
}

std::size_t ZPMessageListViewController::numberOfRowsInCurrentTable() {
    auto& table = currentTableView();
    // Only section 0 is counted, and the section count is asked first so that a table without
    // sections answers 0 instead of being asked for a section it does not have.
    return table.numberOfSections() > 0 ? static_cast<std::size_t>(table.numberOfRowsInSection(0)) : 0;
}

// Compares counts, not contents: 3 checked of 3 rows is true, 2 of 3 is false. An empty table
// answers false, so the select-all button and the title do not claim that everything is checked
// when there is nothing to check.
bool ZPMessageListViewController::everyRowChecked() {
    const std::size_t rows = numberOfRowsInCurrentTable();
    return rows > 0 && currentCheckedSet().size() == rows;
}

void ZPMessageListViewController::didSelectCellForEditWithMessage(const std::shared_ptr<ZPMessage>& message) {
    PELLAM_UI_CHECK_MAIN("checking a row");
    app::ZPTracker::sharedInstance().logMessageListAction("messageSelected");
    auto& checked = currentCheckedSet();
    // The insert comes before everything else here, because everyRowChecked(), the toolbar's items
    // and the title all read this set.
    checked.insert(message);
    messageListToolbarButtons_->selectAllButton()->setSelected(everyRowChecked());
    // On a phone a check brings up the toolbar if it is still hidden. It has to be shown before
    // restoreToolbar(), whose refresh of the items does nothing while the toolbar is hidden.
    if (!isPad() && isCurrentlyEditing() && navigationController() &&
        navigationController()->isToolbarHidden()) {
        navigationController()->setToolbarHidden(false, false);
        restoreToolbar();
    }
    determineToolbarButtonImages();
    if (triageSelectionDelegate_) triageSelectionDelegate_->didSelectCellForTriagingWithMessage(message);
    auto& table = currentTableView();
    // The table's own selection is remembered when the first row is checked, and must be read
    // before the next line drops it. Later checks leave the remembered row alone.
    if (checked.size() == 1) lastSelectionOutsideEditMode_ = table.indexPathForSelectedRow();
    if (auto selected = table.indexPathForSelectedRow()) table.deselectRowAtIndexPath(*selected, false);
    setTitleForNavigationBar();
}

void ZPMessageListViewController::didDeselectCellForEditWithMessage(
    const std::shared_ptr<ZPMessage>& message) {
    PELLAM_UI_CHECK_MAIN("unchecking a row");
    currentCheckedSet().erase(message);
    // With one row unchecked the "all" state cannot hold, so the button is switched off without
    // counting the rows.
    auto& selectAll = *messageListToolbarButtons_->selectAllButton();
    if (selectAll.isSelected()) selectAll.setSelected(false);
    // Asked after the erase, so that unchecking a row which ends edit mode also takes the toolbar
    // away, or on a pad the edit-mode bar items.
    if (!isCurrentlyEditing()) hideTriageToolbarWithAnimation(true);
    if (triageSelectionDelegate_) triageSelectionDelegate_->didDeSelectCellForTriagingWithMessage(message);
    setTitleForNavigationBar();
    determineToolbarButtonImages();
}

// Works as a toggle. With 3 of 10 rows checked the counts differ, so all 10 become checked; with
// 10 of 10 they match and the set stays empty. An empty table with nothing checked also matches
// and takes the deselecting branch.
void ZPMessageListViewController::selectAllMessages() {
    PELLAM_UI_CHECK_MAIN("select all");
    auto& checked = currentCheckedSet();
    // The count must be taken before the clear, since it alone decides below between checking and
    // unchecking.
    const std::size_t before = checked.size();
    checked.clear();
    const std::size_t rows = numberOfRowsInCurrentTable();
    if (before != rows) {
        app::ZPTracker::sharedInstance().logMessageListAction("bulkSelect");
        ZPStopWatch stopWatch("Select all " + std::to_string(rows) + " messages");
        auto messages = rowsOf(currentFetchedResultsController());
        // The set was emptied above, so it now holds just the messages the controller has at this
        // moment; checked messages that had lost their row are dropped.
        checked.insert(messages.begin(), messages.end());
        if (triageSelectionDelegate_)
            triageSelectionDelegate_->didSelectAllCellsForTriagingWithMessages(messages);
        stopWatch.tick();
    } else {
        ZPStopWatch stopWatch("Deselect all messages");
        if (triageSelectionDelegate_) triageSelectionDelegate_->didDeSelectAllCellsForTriaging();
        if (navigationController()) navigationController()->setToolbarHidden(true, false);
        stopWatch.tick();
    }
    determineToolbarButtonImages();
    // A reload redraws the check marks on the rows. On a pad the selection is set after it, so
    // that it lands on the rebuilt rows.
    currentTableView().reloadData();
    setTitleForNavigationBar();
    if (isPad()) selectCellForSelectedMessageAndScrollToMessage(true);
}

// Leaves edit mode for the current table: the bar's cancel item calls it, and so does a saved
// operation that removes messages. The set is emptied first, so that the rows reloaded below and
// the title see no checks. On a pad the delegate is told; on a phone the toolbar is hidden at
// once, without the slide.
void ZPMessageListViewController::clearSelectedMessages() {
    PELLAM_UI_CHECK_MAIN("leaving edit mode");
    auto& checked = currentCheckedSet();
    // With nothing checked there is nothing to undo, so the table is spared a reload and the
    // selected row a scroll.
    if (checked.empty()) return;
    checked.clear();
    messageListToolbarButtons_->selectAllButton()->setSelected(false);
    if (isPad()) {
        if (triageSelectionDelegate_) triageSelectionDelegate_->didDeSelectAllCellsForTriaging();
    } else if (navigationController()) {
        navigationController()->setToolbarHidden(true, false);
    }
    currentTableView().reloadData();
    selectCellForSelectedMessageAndScrollToMessage(true);
    setTitleForNavigationBar();
}

void ZPMessageListViewController::reloadVisibleRowsOfCurrentTable() {
    auto& table = currentTableView();
    // Pending layout is done first, so that the visible paths asked for next belong to the rows as
    // they now stand.
    table.layoutIfNeeded();
    const auto visible = table.indexPathsForVisibleRows();
    if (visible.empty()) return;
    // The reload answers with an error when it fails. The whole table is then reloaded, so the
    // check marks still come out right, at the price of the row animation.
    if (auto failed = table.reloadRowsAtIndexPaths(visible, ui::TableViewRowAnimation::Automatic)) {
        LOG_WARN("The visible rows could not be reloaded: {}", failed->description);
        table.reloadData();
    }
}

// Checks rows on behalf of a caller: only the set, the visible rows and the title change. Unlike a
// tap on a row, it does not tell the delegate or bring up the toolbar.
void ZPMessageListViewController::addMessagesToSelectedListOfEditMessages(
    const std::vector<std::shared_ptr<ZPMessage>>& messages) {
    PELLAM_UI_CHECK_MAIN("checking rows");
    currentCheckedSet().insert(messages.begin(), messages.end());
    reloadVisibleRowsOfCurrentTable();
    setTitleForNavigationBar();
}

void ZPMessageListViewController::removeMessagesFromSelectedListOfEditMessages(
    const std::vector<std::shared_ptr<ZPMessage>>& messages) {
    PELLAM_UI_CHECK_MAIN("unchecking rows");
    auto& checked = currentCheckedSet();
    for (const auto& message : messages) checked.erase(message);
    auto& selectAll = *messageListToolbarButtons_->selectAllButton();
    if (selectAll.isSelected()) selectAll.setSelected(false);
    // The toolbar slides away only once the last check is gone; while some remain it stays. The
    // set is tested after the loop, so a whole batch is judged once.
    if (checked.empty()) hideTriageToolbarWithAnimation(true);
    reloadVisibleRowsOfCurrentTable();
    setTitleForNavigationBar();
}

void ZPMessageListViewController::removeMessageIfPresentInTriageList(
    const std::shared_ptr<ZPMessage>& message) {
    PELLAM_UI_CHECK_MAIN("a shown message leaves the checked rows");
    auto* cell = selectedCell();
    // Goes by the selected cell, not by the set: without such a cell, or with one that shows no
    // check, the set is left untouched.
    if (!cell || !cell->checkedState()) return;
    currentCheckedSet().erase(message);
    // Binding again with false redraws this one cell unchecked, so no table reload is needed.
    cell->bindMessage(message, false, this);
}

// ---------------------------------------------------------------- the edit-mode bar

void ZPMessageListViewController::makeEditModeItems() {
    // This item also serves as a marker: setEditModeTitle() and
    // restoreOriginalNavigationBarButtonItems() compare the bar's left item with it to tell
    // whether the edit-mode bar is up. Both items must therefore be made before either of those
    // runs.
    selectAllItem_ = app::ZPGraphicManip::navBarButtonItemWithIcon(
        ui::Image::imageNamed("generic-icn-navbar-selectall-active"),
        {this, "selectAllMessages", [this] { selectAllMessages(); }});
    app::ZPNavigationBarDecorator::sharedInstance().addLeftEdge(selectAllItem_);
    exitEditModeItem_ = app::ZPGraphicManip::navBarButtonItemWithIcon(
        ui::Image::imageNamed("icn-cancel-right"),
        {this, "clearSelectedMessages", [this] { clearSelectedMessages(); }});
    app::ZPNavigationBarDecorator::sharedInstance().addRightEdge(exitEditModeItem_);
    // The label starts without a size; setEditModeTitle() gives it the navigation bar's frame each
    // time it is shown.
    editModeTitleLabel_ = std::make_shared<ui::Label>(ui::Rect{});
    editModeTitleLabel_->setBackgroundColor(ui::Color::clear());
    editModeTitleLabel_->setTextAlignment(ui::TextAlignment::Left);
    // Drawn like the bar's own title, dark with a white shadow below, since
    // it stands where that title does, on the bar's light image.
    editModeTitleLabel_->setTextColor(ui::Color::rgba8(34, 34, 34));
    editModeTitleLabel_->setShadowColor(ui::Color::white());
    editModeTitleLabel_->setShadowOffset({0, 1});
    editModeTitleLabel_->setFont(ui::Font::boldSystemFontOfSize(17));
    editModeTitleLabel_->setAutoresizingMask(ui::FlexibleWidth);
}

void ZPMessageListViewController::setEditModeTitle() {
    auto& item = navigationItem();
    // The bar's own items are whatever it shows when edit mode starts: the
    // drawer's button arrives after the list has loaded.
    if (item.leftBarButtonItem() != selectAllItem_) {
        // Saved only when the edit-mode bar is not up yet. The title is set again as checks
        // change, and a second save would store the edit-mode items as the normal ones and leave
        // no way back.
        normalLeftItem_ = item.leftBarButtonItem();
        normalRightItem_ = item.rightBarButtonItem();
    }
    // The label names what a tap would do next: with every row checked it offers to deselect all,
    // otherwise to select all.
    editModeTitleLabel_->setText(localized(everyRowChecked() ? "kDeselectAllLabel" : "kSelectAllLabel"));
    if (navigationController())
        editModeTitleLabel_->setFrame(navigationController()->navigationBar().frame());
    item.setTitleView(editModeTitleLabel_);
    item.setLeftBarButtonItem(selectAllItem_);
    item.setRightBarButtonItem(exitEditModeItem_);
}

void ZPMessageListViewController::restoreOriginalNavigationBarButtonItems() {
    auto& item = navigationItem();
    // Without this test, a call outside edit mode would replace the bar's present items with ones
    // saved earlier, or with none if nothing had been saved.
    if (item.leftBarButtonItem() != selectAllItem_) return;
    item.setTitleView(nullptr);
    item.setLeftBarButtonItem(normalLeftItem_);
    item.setRightBarButtonItem(normalRightItem_);
}

// ---------------------------------------------------------------- the phone's triage toolbar

bool ZPMessageListViewController::isToolbarShown() {
    // A list outside a navigation controller has no toolbar and counts as not shown, which lets
    // determineToolbarButtonImages() return early.
    return navigationController() && !navigationController()->isToolbarHidden();
}

void ZPMessageListViewController::setupMessageListToolbar() {
    if (auto* navigation = navigationController()) {
        navigation->setToolbarHidden(true, false);
        // An image of no size: no shadow line above the toolbar.
        const auto none = std::make_shared<const ui::Image>();
        for (auto position :
             {ui::ToolbarPosition::Any, ui::ToolbarPosition::Bottom, ui::ToolbarPosition::Top})
            navigation->toolbar().setShadowImage(none, position);
    }
    // These are the folder's items; once rows are checked and the toolbar is up,
    // determineToolbarButtonImages() replaces them with items that suit the checked messages.
    setToolbarItems(messageListToolbarButtons_->toolbarItemsForFolder(currentFolderID()), true);
}

// Brings the buttons back to full opacity, leaving the toolbar's other subviews alone, and then
// picks the items anew.
void ZPMessageListViewController::restoreToolbar() {
    if (auto* navigation = navigationController())
        for (const auto& subview : navigation->toolbar().subviews())
            if (dynamic_cast<ui::Button*>(subview.get())) subview->setAlpha(1);
    determineToolbarButtonImages();
}

// Building the items looks up and sorts every checked message, so it is skipped while nobody can
// see the result. A caller that shows the toolbar must do so before calling this.
void ZPMessageListViewController::determineToolbarButtonImages() {
    if (!isToolbarShown()) return;
    setToolbarItems(messageListToolbarButtons_->toolbarItemsForSelectedMessages(selectedMessages()), false);
}

// On a pad there is no toolbar to hide, so the edit-mode bar gives way to the normal items
// instead. On a phone the toolbar goes at once, or slides out below while the table grows into its
// place.
void ZPMessageListViewController::hideTriageToolbarWithAnimation(bool animated) {
    if (isPad()) {
        restoreOriginalNavigationBarButtonItems();
        return;
    }
    auto* navigation = navigationController();
    if (!navigation) return;
    if (!animated) {
        navigation->setToolbarHidden(true, false);
        return;
    }
    auto toolbar = std::static_pointer_cast<ui::Toolbar>(navigation->toolbar().shared_from_this());
    auto table = view();
    // Both frames are kept as they were before the slide: the animation computes its end from them
    // and the completion puts them back.
    const ui::Rect toolbarFrame = toolbar->frame();
    const ui::Rect tableFrame = table->frame();
    std::weak_ptr<bool> alive = alive_;
    // With a toolbar at y 436 and 44 high, and a table 392 high, the slide ends with the toolbar
    // at y 480 and the table 436 high. The blocks hold both views by shared pointer, so the views
    // outlast the animation.
    ui::View::animateWithDuration(
        kZPTriageToolbarHideDuration, 0, ui::AnimationOptionCurveLinear,
        [toolbar, table, toolbarFrame, tableFrame] {
            toolbar->setFrame({{toolbarFrame.origin.x, toolbarFrame.origin.y + toolbarFrame.size.height},
                               toolbarFrame.size});
            table->setFrame({tableFrame.origin,
                             {tableFrame.size.width, tableFrame.size.height + toolbarFrame.size.height}});
        },
        [this, alive, toolbar, table, toolbarFrame, tableFrame](bool) {
            // The controller may be destroyed during the slide, so the weak token is tested before
            // any member is touched.
            if (!alive.lock()) return;
            // Checked again meanwhile: the toolbar stays.
            if (auto* nav = navigationController(); nav && !isCurrentlyEditing())
                nav->setToolbarHidden(true, false);
            // The slide is only for show and setToolbarHidden does the real hiding. The old frame
            // is put back either way, so that the toolbar is in its place if it stays, and when it
            // is next shown.
            toolbar->setFrame(toolbarFrame);
            table->setFrame(tableFrame);
        });
}

// ---------------------------------------------------------------- the toolbar's buttons

void ZPMessageListViewController::moveToFolder() {
    app::ZPTracker::sharedInstance().logMessageListEventWithAction("MessageListMove", "Move");
    toolbarActions_->toolbarActionMoveToFolderButtonClicked();
}

void ZPMessageListViewController::trashMessage() {
    app::ZPTracker::sharedInstance().logMessageListEventWithAction("MessageListDelete", "Delete");
    toolbarActions_->toolbarActionTrashButtonClicked();
}

void ZPMessageListViewController::spamMessage() {
    app::ZPTracker::sharedInstance().logMessageListEventWithAction("MessageListSpam", "Spam");
    toolbarActions_->toolbarActionSpamButtonClicked();
}

void ZPMessageListViewController::unspamMessage() {
    app::ZPTracker::sharedInstance().logMessageListEventWithAction("MessageListUnspam", "Unspam");
    toolbarActions_->toolbarActionUnspamButtonClicked();
}

// One button serves both directions, read and unread, and the same event is logged for either.
void ZPMessageListViewController::markMessageUnread() {
    app::ZPTracker::sharedInstance().logMessageListEventWithAction("MessageListMarkRead", "MarkRead");
    toolbarActions_->markMessageUnreadOrRead();
}

void ZPMessageListViewController::starMessage() {
    app::ZPTracker::sharedInstance().logMessageListEventWithAction("MessageListMarkStar", "MarkStar");
    toolbarActions_->changeSelectedMessagesFlagState();
}

void ZPMessageListViewController::compose() {
    auto& tracker = app::ZPTracker::sharedInstance();
    tracker.logMessageListAction("compose");
    tracker.setCurrentComposeSpaceId(app::kZPSpaceIDCompose);
    toolbarActions_->compose();
}

// ---------------------------------------------------------------- the handler's questions

void ZPMessageListViewController::willFinishTriagingOperation(ZPTriageOperation operation,
                                                              const ZPTriageMessages&) {
    // An open row is closed at once, without animation, when the operation takes rows away.
    // Whether it does can depend on the folder, hence the starred-folder question; other
    // operations leave the row open.
    if (ZPTriageOperationTakesRowsAway(operation, currentFolderIsStarredFolder()))
        restoreFromSwipedStateAnimated(false);
}

void ZPMessageListViewController::didFinishTriagingOperation(ZPTriageOperation operation,
                                                             const ZPTriageMessages&, bool saved) {
    // A change the store refused left the checked messages where they were:
    // they stay checked, and the toolbar with them, for another try.
    if (saved && ZPTriageOperationRemovesMessages(operation)) clearSelectedMessages();
}

// The answer is worked out from the folder's id on each call, so it follows a change of folder.
ZPTriagingInFolder ZPMessageListViewController::triagingInFolder() {
    return ZPTriagingManager::triagingInFolderWithFolderID(currentFolderID());
}

// The reverse of the test in willFinishTriagingOperation(): the toolbar stays for the operations
// that leave the rows in place.
bool ZPMessageListViewController::shouldShowToolbarAfterMessageTriageOperation(ZPTriageOperation operation) {
    return !ZPTriageOperationTakesRowsAway(operation, currentFolderIsStarredFolder());
}

// ---------------------------------------------------------------- the row side swipe

ZPMessageListCell* ZPMessageListViewController::swipedCell() const {
    // The cell is held weakly, so this is null once the table has let go of it, and also when it
    // is not a message cell.
    return dynamic_cast<ZPMessageListCell*>(swipedCell_.lock().get());
}

// Acts only on a row that is fully open; one still being dragged or already closing is left to
// finish by itself.
void ZPMessageListViewController::restoreFromSwipedStateAnimated(bool animated) {
    if (sideSwipeController_->swipeManager().sideSwipeState() == ZPSideSwipeState::Open)
        sideSwipeController_->removeSideSwipeViewAnimated(animated);
}

bool ZPMessageListViewController::isMessageInSwipedState(
    const std::vector<std::shared_ptr<ZPMessage>>& messages) const {
    return std::any_of(messages.begin(), messages.end(), [this](const auto& message) {
        return sideSwipeController_->isMessageSwiped(message);
    });
}

void ZPMessageListViewController::setNavigationInteractionEnabled(bool enabled) {
    PELLAM_UI_CHECK_MAIN("the list's navigation");
    if (auto* navigation = navigationController()) navigation->view()->setUserInteractionEnabled(enabled);
}

// Only passes the word on to the delegate; the list's own checked set is not changed here.
void ZPMessageListViewController::didDeSelectAllCellsForTriaging() {
    PELLAM_UI_CHECK_MAIN("the list's checked rows");
    if (triageSelectionDelegate_) triageSelectionDelegate_->didDeSelectAllCellsForTriaging();
}

// Lets the list's own pan begin only for a sideways drag, and refuses any other recognizer that
// asks.
bool ZPMessageListViewController::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) {
    if (&recognizer != panGestureRecognizer_.get()) return false;
    auto& table = currentTableView();
    if (sideSwipeController_->swipeManager().sideSwipeState() == ZPSideSwipeState::Open) {
        if (auto cell = swipedCell_.lock()) {
            // The point is taken in the cell's own coordinates, which pointInside() needs. A touch
            // elsewhere falls through to the direction test, and moveCell() then closes the open
            // row before it takes a new one.
            const ui::Point point = recognizer.locationInView(cell.get());
            if (cell->pointInside(point, nullptr)) {
                // A touch on the open row closes it and starts nothing else.
                restoreFromSwipedStateAnimated(false);
                return false;
            }
        }
    }
    const ui::Point translation = panGestureRecognizer_->translationInView(&table);
    // Signs do not matter: a move of (-12, 5) begins a swipe, while (5, 12) does not. An exact
    // diagonal such as (8, 8) does not begin one either.
    return std::fabs(translation.x) > std::fabs(translation.y);
}

void ZPMessageListViewController::moveCell(ui::PanGestureRecognizer& recognizer) {
    auto& manager = sideSwipeController_->swipeManager();
    // A drag that arrives while a row is still closing is dropped by disabling the recognizer.
    // swipeViewDidDisappear() enables it again when the closing is over.
    if (manager.sideSwipeState() == ZPSideSwipeState::Closing) {
        recognizer.setEnabled(false);
        return;
    }
    // Closed before the tracking state is read below, so that the code further down sees the state
    // the removal left behind, not Open.
    if (manager.sideSwipeState() == ZPSideSwipeState::Open)
        sideSwipeController_->removeSideSwipeViewAnimated(false);
    auto& table = currentTableView();
    // The row under the finger's height: the finger may leave the table
    // sideways while it drags a row off.
    const ui::Point touch = recognizer.locationInView(&table);
    // Only the finger's height counts: in a table 320 wide, a finger at x -15 is looked up at x
    // 160, which still hits the row.
    auto path = table.indexPathForRowAtPoint({table.bounds().size.width / 2, touch.y});
    ZPMessageListCell* cell =
        path ? dynamic_cast<ZPMessageListCell*>(table.cellForRowAtIndexPath(*path)) : nullptr;
    const bool tracking = manager.sideSwipeState() == ZPSideSwipeState::Tracking;
    // A finger that wanders onto another row keeps moving the row it took.
    if (auto* tracked = sideSwipeController_->sideSwipeCell(); tracked && tracked != cell && tracking) {
        cell = tracked;
        // The path is replaced along with the cell, since swipe() is given both and they must
        // describe the same row.
        path = table.indexPathForCell(*tracked);
    }
    // A drag over empty space below the last row finds no row, and a tracked cell that has left
    // the table has no path; in both cases nothing moves.
    if (!cell || !path) return;
    // The cell and its message are recorded only when a drag starts. Later moves of the same drag
    // keep them, even if the rows shift underneath.
    if (!tracking) {
        swipedCell_ = cell->shared_from_this();
        auto* controller = currentFetchedResultsController();
        sideSwipeController_->setMessageSwiped(
            controller ? messageAt(*controller, static_cast<std::size_t>(path->row)) : nullptr);
    }
    sideSwipeController_->swipe(recognizer, *cell, *path, table, recognizer.translationInView(&table),
                                recognizer.velocityInView(&table));
}

void ZPMessageListViewController::swipeDidAppearForCell(ZPMessageListCell& cell) {
    swipedCell_ = cell.shared_from_this();
}

// Undoes what moveCell() does to a drag during closing; without it the recognizer would stay
// disabled and no further row could be swiped.
void ZPMessageListViewController::swipeViewDidDisappear() {
    panGestureRecognizer_->setEnabled(true);
    swipedCell_.reset();
}

void ZPMessageListViewController::removeMessageFromListVCTriageList(const std::shared_ptr<ZPMessage>& message,
                                                                    ZPMessageListCell&) {
    // Without a message there is nothing to uncheck or report, yet the title and the rows are
    // still refreshed.
    if (message) {
        currentCheckedSet().erase(message);
        if (triageSelectionDelegate_)
            triageSelectionDelegate_->didDeSelectCellForTriagingWithMessage(message);
    }
    setTitleForNavigationBar();
    tableView().reloadData();
    // Selected after the reload, so that the selection is applied to the new rows.
    if (auto selected = selectedMessage()) selectCellForMessage(selected);
}

bool ZPMessageListViewController::scrollViewShouldScrollToTop(ui::ScrollView&) {
    restoreFromSwipedState();
    // Closing the open row does not use up the tap: the list still scrolls to the top.
    return true;
}

void ZPMessageListViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation orientation) {
    TableViewController::didRotateFromInterfaceOrientation(orientation);
    restoreFromSwipedState();
}

}  // namespace pellam
