/*
 * Drives the reachability manager with a source under the test's control: reads can be held back
 * and changes are made by a call. Answers and change notices arrive asynchronously, so callbacks
 * put them into a locked Inbox, and the test runs the main loop until enough have come or 20
 * seconds pass. Each test builds its own source and manager, triggers probes or changes, waits,
 * and then compares what was gathered, often including its order. The number of reads shows
 * whether checks shared a probe.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <tuple>
#include <vector>

#include "app/services/ZPReachabilityManager.h"
#include "platform/dispatch/Dispatch.h"

namespace pellam::app {
namespace {

using net::NetworkStatus;
using namespace std::chrono_literals;

// A source whose reads can be held back, so that checks pile up behind a
// probe, and whose changes are set by hand.
class HeldSource : public net::ReachabilitySource {
  public:
    explicit HeldSource(NetworkStatus status) : status_(status) {}

    // The read is counted before it blocks, so waitForReads can notice a probe that is still held.
    // Waiting gives up the mutex, which lets release and change run meanwhile. The status is taken
    // after the wait, so a change made during the hold is what the probe returns.
    Result<NetworkStatus> currentStatus() override {
        std::unique_lock lock(mutex_);
        ++reads_;
        // One condition variable serves two kinds of waiter, the held read and waitForReads.
        // Waking just one could pick the wrong one, so both signals use notify_all.
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
        return status_;
    }
    Result<void> start(ChangeHandler handler) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
        return {};
    }
    void stop() override {
        std::lock_guard lock(mutex_);
        // After this, change still updates the status but calls nobody.
        handler_ = nullptr;
    }

    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    // Counts reads since the source was made, not since this call. Returns false if n is not
    // reached within 20 seconds.
    bool waitForReads(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return reads_ >= n; });
    }
    int reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    void change(NetworkStatus status) {
        // The handler is copied under the lock but called outside it. A handler that came back
        // into the source, for instance to read the status, would otherwise block on the mutex its
        // own thread holds.
        ChangeHandler handler;
        {
            std::lock_guard lock(mutex_);
            status_ = status;
            handler = handler_;
        }
        if (handler) handler(status);
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    NetworkStatus status_;
    ChangeHandler handler_;
    bool held_ = false;
    int reads_ = 0;
};

// Collects what arrives from other threads.
template <typename T>
class Inbox {
  public:
    void add(T value) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(value));
        changed_.notify_all();
    }
    // Runs the main loop meanwhile: changes are announced on the main thread.
    bool waitFor(std::size_t n) {
        // The lock is taken afresh for each look and dropped in between, so add can get in from
        // other threads. n is the total since construction: after waitFor(3), one more item is
        // waited for with waitFor(4).
        return dispatch::PlainLoop::runUntil(
            [&] {
                std::lock_guard lock(mutex_);
                return items_.size() >= n;
            },
            20s);
    }
    // Hands out a copy, so the caller can walk it without the lock while more items arrive.
    std::vector<T> items() {
        std::lock_guard lock(mutex_);
        return items_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> items_;
};

using Event = std::tuple<std::string, std::string, long>;

// order is the number the check was given when made. The position in the Inbox shows when its
// answer came, and the test compares the two.
struct Answer {
    int order;
    bool reachable;
    bool onGlobalQueue;
};

TEST(ZPReachabilityManager, ChecksWaitingOnAProbeShareItsAnswer) {
    auto source = std::make_shared<HeldSource>(NetworkStatus::ReachableViaCellular);
    auto manager = ZPReachabilityManager::create(source, [] { return false; });
    Inbox<Answer> answers;
    auto check = [&](int order) {
        manager->checkReachability([&answers, order](bool reachable) {
            answers.add({order, reachable, dispatch::Queue::current() == dispatch::Queue::global().get()});
        });
    };

    source->hold();
    check(0);
    // Checks 1 and 2 must be made while probe 0 is stuck inside its read. Without this wait they
    // could come before the probe had begun, and sharing its answer would not be put to the test.
    ASSERT_TRUE(source->waitForReads(1));
    check(1);
    check(2);
    source->release();
    ASSERT_TRUE(answers.waitFor(3));
    EXPECT_EQ(source->reads(), 1);

    // With nothing pending, the next check makes a probe of its own.
    check(3);
    ASSERT_TRUE(answers.waitFor(4));
    EXPECT_EQ(source->reads(), 2);

    const auto got = answers.items();
    // The waits above guarantee four items, so the indexes stay in range.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].order, i);
        EXPECT_TRUE(got[i].reachable);
        EXPECT_TRUE(got[i].onGlobalQueue);
    }
}

TEST(ZPReachabilityManager, ProbeOfAnUnreachableNetworkAnswersFalse) {
    auto source = std::make_shared<HeldSource>(NetworkStatus::NotReachable);
    auto manager = ZPReachabilityManager::create(source, [] { return false; });
    Inbox<bool> answers;
    manager->checkReachability([&](bool reachable) { answers.add(reachable); });
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_FALSE(answers.items()[0]);
}

// Puts its id beside each status, so that several listeners can share one Inbox and their relative
// order can be read from it. The Inbox is held by reference and must outlive the calls.
class Listener : public ReachabilityChangeListener {
  public:
    Listener(Inbox<std::pair<int, int>>& inbox, int id) : inbox_(inbox), id_(id) {}
    void updateNetworkStatus(int status) override { inbox_.add({id_, status}); }

  private:
    Inbox<std::pair<int, int>>& inbox_;
    int id_;
};

TEST(ZPReachabilityManager, ListenersHearEveryChangeInTheOrderTheyRegistered) {
    auto source = std::make_shared<HeldSource>(NetworkStatus::ReachableViaWiFi);
    auto manager = ZPReachabilityManager::create(source, [] { return false; });
    Inbox<std::pair<int, int>> heard;
    auto first = std::make_shared<Listener>(heard, 1);
    auto second = std::make_shared<Listener>(heard, 2);
    manager->registerReachabilityChangeListener(first);
    manager->registerReachabilityChangeListener(second);

    source->change(NetworkStatus::NotReachable);
    // Both listeners must have heard the first change before one is removed, or the removal could
    // overtake the delivery.
    ASSERT_TRUE(heard.waitFor(2));
    manager->unregisterReachabilityChangeListener(first);
    source->change(NetworkStatus::ReachableViaCellular);
    ASSERT_TRUE(heard.waitFor(3));

    // NotReachable arrives as 0 and ReachableViaCellular as 2. Listener 1 hears the first change
    // before listener 2, and only listener 2 is left for the second.
    const std::vector<std::pair<int, int>> expected = {{1, 0}, {2, 0}, {2, 2}};
    EXPECT_EQ(heard.items(), expected);
}

// An answer that asks again, and a listener that leaves while it hears of
// a change, call into the manager from inside its own call.
TEST(ZPReachabilityManager, AnswersAndListenersMayCallBackIntoTheManager) {
    auto source = std::make_shared<HeldSource>(NetworkStatus::ReachableViaWiFi);
    auto manager = ZPReachabilityManager::create(source, [] { return false; });
    Inbox<int> answers;
    manager->checkReachability([&](bool) {
        answers.add(1);
        // Runs inside the first answer, so the manager must not hold a plain mutex while it calls
        // back. The probe being answered must also be closed to new checks by now, which is why
        // two reads are expected.
        manager->checkReachability([&](bool) { answers.add(2); });
    });
    ASSERT_TRUE(answers.waitFor(2)) << "an answer that asked again was never answered";
    EXPECT_EQ(answers.items(), (std::vector<int>{1, 2}));
    EXPECT_EQ(source->reads(), 2) << "the second check rode on the probe that was answering it";

    class Leaving : public ReachabilityChangeListener {
      public:
        Leaving(ZPReachabilityManager& m, Inbox<std::pair<int, int>>& heard) : m_(m), heard_(heard) {}
        void updateNetworkStatus(int status) override {
            heard_.add({0, status});
            m_.unregisterReachabilityChangeListener(self.lock());
        }
        // Weak, because a shared pointer to itself would keep the listener alive for good. It is
        // filled in after make_shared, as no owner exists yet in the constructor.
        std::weak_ptr<Leaving> self;

      private:
        ZPReachabilityManager& m_;
        Inbox<std::pair<int, int>>& heard_;
    };
    Inbox<std::pair<int, int>> heard;
    auto leaving = std::make_shared<Leaving>(*manager, heard);
    leaving->self = leaving;
    auto staying = std::make_shared<Listener>(heard, 1);
    // The leaving listener goes first, so that it unregisters while the other has still to be
    // told. In the opposite order the test would not show that the round carries on.
    manager->registerReachabilityChangeListener(leaving);
    manager->registerReachabilityChangeListener(staying);
    source->change(NetworkStatus::NotReachable);
    ASSERT_TRUE(heard.waitFor(2)) << "a listener that left while told stopped the others";
    source->change(NetworkStatus::ReachableViaCellular);
    ASSERT_TRUE(heard.waitFor(3));
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {1, 2}};
    EXPECT_EQ(heard.items(), expected);
}

TEST(ZPReachabilityManager, ChangesAreAnnouncedOnTheMainThreadToTheWholeProcess) {
    auto source = std::make_shared<HeldSource>(NetworkStatus::ReachableViaWiFi);
    auto manager = ZPReachabilityManager::create(source, [] { return false; });
    struct Heard {
        NetworkStatus status;
        bool onMainThread;
        bool fromAWatcher;
    };
    Inbox<Heard> heard;
    auto token = NotificationCenter::defaultCenter().addObserver(
        kNetworkReachabilityChangedNotification, nullptr, [&](const Notification& n) {
            // The pointer form of any_cast gives null for another type instead of throwing. The
            // WiFi value used then fails the check below, which expects cellular.
            const auto* status = std::any_cast<NetworkStatus>(&n.userInfo);
            heard.add({status ? *status : NetworkStatus::ReachableViaWiFi, dispatch::isMainThread(),
                       n.object != nullptr});
        });

    source->change(NetworkStatus::ReachableViaCellular);
    ASSERT_TRUE(heard.waitFor(1));
    // The callback refers to the local heard, so it must be gone before the test ends, since the
    // default center lives on.
    NotificationCenter::defaultCenter().removeObserver(token);

    const auto got = heard.items();
    EXPECT_EQ(got[0].status, NetworkStatus::ReachableViaCellular);
    EXPECT_TRUE(got[0].onMainThread);
    EXPECT_TRUE(got[0].fromAWatcher);
}

// The first probe of the process and every change report the network state;
// later probes do not.
TEST(ZPReachabilityManager, NetworkStateEventsFollowProbesAndChanges) {
    struct Case {
        NetworkStatus status;
        bool airplane;
        std::vector<std::string> events;
    };
    // The events expected from the first probe of each row's new manager. Airplane mode is logged
    // ahead of the network's own event, and NotReachable adds no event of its own.
    const Case cases[] = {
        {NetworkStatus::ReachableViaWiFi, false, {"networkWifi"}},
        {NetworkStatus::ReachableViaCellular, false, {"networkMobile"}},
        {NetworkStatus::NotReachable, false, {}},
        {NetworkStatus::NotReachable, true, {"airplaneMode"}},
        {NetworkStatus::ReachableViaWiFi, true, {"airplaneMode", "networkWifi"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        auto source = std::make_shared<HeldSource>(c.status);
        auto manager = ZPReachabilityManager::create(source, [airplane = c.airplane] { return airplane; });
        Inbox<Event> events;
        manager->setEventLogger([&](const std::string& e, const std::string& a, long s) {
            events.add({e, a, s});
        });
        Inbox<bool> answers;
        for (int i = 0; i < 2; ++i) {
            manager->checkReachability([&](bool r) { answers.add(r); });
            // Waiting for each answer before asking again keeps the second check from joining the
            // first probe. It has to probe for itself and log nothing.
            ASSERT_TRUE(answers.waitFor(i + 1));
        }
        // A marker change after the probes: whatever the probes logged is in before it.
        Inbox<std::pair<int, int>> heard;
        // The test keeps no reference of its own, so the manager has to keep this listener alive
        // for the wait below to succeed.
        manager->registerReachabilityChangeListener(std::make_shared<Listener>(heard, 0));
        source->change(NetworkStatus::ReachableViaCellular);
        ASSERT_TRUE(heard.waitFor(1));
        // For WiFi with airplane mode on, the probe gives airplaneMode and networkWifi, and the
        // marker change adds airplaneMode and networkMobile: four names in that order.
        std::vector<std::string> expected = c.events;
        if (c.airplane) expected.push_back("airplaneMode");
        expected.push_back("networkMobile");
        ASSERT_TRUE(events.waitFor(expected.size()));
        std::vector<std::string> names;
        for (const auto& [event, action, space] : events.items()) {
            names.push_back(event);
            EXPECT_EQ(action, "netState");
            EXPECT_EQ(space, 980770806);
        }
        EXPECT_EQ(names, expected);
    }
}

}  // namespace
}  // namespace pellam::app
