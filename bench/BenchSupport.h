// Ratios between two benchmarks of the same run: `PELLAM_RATIO(name, ours,
// baseline)` makes pellam_bench print "RATIO <name> <ours/baseline>" from the
// real time per iteration of the two named benchmarks.
#pragma once

#include <string>

namespace pellam::bench {

void registerRatio(std::string name, std::string ours, std::string baseline);

struct RatioRegistrar {
    RatioRegistrar(const char* name, const char* ours, const char* baseline) {
        registerRatio(name, ours, baseline);
    }
};

}  // namespace pellam::bench

#define PELLAM_RATIO_CAT2(a, b) a##b
#define PELLAM_RATIO_CAT(a, b) PELLAM_RATIO_CAT2(a, b)
#define PELLAM_RATIO(name, ours, baseline) \
    static ::pellam::bench::RatioRegistrar PELLAM_RATIO_CAT(pellam_ratio_, __LINE__)(name, ours, baseline)
