/*
 * Copies the folder's count into a plain number, keeps it in one process-wide atomic and posts it
 * to observers, either at once or from a block on the main queue.
 */
#include "app/services/ZPBadgeNumberUpdater.h"

#include <atomic>

#include "DataModel/ZPFolder.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"

namespace pellam::app {

namespace {
std::atomic<long> badgeNumber{0};
}

void ZPBadgeNumberUpdater::updateBadgeNumberForFolder(const std::shared_ptr<ZPFolder>& folder,
                                                      bool dispatchToMainQueueBeforeUpdate) {
    if (!folder || folder->fid() != kInboxFolderID) return;
    // A folder without an unread count sets the badge to 0.
    const long unread = static_cast<long>(folder->unread().value_or(0));
    if (dispatchToMainQueueBeforeUpdate)
        dispatch::Queue::main()->async([unread] { setApplicationIconBadgeNumber(unread); });
    else
        setApplicationIconBadgeNumber(unread);
}

long ZPBadgeNumberUpdater::applicationIconBadgeNumber() {
    return badgeNumber.load();
}

void ZPBadgeNumberUpdater::setApplicationIconBadgeNumber(long number) {
    // Stored before the post, so an observer that asks for the number already finds it changed.
    badgeNumber.store(number);
    NotificationCenter::defaultCenter().post(kZPApplicationBadgeNumberDidChangeNotification, nullptr, number);
}

}  // namespace pellam::app
