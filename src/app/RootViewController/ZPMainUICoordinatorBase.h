// What both coordinators share: the message list as the root of the top
// navigation controller, folders and the contacts tab placed there, and the
// clearing at sign-out.
#pragma once

#include <memory>

#include "Contacts/ZPContactsListViewController.h"
#include "app/RootViewController/ZPMainUICoordinator.h"
#include "app/RootViewController/ZPTopNavigationController.h"

namespace pellam::app {

class ZPMainUICoordinatorBase : public ZPMainUICoordinator {
  public:
    ZPMainUICoordinatorBase();
    ~ZPMainUICoordinatorBase() override;

    const std::shared_ptr<ZPMessageListViewController>& messageListViewController() const {
        return messageList_;
    }
    const std::shared_ptr<ZPTopNavigationController>& topNavigationController() const {
        return topNavigation_;
    }

    void showMessageListViewWithFolder(const std::shared_ptr<ZPFolder>& folder) override;
    void displayLocalMessages() override;
    void clearUIStateForLogout() override;
    std::shared_ptr<mailprocessing::ZPFolderProcessorMessageList> folderProcessorMessageList() override;
    void sidebarDidSelectContactTab() override;
    // The contacts list while it is the root of the top navigation
    // controller; none otherwise.
    std::shared_ptr<ZPContactsListViewController> contactsListViewController() const;

  protected:
    virtual bool selectsFirstContact() const = 0;
    bool messageListIsRoot() const;

  private:
    class List;
    std::shared_ptr<ZPMessageListViewController> messageList_;
    std::shared_ptr<ZPTopNavigationController> topNavigation_;
    std::shared_ptr<List> processorList_;
    std::weak_ptr<ZPContactsListViewController> contactsList_;
};

}  // namespace pellam::app
