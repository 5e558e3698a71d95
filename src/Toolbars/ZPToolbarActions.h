// The one handler behind every triage and compose button of the mail
// screens. Each screen makes its own with itself as the delegate: the
// handler asks it which messages to act on and in which kind of folder,
// tells it before and after each operation, warns before bulk operations,
// asks for the confirmations the account's settings want, hands the work to
// the local-first triager, shows the completion toast at the foot of the
// screen and logs the usage events.
#pragma once

#include <functional>
#include <memory>
#include <string>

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
    // On the main thread, once the triager has answered.
    virtual void didFinishTriagingOperation(ZPTriageOperation operation,
                                            const ZPTriageMessages& messages) = 0;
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
};

class ZPToolbarActions : public FolderListViewControllerDelegate,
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
    void markMessageUnreadOrRead();
    void changeSelectedMessagesFlagState();
    // Empties the folder for good (the sidebar's button, after its own
    // confirmation).
    void permanentlyDeleteAllMessagesFromFolder(const std::shared_ptr<ZPFolder>& folder);

    // ---- compose ------------------------------------------------------------
    void compose();
    void reply();
    void replyAll();
    void forward();

    // ---- FolderListViewControllerDelegate -----------------------------------
    void moveToSelectedFolder(const std::shared_ptr<ZPFolder>& folder,
                              const ZPTriageMessages& selectedMessages) override;
    void didSelectCancel() override;

    // The signed-in account, for the main queue.
    std::shared_ptr<ZPAccount> currentAccount() const;
    // The toast shows only for screens that have one.
    bool shouldShowBottomStatusLabel() const;

  private:
    ToolbarUtilityDelegate* delegate_;
};

}  // namespace pellam
