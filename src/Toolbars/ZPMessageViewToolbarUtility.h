// The message screen's bottom toolbar, for phones and tablets and for an
// Outbox message or a draft, and the reply options sheet (Reply, Reply All,
// Forward, Cancel) that the message screen and the full-screen reader open
// from their reply button. The utility triages nothing itself: each button
// goes to the screen that owns it, which hands triage on to its
// ZPToolbarActions.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "Toolbars/MessageViewToolbarDelegate.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/KeyValueObserving.h"

namespace pellam {

class ZPMessageViewToolbarUtility : public ui::KeyValueObservable {
  public:
    // The tag of the reply options sheet.
    static constexpr int kReplyActionSheetTag = 119;

    // `delegate` is the message screen that owns the utility, null for the
    // full-screen reader. It must outlive the utility or clear itself with
    // setDelegate(nullptr). Main thread only.
    explicit ZPMessageViewToolbarUtility(MessageViewToolbarDelegate* delegate);
    ~ZPMessageViewToolbarUtility() override;
    ZPMessageViewToolbarUtility(const ZPMessageViewToolbarUtility&) = delete;
    ZPMessageViewToolbarUtility& operator=(const ZPMessageViewToolbarUtility&) = delete;

    MessageViewToolbarDelegate* delegate() const { return delegate_; }
    void setDelegate(MessageViewToolbarDelegate* delegate) { delegate_ = delegate; }
    // Told the choice of the sheet open now; set each time one opens.
    MessageReplyToolbarDelegate* messageReplyDelegate() const { return messageReplyDelegate_; }

    // ---- toolbar sets -------------------------------------------------------
    std::vector<ui::BarButtonItemPtr> messageViewToolBarItemsForReply();
    std::vector<ui::BarButtonItemPtr> messageViewToolBarItemsForReplyAll();
    // Unsent mail can only be deleted or a new message written.
    std::vector<ui::BarButtonItemPtr> messageViewToolBarItemsForOutbox();
    // A draft can only be deleted.
    std::vector<ui::BarButtonItemPtr> messageViewToolbarItemsForDraft();
    // Stores whether the sheet offers Reply All, enables every item that a
    // set for an Outbox message or a draft turns off, and answers the set
    // of the device's idiom.
    std::vector<ui::BarButtonItemPtr> messageViewToolbarItemsWithReplyAll(bool replyAll);
    std::vector<ui::BarButtonItemPtr> messageViewToolbarItemsForPad();
    std::vector<ui::BarButtonItemPtr> messageViewToolbarItemsForPhone();
    // Not spam for a message in the spam folder, else spam.
    const ui::BarButtonItemPtr& correctSpamButton() const;
    static ui::BarButtonItemPtr fixedSpaceBarButtonItem(float width);

    // ---- button actions (a tap while the sheet is open only closes it) -----
    void fullScreen(ui::BarButtonItem* sender);
    void compose(ui::BarButtonItem* sender);
    void reply(ui::BarButtonItem* sender);
    void forward(ui::BarButtonItem* sender);
    void moveToFolder(ui::BarButtonItem* sender);
    void trashMessage(ui::BarButtonItem* sender);
    void spamMessage(ui::BarButtonItem* sender);
    void unspamMessage(ui::BarButtonItem* sender);
    // The reply button: opens the reply options sheet.
    void replyAll(ui::BarButtonItem* sender);

    // ---- the reply options sheet -------------------------------------------
    // Opens the sheet beside `item`, telling `replyDelegate` the choice; a
    // call while a sheet is open only closes that one.
    void showReplyOptionsActionSheetFromBarButtonItem(ui::BarButtonItem& item, bool replyAll,
                                                      MessageReplyToolbarDelegate* replyDelegate);
    // Closes an open sheet as its cancel button would; whether there was one.
    bool dismissActionSheetIfVisible();
    const std::shared_ptr<ui::ActionSheet>& replyActionSheet() const { return replyActionSheet_; }
    bool actionSheetIsVisible() const { return actionSheetIsVisible_.get(); }
    bool replyAllFlag() const { return replyAllFlag_; }

    // "actionSheetIsVisible": every change notice carries the new value.
    static std::string_view actionSheetIsVisibleKeyPath();
    ui::KeyValueObservation addActionSheetIsVisibleObserver(std::function<void(bool)> observer);
    static void removeActionSheetIsVisibleObserver(ui::KeyValueObservation& observation);

    const ui::BarButtonItemPtr& replyBarButtonItem() const { return replyBarButtonItem_; }
    const ui::BarButtonItemPtr& trashBarButtonItem() const { return trashBarButtonItem_; }
    const ui::BarButtonItemPtr& moveToFolderBarButtonItem() const { return moveToFolderBarButtonItem_; }
    const ui::BarButtonItemPtr& spamBarButtonItem() const { return spamBarButtonItem_; }
    const ui::BarButtonItemPtr& unspamBarButtonItem() const { return unspamBarButtonItem_; }
    const ui::BarButtonItemPtr& fullScreenButton() const { return fullScreenButton_; }
    const ui::BarButtonItemPtr& composeBarButtonItem() const { return composeBarButtonItem_; }

  protected:
    ui::KeyValueNotifierBase* notifierForKeyPath(std::string_view keyPath) override;

  private:
    class SheetDelegate;
    friend class SheetDelegate;

    void setReplyActionSheet(std::shared_ptr<ui::ActionSheet> sheet);
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex);
    void actionSheetDidDismiss(ui::ActionSheet& sheet);
    // The item whose custom view is `button`, for a tap's sender.
    ui::BarButtonItemPtr makeItem(const char* imageName, const char* actionName,
                                  void (ZPMessageViewToolbarUtility::*action)(ui::BarButtonItem*));

    MessageViewToolbarDelegate* delegate_;
    MessageReplyToolbarDelegate* messageReplyDelegate_ = nullptr;
    std::shared_ptr<SheetDelegate> sheetDelegate_;
    std::shared_ptr<ui::ActionSheet> replyActionSheet_;
    ui::ObservableProperty<bool> actionSheetIsVisible_;
    bool replyAllFlag_ = false;
    ui::BarButtonItemPtr fullScreenButton_, trashBarButtonItem_, replyBarButtonItem_,
        moveToFolderBarButtonItem_, spamBarButtonItem_, unspamBarButtonItem_, composeBarButtonItem_;
};

}  // namespace pellam
