// Plain screens standing where the message list, the message screen and the
// contacts list go until they are built. They keep what the coordinators
// hand them (the folder, the message, the selection) so that the
// coordinators' placing can be seen and checked; they list nothing.
#pragma once

#include <memory>
#include <string>

#include "app/Placeholder/ZPPlaceholderViewController.h"
#include "platform/ui/View.h"

namespace pellam {
class ZPFolder;
class ZPMessage;
}  // namespace pellam

namespace pellam::app {

class ZPMessageListPlaceholderViewController : public ZPPlaceholderViewController {
  public:
    ZPMessageListPlaceholderViewController();
    std::string className() const override { return "ZPMessageListPlaceholderViewController"; }

    const std::shared_ptr<ZPFolder>& currentFolder() const { return folder_; }
    // The title follows the folder; null shows "Mail".
    void setCurrentFolder(const std::shared_ptr<ZPFolder>& folder);
    // The list shows no rows, so it has no first message.
    std::shared_ptr<ZPMessage> firstMessage() const { return nullptr; }
    const std::shared_ptr<ZPMessage>& selectedMessage() const { return selected_; }
    void selectCellForMessage(const std::shared_ptr<ZPMessage>& message) { selected_ = message; }
    bool isCurrentlyEditing() const { return isEditing(); }
    void clearMessageListForUserLogout();
    // The number of times the coordinator asked it to leave its search.
    int searchDismissals() const { return searchDismissals_; }
    void dismissSearchView() { ++searchDismissals_; }
    // The drawer opened over the list: its page view is logged again when
    // it reappears.
    void didShowSideBar() { needsPageView_ = true; }
    bool needsPageView() const { return needsPageView_; }
    // The list's notification toast, whose frame the top navigation
    // controller keeps along the screen's bottom edge.
    const ui::ViewPtr& bottomStatusView() const { return bottomStatusView_; }

  private:
    ui::ViewPtr bottomStatusView_;
    bool needsPageView_ = false;
    std::shared_ptr<ZPFolder> folder_;
    std::shared_ptr<ZPMessage> selected_;
    int searchDismissals_ = 0;
};

class ZPMessageDetailPlaceholderViewController : public ZPPlaceholderViewController {
  public:
    explicit ZPMessageDetailPlaceholderViewController(const std::shared_ptr<ZPMessage>& message);
    std::string className() const override { return "ZPMessageDetailPlaceholderViewController"; }

    const std::shared_ptr<ZPMessage>& message() const { return message_; }
    void loadNewMessage(const std::shared_ptr<ZPMessage>& message);
    void loadNewDraftMessage(const std::shared_ptr<ZPMessage>& message) { loadNewMessage(message); }
    void refreshReadAndFlagStatus() { ++headerRefreshes_; }
    int headerRefreshes() const { return headerRefreshes_; }

  private:
    std::shared_ptr<ZPMessage> message_;
    int headerRefreshes_ = 0;
};

class ZPContactsListPlaceholderViewController : public ZPPlaceholderViewController {
  public:
    ZPContactsListPlaceholderViewController();
    std::string className() const override { return "ZPContactsListPlaceholderViewController"; }
    bool selectFirstContact() const { return selectFirstContact_; }
    void setSelectFirstContact(bool select) { selectFirstContact_ = select; }

  private:
    bool selectFirstContact_ = false;
};

}  // namespace pellam::app
