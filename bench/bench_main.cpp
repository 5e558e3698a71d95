#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QGuiApplication>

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

// Colour codes only for a terminal: in a file they are noise, and the one
// left after the last table row would start the first RATIO line.
benchmark::ConsoleReporter::OutputOptions consoleOptions() {
    return isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_ColorTabular
                                  : benchmark::ConsoleReporter::OO_Tabular;
}

// Keeps the console output and remembers each benchmark's time per
// iteration and its counters.
class CapturingReporter : public benchmark::ConsoleReporter {
  public:
    CapturingReporter() : ConsoleReporter(consoleOptions()) {}

    // The console reporter's own context, less its "Library was built as
    // DEBUG" warning: Debian builds the library optimised but without NDEBUG,
    // which is all that warning looks at, and every figure we print is a
    // ratio of two benchmarks of the same run anyway.
    bool ReportContext(const Context& context) override {
        name_field_width_ = context.name_field_width;
        printed_header_ = false;
        prev_counters_.clear();
        const benchmark::CPUInfo& cpu = context.cpu_info;
        auto& out = GetErrorStream();
        if (context.executable_name) out << "Running " << context.executable_name << "\n";
        out << "Run on (" << cpu.num_cpus << " X " << cpu.cycles_per_second / 1e6 << " MHz CPU"
            << (cpu.num_cpus > 1 ? "s" : "") << ")\n";
        if (!cpu.load_avg.empty()) {
            out << "Load Average:";
            for (double load : cpu.load_avg) out << ' ' << load;
            out << "\n";
        }
        if (cpu.scaling == benchmark::CPUInfo::Scaling::ENABLED)
            out << "CPU frequency scaling is on: real times may be noisy.\n";
        return true;
    }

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
    // The engine logs a stopwatch line per request at info level: thousands
    // of lines that would bury the results and cost time in the loops.
    spdlog::set_level(spdlog::level::warn);
    pellam::dispatch::bindMainThread();
    if (auto status = pellam::bench::runChildIfAsked(argc, argv)) return *status;
    // The ui benchmarks render with Qt Quick: one Qt application for the run,
    // on this thread, gone before the statics Qt needs at exit. Offscreen
    // with the software renderer and the basic loop, as the render tests
    // run; it opens no display, so the other benchmarks pay next to nothing.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    setenv("QSG_RENDER_LOOP", "basic", 1);
    QGuiApplication app(argc, argv);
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
