#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/dispatch/Dispatch.h"

namespace pellam::bench {

namespace {
struct Ratio {
    std::string name, ours, baseline;
};
std::vector<Ratio>& ratios() {
    static std::vector<Ratio> r;
    return r;
}

// Keeps the console output and remembers each benchmark's time per iteration.
class CapturingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};
}  // namespace

void registerRatio(std::string name, std::string ours, std::string baseline) {
    ratios().push_back({std::move(name), std::move(ours), std::move(baseline)});
}

}  // namespace pellam::bench

int main(int argc, char** argv) {
    pellam::dispatch::bindMainThread();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    pellam::bench::CapturingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& r : pellam::bench::ratios()) {
        auto ours = reporter.times.find(r.ours);
        auto base = reporter.times.find(r.baseline);
        if (ours == reporter.times.end() || base == reporter.times.end() || base->second <= 0) continue;
        std::printf("RATIO %s %.3f\n", r.name.c_str(), ours->second / base->second);
    }
    benchmark::Shutdown();
    return 0;
}
