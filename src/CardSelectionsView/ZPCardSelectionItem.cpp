/*
 * Keeps one card's messages ordered by received time, newest first. The ordered vector, the set of
 * object ids that answers membership without a search, and the group tallies change together in
 * bindWithMessage and removeMessage.
 */
#include "CardSelectionsView/ZPCardSelectionItem.h"

#include <algorithm>

#include "Common/ZPAlgorithms.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"

namespace pellam {

namespace {

// A static null, so that firstMessage and lastMessage can return a reference for an empty card
// too.
const std::shared_ptr<ZPMessage> kNoMessage;

// A key no address can be: addresses hold no control characters.
constexpr char kOwnCardPrefix = '\x01';

}  // namespace

std::string ZPCardSelectionItem::cardKeyForMessage(const ZPMessage& message) {
    const auto sender = message.sender();
    std::string email = sender ? sender->email().value_or("") : "";
    if (!email.empty()) return email;
    return kOwnCardPrefix + message.objectID().description();
}

ZPCardSelectionItem::ZPCardSelectionItem(std::string key) : key_(std::move(key)) {}

const std::shared_ptr<ZPMessage>& ZPCardSelectionItem::firstMessage() const {
    return messages_.empty() ? kNoMessage : messages_.front();
}

const std::shared_ptr<ZPMessage>& ZPCardSelectionItem::lastMessage() const {
    return messages_.empty() ? kNoMessage : messages_.back();
}

bool ZPCardSelectionItem::containsMessage(const ZPMessage& message) const {
    return members_.count(message.objectID()) != 0;
}

void ZPCardSelectionItem::bindWithMessage(const std::shared_ptr<ZPMessage>& message) {
    if (!message || containsMessage(*message)) return;
    // Removing messages later leaves the name and address as they are.
    if (name_.empty()) {
        const auto sender = message->sender();
        const std::string email = sender ? sender->email().value_or("") : "";
        const std::string name = sender ? sender->name().value_or("") : "";
        name_ = !name.empty() && name != email ? name : email;
        email_ = email;
    }
    std::size_t index = 0;
    // The search takes the last index, and size() - 1 would wrap on an empty card; there index
    // stays 0.
    if (!messages_.empty()) {
        // No received time counts as 0. With 30, 20 and 10 on the card, a new 25 orders after 30
        // and before 20, so it goes in at index 1.
        const double received = message->received().value_or(0);
        // Newest first: an older element orders after the new message.
        index = ZPAlgorithms::indexForBinaryInsertObject(
            received, 0, messages_.size() - 1,
            [this](std::size_t i) { return messages_[i]->received().value_or(0); },
            [](double element, double object) { return element < object   ? 1
                                                       : element > object ? -1
                                                                          : 0; });
    }
    messages_.insert(messages_.begin() + static_cast<std::ptrdiff_t>(index), message);
    members_.insert(message->objectID());
    groupStates_.addMessage(*message);
}

void ZPCardSelectionItem::removeMessage(const std::shared_ptr<ZPMessage>& message) {
    // erase returns 0 for a message not on the card, and nothing changes. Past this line the
    // search below must find it, since set and vector hold the same ids.
    if (!message || !members_.erase(message->objectID())) return;
    const auto id = message->objectID();
    messages_.erase(std::find_if(messages_.begin(), messages_.end(),
                                 [&id](const std::shared_ptr<ZPMessage>& m) { return m->objectID() == id; }));
    groupStates_.removeMessage(*message);
}

}  // namespace pellam
