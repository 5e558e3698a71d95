/*
 * Decides what fills the tablet's detail pane as the message list loads, takes selections,
 * searches and goes through edit mode. Message and draft screens are made on first need and
 * reused, each in a navigation controller of its own, while the card screen exists from the start.
 * Messages, cards and the placeholder enter through fadeIntoPane(); person screens go to the root
 * directly. Several callbacks first ask what the pane holds now, so that they do not replace
 * something the user is working with.
 */
#include "app/RootViewController/ZPMainUICoordinatorPad.h"

#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Color.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/MainThread.h"

namespace pellam::app {

// The base constructor has already made the list and the navigation controller, and has taken the
// list's selection role. Only the loading and triage roles are left to connect here.
ZPMainUICoordinatorPad::ZPMainUICoordinatorPad()
    : root_(std::make_shared<ZPIPadRootViewController>()), cards_(ZPCardSelectionsViewController::create()) {
    root_->setMasterViewController(topNavigationController());
    messageListViewController()->setLoadingDelegate(this);
    messageListViewController()->setTriageSelectionDelegate(this);
}

// The second test is for search results, which lie in the search folder while srcFid() names the
// folder they came from. A message without a folder is not a draft.
bool ZPMainUICoordinatorPad::isDraft(const ZPMessage& message) {
    const auto folder = message.folder();
    if (!folder) return false;
    if (folder->fid() == kDraftFolderID) return true;
    return folder->fid() == kSearchFolderID && message.srcFid() == kDraftFolderID;
}

// Sets the view and its direct subviews to 0.97 and animates both to 1.0 over 0.2 seconds. Nested
// alphas multiply, so a subview starts at about 0.94 on screen (0.97 times 0.97). Deeper views are
// not touched.
void ZPMainUICoordinatorPad::fadeInViewForiPadRootViewController(ui::View& view) {
    auto set = [&view](double alpha) {
        view.setAlpha(alpha);
        for (const auto& sub : view.subviews()) sub->setAlpha(alpha);
    };
    set(kZPDetailFadeStartAlpha);
    // The set lambda holds only a plain reference to the view. This pointer, captured by the
    // completion, keeps the view alive until the fade is over. The completion sets 1.0 whether or
    // not the animation finished, so an interrupted fade does not leave the pane dimmed.
    auto keep = view.shared_from_this();
    ui::View::animateWithDuration(
        kZPDetailFadeDuration, 0, ui::AnimationOptionAllowUserInteraction, [set] { set(1.0); },
        [set, keep](bool) { set(1.0); });
}

void ZPMainUICoordinatorPad::fadeIntoPane(const ui::ViewControllerPtr& controller) {
    // The starting alpha is set before the view enters the pane, so it does not appear at full
    // strength first.
    fadeInViewForiPadRootViewController(*controller->view());
    root_->setDetailViewController(controller);
}

// A shared screen and its bar-less container are made on first use and kept.
void ZPMainUICoordinatorPad::makePair(
    std::shared_ptr<messageview::ZPMessageDetailViewController>& screen,
    ui::NavigationControllerPtr& container, const std::shared_ptr<ZPMessage>& message,
    const std::shared_ptr<MessageListIterationDelegate>& iterationDelegate) {
    // The message and delegate passed in count only on the first call. Later messages reach the
    // kept screen through its load methods.
    if (container) return;
    screen = std::make_shared<messageview::ZPMessageDetailViewController>(message, iterationDelegate);
    container = std::make_shared<ui::NavigationController>(screen);
    container->setNavigationBarHidden(true);
}

void ZPMainUICoordinatorPad::showInPair(std::shared_ptr<messageview::ZPMessageDetailViewController>& screen,
                                        ui::NavigationControllerPtr& container,
                                        const std::shared_ptr<ZPMessage>& message, bool draft) {
    makePair(screen, container, message, draft ? nullptr : messageListViewController());
    // Going from one message to another in the same screen skips the fade and only loads the new
    // content.
    if (root_->detailViewController() != container) fadeIntoPane(container);
    if (draft)
        screen->loadNewDraftMessage(message);
    else
        screen->loadNewMessage(message);
    // Keeps the highlighted row in step with the pane, also when the message was not chosen by a
    // tap on its row.
    messageListViewController()->selectCellForMessage(message);
}

void ZPMainUICoordinatorPad::showMessageDetailViewWithMessage(const std::shared_ptr<ZPMessage>& message) {
    PELLAM_UI_CHECK_MAIN("showing a message");
    // A null message is never taken for a draft; it goes on to the ordinary message screen.
    if (message && isDraft(*message)) {
        showMessageDetailWithDraftMessage(message);
        return;
    }
    showInPair(sharedMessage_, sharedMessageContainer_, message, false);
}

void ZPMainUICoordinatorPad::showMessageDetailWithDraftMessage(const std::shared_ptr<ZPMessage>& message) {
    PELLAM_UI_CHECK_MAIN("showing a draft");
    showInPair(sharedDraft_, sharedDraftContainer_, message, true);
}

void ZPMainUICoordinatorPad::showPersonViewController(const ui::ViewControllerPtr& person) {
    PELLAM_UI_CHECK_MAIN("showing a person");
    if (!person) return;
    // The placeholder of a search that found nobody fills the pane as the
    // message placeholder does, without a bar.
    if (dynamic_cast<ZPIPadEmptyListViewController*>(person.get())) {
        root_->setDetailViewController(person);
        return;
    }
    // Person screens are not kept here, so each gets a new navigation controller, and unlike
    // messages they come in without a fade.
    root_->setDetailViewController(std::make_shared<ui::NavigationController>(person));
}

void ZPMainUICoordinatorPad::loadFirstMessageOnSharedDetailsVC() {
    PELLAM_UI_CHECK_MAIN("showing the list's first message");
    if (auto first = messageListViewController()->firstMessage())
        showMessageDetailViewWithMessage(first);
    else
        showEmptyStateForSharedDetailsViewController();
}

void ZPMainUICoordinatorPad::refreshHeaderInSharedDetailsVC() {
    PELLAM_UI_CHECK_MAIN("refreshing the message header");
    // Both screens are refreshed, in the pane or not, so a kept one does not come back with
    // outdated marks.
    if (sharedMessage_) sharedMessage_->refreshReadAndFlagStatus();
    if (sharedDraft_) sharedDraft_->refreshReadAndFlagStatus();
}

void ZPMainUICoordinatorPad::loadFirstMessageOnSharedDetailsVCWithoutShowingIt() {
    PELLAM_UI_CHECK_MAIN("loading the list's first message");
    auto first = messageListViewController()->firstMessage();
    // Does not create the screen: before a first message has been shown there is nothing to load
    // into, and the pane stays as it is.
    if (first && sharedMessage_) sharedMessage_->loadNewMessage(first);
}

void ZPMainUICoordinatorPad::showEmptyListDetailViewControllerWithState(long state) {
    PELLAM_UI_CHECK_MAIN("the empty pane");
    if (!empty_) empty_ = std::make_shared<ZPIPadEmptyListViewController>();
    // If the placeholder is already in the pane, the root ignores the repeated controller and only
    // the fade plays again.
    fadeIntoPane(empty_);
    empty_->setState(state);
}

void ZPMainUICoordinatorPad::messageListViewDidFinishLoadingWithFirstMessage(
    const std::shared_ptr<ZPMessage>& message) {
    PELLAM_UI_CHECK_MAIN("the list's load");
    // While the contacts are the root, the pane belongs to a person, and a message load that ends
    // late must not replace it.
    if (!messageListIsRoot()) return;
    if (!message) {
        showEmptyListDetailViewControllerWithState(1);
        return;
    }
    const auto& detail = root_->detailViewController();
    // An empty pane counts as the placeholder as long as no placeholder has been made, which
    // covers the first load after start.
    const bool placeholderShown = (empty_ && detail == empty_) || (!empty_ && !detail);
    // A selected message or an edit in progress keeps the pane as it is. A placeholder gives way
    // to the first message even then.
    if (!placeholderShown &&
        (messageListViewController()->selectedMessage() || messageListViewController()->isCurrentlyEditing()))
        return;
    showMessageDetailViewWithMessage(message);
}

void ZPMainUICoordinatorPad::sharedMessageDetailsViewControllerShouldStartFading() {
    PELLAM_UI_CHECK_MAIN("dimming the pane");
    const auto& detail = root_->detailViewController();
    // One overlay at a time: a second request while the pane is dimmed would otherwise stack
    // another and darken it further.
    if (dimming_ || !detail) return;
    const ui::Rect frame = detail->view()->frame();
    // The overlay uses the pane's own coordinates, so it takes only the size. A pane at 304, 0
    // measuring 720 by 768 gives an overlay at 0, 0 of the same size.
    dimming_ = std::make_shared<ui::View>(ui::Rect{0, 0, frame.size.width, frame.size.height});
    dimming_->setBackgroundColor(ui::Color::black());
    dimming_->setOpaque(false);
    dimming_->setAlpha(kZPSearchDimmingOpacity);
    dimming_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    dimming_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
        [this](ui::GestureRecognizer&) { tappedOnFadingSearchBackgroundView(); }));
    detail->view()->addSubview(dimming_);
}

void ZPMainUICoordinatorPad::sharedMessageDetailsViewControllerShouldRemoveFading() {
    PELLAM_UI_CHECK_MAIN("the pane's dimming");
    if (!dimming_) return;
    dimming_->removeFromSuperview();
    // An empty pointer is what lets the next search dim the pane again, and what turns a repeated
    // removal into a no-op.
    dimming_.reset();
}

void ZPMainUICoordinatorPad::tappedOnFadingSearchBackgroundView() {
    sharedMessageDetailsViewControllerShouldRemoveFading();
    messageListViewController()->dismissSearchView();
}

// The overlay is taken off while the pane's controller is still in place, and the pane is emptied
// before the shared screens are let go. The next message shown then gets new screens that hold
// nothing of the former user. The card screen and the placeholder are kept.
void ZPMainUICoordinatorPad::clearUIStateForLogout() {
    ZPMainUICoordinatorBase::clearUIStateForLogout();
    sharedMessageDetailsViewControllerShouldRemoveFading();
    root_->setDetailViewController(nullptr);
    sharedMessage_.reset();
    sharedMessageContainer_.reset();
    sharedDraft_.reset();
    sharedDraftContainer_.reset();
}

// ---- cards --------------------------------------------------------------------------

void ZPMainUICoordinatorPad::showCards() {
    // Further selections find the card screen already in the pane, so the fade plays only for the
    // first.
    if (root_->detailViewController() != cards_) fadeIntoPane(cards_);
}

void ZPMainUICoordinatorPad::didSelectCellForTriagingWithMessage(const std::shared_ptr<ZPMessage>& message) {
    PELLAM_UI_CHECK_MAIN("adding a card");
    showCards();
    cards_->didSelectCellWithMessage(message);
}

void ZPMainUICoordinatorPad::didSelectAllCellsForTriagingWithMessages(
    const std::vector<std::shared_ptr<ZPMessage>>& messages) {
    PELLAM_UI_CHECK_MAIN("adding cards");
    showCards();
    cards_->didSelectAllCellsWithMessages(messages);
}

void ZPMainUICoordinatorPad::didDeSelectCellForTriagingWithMessage(
    const std::shared_ptr<ZPMessage>& message) {
    PELLAM_UI_CHECK_MAIN("removing a card");
    cards_->didDeSelectCellWithMessage(message);
    // The pane changes only when the last card is gone: with three rows selected, taking one away
    // leaves two cards and ends here.
    if (areCardsPresent()) return;
    // A pending confirmation still needs the card screen, so the switch is left to a callback that
    // runs once it is finished.
    if (cards_->isConfirmationPending()) {
        reloadDetailViewAfterConfirmation();
        return;
    }
    // The pane goes back to the screen of the message's kind, which the
    // list's selection then fills.
    const bool draft = message && isDraft(*message);
    auto& screen = draft ? sharedDraft_ : sharedMessage_;
    auto& container = draft ? sharedDraftContainer_ : sharedMessageContainer_;
    // A null message will do, since the screen is filled from the list's selection below. It
    // matters only if this screen has not been made yet.
    makePair(screen, container, nullptr, draft ? nullptr : messageListViewController());
    fadeIntoPane(container);
    const auto& list = *messageListViewController();
    // When the screen already holds the selected message, only the row highlight has to come back,
    // without a reload. Two nulls also compare equal. Otherwise the message is loaded, which can
    // switch to the other screen if it is of the other kind.
    if (list.selectedMessage() == screen->message())
        messageListViewController()->restoreSelectedCell();
    else
        showMessageDetailViewWithMessage(list.selectedMessage());
}

void ZPMainUICoordinatorPad::removeDeSelectCellsForTriagingWithMessages(
    const std::vector<std::shared_ptr<ZPMessage>>& messages) {
    PELLAM_UI_CHECK_MAIN("removing cards");
    cards_->didDeSelectCellsWithMessages(messages);
    if (!areCardsPresent()) reloadDetailViewAfterConfirmation();
}

// The choice between draft and message screen is made from the folder at the time of the call, but
// the selected message is read only when the callback runs. By then cards may have come back or
// the list may be empty, hence the checks inside.
void ZPMainUICoordinatorPad::reloadDetailViewAfterConfirmation() {
    PELLAM_UI_CHECK_MAIN("the pane after the cards");
    const auto& folder = messageListViewController()->currentFolder();
    const bool drafts = folder && folder->fid() == kDraftFolderID;
    // Held weakly so that a waiting callback does not keep the list alive.
    std::weak_ptr<ZPMessageListViewController> list = messageListViewController();
    cards_->runWhenConfirmationIsFinished([this, list, drafts] {
        const auto shown = list.lock();
        if (!shown || areCardsPresent() || shown->fetchedObjectsCount() == 0) return;
        if (drafts)
            showMessageDetailWithDraftMessage(shown->selectedMessage());
        else
            showMessageDetailViewWithMessage(shown->selectedMessage());
    });
}

void ZPMainUICoordinatorPad::didDeSelectAllCellsForTriaging() {
    PELLAM_UI_CHECK_MAIN("removing every card");
    cards_->didDeSelectAllCells();
    const auto held = sharedMessage_ ? sharedMessage_->message() : nullptr;
    const auto folder = held ? held->folder() : nullptr;
    // A message screen that holds something from the Draft folder ends the work here. With no
    // screen, no message or no folder, the list's selected message is loaded and scrolled into
    // view.
    if (folder && folder->fid() == kDraftFolderID) return;
    messageListViewController()->loadSelectedMessageOntoSharedDetailsViewController();
    messageListViewController()->scrollToSelectedMessage();
}

void ZPMainUICoordinatorPad::messageStateChanged(const std::shared_ptr<ZPMessage>& message) {
    PELLAM_UI_CHECK_MAIN("a card's message changed");
    // Without cards there is no card whose state could be out of date.
    if (areCardsPresent()) cards_->updateMessageState(message);
}

void ZPMainUICoordinatorPad::refreshToolbarButtonsForAllCards() {
    PELLAM_UI_CHECK_MAIN("the cards' toolbar");
    // The toolbar is refreshed only while the card screen is in the pane; a call at another time
    // changes nothing and is logged.
    if (root_->detailViewController() == cards_)
        cards_->refreshToolbarState();
    else
        LOG_WARN("Warning: Trying to refresh card selection view toolbar without cards shown");
}

}  // namespace pellam::app
