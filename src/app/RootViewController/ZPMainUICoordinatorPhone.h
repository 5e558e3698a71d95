// The phone's coordinator: one navigation stack; messages and people are
// pushed onto it.
#pragma once

#include "app/RootViewController/ZPMainUICoordinatorBase.h"

namespace pellam::app {

class ZPMainUICoordinatorPhone : public ZPMainUICoordinatorBase {
  public:
    ui::ViewControllerPtr sidebarTopViewController() override { return topNavigationController(); }
    void showMessageDetailViewWithMessage(const std::shared_ptr<ZPMessage>& message) override;
    void showPersonViewController(const ui::ViewControllerPtr& person) override;
    void loadFirstMessageOnSharedDetailsVC() override {}
    // A phone has no detail pane; the message and card screens still reach
    // these, so they are warnings rather than the misuse error.
    void showEmptyStateForDetailsVC() override;
    void refreshHeaderInSharedDetailsVC() override;
    void loadFirstMessageOnSharedDetailsVCWithoutShowingIt() override;

  protected:
    bool selectsFirstContact() const override { return false; }
};

}  // namespace pellam::app
