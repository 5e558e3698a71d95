/*
 * Pushes message and person screens onto the phone's one navigation stack; the calls meant for a
 * detail pane change nothing and leave only a warning in the log.
 */
#include "app/RootViewController/ZPMainUICoordinatorPhone.h"

#include "MessageView/ZPMessageDetailViewController.h"
#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"

namespace pellam::app {

void ZPMainUICoordinatorPhone::showMessageDetailViewWithMessage(const std::shared_ptr<ZPMessage>& message) {
    PELLAM_UI_CHECK_MAIN("showing a message");
    // A new detail screen is built on each call, so showing the same message twice stacks two
    // screens. It is also given the message list it was opened from.
    topNavigationController()->pushViewController(
        std::make_shared<messageview::ZPMessageDetailViewController>(message, messageListViewController()),
        true);
}

void ZPMainUICoordinatorPhone::showPersonViewController(const ui::ViewControllerPtr& person) {
    PELLAM_UI_CHECK_MAIN("showing a person");
    // Null is ignored and the stack stays as it is.
    if (person) topNavigationController()->pushViewController(person, true);
}

void ZPMainUICoordinatorPhone::showEmptyStateForDetailsVC() {
    LOG_WARN("showEmptyStateForDetailsVC: a phone has no detail pane; nothing to do");
}

void ZPMainUICoordinatorPhone::refreshHeaderInSharedDetailsVC() {
    LOG_WARN("refreshHeaderInSharedDetailsVC: a phone has no shared message screen; nothing to do");
}

void ZPMainUICoordinatorPhone::loadFirstMessageOnSharedDetailsVCWithoutShowingIt() {
    LOG_WARN(
        "loadFirstMessageOnSharedDetailsVCWithoutShowingIt: a phone has no shared message screen; nothing to "
        "do");
}

}  // namespace pellam::app
