/*
 * Runs the panel behind a swiped row and turns its buttons into triage of that one message. Pans
 * go to the swipe manager, which answers through the SwipeController methods; button taps go to
 * the toolbar actions, which ask here for the message and its folder and report back through the
 * ToolbarUtilityDelegate methods. swipedMessage_ joins the two halves: the buttons are built from
 * it, the actions work on it, and closing the panel clears it. A toolbar has to be built, through
 * setMessageSwiped or updateButtonStateForFolderWithID, before addSwipeViewTo runs, because that
 * method lays the toolbar out.
 */
#include "MessageList/SideSwipeController/ZPSideSwipeController.h"

#include <utility>

#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MessageList/ZPMessageListCell.h"
#include "MessageList/ZPMessageListSearchResultCell.h"
#include "MessageList/ZPMessageListViewController.h"
#include "Toolbars/ZPTriagingManager.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/ui/Color.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"

namespace pellam {

namespace {

constexpr const char* kSwipeBackgroundImage = "swipe-bg";
constexpr const char* kSearchSwipeBackgroundImage = "swipe-bg-search";

using ui::isPad;

ui::Color patternOf(const char* imageName) {
    return ui::Color::colorWithPatternImage(ui::Image::imageNamed(imageName));
}

// Gives an empty string at each missing link: no message, a message with no folder, or a folder
// with no ID.
std::string folderIDOf(const std::shared_ptr<ZPMessage>& message) {
    if (!message) return {};
    auto folder = message->folder();
    return folder ? folder->fid().value_or("") : std::string();
}

}  // namespace

// The three helpers receive this object while it is still being built, so they may keep it but not
// call it yet. No toolbar is made here: swipeToolbar_ stays null until the first rebuildToolbar.
ZPSideSwipeController::ZPSideSwipeController(SideSwipeDelegate* delegate)
    : sideSwipeDelegate_(delegate), sideSwipeView_(std::make_shared<ui::View>()) {
    swipeManager_ = std::make_unique<ZPSwipeManager>(*this, 0.0F);
    sideSwipeView_->setBackgroundColor(patternOf(kSwipeBackgroundImage));
    sideSwipeToolbarUtility_ = std::make_unique<ZPSideSwipeToolbarUtility>(*this);
    toolbarActions_ = std::make_shared<ZPToolbarActions>(this);
}

// The toolbar actions are held by a shared pointer and may outlive the controller, so their
// pointer back to it is cleared before anything else.
ZPSideSwipeController::~ZPSideSwipeController() {
    // An operation still under way finishes without telling anyone.
    toolbarActions_->setToolbarUtilityDelegate(nullptr);
    // With a row open the panel is a subview of the table, which would go on showing it after the
    // controller is gone.
    sideSwipeView_->removeFromSuperview();
}

// ---- the toolbar -----------------------------------------------------------------------

void ZPSideSwipeController::updateButtonStateForFolderWithID(const std::string& folderID) {
    // Leaves swipedMessage_ alone: only the look follows the given folder, while a tap still acts
    // on the message set last.
    rebuildToolbar(folderID, nullptr);
}

// The message is stored first because updateButtonState reads both the folder and the button
// states from it.
void ZPSideSwipeController::setMessageSwiped(const std::shared_ptr<ZPMessage>& message) {
    swipedMessage_ = message;
    updateButtonState();
}

// Compares objects, not message IDs, and null never matches, even while nothing is swiped.
bool ZPSideSwipeController::isMessageSwiped(const std::shared_ptr<ZPMessage>& message) const {
    return message && message == swipedMessage_;
}

void ZPSideSwipeController::updateButtonState() {
    rebuildToolbar(folderIDOf(swipedMessage_), swipedMessage_);
}

// The old toolbar goes first: the utility puts the same button objects into each new toolbar, and
// a bar left behind would lie under the new one.
void ZPSideSwipeController::rebuildToolbar(const std::string& folderID,
                                           const std::shared_ptr<ZPMessage>& message) {
    if (swipeToolbar_) swipeToolbar_->removeFromSuperview();
    swipeToolbar_ = sideSwipeToolbarUtility_->sideSwipeButtonsForFolder(folderID, message);
    sideSwipeView_->addSubview(swipeToolbar_);
    sideSwipeView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
}

// Width comes before centre, since setting the frame also writes back the old origin. In a row of
// 320 by 80, a bar 38 high becomes 320 wide with its centre at (160, 40), so its top is at 21
// whatever height it was first placed at.
void ZPSideSwipeController::repositionSwipeToolbarForCell(ui::TableViewCell& cell) {
    const ui::Rect row = cell.bounds();
    // The bar spans the row, so its flexible spaces spread the buttons over
    // the row whatever width it was made with.
    ui::Rect frame = swipeToolbar_->frame();
    frame.size.width = row.size.width;
    swipeToolbar_->setFrame(frame);
    swipeToolbar_->setCenter({row.size.width / 2, row.size.height / 2});
}

// ---- the swipe ---------------------------------------------------------------------------

void ZPSideSwipeController::swipe(ui::GestureRecognizer& recognizer, ZPMessageListCell& cell,
                                  ui::IndexPath indexPath, ui::TableView& table, ui::Point translation,
                                  ui::Point velocity) {
    // The threshold is a share of the width: at 0.3, a row 320 wide has to be moved past 96 to
    // open.
    swipeManager_->swipe(recognizer, cell, indexPath, table, translation, velocity, kTranslationThreshold);
}

// Acts on the end of the gesture alone; a cancelled or failed one leaves the panel as it is.
void ZPSideSwipeController::swipe(ui::GestureRecognizer& recognizer, ui::TableView&, ui::IndexPath) {
    if (recognizer.state() == ui::GestureState::Ended) removeSideSwipeView();
}

void ZPSideSwipeController::removeSideSwipeViewAnimated(bool animated) {
    swipeManager_->removeSwipeViewAnimated(animated);
}

void ZPSideSwipeController::addSwipeViewTo(ui::TableViewCell& cell, ui::IndexPath indexPath,
                                           ui::TableView& table, ui::Point translation, ui::Point) {
    // One panel serves both kinds of row, so the background is chosen again at each opening;
    // otherwise a search row could show the pattern of an ordinary one.
    const bool searchRow = dynamic_cast<ZPMessageListSearchResultCell*>(&cell) != nullptr;
    sideSwipeView_->setBackgroundColor(
        patternOf(searchRow ? kSearchSwipeBackgroundImage : kSwipeBackgroundImage));
    repositionSwipeToolbarForCell(cell);

    // Placed under the cell, the panel is uncovered only as far as the row moves aside.
    table.insertSubviewBelowSubview(sideSwipeView_, &cell);
    // The shared pointer keeps the cell alive while its row is open. A cell of another type gives
    // null, and swipeCell then returns null too.
    sideSwipeCell_ = std::dynamic_pointer_cast<ZPMessageListCell>(cell.shared_from_this());
    sideSwipeCellIndexPath_ = indexPath;

    // The panel stays at x 0 and only the row shifts. For a row at y 160 and a translation of 50
    // across, the panel sits at (0, 160) and the row at (50, 160); vertical movement is ignored.
    const ui::Rect row = cell.frame();
    sideSwipeView_->setFrame({{0, row.origin.y}, row.size});
    cell.setFrame({{translation.x, row.origin.y}, row.size});
}

void ZPSideSwipeController::swipeDidAppearForCell(ui::TableViewCell& cell) {
    logMessageListAction("messageSwipe");
    if (!sideSwipeDelegate_) return;
    if (auto* row = dynamic_cast<ZPMessageListCell*>(&cell)) sideSwipeDelegate_->swipeDidAppearForCell(*row);
}

// Cell and message are dropped before the delegate is told, so a delegate that asks
// isMessageSwiped or sideSwipeCell already sees a closed panel.
void ZPSideSwipeController::swipeViewWillDisappear() {
    sideSwipeCell_.reset();
    swipedMessage_.reset();
    sideSwipeView_->removeFromSuperview();
    if (sideSwipeDelegate_) sideSwipeDelegate_->swipeViewDidDisappear();
}

ui::TableViewCell* ZPSideSwipeController::swipeCell() {
    return sideSwipeCell_.get();
}

// ---- the panel's buttons -----------------------------------------------------------------

void ZPSideSwipeController::moveToFolder() {
    // Here and in the other button methods the event is logged before the action starts, so it
    // counts taps, including those whose operation is later cancelled or refused.
    logMessageListEventWithAction("SwipeMove", "Move");
    toolbarActions_->toolbarActionMoveToFolderButtonClicked();
}

void ZPSideSwipeController::trashMessage() {
    logMessageListEventWithAction("SwipeDelete", "Delete");
    toolbarActions_->toolbarActionTrashButtonClicked();
}

void ZPSideSwipeController::spamMessage() {
    logMessageListEventWithAction("SwipeSpam", "Spam");
    toolbarActions_->toolbarActionSpamButtonClicked();
}

void ZPSideSwipeController::unspamMessage() {
    logMessageListEventWithAction("SwipeUnspam", "Unspam");
    toolbarActions_->toolbarActionUnspamButtonClicked();
}

// Both the mark-read and the mark-unread button end here, so the event is the same in either
// direction; starMessage serves star and unstar in the same way.
void ZPSideSwipeController::markMessageUnread() {
    logMessageListEventWithAction("SwipeMarkRead", "MarkRead");
    toolbarActions_->markMessageUnreadOrRead();
}

void ZPSideSwipeController::starMessage() {
    logMessageListEventWithAction("SwipeMarkStar", "MarkStar");
    toolbarActions_->changeSelectedMessagesFlagState();
}

void ZPSideSwipeController::logMessageListAction(const std::string& event) {
    app::ZPTracker::sharedInstance().logMessageListAction(event);
}

void ZPSideSwipeController::logMessageListEventWithAction(const std::string& event,
                                                          const std::string& action) {
    app::ZPTracker::sharedInstance().logMessageListEventWithAction(event, action);
}

// ---- ToolbarUtilityDelegate --------------------------------------------------------------

ZPTriageMessages ZPSideSwipeController::messagesToTriage() {
    // Empty once the panel has closed, because closing drops the message.
    if (!swipedMessage_) return {};
    return {swipedMessage_};
}

ZPTriagingInFolder ZPSideSwipeController::triagingInFolder() {
    // The folder is the message's own, not the one the list is showing.
    return ZPTriagingManager::triagingInFolderWithFolderID(folderIDOf(swipedMessage_));
}

bool ZPSideSwipeController::shouldShowToolbarAfterMessageTriageOperation(ZPTriageOperation) {
    // The phone's edit toolbar comes back only while rows are still checked.
    auto list = ZPMessageListViewController::sharedInstance();
    return list && list->hasMessagesToTriage();
}

void ZPSideSwipeController::willFinishTriagingOperation(ZPTriageOperation operation,
                                                        const ZPTriageMessages& messages) {
    if (!isPad()) return;
    auto list = ZPMessageListViewController::sharedInstance();
    if (!list || !ZPTriageOperationTakesRowsAway(operation, list->currentFolderIsStarredFolder())) return;
    // The detail pane moves on before its message's row goes.
    if (list->isCurrentMessageInDetailsViewControllerIsPresentInMessageList(messages)) {
        // Remembered before the next line overwrites the selection, so that
        // didFinishTriagingOperation can go back to it if the change is not saved.
        selectedBeforeTriage_ = list->selectedMessage();
        list->setSelectedMessage(list->nextMessageFromMessage(selectedBeforeTriage_, false));
    }
}

// A saved change that takes rows away settles the selection and the checked rows; other results, a
// refused change included, only refresh the tablet's panes. Closing the panel comes last, because
// swipeViewWillDisappear clears the message and the cell used above it.
void ZPSideSwipeController::didFinishTriagingOperation(ZPTriageOperation operation,
                                                       const ZPTriageMessages& messages, bool saved) {
    auto list = ZPMessageListViewController::sharedInstance();
    // A refused change took no row away: the selection the pane moved off
    // comes back, and the row keeps its check.
    const auto movedFrom = std::exchange(selectedBeforeTriage_, nullptr);
    // Taking the value also emptied the field, so this selection cannot be restored again after a
    // later operation.
    if (list && !saved && movedFrom) {
        list->setSelectedMessage(movedFrom);
        list->selectCellForMessage(movedFrom);
    }
    if (list && saved && ZPTriageOperationTakesRowsAway(operation, list->currentFolderIsStarredFolder())) {
        // By now the selection is the next message if willFinishTriagingOperation moved it, and
        // otherwise the one already open.
        if (isPad()) list->selectCellForMessage(list->selectedMessage());
        // Null if the panel closed while the operation was running; there is then no swiped row to
        // update.
        if (sideSwipeCell_) {
            if (sideSwipeCell_->checkedState())
                sideSwipeCell_->bindMessage(swipedMessage_, false, list.get());
            if (sideSwipeDelegate_)
                sideSwipeDelegate_->removeMessageFromListVCTriageList(swipedMessage_, *sideSwipeCell_);
        }
    } else if (list && isPad()) {
        // No row was taken away here, so the detail pane needs new flags only if its message was
        // among those triaged.
        if (list->isCurrentMessageInDetailsViewControllerIsPresentInMessageList(messages) &&
            list->selectionDelegate())
            list->selectionDelegate()->refreshFlagStateAndUnreadInSharedDetailsViewController();
        if (list->triageSelectionDelegate())
            list->triageSelectionDelegate()->refreshToolbarButtonsForAllCards();
    }
    // Closed meanwhile (a drag, a folder switch): closing again would only
    // hold the list's rows for the length of a bounce.
    const auto state = swipeManager_->sideSwipeState();
    if (state == ZPSideSwipeState::Open || state == ZPSideSwipeState::Tracking) removeSideSwipeView();
}

void ZPSideSwipeController::didCancelTriagingOperation(ZPTriageOperation, const ZPTriageMessages&) {
    // A cancelled move leaves the panel open for another try.
}

}  // namespace pellam
