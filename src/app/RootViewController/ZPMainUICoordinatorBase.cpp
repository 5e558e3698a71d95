/*
 * Keeps one message list and one top navigation controller, and switches the navigation root
 * between that list and a contacts list made anew for each contacts selection. The contacts list
 * is held only weakly here, so this class does not keep it alive once it is replaced. The folder
 * processor reads the message list through a small adapter.
 */
#include "app/RootViewController/ZPMainUICoordinatorBase.h"

#include <optional>
#include <string>

#include "DataModel/ZPFolder.h"
#include "MailProcessing/ZPFolderProcessor.h"
#include "platform/ui/MainThread.h"

namespace pellam::app {

// Holds the list weakly, so a processor that keeps this object longer than the list lives gets no
// folder id, and its title requests do nothing.
class ZPMainUICoordinatorBase::List : public mailprocessing::ZPFolderProcessorMessageList {
  public:
    explicit List(std::weak_ptr<ZPMessageListViewController> list) : list_(std::move(list)) {}
    std::optional<std::string> currentFolderFid() override {
        auto list = list_.lock();
        if (!list || !list->currentFolder()) return std::nullopt;
        return list->currentFolder()->fid();
    }
    void setTitleForNavigationBar() override {
        if (auto list = list_.lock()) list->setTitleForNavigationBar();
    }

  private:
    std::weak_ptr<ZPMessageListViewController> list_;
};

ZPMainUICoordinatorBase::ZPMainUICoordinatorBase()
    : messageList_(std::make_shared<ZPMessageListViewController>()),
      topNavigation_(std::make_shared<ZPTopNavigationController>()) {
    messageList_->setSelectionDelegate(this);
    topNavigation_->setMessageList(messageList_);
    topNavigation_->setRootViewControllerForNavigationController(messageList_);
}

ZPMainUICoordinatorBase::~ZPMainUICoordinatorBase() {
    // A list kept beyond its coordinator picks for nobody.
    if (auto contacts = contactsList_.lock()) contacts->setSelectionDelegate(nullptr);
}

// Only the bottom of the stack counts: the answer stays true while other screens are pushed above
// the list.
bool ZPMainUICoordinatorBase::messageListIsRoot() const {
    const auto& stack = topNavigation_->viewControllers();
    return !stack.empty() && stack.front() == messageList_;
}

void ZPMainUICoordinatorBase::showMessageListViewWithFolder(const std::shared_ptr<ZPFolder>& folder) {
    PELLAM_UI_CHECK_MAIN("showing a folder");
    // The folder is set before the list becomes root, so the list does not come in with the
    // previous one.
    messageList_->setCurrentFolder(folder);
    if (!messageListIsRoot()) topNavigation_->setRootViewControllerForNavigationController(messageList_);
}

void ZPMainUICoordinatorBase::displayLocalMessages() {
    PELLAM_UI_CHECK_MAIN("showing the list's rows again");
    // Without a folder, as after a switch to the contacts, there is nothing to show again.
    if (messageList_->currentFolder()) messageList_->displayLocalMessages();
}

void ZPMainUICoordinatorBase::clearUIStateForLogout() {
    PELLAM_UI_CHECK_MAIN("clearing the screens at sign-out");
    messageList_->clearMessageListForUserLogout();
}

std::shared_ptr<mailprocessing::ZPFolderProcessorMessageList>
ZPMainUICoordinatorBase::folderProcessorMessageList() {
    if (!processorList_) processorList_ = std::make_shared<List>(messageList_);
    return processorList_;
}

void ZPMainUICoordinatorBase::sidebarDidSelectContactTab() {
    PELLAM_UI_CHECK_MAIN("showing the contacts");
    showSidebarTopViewController();
    // The list being replaced may still be alive elsewhere; cut off here, it can no longer send
    // its selections to this coordinator.
    if (auto old = contactsList_.lock()) old->setSelectionDelegate(nullptr);
    auto contacts = std::make_shared<ZPContactsListViewController>();
    contacts->setSelectionDelegate(this);
    // Delegate and flag are both set before the list becomes root, so a contact it selects while
    // coming in has a receiver.
    if (selectsFirstContact()) contacts->setSelectFirstContact(true);
    contactsList_ = contacts;
    topNavigation_->setRootViewControllerForNavigationController(contacts);
    // With no folder set, the folder processor's question for the current folder gets no answer
    // while the contacts are shown.
    messageList_->setCurrentFolder(nullptr);
}

std::shared_ptr<ZPContactsListViewController> ZPMainUICoordinatorBase::contactsListViewController() const {
    auto contacts = contactsList_.lock();
    const auto& stack = topNavigation_->viewControllers();
    // The weak pointer alone is not enough: a contacts list can still be alive after another root
    // has replaced it.
    if (!contacts || stack.empty() || stack.front() != contacts) return nullptr;
    return contacts;
}

}  // namespace pellam::app
