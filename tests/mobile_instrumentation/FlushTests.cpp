// From a log call to the query-service double and back: what arrives and
// how, failures and retries, time-outs, offline, the termination flush,
// cookies, the hosts by environment and the exception report.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <regex>
#include <set>

#include "mobile_instrumentation/InstrumentationTestSupport.h"
#include "mobile_instrumentation/ZI13NSQLiteBuffer.h"
#include "platform/dispatch/Deadline.h"
#include "platform/foundation/Encoding.h"
#include "platform/net/CookieStorage.h"
#include "support/LogCapture.h"

namespace pellam::instrumentation {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testservice::QueryFault;

class FlushTest : public test::InstrumentationTest {
  protected:
    // Every event named in `names` arrived exactly once. The deliveries are
    // read once: a thousand names asked one by one would read them all a
    // thousand times.
    void expectDeliveredOnce(const std::vector<std::string>& names) {
        std::map<std::string, std::size_t> arrived;
        for (const auto& e : zql_.deliveredEvents()) {
            const auto& pp = e.value("pp", json::object());
            ++arrived[e.value("t", "") == "pv" ? pp.value("_sn", "") : pp.value("_E", "")];
        }
        for (const auto& name : names) EXPECT_EQ(arrived[name], 1u) << name;
    }
    bool waitForDelivered(const std::vector<std::string>& names, std::chrono::milliseconds limit = 30s) {
        return test::waitUntil(
            [&] {
                for (const auto& name : names)
                    if (deliveredNamed(name).empty()) return false;
                return true;
            },
            limit);
    }
};

TEST_F(FlushTest, EventsArriveDecodedAndCompleteWithTheServiceRequestForm) {
    ZI13N zi(environment());
    zi.setScreenPixels(std::make_pair(640, 960));
    zi.startWithBufferType(0, config({{"zwaprjid", "1000123"}}));
    zi.setOneTrackPropertyId(20);
    setOnline(zi, true);
    zi.logScreenview("Inbox", json{{"fid", "Inbox"}});
    zi.logEventWithSpaceid(77, "sent", json{{"n", 2}});
    zi.logClickWithSpaceid(78, json{{"row", 3}}, json{{"slk", "Archive"}});
    zi.flush();
    ASSERT_TRUE(waitForDelivered({"Inbox", "sent"}));
    ASSERT_TRUE(zi.waitUntilIdle(20s));

    const auto requests = zql_.requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& r : requests) {
        EXPECT_EQ(r.scheme, "http");
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/v1/public/zql");
        EXPECT_EQ(r.decodeError, "");
        EXPECT_EQ(r.table, "data.track2");
        const std::multiset<std::string> keys(r.queryKeys.begin(), r.queryKeys.end());
        for (const char* key : {"debug", "diagnostics", "format", "zhlClient", "zhlVer", "zhlBTMS",
                                "zhlCompressed", "zhlURLEncoded", "cacheAsyncByDefault", "zhlEnv"})
            EXPECT_EQ(keys.count(key), 1u) << key;
        EXPECT_EQ(keys.size(), 10u);
        EXPECT_EQ(r.query.at("zhlEnv"), "prod");
        EXPECT_EQ(r.query.at("zhlCompressed"), "true");
        EXPECT_EQ(r.query.at("zhlURLEncoded"), "0");
        EXPECT_TRUE(std::regex_match(r.query.at("zhlBTMS"), std::regex("[0-9]{13}")));
        EXPECT_EQ(r.headers.at("host"), "zql.pellam.test");
        EXPECT_EQ(r.headers.at("user-agent"), zi.userAgent());
        EXPECT_EQ(r.headers.at("content-type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(r.headers.at("content-length"), std::to_string(r.body.size()));
        EXPECT_EQ(r.headers.at("accept"), "*/*");
        EXPECT_EQ(r.headers.count("cookie"), 0u);
        EXPECT_TRUE(r.body.starts_with("q=INSERT%20INTO%20data.track2%20%28trackdata%29%20VALUES%20%28%27"));

        const json& bp = r.payload["bp"];
        EXPECT_EQ(bp["prop"], 20);
        EXPECT_EQ(bp["_zwa"], "1000123");
        EXPECT_EQ(bp["_an"], "PellamTest");
        EXPECT_EQ(bp["_av"], "7.1");
        EXPECT_EQ(bp["_sr"], "640x960");
        EXPECT_EQ(bp["_cr"], "unknown");
        EXPECT_EQ(bp["_v"], "3.0");
        EXPECT_EQ(bp["_pl"], 4);
        EXPECT_EQ(bp["_os"], identifiers::currentDeviceFacts().systemName);
        EXPECT_EQ(bp["_dv"], identifiers::currentDeviceFacts().machine);
        // The maker the parameters name is the one the user agent names.
        ASSERT_TRUE(bp["_dm"].is_string());
        EXPECT_NE(r.headers.at("user-agent").find(") (" + bp["_dm"].get<std::string>() + "; "),
                  std::string::npos)
            << r.headers.at("user-agent") << " / " << bp["_dm"];
        // The device id: a digest of this install's own random id.
        ASSERT_TRUE(bp["_di"].is_string());
        EXPECT_TRUE(std::regex_match(bp["_di"].get<std::string>(), std::regex("[0-9a-f]{40}")));
        EXPECT_NE(bp["_di"], sha1Hex(std::string_view("")));
    }

    const auto inbox = deliveredNamed("Inbox");
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0]["t"], "pv");
    EXPECT_EQ(inbox[0]["s"], 954006543u);
    EXPECT_EQ(inbox[0]["pp"]["fid"], "Inbox");
    EXPECT_EQ(inbox[0]["pp"]["_o"], 1);
    EXPECT_TRUE(inbox[0]["_ts"].is_number_unsigned());
    EXPECT_TRUE(inbox[0]["_ms"].is_number_unsigned());
    EXPECT_GE(inbox[0]["_zwasess"]["sum_sess"], 1);
    EXPECT_TRUE(inbox[0]["_zwasess"]["sid"].is_string());
    bool click = false;
    for (const auto& e : zql_.deliveredEvents())
        if (e["t"] == "cl")
            click = e["s"] == 78 && e["ci"] == json{{"slk", "Archive"}} && e["pp"]["row"] == 3;
    EXPECT_TRUE(click);
}

TEST_F(FlushTest, ARefusedUploadIsTriedAgainAndDeliversEachEventOnce) {
    ZI13N zi(environment());
    zi.startWithBufferType(0, config());
    zql_.injectFault(QueryFault::httpStatus(503));
    zi.logEvent("one");
    zi.logEvent("two");
    zi.logEvent("three");
    setOnline(zi, true);
    zi.flush();
    ASSERT_TRUE(waitForDelivered({"one", "two", "three"}));
    ASSERT_TRUE(zi.waitUntilIdle(20s));
    EXPECT_EQ(zql_.requests().front().answeredStatus, 503);
    expectDeliveredOnce({"one", "two", "three"});
}

TEST_F(FlushTest, ABatchThatKeepsFailingGoesBackToTheBufferForTheNextFlush) {
    ZI13N zi(environment());
    zi.startWithBufferType(0, config());
    zql_.injectFault(QueryFault::httpStatus(502, kZI13NUploadAttempts));
    zi.logEvent("kept");
    setOnline(zi, true);
    zi.flush();
    ASSERT_TRUE(zql_.waitForRequests(kZI13NUploadAttempts, 30s));
    ASSERT_TRUE(zi.waitUntilIdle(20s));
    EXPECT_TRUE(deliveredNamed("kept").empty());
    ASSERT_EQ(zi.buffer()->numberEvents(), 2u);  // the splash and "kept", in their order
    zi.flush();
    ASSERT_TRUE(waitForDelivered({"kept", "Auto-Splash"}));
    expectDeliveredOnce({"kept", "Auto-Splash"});
}

TEST_F(FlushTest, AServiceThatRefusesTheContentGetsItOnce) {
    ZI13N zi(environment());
    zi.startWithBufferType(0, config());
    zql_.injectFault(QueryFault::httpStatus(400));
    zi.logEvent("bad");
    setOnline(zi, true);
    zi.flush();
    ASSERT_TRUE(zql_.waitForRequests(1, 20s));
    ASSERT_TRUE(zi.waitUntilIdle(20s));
    EXPECT_EQ(zql_.requests().size(), 1u);
    EXPECT_EQ(zi.buffer()->numberEvents(), 0u);
}

TEST_F(FlushTest, AHangIsCutAtTheTimeOutAndTheEventsGoAgain) {
    writeServiceHosts(1500);
    ZI13N zi(environment());
    zi.startWithBufferType(0, config());
    zql_.injectFault(QueryFault::hang());
    zi.logEvent("late");
    setOnline(zi, true);
    zi.flush();
    // At least once: the hung request may have reached the service, and
    // the events go again on the next try.
    ASSERT_TRUE(waitForDelivered({"late"}));
    const auto requests = zql_.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].answeredStatus, 0);  // still hanging: the client gave up on it
    EXPECT_EQ(requests[1].answeredStatus, 200);
    zql_.releaseHung();
}

TEST_F(FlushTest, OfflineNothingIsSentAndNothingIsLostWithinTheCap) {
    ZI13N zi(environment());
    zi.startWithBufferType(0, config());
    for (int i = 0; i < 50; ++i) zi.logEvent("offline" + std::to_string(i));
    zi.flush();
    ASSERT_TRUE(zi.waitUntilIdle(20s));
    EXPECT_TRUE(zql_.requests().empty());
    EXPECT_EQ(zi.buffer()->numberEvents(), 51u);

    setOnline(zi, true);
    zi.flush();
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i) names.push_back("offline" + std::to_string(i));
    ASSERT_TRUE(waitForDelivered(names));
    expectDeliveredOnce(names);
}

TEST_F(FlushTest, TextThatIsNotUtf8NeitherStopsTheLoggerNorTheUpload) {
    ZI13N zi(environment());
    zi.startWithBufferType(0, config());
    setOnline(zi, true);
    zi.logEvent("bytes", json{{"raw", "caf\xe9"}, {"list", json::array({"\xff"})}});
    zi.flush();
    ASSERT_TRUE(waitForDelivered({"bytes"}));
    const auto e = deliveredNamed("bytes");
    EXPECT_EQ(e[0]["pp"]["raw"], "caf\xef\xbf\xbd");  // the byte replaced, the rest kept
    EXPECT_FALSE(e[0]["pp"].contains("list"));
}

TEST_F(FlushTest, AHeadEventOverTheCellularCapStillLeaves) {
    wifi_->setStatus(net::NetworkStatus::ReachableViaCellular);
    ZI13N zi(environment());
    zi.startWithBufferType(0, config({{"max_event_size", "40000"}}));
    EXPECT_EQ(zi.currentMaxPayloadsize(), kZI13NCellularMaxPayloadBytes);
    zi.logEvent("big", json{{"blob", std::string(20000, 'b')}});
    zi.logEvent("small");
    setOnline(zi, true);
    for (int i = 0; i < 3; ++i) zi.flush();
    ASSERT_TRUE(waitForDelivered({"big", "small"}));
    expectDeliveredOnce({"big", "small"});
}

TEST_F(FlushTest, TheFlushThreadSendsEveryInterval) {
    ZI13N zi(environment());
    zi.startWithBufferType(0, config({{"flushfreq", "1"}}));
    zi.logEvent("first");
    setOnline(zi, true);
    ASSERT_TRUE(waitForDelivered({"first"}));
    zi.logEvent("second");
    ASSERT_TRUE(waitForDelivered({"second"}));
    expectDeliveredOnce({"first", "second"});
}

TEST_F(FlushTest, TheTerminationFlushHasSentEverythingWhenItReturns) {
    ZI13N zi(environment());
    zi.startWithBufferType(0, config());
    setOnline(zi, true);
    for (int i = 0; i < 20; ++i) zi.logEvent("bye" + std::to_string(i));
    notifications_.post(kZI13NWillTerminateNotification);
    // No waiting: the application exits right after the notification.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(deliveredNamed("bye" + std::to_string(i)).size(), 1u) << i;
    EXPECT_EQ(zi.buffer()->numberEvents(), 0u);
}

// The application's own flush at termination hands the buffer to an upload
// just before the termination flush runs: that upload gets the deadline to
// finish, and what it delivers is not reported lost.
TEST_F(FlushTest, TheTerminationFlushWaitsForAnUploadUnderWay) {
    ZI13N zi(environment());
    zi.startWithBufferType(0, config());
    zql_.injectFault(QueryFault::hang(1));
    zi.logEvent("leaving");
    setOnline(zi, true);
    // In place before the upload's thread logs anything.
    test::LogCapture log;
    zi.flush();
    ASSERT_TRUE(zql_.waitForRequests(1, 8s));
    auto done = std::async(std::launch::async, [&] { zi.flushAtTermination(20s); });
    // Still waiting while the upload is held.
    EXPECT_EQ(done.wait_for(300ms), std::future_status::timeout);
    zql_.releaseHung();
    ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(deliveredNamed("leaving").size(), 1u);
    EXPECT_EQ(log.countContaining("dropped at exit"), 0u) << log.text();
}

// What the termination flush cannot send by its deadline (the events still
// in the buffer, and those an upload under way holds) is kept on disk and
// sent by the next start's instance, not lost with the process.
TEST_F(FlushTest, TheTerminationFlushKeepsWhatItCouldNotSendForTheNextStart) {
    const struct {
        const char* name;
        bool uploadUnderWay;
    } cases[] = {{"waiting in the buffer", false}, {"taken by an upload that hangs", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeServiceHosts(std::nullopt);  // only the flush's own deadline bounds the request
        // In place before any of the instances' threads logs anything, and
        // until they have all ended.
        test::LogCapture log;
        {
            ZI13N zi(environment());
            zi.startWithBufferType(0, config());
            zql_.injectFault(QueryFault::hang(2));
            zi.logEvent("stuck");
            setOnline(zi, true);
            if (c.uploadUnderWay) {
                zi.flush();
                ASSERT_TRUE(zql_.waitForRequests(1, 8s));
            }
            auto done = std::async(std::launch::async, [&] { zi.flushAtTermination(500ms); });
            // Well inside the request's own ten seconds.
            ASSERT_EQ(done.wait_for(8s), std::future_status::ready);
            EXPECT_EQ(log.countContaining("2 usage events kept for the next start"), 1u) << log.text();
            EXPECT_EQ(log.countContaining("dropped at exit"), 0u) << log.text();
            zql_.releaseHung();
            ASSERT_TRUE(zi.waitUntilIdle(20s));
        }
        zql_.clearRecords();
        ZI13N next(environment());
        next.startWithBufferType(0, config());
        setOnline(next, true);
        ASSERT_TRUE(waitForDelivered({"stuck"}));
        ASSERT_TRUE(next.waitUntilIdle(20s));
        expectDeliveredOnce({"stuck"});
        ZI13NSQLiteBuffer disk(config());
        disk.startup();
        EXPECT_EQ(disk.numberEvents(), 0u) << "sent, yet still kept for another start";
        zql_.clearRecords();
    }
}

// A quit right after a start meets the start still taking up what the last
// run kept: the quit's own keeping must wait for it, not find the store
// locked and drop what it came to keep. Offline, so that nothing is sent
// until the last start; each round quits with nothing left of its deadline.
TEST_F(FlushTest, AQuitRightAfterAStartKeepsEverythingForTheStartAfter) {
    std::vector<std::string> names;
    for (int round = 0; round < 6; ++round) {
        ZI13N zi(environment());
        zi.startWithBufferType(0, config());
        for (int i = 0; i < 200; ++i) {
            names.push_back("r" + std::to_string(round) + "e" + std::to_string(i));
            zi.logEvent(names.back());
        }
        notifications_.post(kZI13NWillTerminateNotification, nullptr,
                            std::make_shared<const dispatch::Deadline>(std::chrono::milliseconds(0)));
    }
    ZI13N next(environment());
    next.startWithBufferType(0, config());
    ASSERT_TRUE(next.waitUntilIdle(20s));
    setOnline(next, true);
    for (int i = 0; i < 20 && next.buffer()->numberEvents() > 0; ++i) {
        next.flush();
        ASSERT_TRUE(next.waitUntilIdle(20s));
    }
    expectDeliveredOnce(names);
}

// An upload's payload is what the user did and runs to megabytes: with
// console logging on, the upload's debug lines give its size and counts,
// never the payload, the statement or a stored record's text.
TEST_F(FlushTest, ALargeUploadIsLoggedByItsSizeNotItsText) {
    const struct {
        const char* name;
        int bufferType;
    } cases[] = {{"kept in memory", kZI13NEventBufferTypeInMemory},
                 {"kept in the event store", kZI13NEventBufferTypeSQLite}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In place before the instance's threads log anything, and until
        // the instance has ended.
        test::LogCapture log;
        ZI13N zi(environment());
        zi.startWithBufferType(c.bufferType, config({{kZI13NConfigOptionEnableConsoleLogging, true}}));
        zi.setEnableConsoleLogging(true);
        std::vector<std::string> names;
        for (int i = 0; i < 60; ++i) {
            names.push_back("read" + std::to_string(i));
            zi.logEvent(names.back(), json{{"note", "the-users-own-words-" + std::string(1500, 'w')}});
        }
        if (auto* store = dynamic_cast<ZI13NSQLiteBuffer*>(zi.buffer().get()))
            ASSERT_TRUE(store->waitForInserts(20s));
        setOnline(zi, true);
        zi.flush();
        ASSERT_TRUE(waitForDelivered({names.front()}));
        ASSERT_TRUE(zi.waitUntilIdle(20s));
        const std::string text = log.text();
        EXPECT_GE(log.countContaining("ZQL: an insert into data.track2 of "), 1u) << text.substr(0, 2000);
        EXPECT_GE(log.countContaining("bytes of JSON"), 1u) << text.substr(0, 2000);
        EXPECT_EQ(text.find("the-users-own-words"), std::string::npos) << "a payload was written out";
        EXPECT_EQ(text.find("wwwwwwww"), std::string::npos) << "a payload was written out";
        EXPECT_EQ(text.find("H4sI"), std::string::npos) << "the compressed payload was written out";
        EXPECT_EQ(text.find("VALUES ('"), std::string::npos) << "the statement was written out";
        zql_.clearRecords();
    }
}

TEST_F(FlushTest, TheMailSessionsCookiesNeverReachTheQueryService) {
    net::Cookie mail;
    mail.name = "T";
    mail.value = "mail-session-secret";
    mail.domain = ".pellam.test";  // covers the query host, as the mail domain covers the real one
    net::CookieStorage::sharedStorage().setCookie(mail);
    ZI13N zi(environment());
    zi.startWithBufferType(0, config());
    setOnline(zi, true);
    zi.flush();
    ASSERT_TRUE(waitForDelivered({"Auto-Splash"}));
    ASSERT_TRUE(zi.waitUntilIdle(20s));
    // Only the explicit context's text entries are sent, never the store's.
    zi.setCookieJarContext(json{{"B", "context"}, {"n", 1}});
    zi.logEvent("with-context");
    zi.flush();
    ASSERT_TRUE(waitForDelivered({"with-context"}));
    net::CookieStorage::sharedStorage().deleteCookie(mail);
    const auto requests = zql_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].headers.count("cookie"), 0u);
    ASSERT_EQ(requests[1].headers.count("cookie"), 1u);
    EXPECT_EQ(requests[1].headers.at("cookie"), "B=context");
}

TEST_F(FlushTest, EachEnvironmentUploadsToItsHostAndScheme) {
    const auto& o = zql_.options();
    struct Case {
        json config;
        std::string host;
        const char* scheme;
        const char* env;
    };
    const Case cases[] = {
        {json{{"zqlenv", "prod"}}, o.host, "http", "prod"},
        {json{{"zqlenv", "staging"}, {"usehttps", "1"}}, o.stagingHost, "https", "staging"},
        {json{{"zqlenv", "debug"}}, o.nightlyHost, "http", "debug"},
        {json{{"zqlenv", "custom"}, {"custom_host", o.customHost}, {"usehttps", "1"}}, o.customHost, "https",
         "debug"},
    };
    for (const auto& c : cases) {
        zql_.clearRecords();
        ZI13N zi(environment());
        zi.startWithBufferType(0, config(c.config));
        setOnline(zi, true);
        zi.flush();
        ASSERT_TRUE(zql_.waitForRequests(1, 20s)) << c.config;
        ASSERT_TRUE(zi.waitUntilIdle(20s));
        const auto r = zql_.requests().front();
        EXPECT_EQ(r.headers.at("host"), c.host);
        EXPECT_EQ(r.scheme, c.scheme);
        EXPECT_EQ(r.query.at("zhlEnv"), c.env);
        EXPECT_EQ(r.answeredStatus, 200);
        host_->setStatus(net::NetworkStatus::NotReachable);
    }
}

class RecordingDelegate : public ZI13NDelegate {
  public:
    void dataUploaded(const std::string& text) override {
        std::lock_guard lock(mutex);
        texts.push_back(text);
    }
    std::mutex mutex;
    std::vector<std::string> texts;
};

TEST_F(FlushTest, AnExceptionLeavesAtOnceWithSevenStackSymbols) {
    ZI13N zi(environment());
    zi.startWithBufferType(0, config());
    setOnline(zi, true);
    auto delegate = std::make_shared<RecordingDelegate>();
    zi.setDelegate(delegate);
    std::vector<std::string> stack;
    for (int i = 0; i < 20; ++i) stack.push_back("frame" + std::to_string(i));
    zi.logException("NSRangeException", "index 3 beyond bounds", stack);
    // Synchronous: it is at the service when the call returns.
    const auto delivered = deliveredNamed("exception");
    ASSERT_EQ(delivered.size(), 1u);
    const json& e = delivered[0];
    EXPECT_EQ(e["t"], "exception");
    EXPECT_EQ(e["pp"]["_err_st"], "frame0|frame1|frame2|frame3|frame4|frame5|frame6|");
    EXPECT_EQ(e["pp"]["_err_nm"], "NSRangeException");
    EXPECT_EQ(e["pp"]["_err_rs"], "index 3 beyond bounds");
    EXPECT_FALSE(e["pp"].contains("_o"));
    std::lock_guard lock(delegate->mutex);
    ASSERT_EQ(delegate->texts.size(), 1u);
    EXPECT_TRUE(delegate->texts[0].starts_with("Sent to http://zql.pellam.test/v1/public/zql?"));
    EXPECT_TRUE(delegate->texts[0].ends_with("\n\nGot back response: ok."));
}

// A reply to an upload nested deeper than any the service sends (its answer
// too deep to copy or write out) is no answer: the delegate hears "Error",
// the log only its size, and the next upload goes on. The service took the
// events (it answered 200), so they are not sent again.
TEST_F(FlushTest, AnUploadReplyNestedTooDeeplyIsNoAnswerAndTheNextUploadGoesOn) {
    ZI13N zi(environment());
    zi.startWithBufferType(0, config());
    zi.setEnableConsoleLogging(true);
    setOnline(zi, true);
    auto delegate = std::make_shared<RecordingDelegate>();
    zi.setDelegate(delegate);
    const std::string deep =
        R"({"query":{"results":{"result":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}}}";
    zql_.injectFault(QueryFault::reply(deep));
    test::LogCapture log;
    zi.logEvent("first");
    zi.flush();
    ASSERT_TRUE(waitForDelivered({"first"}));
    ASSERT_TRUE(zi.waitUntilIdle(20s));
    zi.logEvent("second");
    zi.flush();
    ASSERT_TRUE(waitForDelivered({"second"}));
    ASSERT_TRUE(zi.waitUntilIdle(20s));
    expectDeliveredOnce({"first", "second"});
    std::lock_guard lock(delegate->mutex);
    ASSERT_GE(delegate->texts.size(), 2u);
    EXPECT_TRUE(delegate->texts.front().ends_with("\n\nGot back response: Error."))
        << delegate->texts.front().substr(0, 200);
    EXPECT_TRUE(delegate->texts.back().ends_with("\n\nGot back response: ok."));
    EXPECT_EQ(log.text().find("[[[["), std::string::npos) << "a reply was written out whole";
}

TEST_F(FlushTest, AFailedCompressorSendsNothingAndKeepsTheBatch) {
    ZI13NJSONPayload payload(nullptr);
    const json cfg = config();
    ZI13NZQLDataProxy uploader(42, payload, [&] {
        ZI13NUploadSettings s;
        s.config = cfg;
        return s;
    });
    auto buffer = std::make_shared<ZI13NMemoryBuffer>(json::object());
    const ZI13NBatch batch = {test::eventOfSize(10), test::eventOfSize(20)};
    EXPECT_EQ(uploader.doUpload(batch), ZI13NUploadOutcome::NotSent);
    uploader.upload(batch, buffer);
    ASSERT_TRUE(uploader.waitUntilIdle(20s));
    EXPECT_TRUE(zql_.requests().empty());
    EXPECT_EQ(buffer->eventBuffer(), batch);
}

}  // namespace
}  // namespace pellam::instrumentation
