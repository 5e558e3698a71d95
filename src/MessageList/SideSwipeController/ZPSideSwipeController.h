// A message list row swiped aside uncovers a panel of triage buttons for
// that one message. The controller feeds the row's pan to a swipe manager,
// keeps the panel under the row as it moves, builds the panel's buttons for
// the folder and the message, and triages through its own toolbar actions,
// so a swipe button warns, confirms and toasts like the toolbars do.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CardSelectionsView/ZPSwipeManager.h"
#include "Toolbars/ZPToolbarActions.h"
#include "platform/ui/Button.h"
#include "platform/ui/Toolbar.h"

namespace pellam {

class ZPMessage;
class ZPMessageListCell;
class ZPSideSwipeController;

// The list's side of the swipe; every call has a default that does nothing.
class SideSwipeDelegate {
  public:
    virtual ~SideSwipeDelegate() = default;
    virtual void swipeViewDidDisappear() {}
    virtual void swipeDidAppearForCell(ZPMessageListCell& /*cell*/) {}
    // A message swiped while rows were checked has left the list.
    virtual void removeMessageFromListVCTriageList(const std::shared_ptr<ZPMessage>& /*message*/,
                                                   ZPMessageListCell& /*cell*/) {}
};

// The panel's buttons and toolbar.
class ZPSideSwipeToolbarUtility {
  public:
    explicit ZPSideSwipeToolbarUtility(ZPSideSwipeController& parent);
    // A new toolbar for the folder and the message (null: star and mark read).
    ui::ToolbarPtr sideSwipeButtonsForFolder(const std::string& folderID,
                                             const std::shared_ptr<ZPMessage>& message);

    const std::shared_ptr<ui::Button>& spamButton() const { return spamButton_; }
    const std::shared_ptr<ui::Button>& unspamButton() const { return unspamButton_; }
    const std::shared_ptr<ui::Button>& markReadButton() const { return markReadButton_; }
    const std::shared_ptr<ui::Button>& markUnreadButton() const { return markUnreadButton_; }
    const std::shared_ptr<ui::Button>& moveToFolderButton() const { return moveToFolderButton_; }
    const std::shared_ptr<ui::Button>& trashButton() const { return trashButton_; }
    const std::shared_ptr<ui::Button>& starButton() const { return starButton_; }
    const std::shared_ptr<ui::Button>& unstarButton() const { return unstarButton_; }

  private:
    ZPSideSwipeController& parent_;
    std::shared_ptr<ui::Button> spamButton_, unspamButton_, markReadButton_, markUnreadButton_;
    std::shared_ptr<ui::Button> moveToFolderButton_, trashButton_, starButton_, unstarButton_;
};

class ZPSideSwipeController : public ToolbarUtilityDelegate, public SwipeController {
  public:
    // The share of the row's width past which a released row opens.
    static constexpr double kTranslationThreshold = 0.3;

    // The delegate (the list) must outlive the controller or clear itself.
    explicit ZPSideSwipeController(SideSwipeDelegate* delegate);
    ~ZPSideSwipeController() override;
    void setSideSwipeDelegate(SideSwipeDelegate* delegate) { sideSwipeDelegate_ = delegate; }

    void updateButtonStateForFolderWithID(const std::string& folderID);
    void setMessageSwiped(const std::shared_ptr<ZPMessage>& message);
    bool isMessageSwiped(const std::shared_ptr<ZPMessage>& message) const;
    void swipe(ui::GestureRecognizer& recognizer, ZPMessageListCell& cell, ui::IndexPath indexPath,
               ui::TableView& table, ui::Point translation, ui::Point velocity);
    // The list's swipe recogniser: its end closes the panel.
    void swipe(ui::GestureRecognizer& recognizer, ui::TableView& table, ui::IndexPath indexPath);
    void removeSideSwipeView() { removeSideSwipeViewAnimated(true); }
    void removeSideSwipeViewAnimated(bool animated);

    const std::shared_ptr<ZPMessage>& swipedMessage() const { return swipedMessage_; }
    ZPMessageListCell* sideSwipeCell() const { return sideSwipeCell_.get(); }
    const ui::ViewPtr& sideSwipeView() const { return sideSwipeView_; }
    const ui::ToolbarPtr& swipeToolbar() const { return swipeToolbar_; }
    ZPSideSwipeToolbarUtility& sideSwipeToolbarUtility() { return *sideSwipeToolbarUtility_; }
    ZPToolbarActions& toolbarActions() { return *toolbarActions_; }
    ZPSwipeManager& swipeManager() { return *swipeManager_; }

    // ---- the panel's buttons ------------------------------------------------
    void moveToFolder();
    void trashMessage();
    void spamMessage();
    void unspamMessage();
    void markMessageUnread();
    void starMessage();

    // ---- SwipeController -----------------------------------------------------
    void swipeViewWillDisappear() override;
    void swipeDidAppearForCell(ui::TableViewCell& cell) override;
    void addSwipeViewTo(ui::TableViewCell& cell, ui::IndexPath indexPath, ui::TableView& table,
                        ui::Point translation, ui::Point velocity) override;
    ui::TableViewCell* swipeCell() override;

    // ---- ToolbarUtilityDelegate ----------------------------------------------
    void willFinishTriagingOperation(ZPTriageOperation operation, const ZPTriageMessages& messages) override;
    void didFinishTriagingOperation(ZPTriageOperation operation, const ZPTriageMessages& messages,
                                    bool saved) override;
    void didCancelTriagingOperation(ZPTriageOperation operation, const ZPTriageMessages& messages) override;
    ZPTriageMessages messagesToTriage() override;
    ZPTriagingInFolder triagingInFolder() override;
    double timeToShowNotificationToast() override { return 1.0; }
    double timeToDismissNotificationToast() override { return 0.2; }
    bool shouldShowToolbarAfterMessageTriageOperation(ZPTriageOperation operation) override;

  protected:
    // The usage events of the panel, in the list's current space; a test
    // listens here.
    virtual void logMessageListAction(const std::string& event);
    virtual void logMessageListEventWithAction(const std::string& event, const std::string& action);

  private:
    void updateButtonState();
    void rebuildToolbar(const std::string& folderID, const std::shared_ptr<ZPMessage>& message);
    void repositionSwipeToolbarForCell(ui::TableViewCell& cell);

    SideSwipeDelegate* sideSwipeDelegate_;
    std::shared_ptr<ZPMessage> swipedMessage_;
    // The list's selected message a triage moved the tablet's pane off,
    // until the triager answers.
    std::shared_ptr<ZPMessage> selectedBeforeTriage_;
    std::shared_ptr<ZPMessageListCell> sideSwipeCell_;
    std::optional<ui::IndexPath> sideSwipeCellIndexPath_;
    ui::ViewPtr sideSwipeView_;
    ui::ToolbarPtr swipeToolbar_;
    std::unique_ptr<ZPSideSwipeToolbarUtility> sideSwipeToolbarUtility_;
    std::shared_ptr<ZPToolbarActions> toolbarActions_;
    std::unique_ptr<ZPSwipeManager> swipeManager_;
};

}  // namespace pellam
