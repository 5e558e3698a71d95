// Work that should finish even when the application is about to go: a send
// or a draft save in progress. Code begins a task before the work and ends
// it when the work is done, from any queue. On this platform nothing
// suspends the process, so the one moment that matters is exit: the shell
// calls waitForOpenTasks before it leaves, which lets the work in progress
// finish (up to a limit) and tells the expiry handlers of what did not.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>

#include "platform/dispatch/Mutex.h"

namespace pellam::mailprocessing {

using ZPBackgroundTaskIdentifier = std::uint64_t;
inline constexpr ZPBackgroundTaskIdentifier kZPBackgroundTaskInvalid = 0;

class ZPBackgroundTasks {
  public:
    static ZPBackgroundTasks& shared();

    // Never answers the invalid identifier.
    ZPBackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(
        std::function<void()> expirationHandler);
    // Ending an unknown, already ended or invalid task does nothing.
    void endBackgroundTask(ZPBackgroundTaskIdentifier identifier);
    std::size_t openTaskCount() const;

    // Waits until every open task has ended, or `limit` has passed; then
    // calls the expiry handler of each task still open (each handler is
    // expected to end its task). True when every task ended in time. On the
    // main thread the main queue keeps running meanwhile, since that is
    // where the work in progress reports.
    bool waitForOpenTasks(std::chrono::milliseconds limit);

  private:
    mutable Mutex mutex_;
    std::condition_variable changed_;
    std::map<ZPBackgroundTaskIdentifier, std::function<void()>> open_ GUARDED_BY(mutex_);
    ZPBackgroundTaskIdentifier next_ GUARDED_BY(mutex_) = kZPBackgroundTaskInvalid + 1;
};

}  // namespace pellam::mailprocessing
