/*
 * Runs the screen that shows one message, with its header, recipients, body and bar buttons, and
 * lets the user page, triage and go on with a draft. A load sets message_, then fills the header,
 * asks for the body and draws the read and star buttons; the body's answer comes through a
 * callback, and that brings the toolbar and the attachments. Triage moves on to the next message
 * before the change is stored, and comes back if storing fails. Work from the store, the triager
 * and the contacts reaches the screen through onMain, which drops it once the screen has gone.
 */
#include "MessageView/ZPMessageDetailViewController.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "Common/TextUtilities.h"
#include "Common/ZPEmailAddressValidator.h"
#include "Contacts/ZPContactRepository.h"
#include "DataModel/RecordTextFormatting.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "MailProcessing/ZPMailTriager.h"
#include "MessageList/ZPMessageListViewController.h"
#include "Toolbars/ZPTriageOperation.h"
#include "Toolbars/ZPTriagingManager.h"
#include "app/Common/ZPGraphicManip.h"
#include "app/Common/ZPNavButtonResizer.h"
#include "app/Common/ZPNavigationBarDecorator.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/Context.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Toolbar.h"

namespace pellam::messageview {

namespace {

constexpr app::ZPSpaceID kDetailSpaceID = app::kZPSpaceIDMessageView;

std::string text(std::string_view key) {
    return Bundle::main().localizedString(key);
}

void logDetailEvent(const std::string& event) {
    app::ZPTracker::sharedInstance().logEvent(event, kDetailSpaceID);
}

void logDetailEventWithAction(const std::string& event, const std::string& action) {
    app::ZPTracker::sharedInstance().logEventWithAction(event, action, kDetailSpaceID);
}

// One shell serves all message screens. It is built at first use, so before setShell its functions
// are unset, and callers test each one before they call it. setShell replaces the whole shell, so
// callers read it anew on each use and keep no copy.
ZPMessageViewShell& shellStorage() {
    static ZPMessageViewShell shell;
    return shell;
}

// A message without a folder, or a folder without an ID, gives an empty string, so callers can
// compare the result without testing for null first.
std::string folderIDOfShown(const ZPMessage& message) {
    const auto folder = message.folder();
    return folder ? folder->fid().value_or("") : "";
}

}  // namespace

void ZPMessageDetailViewController::setShell(ZPMessageViewShell shell) {
    PELLAM_UI_CHECK_MAIN("the message screen's shell");
    shellStorage() = std::move(shell);
}

const ZPMessageViewShell& ZPMessageDetailViewController::shell() {
    return shellStorage();
}

// self_ is a small shared cell that holds the screen's raw pointer. Blocks that may run late hold
// the cell weakly and look in it, which works from the constructor on, where weak_from_this is
// still empty. The toolbar helpers get the raw pointer itself, and the destructor has to take it
// back from them.
ZPMessageDetailViewController::ZPMessageDetailViewController(
    const std::shared_ptr<ZPMessage>& message,
    const std::shared_ptr<MessageListIterationDelegate>& messageListIterationDelegate)
    : message_(message),
      messageListIterationDelegate_(messageListIterationDelegate),
      messageViewToolbarUtility_(std::make_unique<ZPMessageViewToolbarUtility>(this)),
      toolbarActions_(std::make_shared<ZPToolbarActions>(this)),
      messageHeader_(ZPMessageHeaderView::make()),
      self_(std::make_shared<ZPMessageDetailViewController*>(this)),
      contactCreator_(std::make_unique<ZPContactCreator>()) {
    PELLAM_UI_CHECK_MAIN("a message screen");
    continueWritingTapGestureRecognizer_ =
        std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { continueWriting(); });
    // One observation for the screen's whole life: a tablet's shared screen
    // appears again and again, and must not gain a handler each time.
    didSaveObserver_ = NotificationCenter::defaultCenter().addObserver(
        store::kContextDidSaveNotification, nullptr, [run = onMain([](ZPMessageDetailViewController& screen) {
                                                          screen.managedObjectContextDidSave();
                                                      })](const Notification&) { run(); });
}

// The order matters: the observers go first, then the cell behind self_ is emptied, so blocks
// already waiting on the main queue find null and do nothing. After that the helpers lose their
// raw pointers to the screen.
ZPMessageDetailViewController::~ZPMessageDetailViewController() {
    if (didSaveObserver_) NotificationCenter::defaultCenter().removeObserver(*didSaveObserver_);
    if (contactsObserver_) ZPContactRepository::sharedInstance().removeSnapshotObserver(*contactsObserver_);
    *self_ = nullptr;
    // The actions object is shared and can outlive the screen if something else still holds it, so
    // its pointer back is cleared here and not left to its own end.
    toolbarActions_->setToolbarUtilityDelegate(nullptr);
    messageViewToolbarUtility_->setDelegate(nullptr);
    if (messageBodyWebView_) messageBodyWebView_->setMessageWebViewDelegate(nullptr);
    // Pages left on screen must not page through a screen that has gone.
    if (fullscreenPageViewController_) {
        fullscreenPageViewController_->setDataSource(nullptr);
        fullscreenPageViewController_->setDelegate(nullptr);
        // Tested first because view() would otherwise build a view only to remove it.
        if (fullscreenPageViewController_->isViewLoaded())
            fullscreenPageViewController_->view()->removeFromSuperview();
    }
}

// Turns a block on the screen into a function that needs no live screen to be called. The call
// only queues work, so the block runs later even when the caller is on the main thread. The cell
// is read when the work runs, not when it is queued: if a save is announced and the screen goes
// before the main queue gets to it, the block is skipped.
std::function<void()> ZPMessageDetailViewController::onMain(
    std::function<void(ZPMessageDetailViewController&)> block) {
    std::weak_ptr<ZPMessageDetailViewController*> screen = self_;
    return [screen, block = std::move(block)] {
        dispatch::Queue::main()->async([screen, block] {
            const auto alive = screen.lock();
            if (alive && *alive) block(**alive);
        });
    };
}

bool ZPMessageDetailViewController::isPad() const {
    return ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad;
}

// The pointer does not keep the list alive and is null when there is no list. Callers test it and
// use it within the one call.
ZPMessageListViewController* ZPMessageDetailViewController::sharedList() const {
    return ZPMessageListViewController::sharedInstance().get();
}

// ---- loading ---------------------------------------------------------------------

void ZPMessageDetailViewController::loadNewMessage(const std::shared_ptr<ZPMessage>& message,
                                                   bool markAsRead) {
    PELLAM_UI_CHECK_MAIN("loading a message");
    // Null means there is nothing left to show, as when a triage finds no next message.
    if (!message) {
        showEmptyState();
        return;
    }
    (void)view();
    showingEmptyState_ = false;
    messageBodyWebView_->clearWebView();
    // Set before the setup calls, which read message_ and not the parameter. From here on an
    // answer for the earlier message's body is out of date, and the callback in
    // loadMessageBodyIntoWebView drops it.
    message_ = message;
    setupMessageHeader();
    setupMessage();
    refreshReadAndFlagStatusAndMarkMessageAsRead(markAsRead);
    layoutSubviews();
    setInitialContentOffset();
}

// Differs from loadNewMessage in three ways: null goes to the list's selection delegate on any
// device and never pops the screen, the message is marked read without a choice, and the scroll
// offset is left as it is.
void ZPMessageDetailViewController::loadNewDraftMessage(const std::shared_ptr<ZPMessage>& message) {
    PELLAM_UI_CHECK_MAIN("loading a draft");
    if (!message) {
        if (auto* list = sharedList(); list && list->selectionDelegate())
            list->selectionDelegate()->showEmptyStateForSharedDetailsViewController();
        return;
    }
    (void)view();
    showingEmptyState_ = false;
    messageBodyWebView_->clearWebView();
    message_ = message;
    setupMessageHeader();
    setupMessage();
    refreshReadAndFlagStatusAndMarkMessageAsRead(true);
    layoutSubviews();
}

// The list has nothing more to show: a tablet's pane shows its empty state, a
// phone goes back to the list.
void ZPMessageDetailViewController::showEmptyState() {
    if (isPad()) {
        // Remembered so that didFinishTriagingOperation knows the pane was given up and must be
        // filled again through the selection delegate. The next message loaded clears it.
        showingEmptyState_ = true;
        if (auto* list = sharedList(); list && list->selectionDelegate())
            list->selectionDelegate()->showEmptyStateForSharedDetailsViewController();
        return;
    }
    // Detached before the pop, so that actions still under way no longer reach a screen that is
    // leaving.
    toolbarActions_->setToolbarUtilityDelegate(nullptr);
    if (auto* navigation = navigationController()) navigation->popToRootViewControllerAnimated(true);
}

void ZPMessageDetailViewController::setupMessageHeader() {
    if (!message_) return;
    setTitleForMessage();
    // On a phone the list scrolls along to the message's row, so the row is in view when the user
    // goes back. A message the list does not hold leaves the list where it is.
    if (!isPad()) {
        if (auto* list = sharedList()) {
            if (const auto path = list->indexPathOfMessage(message_))
                list->scrollToIndexPath(*path, list->currentTableView());
        }
    }
    const std::string subject = message_->subject().value_or("");
    messageHeader_->subjectLabel().setText(subject.empty() ? text("kMessageReceivedNoSubject") : subject);
    // The received time is cut to whole seconds and added to a default Date; a message without one
    // counts as 0 and shows that default date.
    const auto seconds = static_cast<long long>(message_->received().value_or(0));
    static const DateFormatter formatter = DateFormatter::withStyles(DateStyle::Medium, DateStyle::Medium);
    messageHeader_->timeStampLabel().setText(formatter.format(Date{} + std::chrono::seconds(seconds)));
    showDetailsButton_->setTitle(text("kShowDetailsButtonTitle"), ui::ControlStateNormal);
    // The cache belongs to the message shown before. It has to go before setupReplyToolbar runs,
    // because that method asks for the recipients to choose between reply and reply all, and would
    // otherwise choose by the earlier message.
    allOtherRecipients_.clear();
    allOtherRecipientsCached_ = false;
    setupReplyToolbar();
    layoutLozenges();
}

void ZPMessageDetailViewController::setTitleForMessage() {
    std::optional<ui::IndexPath> path;
    std::size_t total = 0;
    if (auto* list = sharedList(); list && message_) path = list->indexPathOfMessage(message_);
    if (messageListIterationDelegate_) total = messageListIterationDelegate_->totalNumberOfMessages();
    // A message that is not in the list, or a screen without a list, has no position to show, so
    // the title is a single blank.
    if (!path) {
        setTitle(std::string(" "));
        return;
    }
    const std::string format = text("kMessageDetailViewTitleFormat");
    // The format is filled in two passes: the first puts in the position, and its result is the
    // format for the total. Rows count from 0, so row 2 among 10 messages passes 3 and then 10.
    // Without an iteration delegate the total is 0.
    const std::string first = stringWithCountFormat(format, path->row + 1);
    setTitle(stringWithCountFormat(first, static_cast<long long>(total)));
}

void ZPMessageDetailViewController::setupMessage() {
    if (!message_) return;
    // Each tile is taken off its superview first, since clearing the vector alone drops only the
    // screen's reference and would leave the tile on view. The new message's tiles come later,
    // once its body has loaded.
    for (const auto& tile : attachmentViews_) tile->removeFromSuperview();
    attachmentViews_.clear();
    setupContinueWriting();
    loadMessageBodyIntoWebView();
    updatePagingButtons();
}

// The two buttons are made in viewDidLoad, so the view must be loaded before this is called. With
// no message or no delegate both are disabled, as there is nothing to page from. A single message
// that is both first and last disables both as well.
void ZPMessageDetailViewController::updatePagingButtons() {
    if (!message_ || !messageListIterationDelegate_) {
        previousButton_->setEnabled(false);
        nextButton_->setEnabled(false);
        return;
    }
    previousButton_->setEnabled(!messageListIterationDelegate_->isFirstMessage(message_));
    nextButton_->setEnabled(!messageListIterationDelegate_->isLastMessage(message_));
}

void ZPMessageDetailViewController::loadMessageBodyIntoWebView() {
    // The text keeps the margins of an HTML body's (the header's edges): a
    // margin of a fraction of a letter, or a negative one, put the text
    // against or past the screen's edge, and the page then scrolled
    // sideways. The family falls back to a sans serif where the first is
    // not installed, as on most machines.
    const std::string plainTextCSS =
        isPad()
            ? "body {font-family:Helvetica Neue,sans-serif;font-size:16px;line-height:1.38em;margin:11px "
              "22px;}"
            : "body {font-family:Helvetica Neue,sans-serif;font-size:14px;line-height:1.28em;margin:8px;}";
    // Cleared before the request, so that the toolbar does not come up for a body still on its
    // way, and so that a callback run at once would not have its true overwritten.
    bodyLoaded_ = false;
    // The callback holds the cell and not the screen, so a slow load does not keep a closed screen
    // alive.
    std::weak_ptr<ZPMessageDetailViewController*> screen = self_;
    messageBodyWebView_->loadBodyOfMessage(
        message_, plainTextCSS,
        [screen](bool success, const std::shared_ptr<ZPMessage>& message, const std::string&) {
            const auto alive = screen.lock();
            if (!alive || !*alive) return;
            auto& self = **alive;
            // If the user goes from message A to B while A is loading, A's answer finds B in
            // message_ and stops here. Otherwise A's attachments would appear under B. A failed
            // load stops here too, so bodyLoaded_ stays false and the toolbar is not shown by it.
            if (!success || message != self.message_) return;
            self.bodyLoaded_ = true;
            self.showReplyToolbarIfLoaded();
            self.loadAttachments();
        });
}

// ---- read and star ---------------------------------------------------------------

void ZPMessageDetailViewController::refreshReadAndFlagStatus() {
    // Store saves and triage answers can come before the view is loaded or while there is no
    // message; there is nothing to draw then.
    if (!message_ || !isViewLoaded()) return;
    setUnreadButtonImage();
    setStarButtonImage();
}

void ZPMessageDetailViewController::refreshReadAndFlagStatusAndMarkMessageAsRead(bool markAsRead) {
    setStarButtonImage();
    // A missing read state counts as unread and is marked too. The button is not changed ahead of
    // the store: it is drawn from the record once the triager answers, whether or not the change
    // was saved. With nothing to mark it is drawn at once.
    if (markAsRead && !message_->isRead().value_or(false)) {
        mailprocessing::ZPMailTriager::markMessage(message_, true,
                                                   [run = onMain([](ZPMessageDetailViewController& screen) {
                                                        screen.setUnreadButtonImage();
                                                    })](bool) { run(); });
    } else {
        setUnreadButtonImage();
    }
}

void ZPMessageDetailViewController::setUnreadButtonImage() {
    if (!message_) return;
    const bool read = message_->isRead().value_or(false);
    messageHeader_->unreadButton().setBackgroundImage(
        ui::Image::imageNamed(read ? "messageview-icn-read" : "messageview-icn-unread"),
        ui::ControlStateNormal);
}

void ZPMessageDetailViewController::setStarButtonImage() {
    if (!message_) return;
    const bool flagged = message_->flagged().value_or(false);
    messageHeader_->starButton().setBackgroundImage(
        ui::Image::imageNamed(flagged ? "messageview-icn-unstar" : "messageview-icn-star"),
        ui::ControlStateNormal);
}

void ZPMessageDetailViewController::unreadButtonTapped() {
    if (!message_) return;
    if (isPad()) {
        toolbarActions_->markMessageUnreadOrRead();
    } else {
        // Read once, before the request, so that the state asked for and the picture drawn below
        // rest on the same value even if the record changes in between. A message that was unread
        // is asked to become read and gets the read picture.
        const bool wasRead = message_->isRead().value_or(false);
        // The button shows the new state at once; should the change not be
        // stored, it is drawn again from the record.
        mailprocessing::ZPMailTriager::markMessages({message_}, !wasRead,
                                                    [run = onMain([](ZPMessageDetailViewController& screen) {
                                                         screen.setUnreadButtonImage();
                                                     })](bool saved) {
                                                        if (!saved) run();
                                                    });
        messageHeader_->unreadButton().setBackgroundImage(
            ui::Image::imageNamed(wasRead ? "messageview-icn-unread" : "messageview-icn-read"),
            ui::ControlStateNormal);
    }
    logDetailEventWithAction("MessageViewMarkRead", "MarkRead");
}

void ZPMessageDetailViewController::starButtonTapped() {
    if (!message_) return;
    if (isPad()) {
        toolbarActions_->changeSelectedMessagesFlagState();
    } else {
        // The triager decides the new state from what the store holds, one
        // tap after the other on its queue; the button shows the record once
        // the change is stored (or not). Deciding it here as well, from a
        // record a fast second tap reads before the first change has come
        // back, left the button starred over an unstarred message.
        mailprocessing::ZPMailTriager::changeMessagesFlagState(
            {message_}, [run = onMain([](ZPMessageDetailViewController& screen) {
                             screen.setStarButtonImage();
                         })](bool) { run(); });
    }
    logDetailEventWithAction("MessageViewMarkStar", "MarkStar");
}

// ---- toolbar -----------------------------------------------------------------------

void ZPMessageDetailViewController::setupReplyToolbar() {
    if (!message_) return;
    const std::string folderID = folderIDOfShown(*message_);
    std::vector<ui::BarButtonItemPtr> items;
    // The first match wins. A draft found by search sits in the search folder, so its srcFid is
    // looked at as well; without that test it would get reply buttons. Reply all needs at least
    // one recipient other than the user, and anything else gets the plain reply items.
    if (folderID == kOutboxFolderID)
        items = messageViewToolbarUtility_->messageViewToolBarItemsForOutbox();
    else if (folderID == kDraftFolderID ||
             (folderID == kSearchFolderID && message_->srcFid().value_or("") == kDraftFolderID))
        items = messageViewToolbarUtility_->messageViewToolbarItemsForDraft();
    else if (!allOtherRecipientsForMessage(message_).empty())
        items = messageViewToolbarUtility_->messageViewToolBarItemsForReplyAll();
    else
        items = messageViewToolbarUtility_->messageViewToolBarItemsForReply();
    setToolbarItems(std::move(items), false);
}

// Called both when a body has loaded and when the screen is about to appear, because either can
// come first. A body that loads before there is a navigation controller returns early here, and
// viewWillAppear then shows the toolbar.
void ZPMessageDetailViewController::showReplyToolbarIfLoaded() {
    if (!bodyLoaded_) return;
    auto* navigation = navigationController();
    if (!navigation) return;
    navigation->setToolbarHidden(false, false);
    // A toast may have left the buttons faded.
    for (const auto& view : navigation->toolbar().subviews()) {
        if (std::dynamic_pointer_cast<ui::Button>(view)) view->setAlpha(1);
    }
}

// This and the bar actions after it log the tap and hand it on. Those that triage change nothing
// on the screen themselves: moving to another message, or back again, is left to
// willFinishTriagingOperation and didFinishTriagingOperation.
void ZPMessageDetailViewController::compose(ui::BarButtonItem*) {
    logDetailEvent("compose");
    toolbarActions_->compose();
}

void ZPMessageDetailViewController::reply() {
    logDetailEvent("mailReply");
    toolbarActions_->reply();
}

void ZPMessageDetailViewController::replyAll() {
    logDetailEvent("mailReplyAll");
    toolbarActions_->replyAll();
}

void ZPMessageDetailViewController::forward() {
    logDetailEvent("mailForward");
    toolbarActions_->forward();
}

void ZPMessageDetailViewController::moveToFolder(ui::BarButtonItem*) {
    logDetailEventWithAction("MessageViewMove", "Move");
    toolbarActions_->toolbarActionMoveToFolderButtonClicked();
}

void ZPMessageDetailViewController::trashMessage(ui::BarButtonItem*) {
    logDetailEventWithAction("MessageViewDelete", "Delete");
    toolbarActions_->toolbarActionTrashButtonClicked();
}

void ZPMessageDetailViewController::spamMessage(ui::BarButtonItem*) {
    logDetailEventWithAction("MessageViewSpam", "Spam");
    toolbarActions_->toolbarActionSpamButtonClicked();
}

void ZPMessageDetailViewController::unspamMessage(ui::BarButtonItem*) {
    logDetailEventWithAction("MessageViewUnspam", "Unspam");
    toolbarActions_->toolbarActionUnspamButtonClicked();
}

void ZPMessageDetailViewController::fullScreen(ui::BarButtonItem*) {
    logDetailEvent("mailFullScreen");
    enterFullscreenDisplayMode();
}

// ---- triage hand-over ----------------------------------------------------------------

ZPTriageMessages ZPMessageDetailViewController::messagesToTriage() {
    if (!message_) return {};
    return {message_};
}

ZPTriagingInFolder ZPMessageDetailViewController::triagingInFolder() {
    // No message gives no folder ID at all, while a message without a folder gives an empty one.
    if (!message_) return ZPTriagingManager::triagingInFolderWithFolderID(std::nullopt);
    return ZPTriagingManager::triagingInFolderWithFolderID(folderIDOfShown(*message_));
}

namespace {

// Looks at the folder the list is showing now, not the folder the message belongs to, because the
// same operation can remove a row from one list and leave it in another. With no list or no
// current folder it counts as not starred.
bool takesMessageAway(ZPTriageOperation operation) {
    auto list = ZPMessageListViewController::sharedInstance();
    const bool starred = list && list->currentFolder() && list->currentFolder()->fid() == kStarredFolderID;
    return ZPTriageOperationTakesRowsAway(operation, starred);
}

}  // namespace

void ZPMessageDetailViewController::willFinishTriagingOperation(ZPTriageOperation operation,
                                                                const ZPTriageMessages&) {
    // Runs before the change has been stored. Operations that leave the message in the list, and a
    // screen without a message, need no move to another one.
    if (!takesMessageAway(operation) || !message_) return;
    auto* list = sharedList();
    // Switched off on a tablet while the triage is under way; didFinishTriagingOperation switches
    // it on again for both a stored and a failed change.
    if (isPad() && list) list->setHighlightSelectedMessageOnSave(false);
    ZPTriagingManager::removeMessageIfPresentInListVCsTriageList(message_);
    // Has to be noted before loadNewMessage replaces message_, as it is what
    // didFinishTriagingOperation goes back to when the change was not stored.
    triagedAwayFrom_ = message_;
    std::shared_ptr<ZPMessage> next;
    // Asked while message_ is still the one that is leaving. Without a delegate next stays null,
    // and loadNewMessage then shows the empty state.
    if (messageListIterationDelegate_)
        next = messageListIterationDelegate_->nextMessageFromMessage(message_, false);
    loadNewMessage(next);
}

void ZPMessageDetailViewController::didFinishTriagingOperation(ZPTriageOperation operation,
                                                               const ZPTriageMessages& messages, bool saved) {
    if (auto* navigation = navigationController()) navigation->setToolbarHidden(!isPad(), false);
    // The message stays where it is, so only its read and star buttons can need drawing again.
    if (!takesMessageAway(operation)) {
        refreshReadAndFlagStatus();
        return;
    }
    auto* list = sharedList();
    // Taken out of the member, so that a later triage's answer cannot lead back to this message.
    auto triaged = std::move(triagedAwayFrom_);
    triagedAwayFrom_.reset();
    if (!saved && triaged && !messages.empty()) {
        // The change was not stored: the message is still in the list, and
        // the screen goes back to it.
        if (isPad() && list) list->setHighlightSelectedMessageOnSave(true);
        if (isPad() && showingEmptyState_ && list && list->selectionDelegate()) {
            // The pane gave way to its empty state: the message goes back
            // into it as a tap on its row would put it, and the row, still
            // selected, is the pane's again.
            list->selectionDelegate()->messageListViewDidSelectMessageForDisplay(triaged);
            return;
        }
        if (list) list->selectCellForMessage(triaged);
        // If A was triaged away, B is showing and the change failed, A is loaded again. Should
        // selecting the row have brought A back already, it is not loaded twice. It is loaded
        // without marking it read, so coming back does not alter its read state.
        if (isViewLoaded() && (!message_ || message_ != triaged)) {
            loadNewMessage(triaged, false);
        }
        return;
    }
    // When a next message was found, message_ is already that one, so the list's selection catches
    // up with what the screen shows.
    if (list && message_) list->selectCellForMessage(message_);
    if (isPad() && list) list->setHighlightSelectedMessageOnSave(true);
}

// ---- paging ----------------------------------------------------------------------------

void ZPMessageDetailViewController::moveToNextMessage() {
    logDetailEvent("prevNext");
    if (!messageListIterationDelegate_ || !message_) return;
    // A null answer would make loadNewMessage show the empty state; updatePagingButtons disables
    // the button on the last message. Going back works the same way with the first message.
    loadNewMessage(messageListIterationDelegate_->nextMessageFromMessage(message_));
}

void ZPMessageDetailViewController::moveToPrevMessage() {
    if (!messageListIterationDelegate_ || !message_) return;
    loadNewMessage(messageListIterationDelegate_->previousMessageFromMessage(message_));
}

void ZPMessageDetailViewController::navigationBackButtonClicked() {
    if (auto* navigation = navigationController()) navigation->popToRootViewControllerAnimated(true);
}

// ---- details -----------------------------------------------------------------------------

bool ZPMessageDetailViewController::shouldShowDetailsInUserDefaults() {
    // A choice that was never stored reads as false, so the details start out hidden.
    return UserDefaults::standard().boolForKey(kUserDefaultsMessageViewShowDetailsKey).value_or(false);
}

void ZPMessageDetailViewController::setShouldShowDetails(bool show) {
    // The choice is stored for the next screen as well. The views switch as two opposite pairs:
    // the show button with the participant label, and the recipient details with the hide button.
    // The hide button is tested because setupMessageDetails makes it only at the first appearance.
    UserDefaults::standard().setBool(show, kUserDefaultsMessageViewShowDetailsKey);
    showDetailsButton_->setHidden(show);
    participantLabel_->setHidden(show);
    recipientDetailsView_->setHidden(!show);
    if (hideDetailsButton_) hideDetailsButton_->setHidden(!show);
}

void ZPMessageDetailViewController::setupMessageDetails() {
    // A body already asked for (the screen appeared with its message set) is
    // not asked again.
    if (messageBodyWebView_->message() != message_) setupMessage();
    // This is reached from the first viewDidAppear, so a message the screen was made with is
    // marked read once the screen is really up.
    if (message_) refreshReadAndFlagStatusAndMarkMessageAsRead(true);
    showDetailsButton_->setTitle(text("kShowDetailsButtonTitle"), ui::ControlStateNormal);
    // Made once and kept. It copies the show button's frame, colour, font and resizing, so that
    // switching between the two looks like one button whose title changes.
    if (!hideDetailsButton_) {
        hideDetailsButton_ = std::make_shared<ui::Button>(showDetailsButton_->frame());
        hideDetailsButton_->setTitle(text("kHideDetailsButtonTitle"), ui::ControlStateNormal);
        if (const auto colour = showDetailsButton_->titleColorForState(ui::ControlStateNormal))
            hideDetailsButton_->setTitleColor(*colour, ui::ControlStateNormal);
        hideDetailsButton_->titleLabel().setFont(showDetailsButton_->titleLabel().font());
        hideDetailsButton_->titleLabel().setTextAlignment(showDetailsButton_->titleLabel().textAlignment());
        hideDetailsButton_->setAutoresizingMask(showDetailsButton_->autoresizingMask());
        hideDetailsButton_->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Right);
        hideDetailsButton_->setContentVerticalAlignment(ui::ContentVerticalAlignment::Top);
        // Hiding acts as the finger lands, before the lozenges under it
        // could take the touch.
        hideDetailsButton_->addTarget(this, "hideDetailsTapped:", ui::ControlEventTouchDown,
                                      [this](ui::Control&) { hideDetailsTapped(); });
        topContainerView_->addSubview(hideDetailsButton_);
    }
    // Comes last because it sets which views are hidden, and the hide button has to exist by then
    // to be included.
    setShouldShowDetails(shouldShowDetailsInUserDefaults());
}

void ZPMessageDetailViewController::showDetailsTapped() {
    logDetailEvent("showDetails");
    // The button about to appear takes over the frame of the one it replaces, since layout may
    // have moved that one in the meantime. hideDetailsTapped does the same the other way round.
    if (hideDetailsButton_) hideDetailsButton_->setFrame(showDetailsButton_->frame());
    setShouldShowDetails(true);
    layoutSubviews();
}

void ZPMessageDetailViewController::hideDetailsTapped() {
    logDetailEvent("hideDetails");
    if (hideDetailsButton_) showDetailsButton_->setFrame(hideDetailsButton_->frame());
    setShouldShowDetails(false);
    layoutSubviews();
}

// ---- recipients ------------------------------------------------------------------------------

bool ZPMessageDetailViewController::messageIsDraft(const ZPMessage& message) {
    // Any one of the three marks is enough. The srcFid test catches a draft whose record is in
    // another folder, such as one found by search.
    return message.draft().value_or(false) || folderIDOfShown(message) == kDraftFolderID ||
           message.srcFid().value_or("") == kDraftFolderID;
}

std::vector<std::shared_ptr<ZPRecipient>> ZPMessageDetailViewController::allOtherRecipientsForMessage(
    const std::shared_ptr<ZPMessage>& message) {
    if (!message) return {};
    // The cache holds only the shown message's recipients; for another message they are worked out
    // on each call and the cache is left alone.
    if (message != message_) return message->zp_recipientsOtherThanCurrentUser();
    // A flag of its own, because an empty list is a valid result: a message sent to the user alone
    // would otherwise be worked out again on every call.
    if (!allOtherRecipientsCached_) {
        allOtherRecipients_ = message->zp_recipientsOtherThanCurrentUser();
        allOtherRecipientsCached_ = true;
    }
    return allOtherRecipients_;
}

// Lists the lozenges the message should have and compares them with those on view, and rebuilds
// only when something differs. It can therefore be called freely, after a contact change or at
// each appearance, without replacing views the user may be touching.
void ZPMessageDetailViewController::layoutLozenges() {
    std::vector<ShownLozenge> wanted;
    const auto want = [&wanted](const std::shared_ptr<ZPRecipient>& recipient, int tag) {
        ShownLozenge lozenge;
        lozenge.tag = tag;
        lozenge.email = recipient->email().value_or("");
        const auto known =
            ZPContactRepository::sharedInstance().existingContactNameWithEmailID(lozenge.email);
        // The name from the contacts wins over the one in the message. A contact with an empty
        // name counts as unknown, so the message's own name is used and the lozenge is made as one
        // for an unknown contact.
        lozenge.known = known && !known->empty();
        lozenge.name = lozenge.known ? known : recipient->name();
        // A name that reads as another address ("boss@company.example" from
        // other@evil.example) gives way to the address it came from.
        if (lozenge.name && nameHidesAnotherAddress(*lozenge.name, lozenge.email))
            lozenge.name = std::nullopt;
        const auto verdict = ZPEmailAddressValidator().verdictForAddress(lozenge.email);
        // Kept only for an address that looks like another one; whether it is set is what later
        // tells setupLozenge and lozengeClicked to show the ASCII form.
        if (verdict.looksLikeAnother) lozenge.asciiAddress = verdict.asciiAddress;
        wanted.push_back(std::move(lozenge));
    };
    // The order is sender, To, Cc. The comparison below goes position by position, so the same
    // people in another order count as a change.
    if (message_) {
        if (const auto sender = message_->sender()) want(sender, kZPRecipientLozengeTagFrom);
        for (const auto& to : message_->to()) want(to, kZPRecipientLozengeTagTo);
        for (const auto& cc : message_->cc()) want(cc, kZPRecipientLozengeTagCc);
    }
    const bool unchanged =
        wanted.size() == shownLozenges_.size() &&
        std::equal(wanted.begin(), wanted.end(), shownLozenges_.begin(),
                   [this](const auto& a, const auto& b) {
                       // Equal data is not enough: the view must still exist and still sit in the
                       // details view. A lozenge that was removed by other means makes the whole
                       // row be built again.
                       const auto view = b.view.lock();
                       return a.sameAs(b) && view && view->superview() == recipientDetailsView_.get();
                   });
    if (unchanged) return;
    recipientDetailsView_->removeAllLozenges();
    shownLozenges_.clear();
    for (auto& lozenge : wanted) {
        // The record keeps its view weakly, so the lozenge lives as long as the details view holds
        // it, and the check above notices when it has gone.
        lozenge.view = setupLozenge(lozenge);
        shownLozenges_.push_back(std::move(lozenge));
    }
}

std::shared_ptr<ui::View> ZPMessageDetailViewController::setupLozenge(const ShownLozenge& shown) {
    const ui::Rect frame{{0, 0}, {26, 26}};
    // An address that passes for another shows what it is, whatever name
    // it came with.
    const std::string& email = shown.asciiAddress ? *shown.asciiAddress : shown.email;
    const std::optional<std::string> name = shown.asciiAddress ? std::nullopt : shown.name;
    auto lozenge = shown.known
                       ? ZPMessageComposeLozengeView::lozengeForExistingContactWithFrame(frame, email, name)
                       : ZPMessageComposeLozengeView::lozengeForUnknownContactWithFrame(frame, email, name);
    lozenge->setTag(shown.tag);
    // A raw pointer on purpose: the lozenge owns this handler, so a shared pointer in it would
    // make the lozenge own itself and never be freed. The handler cannot run after its lozenge has
    // gone.
    ZPMessageComposeLozengeView* tapped = lozenge.get();
    lozenge->addTarget(this, "lozengeClicked:", ui::ControlEventTouchUpInside,
                       [this, tapped](ui::Control&) { lozengeClicked(*tapped); });
    recipientDetailsView_->addLozenge(lozenge);
    return lozenge;
}

void ZPMessageDetailViewController::lozengeClicked(ZPMessageComposeLozengeView& lozenge) {
    const auto& s = shell();
    // Tested before anything is built, since a person screen without a way to show it would be
    // made for nothing.
    if (!s.push) {
        LOG_INFO("nowhere to show a tapped lozenge's person screen");
        return;
    }
    // An address that passes for another: its person screen has the ASCII
    // form as the address, and its name, or the address as written, as the
    // name.
    std::shared_ptr<ZPMessageComposeLozengeView> standIn;
    for (const auto& shown : shownLozenges_) {
        if (shown.view.lock().get() != &lozenge || !shown.asciiAddress) continue;
        // The name is used only when it says more than the address does. A missing or empty name,
        // or one equal to the address, gives way to the address as written, so the person screen
        // shows both forms side by side.
        const bool named = shown.name && !shown.name->empty() && *shown.name != shown.email;
        standIn = std::make_shared<ZPMessageComposeLozengeView>(lozenge.frame(), *shown.asciiAddress,
                                                                named ? *shown.name : shown.email, nullptr);
    }
    auto person = contactCreator_->createViewControllerForLozenge(standIn ? *standIn : lozenge);
    if (!person) return;
    ui::Rect popover = lozenge.frame();
    // Moves the popover's anchor down by half the lozenge's height plus 44: a lozenge 26 high at y
    // 10 gives 10 + 13 + 44 = 67. Its size and x stay the lozenge's.
    popover.origin.y += lozenge.frame().size.height / 2 + 44;
    s.push(std::move(person), *this, popover);
}

void ZPMessageDetailViewController::addressBookObserverDidObserveChanges() {
    // Without a loaded view there are no lozenges to correct; the next appearance lays them out
    // with the contact names of that time.
    if (!isViewLoaded()) return;
    layoutLozenges();
    layoutSubviews();
}

// Called when the view loads and at every appearance, so it must not add up handlers: the snapshot
// observer is registered once, and the address book's observer is replaced only when the book
// itself is another one.
void ZPMessageDetailViewController::observeAddressBook() {
    if (!contactsObserver_)
        contactsObserver_ = ZPContactRepository::sharedInstance().addSnapshotObserver(onMain(
            [](ZPMessageDetailViewController& screen) { screen.addressBookObserverDidObserveChanges(); }));
    // The app sets the address book at the main screen's start, which may
    // come after a tablet's shared screen was made.
    auto book = ZPContactRepository::sharedInstance().addressBook();
    // The observer is tested along with the book, because on the first call a book that is not set
    // yet equals the empty observedAddressBook_, and no observer would be made.
    if (addressBookObserver_ && book == observedAddressBook_) return;
    observedAddressBook_ = book;
    addressBookObserver_ = std::make_unique<ZPAddressBookObserver>(std::move(book));
    addressBookObserver_->setDelegate(this);
}

void ZPMessageDetailViewController::reloadLozengeWithABPersonViewController(
    const ui::ViewControllerPtr& personViewController) {
    if (const auto& replace = shell().replacePersonScreen) replace(personViewController);
    // The person screen is replaced even when this screen's view is not loaded; only the lozenges
    // need the view.
    if (!isViewLoaded()) return;
    layoutLozenges();
    layoutSubviews();
    reloadLozengesAfterContactAdded();
}

void ZPMessageDetailViewController::createMessageComposeViewForContact(const ZPContactPtr& contact) {
    const auto& s = shell();
    // A contact, a way to make the compose screen and a way to present it are all needed, so they
    // are tested together before anything is made.
    if (!contact || !s.makeComposeScreenForContact || !s.present) {
        LOG_INFO("no compose screen for a person screen's address");
        return;
    }
    auto compose = s.makeComposeScreenForContact(contact);
    if (!compose) return;
    s.present(std::move(compose), [] { app::ZPTracker::sharedInstance().logMessageListPageView(); });
    // Comes after the compose screen has been handed over. If none could be made, the method has
    // already returned and the popover stays open.
    if (s.dismissPopOverIfVisible) s.dismissPopOverIfVisible();
}

void ZPMessageDetailViewController::reloadLozengesAfterContactAdded() {
    if (isPad()) setupMessageHeader();
}

// ---- continue writing --------------------------------------------------------------------------

// Decided for every message the screen is given: a tablet's shared draft
// screen may have been made with no message at all, or with a message that
// is not a draft.
void ZPMessageDetailViewController::setupContinueWriting() {
    if (!continueWritingView_) return;
    const bool draft = message_ && messageIsDraft(*message_);
    continueWritingView_->setHidden(!draft);
    if (draft) continueWritingLabel_->setText(text("kContinueWritingText"));
}

void ZPMessageDetailViewController::continueWriting() {
    logDetailEvent("mainContinueWritingDraft");
    if (!message_) return;
    const auto& s = shell();
    if (!s.makeDraftComposeScreen || !s.present) {
        LOG_INFO("no compose screen to continue a draft in yet");
        return;
    }
    // A draft found by search goes on in the Draft folder's record.
    const auto draft = ZPMessageListViewController::draftToContinue(message_);
    const std::uint64_t type = draft->msgType().value_or(0);
    // The type is a set of bits and the forward bit is tested first, so a draft with both bits set
    // goes on as a forward. A missing type counts as 0 and goes on as a new message.
    const ZPComposeKind kind = (type & kZPMessageTypeForward) ? ZPComposeKind::Forward
                               : (type & kZPMessageTypeReply) ? ZPComposeKind::Reply
                                                              : ZPComposeKind::New;
    auto compose = s.makeDraftComposeScreen(kind, draft);
    if (!compose) return;
    s.present(std::move(compose), [] { app::ZPTracker::sharedInstance().logMessageListPageView(); });
}

// ---- store saves -------------------------------------------------------------------------------

void ZPMessageDetailViewController::managedObjectContextDidSave() {
    // The observer is registered without a sender, so saves from any context arrive here, also
    // before the view is loaded or while no message is set.
    if (!isViewLoaded() || !message_) return;
    ++titleUpdatesAfterSaves_;
    // A save can add or remove rows, which changes the message's position and the total. If a new
    // message lands above row 2, the position goes from 3 to 4, and a message that was first now
    // has a previous one.
    setTitleForMessage();
    updatePagingButtons();
    // The read and star buttons show what the store holds, whoever changed
    // it (a swipe in the list, the service's flags, a triage still landing).
    refreshReadAndFlagStatus();
}

// ---- view lifecycle -----------------------------------------------------------------------------

void ZPMessageDetailViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // The creator holds its delegates weakly: the screen is both.
    if (auto self = std::static_pointer_cast<ZPMessageDetailViewController>(weak_from_this().lock())) {
        // If no shared pointer owns the screen, the lock gives null and the creator is left
        // without its delegates.
        contactCreator_->setDelegate(self);
        contactCreator_->setMessageComposeViewCreateDelegate(self);
    }
    observeAddressBook();
    continueWritingView_->addGestureRecognizer(continueWritingTapGestureRecognizer_);
    setupContinueWriting();
    // Makes the next viewDidAppear run the one-time setup of the details.
    fMessageHeaderInitialized_ = false;
    previousButton_ =
        app::ZPGraphicManip::buttonWithIcon(ui::Image::imageNamed("icn-messageview-previous-mail-active"),
                                            ui::Image::imageNamed("icn-messageview-previous-mail-disabled"),
                                            {this, "prev", [this] { moveToPrevMessage(); }});
    nextButton_ =
        app::ZPGraphicManip::buttonWithIcon(ui::Image::imageNamed("icn-messageview-next-mail-active"),
                                            ui::Image::imageNamed("icn-messageview-next-mail-disabled"),
                                            {this, "next", [this] { moveToNextMessage(); }});
    navigationItem().setRightBarButtonItem(
        app::ZPGraphicManip::compoundNavButtonItemWithLeftButton(previousButton_, nextButton_));
    if (!isPad()) {
        navigationItem().setLeftBarButtonItem(app::ZPGraphicManip::backButtonItem(
            {this, "navigationBackButtonClicked", [this] { navigationBackButtonClicked(); }}));
    }
    messageHeader_->unreadButton().addTarget(this, "unreadButtonTapped:", ui::ControlEventTouchUpInside,
                                             [this](ui::Control&) { unreadButtonTapped(); });
    messageHeader_->starButton().addTarget(this, "starButtonTapped:", ui::ControlEventTouchUpInside,
                                           [this](ui::Control&) { starButtonTapped(); });
    showDetailsButton_->addTarget(this, "showDetailsTapped:", ui::ControlEventTouchUpInside,
                                  [this](ui::Control&) { showDetailsTapped(); });
    topContainerView_->addSubview(messageHeader_);
    messageBodyWebView_->setHeader(topContainerView_);
    // Both heights are taken before a subject is put in and laid out, while the header still has
    // the size it was made with.
    defaultHeightForSubjectLabel_ = messageHeader_->subjectLabel().frame().size.height;
    defaultHeightForMessageHeader_ = messageHeader_->frame().size.height;
    messageBodyWebView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    topContainerView_->setAutoresizingMask(ui::FlexibleWidth);
    messageHeader_->subjectLabel().setAutoresizingMask(ui::FlexibleWidth);
    messageBodyWebView_->setBackgroundColor(ui::Color::white());
    messageBodyWebView_->setMessageWebViewDelegate(this);
    attachmentScrollView_->setScrollsToTop(false);
    setupSeperationLines();
    // Only a tablet gets the pages, which is why the destructor tests for them.
    if (isPad()) makeFullscreenPageViewController();
    app::ZPNavigationBarDecorator::sharedInstance().addEdges(navigationItem());
}

void ZPMessageDetailViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    observeAddressBook();
    if (!isPad()) app::ZPTracker::sharedInstance().logScreenViewWithSpaceID(kDetailSpaceID);
    // The device may have been turned while the screen was out of sight, so the sizes are set
    // again at each appearance.
    resizeBarButtonsForOrientation(interfaceOrientation());
    showReplyToolbarIfLoaded();
    if (auto* navigation = navigationController())
        navigation->toolbar().setShadowImage(ui::Image::imageNamed("bg-toolbar-no-shadow"),
                                             ui::ToolbarPosition::Any);
    // Done at each appearance, so the title, the recipients and the toolbar items follow what
    // changed while the screen was away.
    setupMessageHeader();
    // A phone's screen is made with its message: the body starts loading as
    // the screen comes, not after its push has finished.
    if (message_ && messageBodyWebView_->message() != message_) setupMessage();
    adjustAttachmentContainerDimensions();
    layoutSubviews();
    setInitialContentOffset();
}

void ZPMessageDetailViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // The details are set up at the first appearance only. Coming back from a compose screen, for
    // instance, neither marks the message read again nor sets the details anew.
    if (fMessageHeaderInitialized_) return;
    setupMessageDetails();
    layoutSubviews();
    fMessageHeaderInitialized_ = true;
}

void ZPMessageDetailViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (auto* navigation = navigationController()) {
        // The toolbar belongs to the navigation controller, which other screens use too, so the
        // hiding and the removed shadow picture undo what viewWillAppear and the loaded body did
        // to it.
        navigation->setToolbarHidden(true, true);
        navigation->toolbar().setShadowImage(nullptr, ui::ToolbarPosition::Any);
    }
}

void ZPMessageDetailViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
}

void ZPMessageDetailViewController::resizeBarButtonsForOrientation(ui::InterfaceOrientation orientation) {
    // The bar buttons take their small size in every orientation but portrait.
    const bool landscape = orientation != ui::InterfaceOrientation::Portrait;
    auto& item = navigationItem();
    // The resized view goes into a new bar item, so the buttons and their handlers are kept. An
    // item without a view of its own is left alone, as is a missing one, such as the left item a
    // tablet is not given here.
    if (const auto& left = item.leftBarButtonItem(); left && left->customView()) {
        app::ZPNavButtonResizer::resizeNavButton(*left->customView(), landscape);
        item.setLeftBarButtonItem(ui::BarButtonItem::withCustomView(left->customView()));
    }
    if (const auto& right = item.rightBarButtonItem(); right && right->customView()) {
        app::ZPNavButtonResizer::resizeCompoundButton(*right->customView(), landscape);
        item.setRightBarButtonItem(ui::BarButtonItem::withCustomView(right->customView()));
    }
}

void ZPMessageDetailViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                                                     double duration) {
    ui::ViewController::willRotateToInterfaceOrientation(orientation, duration);
    // Uses the orientation to come, so the buttons have their new size during the turn. The layout
    // waits for didRotateFromInterfaceOrientation, when the view has its final bounds.
    resizeBarButtonsForOrientation(orientation);
}

void ZPMessageDetailViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation orientation) {
    ui::ViewController::didRotateFromInterfaceOrientation(orientation);
    layoutSubviews();
}

// ---- the body view's scrolling -------------------------------------------------------------------

void ZPMessageDetailViewController::scrollViewDidScroll(ui::ScrollView&) {
    setToolbarShadow();
}

void ZPMessageDetailViewController::scrollViewDidChangeContentSize() {
    // Content can grow without any scrolling, as when a body finishes loading, so the shadow is
    // set again here as well.
    setToolbarShadow();
}

}  // namespace pellam::messageview
