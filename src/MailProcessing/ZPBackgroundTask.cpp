/*
 * Keeps a mutex-guarded map of open tasks, keyed by ids that count up from 1, and lets the caller
 * wait until that map is empty. Ending a task erases its entry and signals the condition variable,
 * which wakes the waiter to look again. Handlers run only when the wait runs out.
 */
#include "MailProcessing/ZPBackgroundTask.h"

#include <vector>

#include "platform/dispatch/Dispatch.h"

namespace pellam::mailprocessing {

ZPBackgroundTasks& ZPBackgroundTasks::shared() {
    static auto* tasks = new ZPBackgroundTasks();
    return *tasks;
}

ZPBackgroundTaskIdentifier ZPBackgroundTasks::beginBackgroundTaskWithExpirationHandler(
    std::function<void()> expirationHandler) {
    MutexLock lock(mutex_);
    const auto id = next_++;
    open_.emplace(id, std::move(expirationHandler));
    return id;
}

void ZPBackgroundTasks::endBackgroundTask(ZPBackgroundTaskIdentifier identifier) {
    {
        MutexLock lock(mutex_);
        // An id that is not open changes nothing, so no waiter is woken.
        if (open_.erase(identifier) == 0) return;
    }
    changed_.notify_all();
}

std::size_t ZPBackgroundTasks::openTaskCount() const {
    MutexLock lock(mutex_);
    return open_.size();
}

bool ZPBackgroundTasks::waitForOpenTasks(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const bool onMain = dispatch::isMainThread();
    for (;;) {
        // Drained before the lock is taken, since a job run here may end its task and so need the
        // mutex.
        if (onMain) dispatch::drainMainQueue();
        MutexLock lock(mutex_);
        if (open_.empty()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        // On the main thread the wait is cut short now and then to run what
        // the main queue has been given.
        const auto slice = onMain ? std::min<std::chrono::steady_clock::duration>(
                                        deadline - now, std::chrono::milliseconds(10))
                                  : deadline - now;
        changed_.wait_for(lock.native(), slice);
    }
    // Copied under the lock but called outside it: a handler that ends its task locks the mutex
    // and erases from this same map.
    std::vector<std::function<void()>> expired;
    {
        MutexLock lock(mutex_);
        for (auto& [id, handler] : open_) expired.push_back(handler);
    }
    for (auto& handler : expired)
        if (handler) handler();
    return false;
}

}  // namespace pellam::mailprocessing
