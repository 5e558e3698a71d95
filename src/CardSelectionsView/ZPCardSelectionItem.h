// One card of the tablet's card screen: the checked messages of one sender,
// newest first, with the sender's name and address and the card's read and
// star tallies. Main thread only; the messages are main-queue records.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "CardSelectionsView/ZPMessageGroupStates.h"
#include "platform/store/ObjectID.h"

namespace pellam {

class ZPMessage;

class ZPCardSelectionItem {
  public:
    // The card a message goes on: its sender's address, or for a sender
    // without one a card of the message's own (never an empty key, which
    // would put every such message on one card).
    static std::string cardKeyForMessage(const ZPMessage& message);

    explicit ZPCardSelectionItem(std::string key);

    // Puts the message in its place, newest first (equal times both kept, no
    // message twice). The first message names the card.
    void bindWithMessage(const std::shared_ptr<ZPMessage>& message);
    // Only a message on the card goes.
    void removeMessage(const std::shared_ptr<ZPMessage>& message);
    bool containsMessage(const ZPMessage& message) const;
    void updateMessageState(const ZPMessage& message) { groupStates_.updateMessage(message); }

    const std::string& key() const { return key_; }
    const std::string& name() const { return name_; }
    const std::string& email() const { return email_; }
    std::size_t count() const { return messages_.size(); }
    bool shouldMarkAsRead() const { return groupStates_.shouldMarkAsRead(); }
    bool shouldMarkAsStar() const { return groupStates_.shouldMarkAsStar(); }
    // The card's messages in card order (a copy).
    std::vector<std::shared_ptr<ZPMessage>> messages() const { return messages_; }
    const std::shared_ptr<ZPMessage>& firstMessage() const;
    const std::shared_ptr<ZPMessage>& lastMessage() const;
    const ZPMessageGroupStates& groupStates() const { return groupStates_; }

  private:
    std::string key_;
    std::string name_;
    std::string email_;
    std::vector<std::shared_ptr<ZPMessage>> messages_;
    std::unordered_set<store::ObjectID> members_;
    ZPMessageGroupStates groupStates_;
};

using ZPCardSelectionItemPtr = std::shared_ptr<ZPCardSelectionItem>;

}  // namespace pellam
