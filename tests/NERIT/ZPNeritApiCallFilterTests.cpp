/*
 * Checks how a rejected session cookie is recognised and what follows: one refresh and a second
 * sending, a sign-out when the refresh fails or the fresh cookies are rejected too, and plain
 * delivery for other errors. Apart from the rule table, the tests send real calls to a test
 * service, arrange the rejection by expiring cookies or injecting a fault, and then compare the
 * counts of refreshes, sign-outs, requests and callbacks. Sign-outs travel over the main queue, so
 * several tests run or drain it before they trust logouts_.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "NERIT/ZPNeritApiCall.h"
#include "NERIT/ZPNeritApiCallFilter.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/HttpClient.h"
#include "support/LogCapture.h"
#include "support/NeritTestSupport.h"

namespace pellam::nerit {
namespace {

using nlohmann::json;
using testservice::Fault;
using F = ZPNeritApiCallFilter;

TEST(ZPNeritApiCallFilterRules, CookieErrorsAre401AndTheDoubledHostCorrection) {
    struct Case {
        json reply;
        bool cookieRelated;
    };
    // A code of 401 is enough by itself, but 550 counts only with the exact doubled-host text. The
    // single host correction, the same words joined by a semicolon and a missing text are all
    // refused. The client's own -10000 with "HTTP_401" is no cookie error either, and a null reply
    // must be answered with false.
    const Case cases[] = {
        {{{"errorCode", 401}}, true},
        {{{"errorCode", 401}, {"errorString", "anything"}}, true},
        {{{"errorCode", 550}, {"errorString", kZPNeritHostCorrectionCookieError}}, true},
        {{{"errorCode", 550}, {"errorString", "Client.ClientRedirect.HostCorrection"}}, false},
        {{{"errorCode", 550},
          {"errorString", "Client.ClientRedirect.HostCorrection;Client.ClientRedirect.HostCorrection"}},
         false},
        {{{"errorCode", 550}}, false},
        {{{"errorCode", 2}, {"errorString", kZPNeritHostCorrectionCookieError}}, false},
        {{{"errorCode", -10000}, {"errorString", "HTTP_401"}}, false},
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(F::callbackResultContainsCookieRelatedError(c.reply), c.cookieRelated) << c.reply.dump();
}

class ZPNeritApiCallFilterTest : public test::NeritServiceTest {};

// A rejected cookie is refreshed on the call's own worker, the call sent
// again, and the caller sees only the second reply.
TEST_F(ZPNeritApiCallFilterTest, CookieErrorIsRefreshedAndSentAgainOnce) {
    struct Case {
        const char* name;
        std::function<void()> reject;
        // The call's priority decides the global queue its refresh runs on: 0 is expected on
        // global.default and 2 on global.high.
        long priority;
        const char* refreshQueue;
    };
    const Case cases[] = {
        {"expired cookies", [&] { service_->expireCookies(kEmail); }, 0, "global.default"},
        {"host correction twice",
         [&] {
             // The fault must hit only the first request, as the second has to be answered
             // normally for the final code to be 0.
             service_->injectFault("GetUserInfo", Fault::errorCode(550, kZPNeritHostCorrectionCookieError));
         },
         2, "global.high"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so the records and the refresh count start afresh for each.
        // logouts_ is left alone because it must stay at zero throughout.
        service_->clearRecords();
        refreshes_ = 0;
        c.reject();
        auto call = ZPNeritApiCall::createApiCall();
        call->setCallPriority(c.priority);
        auto box = test::DeliveryBox::make();
        call->invokeAction("GetUserInfo", nullptr, box->callback());
        auto delivery = box->wait();
        ASSERT_TRUE(delivery);
        EXPECT_EQ(delivery->reply["errorCode"], 0) << delivery->reply.dump();
        EXPECT_EQ(refreshes_, 1);
        EXPECT_EQ(refreshQueueLabel_, c.refreshQueue);
        const auto requests = service_->requests("GetUserInfo");
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].method, "POST");
        // The session is read after delivery, so this compares the second request with the
        // refreshed cookies and fails if the rejected ones were sent again.
        EXPECT_EQ(requests[1].headers.at("cookie"), "Q=" + sessionCookies()->q + ";T=" + sessionCookies()->t);
        // One delivery in total shows that the rejected first reply was held back from the caller.
        EXPECT_EQ(box->count(), 1);
        EXPECT_EQ(logouts_, 0);
    }
}

TEST_F(ZPNeritApiCallFilterTest, OtherErrorsReachTheCallbackUnchanged) {
    // An HTTP status of 401 belongs here because it is turned into the client's own error, not a
    // service code of 401, and so must not start a refresh.
    for (const auto& fault : {Fault::errorCode(550, "Client.ClientRedirect.HostCorrection"),
                              Fault::errorCode(2), Fault::httpStatus(401)}) {
        service_->injectFault("GetUserInfo", fault);
        const auto delivery = invoke("GetUserInfo");
        EXPECT_NE(delivery.reply["errorCode"], 0) << delivery.reply.dump();
    }
    EXPECT_EQ(refreshes_, 0);
    // Three calls and three requests: none of them was sent a second time.
    EXPECT_EQ(service_->requestCount("GetUserInfo"), 3u);
}

TEST_F(ZPNeritApiCallFilterTest, FailedRefreshSignsOutAndNoCallbackRuns) {
    refreshFails_ = true;
    service_->expireCookies(kEmail);
    auto box = test::DeliveryBox::make();
    std::weak_ptr<ZPNeritApiCall> pending;
    {
        // The inner block gives up the test's own reference, so the weak pointer expires only when
        // the machinery has let go of the call.
        auto call = ZPNeritApiCall::createApiCall();
        pending = call;
        call->invokeAction("GetUserInfo", nullptr, box->callback());
    }
    ASSERT_TRUE(runMainUntil([&] { return logouts_ == 1; }));
    // Once nothing holds the call any more, its work is over.
    ASSERT_TRUE(runMainUntil([&] { return pending.expired(); }));
    // A count of zero means something only after the call has expired. Read earlier, it could just
    // be a callback that had not run yet.
    EXPECT_EQ(box->count(), 0);
    EXPECT_EQ(refreshes_, 1);
    EXPECT_EQ(service_->requestCount("GetUserInfo"), 1u);
}

// Calls rejected together share the one refresh; when it fails the user is
// signed out once and none of their callbacks runs.
TEST_F(ZPNeritApiCallFilterTest, AFailedRefreshOfManyRejectedCallsSignsOutOnce) {
    constexpr int kCalls = 20;
    service_->setRules(testservice::ProtocolRules::parse("retire-cookies=yes"));
    refreshFails_ = true;
    // Holding the replies puts all 20 requests in flight before the first rejection is seen.
    // Otherwise a late call could start after the failed refresh and the test would no longer show
    // many calls sharing one.
    service_->injectFault("CheckMail", Fault::held(kCalls));
    service_->expireCookies(kEmail);
    std::vector<std::shared_ptr<test::DeliveryBox>> boxes;
    std::vector<std::weak_ptr<ZPNeritApiCall>> pending;
    for (int i = 0; i < kCalls; ++i) {
        auto call = ZPNeritApiCall::createApiCall();
        pending.push_back(call);
        boxes.push_back(test::DeliveryBox::make());
        call->invokeAction("CheckMail", {{"fid", "Inbox"}}, boxes.back()->callback());
    }
    ASSERT_TRUE(service_->waitForRequests("CheckMail", kCalls, std::chrono::seconds(20)));
    service_->releaseHeld();

    // Once nothing holds the calls any more, their work is over.
    ASSERT_TRUE(runMainUntil([&] {
        return std::all_of(pending.begin(), pending.end(), [](const auto& p) { return p.expired(); });
    }));
    // A second sign-out might still be queued behind the first, so the queue is emptied before
    // counting.
    dispatch::drainMainQueue();
    EXPECT_EQ(logouts_, 1);
    EXPECT_EQ(refreshes_, 1);
    for (auto& box : boxes) EXPECT_EQ(box->count(), 0);
    EXPECT_EQ(service_->requestCount("CheckMail"), std::size_t(kCalls));
}

// A service that keeps rejecting fresh cookies must not make the call loop.
TEST_F(ZPNeritApiCallFilterTest, SecondCookieErrorFailsTheCallAndSignsOut) {
    // Five rejections are prepared although two are used, so a call that looped would show up as
    // extra requests instead of ending in success.
    service_->injectFault("GetUserInfo", Fault::errorCode(401, "Invalid cookie", 5));
    const auto delivery = invoke("GetUserInfo");
    EXPECT_EQ(delivery.reply["errorCode"], 401);
    EXPECT_EQ(refreshes_, 1);
    EXPECT_EQ(service_->requestCount("GetUserInfo"), 2u);
    EXPECT_TRUE(runMainUntil([&] { return logouts_ == 1; }));
}

TEST_F(ZPNeritApiCallFilterTest, CallsWithPreloadedCookiesAreNeverRefreshed) {
    // The pair is fetched before the cookies are expired so that it is among those rejected. The
    // session is then removed, which leaves the preloaded pair as the only cookies the call can
    // send.
    const auto preloaded = service_->signIn(kEmail, kPassword);
    service_->expireCookies(kEmail);
    setSessionCookies(std::nullopt);
    auto call = ZPNeritApiCall::createApiCall();
    call->setPreloadedQCookie(preloaded.first);
    call->setPreloadedTCookie(preloaded.second);
    const auto delivery = invoke("UnsubscribePushNotification", {{"deviceId", "AB#xqbpuu"}}, call);
    EXPECT_EQ(delivery.reply["errorCode"], 401);
    EXPECT_EQ(refreshes_, 0);
    EXPECT_EQ(service_->requestCount("UnsubscribePushNotification"), 1u);
    // Make sure no sign-out is on its way either.
    dispatch::drainMainQueue();
    EXPECT_EQ(logouts_, 0);
}

// Quitting cuts every request short, a cookie refresh's among them: that
// says nothing of the session, so nobody is signed out (the next start goes
// on with it), and the call hears that it failed.
TEST_F(ZPNeritApiCallFilterTest, ARefreshCutShortByQuittingSignsNobodyOut) {
    // A destructor runs on any way out of the test, so requests are allowed again after cancelAll
    // before another test needs them.
    struct Allow {
        ~Allow() { net::HttpClient::allowRequests(); }
    } allow;
    auto environment = ZPNeritEnvironment::current();
    // The returned text reports a failed refresh, as in the sign-out tests above. What sets this
    // one apart is that the requests were cancelled first.
    environment.refreshSessionCookies = []() -> std::optional<std::string> {
        net::HttpClient::cancelAll();
        return std::string("The request to login.pellam.test was cancelled");
    };
    ZPNeritEnvironment::install(environment);
    service_->expireCookies(kEmail);
    const auto delivery = invoke("GetUserInfo");
    EXPECT_EQ(delivery.reply["errorCode"], 401) << delivery.reply.dump();
    dispatch::drainMainQueue();
    EXPECT_EQ(logouts_, 0);
    EXPECT_TRUE(sessionCookies());
}

TEST_F(ZPNeritApiCallFilterTest, NoLogLineCarriesCookiesOrTheSessionId) {
    test::LogCapture log;
    // The refresh replaces the cookies, so the pairs from before and after it are both kept and
    // searched for.
    const auto before = sessionCookies();
    service_->expireCookies(kEmail);
    service_->injectFault("CheckMail", Fault::errorCode(2, "Folder unknown"));
    const auto failed = invoke("CheckMail", {{"fid", "Nowhere"}});
    const auto refreshed = invoke("GetUserInfo");  // refreshed and sent again
    const auto after = sessionCookies();
    const std::string text = log.text();
    for (const auto& reply : {failed.reply, refreshed.reply}) {
        if (reply.contains("wssid")) {
            EXPECT_EQ(text.find(reply["wssid"].get<std::string>()), std::string::npos);
        }
    }
    // This shows that the capture did record the failure. The searches for absent text would also
    // pass on an empty log.
    EXPECT_NE(text.find("ERROR in Nerit API response"), std::string::npos);
    for (const auto& secret : {before->q, before->t, after->q, after->t}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << "a cookie reached the log";
    }
    EXPECT_EQ(text.find("params="), std::string::npos);
}

}  // namespace
}  // namespace pellam::nerit
