#include "MailProcessing/ZPNetworkActivityIndicatorStatusBarSpawner.h"

#include "platform/dispatch/Dispatch.h"

namespace pellam::mailprocessing {

ZPNetworkActivityIndicatorStatusBarSpawner& ZPNetworkActivityIndicatorStatusBarSpawner::sharedInstance() {
    // Never destroyed: requests still under way at exit tell it they ended.
    static auto* spawner = new ZPNetworkActivityIndicatorStatusBarSpawner();
    return *spawner;
}

void ZPNetworkActivityIndicatorStatusBarSpawner::networkActivityDidBegin() {
    MutexLock lock(mutex_);
    ++accessCount_;
    // Every begin switches it on, even when it already is.
    switchIndicator(true);
}

void ZPNetworkActivityIndicatorStatusBarSpawner::networkActivityDidEnd() {
    MutexLock lock(mutex_);
    --accessCount_;
    if (accessCount_ < 1) {
        // An end without a begin must not leave the count below zero, or the
        // next begin would not show the indicator.
        accessCount_ = 0;
        switchIndicator(false);
    }
}

std::int32_t ZPNetworkActivityIndicatorStatusBarSpawner::accessCount() const {
    MutexLock lock(mutex_);
    return accessCount_;
}

void ZPNetworkActivityIndicatorStatusBarSpawner::setAccessCount(std::int32_t count) {
    MutexLock lock(mutex_);
    accessCount_ = count;
}

void ZPNetworkActivityIndicatorStatusBarSpawner::setIndicatorHandler(IndicatorHandler handler) {
    MutexLock lock(mutex_);
    handler_ = std::move(handler);
}

void ZPNetworkActivityIndicatorStatusBarSpawner::switchIndicator(bool visible) {
    if (!handler_) return;
    // Queued while the count is locked, so the main queue sees the switches
    // in the order of the count's changes.
    dispatch::Queue::main()->async([handler = handler_, visible] { handler(visible); });
}

}  // namespace pellam::mailprocessing
