#include "app/RootViewController/ZPMainUICoordinator.h"

#include <optional>

#include "DataModel/ZPFolder.h"
#include "MailProcessing/ZPFolderProcessor.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSlidingViewController.h"
#include "app/Placeholder/ZPPlaceholderViewController.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"

namespace pellam::app {

namespace {

constexpr const char* kPlaceholderText = "The message list comes here.";

}  // namespace

class ZPMainUICoordinatorPlaceholder::List : public mailprocessing::ZPFolderProcessorMessageList {
  public:
    explicit List(ZPMainUICoordinatorPlaceholder& owner) : owner_(owner) {}
    std::optional<std::string> currentFolderFid() override {
        if (owner_.shownFolderID_.empty()) return std::nullopt;
        return owner_.shownFolderID_;
    }
    void setTitleForNavigationBar() override {}

  private:
    ZPMainUICoordinatorPlaceholder& owner_;
};

ZPMainUICoordinatorPlaceholder::ZPMainUICoordinatorPlaceholder(ui::UserInterfaceIdiom idiom)
    : idiom_(idiom) {}

ui::ViewControllerPtr ZPMainUICoordinatorPlaceholder::sidebarTopViewController() {
    PELLAM_UI_CHECK_MAIN("the main UI's top screen");
    if (!top_) {
        list_ = std::make_shared<ZPPlaceholderViewController>("Mail", kPlaceholderText);
        top_ = std::make_shared<ui::NavigationController>(list_);
    }
    return top_;
}

void ZPMainUICoordinatorPlaceholder::showMessageListViewWithFolder(const std::shared_ptr<ZPFolder>& folder) {
    PELLAM_UI_CHECK_MAIN("the main UI's folder");
    sidebarTopViewController();
    shownFolderID_ = folder ? folder->fid().value_or("") : "";
    list_->setTitle(folder ? folder->name().value_or(shownFolderID_) : std::string("Mail"));
}

void ZPMainUICoordinatorPlaceholder::displayLocalMessages() {}

void ZPMainUICoordinatorPlaceholder::clearUIStateForLogout() {
    PELLAM_UI_CHECK_MAIN("the main UI's state");
    shownFolderID_.clear();
    if (list_) list_->setTitle("Mail");
}

std::shared_ptr<mailprocessing::ZPFolderProcessorMessageList>
ZPMainUICoordinatorPlaceholder::folderProcessorMessageList() {
    if (!processorList_) processorList_ = std::make_shared<List>(*this);
    return processorList_;
}

}  // namespace pellam::app

namespace pellam::app {

void ZPMainUICoordinator::showMessageDetailViewWithMessage(const std::shared_ptr<ZPMessage>&) {
    throw ZPMainUICoordinatorError();
}
void ZPMainUICoordinator::showPersonViewController(const ui::ViewControllerPtr&) {
    throw ZPMainUICoordinatorError();
}
void ZPMainUICoordinator::loadFirstMessageOnSharedDetailsVC() {
    throw ZPMainUICoordinatorError();
}
void ZPMainUICoordinator::showEmptyStateForDetailsVC() {
    throw ZPMainUICoordinatorError();
}
void ZPMainUICoordinator::refreshHeaderInSharedDetailsVC() {
    throw ZPMainUICoordinatorError();
}
void ZPMainUICoordinator::loadFirstMessageOnSharedDetailsVCWithoutShowingIt() {
    throw ZPMainUICoordinatorError();
}
void ZPMainUICoordinator::showSidebarTopViewController() {
    PELLAM_UI_CHECK_MAIN("the main screens");
    auto& facade = sidebar::ZorvelSidebar::sharedManager();
    const auto& sliding = facade.slidingViewController();
    ui::ViewControllerPtr top = sidebarTopViewController();
    if (sliding && top && sliding->topViewController() != top) facade.setTopViewController(std::move(top));
}

void ZPMainUICoordinator::sidebarDidSelectContactTab() {
    throw ZPMainUICoordinatorError();
}

}  // namespace pellam::app
