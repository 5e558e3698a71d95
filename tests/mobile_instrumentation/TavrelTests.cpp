// The vendor event reports against the loopback vendor-host double: what a
// request carries, the twice-encoded custom data, the user-name hash's
// lifetime, opt-out, replies other than 200 and the time-out, and what the
// log is allowed to hold.
#include <gtest/gtest.h>

#include <fstream>

#include "VendorEventService.h"
#include "mobile_instrumentation/TavrelReporting.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ServiceHosts.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace pellam::instrumentation {
namespace {

using namespace std::chrono_literals;
using testservice::VendorEventRequest;
using testservice::VendorFault;
using DeviceIds = std::vector<std::pair<std::string, std::string>>;

// A distinctive text, so that the custom data test can search the log for it and be sure that a
// match is the identifier.
const std::string kPool = "0123456789abcdef0123456789abcdef01234567";
constexpr const char* kPlatform = "iPhone Simulator";
// The shipped time-out is 2.5 s; on a machine busy with many tests a reply
// from the double can take longer than that, so only the time-out case uses it.
constexpr std::chrono::milliseconds kGenerous = 60s;

class TavrelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vendor_.start();
        // The double has to be running before its services are written out, and the file has to be
        // complete before the reload reads it. The temporary stream closes at the end of this
        // statement, which ensures that.
        std::ofstream(AppHome::root() / net::kServiceHostsFileName) << vendor_.servicesJson().dump();
        net::ServiceHosts::reload();
    }
    void TearDown() override {
        // Sending goes on in the background, so outstanding requests are waited for before the
        // double stops.
        EXPECT_TRUE(reporting_.waitUntilSent(120s));
        vendor_.stop();
        net::ServiceHosts::reload();
    }

    TavrelEnvironment environment() {
        TavrelEnvironment env;
        // The reporting object keeps using this pointer, so a setting changed in defaults_ during
        // a test takes effect on the next send.
        env.userDefaults = &defaults_;
        env.poolUDID = [] { return kPool; };
        env.platform = [] { return kPlatform; };
        env.requestTimeout = kGenerous;
        return env;
    }

    // Sends and answers what the double received, or nothing when the send
    // went nowhere.
    std::optional<VendorEventRequest> sendAndReceive(const std::string& name) {
        // A request is recognised by the growth of the double's list, so only one send may be
        // under way at a time.
        const auto before = vendor_.requests().size();
        // send() is expected to return true even for an opted-out app, so its result does not tell
        // whether a request went out. The list of requests does.
        EXPECT_TRUE(reporting_.send(name));
        EXPECT_TRUE(reporting_.waitUntilSent(120s));
        const auto after = vendor_.requests();
        if (after.size() == before) return std::nullopt;
        return after.back();
    }

    void allKindsOn() {
        auto& ids = reporting_.identifiers();
        ids.sendPoolUDID(true);
        ids.sendSHA1HashedRawMAC(true);
        ids.sendSHA1HashedMAC(true);
        ids.sendAdvertisingIdentifier(true);
        ids.sendMD5HashedMAC(true);
        ids.sendMD5HashedRawMAC(true);
    }

    test::TempHome home_;
    testservice::VendorEventService vendor_;
    // The order of these members matters: the defaults need the home's path, and environment()
    // takes the address of defaults_ while reporting_ is being built. Destruction runs the other
    // way, so reporting_ goes first.
    UserDefaults defaults_{home_.path() / "defaults.json"};
    TavrelReporting reporting_{environment()};
};

TEST_F(TavrelTest, AnEventCarriesItsActionAppAndTypedDeviceIds) {
    // `kinds` changes the switches before the send, and `expected` lists the pairs of type and
    // value in the order they have to arrive.
    struct Case {
        const char* what;
        std::function<void(TavrelIdentifiers&)> kinds;
        DeviceIds expected;
    };
    // The switches live in the shared reporting_ and carry over from case to case. The second case
    // therefore turns all six off, and the third needs to turn on only the one it is about.
    const Case cases[] = {
        {"all six kinds, none of the addresses or the advertising id readable",
         [this](TavrelIdentifiers&) { allKindsOn(); },
         {{"0", kPool}, {"1", "0"}, {"2", "0"}, {"5", "0"}, {"6", "0"}, {"7", "0"}}},
        {"no kind on gives the bare identifier",
         [](TavrelIdentifiers& ids) {
             ids.sendPoolUDID(false);
             ids.sendMD5HashedRawMAC(false);
             ids.sendSHA1HashedRawMAC(false);
             ids.sendMD5HashedMAC(false);
             ids.sendSHA1HashedMAC(false);
             ids.sendAdvertisingIdentifier(false);
         },
         {{"", kPool}}},
        {"the advertising kind alone",
         [](TavrelIdentifiers& ids) { ids.sendAdvertisingIdentifier(true); },
         {{"7", "0"}}},
    };
    reporting_.registerAppWithId(kTavrelPellamAppId);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.kinds(reporting_.identifiers());
        const auto request = sendAndReceive("inbox_loaded");
        ASSERT_TRUE(request);
        EXPECT_EQ(request->method, "GET");
        EXPECT_EQ(request->path, "/app/event");
        EXPECT_EQ(request->actionId, "inbox_loaded");
        EXPECT_EQ(request->appId, "776");
        EXPECT_EQ(request->maskId, "false");
        EXPECT_EQ(request->platform, kPlatform);
        EXPECT_EQ(request->deviceIds, c.expected);
        // Comparing vectors checks the order of the query keys as well as their names, and fails
        // on an additional key.
        EXPECT_EQ(request->queryKeys, (std::vector<std::string>{"action_id", "app_id", "mask_id",
                                                                "typed_device_id", "platform"}));
        // No custom data has been registered in this test, so the parameter has to be absent.
        EXPECT_FALSE(request->hasExtraParams);
        EXPECT_EQ(request->answeredStatus, 200);
    }
}

TEST_F(TavrelTest, CustomDataArrivesEncodedTwiceAndTheUserHashOnlyWhileSignedIn) {
    const std::string user = "alex smith@pellam.test";
    const std::string hash = md5Hex(user);
    allKindsOn();
    // The capture starts before the first send, so the checks at the end cover the log lines of
    // all four events.
    test::LogCapture log;

    // The value holds a blank, an ampersand and an equals sign, which would break up a query
    // string if they were sent unescaped.
    reporting_.registerCustomDataForKey("note", "a b&c=d");
    auto before = sendAndReceive("auth");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->extraParams, (std::map<std::string, std::string>{{"note", "a b&c=d"}}));
    // The blank's escape has its own percent sign escaped.
    EXPECT_NE(before->extraParamsSent.find("a%2520b%2526c%253Dd"), std::string::npos)
        << before->extraParamsSent;

    reporting_.registerSignedInUser(user);
    auto signedIn = sendAndReceive("open");
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(signedIn->extraParams,
              (std::map<std::string, std::string>{
                  {"note", "a b&c=d"}, {"zorvel_auth_method", "Zorvel"}, {"zorvel_user_hash", hash}}));

    // Signing out removes both entries that signing in added and leaves the app's own "note" in
    // place.
    reporting_.clearSignedInUser();
    auto signedOut = sendAndReceive("open");
    ASSERT_TRUE(signedOut);
    EXPECT_EQ(signedOut->extraParams, (std::map<std::string, std::string>{{"note", "a b&c=d"}}));

    // With the last entry gone the whole parameter disappears from the request; it is not sent
    // empty.
    reporting_.clearAllCustomData();
    auto none = sendAndReceive("send_mail");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->hasExtraParams);

    // The log names the events and their outcome, never an identifier,
    // the user hash or the reply.
    const std::string text = log.text();
    EXPECT_EQ(text.find(kPool), std::string::npos) << text;
    EXPECT_EQ(text.find(hash), std::string::npos) << text;
    EXPECT_EQ(text.find("typed_device_id"), std::string::npos) << text;
    // "OK" is how the double's reply body begins, so finding it would mean that the reply had been
    // logged.
    EXPECT_EQ(text.find("OK"), std::string::npos) << text;
    EXPECT_NE(text.find("Tavrel event send_mail: status 200"), std::string::npos) << text;
}

TEST_F(TavrelTest, AnOptedOutAppSendsNothing) {
    struct Case {
        const char* what;
        std::function<void(UserDefaults&)> setting;
        bool sends;
    };
    // Both the text and the boolean form of the setting count, and it is the value that decides: a
    // stored "NO" or false still lets events through.
    const Case cases[] = {
        {"as registered", [](UserDefaults&) {}, true},
        {"the text YES", [this](UserDefaults&) { reporting_.preferences().setTavrelOptOutUserDefault(); },
         false},
        {"the boolean true", [](UserDefaults& d) { d.setBool(true, kTavrelOptOutKey); }, false},
        {"the text NO", [](UserDefaults& d) { d.setString("NO", kTavrelOptOutKey); }, true},
        {"the boolean false", [](UserDefaults& d) { d.setBool(false, kTavrelOptOutKey); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case stored. Without this the first case would depend on the
        // order, and a leftover value could hide a setter that does nothing.
        defaults_.removeObjectForKey(kTavrelOptOutKey);
        c.setting(defaults_);
        // The same reporting object serves all the cases, so the setting has to be read at each
        // send and not once at construction.
        EXPECT_EQ(sendAndReceive("open").has_value(), c.sends);
    }
}

TEST_F(TavrelTest, RepliesOtherThan200AndTheTimeOutGiveTheEmptyText) {
    TavrelEvent event("read_mail", kTavrelPellamAppId, std::nullopt);
    const std::string host = vendor_.host();

    // The fault applies to the next request only, so each of the three requests below meets its
    // own reply.
    vendor_.injectFault(VendorFault::httpStatus(404));
    TavrelRequest notFound(event, reporting_.identifiers(), host, kPlatform, kGenerous);
    EXPECT_EQ(notFound.getSynchronous(), "");
    EXPECT_EQ(notFound.status(), 404);
    EXPECT_FALSE(notFound.responseSuccess());
    // A 404 is still an answer: the request did not succeed, but hasError() stays false. Only the
    // time-out below sets it.
    EXPECT_FALSE(notFound.hasError());

    // A time-out long enough for the request to reach the double even on a
    // busy machine (its TLS handshake alone has taken over 2.5 s there), and
    // a delay far longer.
    vendor_.injectFault(VendorFault::delayed(30s));
    TavrelRequest late(event, reporting_.identifiers(), host, kPlatform, 8s);
    EXPECT_EQ(late.getSynchronous(), "");
    EXPECT_TRUE(late.hasError());
    EXPECT_FALSE(late.responseSuccess());
    // The double was still holding the request when the client gave up.
    ASSERT_EQ(vendor_.requests().size(), 2u);
    // A status of 0 means that the double has not answered yet. The client gives up after 8 of the
    // 30 seconds, which leaves about 22 seconds to make this check.
    EXPECT_EQ(vendor_.requests().back().answeredStatus, 0);

    TavrelRequest fine(event, reporting_.identifiers(), host, kPlatform, kGenerous);
    // The body is handed over as received, with its line end.
    EXPECT_EQ(fine.getSynchronous(), "OK\n");
    EXPECT_TRUE(fine.responseSuccess());
}

TEST_F(TavrelTest, InstallIsSentOnTheFirstRunOnly) {
    reporting_.applicationDidFinishLaunching();
    ASSERT_TRUE(reporting_.waitUntilSent(120s));
    // The second call stands for a later launch. It finds the first run already recorded, so
    // nothing is sent and the wait has nothing to wait for.
    reporting_.applicationDidFinishLaunching();
    ASSERT_TRUE(reporting_.waitUntilSent(120s));
    std::vector<std::string> actions;
    for (const auto& r : vendor_.requests()) actions.push_back(r.actionId);
    // Comparing the whole list shows that install went out once and that neither launch sent
    // anything else.
    EXPECT_EQ(actions, std::vector<std::string>{"install"});
    EXPECT_FALSE(reporting_.preferences().isFirstAppInstall(true));
}

}  // namespace
}  // namespace pellam::instrumentation
