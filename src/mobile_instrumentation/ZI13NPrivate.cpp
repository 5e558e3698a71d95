/*
 * Builds the configured event buffer and drives it from one background thread. start() begins the
 * network watchers, opens the buffer and only then launches the thread, whose loop calls the flush
 * callback while the host counts as reachable and then sleeps for the flush interval. stop() ends
 * the thread before it stops the watchers and cleans up the buffer. The loop and stop() share
 * bgThreadShouldRun_ under threadMutex_, while the host watcher reaches the loop through the
 * atomic connectionRequired_.
 */
#include "mobile_instrumentation/ZI13NPrivate.h"

#include "mobile_instrumentation/ZI13NConfiguration.h"
#include "mobile_instrumentation/ZI13NSQLiteBuffer.h"
#include "platform/foundation/Log.h"

namespace pellam::instrumentation {

namespace {

// Runs in the constructor's initialiser list, so a throw for an unknown type leaves no object
// behind and no destructor to run.
std::shared_ptr<ZI13NEventBuffering> makeBuffer(int bufferType, const nlohmann::json& config) {
    if (bufferType == kZI13NEventBufferTypeInMemory) return std::make_shared<ZI13NMemoryBuffer>(config);
    if (bufferType == kZI13NEventBufferTypeSQLite) return std::make_shared<ZI13NSQLiteBuffer>(config);
    throw ZI13NConfigurationError(
        "Unsupported Buffer Type.",
        "Only ZI13NEventBufferTypeInMemory and ZI13NEventBufferTypeSQLite are supported.");
}

std::chrono::seconds flushIntervalFor(const nlohmann::json& config) {
    const auto seconds = configInteger(config, kZI13NConfigOptionFlushFrequencySeconds)
                             .value_or(kZI13NDefaultFlushFrequencySeconds);
    // Raises zero and negative settings to the minimum: 0 becomes 1 second, 300 stays 300.
    return std::chrono::seconds(std::max(seconds, kZI13NMinFlushFrequencySeconds));
}

}  // namespace

ZI13NReachabilitySources ZI13NReachabilitySources::system() {
    return {std::make_shared<net::NetlinkReachabilitySource>(),
            std::make_shared<net::NetlinkReachabilitySource>(),
            std::make_shared<net::NetlinkReachabilitySource>()};
}

ZI13NPrivate::ZI13NPrivate(int bufferType, const nlohmann::json& config, ZI13NReachabilitySources sources,
                           std::string userAgent)
    : buffer_(makeBuffer(bufferType, config)),
      userAgent_(std::move(userAgent)),
      flushInterval_(flushIntervalFor(config)),
      sources_(std::move(sources)) {}

ZI13NPrivate::~ZI13NPrivate() {
    stop();
}

void ZI13NPrivate::start(Flush flush) {
    startReachability();
    // Opened before the thread starts, because the first flush follows at once and an SQLite
    // buffer hands out nothing until it is open.
    buffer_->startup();
    {
        MutexLock lock(threadMutex_);
        // Must be set before the thread exists, or run() could read false and end immediately.
        bgThreadShouldRun_ = true;
    }
    bgThread_ = std::thread([this, flush = std::move(flush)] { run(flush); });
}

void ZI13NPrivate::stop() {
    {
        MutexLock lock(threadMutex_);
        bgThreadShouldRun_ = false;
    }
    threadWake_.notify_all();
    // joinable() is false before start() and after an earlier stop(), which lets the destructor
    // call stop() again. The join comes before cleanup() because a running flush may still use the
    // buffer.
    if (bgThread_.joinable()) bgThread_.join();
    stopReachability();
    buffer_->cleanup();
}

void ZI13NPrivate::run(const Flush& flush) {
    MutexLock lock(threadMutex_);
    while (bgThreadShouldRun_) {
        // Released during the flush, so that stop() can clear the flag while an upload is under
        // way.
        lock.unlock();
        if (networkReachable()) flush(*this);
        lock.lock();
        // The predicate keeps spurious wake-ups from cutting the interval short, and notices a
        // stop() whose notification came during the flush.
        threadWake_.wait_for(lock.native(), flushInterval_,
                             [&]() REQUIRES(threadMutex_) { return !bgThreadShouldRun_; });
    }
}

bool ZI13NPrivate::wifiReachable() const {
    return wifiReach_ && wifiReach_->currentStatus() == net::NetworkStatus::ReachableViaWiFi;
}

void ZI13NPrivate::startReachability() {
    auto watch = [](const std::shared_ptr<net::ReachabilitySource>& source,
                    net::Reachability::Listener listener,
                    const char* what) -> std::unique_ptr<net::Reachability> {
        if (!source) return nullptr;
        auto reach = std::make_unique<net::Reachability>(source);
        // A watcher that fails to start is still returned, so its current status can be asked for.
        if (auto started = reach->start(std::move(listener)); !started)
            LOG_WARN("The {} watcher does not start: {}", what, started.error().description);
        return reach;
    };
    // Only the host watcher's changes decide whether the component is online.
    hostReach_ = watch(
        sources_.host,
        [this](net::NetworkStatus status) {
            connectionRequired_ = status == net::NetworkStatus::NotReachable;
        },
        "upload host");
    // The kernel knows the status now; waiting for its first change would
    // have the thread try an upload while the machine is offline.
    if (hostReach_) connectionRequired_ = hostReach_->currentStatus() == net::NetworkStatus::NotReachable;
    wifiReach_ = watch(
        sources_.wifi, [](net::NetworkStatus) {}, "Wi-Fi");
    internetReach_ = watch(
        sources_.internet, [](net::NetworkStatus) {}, "internet");
}

void ZI13NPrivate::stopReachability() {
    for (auto* reach : {&hostReach_, &wifiReach_, &internetReach_}) {
        if (*reach) (*reach)->stop();
    }
}

}  // namespace pellam::instrumentation
