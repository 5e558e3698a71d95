// Quitting with a request hung on the network: the request is cut short at
// once and the global queues are idle within the second quitting gives
// them, where waiting for the request would have held the process.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "QueryService.h"
#include "app/ZPAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/HttpClient.h"
#include "support/TempHome.h"

namespace pellam::app {
namespace {

using namespace std::chrono_literals;

TEST(QuittingTest, ARequestHungOnTheNetworkIsCutShortAndTheQueuesGoIdle) {
    test::TempHome home;
    testservice::QueryService zql;
    zql.start();
    zql.injectFault(testservice::QueryFault::hang().onContent());
    struct Allow {
        ~Allow() { net::HttpClient::allowRequests(); }
    } allow;

    net::HttpClientOptions options;
    options.extraCAFile = zql.caFile().string();
    const auto hosts = zql.servicesJson();
    for (const auto& entry : hosts["connectTo"]) options.connectTo.push_back(entry);
    net::HttpRequest request;
    request.url = "https://" + zql.options().host + "/v1/public/zql?q=list&format=json&callback=";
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

}  // namespace
}  // namespace pellam::app
