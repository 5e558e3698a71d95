// The netlink source against the real kernel: this machine's table read two
// ways must agree, and in a private network namespace (where the test may
// make one) interfaces and routes made and removed must be followed.
#include <gtest/gtest.h>
#include <net/if.h>
#include <net/route.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "NetworkStatusPrinter.h"
#include "platform/net/Reachability.h"

namespace pellam::net {

namespace {

using namespace std::chrono_literals;

// Extraction stops at the first whitespace, so the trailing newline of a /sys file is not part of
// the result. A file that cannot be opened gives an empty string, which std::stoul refuses with an
// exception; flags must therefore be read from an interface that still exists.
std::string readWord(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

// The same decision from the kernel's text files instead of netlink.
NetworkStatus statusFromProc() {
    // Both tables add to one list before any interface is examined. A name may appear twice, from
    // IPv4 and IPv6, which does no harm because the loop below asks the same question of it again.
    std::vector<std::string> interfaces;
    std::ifstream v4("/proc/net/route");
    std::string line;
    std::getline(v4, line);  // header
    while (std::getline(v4, line)) {
        std::istringstream in(line);
        std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
        in >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask;
        // The column is hexadecimal without a prefix: "0003" is RTF_UP together with RTF_GATEWAY.
        unsigned f = std::stoul(flags, nullptr, 16);
        // Destination and mask must both be zero. A route to the lower half of the address space
        // also has destination 00000000, but its mask is not zero, so it is no default route.
        // RTF_REJECT sorts out routes that refuse their traffic.
        if (dest == "00000000" && mask == "00000000" && (f & RTF_UP) && !(f & RTF_REJECT)) {
            interfaces.push_back(iface);
        }
    }
    std::ifstream v6("/proc/net/ipv6_route");
    while (std::getline(v6, line)) {
        std::istringstream in(line);
        std::string dest, prefix, src, srcPrefix, next, metric, refcnt, use, flags, iface;
        in >> dest >> prefix >> src >> srcPrefix >> next >> metric >> refcnt >> use >> flags >> iface;
        unsigned f = std::stoul(flags, nullptr, 16);
        // This table writes addresses as 32 hex digits without colons and the prefix length as two
        // hex digits, so the default route is 32 zeros with "00".
        if (dest == std::string(32, '0') && prefix == "00" && (f & RTF_UP) && !(f & RTF_REJECT)) {
            interfaces.push_back(iface);
        }
    }
    bool cellular = false;
    for (const auto& iface : interfaces) {
        if (iface == "lo") continue;
        // The file holds a value such as 0x1003; base 16 accepts the 0x, and the lowest bit is
        // IFF_UP.
        unsigned flags = std::stoul(readWord("/sys/class/net/" + iface + "/flags"), nullptr, 16);
        std::string oper = readWord("/sys/class/net/" + iface + "/operstate");
        // Some drivers do not report an operational state and stay at "unknown", so that counts as
        // usable. Any other word, "down" for example, rules the interface out.
        if (!(flags & IFF_UP) || (oper != "up" && oper != "unknown")) continue;
        // rfind from position 0 can match at the start alone, which makes this a prefix test. One
        // usable interface that is not wwan settles the answer, whatever comes later; a cellular
        // one has to wait for the rest of the list.
        if (iface.rfind("wwan", 0) != 0) return NetworkStatus::ReachableViaWiFi;
        cellular = true;
    }
    return cellular ? NetworkStatus::ReachableViaCellular : NetworkStatus::NotReachable;
}

// The routing state, the source's status and the text files are read one after another, so the
// comparison holds as long as the machine's routes stay put in between.
TEST(ReachabilityNetlink, ReadsThisMachineAsItsTextFilesDescribeIt) {
    auto state = NetlinkReachabilitySource::readRoutingState();
    ASSERT_TRUE(state.ok()) << state.error().description;
    auto lo = std::find_if(state->links.begin(), state->links.end(), [](auto& l) { return l.name == "lo"; });
    ASSERT_NE(lo, state->links.end());
    EXPECT_TRUE(lo->flags & IFF_LOOPBACK);
    // if_nametoindex returns 0 for a name it does not know, so a link with a wrong name fails here
    // as well.
    EXPECT_EQ(static_cast<unsigned>(lo->index), ::if_nametoindex("lo"));
    for (const auto& link : state->links) {
        EXPECT_EQ(static_cast<unsigned>(link.index), ::if_nametoindex(link.name.c_str())) << link.name;
    }

    // This source is asked without being started: the current status must not depend on a running
    // watch.
    NetlinkReachabilitySource source;
    auto status = source.currentStatus();
    ASSERT_TRUE(status.ok()) << status.error().description;
    EXPECT_EQ(*status, statusFromProc());
    EXPECT_EQ(*status, statusForRoutingState(*state));
    EXPECT_EQ(Reachability(std::make_shared<NetlinkReachabilitySource>()).currentStatus(), *status);
}

TEST(ReachabilityNetlink, StartsAndStopsAgainAndAgain) {
    auto source = std::make_shared<NetlinkReachabilitySource>();
    Reachability reachability(source);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(reachability.start([](NetworkStatus) {}).ok());
        reachability.stop();
    }
    // The source is started directly this time, after three rounds through the Reachability, and
    // is left running on purpose.
    ASSERT_TRUE(source->start([](NetworkStatus) {}).ok());
}  // the source's destructor ends its watch

// ---- a private network namespace ----------------------------------------

struct Reports {
    // Guards the list, which the listener fills on its queue while the test's thread waits.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<NetworkStatus> statuses;

    // Looks at the last status and not at the count, and returns at once if it already matches.
    // Surplus reports pass here; the comparison of the whole list at the end of the test catches
    // them.
    bool waitForLast(NetworkStatus expected) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return !statuses.empty() && statuses.back() == expected; });
    }
};

bool run(const std::string& command) {
    // With commands joined by &&, a zero exit status means that each of them succeeded.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(ReachabilityNetlink, FollowsInterfacesAndRoutesInAPrivateNetworkNamespace) {
    // Everything runs on one thread that moves into a fresh namespace; the
    // commands it starts inherit it, and so do the sockets the source opens.
    std::string skipReason;
    // unshare moves the calling thread alone, so the rest of the test process keeps its network.
    // The thread leaves its reason in skipReason, and the join makes it readable without a lock.
    std::thread inside([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            skipReason = "no permission to make a network namespace";
            return;
        }
        // The two ends of a veth pair give each other their carrier: wwan0 runs once peer0 is up
        // too. That lets the test plug and unplug a cable by command.
        if (!run("ip link add wwan0 type veth peer name peer0")) {
            skipReason = "cannot make virtual interfaces here (ip, veth)";
            return;
        }
        auto source = std::make_shared<NetlinkReachabilitySource>();
        auto queue = dispatch::Queue::createSerial("test.reachability.netlink");
        Reachability reachability(source, queue);
        Reports reports;
        ASSERT_TRUE(reachability
                        .start([&](NetworkStatus s) {
                            EXPECT_TRUE(queue->isCurrent());
                            std::lock_guard lock(reports.mutex);
                            reports.statuses.push_back(s);
                            reports.changed.notify_all();
                        })
                        .ok());
        EXPECT_EQ(reachability.currentStatus(), NetworkStatus::NotReachable);

        // A default route on a link whose other end is down: up, not running.
        ASSERT_TRUE(run("ip link set wwan0 up && ip route add default dev wwan0"));
        EXPECT_EQ(reachability.currentStatus(), NetworkStatus::NotReachable);

        // Each step must bring exactly one report, so neighbouring steps need different expected
        // statuses.
        struct Step {
            const char* command;
            NetworkStatus expected;
        };
        // The second step gives eth7 metric 50 while the route over wwan0 keeps the preferred
        // metric 0, yet the wired link decides: the status ignores metrics. In the last step eth7
        // still has its carrier, but deleting wwan0 takes the whole multipath route with it, and
        // no default route remains.
        const Step steps[] = {
            {"ip link set peer0 up", NetworkStatus::ReachableViaCellular},
            {"ip link add eth7 type veth peer name peer1 && ip link set peer1 up && ip link set eth7 up && "
             "ip route add default dev eth7 metric 50",
             NetworkStatus::ReachableViaWiFi},
            {"ip link set peer1 down", NetworkStatus::ReachableViaCellular},
            // One multipath default route over both: the wired hop counts
            // once it has a carrier again.
            {"ip route del default dev eth7 && ip route replace default nexthop dev wwan0 nexthop dev eth7 "
             "&& "
             "ip link set peer1 up",
             NetworkStatus::ReachableViaWiFi},
            {"ip link del wwan0", NetworkStatus::NotReachable},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.command);
            ASSERT_TRUE(run(step.command));
            EXPECT_TRUE(reports.waitForLast(step.expected));
            EXPECT_EQ(reachability.currentStatus(), step.expected);
        }
        // After stop no listener can add to the list, so what is compared below is final.
        reachability.stop();
        std::lock_guard lock(reports.mutex);
        std::vector<NetworkStatus> expected;
        for (const auto& step : steps) expected.push_back(step.expected);
        // The list begins with the first step's status: the setup before the steps, which left the
        // status at NotReachable, must not have been reported.
        EXPECT_EQ(reports.statuses, expected);
    });
    inside.join();
    // GTEST_SKIP returns from the function it stands in, so it has to be here and not in the
    // thread's lambda.
    if (!skipReason.empty()) GTEST_SKIP() << skipReason;
}

}  // namespace
}  // namespace pellam::net
