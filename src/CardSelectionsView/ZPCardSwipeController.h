// The action panel of one card on the tablet's card screen. A card swiped
// sideways, or tapped, slides aside over a panel with the card's count,
// the triage buttons for that sender's checked messages and an offer to
// check the sender's other messages of the folder (with undo). While the
// card is dragged the buttons pop out one by one as its edge passes them.
// A triage confirms over the panel, closes it and hands the confirmation
// to the card screen. Main thread only.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "CardSelectionsView/ZPCardSelectionCell.h"
#include "CardSelectionsView/ZPCardSelectionItem.h"
#include "CardSelectionsView/ZPSwipeManager.h"
#include "Toolbars/ZPToolbarActions.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace pellam {

class ZPMessage;

// The card screen's side of the panel.
class CardSwipeDelegate {
  public:
    virtual ~CardSwipeDelegate() = default;
    virtual void swipeViewDidDisappear() = 0;
    virtual void swipeDidAppearForCell(ZPCardSelectionCell& cell) = 0;
    virtual void didClickAddMoreButtonWithMessages(
        const std::vector<std::shared_ptr<ZPMessage>>& messages) = 0;
    virtual void didClickUndoButtonWithMessages(const std::vector<std::shared_ptr<ZPMessage>>& messages) = 0;
    // The panel has closed after a triage; the confirmation goes on over
    // the card's row. Only after a triage the store saved.
    virtual void cardSwipeDidFinishTriageOperation(ZPTriageOperation operation,
                                                   const std::shared_ptr<ZPCardSelectionCell>& cell,
                                                   const ui::ViewPtr& confirmationView) = 0;
    // A confirmation shows on the panel: the screen counts it as its own.
    virtual void setIsConfirmationPending(bool pending) = 0;
};

class ZPCardSwipeController : public ToolbarUtilityDelegate, public SwipeController {
  public:
    static constexpr double kTranslationThreshold = 0.14;
    static constexpr float kBounce = 1.0f;
    // A pan faster than this (points per second) completes the buttons it
    // passes.
    static constexpr double kFastVelocity = 600;

    // The zone over which the buttons pop out, shared by every panel and
    // set for the status bar's orientation.
    struct Zone {
        double start;
        double width;
        double step() const { return width / 5; }
    };
    static Zone zone();
    static void computeButtonIndexsForPopOutAnimation();

    // The delegate (the card screen) owns the controller.
    explicit ZPCardSwipeController(CardSwipeDelegate& delegate);
    ~ZPCardSwipeController() override;

    // A pan event of the card's row, with its translation and velocity in
    // the table.
    void swipe(ui::GestureRecognizer& recognizer, const std::shared_ptr<ZPCardSelectionCell>& cell,
               ui::IndexPath indexPath, ui::TableView& table, ui::Point translation, ui::Point velocity);
    void setCardSwiped(const ZPCardSelectionItemPtr& card);
    void updateMessageCount();
    void updateButtonImages();
    void updateButtonStateWithFolderID(const std::string& folderID);
    void removeSideSwipeViewAnimated(bool animated);
    // A tap on a card opens its panel.
    void showSwipeCellForCellAtIndexPath(ui::IndexPath indexPath, ui::TableView& table,
                                         const ZPCardSelectionItemPtr& card);
    void layoutSwipeViewAccordingToOrientation(ui::InterfaceOrientation orientation);

    bool isConfirmationViewPending() const { return confirmationViewPending_; }
    void setIsConfirmationViewPending(bool pending);

    const ZPCardSelectionItemPtr& swipedCard() const { return swipedCard_; }
    const std::shared_ptr<ZPCardSelectionCell>& cardSwipeCell() const { return cardSwipeCell_; }
    const ui::ViewPtr& cardSwipeView() const { return cardSwipeView_; }
    const std::shared_ptr<ui::Label>& messageCountLabel() const { return messageCountLabel_; }
    const ui::ViewPtr& confirmationView() const { return confirmationView_; }
    ZPSwipeManager& swipeManager() { return *swipeManager_; }
    ZPToolbarActions& toolbarActions() { return *toolbarActions_; }
    const std::vector<std::shared_ptr<ZPMessage>>& moreMessagesFromSameSender() const {
        return moreMessages_;
    }
    // The button of a triage code (0-7), null for any other code.
    std::shared_ptr<ui::Button> buttonForOperation(ZPTriageOperation operation) const;

    // ---- the panel's actions ----------------------------------------------------
    void markAsStarButtonClicked();
    void markAsUnstarButtonClicked();
    void markAsReadButtonClicked();
    void markAsUnreadButtonClicked();
    void spamButtonClicked();
    void unspamButtonClicked();
    void moveToFolderButtonClicked();
    void trashButtonClicked();
    void selectMoreMessages();
    void undoSelectMoreMessages();

    // ---- the panel's views ------------------------------------------------------
    ui::Button& markAsStarButton() const { return *markAsStarButton_; }
    ui::Button& markAsUnstarButton() const { return *markAsUnstarButton_; }
    ui::Button& markAsReadButton() const { return *markAsReadButton_; }
    ui::Button& markAsUnreadButton() const { return *markAsUnreadButton_; }
    ui::Button& spamButton() const { return *spamButton_; }
    ui::Button& unspamButton() const { return *unspamButton_; }
    ui::Button& moveToFolderButton() const { return *moveToFolderButton_; }
    ui::Button& trashButton() const { return *trashButton_; }
    ui::Label& moreMessageLabel() const { return *moreMessageLabel_; }
    ui::Label& undoLabel() const { return *undoLabel_; }
    ui::Button& addMoreButton() const { return *addMoreButton_; }
    ui::Button& undoAddMoreButton() const { return *undoAddMoreButton_; }

    // ---- SwipeController ----------------------------------------------------------
    void swipeViewWillDisappear() override;
    void swipeDidAppearForCell(ui::TableViewCell& cell) override;
    void addSwipeViewTo(ui::TableViewCell& cell, ui::IndexPath indexPath, ui::TableView& table,
                        ui::Point translation, ui::Point velocity) override;
    ui::TableViewCell* swipeCell() override { return cardSwipeCell_.get(); }

    // ---- ToolbarUtilityDelegate -----------------------------------------------------
    void willFinishTriagingOperation(ZPTriageOperation operation, const ZPTriageMessages& messages) override;
    void didFinishTriagingOperation(ZPTriageOperation operation, const ZPTriageMessages& messages,
                                    bool saved) override;
    void didCancelTriagingOperation(ZPTriageOperation, const ZPTriageMessages&) override {}
    ZPTriageMessages messagesToTriage() override;
    ZPTriagingInFolder triagingInFolder() override;
    double timeToShowNotificationToast() override { return 1.0; }
    double timeToDismissNotificationToast() override { return 0.2; }
    bool shouldShowToolbarAfterMessageTriageOperation(ZPTriageOperation) override { return false; }
    ZPTriageScreen triageScreen() const override { return ZPTriageScreen::CardSwipe; }

  protected:
    // The usage events of the panel; a test listens here.
    virtual void logMessageListAction(const std::string& event);
    virtual void logMessageListEventWithAction(const std::string& event, const std::string& action);

  private:
    // The buttons of the five slots, left to right, as shown now.
    ui::Button& slotButton(int slot) const;
    void buildViews();
    void placeTriageButtons();
    void updateMoreMessagesFromSameSender();
    void resetAnimationStateForToolbarButtons();
    void animateToolbarButtonsRightWithVelocity(double velocity);
    void animateToolbarButtonsLeftWithVelocity(double velocity);
    void popOutAnimate(ui::Button& button, double scale);
    void popOutFromPartialState(ui::Button& button);
    void popOutView(ui::Button& button);
    void startPulse(ui::Button& button);
    void stopPulse(ZPTriageOperation operation);
    void displayTriageConfirmationAndFinishTriageOperation(ZPTriageOperation operation);
    // The folder the card's buttons are for: a search hit's own folder.
    std::string folderIDForButtons() const;

    CardSwipeDelegate& delegate_;
    bool confirmationViewPending_ = false;
    // The sender's other messages are on the card (undo is offered).
    bool addedMoreMessages_ = false;
    ZPCardSelectionItemPtr swipedCard_;
    std::shared_ptr<ZPCardSelectionCell> cardSwipeCell_;
    ui::ViewPtr cardSwipeView_;
    std::shared_ptr<ui::Label> messageCountLabel_;
    ui::ViewPtr confirmationView_;
    std::shared_ptr<ui::Label> confirmationCountLabel_, confirmationMessageLabel_;
    std::unique_ptr<ZPSwipeManager> swipeManager_;
    std::shared_ptr<ZPToolbarActions> toolbarActions_;
    std::vector<std::shared_ptr<ZPMessage>> moreMessages_;
    std::shared_ptr<ui::Button> markAsStarButton_, markAsUnstarButton_, markAsReadButton_,
        markAsUnreadButton_;
    std::shared_ptr<ui::Button> spamButton_, unspamButton_, moveToFolderButton_, trashButton_;
    std::shared_ptr<ui::Label> moreMessageLabel_, undoLabel_;
    std::shared_ptr<ui::Button> addMoreButton_, undoAddMoreButton_;
    // By triage code 0-7: trash, spam, not spam, move, read, unread, star,
    // unstar.
    std::array<std::shared_ptr<ui::Button>, 8> triagingOperationButtonMap_;
    // Completions of animations still running when the controller goes.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pellam
