// The status decision and the delivery of changes to a listener, driven by
// the manual source.
#include <gtest/gtest.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "NetworkStatusPrinter.h"
#include "platform/net/Reachability.h"

namespace pellam::net {

namespace {

using namespace std::chrono_literals;
using dispatch::Queue;

// IFF_UP says that the interface is switched on, IFF_RUNNING that it has a carrier. A link needs
// both to count, and the cases below take them away one at a time.
constexpr unsigned kUsable = IFF_UP | IFF_RUNNING;

// ---- the decision -------------------------------------------------------

struct DecisionCase {
    const char* what;
    RoutingState state;
    NetworkStatus expected;
};

// The 0 is the prefix length, which makes this a default route; the subnet case below has 24 in
// its place. More than one interface index makes the route multipath.
RouteState defaultVia(std::vector<int> interfaces, int family = AF_INET, unsigned type = RTN_UNICAST) {
    return RouteState{family, 0, type, std::move(interfaces)};
}

TEST(ReachabilityDecision, FollowsTheDefaultRouteAndItsInterface) {
    // The loopback has both usable flags, so the case that routes over it cannot be refused merely
    // for a link that is down.
    const LinkState lo{1, "lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK};
    const LinkState eth{2, "eth0", kUsable};
    const LinkState wlan{3, "wlan0", kUsable};
    const LinkState wwan{4, "wwan0", kUsable};
    const LinkState ethDown{5, "eth1", 0};
    const LinkState ethNoCarrier{6, "eth2", IFF_UP};
    const LinkState wwanDown{7, "wwan1", IFF_UP};
    // Every case gets the same links and differs in its routes alone. Index 42 is left out of the
    // list, which is what makes it the unknown interface.
    const std::vector<LinkState> all{lo, eth, wlan, wwan, ethDown, ethNoCarrier, wwanDown};
    auto with = [&](std::vector<RouteState> routes) { return RoutingState{all, std::move(routes)}; };

    // The mixed cases put the cellular interface first, so that taking the first usable one would
    // fail. With {5, 4}, eth1 has no flags and drops out, and wwan0 leaves cellular. With {4, 2},
    // both are usable and eth0 turns the answer to WiFi.
    const DecisionCase cases[] = {
        {"no routes at all", with({}), NetworkStatus::NotReachable},
        {"wired default route", with({defaultVia({2})}), NetworkStatus::ReachableViaWiFi},
        {"wireless default route", with({defaultVia({3})}), NetworkStatus::ReachableViaWiFi},
        {"IPv6-only default route", with({defaultVia({3}, AF_INET6)}), NetworkStatus::ReachableViaWiFi},
        {"cellular default route", with({defaultVia({4})}), NetworkStatus::ReachableViaCellular},
        {"cellular and wired: wired wins", with({defaultVia({4}), defaultVia({2})}),
         NetworkStatus::ReachableViaWiFi},
        {"only a subnet route", with({RouteState{AF_INET, 24, RTN_UNICAST, {2}}}),
         NetworkStatus::NotReachable},
        {"default route on an interface that is down", with({defaultVia({5})}), NetworkStatus::NotReachable},
        {"default route on an interface without carrier", with({defaultVia({6})}),
         NetworkStatus::NotReachable},
        {"cellular modem without carrier", with({defaultVia({7})}), NetworkStatus::NotReachable},
        {"unreachable default route", with({defaultVia({2}, AF_INET6, RTN_UNREACHABLE)}),
         NetworkStatus::NotReachable},
        {"default route on the loopback", with({defaultVia({1})}), NetworkStatus::NotReachable},
        {"default route on an unknown interface", with({defaultVia({42})}), NetworkStatus::NotReachable},
        {"default route without interface", with({defaultVia({})}), NetworkStatus::NotReachable},
        {"multipath: a dead hop and a cellular one", with({defaultVia({5, 4})}),
         NetworkStatus::ReachableViaCellular},
        {"multipath: a cellular hop and a wired one", with({defaultVia({4, 2})}),
         NetworkStatus::ReachableViaWiFi},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statusForRoutingState(c.state), c.expected) << c.what;
    }
}

TEST(ReachabilityDecision, OnlyWwanInterfacesAreCellular) {
    // What follows the prefix does not matter: "wwanx" counts without a digit.
    for (const char* name : {"wwan0", "wwan1", "wwanx"}) EXPECT_TRUE(isCellularInterface(name)) << name;
    // "ww" and "wwa" stop short of the prefix, and "enwwan0" has it in the wrong place, so neither
    // a partial match nor a search inside the name would do.
    for (const char* name : {"wlan0", "eth0", "ww", "wwa", "enwwan0", "lo"})
        EXPECT_FALSE(isCellularInterface(name)) << name;
}

// ---- delivery -------------------------------------------------------------

// What a listener saw, waited on without sleeping.
struct Seen {
    // Guards both lists. The tests that read onQueue without it do so after they have drained the
    // queue or stopped the listener.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<NetworkStatus> statuses;
    std::vector<bool> onQueue;

    // Both entries are added under one lock, so the lists have equal length and share their
    // indexes.
    void add(NetworkStatus status, bool onTheQueue) {
        std::lock_guard lock(mutex);
        statuses.push_back(status);
        onQueue.push_back(onTheQueue);
        changed.notify_all();
    }
    // Returns true as soon as at least this many statuses are in, and false after ten seconds. It
    // does not notice extra ones, so a test that wants an exact list compares a snapshot
    // afterwards.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return statuses.size() >= count; });
    }
    std::vector<NetworkStatus> snapshot() {
        std::lock_guard lock(mutex);
        return statuses;
    }
};

TEST(ReachabilityDelivery, ChangesArriveInOrderOnTheQueue) {
    auto source = std::make_shared<ManualReachabilitySource>(NetworkStatus::ReachableViaWiFi);
    Reachability reachability(source);
    EXPECT_EQ(reachability.currentStatus(), NetworkStatus::ReachableViaWiFi);
    Seen seen;
    ASSERT_TRUE(
        reachability.start([&](NetworkStatus s) { seen.add(s, reachability.queue()->isCurrent()); }).ok());

    const std::vector<NetworkStatus> changes{NetworkStatus::NotReachable, NetworkStatus::ReachableViaCellular,
                                             NetworkStatus::ReachableViaWiFi, NetworkStatus::NotReachable};
    // The first change differs from the source's initial WiFi and each later one from its
    // predecessor, so all four must be told.
    for (auto s : changes) source->setStatus(s);
    source->setStatus(NetworkStatus::NotReachable);  // no change, nothing to tell
    ASSERT_TRUE(seen.waitFor(changes.size()));
    // waitFor is content with four reports. Passing an empty block through the queue lets a
    // mistaken fifth one, queued before it, show up in the snapshot.
    reachability.queue()->sync([] {});
    EXPECT_EQ(seen.snapshot(), changes);
    for (bool onQueue : seen.onQueue) EXPECT_TRUE(onQueue);
    EXPECT_EQ(reachability.currentStatus(), NetworkStatus::NotReachable);
}

TEST(ReachabilityDelivery, OnAConcurrentQueueTheListenerRunsAloneAndEndsOnTheLastStatus) {
    auto source = std::make_shared<ManualReachabilitySource>(NetworkStatus::NotReachable);
    auto global = Queue::global();
    Reachability reachability(source, global);
    Seen seen;
    // Counts the listener calls in progress. fetch_add returns the value before the addition: 0
    // for a call that runs alone, 1 for one that enters while another is still inside.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    ASSERT_TRUE(reachability
                    .start([&](NetworkStatus s) {
                        if (inside.fetch_add(1) != 0) overlapped = true;
                        // Gives up the processor in the middle of the call, so that a second call
                        // has a better chance to overlap if nothing prevents it.
                        std::this_thread::yield();
                        seen.add(s, Queue::current() == global.get());
                        inside.fetch_sub(1);
                    })
                    .ok());
    // Even rounds set WiFi and odd ones cellular, starting from NotReachable, so each of the 200
    // calls is a real change; the last, i = 199, leaves cellular before the final NotReachable.
    for (int i = 0; i < 200; ++i) {
        source->setStatus(i % 2 ? NetworkStatus::ReachableViaCellular : NetworkStatus::ReachableViaWiFi);
    }
    source->setStatus(NetworkStatus::NotReachable);
    {
        std::unique_lock lock(seen.mutex);
        // Waits for the final status and not for 201 reports: the test asks for no overlap and the
        // right ending, not for each status in between. NotReachable is set just once, so seeing
        // it means that the end was reached.
        ASSERT_TRUE(seen.changed.wait_for(lock, 10s, [&] {
            return !seen.statuses.empty() && seen.statuses.back() == NetworkStatus::NotReachable;
        }));
    }
    reachability.stop();  // waits for any listener still running
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(seen.snapshot().back(), NetworkStatus::NotReachable);
    for (bool onQueue : seen.onQueue) EXPECT_TRUE(onQueue);
}

TEST(ReachabilityDelivery, NothingArrivesAfterStopNotEvenWhatWasAlreadyQueued) {
    auto source = std::make_shared<ManualReachabilitySource>(NetworkStatus::ReachableViaWiFi);
    auto queue = Queue::createSerial("test.reachability");
    Reachability reachability(source, queue);
    Seen seen;
    ASSERT_TRUE(reachability.start([&](NetworkStatus s) { seen.add(s, true); }).ok());

    // Hold the queue so that the change waits on it while we stop.
    dispatch::Semaphore release;
    // A serial queue runs one block at a time, so while this one waits the change set next cannot
    // be delivered.
    queue->async([&] { release.wait(); });
    source->setStatus(NetworkStatus::NotReachable);
    // The queue is released only after this call, so stop must return while the queue is blocked.
    // Were it to wait for the queue to empty, the test would hang here.
    reachability.stop();
    release.signal();
    // A change made after the stop must be dropped like the one still queued; the sync below lets
    // both have their turn before the list is checked.
    source->setStatus(NetworkStatus::ReachableViaCellular);
    queue->sync([] {});
    EXPECT_TRUE(seen.snapshot().empty());

    // Started again, it tells of changes again.
    ASSERT_TRUE(reachability.start([&](NetworkStatus s) { seen.add(s, true); }).ok());
    // The source stands at cellular from the stopped period, so WiFi is a change. The comparison
    // below also shows that the two statuses missed earlier are not delivered late.
    source->setStatus(NetworkStatus::ReachableViaWiFi);
    ASSERT_TRUE(seen.waitFor(1));
    EXPECT_EQ(seen.snapshot(), std::vector<NetworkStatus>{NetworkStatus::ReachableViaWiFi});
}

TEST(ReachabilityDelivery, ListenerMayStopItselfAndStopWaitsForARunningListener) {
    auto source = std::make_shared<ManualReachabilitySource>(NetworkStatus::ReachableViaWiFi);
    Reachability reachability(source);
    Seen seen;
    ASSERT_TRUE(reachability
                    .start([&](NetworkStatus s) {
                        seen.add(s, true);
                        reachability.stop();  // must not wait for itself
                    })
                    .ok());
    source->setStatus(NetworkStatus::NotReachable);
    // Whether this change comes before or after the listener's stop depends on timing. In either
    // case it must not arrive, so the list holds the first status alone.
    source->setStatus(NetworkStatus::ReachableViaCellular);
    ASSERT_TRUE(seen.waitFor(1));
    reachability.queue()->sync([] {});
    EXPECT_EQ(seen.snapshot(), std::vector<NetworkStatus>{NetworkStatus::NotReachable});

    // A stop from elsewhere returns only once the running listener is done.
    dispatch::Semaphore entered, finish;
    std::atomic<bool> done{false};
    ASSERT_TRUE(reachability
                    .start([&](NetworkStatus) {
                        entered.signal();
                        finish.wait();
                        done = true;
                    })
                    .ok());
    source->setStatus(NetworkStatus::ReachableViaWiFi);
    ASSERT_TRUE(entered.wait(10s));
    std::atomic<bool> stopping{false};
    std::thread stopper([&] {
        // Set just before the call, so the listener may be released before stop has begun to wait.
        // The check holds either way: done is set before the listener returns, and stop may not
        // return earlier.
        stopping = true;
        reachability.stop();
        EXPECT_TRUE(done) << "stop returned while the listener was still running";
    });
    while (!stopping) std::this_thread::yield();
    finish.signal();
    // The thread uses locals of this test by reference, so it has to end before they do.
    stopper.join();
}

}  // namespace
}  // namespace pellam::net
