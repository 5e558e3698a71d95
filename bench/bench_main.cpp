#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/dispatch/Dispatch.h"

namespace pellam::bench {

namespace {
struct Ratio {
    std::string name, ours, baseline, counter;
};
std::vector<Ratio>& ratios() {
    static std::vector<Ratio> r;
    return r;
}

// Keeps the console output and remembers each benchmark's time per
// iteration and its counters.
class CapturingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                auto& figures = results[run.benchmark_name()];
                figures[""] = run.GetAdjustedRealTime();
                for (const auto& [name, counter] : run.counters) figures[name] = counter.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // benchmark -> counter name ("" for the time) -> value
    std::map<std::string, std::map<std::string, double>> results;

    std::optional<double> figure(const std::string& benchmark, const std::string& counter) const {
        auto run = results.find(benchmark);
        if (run == results.end()) return std::nullopt;
        auto value = run->second.find(counter);
        if (value == run->second.end()) return std::nullopt;
        return value->second;
    }
};
}  // namespace

void registerRatio(std::string name, std::string ours, std::string baseline, std::string counter) {
    ratios().push_back({std::move(name), std::move(ours), std::move(baseline), std::move(counter)});
}

}  // namespace pellam::bench

int main(int argc, char** argv) {
    pellam::dispatch::bindMainThread();
    if (auto status = pellam::bench::runChildIfAsked(argc, argv)) return *status;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    pellam::bench::CapturingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& r : pellam::bench::ratios()) {
        auto ours = reporter.figure(r.ours, r.counter);
        auto base = reporter.figure(r.baseline, r.counter);
        if (!ours || !base || *base <= 0) continue;
        std::printf("RATIO %s %.3f\n", r.name.c_str(), *ours / *base);
    }
    benchmark::Shutdown();
    return 0;
}
