/*
 * Carries out the triage a screen's toolbar asks for (delete, spam, not spam, move, read, star,
 * emptying a folder) and opens the compose screens. Removing actions pass the bulk warning and,
 * for some, a confirmation; then a shared frame tells the delegate, calls ZPMailTriager and
 * returns on the main queue to finishTriaging(), which shows a toast or an error notice and tells
 * the delegate the outcome. Pending closures hold the handler through shared_from_this(), so it
 * must be owned by a shared pointer. The delegate may go while a dialog or the store is awaited,
 * so it is tested again afterwards.
 */
#include "Toolbars/ZPToolbarActions.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "Common/TextUtilities.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPMailTriager.h"
#include "Toolbars/ZPMessageTriageHelper.h"
#include "Toolbars/ZPTriageListScreen.h"
#include "app/Common/AlertViewCallback.h"
#include "app/Tracking/ZPTracker.h"
#include "app/services/ZPReachabilityManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"

namespace pellam {

using mailprocessing::ZPMailTriager;

namespace {

constexpr const char* kBulkWarningEvent = "bulkWarning";
constexpr const char* kEmptySpamEvent = "emptySpam";
constexpr const char* kEmptyTrashEvent = "emptyTrash";
constexpr const char* kDeleteConfirmEvent = "deleteConfirm";
constexpr const char* kSpamConfirmEvent = "spamConfirm";
constexpr const char* kUnspamConfirmEvent = "unSpamConfirm";
constexpr const char* kBulkFlagEvent = "bulkFlag";
constexpr const char* kBulkUnflagEvent = "bulkUnflag";
constexpr const char* kBulkReadEvent = "bulkRead";
constexpr const char* kBulkUnreadEvent = "bulkUnread";

constexpr const char* kErrorTitleKey = "kError";
// A triage whose change could not be stored on the device.
constexpr const char* kTriageFailedMessageKey = "kTriageFailedMessage";
// The service would not empty the folder (its messages are back).
constexpr const char* kEmptyFolderFailedMessageKey = "kEmptyFolderFailedMessage";

// The title is a format that takes the message count; the body is shown as it is. The table below
// is indexed by the operation's number, so its rows must keep the order of ZPTriageOperation.
struct BulkWarningKeys {
    const char* titleFormat;
    const char* body;
};

// By operation code, delete to move: the only operations that warn.
constexpr std::array<BulkWarningKeys, 4> kBulkWarningKeys{{
    {"kBulkTrashActionAlertViewTitleFormat", "kBulkTrashActionAlertViewBody"},
    {"kBulkMarkAsSpamActionAlertViewTitleFormat", "kBulkMarkAsSpamActionAlertViewBody"},
    {"kBulkMarkAsUnspamActionAlertViewTitleFormat", "kBulkMarkAsUnspamActionAlertViewBody"},
    {"kBulkMoveToFolderActionAlertViewTitleFormat", "kBulkMoveToFolderActionAlertViewBody"},
}};

// The singular serves counts below 2, the plural the rest, and both are formats that take the
// count. The rows below follow the order of ZPTriageOperation.
struct ToastKeys {
    const char* singular;
    const char* plural;
};

// By operation code, delete to unstar; emptying a folder reads as a delete.
constexpr std::array<ToastKeys, 8> kToastKeys{{
    {"kMessageDeletedCompletionTitle", "kMessagesDeletedCompletionTitle"},
    {"kMessageMarkedAsSpamTitle", "kMessagesMarkedAsSpamTitle"},
    {"kMessageMarkedAsUnspamTitle", "kMessagesMarkedAsUnspamTitle"},
    {"kMessageMoveCompletionTitle", "kMessagesMoveCompletionTitle"},
    {"kMessageMarkedAsReadTitle", "kMessagesMarkedAsReadTitle"},
    {"kMessageMarkedAsUnreadTitle", "kMessagesMarkedAsUnreadTitle"},
    {"kMessageMarkedAsFlaggedTitle", "kMessagesMarkedAsFlaggedTitle"},
    {"kMessageMarkedAsUnflaggedTitle", "kMessagesMarkedAsUnflaggedTitle"},
}};

bool isPhone() {
    return ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Phone;
}

// Shell members are set once at start-up, on the main thread, before any
// button can be tapped; they are read on the main thread only.
ZPToolbarActionsShell& shellStorage() {
    // Built at the first call, so the order in which other static objects are set up does not
    // matter.
    static ZPToolbarActionsShell shell;
    return shell;
}

// Without a space ID the event counts as a message list action. A hook in the shell gets both
// forms unchanged and takes the tracker's place.
void logEvent(const std::string& event, std::optional<std::uint32_t> spaceID) {
    if (const auto& log = ZPToolbarActions::shell().logEvent) return log(event, spaceID);
    auto& tracker = app::ZPTracker::sharedInstance();
    if (spaceID)
        tracker.logEvent(event, *spaceID);
    else
        tracker.logMessageListAction(event);
}

void logMessageListPageView() {
    if (const auto& log = ZPToolbarActions::shell().logMessageListPageView) return log();
    app::ZPTracker::sharedInstance().logMessageListPageView();
}

// An alert with the one button "OK", which only closes it.
void showNotice(const std::string& titleKey, const std::string& messageKey) {
    auto alert =
        std::make_shared<ui::AlertView>(localized(titleKey), localized(messageKey),
                                        std::weak_ptr<ui::AlertViewDelegate>(), localized(app::kOKKey));
    alert->show();
}

// A confirmation worded for one message or for several; `ok` runs on OK
// only. Where OK deletes, Cancel is the default (Return cancels).
struct ActionConfirmationKeys {
    const char* oneTitle;
    const char* oneMessage;
    const char* manyTitle;
    const char* manyMessage;
};

void confirmAction(const ActionConfirmationKeys& keys, std::size_t count, bool okDeletes,
                   std::function<void()> ok) {
    // Only a count of exactly 1 gets the wording for one message; the completion toast, by
    // contrast, uses its singular for 0 as well.
    const bool one = count == 1;
    const std::string title = localized(one ? keys.oneTitle : keys.manyTitle);
    const std::string message = localized(one ? keys.oneMessage : keys.manyMessage);
    if (okDeletes)
        app::AlertViewCallback::showDestructiveAlertViewWithTitle(title, message, std::move(ok));
    else
        app::AlertViewCallback::showAlertViewWithTitle(title, message, std::move(ok));
}

}  // namespace

// The delegate may be null: triage then does nothing, while compose() works without one.
ZPToolbarActions::ZPToolbarActions(ToolbarUtilityDelegate* delegate) : delegate_(delegate) {}

ZPToolbarActions::~ZPToolbarActions() = default;

void ZPToolbarActions::setShell(ZPToolbarActionsShell shell) {
    PELLAM_UI_CHECK_MAIN("ZPToolbarActions::setShell");
    // The old shell is replaced whole, not merged. A member left empty in the new one goes back to
    // its fallback, such as the tracker for logEvent.
    shellStorage() = std::move(shell);
}

const ZPToolbarActionsShell& ZPToolbarActions::shell() {
    return shellStorage();
}

std::shared_ptr<ZPAccount> ZPToolbarActions::currentAccount() const {
    // Asked anew at each use, so the confirmation settings read are those of the account current
    // at that tap.
    return ZPAccount::currentAccountForMainQueue();
}

// The two card screens get no toast. As the toast also switches the phone's toolbar, a false
// answer leaves the toolbar alone too.
bool ZPToolbarActions::shouldShowBottomStatusLabel() const {
    if (!delegate_) return false;
    const auto screen = delegate_->triageScreen();
    return screen != ZPTriageScreen::CardSelections && screen != ZPTriageScreen::CardSwipe;
}

// The list logs without a space ID and the message view with its own; an action on any other
// screen leaves no event here.
void ZPToolbarActions::logScreenEvent(const std::string& event) {
    if (!delegate_) return;
    switch (delegate_->triageScreen()) {
        case ZPTriageScreen::MessageList:
            logEvent(event, std::nullopt);
            break;
        case ZPTriageScreen::MessageView:
            logEvent(event, app::kZPSpaceIDMessageView);
            break;
        default:
            break;
    }
}

// ---- the bulk warning -------------------------------------------------------------------

void ZPToolbarActions::showBulkWarningAlertViewIfNecessary(ZPTriageOperation operation,
                                                           std::function<void(bool)> block) {
    // `block` runs at once with false when no warning is due, and later with true when the user
    // taps OK. After a cancel, or once the delegate has gone, it does not run at all.
    if (!delegate_) return;
    const auto count = delegate_->messagesToTriage().size();
    // A count equal to the threshold already warns.
    if (count < kZPBulkTriageThreshold) return block(false);
    const auto code = static_cast<std::size_t>(operation);
    // Move, with code 3, still has a row; Read, with code 4, is past the four rows and goes ahead
    // unasked.
    if (code >= kBulkWarningKeys.size()) return block(false);
    logScreenEvent(kBulkWarningEvent);
    const auto& keys = kBulkWarningKeys[code];
    const std::string title =
        stringWithCountFormat(localized(keys.titleFormat), static_cast<long long>(count));
    // The closure keeps the handler alive while the alert is open, but not the delegate, which is
    // why that is tested on OK.
    auto ok = [self = shared_from_this(), block = std::move(block)] {
        if (self->delegate_) block(true);
    };
    // Past a delete's warning nothing asks again: its OK deletes.
    if (operation == ZPTriageOperation::Delete)
        app::AlertViewCallback::showDestructiveAlertViewWithTitle(title, localized(keys.body), std::move(ok));
    else
        app::AlertViewCallback::showAlertViewWithTitle(title, localized(keys.body), std::move(ok));
}

// ---- delete -------------------------------------------------------------------------------

void ZPToolbarActions::toolbarActionTrashButtonClicked() {
    PELLAM_UI_CHECK_MAIN("the trash button");
    // An empty selection stops here, before any alert or event.
    if (!delegate_ || delegate_->messagesToTriage().empty()) return;
    // Passes on whether the warning was shown, so that the account's own question is not put on
    // top of it.
    showBulkWarningAlertViewIfNecessary(ZPTriageOperation::Delete, [self = shared_from_this()](bool shown) {
        self->trashMessageWithHasShownBulkWarning(shown);
    });
}

void ZPToolbarActions::trashMessageWithHasShownBulkWarning(bool hasShownBulkWarning) {
    if (!delegate_) return;
    // The folder decides what deleting means. In spam and trash it is permanent and asks its own
    // question whether or not the bulk warning was shown; in the Outbox it runs without a further
    // question; elsewhere the messages go to the trash.
    switch (delegate_->triagingInFolder()) {
        case ZPTriagingInFolder::Spam:
            // Logged as the question is put, so it counts even if the user then cancels.
            logEvent(kEmptySpamEvent, app::kZPSpaceIDSpam);
            confirmPermanentDelete(delegate_->messagesToTriage());
            return;
        case ZPTriagingInFolder::Trash:
            logEvent(kEmptyTrashEvent, app::kZPSpaceIDTrash);
            confirmPermanentDelete(delegate_->messagesToTriage());
            return;
        case ZPTriagingInFolder::Outbox:
            triageRemovingMessages(ZPTriageOperation::Delete, delegate_->messagesToTriage(),
                                   &ZPMailTriager::deleteOutboxMessages);
            return;
        case ZPTriagingInFolder::Ordinary:
            break;
    }
    const auto account = currentAccount();
    // No account, or a setting never made, counts as not asking. With the setting on, 1 message is
    // confirmed here, but a selection that has just passed the bulk warning is not.
    const bool ask = !hasShownBulkWarning && account && account->confirmDelete().value_or(false);
    if (ask) {
        // The question counts the messages selected now, while markMessagesDeleted() reads the
        // selection again on OK.
        confirmAction({"kDeleteOneMessageTitle", "kDeleteOneMessage", "kDeleteManyMessagesTitle",
                       "kDeleteManyMessages"},
                      delegate_->messagesToTriage().size(), true,
                      [self = shared_from_this()] { self->markMessagesDeleted(); });
    } else {
        markMessagesDeleted();
    }
    // Reached on both branches and without waiting for the dialog's answer. Spam, trash and Outbox
    // have returned above and do not log it.
    logScreenEvent(kDeleteConfirmEvent);
}

void ZPToolbarActions::confirmPermanentDelete(const ZPTriageMessages& messages) {
    if (messages.empty()) return;
    // The closure carries the very messages the question was about, so a selection changed in the
    // meantime does not alter what is permanently deleted.
    confirmAction({"kPermananentDeleteOneMessageTitle", "kPermanentDeleteOneMessage",
                   "kPermananentDeleteManyMessagesTitle", "kPermanentDeleteManyMessages"},
                  messages.size(), true, [self = shared_from_this(), messages] {
                      self->triageRemovingMessages(ZPTriageOperation::Delete, messages,
                                                   &ZPMailTriager::permanentlyDeleteMessages);
                  });
}

void ZPToolbarActions::markMessagesDeleted() {
    // May run long after the tap, from the confirmation's OK, when the screen could have gone.
    if (!delegate_) return;
    triageRemovingMessages(ZPTriageOperation::Delete, delegate_->messagesToTriage(),
                           &ZPMailTriager::trashMessages);
}

// ---- spam and not spam --------------------------------------------------------------------

void ZPToolbarActions::toolbarActionSpamButtonClicked() {
    PELLAM_UI_CHECK_MAIN("the spam button");
    if (!delegate_ || delegate_->messagesToTriage().empty()) return;
    showBulkWarningAlertViewIfNecessary(ZPTriageOperation::Spam, [self = shared_from_this()](bool shown) {
        self->spamMessageWithHasShownBulkWarning(shown);
    });
}

void ZPToolbarActions::spamMessageWithHasShownBulkWarning(bool hasShownBulkWarning) {
    if (!delegate_) return;
    const auto account = currentAccount();
    // The same rule as for delete, with the account's spam setting: a bulk warning already shown,
    // a missing account or an unset choice all skip the question.
    const bool ask = !hasShownBulkWarning && account && account->confirmMarkAsSpam().value_or(false);
    if (ask) {
        // OK does not delete here, so the ordinary alert is used and not the destructive one.
        confirmAction(
            {"kSpamOneMessageTitle", "kSpamOneMessage", "kSpamManyMessagesTitle", "kSpamManyMessages"},
            delegate_->messagesToTriage().size(), false,
            [self = shared_from_this()] { self->markMessagesAsSpam(); });
    } else {
        markMessagesAsSpam();
    }
    logScreenEvent(kSpamConfirmEvent);
}

void ZPToolbarActions::markMessagesAsSpam() {
    if (!delegate_) return;
    triageRemovingMessages(ZPTriageOperation::Spam, delegate_->messagesToTriage(),
                           &ZPMailTriager::spamMessages);
}

void ZPToolbarActions::toolbarActionUnspamButtonClicked() {
    PELLAM_UI_CHECK_MAIN("the not-spam button");
    if (!delegate_ || delegate_->messagesToTriage().empty()) return;
    showBulkWarningAlertViewIfNecessary(ZPTriageOperation::Unspam, [self = shared_from_this()](bool shown) {
        self->unspamMessageWithHasShownBulkWarning(shown);
    });
}

// Not spam has no confirmation setting, so it makes no difference whether the warning was shown.
void ZPToolbarActions::unspamMessageWithHasShownBulkWarning(bool /*hasShownBulkWarning*/) {
    markMessagesAsUnspam();
    logScreenEvent(kUnspamConfirmEvent);
}

void ZPToolbarActions::markMessagesAsUnspam() {
    if (!delegate_) return;
    triageRemovingMessages(ZPTriageOperation::Unspam, delegate_->messagesToTriage(),
                           [](const ZPTriageMessages& messages, std::function<void(bool)> callback) {
                               // Not spam is stored as a move to the inbox. The operation stays
                               // Unspam, so the delegate and the toast still speak of not spam and
                               // not of a move.
                               ZPMailTriager::moveMessages(messages, kInboxFolderID, std::move(callback));
                           });
}

// ---- move ---------------------------------------------------------------------------------

void ZPToolbarActions::toolbarActionMoveToFolderButtonClicked() {
    PELLAM_UI_CHECK_MAIN("the move button");
    if (!delegate_ || delegate_->messagesToTriage().empty()) return;
    // The flag is ignored because the folder picker comes next either way, and it can be
    // cancelled.
    showBulkWarningAlertViewIfNecessary(ZPTriageOperation::Move,
                                        [self = shared_from_this()](bool) { self->moveToFolder(); });
}

void ZPToolbarActions::moveToFolder() {
    if (!delegate_) return;
    // Read and tested again, since the bulk warning may have been open since the tap. The picker
    // takes this list along, and it comes back with the chosen folder.
    auto messages = delegate_->messagesToTriage();
    if (messages.empty()) return;
    // The picker knows the handler only weakly, so something else must own the handler until the
    // choice is made.
    auto picker = std::make_shared<ZPFolderListViewController>(
        std::weak_ptr<FolderListViewControllerDelegate>(shared_from_this()), std::move(messages));
    if (const auto& present = shell().present)
        present(picker, {});
    else
        LOG_WARN("No way to present the move picker");
}

void ZPToolbarActions::moveToSelectedFolder(const std::shared_ptr<ZPFolder>& folder,
                                            const ZPTriageMessages& selectedMessages) {
    PELLAM_UI_CHECK_MAIN("the move picker's choice");
    if (!folder) return;
    // A folder without an ID cannot be a target; the choice then ends with no triage and no
    // notice.
    if (const auto fid = folder->fid()) moveMessagesToFolderWithFolderID(*fid, selectedMessages);
}

void ZPToolbarActions::didSelectCancel() {
    PELLAM_UI_CHECK_MAIN("the move picker's cancel");
    // The list is empty because nothing was triaged, and no willFinishTriagingOperation() has come
    // before it.
    if (delegate_) delegate_->didCancelTriagingOperation(ZPTriageOperation::Move, {});
}

void ZPToolbarActions::moveMessagesToFolderWithFolderID(const std::string& folderID,
                                                        const ZPTriageMessages& messages) {
    if (folderID.empty() || messages.empty()) return;
    // Binds the folder ID into the closure, so the frame can call any triager function with just
    // the messages and a callback.
    triageRemovingMessages(ZPTriageOperation::Move, messages,
                           [folderID](const ZPTriageMessages& moving, std::function<void(bool)> callback) {
                               ZPMailTriager::moveMessages(moving, folderID, std::move(callback));
                           });
}

// ---- the frames -----------------------------------------------------------------------------

void ZPToolbarActions::triageRemovingMessages(ZPTriageOperation operation, const ZPTriageMessages& messages,
                                              const TriagerCall& triage) {
    // The frame for operations that take messages off the list. Its order matters: overlay, notice
    // to the delegate, store, then the list's title.
    if (!delegate_ || messages.empty()) return;
    // The delegate's notice may let go of the screen that owns this handler.
    const auto keep = shared_from_this();
    auto list = ZPTriageListScreen::shared();
    if (list && messages.size() >= kZPBulkTriageThreshold) list->showFullScreenActivityIndicator();
    // Comes before the triager is called, so the screen hears of the operation while the messages
    // are still as they were.
    delegate_->willFinishTriagingOperation(operation, messages);
    triage(messages, [self = keep, operation, messages](bool saved) {
        // Brings the answer to the main queue, which finishTriaging() requires. Being queued, it
        // runs after the rest of this method even if the triager answers at once.
        dispatch::Queue::main()->async(
            [self, operation, messages, saved] { self->finishTriaging(operation, messages, saved); });
    });
    // The list need not wait for the store to settle the title and take the
    // overlay away; the toast waits for the triager's answer, so that it
    // never tells of a change that was not stored.
    if (list) {
        list->setTitleForNavigationBar();
        list->hideFullScreenActivityIndicator();
    }
}

void ZPToolbarActions::triageToggle(ZPTriageOperation operation, const ZPTriageMessages& messages,
                                    const TriagerCall& triage, const std::string& bulkEvent) {
    // The frame for changes that leave the messages in the list. Here the overlay stays up until
    // the store has answered, where the removing frame takes it away at once.
    if (!delegate_ || messages.empty()) return;
    const auto keep = shared_from_this();
    const bool bulk = messages.size() >= kZPBulkTriageThreshold;
    if (bulk)
        if (auto list = ZPTriageListScreen::shared()) list->showFullScreenActivityIndicator();
    delegate_->willFinishTriagingOperation(operation, messages);
    triage(messages, [self = keep, operation, messages](bool saved) {
        dispatch::Queue::main()->async([self, operation, messages, saved] {
            // Done before finishTriaging(), which returns early without a delegate, so the overlay
            // goes even when the screen has gone. The call is made for small selections too, which
            // never raised it.
            if (auto list = ZPTriageListScreen::shared()) list->hideFullScreenActivityIndicator();
            self->finishTriaging(operation, messages, saved);
        });
    });
    // Logged without waiting for the store and without a space ID, whichever screen asked; a
    // selection below the threshold logs nothing.
    if (bulk) logEvent(bulkEvent, std::nullopt);
}

void ZPToolbarActions::finishTriaging(ZPTriageOperation operation, const ZPTriageMessages& messages,
                                      bool saved) {
    PELLAM_UI_CHECK_MAIN("the end of a triage");
    // With the screen gone nobody is told: no toast on success and no notice on failure.
    if (!delegate_) return;
    if (saved)
        showCompletionToast(operation, messages.size());
    else
        showNotice(kErrorTitleKey, kTriageFailedMessageKey);
    // Tested again because the toast calls into the delegate, which may let go of this handler
    // meanwhile.
    if (delegate_) delegate_->didFinishTriagingOperation(operation, messages, saved);
}

void ZPToolbarActions::markMessageUnreadOrRead() {
    PELLAM_UI_CHECK_MAIN("the read button");
    if (!delegate_) return;
    const auto messages = delegate_->messagesToTriage();
    if (messages.empty()) return;
    bool asRead = false;
    // One target is worked out for the whole selection, so a mix of read and unread messages ends
    // up alike.
    ZPMailTriager::calculateMessagesTargetStates(messages, &asRead, nullptr);
    markMessagesRead(asRead);
}

void ZPToolbarActions::markMessagesRead(bool asRead) {
    PELLAM_UI_CHECK_MAIN("the read button");
    if (!delegate_) return;
    // Reads the selection itself rather than taking it from markMessageUnreadOrRead(), so it can
    // also be called directly with a fixed state.
    const auto messages = delegate_->messagesToTriage();
    if (messages.empty()) return;
    triageToggle(
        asRead ? ZPTriageOperation::Read : ZPTriageOperation::Unread, messages,
        [asRead](const ZPTriageMessages& marking, std::function<void(bool)> callback) {
            ZPMailTriager::markMessages(marking, asRead, std::move(callback));
        },
        asRead ? kBulkReadEvent : kBulkUnreadEvent);
}

// Does not use triageToggle() because the operation is not known beforehand: the store picks star
// or unstar and reports it in a first callback, then reports in a second whether the change was
// saved.
void ZPToolbarActions::changeSelectedMessagesFlagState() {
    PELLAM_UI_CHECK_MAIN("the star button");
    if (!delegate_) return;
    const auto messages = delegate_->messagesToTriage();
    if (messages.empty()) return;
    const auto keep = shared_from_this();
    const bool bulk = messages.size() >= kZPBulkTriageThreshold;
    if (bulk)
        if (auto list = ZPTriageListScreen::shared()) list->showFullScreenActivityIndicator();
    // The operation the store chose, once it is heard of (main queue only).
    auto chosen = std::make_shared<std::optional<ZPTriageOperation>>();
    // Records the operation, logs it for a bulk selection and tells the delegate, in that one
    // step. `chosen` is shared because the second callback has to read what the first one wrote.
    const auto choose = [keep, messages, bulk, chosen](ZPTriageOperation operation) {
        *chosen = operation;
        if (bulk)
            logEvent(operation == ZPTriageOperation::Star ? kBulkFlagEvent : kBulkUnflagEvent, std::nullopt);
        if (keep->delegate_) keep->delegate_->willFinishTriagingOperation(operation, messages);
    };
    ZPMailTriager::changeMessagesFlagState(
        messages,
        [choose](bool star) {
            // Both callbacks go through the main queue, so a choice reported before the saved
            // answer is also handled before it.
            dispatch::Queue::main()->async(
                [choose, star] { choose(star ? ZPTriageOperation::Star : ZPTriageOperation::Unstar); });
        },
        [keep, messages, choose, chosen](bool saved) {
            dispatch::Queue::main()->async([keep, messages, choose, chosen, saved] {
                // Taken away first, so it goes whether or not the delegate is still there.
                if (auto list = ZPTriageListScreen::shared()) list->hideFullScreenActivityIndicator();
                // No choice came (the messages or the store have gone): the
                // screen's own reading stands in for it.
                if (!chosen->has_value()) {
                    bool star = false;
                    ZPMailTriager::calculateMessagesTargetStates(messages, nullptr, &star);
                    // Fills `chosen`, so the dereference below has a value in every case, and a
                    // delegate still present hears the start of the operation before its end.
                    choose(star ? ZPTriageOperation::Star : ZPTriageOperation::Unstar);
                }
                keep->finishTriaging(**chosen, messages, saved);
            });
        });
}

// ---- empty folder ---------------------------------------------------------------------------

void ZPToolbarActions::permanentlyDeleteAllMessagesFromFolder(const std::shared_ptr<ZPFolder>& folder) {
    PELLAM_UI_CHECK_MAIN("emptying a folder");
    if (!folder) return;
    // Emptying needs the network, so the reachability answer comes first and the work goes on from
    // it on the main queue. The closure holds both the handler and the folder until then.
    auto answer = [self = shared_from_this(), folder](bool reachable) {
        dispatch::Queue::main()->async(
            [self, folder, reachable] { self->emptyFolderWhenReachable(folder, reachable); });
    };
    if (const auto& check = shell().checkReachability)
        check(std::move(answer));
    else
        app::ZPReachabilityManager::sharedInstance().checkReachability(std::move(answer));
}

void ZPToolbarActions::emptyFolderWhenReachable(const std::shared_ptr<ZPFolder>& folder, bool reachable) {
    if (!delegate_) return;
    // Stops before the delegate is told of anything, so it has no started operation to close.
    if (!reachable) return showNotice("kNetworkNotReachableTitle", "kRequiresNetworkConnectionDialogMessage");
    // Read before the triager sets it to 0: the toast counts what was there.
    const auto total = folder->total().value_or(0);
    // A folder without an ID, or whose total is unknown or 0, is left alone without a toast.
    if (!folder->fid() || total < 1) return;
    // The message list is empty because the whole folder is meant and not the selection; the
    // delegate has to go by the operation.
    delegate_->willFinishTriagingOperation(ZPTriageOperation::EmptyFolder, {});
    // `total` travels with the closure: 12 messages give the plural toast with 12, a single one
    // the singular.
    ZPMailTriager::emptyFolder(folder, [self = shared_from_this(), total](bool emptied) {
        dispatch::Queue::main()->async([self, total, emptied] {
            if (!self->delegate_) return;
            if (emptied)
                self->showCompletionToast(ZPTriageOperation::EmptyFolder, static_cast<std::size_t>(total));
            else
                showNotice(kErrorTitleKey, kEmptyFolderFailedMessageKey);
            // Tested again after the toast or the notice, as in finishTriaging().
            if (self->delegate_)
                self->delegate_->didFinishTriagingOperation(ZPTriageOperation::EmptyFolder, {}, emptied);
        });
    });
}

// ---- compose ----------------------------------------------------------------------------------

void ZPToolbarActions::compose() {
    PELLAM_UI_CHECK_MAIN("the compose button");
    // Set before the compose screen is made. The three ways of answering a message do not set it.
    app::ZPTracker::sharedInstance().setCurrentComposeSpaceId(app::kZPSpaceIDMessageViewCompose);
    presentCompose(ZPComposeKind::New);
}

void ZPToolbarActions::reply() {
    PELLAM_UI_CHECK_MAIN("the reply button");
    presentCompose(ZPComposeKind::Reply);
}

void ZPToolbarActions::replyAll() {
    PELLAM_UI_CHECK_MAIN("the reply-all button");
    presentCompose(ZPComposeKind::ReplyAll);
}

void ZPToolbarActions::forward() {
    PELLAM_UI_CHECK_MAIN("the forward button");
    presentCompose(ZPComposeKind::Forward);
}

void ZPToolbarActions::presentCompose(ZPComposeKind kind) {
    std::shared_ptr<ZPMessage> message;
    // A new message needs neither a delegate nor a selection; the other kinds need both.
    if (kind != ZPComposeKind::New) {
        if (!delegate_) return;
        const auto messages = delegate_->messagesToTriage();
        // Only the first message of the selection is answered or forwarded, however many there
        // are. A null first entry ends the call.
        if (messages.empty() || !messages.front()) return;
        message = messages.front();
    }
    const auto& current = shell();
    // Without a factory in the shell, or when it returns null, nothing opens and nothing is
    // logged.
    if (!current.makeComposeScreen) return;
    auto screen = current.makeComposeScreen(kind, message);
    if (!screen) return;
    if (!current.present) {
        LOG_WARN("No way to present the compose screen");
        return;
    }
    // The function handed over logs a page view of the message list; the move picker hands over an
    // empty one.
    current.present(std::move(screen), [] { logMessageListPageView(); });
}

// ---- the completion toast ---------------------------------------------------------------------

void ZPToolbarActions::showCompletionToast(ZPTriageOperation operation, std::size_t count) {
    // Emptying a folder borrows the delete row, so 12 messages use
    // "kMessagesDeletedCompletionTitle". The real operation is still passed on below, where it
    // decides the colour and the toolbar.
    const auto code = static_cast<std::size_t>(
        operation == ZPTriageOperation::EmptyFolder ? ZPTriageOperation::Delete : operation);
    // An operation without a row gets no toast.
    if (code >= kToastKeys.size()) return;
    const auto& keys = kToastKeys[code];
    displayBottomStatusLabelAnimatedWithTitle(
        stringWithCountFormat(localized(count < 2 ? keys.singular : keys.plural),
                              static_cast<long long>(count)),
        operation);
}

void ZPToolbarActions::displayBottomStatusLabelAnimatedWithTitle(const std::string& title,
                                                                 ZPTriageOperation operation) {
    // Also guarantees a delegate for the calls to it further down, as the answer is false without
    // one.
    if (!shouldShowBottomStatusLabel()) return;
    const auto list = ZPTriageListScreen::shared();
    if (!list) return;
    auto* navigation = list->triageNavigationController();
    const auto& statusView = list->bottomStatusView();
    if (!navigation || !statusView) return;

    // Placed above the toolbar, so the toast is seen over it.
    navigation->view()->insertSubviewAboveSubview(statusView, &navigation->toolbar());
    // The fade of an earlier toast leaves the view at 0, so it has to be made opaque again.
    statusView->setAlpha(1);
    if (const auto& label = list->bottomStatusLabel()) {
        label->setText(title);
        label->setBackgroundColor(
            ZPMessageTriageHelper::confirmationViewBackgroundColorWithOperation(operation));
    }
    // Set from the delegate's answer at once, while the toast is still showing. On a tablet the
    // toolbar is left alone.
    if (isPhone())
        navigation->setToolbarHidden(!delegate_->shouldShowToolbarAfterMessageTriageOperation(operation));

    // The toast stays for the show time, passed as the delay, then fades over the dismiss time.
    // The closure holds its own pointer to the view, and the view stays in place at alpha 0.
    ui::View::animateWithDuration(
        delegate_->timeToDismissNotificationToast(), delegate_->timeToShowNotificationToast(), 0,
        [statusView] { statusView->setAlpha(0); },
        [self = shared_from_this(), operation](bool finished) {
            // A fade cut short belongs to a toast that a newer one replaced;
            // the newer one sets the toolbar for its own operation.
            if (finished) self->removeBottomStatusLabelAnimatedWithTriageOperation(operation);
        });
}

// Takes no view away: once the fade has ended, it only brings back the phone's toolbar.
void ZPToolbarActions::removeBottomStatusLabelAnimatedWithTriageOperation(ZPTriageOperation operation) {
    if (!delegate_ || !isPhone()) return;
    // Asked again and not remembered from the start of the toast, so the delegate's answer at this
    // moment counts.
    if (!delegate_->shouldShowToolbarAfterMessageTriageOperation(operation)) return;
    const auto list = ZPTriageListScreen::shared();
    if (!list) return;
    if (auto* navigation = list->triageNavigationController()) navigation->setToolbarHidden(false);
    // Called even when there is no navigation controller to show the toolbar.
    list->restoreToolbar();
}

}  // namespace pellam
