// The tablet's coordinator: the master column holds the top navigation
// controller; the detail pane is switched, with a short fade, between one
// shared message screen, one shared draft screen, the card selection
// screen (the list's edit-mode selections), the empty or loading
// placeholder and a person screen.
#pragma once

#include <memory>
#include <vector>

#include "CardSelectionsView/ZPCardSelectionsViewController.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "app/RootViewController/ZPIPadEmptyListViewController.h"
#include "app/RootViewController/ZPIPadRootViewController.h"
#include "app/RootViewController/ZPMainUICoordinatorBase.h"
#include "platform/ui/NavigationController.h"

namespace pellam::app {

// The fade of a controller coming into the pane.
inline constexpr double kZPDetailFadeStartAlpha = 0.97;
inline constexpr double kZPDetailFadeDuration = 0.2;
inline constexpr double kZPSearchDimmingOpacity = 0.4;

class ZPMainUICoordinatorPad : public ZPMainUICoordinatorBase,
                               public ZPMessageListViewLoadingDelegate,
                               public ZPMessageListTriageSelectionDelegate {
  public:
    ZPMainUICoordinatorPad();

    ui::ViewControllerPtr sidebarTopViewController() override { return root_; }
    void showMessageDetailViewWithMessage(const std::shared_ptr<ZPMessage>& message) override;
    void showPersonViewController(const ui::ViewControllerPtr& person) override;
    void loadFirstMessageOnSharedDetailsVC() override;
    void showEmptyStateForDetailsVC() override { showEmptyListDetailViewControllerWithState(1); }
    void refreshHeaderInSharedDetailsVC() override;
    void loadFirstMessageOnSharedDetailsVCWithoutShowingIt() override;
    void clearUIStateForLogout() override;

    void showMessageDetailWithDraftMessage(const std::shared_ptr<ZPMessage>& message);
    void showEmptyListDetailViewControllerWithState(long state);
    static void fadeInViewForiPadRootViewController(ui::View& view);

    // The message list's loading.
    void messageListViewDidFinishLoadingWithFirstMessage(const std::shared_ptr<ZPMessage>& message) override;
    void sharedMessageDetailsViewControllerShouldStartFading() override;
    void sharedMessageDetailsViewControllerShouldRemoveFading() override;
    void tappedOnFadingSearchBackgroundView();

    // The list's edit-mode selections, as cards in the detail pane.
    void didSelectCellForTriagingWithMessage(const std::shared_ptr<ZPMessage>& message) override;
    void didSelectAllCellsForTriagingWithMessages(
        const std::vector<std::shared_ptr<ZPMessage>>& messages) override;
    void didDeSelectCellForTriagingWithMessage(const std::shared_ptr<ZPMessage>& message) override;
    void removeDeSelectCellsForTriagingWithMessages(
        const std::vector<std::shared_ptr<ZPMessage>>& messages) override;
    void didDeSelectAllCellsForTriaging() override;
    void messageStateChanged(const std::shared_ptr<ZPMessage>& message) override;
    bool cardsAreStillPresentInCardsSelectionViewController() const { return areCardsPresent(); }
    bool areCardsPresentInCardsSelectionViewController() const { return areCardsPresent(); }
    void refreshToolbarButtonsForAllCards() override;
    // Once any confirmation on the card screen is done, and unless cards came
    // back or the list is empty, the pane shows the list's selected message.
    void reloadDetailViewAfterConfirmation();

    const std::shared_ptr<ZPIPadRootViewController>& iPadRootViewController() const { return root_; }
    const std::shared_ptr<ZPCardSelectionsViewController>& cardSelectionsViewController() const {
        return cards_;
    }
    const std::shared_ptr<messageview::ZPMessageDetailViewController>& sharedMessageDetailViewController()
        const {
        return sharedMessage_;
    }
    const std::shared_ptr<messageview::ZPMessageDetailViewController>&
    sharedMessageDetailsDraftsViewController() const {
        return sharedDraft_;
    }
    const std::shared_ptr<ZPIPadEmptyListViewController>& iPadEmptyListViewController() const {
        return empty_;
    }
    const ui::ViewPtr& fadingSearchBackgroundView() const { return dimming_; }

    // A message is a draft when it lies in Draft, or comes from Draft in
    // search results.
    static bool isDraft(const ZPMessage& message);

  protected:
    bool selectsFirstContact() const override { return true; }

  private:
    // The message screen pages through the list; the draft screen pages
    // nowhere (null delegate).
    static void makePair(std::shared_ptr<messageview::ZPMessageDetailViewController>& screen,
                         ui::NavigationControllerPtr& container, const std::shared_ptr<ZPMessage>& message,
                         const std::shared_ptr<MessageListIterationDelegate>& iterationDelegate);
    void showInPair(std::shared_ptr<messageview::ZPMessageDetailViewController>& screen,
                    ui::NavigationControllerPtr& container, const std::shared_ptr<ZPMessage>& message,
                    bool draft);
    void fadeIntoPane(const ui::ViewControllerPtr& controller);
    void showCards();
    bool areCardsPresent() const { return cards_->countOfCards() != 0; }

    std::shared_ptr<ZPIPadRootViewController> root_;
    // Lives for the process, through sign-outs.
    std::shared_ptr<ZPCardSelectionsViewController> cards_;
    std::shared_ptr<messageview::ZPMessageDetailViewController> sharedMessage_;
    ui::NavigationControllerPtr sharedMessageContainer_;
    std::shared_ptr<messageview::ZPMessageDetailViewController> sharedDraft_;
    ui::NavigationControllerPtr sharedDraftContainer_;
    std::shared_ptr<ZPIPadEmptyListViewController> empty_;
    ui::ViewPtr dimming_;
};

}  // namespace pellam::app
