// The application icon badge: it shows the Inbox's unread count. The number
// is kept here and announced on the NotificationCenter, so the shell shows
// it wherever its platform puts a badge.
#pragma once

#include <memory>

namespace pellam {
class ZPFolder;
}

namespace pellam::app {

// Posted (on the thread that sets the badge, the main thread when queued)
// whenever the badge number is set; user info: the number as a long.
inline constexpr const char* kZPApplicationBadgeNumberDidChangeNotification =
    "ZPApplicationBadgeNumberDidChangeNotification";

class ZPBadgeNumberUpdater {
  public:
    // Only the Inbox changes the badge: its `unread` becomes the number.
    // The folder is read at once, on the caller's thread (inside its
    // context); with `dispatchToMainQueueBeforeUpdate` the number is set in a
    // block queued on the main queue, otherwise at once.
    static void updateBadgeNumberForFolder(const std::shared_ptr<ZPFolder>& folder,
                                           bool dispatchToMainQueueBeforeUpdate);

    static long applicationIconBadgeNumber();
    static void setApplicationIconBadgeNumber(long number);
};

}  // namespace pellam::app
