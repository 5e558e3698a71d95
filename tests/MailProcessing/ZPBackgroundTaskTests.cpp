/*
 * Checks how a wait for open background tasks ends. It returns true once the last open task has
 * been ended, even if that end is queued on the main queue which the waiting thread serves, and
 * false at its limit, after the handlers of tasks still open have run.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "MailProcessing/ZPBackgroundTask.h"
#include "platform/dispatch/Dispatch.h"

namespace pellam::test {
namespace {

using mailprocessing::kZPBackgroundTaskInvalid;
using mailprocessing::ZPBackgroundTasks;

TEST(ZPBackgroundTasks, ExitWaitsForWorkThatReportsOnTheMainQueue) {
    ZPBackgroundTasks tasks;
    std::atomic<bool> expired = false;
    const auto task = tasks.beginBackgroundTaskWithExpirationHandler([&] { expired = true; });
    EXPECT_NE(task, kZPBackgroundTaskInvalid);
    // The work ends its task where its result arrives: on the main queue,
    // which the waiting (main) thread must keep serving.
    dispatch::Queue::global()->async(
        [&] { dispatch::Queue::main()->async([&] { tasks.endBackgroundTask(task); }); });
    EXPECT_TRUE(tasks.waitForOpenTasks(std::chrono::seconds(30)));
    EXPECT_FALSE(expired);
    EXPECT_EQ(tasks.openTaskCount(), 0u);
}

TEST(ZPBackgroundTasks, WorkStillOpenAtTheLimitIsToldItExpired) {
    ZPBackgroundTasks tasks;
    int expired = 0;
    mailprocessing::ZPBackgroundTaskIdentifier open = 0;
    // The handler captures `open` by reference because the identifier is assigned only when this
    // call returns. It runs later, within the wait, and ends its own task, which brings the count
    // to 0.
    open = tasks.beginBackgroundTaskWithExpirationHandler([&] {
        ++expired;
        tasks.endBackgroundTask(open);
    });
    const auto done = tasks.beginBackgroundTaskWithExpirationHandler([&] { ADD_FAILURE(); });
    tasks.endBackgroundTask(done);
    tasks.endBackgroundTask(done);  // a second end changes nothing
    tasks.endBackgroundTask(kZPBackgroundTaskInvalid);
    EXPECT_FALSE(tasks.waitForOpenTasks(std::chrono::milliseconds(1)));
    EXPECT_EQ(expired, 1);
    EXPECT_EQ(tasks.openTaskCount(), 0u);
}

}  // namespace
}  // namespace pellam::test
