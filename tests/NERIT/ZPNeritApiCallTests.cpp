/*
 * Checks a single service call from its parameters to its callback: the encoded form, sending by
 * POST or GET, the cookies it carries, and the reply the caller gets. The static helpers are
 * tested alone, and the rest goes through a test service, where a DeliveryBox catches the reply
 * while the service's records show what was sent. Failures on the client side come through the
 * same callback as a reply with an error code and text, so callers have one path to handle. Calls
 * that move, flag or delete messages also pass a gate of ten at a time, which must be given back
 * however a request ends.
 */
#include <gtest/gtest.h>

#include <vector>

#include "NERIT/ZPNeritApiCall.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "support/DeepJSON.h"
#include "support/NeritTestSupport.h"

namespace pellam::nerit {
namespace {

using nlohmann::json;
using testservice::Fault;

class ZPNeritApiCallTest : public test::NeritServiceTest {};

TEST(ZPNeritApiCallForm, FormCarriesAppActionAndEncodedParameters) {
    struct Case {
        std::string action;
        json params;
        std::string form;
    };
    // The kind of JSON chooses the field: an object goes out as params, an array as actions, and
    // null as an empty object. Values are percent-encoded once more even if they look encoded
    // already, so the folder %40B%40Bulk is sent as %2540B%2540Bulk and decodes to the same
    // identifier at the service. A blank becomes %20, not a plus sign, and the tilde stays.
    const Case cases[] = {
        {"CheckMail",
         {{"fid", "Inbox"}},
         "appid=iosMobile&ac=CheckMail&params=%7B%22fid%22%3A%22Inbox%22%7D"},
        {"GetUserInfo", nullptr, "appid=iosMobile&ac=GetUserInfo&params=%7B%7D"},
        {"FlagMessage",
         {{"q", "a b~c"}},
         "appid=iosMobile&ac=FlagMessage&params=%7B%22q%22%3A%22a%20b~c%22%7D"},
        {"MoveMessage",
         {{"fid", "%40B%40Bulk"}},
         "appid=iosMobile&ac=MoveMessage&params=%7B%22fid%22%3A%22%2540B%2540Bulk%22%7D"},
        {"Execute", json::array({{{"ac", "CheckMail"}}}),
         "appid=iosMobile&ac=Execute&actions=%5B%7B%22ac%22%3A%22CheckMail%22%7D%5D"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZPNeritApiCall::formForAction(c.action, c.params), c.form) << c.action;
}

TEST(ZPNeritApiCallForm, TriageCallsAreExactlyMoveFlagAndDelete) {
    for (const char* action : {"MoveMessage", "FlagMessage", "DeleteMessage"})
        EXPECT_TRUE(ZPNeritApiCall::isTriageCall(action)) << action;
    // The match is exact, letter case included, so "moveMessage" is not a triage call.
    for (const char* action : {"CheckMail", "EmptyFolder", "moveMessage", "Execute", ""})
        EXPECT_FALSE(ZPNeritApiCall::isTriageCall(action)) << action;
}

TEST(ZPNeritApiCallForm, ParseJSONGivesNullForTextThatIsNotJson) {
    EXPECT_EQ(ZPNeritApiCall::parseJSON(R"({"errorCode":0})"), json({{"errorCode", 0}}));
    EXPECT_EQ(ZPNeritApiCall::parseJSON("[1]"), json::array({1}));
    // These fail in different ways: empty text, a web page, a cut-off object, bytes that are not
    // UTF-8, a number too large for a double, and nesting that is too deep. Callers test for null,
    // so none of them may throw. The message prints only 80 characters because the nested text is
    // huge.
    for (const std::string& text :
         {std::string(), std::string("<html>Sign in to the Wi-Fi</html>"), std::string("{\"errorCode\":"),
          std::string("\xff\xfe"), std::string(R"({"errorCode":1e400})"), test::nestedEnvelope(0)})
        EXPECT_TRUE(ZPNeritApiCall::parseJSON(text).is_null()) << text.substr(0, 80);
}

TEST_F(ZPNeritApiCallTest, PostCarriesTheFormAndTheSessionCookies) {
    const auto delivery = invoke("CheckMail", {{"fid", "Inbox"}});
    EXPECT_EQ(delivery.reply["errorCode"], 0) << delivery.reply.dump();
    const auto requests = service_->requests("CheckMail");
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    const auto cookies = sessionCookies();
    EXPECT_EQ(r.method, "POST");
    // A search backwards from position 0 can match only at the start, so this checks that the
    // target begins with the controller's path.
    EXPECT_EQ(r.target.rfind("/hg/controller/controller.php", 0), 0u) << r.target;
    // A POST keeps the form in its body. The GET test below expects the same form in the address
    // instead.
    EXPECT_EQ(r.target.find("appid"), std::string::npos);
    EXPECT_EQ(r.body, "appid=iosMobile&ac=CheckMail&params=%7B%22fid%22%3A%22Inbox%22%7D");
    EXPECT_EQ(r.headers.at("cookie"), "Q=" + cookies->q + ";T=" + cookies->t);
    EXPECT_EQ(r.headers.at("content-type"), "application/x-www-form-urlencoded");
}

TEST_F(ZPNeritApiCallTest, GetPutsTheFormInTheUrl) {
    auto call = ZPNeritApiCall::createApiCall();
    auto box = test::DeliveryBox::make();
    // The last argument picks the method, and false sends the call as a GET with the form after
    // the question mark.
    call->invokeAction("GetUserInfo", nullptr, box->callback(), false);
    auto delivery = box->wait();
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->reply["errorCode"], 0) << delivery->reply.dump();
    const auto requests = service_->requests("GetUserInfo");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target,
              "/hg/controller/controller.php?appid=iosMobile&ac=GetUserInfo&params=%7B%7D");
}

// A service's web front may refuse a request without "appid", with another
// method than GET or POST, or a POST whose body is not declared a form; every
// way a call goes out must pass it.
TEST_F(ZPNeritApiCallTest, EveryWayACallGoesPassesAStrictController) {
    service_->setRules(testservice::ProtocolRules::parse("strict-controller=yes", service_->rules()));
    struct Case {
        const char* what;
        std::function<void(const std::shared_ptr<ZPNeritApiCall>&, ZPNeritApiCallback)> send;
        const char* request;
        int errorCode;  // what the controller answers once it has read the request
    };
    const Case cases[] = {
        {"POST", [](const auto& call, auto cb) { call->invokeAction("GetUserInfo", nullptr, cb, true); },
         "GetUserInfo", 0},
        {"GET", [](const auto& call, auto cb) { call->invokeAction("GetUserInfo", nullptr, cb, false); },
         "GetUserInfo", 0},
        {"sent again by POST after a refresh",
         [&](const auto& call, auto cb) {
             // The first request goes out by GET with expired cookies and is rejected. The filter
             // then refreshes and sends the form again by POST, so this row covers the change of
             // method in the middle of a call.
             service_->expireCookies(kEmail);
             call->invokeAction("GetUserInfo", nullptr, cb, false);
         },
         "GetUserInfo", 0},
        // The double has no batch action of its own; it still read the form.
        {"batch", [](const auto& call, auto cb) { call->invokeBatchActions(json::array(), cb); }, "Execute",
         testservice::kErrorUnknownAction},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Records are not cleared between rows, so only growth is checked. An exact count would
        // not suit all rows, as the refreshed one sends two requests.
        const auto before = service_->requestCount(c.request);
        auto box = test::DeliveryBox::make();
        c.send(ZPNeritApiCall::createApiCall(), box->callback());
        const auto delivery = box->wait();
        ASSERT_TRUE(delivery);
        // A reply without a code reads as -1, so it cannot pass for the 0 of a success.
        EXPECT_EQ(delivery->reply.value("errorCode", -1), c.errorCode) << delivery->reply.dump();
        EXPECT_GT(service_->requestCount(c.request), before);
    }
}

TEST_F(ZPNeritApiCallTest, ClientSideFailuresComeAsReplies) {
    struct Case {
        const char* name;
        // Sets up the one condition that makes the call fail. The end of the loop puts back the
        // network, the cookies and the faults, so the rows do not affect each other.
        std::function<void()> arrange;
        json params;
        std::optional<std::string> errorString;  // nothing: any non-empty text (a transport error)
        bool reachesService;
    };
    // The first three rows fail before anything is sent: no network, no cookies, and parameters
    // that are neither object nor array. The others reach the service and fail on what comes back.
    // Both groups must look alike to the caller, with the same client error code and a text that
    // says what went wrong.
    const std::vector<Case> cases = {
        {"network down", [&] { reachable_ = false; }, nullptr, "Network is down", false},
        {"no session", [&] { setSessionCookies(std::nullopt); }, nullptr, "Q/T cookies are nil", false},
        {"params of another kind", [] {}, "just text", "params should be either NSArray or NSDictionary",
         false},
        {"http error", [&] { service_->injectFault("GetUserInfo", Fault::httpStatus(404)); }, nullptr,
         "HTTP_404", true},
        {"http 503", [&] { service_->injectFault("GetUserInfo", Fault::httpStatus(503)); }, nullptr,
         "HTTP_503", true},
        // An error page or a captive portal must not read as success.
        {"html page", [&] { service_->injectFault("GetUserInfo", Fault::nonJson()); }, nullptr,
         kZPNeritNotJsonReplyError, true},
        {"truncated body", [&] { service_->injectFault("GetUserInfo", Fault::truncatedBody()); }, nullptr,
         std::nullopt, true},
        // Too deep to copy, log or take apart, whatever its code says.
        {"a reply nested 100,000 deep",
         [&] { service_->injectFault("GetUserInfo", Fault::reply(test::nestedEnvelope(0))); }, nullptr,
         "The reply nests deeper than 64 levels.", true},
        {"an error nested 100,000 deep",
         [&] { service_->injectFault("GetUserInfo", Fault::reply(test::nestedEnvelope(2))); }, nullptr,
         "The reply nests deeper than 64 levels.", true},
        {"dropped connection", [&] { service_->injectFault("GetUserInfo", Fault::dropConnection()); },
         nullptr, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Saved before arrange runs, because the "no session" row removes the cookies.
        const auto cookies = sessionCookies();
        service_->clearRecords();
        c.arrange();
        const auto delivery = invoke("GetUserInfo", c.params);
        // Exactly two fields, the code and the text, so nothing of the service's own body is mixed
        // into a client-side failure.
        EXPECT_EQ(delivery.reply.size(), 2u) << delivery.reply.dump();
        EXPECT_EQ(delivery.reply["errorCode"], kZPNeritClientErrorCode);
        // Checked first because reading a value that is not a string as one would throw.
        ASSERT_TRUE(delivery.reply["errorString"].is_string());
        if (c.errorString) {
            EXPECT_EQ(delivery.reply["errorString"], *c.errorString);
        } else {
            EXPECT_FALSE(delivery.reply["errorString"].get<std::string>().empty());
        }
        // A single request even for a dropped connection shows that transport failures are not
        // tried again.
        EXPECT_EQ(service_->requestCount("GetUserInfo"), c.reachesService ? 1u : 0u);
        reachable_ = true;
        setSessionCookies(cookies);
        service_->clearFaults();
    }
}

TEST_F(ZPNeritApiCallTest, PreloadedCookiesGoOutWithoutASession) {
    // Signing in gives a cookie pair and the session is then removed, so the header can only come
    // from the preloaded pair. Without it the call would fail with "Q/T cookies are nil", as in
    // the table above.
    const auto preloaded = service_->signIn(kEmail, kPassword);
    setSessionCookies(std::nullopt);
    auto call = ZPNeritApiCall::createApiCall();
    call->setPreloadedQCookie(preloaded.first);
    call->setPreloadedTCookie(preloaded.second);
    const auto delivery = invoke("GetUserInfo", nullptr, call);
    EXPECT_EQ(delivery.reply["errorCode"], 0) << delivery.reply.dump();
    const auto requests = service_->requests("GetUserInfo");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.at("cookie"), "Q=" + preloaded.first + ";T=" + preloaded.second);
}

TEST_F(ZPNeritApiCallTest, CallbackRunsOnTheCallbackQueueAndActivityIsToldOnMain) {
    const auto delivery = invoke("GetUserInfo");
    EXPECT_EQ(delivery.queueLabel, Bundle::identifier() + ".NERITCallback");
    EXPECT_EQ(ZPNeritApiCall::queue()->label(), delivery.queueLabel);
    // The callback queue is concurrent, so callbacks of different calls may overlap and must guard
    // any state they share.
    EXPECT_EQ(ZPNeritApiCall::queue()->kind(), dispatch::Queue::Kind::Concurrent);
    // The end of activity is told on the main queue and may come after the callback, so the main
    // loop runs until it arrives.
    ASSERT_TRUE(runMainUntil([&] { return activityEnds_ == 1; }));
    EXPECT_EQ(activityBegins_, 1);
    EXPECT_FALSE(activityOffMain_);
}

// Requests held by the service stay in flight until it stops. Ten held
// triage requests fill the gate, so an eleventh must not reach the service
// while they are held; eleven held requests of another action all do.
struct GateCase {
    const char* action;
    // How many of the eleven calls should be at the service at once.
    std::size_t inFlight;
};

class ZPNeritApiCallGateTest : public test::NeritServiceTest,
                               public ::testing::WithParamInterface<GateCase> {};

TEST_P(ZPNeritApiCallGateTest, GateAdmitsTenTriageRequestsAtOnceAndNoOtherAction) {
    const auto c = GetParam();
    // Five minutes is far longer than the 60-second wait below, so no request finishes by itself
    // and frees a place in the gate. The fault covers all eleven.
    service_->injectFault(c.action, Fault::delayed(std::chrono::minutes(5), 11));
    std::vector<std::shared_ptr<test::DeliveryBox>> boxes;
    for (int i = 0; i < 11; ++i) {
        boxes.push_back(test::DeliveryBox::make());
        // The test keeps no reference to the call, so a waiting call has to be kept alive by its
        // own pending work until it reports.
        ZPNeritApiCall::createApiCall()->invokeAction(c.action, {{"fid", "Inbox"}, {"mid", json::array()}},
                                                      boxes.back()->callback());
    }
    ASSERT_TRUE(service_->waitForRequests(c.action, c.inFlight, std::chrono::seconds(60)));
    // The wait returns once enough requests have come, so the exact count is checked separately.
    // For DeleteMessage an eleventh arrival would make it 11 instead of 10.
    EXPECT_EQ(service_->requestCount(c.action), c.inFlight);
    EXPECT_EQ(service_->maxConcurrency(c.action), static_cast<int>(c.inFlight));
    // Stopping ends the held requests; every call still reports.
    service_->stop();
    for (auto& box : boxes) ASSERT_TRUE(box->wait());
}

// The generator names each instance after its action, which works because test names may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Actions, ZPNeritApiCallGateTest,
                         ::testing::Values(GateCase{"DeleteMessage", 10}, GateCase{"CheckMail", 11}),
                         [](const auto& info) { return std::string(info.param.action); });

TEST_F(ZPNeritApiCallTest, GateIsReleasedOnFailedTriageRequests) {
    // Twelve failures in a row would leave the gate shut for good if any
    // way out of a request kept its place.
    service_->injectFault("FlagMessage", Fault::dropConnection(6));
    // Six dropped connections and six status 500 replies make twelve failures, two more than the
    // gate has places, by two different ways out. If each kept its place, the first ten would fill
    // the gate, the last two would wait for good, and their boxes would fail below.
    service_->injectFault("FlagMessage", Fault::httpStatus(500, 6));
    std::vector<std::shared_ptr<test::DeliveryBox>> boxes;
    for (int i = 0; i < 12; ++i) {
        boxes.push_back(test::DeliveryBox::make());
        ZPNeritApiCall::createApiCall()->invokeAction("FlagMessage", {{"fid", "Inbox"}},
                                                      boxes.back()->callback());
    }
    for (auto& box : boxes) ASSERT_TRUE(box->wait());
    const auto after = invoke("FlagMessage", {{"fid", "Inbox"}, {"mid", json::array()}, {"flag", "read"}});
    // Any answer from the service will do here. Only the client's own error code would mean that
    // the call did not get through properly.
    EXPECT_NE(after.reply["errorCode"], kZPNeritClientErrorCode) << after.reply.dump();
}

}  // namespace
}  // namespace pellam::nerit
