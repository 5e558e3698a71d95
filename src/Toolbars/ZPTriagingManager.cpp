/*
 * Sorts folder ids into the kinds that matter for delete, and passes checked-row removals to the
 * list screen registered at the moment. The registration is one process-wide weak pointer behind a
 * mutex, so registering a screen does not keep it alive.
 */
#include "Toolbars/ZPTriagingManager.h"

#include <mutex>

#include "DataModel/ZPFolder.h"
#include "Toolbars/ZPTriageListScreen.h"

namespace pellam {

namespace {
std::mutex sharedListMutex;
std::weak_ptr<ZPTriageListScreen> sharedList;  // guarded by sharedListMutex
}  // namespace

std::shared_ptr<ZPTriageListScreen> ZPTriageListScreen::shared() {
    std::lock_guard lock(sharedListMutex);
    // Locking the weak pointer under the mutex keeps this from racing with setShared. The caller
    // gets a strong pointer that outlasts the lock, or null when no screen is left.
    return sharedList.lock();
}

void ZPTriageListScreen::setShared(std::weak_ptr<ZPTriageListScreen> screen) {
    std::lock_guard lock(sharedListMutex);
    sharedList = std::move(screen);
}

ZPTriagingInFolder ZPTriagingManager::triagingInFolderWithFolderID(
    const std::optional<std::string>& folderID) {
    if (!folderID) return ZPTriagingInFolder::Ordinary;
    if (*folderID == kTrashFolderID) return ZPTriagingInFolder::Trash;
    if (*folderID == kOutboxFolderID) return ZPTriagingInFolder::Outbox;
    if (*folderID == kSpamFolderID) return ZPTriagingInFolder::Spam;
    return ZPTriagingInFolder::Ordinary;
}

void ZPTriagingManager::removeMessageIfPresentInListVCsTriageList(const std::shared_ptr<ZPMessage>& message) {
    if (auto list = ZPTriageListScreen::shared()) list->removeMessageIfPresentInTriageList(message);
}

}  // namespace pellam
