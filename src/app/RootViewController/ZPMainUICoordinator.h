// The one object that places the screens after sign-in, phone or tablet
// kind. Start-up needs only what it calls: the screen the sidebar's sliding
// container shows on top, the Inbox at main-UI start, the list refresh of a
// return to the foreground or a notification, the clearing at sign-out and
// the list the folder processor reads. ZPMainUICoordinatorPhone and
// ZPMainUICoordinatorPad are the two kinds.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "Contacts/ZPContactsListViewController.h"
#include "MessageList/ZPMessageListDelegates.h"
#include "app/Sidebar/ZPSidebarSelectionDelegate.h"
#include "platform/ui/Device.h"
#include "platform/ui/ViewController.h"

namespace pellam {
class ZPFolder;
class ZPMessage;
}  // namespace pellam
namespace pellam::mailprocessing {
class ZPFolderProcessorMessageList;
}

namespace pellam::app {

inline constexpr const char* kZPMainUICoordinatorException = "ZPMainUICoordinatorException";
inline constexpr const char* kZPMainUICoordinatorMustOverride =
    "Must not be called directly. Should be overwritten by subclasses.";

// Raised only by a coordinator class that forgot to provide an operation:
// a programming error, never a state a user can reach.
class ZPMainUICoordinatorError : public std::logic_error {
  public:
    ZPMainUICoordinatorError() : std::logic_error(kZPMainUICoordinatorMustOverride) {}
    const char* name() const { return kZPMainUICoordinatorException; }
};

class ZPMainUICoordinator : public ZPSidebarSelectionDelegate,
                            public ZPMessageListViewSelectionDelegate,
                            public ZPContactsListViewSelectionDelegate {
  public:
    ~ZPMainUICoordinator() override = default;
    // The screen on top of the sliding container; the same one every time.
    virtual ui::ViewControllerPtr sidebarTopViewController() = 0;
    // Shows the folder's message list (main thread).
    virtual void showMessageListViewWithFolder(const std::shared_ptr<ZPFolder>& folder) = 0;
    // Shows again what the store holds for the list on screen.
    virtual void displayLocalMessages() = 0;
    // Forgets the signed-in user's screens' state.
    virtual void clearUIStateForLogout() = 0;
    // What the folder processor reads of the message list; null when there
    // is no list.
    virtual std::shared_ptr<mailprocessing::ZPFolderProcessorMessageList> folderProcessorMessageList() = 0;

    // ---- where the lists' and the drawer's selections go --------------------------
    // Each raises ZPMainUICoordinatorError unless the coordinator class
    // provides it. The phone provides the tablet-only ones as warnings that
    // do nothing, since the message and card screens reach them on phones.
    virtual void showMessageDetailViewWithMessage(const std::shared_ptr<ZPMessage>& message);
    virtual void showPersonViewController(const ui::ViewControllerPtr& person);
    virtual void loadFirstMessageOnSharedDetailsVC();
    virtual void showEmptyStateForDetailsVC();
    virtual void refreshHeaderInSharedDetailsVC();
    virtual void loadFirstMessageOnSharedDetailsVCWithoutShowingIt();

    // The drawer's selections. Each first brings the main screens back on
    // top, where the drawer's browser may have taken their place.
    void sidebarDidSelectFolderForDisplay(const std::shared_ptr<ZPFolder>& folder) override {
        showSidebarTopViewController();
        showMessageListViewWithFolder(folder);
    }
    void sidebarDidSelectContactTab() override;

    // Makes sidebarTopViewController the container's top view again when
    // another screen took its place.
    void showSidebarTopViewController();

    // The message list's selections.
    void messageListViewDidSelectMessageForDisplay(const std::shared_ptr<ZPMessage>& message) override {
        showMessageDetailViewWithMessage(message);
    }
    void showEmptyStateForSharedDetailsViewController() override { showEmptyStateForDetailsVC(); }
    void refreshFlagStateAndUnreadInSharedDetailsViewController() override {
        refreshHeaderInSharedDetailsVC();
    }
    void loadFirstMessageOnSharedDetailsViewController() override { loadFirstMessageOnSharedDetailsVC(); }
    void loadFirstMessageOnSharedDetailsViewControllerWithoutShowingIt() {
        loadFirstMessageOnSharedDetailsVCWithoutShowingIt();
    }
    // The contacts list's selection: a person screen, or on tablets the
    // placeholder of a search that found nobody.
    void contactsListViewDidSelectContactForDisplay(const ui::ViewControllerPtr& person) override {
        showPersonViewController(person);
    }
};

}  // namespace pellam::app
