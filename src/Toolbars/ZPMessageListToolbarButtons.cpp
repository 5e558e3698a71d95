/*
 * Makes the triage buttons once and arranges them into a row of items that is kept between calls.
 * Asking for a folder's items builds the row afresh and enables what that folder allows; asking
 * for the checked messages' items then swaps the read and star slots in the same row, so the
 * folder call has to come first. Taps carry no decision of their own: each is passed to the
 * parent, which does the work.
 */
#include "Toolbars/ZPMessageListToolbarButtons.h"

#include <functional>

#include "DataModel/ZPFolder.h"
#include "MailProcessing/ZPMailTriager.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"

namespace pellam {

namespace {

constexpr const char* kSpamImageName = "generic-icn-mark-as-spam";
constexpr const char* kUnspamImageName = "generic-icn-mark-as-unspam";
constexpr const char* kMoveToFolderImageName = "generic-icn-move-to-folder";
constexpr const char* kDeleteImageName = "generic-icn-delete";
constexpr const char* kMarkAsReadImageName = "generic-icn-mark-as-read";
constexpr const char* kMarkAsUnreadImageName = "generic-icn-mark-as-unread";
constexpr const char* kStarImageName = "generic-icn-mark-as-star";
constexpr const char* kUnstarImageName = "generic-icn-mark-as-unstar";
constexpr const char* kSelectAllImageName = "generic-icn-navbar-selectall-active";
constexpr const char* kSelectAllCheckedImageName = "icn-toolbar-checkbox-checked";

// The Select All checkbox sits a little below the top of the bar.
constexpr double kSelectAllButtonY = 5.0;

// A custom button showing the image, exactly its size, that runs `action`
// on touch-up-inside.
std::shared_ptr<ui::Button> buttonWithImage(const void* target, const std::string& imageName,
                                            const std::string& actionName, std::function<void()> action) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    // An image that cannot be found leaves a button of size 0 by 0, so nothing shows in its slot
    // and the rest of the bar still works.
    const auto image = ui::Image::imageNamed(imageName);
    button->setImage(image, ui::ControlStateNormal);
    button->setFrame({0, 0, image ? image->size.width : 0, image ? image->size.height : 0});
    // The parent's methods take no sender, so the handler drops the control it is given.
    button->addTarget(target, actionName, ui::ControlEventTouchUpInside,
                      [run = std::move(action)](ui::Control&) { run(); });
    return button;
}

ui::BarButtonItemPtr barButtonItemWithButton(const std::shared_ptr<ui::Button>& button) {
    return ui::BarButtonItem::withCustomView(button);
}

ui::BarButtonItemPtr barButtonItemWithImageName(const void* target, const std::string& imageName,
                                                const std::string& actionName, std::function<void()> action) {
    return barButtonItemWithButton(buttonWithImage(target, imageName, actionName, std::move(action)));
}

// An item whose view is our own button: the toolbar does not pass the
// item's state on to a custom view, so the button is switched with it, or a
// disabled item would still act on a tap.
void setItemEnabled(const ui::BarButtonItemPtr& item, bool enabled) {
    item->setEnabled(enabled);
    // The cast gives null for an item with no custom view or with a view that is not a control;
    // then only the item itself is switched.
    if (auto* control = dynamic_cast<ui::Control*>(item->customView().get())) control->setEnabled(enabled);
}

}  // namespace

ZPMessageListToolbarButtons::ZPMessageListToolbarButtons(ZPMessageListToolbarButtonsParent& parent)
    : parent_(parent) {
    // The handlers set below capture a plain `this`. Callers get shared pointers to the buttons,
    // which can outlive this object, so they must not be tapped after it is gone, and the object
    // must stay at its address.
    PELLAM_UI_CHECK_MAIN("ZPMessageListToolbarButtons");
    selectAllButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    const auto selectAllImage = ui::Image::imageNamed(kSelectAllImageName);
    // Checked and unchecked are two background images chosen by the selected state, so flipping
    // that state is enough to change the look. The frame takes its size from the unchecked image.
    selectAllButton_->setBackgroundImage(selectAllImage, ui::ControlStateNormal);
    selectAllButton_->setBackgroundImage(ui::Image::imageNamed(kSelectAllCheckedImageName),
                                         ui::ControlStateSelected);
    selectAllButton_->setFrame({0, kSelectAllButtonY, selectAllImage ? selectAllImage->size.width : 0,
                                selectAllImage ? selectAllImage->size.height : 0});
    selectAllButton_->addTarget(this, "selectAllCellsInTableView:", ui::ControlEventTouchUpInside,
                                [this](ui::Control& sender) { selectAllCellsInTableView(&sender); });

    spamButton_ =
        barButtonItemWithImageName(this, kSpamImageName, "spamMessage:", [this] { parent_.spamMessage(); });
    unspamButton_ = barButtonItemWithImageName(this, kUnspamImageName,
                                               "unspamMessage:", [this] { parent_.unspamMessage(); });
    moveToFolderButton_ = barButtonItemWithImageName(this, kMoveToFolderImageName,
                                                     "moveToFolder:", [this] { parent_.moveToFolder(); });
    trashButton_ = barButtonItemWithImageName(this, kDeleteImageName,
                                              "trashMessage:", [this] { parent_.trashMessage(); });
    // Read and unread are one toggle, as are star and unstar: the list
    // decides from the checked rows which way it goes.
    markAsReadButton_ = barButtonItemWithImageName(this, kMarkAsReadImageName, "markMessageUnread",
                                                   [this] { parent_.markMessageUnread(); });
    markAsUnreadButton_ = barButtonItemWithImageName(this, kMarkAsUnreadImageName, "markMessageUnread",
                                                     [this] { parent_.markMessageUnread(); });
    starButton_ = barButtonItemWithImageName(this, kStarImageName, "star", [this] { parent_.starMessage(); });
    unstarButton_ =
        barButtonItemWithImageName(this, kUnstarImageName, "star", [this] { parent_.starMessage(); });
}

std::vector<ui::BarButtonItemPtr> ZPMessageListToolbarButtons::toolbarItemsForFolder(
    const std::string& folderID) {
    // One space item fills all four gaps. The buttons land on the even places: trash 0, move 2,
    // spam or unspam 4, read 6, star 8. kReadItemIndex and kStarItemIndex rely on this order, so a
    // change here must be matched there. Building the row again also undoes an earlier swap to
    // unread or unstar.
    const auto& space = ui::BarButtonItem::flexibleSpace();
    const auto& spamItem = folderID == kSpamFolderID ? unspamButton_ : spamButton_;
    toolbarItemsCache_ = {trashButton_,      space, moveToFolderButton_, space, spamItem, space,
                          markAsReadButton_, space, starButton_};

    // The Outbox leaves only trash enabled. Drafts and the starred folder keep trash, read and
    // star but lose move and spam. Other folders keep all five.
    bool readAndStar = true;
    bool moveAndSpam = true;
    if (folderID == kOutboxFolderID) {
        // Unsent mail can only be dropped.
        readAndStar = false;
        moveAndSpam = false;
    } else if (folderID == kDraftFolderID || parent_.currentFolderIsStarredFolder()) {
        moveAndSpam = false;
    }
    // The buttons are shared between folders, so each call sets these states anew, or those of the
    // previous folder would linger. The unread and unstar buttons need no switching here: they
    // enter the row only while the read and star slots are both enabled.
    setItemEnabled(trashButton_, true);
    setItemEnabled(markAsReadButton_, readAndStar);
    setItemEnabled(starButton_, readAndStar);
    setItemEnabled(moveToFolderButton_, moveAndSpam);
    setItemEnabled(spamButton_, moveAndSpam);
    setItemEnabled(unspamButton_, moveAndSpam);
    return toolbarItemsCache_;
}

std::vector<ui::BarButtonItemPtr> ZPMessageListToolbarButtons::toolbarItemsForSelectedMessages(
    const ZPTriageMessages& messages) {
    // Before any folder's items there is nothing to adjust.
    if (toolbarItemsCache_.size() <= kStarItemIndex) return toolbarItemsCache_;
    // In the Outbox both slots are disabled, and swapping in a partner could put an enabled button
    // there.
    if (!toolbarItemsCache_[kReadItemIndex]->isEnabled() ||
        !toolbarItemsCache_[kStarItemIndex]->isEnabled()) {
        return toolbarItemsCache_;
    }
    // The flags say what a tap should do to the messages. With read true and flagged false, slot 6
    // offers "mark as read" and slot 8 "unstar".
    bool shouldMarkAsRead = false;
    bool shouldMarkAsFlagged = false;
    mailprocessing::ZPMailTriager::calculateMessagesTargetStates(messages, &shouldMarkAsRead,
                                                                 &shouldMarkAsFlagged);
    toolbarItemsCache_[kReadItemIndex] = shouldMarkAsRead ? markAsReadButton_ : markAsUnreadButton_;
    toolbarItemsCache_[kStarItemIndex] = shouldMarkAsFlagged ? starButton_ : unstarButton_;
    // The caller gets a copy, so a swap shows up on screen only once the returned items are given
    // to the toolbar.
    return toolbarItemsCache_;
}

void ZPMessageListToolbarButtons::selectAllCellsInTableView(ui::Control* sender) {
    // The cast also turns a null sender away. The button flips before the parent is called, so the
    // parent already finds it in its new state.
    auto* button = dynamic_cast<ui::Button*>(sender);
    if (!button) return;
    button->setSelected(!button->isSelected());
    parent_.selectAllMessages();
}

}  // namespace pellam
