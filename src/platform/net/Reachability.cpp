/*
 * Judges from the kernel's links and default routes whether the machine has a network, and tells a
 * listener when that changes. The netlink source keeps a thread that waits for routing messages,
 * reads the whole table again and calls its handler only if the judged status differs from the
 * last. Reachability numbers each change and passes it to a dispatch queue, where Delivery runs
 * the listener and drops changes that come after a stop or behind a newer one. The manual source
 * stands in for the kernel with a status set by its caller.
 */
#include "platform/net/Reachability.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/foundation/Log.h"

namespace pellam::net {

namespace {
constexpr const char* kErrorDomain = "pellam.net.reachability";

Error systemError(const char* what, int err) {
    return Error{kErrorDomain, err, std::string(what) + ": " + std::strerror(err)};
}
}  // namespace

// ---- the decision -------------------------------------------------------

bool isCellularInterface(const std::string& name) {
    // Searching backwards from position 0 can only match at the start: "wwan0" counts, "xwwan0"
    // does not.
    return name.rfind("wwan", 0) == 0;
}

// A usable interface that is not cellular decides at once, while a cellular one is only
// remembered. With default routes over wwan0 and eth0 the answer is therefore ReachableViaWiFi in
// either order, and wired links count as WiFi too.
NetworkStatus statusForRoutingState(const RoutingState& state) {
    bool cellular = false;
    for (const auto& route : state.routes) {
        // Prefix length 0 is a default route. The type matters as well, since an "unreachable" or
        // "blackhole" route can also have length 0 and leads nowhere.
        if (route.prefixLength != 0 || route.type != RTN_UNICAST) continue;
        for (int index : route.interfaces) {
            auto link = std::find_if(state.links.begin(), state.links.end(),
                                     [&](const LinkState& l) { return l.index == index; });
            // Links and routes come from two separate dumps, so a route may name an interface the
            // link list lacks.
            if (link == state.links.end()) continue;
            // Both flags are needed: IFF_UP says the interface is enabled, IFF_RUNNING that it is
            // operational.
            const unsigned usable = IFF_UP | IFF_RUNNING;
            if ((link->flags & usable) != usable || (link->flags & IFF_LOOPBACK)) continue;
            if (!isCellularInterface(link->name)) return NetworkStatus::ReachableViaWiFi;
            cellular = true;
        }
    }
    return cellular ? NetworkStatus::ReachableViaCellular : NetworkStatus::NotReachable;
}

// ---- netlink ------------------------------------------------------------

namespace {

// Owns one file descriptor and closes it on destruction; -1 stands for none.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    // The swap hands the old descriptor to `o`, whose destructor closes it.
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

// `groups` is the mask of multicast groups to hear; with 0 the socket only carries answers to its
// own requests. It is non-blocking, so a recv with nothing to read returns EAGAIN instead of
// waiting.
Result<Fd> openNetlink(unsigned groups) {
    Fd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!fd.valid()) return systemError("cannot open a routing socket", errno);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        return systemError("cannot bind the routing socket", errno);
    }
    return fd;
}

void parseLink(const nlmsghdr* h, RoutingState& state) {
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
    LinkState link;
    link.index = info->ifi_index;
    link.flags = info->ifi_flags;
    // What is left for attributes after the two fixed headers; RTA_NEXT counts it down and RTA_OK
    // ends the loop.
    int length = static_cast<int>(h->nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof *info));
    for (auto* a = IFLA_RTA(info); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == IFLA_IFNAME) {
            const char* name = static_cast<const char*>(RTA_DATA(a));
            // The search for the terminator stops at the payload's end, so a name without one is
            // not read past its attribute.
            link.name.assign(name, strnlen(name, RTA_PAYLOAD(a)));
        }
    }
    state.links.push_back(std::move(link));
}

// A route with one way out names its interface in RTA_OIF; one with several lists a next hop for
// each in RTA_MULTIPATH. Both end up in `interfaces`, so the decision need not tell them apart.
void parseRoute(const nlmsghdr* h, RoutingState& state) {
    const auto* msg = static_cast<const rtmsg*>(NLMSG_DATA(h));
    RouteState route;
    route.family = msg->rtm_family;
    route.prefixLength = msg->rtm_dst_len;
    route.type = msg->rtm_type;
    int length = static_cast<int>(h->nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof *msg));
    for (auto* a = RTM_RTA(msg); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int)) {
            int index;
            std::memcpy(&index, RTA_DATA(a), sizeof index);
            route.interfaces.push_back(index);
        } else if (a->rta_type == RTA_MULTIPATH) {
            auto* hop = static_cast<const rtnexthop*>(RTA_DATA(a));
            auto left = static_cast<long>(RTA_PAYLOAD(a));
            // The hop's own length is checked before it is used to step, as a length of 0 would
            // never advance. `left` is signed because rounding up can pass the end: a last hop of
            // 18 bytes takes off 20 and leaves -2.
            while (left >= static_cast<long>(sizeof *hop) && hop->rtnh_len >= sizeof *hop &&
                   hop->rtnh_len <= left) {
                route.interfaces.push_back(hop->rtnh_ifindex);
                left -= RTNH_ALIGN(hop->rtnh_len);
                hop = RTNH_NEXT(hop);
            }
        }
    }
    state.routes.push_back(std::move(route));
}

// Interrupted means the dump was read to its end but the table changed meanwhile; failures travel
// as errors in the Result.
enum class DumpOutcome { Done, Interrupted };

// Asks the kernel for every link or every route and adds them to `state`.
Result<DumpOutcome> dump(int fd, std::uint16_t type, std::uint32_t seq, RoutingState& state) {
    struct {
        nlmsghdr header;
        union {
            ifinfomsg link;
            rtmsg route;
        } body;
    } request{};
    // The union is as large as its larger member, so the length is taken from the type: 16 + 16 =
    // 32 bytes for links, 16 + 12 = 28 for routes.
    request.header.nlmsg_len = NLMSG_LENGTH(type == RTM_GETLINK ? sizeof(ifinfomsg) : sizeof(rtmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = seq;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        return systemError("cannot ask for the routing table", errno);
    }

    bool interrupted = false;
    std::vector<char> buffer(65536);
    // An answer can span several datagrams, each with several messages; only NLMSG_DONE or an
    // error message ends it.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The kernel answers at once; the limit only guards against a hang.
        int ready = ::poll(&p, 1, 5000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0)
            return systemError("no answer from the routing socket", ready == 0 ? ETIMEDOUT : errno);
        // MSG_TRUNC makes recv return a message's full length, so that one
        // larger than the buffer is noticed rather than parsed cut short.
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return systemError("cannot read the routing table", errno);
        }
        if (static_cast<std::size_t>(n) > buffer.size())
            return systemError("a routing message is too large", EMSGSIZE);
        auto left = static_cast<unsigned>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_seq != seq) continue;  // a late answer to an earlier request
            // Remembered until NLMSG_DONE, since the flag may sit on an earlier message than the
            // last.
            if (h->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
            if (h->nlmsg_type == NLMSG_DONE)
                return interrupted ? DumpOutcome::Interrupted : DumpOutcome::Done;
            if (h->nlmsg_type == NLMSG_ERROR) {
                const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                // The kernel sends errno values negated, so -1 becomes 1, EPERM.
                return systemError("the routing table was refused", -e->error);
            }
            if (h->nlmsg_type == RTM_NEWLINK) parseLink(h, state);
            if (h->nlmsg_type == RTM_NEWROUTE) parseRoute(h, state);
        }
    }
}

// Every dump takes a new number from a counter shared by all threads. Answers left on the socket
// by a read that failed halfway thus carry an old number, and dump() skips them.
Result<RoutingState> readRoutingStateWith(int fd) {
    static std::atomic<std::uint32_t> sequence{1};
    // A dump that changes under way is flagged by the kernel; read it again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each attempt starts empty; otherwise entries of an interrupted dump would stay in beside
        // the new ones.
        RoutingState state;
        auto links = dump(fd, RTM_GETLINK, sequence++, state);
        if (!links) return links.error();
        auto routes = dump(fd, RTM_GETROUTE, sequence++, state);
        if (!routes) return routes.error();
        if (*links == DumpOutcome::Done && *routes == DumpOutcome::Done) return state;
    }
    return Error{kErrorDomain, EAGAIN, "the routing table kept changing while it was read"};
}

}  // namespace

// The socket that hears about changes, the socket that reads the table, and
// the thread that waits on them.
struct NetlinkReachabilitySource::Watch {
    Fd events;
    Fd table;
    Fd wake;  // an eventfd that ends the thread
    std::thread thread;

    // `last` is the status start() has already read, so the handler hears only of departures from
    // it. The handler runs on this thread.
    void run(const ChangeHandler& handler, NetworkStatus last) {
        std::array<char, 8192> scratch;
        for (;;) {
            pollfd fds[2] = {{events.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                LOG_ERROR("reachability: waiting for routing changes failed: {}", std::strerror(errno));
                return;
            }
            // Looked at before the routing messages, so a stop wins over changes still waiting.
            if (fds[1].revents) return;
            // Only the resulting table matters, not the individual messages;
            // an overrun (ENOBUFS) is simply one more reason to read it.
            for (;;) {
                ssize_t n = ::recv(events.get(), scratch.data(), scratch.size(), MSG_DONTWAIT);
                if (n < 0 && errno != ENOBUFS && errno != EINTR) break;
            }
            auto state = readRoutingStateWith(table.get());
            // A table that cannot be read counts as NotReachable, and the handler is told so if
            // the last status was another.
            NetworkStatus now = NetworkStatus::NotReachable;
            if (state) {
                now = statusForRoutingState(*state);
            } else {
                LOG_WARN("reachability: {}", state.error().description);
            }
            if (now != last) {
                last = now;
                handler(now);
            }
        }
    }
};

NetlinkReachabilitySource::NetlinkReachabilitySource() = default;

NetlinkReachabilitySource::~NetlinkReachabilitySource() {
    stop();
}

// Opens a socket of its own, so its answers cannot mix with those the watch thread is reading.
Result<RoutingState> NetlinkReachabilitySource::readRoutingState() {
    auto fd = openNetlink(0);
    if (!fd) return fd.error();
    return readRoutingStateWith(fd->get());
}

Result<NetworkStatus> NetlinkReachabilitySource::currentStatus() {
    auto state = readRoutingState();
    if (!state) return state.error();
    return statusForRoutingState(*state);
}

// Any earlier watch is ended first, so after a failure none is running. The thread is created
// last, when nothing more can return an error. The handler must not call start() or stop() on this
// source, as its thread would then join itself.
Result<void> NetlinkReachabilitySource::start(ChangeHandler handler) {
    MutexLock lock(mutex_);
    endWatch(watch_);
    auto watch = std::make_unique<Watch>();
    // Listen before the first read, so that no change falls in between.
    auto events = openNetlink(RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE);
    if (!events) return events.error();
    auto table = openNetlink(0);
    if (!table) return table.error();
    watch->events = std::move(*events);
    watch->table = std::move(*table);
    watch->wake = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!watch->wake.valid()) return systemError("cannot make an eventfd", errno);
    auto state = readRoutingStateWith(watch->table.get());
    if (!state) return state.error();
    NetworkStatus initial = statusForRoutingState(*state);
    // The thread keeps a plain pointer: moving the unique_ptr leaves the Watch where it is, and
    // endWatch joins the thread before freeing it.
    Watch* w = watch.get();
    watch->thread = std::thread([w, handler = std::move(handler), initial] { w->run(handler, initial); });
    watch_ = std::move(watch);
    return {};
}

void NetlinkReachabilitySource::stop() {
    MutexLock lock(mutex_);
    endWatch(watch_);
}

void NetlinkReachabilitySource::endWatch(std::unique_ptr<Watch>& watch) {
    if (!watch) return;
    std::uint64_t one = 1;
    // Makes the eventfd readable, which wakes the poll in run(); a write broken off by a signal is
    // tried again, or the join below could wait for ever.
    while (::write(watch->wake.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    watch->thread.join();
    watch.reset();
}

// ---- the manual source --------------------------------------------------

ManualReachabilitySource::ManualReachabilitySource(NetworkStatus status) : status_(status) {}

// The handler is called with the lock held, so changes reach it in the order they were set, and a
// stop() on another thread waits for a call in progress. Setting the same status again is not
// reported.
void ManualReachabilitySource::setStatus(NetworkStatus status) {
    MutexLock lock(mutex_);
    if (status == status_) return;
    status_ = status;
    if (handler_) handler_(status);
}

Result<NetworkStatus> ManualReachabilitySource::currentStatus() {
    MutexLock lock(mutex_);
    return status_;
}

// Replaces any earlier handler and does not call the new one with the present status.
Result<void> ManualReachabilitySource::start(ChangeHandler handler) {
    MutexLock lock(mutex_);
    handler_ = std::move(handler);
    return {};
}

void ManualReachabilitySource::stop() {
    MutexLock lock(mutex_);
    handler_ = nullptr;
}

// ---- delivery to the listener ------------------------------------------

// One started period of a Reachability. Blocks already queued keep it alive
// after a stop and find it stopped.
struct Reachability::Delivery {
    Listener listener;
    Mutex mutex;
    std::condition_variable idle;
    bool stopped GUARDED_BY(mutex) = false;
    bool busy GUARDED_BY(mutex) = false;  // the listener is running
    std::thread::id runner GUARDED_BY(mutex);
    std::uint64_t queued GUARDED_BY(mutex) = 0;     // number of the last change queued
    std::uint64_t delivered GUARDED_BY(mutex) = 0;  // number of the last change given to the listener

    // Numbers start at 1 and `delivered` at 0, so the first change passes. If a concurrent queue
    // runs change 2 before change 1, `delivered` is 2 and change 1 is dropped as out of date.
    void deliver(std::uint64_t number, NetworkStatus status) {
        MutexLock lock(mutex);
        idle.wait(lock.native(), [&]() REQUIRES(mutex) { return !busy || stopped; });
        if (stopped || number <= delivered) return;
        delivered = number;
        busy = true;
        runner = std::this_thread::get_id();
        // Released while the listener runs, so that it can call stop() and the source can queue
        // further changes; `busy` keeps a second call out meanwhile.
        lock.unlock();
        listener(status);
        lock.lock();
        busy = false;
        // An empty id equals that of no running thread, so a later stop() does not take itself for
        // the listener.
        runner = {};
        idle.notify_all();
    }

    // Once this returns, the listener is not running and will not be called again. The exception
    // is a call from within the listener: waiting there would be waiting for itself, so it returns
    // at once. The first notify releases deliver() calls waiting their turn, which then see
    // `stopped`.
    void stop() {
        MutexLock lock(mutex);
        stopped = true;
        idle.notify_all();
        if (runner != std::this_thread::get_id())
            idle.wait(lock.native(), [&]() REQUIRES(mutex) { return !busy; });
    }
};

Reachability::Reachability(std::shared_ptr<ReachabilitySource> source, dispatch::QueuePtr queue)
    : source_(std::move(source)),
      queue_(queue ? std::move(queue) : dispatch::Queue::createSerial("pellam.net.reachability")) {}

Reachability::~Reachability() {
    stop();
}

NetworkStatus Reachability::currentStatus() const {
    auto status = source_->currentStatus();
    if (status) return *status;
    LOG_WARN("reachability: the status cannot be read: {}", status.error().description);
    return NetworkStatus::NotReachable;
}

// The handler holds the delivery and the queue but not `this`, so blocks that run late do not
// touch a destroyed Reachability. It also works before delivery_ is set, as the source may report
// a change at once.
Result<void> Reachability::start(Listener listener) {
    stop();
    auto delivery = std::make_shared<Delivery>();
    delivery->listener = std::move(listener);
    auto result = source_->start([delivery, queue = queue_](NetworkStatus status) {
        std::uint64_t number;
        {
            MutexLock lock(delivery->mutex);
            if (delivery->stopped) return;
            // Numbered under the lock, before queueing, so the number records the order of the
            // changes and not the order in which the blocks run.
            number = ++delivery->queued;
        }
        queue->async([delivery, number, status] { delivery->deliver(number, status); });
    });
    if (!result) return result;
    MutexLock lock(mutex_);
    delivery_ = std::move(delivery);
    return {};
}

void Reachability::stop() {
    std::shared_ptr<Delivery> delivery;
    {
        MutexLock lock(mutex_);
        // Taken out under the lock but stopped outside it, so mutex_ is not held while waiting for
        // a listener that may itself call stop(); that inner call finds nothing and returns.
        delivery = std::move(delivery_);
    }
    if (!delivery) return;
    // The source goes first, so no new changes are queued while the delivery waits for the
    // listener to finish.
    source_->stop();
    delivery->stop();
}

}  // namespace pellam::net
