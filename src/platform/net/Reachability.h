// Whether the network can be used, and by which kind of link: not at all,
// by Wi-Fi (any link that is not cellular) or by a cellular modem.
//
// The answer comes from the kernel's routing table: the network is reachable
// when a default route leaves through an interface that is up. A source
// reports the status and its changes; the netlink source watches the kernel,
// the manual one is set by tests. `Reachability` puts a source's changes on a
// dispatch queue for its listener.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Mutex.h"
#include "platform/foundation/Types.h"

namespace pellam::net {

enum class NetworkStatus : int {
    NotReachable = 0,
    ReachableViaWiFi = 1,  // any link that is not cellular
    ReachableViaCellular = 2,
};

// ---- the decision -------------------------------------------------------

// An interface as the kernel describes it.
struct LinkState {
    int index = 0;
    std::string name;
    unsigned flags = 0;  // IFF_UP, IFF_RUNNING, IFF_LOOPBACK, ...
};

// A route as the kernel describes it; only what the decision needs.
struct RouteState {
    int family = 0;               // AF_INET or AF_INET6
    unsigned prefixLength = 0;    // 0: a default route
    unsigned type = 0;            // RTN_UNICAST, RTN_UNREACHABLE, ...
    std::vector<int> interfaces;  // the interfaces it leaves through (several for multipath)
};

struct RoutingState {
    std::vector<LinkState> links;
    std::vector<RouteState> routes;
};

// Cellular modems are the interfaces named "wwan...".
bool isCellularInterface(const std::string& name);

// Reachable when a unicast default route leaves through an interface that is
// up and running and not the loopback; a usable non-cellular link wins over
// a cellular one, as traffic prefers it.
NetworkStatus statusForRoutingState(const RoutingState& state);

// ---- sources ------------------------------------------------------------

class ReachabilitySource {
  public:
    using ChangeHandler = std::function<void(NetworkStatus)>;
    virtual ~ReachabilitySource() = default;

    virtual Result<NetworkStatus> currentStatus() = 0;
    // Calls `handler`, on a thread of the source's choosing, each time the
    // status changes from then on.
    virtual Result<void> start(ChangeHandler handler) = 0;
    // After it returns the handler is not called again. Not to be called
    // from inside the handler.
    virtual void stop() = 0;
};

// Watches the kernel's routing messages on a netlink socket.
class NetlinkReachabilitySource : public ReachabilitySource {
  public:
    NetlinkReachabilitySource();
    ~NetlinkReachabilitySource() override;

    // The kernel's interfaces and routes now.
    static Result<RoutingState> readRoutingState();

    Result<NetworkStatus> currentStatus() override;
    Result<void> start(ChangeHandler handler) override;
    void stop() override;

  private:
    struct Watch;
    static void endWatch(std::unique_ptr<Watch>& watch);

    Mutex mutex_;  // held while a watch starts or ends
    std::unique_ptr<Watch> watch_ GUARDED_BY(mutex_);
};

// A status that tests set by hand.
class ManualReachabilitySource : public ReachabilitySource {
  public:
    explicit ManualReachabilitySource(NetworkStatus status = NetworkStatus::ReachableViaWiFi);

    // Reports the new status to the handler, on the calling thread, when it
    // differs from the last one and the source is started.
    void setStatus(NetworkStatus status);

    Result<NetworkStatus> currentStatus() override;
    Result<void> start(ChangeHandler handler) override;
    void stop() override;

  private:
    Mutex mutex_;  // held while the handler runs
    NetworkStatus status_ GUARDED_BY(mutex_);
    ChangeHandler handler_ GUARDED_BY(mutex_);
};

// ---- the listener side --------------------------------------------------

class Reachability {
  public:
    using Listener = std::function<void(NetworkStatus)>;

    // Changes go to `queue`; without one, to a serial background queue of
    // this object's own, so that they arrive one at a time and in order.
    explicit Reachability(std::shared_ptr<ReachabilitySource> source, dispatch::QueuePtr queue = nullptr);
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // The status now; a source that cannot tell counts as not reachable.
    NetworkStatus currentStatus() const;

    // Tells `listener`, on the queue, of every change from now on. On a
    // concurrent queue a change overtaken by a later one is left out, so the
    // listener never ends on a stale status.
    Result<void> start(Listener listener);
    // After it returns the listener is not called again, also not for
    // changes already queued; a call in progress on another thread is waited
    // for. Can be called from inside the listener.
    void stop();

    const dispatch::QueuePtr& queue() const { return queue_; }

  private:
    struct Delivery;
    std::shared_ptr<ReachabilitySource> source_;
    dispatch::QueuePtr queue_;
    Mutex mutex_;
    std::shared_ptr<Delivery> delivery_ GUARDED_BY(mutex_);
};

}  // namespace pellam::net
