// The usage instrumentation's cost on the caller's thread: one logEvent
// call against building the same event's JSON with nlohmann alone (the
// facade's own overhead: validation, decoration, session stamp, buffer),
// and a burst of 10,000 events while the flush thread and the uploads run
// against the loopback query-service double, against copying 10,000
// ready-made events.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "BenchSupport.h"
#include "QueryService.h"
#include "mobile_instrumentation/ZI13N.h"
#include "platform/foundation/AppHome.h"
#include "platform/net/ServiceHosts.h"

using nlohmann::json;
using namespace pellam;
using namespace pellam::instrumentation;

namespace {

constexpr std::uint32_t kSpaceid = 954006543;
constexpr int kBurst = 10000;

// A home pointed at the double, and a started facade whose upload host is
// reachable or not.
class Setup {
  public:
    explicit Setup(bool online) : dir_("pellam-instr-bench") {
        AppHome::setRoot(dir_.path());
        zql_.start();
        std::ofstream(AppHome::root() / net::kServiceHostsFileName) << zql_.servicesJson().dump();
        net::ServiceHosts::reload();
        host_ = std::make_shared<net::ManualReachabilitySource>(online ? net::NetworkStatus::ReachableViaWiFi
                                                                       : net::NetworkStatus::NotReachable);
        ZI13NEnvironment env;
        env.reachabilitySources = [this] {
            return ZI13NReachabilitySources{host_, std::make_shared<net::ManualReachabilitySource>(),
                                            std::make_shared<net::ManualReachabilitySource>()};
        };
        env.notificationCenter = &notifications_;
        zi_ = std::make_unique<ZI13N>(env);
        zi_->startWithBufferType(0, {{"appspaceid", std::to_string(kSpaceid)},
                                     {"appname", "PellamBench"},
                                     {"zqlenv", "prod"},
                                     {"flushfreq", "3600"}});
    }
    ~Setup() {
        zi_.reset();
        zql_.stop();
        AppHome::setRoot({});
        net::ServiceHosts::reload();
    }
    ZI13N& zi() { return *zi_; }
    // Empties the buffer (outside the timed part).
    void drain() {
        ZI13NBatch batch;
        zi_->buffer()->prepareToFlush(batch, 1u << 31);
    }

  private:
    pellam::bench::BenchDir dir_;
    testservice::QueryService zql_;
    NotificationCenter notifications_;
    std::shared_ptr<net::ManualReachabilitySource> host_;
    std::unique_ptr<ZI13N> zi_;
};

const json kPageParams = {{"fid", "Inbox"}, {"n", 2}};

void BM_InstrLogEvent(benchmark::State& state) {
    Setup setup(false);
    std::int64_t logged = 0;
    for (auto _ : state) {
        setup.zi().logEventWithSpaceid(kSpaceid, "msg_sent", kPageParams);
        if (++logged % 10000 == 0) {
            state.PauseTiming();
            setup.drain();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_InstrLogEvent)->UseRealTime();

// The same event as the facade records it, built as JSON and nothing more.
void BM_InstrEventJsonAlone(benchmark::State& state) {
    std::uint32_t seconds = 1700000000;
    for (auto _ : state) {
        json pp = kPageParams;
        pp["_E"] = "msg_sent";
        pp["_o"] = 0;
        pp["_do"] = 0;
        pp["_tzoff"] = "0";
        json event = {{"s", kSpaceid},
                      {"_ts", ++seconds},
                      {"_ms", 5},
                      {"t", "ev"},
                      {"_zwasess", {{"sum_sess", 3}, {"sid", "1700000000005"}}},
                      {"pp", std::move(pp)}};
        benchmark::DoNotOptimize(event);
    }
}
BENCHMARK(BM_InstrEventJsonAlone)->UseRealTime();

PELLAM_RATIO("instr_log_event_vs_json", "BM_InstrLogEvent/real_time", "BM_InstrEventJsonAlone/real_time");

// 10,000 events from the caller's thread while the buffer fills, flushes
// go to the upload queue and uploads reach the double (argument 1), or
// while offline the full buffer is trimmed (argument 0).
void BM_InstrBurst10k(benchmark::State& state) {
    Setup setup(state.range(0) == 1);
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i) setup.zi().logEventWithSpaceid(kSpaceid, "msg_sent", kPageParams);
    }
    state.counters["s_per_event"] =
        benchmark::Counter(static_cast<double>(kBurst) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    setup.zi().waitUntilIdle(std::chrono::seconds(60));
}
BENCHMARK(BM_InstrBurst10k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InstrCopy10kEvents(benchmark::State& state) {
    json event = {{"s", kSpaceid}, {"_ts", 1700000000}, {"_ms", 5}, {"t", "ev"}, {"pp", kPageParams}};
    event["pp"]["_E"] = "msg_sent";
    const std::vector<json> ready(kBurst, event);
    for (auto _ : state) {
        std::vector<json> copy = ready;
        benchmark::DoNotOptimize(copy);
    }
    state.counters["s_per_event"] =
        benchmark::Counter(static_cast<double>(kBurst) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InstrCopy10kEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

PELLAM_RATIO("instr_burst_10k_vs_copy", "BM_InstrBurst10k/1/real_time", "BM_InstrCopy10kEvents/real_time");

}  // namespace
