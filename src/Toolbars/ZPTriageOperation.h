// The operations the triage buttons run, in the codes the screens and the
// usage events share, and the kinds of folder that change what delete means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pellam {

class ZPMessage;

enum class ZPTriageOperation : int {
    Delete = 0,
    Spam = 1,
    Unspam = 2,
    Move = 3,
    Read = 4,
    Unread = 5,
    Star = 6,
    Unstar = 7,
    EmptyFolder = 8,
};

// Whether the operation takes the messages out of the list they are shown
// in (delete, spam, not spam, move, empty folder).
inline bool ZPTriageOperationRemovesMessages(ZPTriageOperation operation) {
    const int code = static_cast<int>(operation);
    return (code >= 0 && code <= 3) || operation == ZPTriageOperation::EmptyFolder;
}

// Whether the operation takes the rows out of the list on screen: those
// above, and unstarring while the list shows the Starred folder.
inline bool ZPTriageOperationTakesRowsAway(ZPTriageOperation operation, bool listShowsStarredFolder) {
    return ZPTriageOperationRemovesMessages(operation) ||
           (operation == ZPTriageOperation::Unstar && listShowsStarredFolder);
}

// What delete does depends on where the messages are: Trash and the spam
// folder delete for good, the Outbox drops unsent mail locally, anywhere
// else moves to Trash.
enum class ZPTriagingInFolder : std::int32_t {
    Ordinary = 0,
    Trash = 1,
    Outbox = 2,
    Spam = 3,
};

// From this many messages an operation is a bulk one: a warning first, and
// the full-screen overlay while it is handed over.
inline constexpr std::size_t kZPBulkTriageThreshold = 11;

using ZPTriageMessages = std::vector<std::shared_ptr<ZPMessage>>;

}  // namespace pellam
