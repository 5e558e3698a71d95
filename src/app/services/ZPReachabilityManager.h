// The process's one view of whether the network can be used. One-shot checks
// that arrive while a probe is under way are answered by that probe, so any
// number of callers cost one look; listeners hear every change of status.
// Network status: 0 not reachable, 1 Wi-Fi (any link that is not cellular),
// 2 cellular. Answers and changes arrive on the default global queue.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Mutex.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"

namespace pellam::app {

class ReachabilityChangeListener {
  public:
    virtual ~ReachabilityChangeListener() = default;
    virtual void updateNetworkStatus(int networkStatus) = 0;
};

// Posted on the main thread after every change of the network status, with the
// watching net::Reachability as object and its new net::NetworkStatus as user info.
inline constexpr const char* kNetworkReachabilityChangedNotification =
    "kNetworkReachabilityChangedNotification";

inline constexpr long kZPNetworkStateSpaceId = 980770806;
inline constexpr const char* kZPNetworkStateAction = "netState";

class ZPReachabilityManager : public std::enable_shared_from_this<ZPReachabilityManager> {
  public:
    // The usage-event sink (event name, action, space id).
    using EventLogger =
        std::function<void(const std::string& event, const std::string& action, long spaceId)>;

    // Watches the kernel's routing table; made once, lives for the process.
    static ZPReachabilityManager& sharedInstance();

    // Probes and watches `source`. `airplaneMode` tells whether every radio
    // is off; without one, the routing table is asked.
    static std::shared_ptr<ZPReachabilityManager> create(std::shared_ptr<net::ReachabilitySource> source,
                                                         std::function<bool()> airplaneMode = nullptr);
    ~ZPReachabilityManager();
    ZPReachabilityManager(const ZPReachabilityManager&) = delete;
    ZPReachabilityManager& operator=(const ZPReachabilityManager&) = delete;

    // `block` is called exactly once with the reachable flag. Blocks are
    // called with the pending list locked: they must not check again from inside.
    void checkReachability(std::function<void(bool reachable)> block);

    // Listeners are held until unregistered and told with the list locked:
    // they must not register or unregister from inside.
    void registerReachabilityChangeListener(std::shared_ptr<ReachabilityChangeListener> listener);
    void unregisterReachabilityChangeListener(const std::shared_ptr<ReachabilityChangeListener>& listener);

    void setEventLogger(EventLogger logger);

    // Whether the routing table shows no usable link at all.
    static bool isInAirplaneMode();

  private:
    ZPReachabilityManager(std::shared_ptr<net::ReachabilitySource> source,
                          std::function<bool()> airplaneMode);
    void start();
    void probe();
    void reachabilityChanged(const Notification& notification);
    void tellListeners(net::NetworkStatus status);
    void trackNetworkStatus(int status);

    std::shared_ptr<net::ReachabilitySource> source_;
    std::function<bool()> airplaneMode_;
    std::unique_ptr<net::Reachability> reachability_;
    NotificationCenter::Token observation_ = 0;

    Mutex pendingMutex_;
    std::vector<std::function<void(bool)>> pendingCallbacks_ GUARDED_BY(pendingMutex_);
    bool trackedFirstProbe_ GUARDED_BY(pendingMutex_) = false;

    Mutex listenerMutex_;
    std::vector<std::shared_ptr<ReachabilityChangeListener>> listeners_ GUARDED_BY(listenerMutex_);

    Mutex loggerMutex_;
    EventLogger eventLogger_ GUARDED_BY(loggerMutex_);
};

}  // namespace pellam::app
