// The tablet's detail pane while rows are checked in the message list: the
// checked messages on one card per sender, their number, and a toolbar of
// bulk triage over every card. A card swiped aside or tapped acts on that
// sender's messages alone, or checks the sender's other messages of the
// folder; its check box clears it. After a bulk triage a coloured strip
// covers the toolbar for a moment, and work queued meanwhile waits for it.
// The tablet coordinator makes the screen, forwards the list's checks to it
// and reads its card count and confirmation state. Main thread only, but
// for the loop that puts a large selection on the cards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "CardSelectionsView/ZPCardSelectionCell.h"
#include "CardSelectionsView/ZPCardSelectionItem.h"
#include "CardSelectionsView/ZPCardSwipeController.h"
#include "CardSelectionsView/ZPMessageGroupStates.h"
#include "Toolbars/ZPToolbarActions.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace pellam {

namespace app {
class ZPActivityIndicatorOverlay;
}

class ZPMessage;

class ZPCardSelectionsViewController : public ui::ViewController,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate,
                                       public ui::GestureRecognizerDelegate,
                                       public ToolbarUtilityDelegate,
                                       public CardSwipeDelegate,
                                       public CardSelectionCellDelegate {
  public:
    // More messages than this at once block the screen behind a spinner.
    static constexpr std::size_t kLargeSelection = 250;
    static constexpr double kToolbarHeight = 56;
    static constexpr double kConfirmationFadeIn = 0.2;
    static constexpr double kConfirmationShown = 1.0;
    static constexpr double kConfirmationFadeOut = 0.2;
    static constexpr double kSwipeDemonstrationDelay = 0.458;

    static std::shared_ptr<ZPCardSelectionsViewController> create();
    ~ZPCardSelectionsViewController() override;
    std::string className() const override { return "ZPCardSelectionsViewController"; }

    // ---- what the coordinator calls ----------------------------------------------------
    void didSelectCellWithMessage(const std::shared_ptr<ZPMessage>& message);
    void didSelectAllCellsWithMessages(const std::vector<std::shared_ptr<ZPMessage>>& messages);
    void didDeSelectCellWithMessage(const std::shared_ptr<ZPMessage>& message);
    void didDeSelectCellsWithMessages(const std::vector<std::shared_ptr<ZPMessage>>& messages);
    void didDeSelectAllCells();
    std::size_t countOfCards() const { return cards_.size(); }
    bool isConfirmationPending() const { return confirmationPending_; }
    // Runs the block at once with no confirmation showing, else once it has
    // gone (blocks queued meanwhile run in order; a block may queue another).
    void runWhenConfirmationIsFinished(std::function<void()> block);
    void refreshToolbarState() { updateButtonImages(); }
    void updateMessageState(const std::shared_ptr<ZPMessage>& message);
    void removeAllCards();

    // ---- the cards ----------------------------------------------------------------------
    const std::vector<ZPCardSelectionItemPtr>& cards() const { return cards_; }
    std::int32_t totalSelectedMessages() const { return totalSelectedMessages_; }
    const ZPMessageGroupStates& groupStates() const { return groupStates_; }
    // Whether a fill of the cards is still under way.
    bool isAddingCards() const { return fillsUnderWay_ != 0; }

    // ---- the toolbar's actions -------------------------------------------------------------
    void trash();
    void move();
    void spam();
    void unspam();
    void markAsReadButtonClicked();
    void markAsUnreadButtonClicked();
    void markAsStarButtonClicked();
    void markAsUnstarButtonClicked();

    // ---- views ------------------------------------------------------------------------------
    ui::TableView& tableView() const { return *tableView_; }
    ui::Label& selectionCountLabel() const { return *selectionCountLabel_; }
    ui::Label& selectedTextLabel() const { return *selectedTextLabel_; }
    ui::Button& trashButton() const { return *trashButton_; }
    ui::Button& moveButton() const { return *moveButton_; }
    ui::Button& spamButton() const { return *spamButton_; }
    ui::Button& unspamButton() const { return *unspamButton_; }
    ui::Button& markAsReadButton() const { return *markAsReadButton_; }
    ui::Button& markAsUnreadButton() const { return *markAsUnreadButton_; }
    ui::Button& markAsStarButton() const { return *markAsStarButton_; }
    ui::Button& markAsUnstarButton() const { return *markAsUnstarButton_; }
    ui::ImageView& topShadowImageView() const { return *topShadowImageView_; }
    ui::ImageView& bottomShadowImageView() const { return *bottomShadowImageView_; }
    ui::ImageView& noCardsBackgroundView() const { return *noCardsBackgroundView_; }
    ui::View& toolbarArea() const { return *toolbarArea_; }
    const ui::ViewPtr& confirmationView() const { return confirmationView_; }
    ui::Label& confirmationCountLabel() const { return *confirmationCountLabel_; }
    ui::Label& confirmationMessageLabel() const { return *confirmationMessageLabel_; }
    ui::PanGestureRecognizer& panGestureRecognizer() const { return *panGestureRecognizer_; }
    ZPCardSwipeController& cardSwipeController() const { return *cardSwipeController_; }
    ZPToolbarActions& globalToolbarActions() const { return *globalToolbarActions_; }
    app::ZPActivityIndicatorOverlay& modalActivityOverlay() const { return *modalActivityOverlay_; }
    // The button of a triage code (0-7), null for any other code.
    std::shared_ptr<ui::Button> buttonForOperation(ZPTriageOperation operation) const;

    // ---- ui::ViewController ---------------------------------------------------------------
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewDidAppear(bool animated) override;
    void willMoveToParentViewController(ui::ViewController* parent) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    // ---- the table ------------------------------------------------------------------------
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    void willDisplayCell(ui::TableView& table, ui::TableViewCell& cell, ui::IndexPath indexPath) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
    bool scrollViewShouldScrollToTop(ui::ScrollView& scrollView) override;

    // ---- the card pan -----------------------------------------------------------------------
    void moveCard(ui::PanGestureRecognizer& recognizer);
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;

    // ---- ToolbarUtilityDelegate ---------------------------------------------------------------
    void willFinishTriagingOperation(ZPTriageOperation operation, const ZPTriageMessages& messages) override;
    void didFinishTriagingOperation(ZPTriageOperation operation, const ZPTriageMessages& messages,
                                    bool saved) override;
    void didCancelTriagingOperation(ZPTriageOperation, const ZPTriageMessages&) override {}
    ZPTriageMessages messagesToTriage() override;
    ZPTriagingInFolder triagingInFolder() override;
    double timeToShowNotificationToast() override { return 1.0; }
    double timeToDismissNotificationToast() override { return 0.2; }
    bool shouldShowToolbarAfterMessageTriageOperation(ZPTriageOperation) override { return false; }
    ZPTriageScreen triageScreen() const override { return ZPTriageScreen::CardSelections; }

    // ---- CardSwipeDelegate ---------------------------------------------------------------------
    void swipeViewDidDisappear() override;
    void swipeDidAppearForCell(ZPCardSelectionCell&) override {}
    void didClickAddMoreButtonWithMessages(const std::vector<std::shared_ptr<ZPMessage>>& messages) override;
    void didClickUndoButtonWithMessages(const std::vector<std::shared_ptr<ZPMessage>>& messages) override;
    void cardSwipeDidFinishTriageOperation(ZPTriageOperation operation,
                                           const std::shared_ptr<ZPCardSelectionCell>& cell,
                                           const ui::ViewPtr& confirmationView) override;
    void setIsConfirmationPending(bool pending) override;

    // ---- CardSelectionCellDelegate ----------------------------------------------------------------
    void didRemoveCardSelectionItem(const ZPCardSelectionItemPtr& item) override;

  protected:
    ZPCardSelectionsViewController();
    // The usage events of the screen; a test listens here.
    virtual void logMessageListAction(const std::string& event);

  private:
    void buildToolbar();
    void addCardWithMessage(const std::shared_ptr<ZPMessage>& message);
    void removeCardWithMessage(const std::shared_ptr<ZPMessage>& message);
    void finishAdding(const std::vector<std::shared_ptr<ZPMessage>>& messages, bool wasEmpty, bool blocked,
                      std::uint64_t generation);
    ZPCardSelectionItemPtr cardForMessage(const ZPMessage& message) const;
    std::ptrdiff_t rowOfCard(const ZPCardSelectionItem& card) const;
    void dropCard(const ZPCardSelectionItemPtr& card);
    void updateSelectionLabel();
    void updateButtonImages();
    void updateTriageButtonStateWithFolderID(const std::string& folderID);
    void showCardsBasedOnCurrentFolderForMessage(const std::shared_ptr<ZPMessage>& message);
    bool folderForMessageDoesNotSupportAdvancedTriage(const std::shared_ptr<ZPMessage>& message) const;
    void showNoCardsBackgroundViewForFolderID(const std::string& folderID);
    void displayTriageConfirmationAndFinishTriageOperation(ZPTriageOperation operation);
    void endConfirmation();
    // The toolbar's buttons and count, under the notice or not.
    void setToolbarContentShown(bool shown);
    void showShadow(ui::ImageView& shadow, bool animated);
    void hideShadow(ui::ImageView& shadow, bool animated);
    void runSwipeDemonstration();
    void endSwipeDemonstration();
    void pulse(ZPTriageOperation operation);
    void stopPulse(ZPTriageOperation operation);
    bool isPortrait() const;

    std::vector<ZPCardSelectionItemPtr> cards_;
    std::unordered_map<std::string, ZPCardSelectionItemPtr> cardsByKey_;
    std::int32_t totalSelectedMessages_ = 0;
    ZPMessageGroupStates groupStates_;
    bool confirmationPending_ = false;
    // A card's confirmation shows over its row, which goes when it ends.
    bool rowConfirmationShowing_ = false;
    std::vector<std::function<void()>> thunksToRunAfterConfirmationFinishes_;
    // Each fill belongs to a generation; clearing the cards starts the next,
    // and a fill of an older one adds nothing more.
    std::uint64_t fillGeneration_ = 0;
    int fillsUnderWay_ = 0;
    int blockingFills_ = 0;
    // The card the swipe demonstration moves while it runs; each run and
    // each end counts on, so the steps of an ended run do nothing.
    std::shared_ptr<ui::TableViewCell> demonstrationCell_;
    std::uint64_t appearances_ = 0;
    std::uint64_t demonstrationGeneration_ = 0;

    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::ImageView> topShadowImageView_, bottomShadowImageView_, noCardsBackgroundView_;
    ui::ViewPtr toolbarArea_;
    ui::ViewPtr confirmationView_;
    std::shared_ptr<ui::Label> selectionCountLabel_, selectedTextLabel_;
    std::shared_ptr<ui::Label> confirmationCountLabel_, confirmationMessageLabel_;
    std::shared_ptr<ui::Button> trashButton_, moveButton_, spamButton_, unspamButton_;
    std::shared_ptr<ui::Button> markAsReadButton_, markAsUnreadButton_, markAsStarButton_,
        markAsUnstarButton_;
    std::shared_ptr<ui::PanGestureRecognizer> panGestureRecognizer_;
    std::unique_ptr<ZPCardSwipeController> cardSwipeController_;
    std::shared_ptr<ZPToolbarActions> globalToolbarActions_;
    std::shared_ptr<app::ZPActivityIndicatorOverlay> modalActivityOverlay_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pellam
