/*
 * Answers one-off checks and passes on status changes, by two paths that meet in
 * trackNetworkStatus. A check joins a pending list, and a probe reads the source once and answers
 * the whole list. A change goes from the watcher to a notification on the main queue, back to this
 * manager as an observer, and on to a global queue where the listeners are told. Separate mutexes
 * guard the pending blocks, the listeners and the logger, and none of them is held while a block,
 * listener or logger runs.
 */
#include "app/services/ZPReachabilityManager.h"

#include <algorithm>
#include <utility>

#include <net/if.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"

namespace pellam::app {

ZPReachabilityManager& ZPReachabilityManager::sharedInstance() {
    static std::shared_ptr<ZPReachabilityManager> manager =
        create(std::make_shared<net::NetlinkReachabilitySource>());
    return *manager;
}

std::shared_ptr<ZPReachabilityManager> ZPReachabilityManager::create(
    std::shared_ptr<net::ReachabilitySource> source, std::function<bool()> airplaneMode) {
    std::shared_ptr<ZPReachabilityManager> manager(
        new ZPReachabilityManager(std::move(source), std::move(airplaneMode)));
    // Runs only once the shared_ptr owns the manager: before that, weak_from_this() would be empty
    // and no change would get through.
    manager->start();
    return manager;
}

ZPReachabilityManager::ZPReachabilityManager(std::shared_ptr<net::ReachabilitySource> source,
                                             std::function<bool()> airplaneMode)
    : source_(std::move(source)),
      airplaneMode_(airplaneMode ? std::move(airplaneMode) : std::function<bool()>(&isInAirplaneMode)) {}

ZPReachabilityManager::~ZPReachabilityManager() {
    // Waits for a change being told, so none reaches a half-destroyed manager.
    if (reachability_) reachability_->stop();
    if (observation_) NotificationCenter::defaultCenter().removeObserver(observation_);
}

void ZPReachabilityManager::start() {
    // Changes are announced to the whole process on the main thread; the
    // manager hears them like any other observer, from any watcher.
    std::weak_ptr<ZPReachabilityManager> weak = weak_from_this();
    // Observing comes before the watcher starts, so a change announced straight away is heard.
    observation_ = NotificationCenter::defaultCenter().addObserver(
        kNetworkReachabilityChangedNotification, nullptr, [weak](const Notification& notification) {
            if (auto self = weak.lock()) self->reachabilityChanged(notification);
        });
    reachability_ = std::make_unique<net::Reachability>(source_, dispatch::Queue::main());
    const net::Reachability* watcher = reachability_.get();
    auto started = reachability_->start([watcher](net::NetworkStatus status) {
        NotificationCenter::defaultCenter().post(kNetworkReachabilityChangedNotification, watcher, status);
    });
    if (!started) LOG_WARN("Network changes cannot be watched: {}", started.error().description);
}

void ZPReachabilityManager::checkReachability(std::function<void(bool)> block) {
    bool probeUnderWay = false;
    {
        MutexLock lock(pendingMutex_);
        // A list with entries means a probe is queued or still reading, and it will take this
        // block along. Of three checks in quick succession, the first queues the probe and the
        // other two just join.
        probeUnderWay = !pendingCallbacks_.empty();
        pendingCallbacks_.push_back(std::move(block));
    }
    if (probeUnderWay) return;
    // The strong reference keeps the manager alive until the blocks are answered.
    dispatch::Queue::global()->async([self = shared_from_this()] { self->probe(); });
}

void ZPReachabilityManager::probe() {
    auto read = source_->currentStatus();
    // A failed read counts as 0, so the blocks are told false.
    const int status = read.ok() ? static_cast<int>(read.value()) : 0;
    // The answers go out after the lock is let go: an answer may well ask
    // again (a caller that retries), which then starts a probe of its own.
    std::vector<std::function<void(bool)>> answered;
    bool first = false;
    {
        MutexLock lock(pendingMutex_);
        answered.swap(pendingCallbacks_);
        // Swapped under the lock, so just one probe sees the old false and logs its status; after
        // that, logging follows changes.
        first = !std::exchange(trackedFirstProbe_, true);
    }
    for (auto& block : answered) block(status != 0);
    if (first) trackNetworkStatus(status);
}

void ZPReachabilityManager::reachabilityChanged(const Notification& notification) {
    const auto* status = std::any_cast<net::NetworkStatus>(&notification.userInfo);
    if (!status) return;
    // Listeners are told off the main thread, and the weak pointer lets the manager go while a
    // change is still queued.
    dispatch::Queue::global()->async([weak = weak_from_this(), status = *status] {
        if (auto self = weak.lock()) self->tellListeners(status);
    });
}

void ZPReachabilityManager::tellListeners(net::NetworkStatus status) {
    const int value = static_cast<int>(status);
    // Told outside the lock, so a listener may register or unregister
    // listeners (itself included) while it hears of the change.
    std::vector<std::shared_ptr<ReachabilityChangeListener>> listeners;
    {
        MutexLock lock(listenerMutex_);
        // The copy shares ownership, so a listener unregistered during the round stays alive and
        // still hears this change.
        listeners = listeners_;
    }
    for (auto& listener : listeners) listener->updateNetworkStatus(value);
    trackNetworkStatus(value);
}

void ZPReachabilityManager::registerReachabilityChangeListener(
    std::shared_ptr<ReachabilityChangeListener> listener) {
    MutexLock lock(listenerMutex_);
    listeners_.push_back(std::move(listener));
}

void ZPReachabilityManager::unregisterReachabilityChangeListener(
    const std::shared_ptr<ReachabilityChangeListener>& listener) {
    MutexLock lock(listenerMutex_);
    // Removes every entry for the listener; one registered twice is told twice until then.
    std::erase(listeners_, listener);
}

void ZPReachabilityManager::setEventLogger(EventLogger logger) {
    MutexLock lock(loggerMutex_);
    eventLogger_ = std::move(logger);
}

void ZPReachabilityManager::trackNetworkStatus(int status) {
    EventLogger logger;
    {
        MutexLock lock(loggerMutex_);
        logger = eventLogger_;
    }
    if (!logger) return;
    // Asked only when a logger is set, which spares the routing table read otherwise. Status 0
    // logs at most this event; status 2 with airplane mode off logs just "networkMobile".
    if (airplaneMode_()) logger("airplaneMode", kZPNetworkStateAction, kZPNetworkStateSpaceId);
    if (status == 0) return;
    logger(status == 1 ? "networkWifi" : "networkMobile", kZPNetworkStateAction, kZPNetworkStateSpaceId);
}

bool ZPReachabilityManager::isInAirplaneMode() {
    auto state = net::NetlinkReachabilitySource::readRoutingState();
    if (!state.ok()) return false;
    // Loopback does not count: with "lo" up and the other links down this is true, as it is for an
    // empty list.
    return std::none_of(state->links.begin(), state->links.end(), [](const net::LinkState& link) {
        return (link.flags & IFF_UP) && !(link.flags & IFF_LOOPBACK);
    });
}

}  // namespace pellam::app
