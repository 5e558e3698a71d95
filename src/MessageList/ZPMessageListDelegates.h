// What the message list tells the screens around it, and what the message
// screens ask of it. The coordinators implement the first three (the
// loading and triage-selection ones on tablets only); the message screens
// page through the list as its iteration delegate.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace pellam {

class ZPMessage;

class ZPMessageListViewSelectionDelegate {
  public:
    virtual ~ZPMessageListViewSelectionDelegate() = default;
    virtual void messageListViewDidSelectMessageForDisplay(const std::shared_ptr<ZPMessage>& message) = 0;
    virtual void loadFirstMessageOnSharedDetailsViewController() = 0;
    // The detail pane's read and star marks drawn again (a row's message
    // changed under it).
    virtual void refreshFlagStateAndUnreadInSharedDetailsViewController() = 0;
    // The detail pane shows its empty state (the list has nothing more to
    // show there).
    virtual void showEmptyStateForSharedDetailsViewController() = 0;
};

class ZPMessageListViewLoadingDelegate {
  public:
    virtual ~ZPMessageListViewLoadingDelegate() = default;
    // After every load or change of the rows, with the first row's message
    // (null for an empty list).
    virtual void messageListViewDidFinishLoadingWithFirstMessage(
        const std::shared_ptr<ZPMessage>& message) = 0;
    virtual void sharedMessageDetailsViewControllerShouldStartFading() = 0;
    virtual void sharedMessageDetailsViewControllerShouldRemoveFading() = 0;
};

class ZPMessageListTriageSelectionDelegate {
  public:
    virtual ~ZPMessageListTriageSelectionDelegate() = default;
    virtual void didSelectCellForTriagingWithMessage(const std::shared_ptr<ZPMessage>& message) = 0;
    virtual void didDeSelectCellForTriagingWithMessage(const std::shared_ptr<ZPMessage>& message) = 0;
    virtual void messageStateChanged(const std::shared_ptr<ZPMessage>& message) = 0;
    virtual void didSelectAllCellsForTriagingWithMessages(
        const std::vector<std::shared_ptr<ZPMessage>>& messages) = 0;
    virtual void removeDeSelectCellsForTriagingWithMessages(
        const std::vector<std::shared_ptr<ZPMessage>>& messages) = 0;
    virtual void didDeSelectAllCellsForTriaging() = 0;
    // The cards' read and star buttons matched to their messages again.
    virtual void refreshToolbarButtonsForAllCards() = 0;
};

// Paging through the list's rows from a message screen. The one-argument
// steps select the row they reach.
class MessageListIterationDelegate {
  public:
    virtual ~MessageListIterationDelegate() = default;
    virtual std::shared_ptr<ZPMessage> previousMessageFromMessage(
        const std::shared_ptr<ZPMessage>& message) = 0;
    virtual std::shared_ptr<ZPMessage> previousMessageFromMessage(const std::shared_ptr<ZPMessage>& message,
                                                                  bool selectMessage) = 0;
    virtual std::shared_ptr<ZPMessage> nextMessageFromMessage(const std::shared_ptr<ZPMessage>& message) = 0;
    virtual std::shared_ptr<ZPMessage> nextMessageFromMessage(const std::shared_ptr<ZPMessage>& message,
                                                              bool selectMessage) = 0;
    // Null when there is nothing to give (see the list).
    virtual std::optional<std::vector<std::shared_ptr<ZPMessage>>> previousNMessagesFromMessage(
        const std::shared_ptr<ZPMessage>& message, std::size_t n) = 0;
    virtual std::optional<std::vector<std::shared_ptr<ZPMessage>>> nextNMessagesFromMessage(
        const std::shared_ptr<ZPMessage>& message, std::size_t n) = 0;
    virtual bool isFirstMessage(const std::shared_ptr<ZPMessage>& message) = 0;
    virtual bool isLastMessage(const std::shared_ptr<ZPMessage>& message) = 0;
    virtual std::size_t totalNumberOfMessages() = 0;
};

}  // namespace pellam
