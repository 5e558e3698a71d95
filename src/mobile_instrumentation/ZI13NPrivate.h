// The working half of the facade, made at start and ended at shutdown: it
// owns the event buffer, runs the thread that flushes every flush interval
// while the network is reachable, watches the network (whether it is
// usable at all, and whether Wi-Fi is, which sets the payload cap) and
// makes the user agent the uploads send.
//
// The flush thread sleeps on a condition variable, so stop() wakes it at
// once and joins it: once stop() has returned nothing runs in here any more
// and the buffer can go.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "mobile_instrumentation/ZI13NMemoryBuffer.h"
#include "platform/dispatch/Mutex.h"
#include "platform/net/Reachability.h"

namespace pellam::instrumentation {

inline constexpr int kZI13NEventBufferTypeInMemory = 0;
inline constexpr int kZI13NEventBufferTypeSQLite = 2;
inline constexpr std::int64_t kZI13NDefaultFlushFrequencySeconds = 120;
// A flush interval below this would turn the thread into a busy loop.
inline constexpr std::int64_t kZI13NMinFlushFrequencySeconds = 1;

// The three network watchers' sources: the upload host, the local Wi-Fi
// link and the internet at large.
struct ZI13NReachabilitySources {
    std::shared_ptr<net::ReachabilitySource> host;
    std::shared_ptr<net::ReachabilitySource> wifi;
    std::shared_ptr<net::ReachabilitySource> internet;
    // Three watchers of the kernel's routing table.
    static ZI13NReachabilitySources system();
};

class ZI13NPrivate {
  public:
    // Called by the flush thread, off every lock, while the network is reachable.
    using Flush = std::function<void(ZI13NPrivate&)>;

    // Throws ZI13NConfigurationError for a buffer type other than 0
    // (memory) and 2 (SQLite). The thread and the watchers start with start().
    ZI13NPrivate(int bufferType, const nlohmann::json& config, ZI13NReachabilitySources sources,
                 std::string userAgent);
    ~ZI13NPrivate();
    ZI13NPrivate(const ZI13NPrivate&) = delete;
    ZI13NPrivate& operator=(const ZI13NPrivate&) = delete;

    void start(Flush flush);
    // Stops the watchers and the thread (waking and joining it). Idempotent.
    void stop();

    // As the host watcher last reported it (its status at start, then each change).
    bool networkReachable() const { return !connectionRequired_.load(); }
    bool wifiReachable() const;

    const std::shared_ptr<ZI13NEventBuffering>& buffer() const { return buffer_; }
    const std::string& userAgent() const { return userAgent_; }
    std::chrono::seconds flushInterval() const { return flushInterval_; }

  private:
    void startReachability();
    void stopReachability();
    void run(const Flush& flush) EXCLUDES(threadMutex_);

    const std::shared_ptr<ZI13NEventBuffering> buffer_;
    const std::string userAgent_;
    const std::chrono::seconds flushInterval_;
    ZI13NReachabilitySources sources_;
    std::unique_ptr<net::Reachability> hostReach_, wifiReach_, internetReach_;
    std::atomic<bool> connectionRequired_{false};

    Mutex threadMutex_;
    std::condition_variable threadWake_;
    bool bgThreadShouldRun_ GUARDED_BY(threadMutex_) = false;
    std::thread bgThread_;
};

}  // namespace pellam::instrumentation
