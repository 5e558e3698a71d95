#include "CardSelectionsView/ZPMessageGroupStates.h"

#include "DataModel/ZPMessage.h"
#include "platform/foundation/Log.h"

namespace pellam {

ZPGroupStateItem ZPGroupStateItem::withMessage(const ZPMessage& message) {
    return {message.isRead().value_or(false), message.flagged().value_or(false)};
}

void ZPMessageGroupStates::reset() {
    unreadCount_ = 0;
    unstarredCount_ = 0;
    states_.clear();
}

bool ZPMessageGroupStates::contains(const ZPMessage& message) const {
    return states_.count(message.objectID()) != 0;
}

void ZPMessageGroupStates::addMessage(const ZPMessage& message) {
    const auto state = ZPGroupStateItem::withMessage(message);
    if (!states_.emplace(message.objectID(), state).second) return;
    if (!state.read) ++unreadCount_;
    if (!state.starred) ++unstarredCount_;
}

void ZPMessageGroupStates::updateMessage(const ZPMessage& message) {
    const auto found = states_.find(message.objectID());
    if (found == states_.end()) return;
    const auto now = ZPGroupStateItem::withMessage(message);
    ZPGroupStateItem& seen = found->second;
    if (now.read != seen.read) unreadCount_ += now.read ? -1 : 1;
    if (now.starred != seen.starred) unstarredCount_ += now.starred ? -1 : 1;
    seen = now;
    logIfNegative();
}

void ZPMessageGroupStates::removeMessage(const ZPMessage& message) {
    const auto found = states_.find(message.objectID());
    if (found == states_.end()) return;
    // The state it was counted with: a change made since (a read and a
    // delete in one save) was never counted, so it must not be taken away.
    const ZPGroupStateItem counted = found->second;
    states_.erase(found);
    if (!counted.read) --unreadCount_;
    if (!counted.starred) --unstarredCount_;
    logIfNegative();
}

void ZPMessageGroupStates::logIfNegative() const {
    if (unreadCount_ < 0 || unstarredCount_ < 0)
        LOG_ERROR("Incorrect unread/unstarred count, unread: {}, unstar: {}", unreadCount_, unstarredCount_);
}

}  // namespace pellam
