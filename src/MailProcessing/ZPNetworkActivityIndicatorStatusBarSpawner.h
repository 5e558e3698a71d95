// Counts the requests in flight and keeps the network-activity indicator on
// while there are any. The indicator belongs to the shell, which installs a
// handler; the handler always runs on the main queue, in the order the count
// changed, so it never ends showing "on" for a count that went back to 0.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/dispatch/Mutex.h"

namespace pellam::mailprocessing {

class ZPNetworkActivityIndicatorStatusBarSpawner {
  public:
    using IndicatorHandler = std::function<void(bool visible)>;

    static ZPNetworkActivityIndicatorStatusBarSpawner& sharedInstance();

    ZPNetworkActivityIndicatorStatusBarSpawner() = default;
    ZPNetworkActivityIndicatorStatusBarSpawner(const ZPNetworkActivityIndicatorStatusBarSpawner&) = delete;
    ZPNetworkActivityIndicatorStatusBarSpawner& operator=(const ZPNetworkActivityIndicatorStatusBarSpawner&) =
        delete;

    // From any thread.
    void networkActivityDidBegin();
    void networkActivityDidEnd();

    std::int32_t accessCount() const;
    void setAccessCount(std::int32_t count);

    // What switches the indicator; nothing is shown until one is set.
    void setIndicatorHandler(IndicatorHandler handler);

  private:
    void switchIndicator(bool visible) REQUIRES(mutex_);

    mutable Mutex mutex_;
    std::int32_t accessCount_ GUARDED_BY(mutex_) = 0;
    IndicatorHandler handler_ GUARDED_BY(mutex_);
};

}  // namespace pellam::mailprocessing
