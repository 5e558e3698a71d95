/*
 * Checks how reports of network activity are counted and turned into calls that switch the
 * indicator. Begins and ends may come from any thread, while the switches are delivered through
 * the main queue, so each test drains that queue before it looks at the recorder. One test goes
 * through short sequences, the other runs balanced pairs on eight threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "MailProcessing/ZPNetworkActivityIndicatorStatusBarSpawner.h"
#include "platform/dispatch/Dispatch.h"

namespace pellam::mailprocessing {
namespace {

struct Recorder {
    std::vector<bool> switches;  // main queue only
    bool offMain = false;
    ZPNetworkActivityIndicatorStatusBarSpawner::IndicatorHandler handler() {
        // The closure holds a plain pointer to the recorder, which must therefore still exist when
        // the queued switches run.
        return [this](bool visible) {
            if (!dispatch::isMainThread()) offMain = true;
            switches.push_back(visible);
        };
    }
};

TEST(ZPNetworkActivityIndicatorStatusBarSpawner, CountsRequestsAndSwitchesTheIndicator) {
    struct Case {
        const char* ops;  // b: begin, e: end
        std::int32_t count;
        std::vector<bool> switches;
    };
    // Each begin sends true, even if the indicator is on. An end sends false only when the count
    // is 0 afterwards: in "bbe" it goes 1, 2, 1 and the end sends nothing. An unmatched end leaves
    // the count at 0, so "eb" finishes at 1.
    const Case cases[] = {
        {"bbe", 1, {true, true}}, {"bbee", 0, {true, true, false}}, {"e", 0, {false}},
        {"eb", 1, {false, true}}, {"eeb", 1, {false, false, true}}, {"bebe", 0, {true, false, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ops);
        ZPNetworkActivityIndicatorStatusBarSpawner spawner;
        Recorder recorder;
        spawner.setIndicatorHandler(recorder.handler());
        for (const char* op = c.ops; *op; ++op) {
            if (*op == 'b') {
                spawner.networkActivityDidBegin();
            } else {
                spawner.networkActivityDidEnd();
            }
        }
        dispatch::drainMainQueue();
        EXPECT_EQ(spawner.accessCount(), c.count);
        EXPECT_EQ(recorder.switches, c.switches);
        EXPECT_FALSE(recorder.offMain);
    }
}

// Reports from many threads must leave the indicator in the state of the
// final count, never "on" with nothing in flight.
TEST(ZPNetworkActivityIndicatorStatusBarSpawner, IndicatorEndsOffWhenBeginsAndEndsFromManyThreadsBalance) {
    ZPNetworkActivityIndicatorStatusBarSpawner spawner;
    Recorder recorder;
    spawner.setIndicatorHandler(recorder.handler());
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 200; ++j) {
                spawner.networkActivityDidBegin();
                spawner.networkActivityDidEnd();
            }
        });
    }
    for (auto& t : threads) t.join();
    dispatch::drainMainQueue();
    EXPECT_EQ(spawner.accessCount(), 0);
    // Calling back() on an empty vector is undefined, so this check has to stop the test first.
    ASSERT_FALSE(recorder.switches.empty());
    EXPECT_FALSE(recorder.switches.back());
}

}  // namespace
}  // namespace pellam::mailprocessing
