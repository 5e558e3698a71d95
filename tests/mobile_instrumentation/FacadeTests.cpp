// The facade without the network: start and its refusals, what each log
// call records, the application's notifications, the re-logged screen
// view, and shutdown with its thread and watchers.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "mobile_instrumentation/InstrumentationTestSupport.h"
#include "platform/foundation/UserDefaults.h"
#include "support/ScopedEnv.h"

namespace pellam::instrumentation {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Runs the facade against doubles for reachability, notifications and the query service, and
// judges it mostly by the JSON of the events in its buffer. A successful start already leaves the
// splash screen view there, so tests either allow for that event or compare with a count taken
// beforehand. Tests whose results hang on the time zone or the clock set these themselves. The
// last ones turn to the life cycle: which watchers run, whether a sleeping flush thread wakes, and
// whether starts and shutdowns hold up against log calls from another thread.
class FacadeTest : public test::InstrumentationTest {
  protected:
    std::vector<json> buffered(ZI13N& zi) {
        std::vector<json> out;
        // Null before a start, after a shutdown and for any other kind of buffer; the result is
        // then empty, so a test sees a wrong count, not a crash.
        auto buffer = std::dynamic_pointer_cast<ZI13NMemoryBuffer>(zi.buffer());
        if (buffer)
            for (const auto& e : buffer->eventBuffer()) out.push_back(e->proxyForJson());
        return out;
    }
};

TEST_F(FacadeTest, RefusedStartsChangeNothingAndStartNothing) {
    struct Case {
        int bufferType;
        json config;
        const char* name;
    };
    // The last two rows pass a valid configuration, so only the buffer type can be the cause of
    // their refusal.
    const Case cases[] = {
        {0, nullptr, "nil NSDictionary passed as argument for andConfig:"},
        {0, json{{"appname", "x"}},
         "ZI13NConfigOptionAppSpaceid is a mandatory parameter of the config object"},
        {0, json{{"appspaceid", ""}},
         "ZI13NConfigOptionAppSpaceid is a mandatory parameter of the config object"},
        {1, config(), "Unsupported Buffer Type."},
        {3, config(), "Unsupported Buffer Type."},
    };
    for (const auto& c : cases) {
        ZI13N zi(environment());
        try {
            zi.startWithBufferType(c.bufferType, c.config);
            // Reached only when no exception came, as a start that is wrongly accepted would
            // otherwise pass unnoticed.
            ADD_FAILURE() << "started with " << c.config;
        } catch (const ZI13NConfigurationError& e) {
            EXPECT_EQ(e.name(), c.name);
        }
        // The refusal must come before anything is stored or started: no buffer, an empty
        // configuration, no watcher running.
        EXPECT_FALSE(zi.startCalled());
        EXPECT_EQ(zi.buffer(), nullptr);
        EXPECT_EQ(zi.configuration(), json::object());
        EXPECT_FALSE(host_->running || wifi_->running || internet_->running);
    }
}

TEST_F(FacadeTest, ASecondStartIsRefusedAndKeepsTheRunningConfiguration) {
    ZI13N zi(environment());
    zi.startWithBufferType(0, config({{"appname", "First"}, {"appspaceid", "11"}}));
    // Kept from before the second attempt, which carries another application name and must not
    // alter it.
    const auto agent = zi.userAgent();
    try {
        zi.startWithBufferType(
            0, config({{"appname", "Second"}, {"appspaceid", "22"}, {"enablecustomlogging", "1"}}));
        ADD_FAILURE() << "a second start went through";
    } catch (const ZI13NConfigurationError& e) {
        EXPECT_EQ(e.name(), "NSInternalInconsistencyException");
        EXPECT_STREQ(e.what(),
                     "[ZI13N startWithBufferType:andConfig:] should not be called twice; use +[ZI13N "
                     "sharedInstance] for singleton access.");
    }
    EXPECT_TRUE(zi.startCalled());
    // Every option the second call changed is looked at, so a configuration taken over in part
    // would show.
    EXPECT_EQ(zi.configOption("appname"), "First");
    EXPECT_EQ(zi.appSpaceid(), 11u);
    EXPECT_FALSE(zi.enableConsoleLogging());
    EXPECT_EQ(zi.userAgent(), agent);
}

TEST_F(FacadeTest, StartLogsTheSplashScreenViewInTheAppSpace) {
    for (const json& extra : {json::object(), json{{"splashscreenname", "Welcome"}}}) {
        ZI13N zi(environment());
        zi.startWithBufferType(0, config(extra));
        const auto events = buffered(zi);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["t"], "pv");
        EXPECT_EQ(events[0]["s"], 954006543u);
        // Without a "splashscreenname" the view is called "Auto-Splash".
        EXPECT_EQ(events[0]["pp"]["_sn"], extra.value("splashscreenname", "Auto-Splash"));
        EXPECT_EQ(zi.userAgent(), "ZorvelMobile/1.0 (PellamTest; 7.1) (" +
                                      identifiers::currentDeviceFacts().vendor + "; " +
                                      identifiers::currentDeviceFacts().model + "; " +
                                      identifiers::currentDeviceFacts().systemName + "/" +
                                      identifiers::currentDeviceFacts().systemVersion + ");");
    }
}

// The device's maker: the batch parameters and the user agent name the same
// one, the vendor this install read first, and keep it when a later run
// reads another or none; another install reads its own.
TEST_F(FacadeTest, TheParametersAndTheUserAgentNameTheMakerThisInstallReadFirst) {
    UserDefaults otherInstall(home_->path() / "other-install.json");
    struct Run {
        const char* vendorRead;
        UserDefaults* defaults;  // null: this install's
        const char* maker;
    };
    // The order of the rows is part of the test. The first stores "Framework", the next two read
    // "unknown" and "QEMU" yet still name "Framework", and the last has its own defaults file with
    // nothing stored, so its "QEMU" counts as the first reading.
    const Run runs[] = {
        {"Framework", nullptr, "Framework"},
        {"unknown", nullptr, "Framework"},
        {"QEMU", nullptr, "Framework"},
        {"QEMU", &otherInstall, "QEMU"},
    };
    for (const auto& run : runs) {
        auto env = environment();
        env.deviceFacts = [&run] {
            return identifiers::DeviceFacts{"x86_64", "Laptop 13", run.vendorRead, "Linux", "6.1.0"};
        };
        env.userDefaults = run.defaults;
        ZI13N zi(env);
        zi.startWithBufferType(0, config());
        EXPECT_EQ(zi.userAgent(), std::string("ZorvelMobile/1.0 (PellamTest; 7.1) (") + run.maker +
                                      "; Laptop 13; Linux/6.1.0);")
            << run.vendorRead;
        EXPECT_EQ(zi.payload().batchParams()["_dm"], std::string(run.maker)) << run.vendorRead;
    }
}

TEST_F(FacadeTest, EachLogCallRecordsItsTypeSpaceAndDecorations) {
    // A zone with no daylight saving rule, so "_tzoff" is "-5" on whatever day the test runs.
    test::ScopedEnv tz("TZ", "EST5");
    ZI13N zi(environment());
    // Set before the start; the screen view below must still carry it as "_do".
    zi.setDeviceOrientation(1);
    zi.startWithBufferType(0, config());
    struct Case {
        std::function<void()> log;
        json expected;  // entries the event's JSON must hold ("pp" entries checked one by one)
        std::vector<std::string> absent;  // page parameters it must not hold
    };
    const Case cases[] = {
        {[&] {
             zi.logScreenview("Inbox", json{{"fid", "Inbox"}});
         },
         {{"t", "pv"},
          {"s", 954006543u},
          {"pp", {{"_sn", "Inbox"}, {"fid", "Inbox"}, {"_o", 0}, {"_do", 1}, {"_tzoff", "-5"}}}},
         {"_E"}},
        {[&] {
             zi.logScreenviewWithSpaceid("Read", 77, nullptr, json::array({{{"sec", "a"}, {"slk", "b"}}}));
         },
         {{"t", "pv"}, {"s", 77}, {"lv", json::array({{{"sec", "a"}, {"slk", "b"}}})}},
         {}},
        {[&] {
             zi.logClickWithSpaceid(78, json{{"_o", 1}}, json{{"x", 1}});
         },
         {{"t", "cl"}, {"s", 78}, {"ci", {{"x", 1}}}},
         {"_o", "_sn", "_E"}},  // a caller's "_o" is refused and still suppresses the implicit one
        {[&] {
             zi.logEvent("sent", json{{"n", 2}});
         },
         {{"t", "ev"}, {"pp", {{"_E", "sent"}, {"n", 2}}}},
         {"_sn"}},
        {[&] { zi.logEvent(""); }, {{"t", "ev"}}, {"_E"}},
        {[&] { zi.logEventWithSpaceid(79, "moved"); },
         {{"t", "ev"}, {"s", 79}, {"pp", {{"_E", "moved"}}}},
         {}},
        {[&] { zi.logEventWithSpaceidWithType(80, kZI13NEventTypeSessionStop); },
         {{"t", "sess_stop"}, {"s", 80}, {"pp", {{"_E", "sess_stop"}}}},
         {}},
    };
    for (const auto& c : cases) {
        const auto before = buffered(zi).size();
        c.log();
        const auto events = buffered(zi);
        ASSERT_EQ(events.size(), before + 1);
        const json& e = events.back();
        // Only the listed entries are compared, since times and session ids differ from run to
        // run. Page parameters that must not appear are named in absent.
        for (const auto& [key, value] : c.expected.items()) {
            if (key != "pp") {
                EXPECT_EQ(e[key], value) << key << " in " << e;
                continue;
            }
            for (const auto& [p, v] : value.items()) EXPECT_EQ(e["pp"][p], v) << p << " in " << e;
        }
        for (const auto& p : c.absent) EXPECT_FALSE(e["pp"].contains(p)) << p << " in " << e;
        EXPECT_TRUE(e.contains("_zwasess")) << e;
    }
}

TEST_F(FacadeTest, ALoggedAgainScreenViewLeavesTheBufferedOneAsItWas) {
    test::ScopedEnv tz("TZ", "UTC0");
    // Switched before the facade is built, so that its records and sessions are timed by the clock
    // that is moved forward below.
    dispatch::Clock::useVirtual();
    ZI13N zi(environment());
    zi.startWithBufferType(0, config());
    zi.logScreenview("Inbox", json{{"fid", "Inbox"}});
    auto buffer = std::dynamic_pointer_cast<ZI13NMemoryBuffer>(zi.buffer());
    const auto original = buffer->eventBuffer().back();
    // Taken now as a value, so that any later change to the shared record shows in the comparison.
    const json originalJson = original->proxyForJson();

    // The time zone changes while the application sleeps; then an event
    // opens a new session and brings the view back.
    ::setenv("TZ", "EST5", 1);
    // One second over half an hour, long enough for the next event to open a new session.
    dispatch::Clock::advance(1801s);
    // One call adds two records: first the "Inbox" view again, then the event itself.
    zi.logEvent("open");
    // Back to the real clock before the first fatal check, which would leave the test early and
    // hand the virtual clock to the next one.
    dispatch::Clock::useReal();

    const auto events = buffer->eventBuffer();
    ASSERT_EQ(events.size(), 4u);  // splash, Inbox, Inbox again, open
    // Compares pointers: the buffer still holds the very same record, and the next check shows its
    // content is unchanged.
    EXPECT_EQ(events[1], original);
    EXPECT_EQ(original->proxyForJson(), originalJson);
    EXPECT_EQ(original->ult().pageParams()["_tzoff"], "0");
    const json again = events[2]->proxyForJson();
    EXPECT_EQ(again["pp"]["_sn"], "Inbox");
    EXPECT_EQ(again["pp"]["fid"], "Inbox");
    EXPECT_EQ(again["pp"]["_tzoff"], "-5");
    // The repeated view carries the time and session of the event that brought it back, not those
    // of the first "Inbox".
    EXPECT_EQ(again["_ts"], events[3]->timestamp());
    EXPECT_EQ(again["_zwasess"], events[3]->proxyForJson()["_zwasess"]);
    EXPECT_NE(again["_zwasess"]["sid"], originalJson["_zwasess"]["sid"]);
    // The byte count is the sum of what the buffer holds.
    std::int64_t sum = 0;
    // The buffer keeps a running count; a record that changed size after being added would make it
    // drift from this sum.
    for (const auto& e : events) sum += e->sizeInBytes();
    EXPECT_EQ(buffer->bytesUsed(), sum);
}

TEST_F(FacadeTest, BackgroundStopsTheSessionAndForegroundBringsBackTheLastView) {
    ZI13N zi(environment());
    zi.startWithBufferType(0, config());
    zi.logScreenview("Inbox");
    // Read before the notifications, because coming to the foreground raises the count by one.
    const auto sessions = zi.sessionManager().numSessionsAllTime();
    notifications_.post(kZI13NDidEnterBackgroundNotification);
    notifications_.post(kZI13NWillEnterForegroundNotification);
    const auto events = buffered(zi);
    // The splash, "Inbox", the session's stop and "Inbox" again.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2]["t"], "sess_stop");
    EXPECT_EQ(events[3]["t"], "pv");
    EXPECT_EQ(events[3]["pp"]["_sn"], "Inbox");
    EXPECT_EQ(events[3]["_zwasess"]["sum_sess"], sessions + 1);

    // After shutdown the observers are gone.
    zi.shutdown();
    // An observer left behind would react to this post, although the facade has no buffer any
    // more.
    notifications_.post(kZI13NDidEnterBackgroundNotification);
    EXPECT_EQ(zi.buffer(), nullptr);
}

TEST_F(FacadeTest, AFullBufferIsTrimmedWhileOffline) {
    ZI13N zi(environment());
    zi.startWithBufferType(0, config({{"max_inmemory_buffer_size", 2000}}));
    // The padding alone is 12 x 150 = 1800 of the 2000 allowed; names, keys and implicit
    // parameters come on top.
    for (int i = 0; i < 12; ++i) zi.logEvent("e" + std::to_string(i), json{{"pad", std::string(150, 'x')}});
    // The count is read only after background work has ended, so that a trim under way cannot
    // disturb it.
    ASSERT_TRUE(zi.waitUntilIdle(10s));
    auto buffer = std::dynamic_pointer_cast<ZI13NMemoryBuffer>(zi.buffer());
    EXPECT_LT(buffer->bytesUsed(), 2000);
    // A limit of zero only asks whether a request has already arrived.
    EXPECT_FALSE(zql_.waitForRequests(1, 0ms));
    // The newest survive.
    EXPECT_EQ(buffer->eventBuffer().back()->ult().pageParams()["_E"], "e11");
}

TEST_F(FacadeTest, BatchParametersRefuseUnderscoreKeysAndResetAtShutdown) {
    ZI13N zi(environment());
    zi.startWithBufferType(0, config());
    zi.setOneTrackPropertyId(20);
    // The value comes first and the key second. "_cr" is refused for its underscore, "_inc" is let
    // through, and "ninechars" is over eight characters.
    zi.setBatchParam("x", "_cr");
    zi.setBatchParam(3, "_inc");
    zi.setBatchParam("v", "ninechars");
    zi.setBatchParam("mail", "src");
    zi.setLatitude(52.52, 13.4049);
    // Removal follows the same underscore rule, so the implicit "_cr" stays and still reads
    // "unknown".
    zi.removeBatchParamWithKey("_cr");
    auto params = zi.payload().batchParams();
    EXPECT_EQ(params["_cr"], "unknown");
    EXPECT_EQ(params["prop"], 20);
    EXPECT_EQ(params["_inc"], 3);
    EXPECT_EQ(params["src"], "mail");
    // Coordinates are sent as text with three decimals: 52.52 becomes "52.520" and 13.4049 is
    // rounded to "13.405".
    EXPECT_EQ(params["_lt"], "52.520");
    EXPECT_EQ(params["_lg"], "13.405");
    EXPECT_FALSE(params.contains("ninechars"));
    zi.removeBatchParamWithKey("src");
    EXPECT_FALSE(zi.payload().batchParams().contains("src"));

    zi.shutdown();
    params = zi.payload().batchParams();
    EXPECT_FALSE(params.contains("prop"));
    EXPECT_EQ(params["_cr"], "unknown");  // the implicit ones come back
}

TEST_F(FacadeTest, PageViewIdsAreTwentyFourZ64Characters) {
    ZI13N zi(environment());
    EXPECT_FALSE(zi.currentPVID());
    zi.generatePVID();
    // The optional is empty until the first generatePVID(), and the next call replaces its value,
    // so a copy is kept.
    const auto first = *zi.currentPVID();
    zi.generatePVID();
    EXPECT_EQ(first.size(), 24u);
    EXPECT_TRUE(first.ends_with("--"));
    EXPECT_NE(*zi.currentPVID(), first);
}

TEST_F(FacadeTest, ShutdownWakesTheSleepingThreadAndStopsEveryWatcher) {
    ZI13N zi(environment());
    zi.startWithBufferType(0, config({{"flushfreq", "3600"}}));
    EXPECT_TRUE(host_->running && wifi_->running && internet_->running);
    // The thread sleeps for an hour; shutdown must not wait for it.
    auto done = std::async(std::launch::async, [&] { zi.shutdown(); });
    // Twenty seconds is far below the hour's sleep, so being ready in time means that the thread
    // was woken.
    ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(zi.startCalled());
    EXPECT_FALSE(host_->running);
    EXPECT_FALSE(wifi_->running);
    EXPECT_FALSE(internet_->running);
    // And it can start again.
    zi.startWithBufferType(0, config());
    EXPECT_TRUE(zi.startCalled());
}

TEST_F(FacadeTest, StoppingThePrivatePartStopsAllThreeWatchersAtOnce) {
    // Used without a facade and with a callback that does nothing, so only the watchers' start and
    // stop are under test.
    ZI13NPrivate p(0, config(), {host_, wifi_, internet_}, "agent");
    p.start([](ZI13NPrivate&) {});
    EXPECT_TRUE(host_->running && wifi_->running && internet_->running);
    p.stop();
    // Read straight after stop() with no waiting, so all three must have ended by the time it
    // returns.
    EXPECT_FALSE(host_->running);
    EXPECT_FALSE(wifi_->running);
    EXPECT_FALSE(internet_->running);
}

TEST_F(FacadeTest, StartsAndShutdownsWhileAnotherThreadLogsAndTheThreadFlushes) {
    ZI13N zi(environment());
    // Atomic because this thread writes it while the logging thread reads it.
    std::atomic<bool> stop{false};
    // Begins before the first start and runs through each shutdown, so log calls meet the facade
    // stopped, starting, running and closing.
    std::thread logger([&] {
        while (!stop) zi.logEvent("busy", json{{"n", 1}});
    });
    for (int i = 0; i < 20; ++i) {
        zi.startWithBufferType(0, config({{"flushfreq", "1"}}));
        // Even rounds are online, so the flush has something to send; odd rounds are offline and
        // keep their events. Twenty rounds give ten of each.
        setOnline(zi, i % 2 == 0);
        zi.flush();
        zi.shutdown();
    }
    stop = true;
    // The thread uses the facade by reference, so it must end before the facade does; destroying a
    // thread not yet joined would end the program.
    logger.join();
    // Asked after the last shutdown: uploads begun in any round must also come to an end.
    EXPECT_TRUE(zi.waitUntilIdle(30s));
}

}  // namespace
}  // namespace pellam::instrumentation
