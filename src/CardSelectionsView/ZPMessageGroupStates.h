// How many messages of a group (one card, or every card of the tablet's card
// screen) are unread and how many not starred, so that a triage toolbar
// shows the right half of each toggle. Each member's state when last seen
// is kept, and later changes move the tallies by the difference.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/store/ObjectID.h"

namespace pellam {

class ZPMessage;

// One member's read and star state when last seen.
struct ZPGroupStateItem {
    bool read = false;
    bool starred = false;
    static ZPGroupStateItem withMessage(const ZPMessage& message);
};

class ZPMessageGroupStates {
  public:
    void reset();
    // A message not yet a member joins with its state now; a member already
    // there changes nothing.
    void addMessage(const ZPMessage& message);
    // A member's read or star state changed: the tallies follow.
    void updateMessage(const ZPMessage& message);
    // A member leaves, taking away the state it was counted with.
    void removeMessage(const ZPMessage& message);

    bool shouldMarkAsRead() const { return unreadCount_ > 0; }
    bool shouldMarkAsStar() const { return unstarredCount_ > 0; }
    std::int32_t unreadCount() const { return unreadCount_; }
    std::int32_t unstarredCount() const { return unstarredCount_; }
    bool contains(const ZPMessage& message) const;

  private:
    void logIfNegative() const;

    std::int32_t unreadCount_ = 0;
    std::int32_t unstarredCount_ = 0;
    // Members by their record, not by their service id: the engine gives a
    // message a new mid once the service has moved it, and a member must
    // still be found to be taken away.
    std::unordered_map<store::ObjectID, ZPGroupStateItem> states_;
};

}  // namespace pellam
