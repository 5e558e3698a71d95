/*
 * Exercises a notification center: who receives a post, in what order, and what happens when
 * observers come and go while a post is under way. Most tests let observers append their names to
 * a shared Calls list and compare it after each post, which works because post runs them before it
 * returns. The last test uses two more threads to show that removal waits for a call already
 * running.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pellam {
namespace {

using namespace std::chrono_literals;

constexpr const char* kChanged = "Changed";

// Records which observers ran, in order.
struct Calls {
    std::vector<std::string> names;
    // The observer holds a pointer to this object, so Calls must stay where it is and outlive the
    // last post; the name is copied.
    NotificationCenter::Observer record(std::string name) {
        return [this, name](const Notification&) { names.push_back(name); };
    }
};

TEST(NotificationCenter, DeliversByNameAndSenderInTheOrderObserversWereAdded) {
    NotificationCenter center;
    Calls calls;
    // Only the addresses matter: a sender is told apart by its pointer, and nothing reads the
    // integers.
    int senderA = 0;
    int senderB = 0;
    center.addObserver(kChanged, &senderA, calls.record("onlyA"));
    center.addObserver(kChanged, nullptr, calls.record("any"));
    center.addObserver("Other", nullptr, calls.record("other"));
    center.addObserver(kChanged, &senderB, calls.record("onlyB"));

    center.post(kChanged, &senderA);
    EXPECT_EQ(calls.names, (std::vector<std::string>{"onlyA", "any"}));
    calls.names.clear();
    center.post(kChanged);
    EXPECT_EQ(calls.names, (std::vector<std::string>{"any"}))
        << "a post without sender reaches only any-sender observers";
    calls.names.clear();
    center.post(kChanged, &senderB);
    EXPECT_EQ(calls.names, (std::vector<std::string>{"any", "onlyB"}));
}

TEST(NotificationCenter, PassesUserInfoAndSender) {
    NotificationCenter center;
    int sender = 0;
    std::string seen;
    const void* seenSender = nullptr;
    center.addObserver(kChanged, nullptr, [&](const Notification& n) {
        seen = std::any_cast<std::string>(n.userInfo);
        seenSender = n.object;
    });
    // any_cast asks for the exact type, so the info is passed as std::string; a bare literal would
    // be held as a const char* and the cast would throw.
    center.post(kChanged, &sender, std::string("info"));
    EXPECT_EQ(seen, "info");
    EXPECT_EQ(seenSender, &sender);
}

TEST(NotificationCenter, RemovedObserversAreNotCalledAgain) {
    NotificationCenter center;
    Calls calls;
    const auto token = center.addObserver(kChanged, nullptr, calls.record("removed"));
    center.addObserver(kChanged, nullptr, calls.record("kept"));
    center.removeObserver(token);
    // Removing a token twice, or one that was never given out, must do nothing and leave the other
    // observer in place.
    center.removeObserver(token);
    center.removeObserver(12345);
    center.post(kChanged);
    EXPECT_EQ(calls.names, (std::vector<std::string>{"kept"}));
}

TEST(NotificationCenter, ObserverRemovedDuringAPostIsNotCalledByIt) {
    NotificationCenter center;
    Calls calls;
    // Declared ahead because the observers capture them by reference; each gets its value when
    // addObserver returns, before the first post.
    NotificationCenter::Token later = 0;
    NotificationCenter::Token self = 0;
    center.addObserver(kChanged, nullptr, [&](const Notification&) {
        calls.names.push_back("remover");
        center.removeObserver(later);
    });
    self = center.addObserver(kChanged, nullptr, [&](const Notification&) {
        calls.names.push_back("self-remover");
        // An observer may remove itself from inside its own call, so here removal must not wait
        // for that call to end.
        center.removeObserver(self);
    });
    later = center.addObserver(kChanged, nullptr, calls.record("later"));

    center.post(kChanged);
    EXPECT_EQ(calls.names, (std::vector<std::string>{"remover", "self-remover"}));
    calls.names.clear();
    // Both removals have taken effect; the remover now passes a token that is already gone, which
    // changes nothing.
    center.post(kChanged);
    EXPECT_EQ(calls.names, (std::vector<std::string>{"remover"}));
}

TEST(NotificationCenter, ObserverAddedDuringAPostWaitsForTheNextPost) {
    NotificationCenter center;
    Calls calls;
    bool added = false;
    center.addObserver(kChanged, nullptr, [&](const Notification&) {
        calls.names.push_back("adder");
        // Adds just once: without the flag, each post would add another observer.
        if (!added) center.addObserver(kChanged, nullptr, calls.record("added"));
        added = true;
    });
    center.post(kChanged);
    EXPECT_EQ(calls.names, (std::vector<std::string>{"adder"}));
    calls.names.clear();
    center.post(kChanged);
    EXPECT_EQ(calls.names, (std::vector<std::string>{"adder", "added"}));
}

// An observer may call post itself, and the inner delivery is complete when the outer post
// returns. A center that held a non-recursive lock while calling its observers would hang here.
TEST(NotificationCenter, PostingDuringAPostNests) {
    NotificationCenter center;
    Calls calls;
    center.addObserver(kChanged, nullptr, [&](const Notification&) {
        calls.names.push_back("outer");
        center.post("Inner");
    });
    center.addObserver("Inner", nullptr, calls.record("inner"));
    center.post(kChanged);
    EXPECT_EQ(calls.names, (std::vector<std::string>{"outer", "inner"}));
}

// The processor time the calling thread has used so far.
std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    // This clock runs only while the calling thread does, so sleeping adds nothing; it must be
    // read on the thread being measured.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Removal from another thread returns only after a call already running has
// finished, so an owner may destroy what its observer uses right after; it
// sleeps while it waits rather than spinning on a processor the call needs.
TEST(NotificationCenter, RemovalWaitsForACallOnAnotherThread) {
    NotificationCenter center;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    bool removing = false;
    // Atomic because the remover reads it without the mutex, which guards the three flags above.
    std::atomic<bool> finished{false};

    const auto token = center.addObserver(kChanged, nullptr, [&](const Notification&) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        // Waiting gives the mutex up, so the other threads can set their flags while this call is
        // held open.
        changed.wait(lock, [&] { return release; });
        finished = true;
    });
    std::thread poster([&] { center.post(kChanged); });
    {
        std::unique_lock lock(mutex);
        // The removal must start only once the observer is inside its call; otherwise it could
        // come first and have nothing to wait for.
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return entered; }));
    }
    bool finishedWhenRemoved = false;
    std::chrono::nanoseconds removerCpu{};
    std::thread remover([&] {
        {
            std::lock_guard lock(mutex);
            // Set before removeObserver, since that call blocks; it tells the test that the
            // removal is about to begin.
            removing = true;
            changed.notify_all();
        }
        const auto before = threadCpuTime();
        center.removeObserver(token);
        removerCpu = threadCpuTime() - before;
        // Read straight after the removal returned: false would mean it did not wait for the call.
        finishedWhenRemoved = finished;
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return removing; }));
    }
    // The call goes on for a while after the removal began.
    std::this_thread::sleep_for(300ms);
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    // After both joins the two plain results can be read without a lock.
    remover.join();
    poster.join();
    EXPECT_TRUE(finishedWhenRemoved);
    // Spinning, it burnt most of those 300 ms; asleep, next to nothing.
    EXPECT_LT(removerCpu, 60ms) << "the removal spun while it waited";

    // `release` is still true, so a wrongly kept observer would run through and set the flag again
    // instead of blocking the test.
    finished = false;
    center.post(kChanged);
    EXPECT_FALSE(finished);
}

}  // namespace
}  // namespace pellam
