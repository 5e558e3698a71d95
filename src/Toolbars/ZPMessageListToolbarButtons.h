// The message list's bottom triage toolbar on phones while rows are checked:
// the buttons made once, the items for the folder shown with the right ones
// enabled, the read and star buttons matched to the checked rows, and the
// Select All checkbox of the edit-mode bar.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Toolbars/ZPTriageOperation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"

namespace pellam {

// The list screen's side of the toolbar: each tap becomes one of these.
class ZPMessageListToolbarButtonsParent {
  public:
    virtual ~ZPMessageListToolbarButtonsParent() = default;
    virtual void trashMessage() = 0;
    virtual void moveToFolder() = 0;
    virtual void spamMessage() = 0;
    virtual void unspamMessage() = 0;
    virtual void markMessageUnread() = 0;
    virtual void starMessage() = 0;
    // Select All toggled: every row checked, or none.
    virtual void selectAllMessages() = 0;
    virtual bool currentFolderIsStarredFolder() const = 0;
};

class ZPMessageListToolbarButtons {
  public:
    // Index of the read / unread item and of the star / unstar item in the
    // folder's items.
    static constexpr std::size_t kReadItemIndex = 6;
    static constexpr std::size_t kStarItemIndex = 8;

    // The parent must outlive the buttons (the list owns them).
    explicit ZPMessageListToolbarButtons(ZPMessageListToolbarButtonsParent& parent);

    // The nine items for the folder (kept, for the checked rows to adjust).
    std::vector<ui::BarButtonItemPtr> toolbarItemsForFolder(const std::string& folderID);
    // The folder's items with the read and star items matched to the
    // messages (when both are enabled).
    std::vector<ui::BarButtonItemPtr> toolbarItemsForSelectedMessages(const ZPTriageMessages& messages);
    // A tap on Select All: a button sender flips its selected state and the
    // list toggles its selection; any other sender changes nothing.
    void selectAllCellsInTableView(ui::Control* sender);

    const std::shared_ptr<ui::Button>& selectAllButton() const { return selectAllButton_; }
    const ui::BarButtonItemPtr& trashButton() const { return trashButton_; }
    const ui::BarButtonItemPtr& moveToFolderButton() const { return moveToFolderButton_; }
    const ui::BarButtonItemPtr& spamButton() const { return spamButton_; }
    const ui::BarButtonItemPtr& unspamButton() const { return unspamButton_; }
    const ui::BarButtonItemPtr& markAsReadButton() const { return markAsReadButton_; }
    const ui::BarButtonItemPtr& markAsUnreadButton() const { return markAsUnreadButton_; }
    const ui::BarButtonItemPtr& starButton() const { return starButton_; }
    const ui::BarButtonItemPtr& unstarButton() const { return unstarButton_; }
    const std::vector<ui::BarButtonItemPtr>& toolbarItemsCache() const { return toolbarItemsCache_; }

  private:
    ZPMessageListToolbarButtonsParent& parent_;
    std::shared_ptr<ui::Button> selectAllButton_;
    ui::BarButtonItemPtr trashButton_, moveToFolderButton_, spamButton_, unspamButton_;
    ui::BarButtonItemPtr markAsReadButton_, markAsUnreadButton_, starButton_, unstarButton_;
    std::vector<ui::BarButtonItemPtr> toolbarItemsCache_;
};

}  // namespace pellam
