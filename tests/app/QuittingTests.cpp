// Quitting with a request hung on the network: the request is cut short and
// the global queues go idle within the quit's one deadline, where waiting for
// the request would have held the process; usage events that could not go
// are kept for the next start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AppShellTestSupport.h"
#include "MailProcessing/ZPBackgroundTask.h"
#include "NERIT/ZPNeritApiCall.h"
#include "QueryService.h"
#include "app/Tracking/ZPTracker.h"
#include "app/ZPAppDelegate.h"
#include "mobile_instrumentation/ZI13N.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/net/HttpClient.h"
#include "support/TempHome.h"

namespace pellam::app {
namespace {

using namespace std::chrono_literals;

// A client that reaches the query service on loopback, trusting its CA.
net::HttpClientOptions clientOptionsFor(testservice::QueryService& zql) {
    net::HttpClientOptions options;
    options.extraCAFile = zql.caFile().string();
    const auto hosts = zql.servicesJson();
    for (const auto& entry : hosts["connectTo"]) options.connectTo.push_back(entry);
    return options;
}

net::HttpRequest listRequestTo(testservice::QueryService& zql) {
    net::HttpRequest request;
    request.url = "https://" + zql.options().host + "/v1/public/zql?q=list&format=json&callback=";
    return request;
}

TEST(QuittingTest, ARequestHungOnTheNetworkIsCutShortAndTheQueuesGoIdle) {
    test::TempHome home;
    testservice::QueryService zql;
    zql.start();
    zql.injectFault(testservice::QueryFault::hang().onContent());
    struct Allow {
        ~Allow() { net::HttpClient::allowRequests(); }
    } allow;

    const auto options = clientOptionsFor(zql);
    auto request = listRequestTo(zql);
    request.timeout = 1h;
    std::optional<Result<net::HttpResponse>> answer;
    net::HttpClient(options).sendAsync(
        request, dispatch::Queue::main(),
        [&answer](Result<net::HttpResponse> reply) { answer = std::move(reply); });
    ASSERT_TRUE(zql.waitForRequests(1, 20s));

    EXPECT_TRUE(endRequestsInFlight()) << "the hung request still held a global queue";
    ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return answer.has_value(); }, 20s));
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().code, net::kHttpErrorCancelled) << answer->error().description;
    zql.releaseHung();
    zql.stop();
}

// A quit that leaves work running on the global queues ends the process
// with its status. Requests kept going there while the teardown at exit
// freed the TLS library's and the logger's globals under them, and the
// process crashed on its way out.
TEST(QuittingDeathTest, AQuitThatLeavesRequestsRunningEndsWithItsStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testservice::QueryService zql;
            zql.start();
            const auto options = clientOptionsFor(zql);
            const auto request = listRequestTo(zql);
            std::atomic<int> answered{0};
            for (int i = 0; i < 4; ++i)
                dispatch::Queue::global()->async([&] {
                    for (;;) {
                        const auto reply = net::HttpClient(options).send(request);
                        LOG_DEBUG("a request ended: {}", reply.ok() ? "answered" : reply.error().description);
                        ++answered;
                    }
                });
            while (answered < 20) std::this_thread::sleep_for(5ms);
            exitLeavingWorkRunning(3);
        },
        testing::ExitedWithCode(3), "");
}

// The whole quit as the application runs it (will-terminate, the usage
// flush it triggers, then the last wait before the process ends), with a
// mail request held by the service, the usage uploads hanging, a send that
// never ends and 100 usage events waiting.
class QuitWithWorkUnderWayTest : public test::AppShellTest {
  protected:
    void SetUp() override {
        AppShellTest::SetUp();
        query_.start();
        pointClientAtDoubles({query_.servicesJson()});
        ownTracking_ = true;
    }
    void TearDown() override {
        service_->releaseHeld();
        query_.releaseHung();
        net::HttpClient::allowRequests();
        // The process's one instance starts again in the next test.
        ZPTracker::sharedInstance().zi13n().shutdown();
        AppShellTest::TearDown();
        query_.stop();
    }

    testservice::QueryService query_;
};

// The deadline's clock says the budget was all spent the moment the quit
// began: every step must then take nothing more than what is left of it
// (nothing), yet still run. A step that waited by a limit of its own would
// wait out the never-ending send, or the hung upload.
TEST_F(QuitWithWorkUnderWayTest, EveryStepRunsWithinTheOneDeadlineAndTheEventsAreKeptForTheNextStart) {
    signInSession();
    launch();
    auto* zi = ZPTracker::sharedInstance().trackerZI13N();
    ASSERT_NE(zi, nullptr) << "the application did not start its tracking";
    ASSERT_TRUE(runUntil([&] { return zi->networkReachable(); }));
    ASSERT_TRUE(zi->waitUntilIdle(std::chrono::seconds(30)));
    query_.clearRecords();

    query_.injectFault(testservice::QueryFault::hang());
    service_->injectFault("SubscribePushNotification", testservice::Fault::held());
    std::atomic<bool> mailAnswered = false;
    nerit::ZPNeritApiCall::createApiCall()->invokeAction("SubscribePushNotification", {{"deviceId", "x"}},
                                                         [&](const nlohmann::json&) { mailAnswered = true; });
    ASSERT_TRUE(service_->waitForRequests("SubscribePushNotification", 1, std::chrono::seconds(30)));
    std::vector<std::string> waiting;
    for (int i = 0; i < 100; ++i) {
        waiting.push_back("waiting" + std::to_string(i));
        ZPTracker::sharedInstance().logEvent(waiting.back(), kZPSpaceIDInbox);
    }
    // Each arrives once at the next start: count them by name.
    const auto arrivedOnce = [&] {
        for (const auto& name : waiting) {
            int seen = 0;
            for (const auto& e : query_.deliveredEvents())
                if (e.value("pp", nlohmann::json::object()).value("_E", "") == name) ++seen;
            if (seen != 1) return false;
        }
        return true;
    };
    // An upload of them is under way, and hangs.
    zi->flush();
    ASSERT_TRUE(query_.waitForRequests(1, std::chrono::seconds(30)));
    auto& tasks = mailprocessing::ZPBackgroundTasks::shared();
    bool sendExpired = false;
    const auto task = tasks.beginBackgroundTaskWithExpirationHandler([&] { sendExpired = true; });

    const auto budget = std::chrono::hours(1);
    std::atomic<int> reads = 0;
    auto& application = ui::Application::sharedApplication();
    application.setQuitBudget(budget, [&, start = std::chrono::steady_clock::now()] {
        return reads++ == 0 ? start : std::chrono::steady_clock::now() + budget;
    });
    application.desktopWillQuit();
    ASSERT_NE(application.quitDeadline(), nullptr);
    // Nothing is left of the deadline to wind down in: what was cut ends
    // after the quit has, which is what the process's exit allows.
    endRequestsInFlight(*application.quitDeadline(), false);
    EXPECT_TRUE(runUntil([] { return dispatch::poolIsIdle(); })) << "work still ran on the global queues";

    EXPECT_TRUE(sendExpired) << "the send's wait did not end with the deadline";
    EXPECT_TRUE(runUntil([&] { return mailAnswered.load(); })) << "the held mail request was not cut";
    EXPECT_TRUE(query_.deliveredEvents().empty());
    tasks.endBackgroundTask(task);

    // The next start: the service answers again, and every event waiting at
    // the quit arrives, from the events the last run kept on disk.
    net::HttpClient::allowRequests();
    query_.releaseHung();
    zi->shutdown();
    query_.clearRecords();
    instrumentation::ZI13N next(instrumentation::ZI13NEnvironment{});
    next.startWithBufferType(0, ZPTracker::instrumentationConfiguration());
    ASSERT_TRUE(runUntil(
        [&] {
            std::size_t arrived = 0;
            for (const auto& e : query_.deliveredEvents())
                if (e.value("pp", nlohmann::json::object()).value("_E", "").starts_with("waiting")) ++arrived;
            return arrived >= waiting.size();
        },
        std::chrono::seconds(60)))
        << query_.deliveredEvents().size() << " events arrived";
    ASSERT_TRUE(next.waitUntilIdle(std::chrono::seconds(30)));
    EXPECT_TRUE(arrivedOnce());
    next.shutdown();
}

}  // namespace
}  // namespace pellam::app
