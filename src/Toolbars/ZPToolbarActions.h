// The one handler behind every triage and compose button of the mail
// screens. Each screen makes its own with itself as the delegate: the
// handler asks it which messages to act on and in which kind of folder,
// tells it before and after each operation, warns before bulk operations,
// asks for the confirmations the account's settings want, hands the work to
// the local-first triager, shows the completion toast at the foot of the
// screen and logs the usage events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Toolbars/MessageViewToolbarDelegate.h"
#include "Toolbars/ZPFolderListViewController.h"
#include "Toolbars/ZPTriageOperation.h"
#include "platform/ui/ViewController.h"

namespace pellam {

class ZPAccount;
class ZPFolder;

// Which screen a delegate is: the usage events and the toast depend on it.
enum class ZPTriageScreen {
    MessageList,
    MessageView,
    CardSelections,
    CardSwipe,
    Other,
};

class ToolbarUtilityDelegate {
  public:
    virtual ~ToolbarUtilityDelegate() = default;
    // On the main thread, just before the operation goes to the triager (no
    // messages for an empty folder).
    virtual void willFinishTriagingOperation(ZPTriageOperation operation,
                                             const ZPTriageMessages& messages) = 0;
    // On the main thread, once the triager has answered: `saved` says
    // whether the change was stored (for an empty folder, whether the
    // service emptied it). On NO the user has been told it failed and the
    // messages are where they were (a large change saved in batches may
    // have moved the ones of its earlier batches).
    virtual void didFinishTriagingOperation(ZPTriageOperation operation, const ZPTriageMessages& messages,
                                            bool saved) = 0;
    // The move picker was cancelled (Move, no messages).
    virtual void didCancelTriagingOperation(ZPTriageOperation operation,
                                            const ZPTriageMessages& messages) = 0;
    virtual ZPTriageMessages messagesToTriage() = 0;
    virtual ZPTriagingInFolder triagingInFolder() = 0;
    // Seconds the toast stays fully shown, and seconds it takes to fade.
    virtual double timeToShowNotificationToast() = 0;
    virtual double timeToDismissNotificationToast() = 0;
    // Whether the phone's bottom toolbar comes back after the toast.
    virtual bool shouldShowToolbarAfterMessageTriageOperation(ZPTriageOperation operation) = 0;
    virtual ZPTriageScreen triageScreen() const { return ZPTriageScreen::Other; }
};

// The compose screens the compose, reply, reply-all and forward buttons open.
enum class ZPComposeKind { New, Reply, ReplyAll, Forward };

// What the handler needs of the application above it. Set once at start-up;
// unset members do nothing (compose) or take the process's own (present:
// nothing is shown without it; reachability: the shared manager).
struct ZPToolbarActionsShell {
    // Makes the compose screen of a kind, for the message replied to or
    // forwarded (null for a new message).
    std::function<ui::ViewControllerPtr(ZPComposeKind, const std::shared_ptr<ZPMessage>&)> makeComposeScreen;
    // Presents a screen in a navigation container; the block runs once
    // when it has gone.
    std::function<void(ui::ViewControllerPtr, std::function<void()>)> present;
    // Whether the service can be reached; the answer may come on any queue.
    std::function<void(std::function<void(bool)>)> checkReachability;
    // Where the usage goes (unset: the process's tracker): an event in a
    // space (none: the message list's current space), and the message
    // list's page view.
    std::function<void(const std::string& event, std::optional<std::uint32_t> spaceID)> logEvent;
    std::function<void()> logMessageListPageView;
};

class ZPToolbarActions : public FolderListViewControllerDelegate,
                         public MessageReplyToolbarDelegate,
                         public std::enable_shared_from_this<ZPToolbarActions> {
  public:
    // The delegate is the screen that owns the handler; it must outlive it
    // or clear itself with setToolbarUtilityDelegate(nullptr).
    explicit ZPToolbarActions(ToolbarUtilityDelegate* delegate);
    ~ZPToolbarActions() override;
    ZPToolbarActions(const ZPToolbarActions&) = delete;
    ZPToolbarActions& operator=(const ZPToolbarActions&) = delete;

    static void setShell(ZPToolbarActionsShell shell);
    static const ZPToolbarActionsShell& shell();

    ToolbarUtilityDelegate* toolbarUtilityDelegate() const { return delegate_; }
    void setToolbarUtilityDelegate(ToolbarUtilityDelegate* delegate) { delegate_ = delegate; }

    // ---- the triage buttons (the tapped control is not looked at) ----------
    void toolbarActionTrashButtonClicked();
    void toolbarActionSpamButtonClicked();
    void toolbarActionUnspamButtonClicked();
    void toolbarActionMoveToFolderButtonClicked();
    // Marks the messages read when any is unread, else unread.
    void markMessageUnreadOrRead();
    // Marks them as `asRead` says: a button that acts on the state it shows.
    void markMessagesRead(bool asRead);
    // Stars the messages when any is unstarred, else unstars them, as the
    // store decides when the change's turn comes: the screens, the toast and
    // the bulk event follow that decision, not the records this screen read
    // when tapped (a second tap reads them before the first change is back).
    void changeSelectedMessagesFlagState();
    // Empties the folder for good (the sidebar's button, after its own
    // confirmation).
    void permanentlyDeleteAllMessagesFromFolder(const std::shared_ptr<ZPFolder>& folder);

    // ---- compose ------------------------------------------------------------
    void compose();
    // ---- MessageReplyToolbarDelegate: the first message to triage ------------
    void reply() override;
    void replyAll() override;
    void forward() override;

    // ---- FolderListViewControllerDelegate -----------------------------------
    void moveToSelectedFolder(const std::shared_ptr<ZPFolder>& folder,
                              const ZPTriageMessages& selectedMessages) override;
    void didSelectCancel() override;

    // The signed-in account, for the main queue.
    std::shared_ptr<ZPAccount> currentAccount() const;
    // The toast shows only for screens that have one.
    bool shouldShowBottomStatusLabel() const;

  private:
    // Hands the messages to the triager; the block gets whether the local
    // save worked, on the triager's queue.
    using TriagerCall = std::function<void(const ZPTriageMessages&, std::function<void(bool)>)>;

    // The warning before an operation on many messages; the block runs with
    // whether it was shown (not at all when it was cancelled).
    void showBulkWarningAlertViewIfNecessary(ZPTriageOperation operation, std::function<void(bool)> block);
    void trashMessageWithHasShownBulkWarning(bool hasShownBulkWarning);
    void spamMessageWithHasShownBulkWarning(bool hasShownBulkWarning);
    void unspamMessageWithHasShownBulkWarning(bool hasShownBulkWarning);
    void confirmPermanentDelete(const ZPTriageMessages& messages);
    void markMessagesDeleted();
    void markMessagesAsSpam();
    void markMessagesAsUnspam();
    void moveToFolder();
    void moveMessagesToFolderWithFolderID(const std::string& folderID, const ZPTriageMessages& messages);
    // The frame of delete, spam, not spam and move, and that of the read and
    // star toggles.
    void triageRemovingMessages(ZPTriageOperation operation, const ZPTriageMessages& messages,
                                const TriagerCall& triage);
    void triageToggle(ZPTriageOperation operation, const ZPTriageMessages& messages,
                      const TriagerCall& triage, const std::string& bulkEvent);
    // On the main queue once the triager has answered.
    void finishTriaging(ZPTriageOperation operation, const ZPTriageMessages& messages, bool saved);
    void emptyFolderWhenReachable(const std::shared_ptr<ZPFolder>& folder, bool reachable);
    void presentCompose(ZPComposeKind kind);
    void showCompletionToast(ZPTriageOperation operation, std::size_t count);
    void displayBottomStatusLabelAnimatedWithTitle(const std::string& title, ZPTriageOperation operation);
    void removeBottomStatusLabelAnimatedWithTriageOperation(ZPTriageOperation operation);
    // An event the list screen logs in its space and the message screen in
    // its own; other screens log none.
    void logScreenEvent(const std::string& event);

    ToolbarUtilityDelegate* delegate_;
};

}  // namespace pellam
